#pragma once
#include "shell/shell.h"

namespace ostrada {

// The program's start-up: builds the window shell with its plugins, one
// SessionManager and the dispatcher, builds the application context on a
// thread of its own, and runs the event loop until the window closes. Returns
// the exit code once every session is closed and its threads have ended; a
// fatal stop ends the process with exit code 101.
int run(ShellOptions options = {});

}  // namespace ostrada
