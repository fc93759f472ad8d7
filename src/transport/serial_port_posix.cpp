#include "transport/serial_port_posix.h"

#if !defined(_WIN32)

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace ostrada {

namespace {

using Clock = std::chrono::steady_clock;

// A driver that cannot run the asked rate falls back to another one (often
// 9600) and reports that; one that can reports the rate or a near one.
// Anything further off than this counts as a refusal.
constexpr std::uint32_t kRateTolerancePercent = 3;

// How often a write that found no room tries again within its time-out.
constexpr int kWriteRetryMs = 2;

// Milliseconds left until `deadline`, rounded up so a poll never ends early.
int ms_until(Clock::time_point deadline) {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX));
}

// The open's failures all carry the system's message for one errno value.
IoError open_failure(int code) {
    return IoError::from_errno(code);
}

}  // namespace

PosixSerialDevice::~PosixSerialDevice() {
    if (fd_ >= 0) ::close(fd_);  // also releases the flock
}

Result<std::size_t, IoError> PosixSerialDevice::read(std::span<std::uint8_t> buf) {
    if (buf.empty()) return std::size_t{0};
    // Wait first, then read: poll() returns at once when bytes are already
    // there, so a reply costs one poll and one read, as a reference client's
    // does, rather than a read that fails, a poll and another read.
    const auto deadline = Clock::now() + timeout_;
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        int r = poll(&p, 1, ms_until(deadline));
        if (r < 0) {
            if (errno == EINTR) continue;
            return fail(IoError::from_errno(errno));
        }
        if (r == 0) return fail(IoError::custom("serial read timed out", IoError::Kind::TimedOut));
        // Readable, hung up or in error: the read tells which.
        ssize_t n = ::read(fd_, buf.data(), buf.size());
        if (n > 0) return static_cast<std::size_t>(n);
        // End of file means the tty hung up (the adapter went away, or the
        // far side of a pseudo-terminal closed). Its writes fail with EIO
        // from now on, and so do its reads, rather than passing for a quiet
        // line forever.
        if (n == 0) return fail(IoError::from_errno(EIO));
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(IoError::from_errno(errno));
        // Woken without bytes (another reader was quicker): wait out the rest.
        if (Clock::now() >= deadline)
            return fail(IoError::custom("serial read timed out", IoError::Kind::TimedOut));
    }
}

Status<IoError> PosixSerialDevice::write_all(std::span<const std::uint8_t> data) {
    std::size_t off = 0;
    auto deadline = Clock::now() + timeout_;
    while (off < data.size()) {
        ssize_t n = ::write(fd_, data.data() + off, data.size() - off);
        if (n > 0) {
            off += static_cast<std::size_t>(n);
            deadline = Clock::now() + timeout_;
            continue;
        }
        if (n == 0) return fail(IoError::custom("failed to write whole buffer"));
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(IoError::from_errno(errno));
        int left = ms_until(deadline);
        if (left == 0) return fail(IoError::custom("failed to write whole buffer"));
        // A UART's tty reports POLLOUT only once its buffer has nearly
        // drained, long after there is room again; at a low rate that wait
        // outlasts the time-out while bytes are still flowing. Trying the
        // write again every few milliseconds sees the room as it comes.
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, std::min(left, kWriteRetryMs)) < 0 && errno != EINTR) {
            return fail(IoError::from_errno(errno));
        }
    }
    return Unit{};
}

Status<IoError> PosixSerialDevice::flush() {
    while (tcdrain(fd_) != 0) {
        if (errno != EINTR) return fail(IoError::from_errno(errno));
    }
    return Unit{};
}

Status<IoError> PosixSerialDevice::clear_input() {
    if (tcflush(fd_, TCIFLUSH) != 0) return fail(IoError::from_errno(errno));
    return Unit{};
}

Status<IoError> PosixSerialDevice::set_timeout(std::chrono::milliseconds timeout) {
    timeout_ = std::max(timeout, std::chrono::milliseconds::zero());
    return Unit{};
}

int posix_fd(const SerialPort& port) {
    auto* d = dynamic_cast<PosixSerialDevice*>(port.device());
    return d ? d->fd() : -1;
}

std::string serial_device_path(const std::string& port) {
    // The name a port is listed under is its device node; it opens as it is.
    return port;
}

Result<SerialPort, IoError> open_serial_port(const SerialSettings& s) {
    const std::string path = serial_device_path(s.port);
    // Non-blocking, so that the open does not wait for a carrier.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(open_failure(errno));
    // From here the device closes with `device` on every failure.
    auto device = std::make_unique<PosixSerialDevice>(fd);

    // TIOCEXCL keeps out later openers, except root; the lock keeps out every
    // opener that asks for it, root included. A lock held elsewhere means the
    // device is busy, which is what the operator should read.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int e = errno;
        return fail(open_failure(e == EWOULDBLOCK ? EBUSY : e));
    }
    if (ioctl(fd, TIOCEXCL) != 0) return fail(open_failure(errno));

    // Rate 0 is the hang-up request of termios, not a line rate.
    if (s.baudRate == 0) return fail(open_failure(EINVAL));
    if (int e = write_line_state(fd, line_control_flags(s), s.baudRate); e != 0) {
        return fail(open_failure(e));
    }
    if (auto actual = line_rate(fd)) {
        std::uint64_t diff = *actual > s.baudRate ? *actual - s.baudRate : s.baudRate - *actual;
        if (diff * 100 > std::uint64_t{s.baudRate} * kRateTolerancePercent) {
            return fail(open_failure(EINVAL));
        }
    }

    // Opening a tty raises DTR and RTS; the line is to leave them down.
    // Pseudo-terminals have no modem lines, so a failure here is no failure.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)ioctl(fd, TIOCMBIC, &lines);

    if (auto r = device->set_timeout(kSerialPortTimeout); !r) return fail(std::move(r).error());
    return SerialPort(std::move(device));
}

std::uint32_t line_control_flags(const SerialSettings& s) {
    tcflag_t f = (s.dataBits == 7 ? CS7 : CS8) | CLOCAL | CREAD;
    if (s.stopBits == 2) f |= CSTOPB;
    // The UART checks parity whenever PARENB is set. INPCK would only make
    // the line discipline replace an errored byte with 0x00 (or drop it with
    // IGNPAR, or mark it with PARMRK); every received byte is to arrive as it
    // came, so the input flags ask for none of that.
    if (s.parity != SerialParity::None) f |= PARENB;
    if (s.parity == SerialParity::Odd) f |= PARODD;
    return static_cast<std::uint32_t>(f);
}

#if !defined(__linux__)
// Elsewhere speed_t holds the rate itself, so termios takes any rate.
int write_line_state(int fd, std::uint32_t control_flags, std::uint32_t rate) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return errno;
    cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXOFF | IXANY | INPCK | IGNPAR);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= static_cast<tcflag_t>(control_flags);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (cfsetispeed(&t, rate) != 0 || cfsetospeed(&t, rate) != 0) return errno;
    if (tcsetattr(fd, TCSANOW, &t) != 0) return errno;
    return 0;
}

std::optional<std::uint32_t> line_rate(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return std::nullopt;
    return static_cast<std::uint32_t>(cfgetospeed(&t));
}
#endif

}  // namespace ostrada

#endif
