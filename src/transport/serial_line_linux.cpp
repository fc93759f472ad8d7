// The line state is written through termios2 on Linux: it takes any rate
// (BOTHER), and it reports what the driver accepted without glibc's
// tcsetattr check, which refuses 7 data bits or parity on pseudo-terminals
// (they always run 8N) and so would keep the program from ever using one.
// The kernel header clashes with <termios.h>, so this file stands alone.
#if defined(__linux__)

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdint>
#include <optional>

namespace ostrada {

namespace {

struct RateCode {
    std::uint32_t rate;
    tcflag_t code;
};

constexpr RateCode kStandardRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

tcflag_t rate_code(std::uint32_t rate) {
    for (const auto& r : kStandardRates)
        if (r.rate == rate) return r.code;
    return BOTHER;
}

}  // namespace

int write_line_state(int fd, std::uint32_t control_flags, std::uint32_t rate) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return errno;
    // Raw binary: no byte translated, stripped, dropped, replaced or marked,
    // no software flow control, no echo, no signals.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IUCLC | IXON | IXOFF | IXANY | INPCK | IGNPAR);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | CMSPAR |
                                        CBAUD | CIBAUD);
    t.c_cflag |= control_flags;
    const tcflag_t code = rate_code(rate);
    t.c_cflag |= code | (code << IBSHIFT);
    t.c_ispeed = rate;
    t.c_ospeed = rate;
    // Reads are paced by poll(). With VMIN 0 a non-blocking read of an empty
    // line answers 0 instead of EAGAIN, which would look like a hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (ioctl(fd, TCSETS2, &t) != 0) return errno;
    return 0;
}

std::optional<std::uint32_t> line_rate(int fd) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return std::nullopt;
    return static_cast<std::uint32_t>(t.c_ospeed);
}

}  // namespace ostrada

#endif
