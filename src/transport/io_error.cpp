/*
 * Turns an errno value into an IoError: a kind that callers branch on, and a message made of the
 * system's text with the number behind it. custom errors carry only a message and a kind.
 */
#include "transport/io_error.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace ostrada {

IoError IoError::from_errno(int code) {
    IoError e;
    e.code = code;
    switch (code) {
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        // Guarded because where EWOULDBLOCK equals EAGAIN, a second case label with the same value
        // would not compile.
        case EWOULDBLOCK:
#endif
        // A connect that is still in progress counts as would-block, like a read that has nothing
        // yet.
        case EINPROGRESS:
            e.kind = Kind::WouldBlock;
            break;
        case ETIMEDOUT:
            e.kind = Kind::TimedOut;
            break;
        case EINTR:
            e.kind = Kind::Interrupted;
            break;
        default:
            e.kind = Kind::Other;
            break;
    }
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in buf.
    const char* text = strerror_r(code, buf, sizeof buf);
    e.message = std::string(text) + " (os error " + std::to_string(code) + ")";
    return e;
}

IoError IoError::custom(std::string message, Kind kind) {
    IoError e;
    e.kind = kind;
    e.message = std::move(message);
    return e;
}

}  // namespace ostrada
