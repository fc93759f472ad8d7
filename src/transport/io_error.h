#pragma once
// An input/output failure as the transports report it: a kind the callers
// branch on, and the text the operator is shown.
#include <string>

namespace ostrada {

struct IoError {
    enum class Kind { WouldBlock, TimedOut, Interrupted, ConnectionClosed, Other };

    Kind kind = Kind::Other;
    std::string message;  // the error's own display text
    int code = 0;         // the system's error number; 0 for an error of the back end's own

    // From an errno value: the system's message, a blank and "(os error N)".
    static IoError from_errno(int code);
    // An error raised by the back end or a library, with its own message.
    static IoError custom(std::string message, Kind kind = Kind::Other);
};

}  // namespace ostrada
