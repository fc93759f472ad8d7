#include "transport/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace ostrada {

namespace {

speed_t speed_of(std::uint32_t baud) {
    switch (baud) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        default:
            return B9600;
    }
}

int wait_ms(std::chrono::milliseconds t) {
    return t.count() > 60'000 ? 60'000 : static_cast<int>(t.count());
}

}  // namespace

SerialPort& SerialPort::operator=(SerialPort&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        timeout_ = o.timeout_;
        o.fd_ = -1;
    }
    return *this;
}

SerialPort::~SerialPort() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t, IoError> SerialPort::read(std::span<std::uint8_t> buffer) {
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        int r = ::poll(&p, 1, wait_ms(timeout_));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return fail(IoError::from_errno(errno));
        if (r == 0) return fail(IoError::custom("Operation timed out", IoError::Kind::TimedOut));
        ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return fail(IoError::from_errno(errno));
        return static_cast<std::size_t>(n);
    }
}

Status<IoError> SerialPort::write_all(std::span<const std::uint8_t> bytes) {
    std::size_t off = 0;
    while (off < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + off, bytes.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, wait_ms(timeout_)) == 0)
                return fail(IoError::custom("failed to write whole buffer"));
            continue;
        }
        if (n < 0) return fail(IoError::from_errno(errno));
        if (n == 0) return fail(IoError::custom("failed to write whole buffer"));
        off += static_cast<std::size_t>(n);
    }
    return Unit{};
}

Status<IoError> SerialPort::flush() {
    if (::tcdrain(fd_) != 0) return fail(IoError::from_errno(errno));
    return Unit{};
}

Status<IoError> SerialPort::clear_input() {
    if (::tcflush(fd_, TCIFLUSH) != 0) return fail(IoError::from_errno(errno));
    return Unit{};
}

Status<IoError> SerialPort::set_timeout(std::chrono::milliseconds timeout) {
    timeout_ = timeout;
    return Unit{};
}

SessionResult<SerialPort> open_serial_port(const SerialSettings& s) {
    auto failed = [&](int code) {
        return SessionError::serial_open(s.port + " (" + IoError::from_errno(code).message + ")");
    };
    int fd = ::open(s.port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(failed(errno));
    SerialPort port(fd);
    // flock as well as TIOCEXCL: the super-user is not held back by the latter.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(failed(errno));
    (void)::ioctl(fd, TIOCEXCL);
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return fail(failed(errno));
    ::cfmakeraw(&t);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= (s.dataBits == 7 ? CS7 : CS8) | CLOCAL | CREAD;
    if (s.parity != SerialParity::None)
        t.c_cflag |= PARENB | (s.parity == SerialParity::Odd ? PARODD : 0);
    if (s.stopBits == 2) t.c_cflag |= CSTOPB;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    ::cfsetispeed(&t, speed_of(s.baudRate));
    ::cfsetospeed(&t, speed_of(s.baudRate));
    if (::tcsetattr(fd, TCSANOW, &t) != 0) return fail(failed(errno));
    return port;
}

}  // namespace ostrada
