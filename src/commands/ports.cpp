#include "commands/commands.h"

namespace ostrada {

CommandResult list_serial_ports() { return not_built_yet("list_serial_ports"); }

}  // namespace ostrada
