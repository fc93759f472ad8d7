// Serial ports on socat pseudo-terminal pairs: our port on end a, a plain
// termios descriptor on end b standing in for the device on the line.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include "process.h"
#include "session/session_error.h"
#include "transport/receive.h"
#include "transport/serial_port.h"
#include "transport/serial_port_posix.h"

using namespace ostrada;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

SerialSettings line(const std::string& port, std::uint32_t baud = 9600, std::uint8_t data = 8,
                    SerialParity parity = SerialParity::None, std::uint8_t stop = 1) {
    return SerialSettings{port, baud, data, parity, stop};
}

std::string system_message(int code) {
    return IoError::from_errno(code).message;
}

int open_fd_count() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// The far end of the line, kept independent of the code under test.
class FarEnd {
  public:
    explicit FarEnd(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ >= 0) {
            termios t{};
            tcgetattr(fd_, &t);
            cfmakeraw(&t);
            tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~FarEnd() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    void send(const Bytes& bytes) {
        std::size_t off = 0;
        while (off < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + off, bytes.size() - off);
            if (n > 0) {
                off += static_cast<std::size_t>(n);
            } else {
                pollfd p{fd_, POLLOUT, 0};
                poll(&p, 1, 100);
            }
        }
    }
    // Everything that arrives until `count` bytes or `limit` of silence.
    Bytes receive(std::size_t count, std::chrono::milliseconds limit = 2000ms) {
        Bytes out;
        std::uint8_t buf[4096];
        while (out.size() < count) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) break;
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) out.insert(out.end(), buf, buf + n);
        }
        return out;
    }

  private:
    int fd_ = -1;
};

// Waits until exactly `count` bytes wait unread in the port's input.
bool wait_pending(const SerialPort& port, int count) {
    for (auto until = Clock::now() + 2s; Clock::now() < until;) {
        int n = -1;
        if (ioctl(posix_fd(port), FIONREAD, &n) == 0 && n == count) return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

class SerialPty : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(pty.ok()) << "socat did not start"; }

    SerialPort open_a(const SerialSettings& s) {
        auto r = open_serial_port(s);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
        return r.ok() ? std::move(r).value() : SerialPort();
    }

    test::PtyPair pty;
};

}  // namespace

TEST_F(SerialPty, SecondOpenOfAHeldPortIsRefusedUntilTheFirstCloses) {
    {
        SerialPort first = open_a(line(pty.a()));
        ASSERT_TRUE(first.is_open());
        EXPECT_GE(posix_fd(first), 0);

        auto second = open_serial_port(line(pty.a()));
        ASSERT_FALSE(second.ok());
        const SessionError shown = serial_open_error(pty.a(), second.error());
        EXPECT_EQ(shown.kind(), SessionError::Kind::SerialOpen);
        EXPECT_EQ(shown.display(),
                  "시리얼 포트를 열 수 없습니다: " + pty.a() + " (" + system_message(EBUSY) + ")");
    }
    // Dropping the port closed the device and let go of it.
    auto again = open_serial_port(line(pty.a()));
    EXPECT_TRUE(again.ok());
}

TEST_F(SerialPty, RefusedOpensNameThePortAndTheSystemsMessageAndCloseTheDevice) {
    char file[] = "/tmp/ostrada-not-a-tty-XXXXXX";
    int tmp = mkstemp(file);
    ASSERT_GE(tmp, 0);
    ::close(tmp);
    struct Case {
        std::string port;
        std::uint32_t baud;
        int code;
    } cases[] = {
        {"", 9600, ENOENT},  // the payload then begins with the blank
        {"/tmp/ostrada-no-such-port", 9600, ENOENT},
        {file, 9600, ENOTTY},
        {pty.a(), 0, EINVAL},  // rate 0 would hang the line up
    };
    const int fds = open_fd_count();
    for (const auto& c : cases) {
        auto r = open_serial_port(line(c.port, c.baud));
        ASSERT_FALSE(r.ok()) << c.port;
        EXPECT_EQ(serial_open_error(c.port, r.error()).payload(),
                  c.port + " (" + system_message(c.code) + ")");
    }
    EXPECT_EQ(open_fd_count(), fds);
    unlink(file);
    // A refused open does not keep the port.
    EXPECT_TRUE(open_serial_port(line(pty.a())).ok());
}

struct LineCase {
    std::uint32_t baud;
    std::uint8_t data;
    SerialParity parity;
    std::uint8_t stop;
    tcflag_t size;
    bool parenb, parodd, cstopb;
};
const LineCase kLines[] = {
    {9600, 7, SerialParity::Even, 2, CS7, true, false, true},
    {19200, 8, SerialParity::None, 1, CS8, false, false, false},
    {115200, 5, SerialParity::Odd, 0, CS8, true, true, false},
    {38400, 9, SerialParity::None, 3, CS8, false, false, false},
    {250000, 6, SerialParity::Even, 1, CS8, true, false, false},  // no B-constant
};

TEST(SerialLine, SettingsGiveTheirControlFlags) {
    for (const auto& c : kLines) {
        SCOPED_TRACE(c.baud);
        auto f =
            static_cast<tcflag_t>(line_control_flags(line("x", c.baud, c.data, c.parity, c.stop)));
        EXPECT_EQ(f & CSIZE, c.size);
        EXPECT_EQ((f & PARENB) != 0, c.parenb);
        EXPECT_EQ((f & PARODD) != 0, c.parodd);
        EXPECT_EQ((f & CSTOPB) != 0, c.cstopb);
        EXPECT_EQ(f & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        EXPECT_EQ(f & CRTSCTS, 0u);
    }
}

// A pseudo-terminal always runs 8 data bits without parity, whatever it is
// asked; everything else it keeps, and every setting must open.
TEST_F(SerialPty, LineSettingsReachTheDevice) {
    for (const auto& c : kLines) {
        SCOPED_TRACE(c.baud);
        SerialPort port = open_a(line(pty.a(), c.baud, c.data, c.parity, c.stop));
        ASSERT_TRUE(port.is_open());
        termios t{};
        ASSERT_EQ(tcgetattr(posix_fd(port), &t), 0);
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.parodd);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.cstopb);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
        // Raw bytes: nothing translated, stripped, dropped, replaced or marked.
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | IGNPAR |
                               PARMRK | INPCK),
                  0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(line_rate(posix_fd(port)), c.baud);
    }
}

TEST_F(SerialPty, ReadReturnsWhatHasArrivedAndClearInputDropsIt) {
    SerialPort port = open_a(line(pty.a()));
    FarEnd far(pty.b());
    ASSERT_TRUE(far.ok());
    std::uint8_t buf[kSerialReadBuffer];

    far.send({1, 2, 3, 0, 5});
    ASSERT_TRUE(wait_pending(port, 5));
    auto got = port.read(buf);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(Bytes(buf, buf + *got), (Bytes{1, 2, 3, 0, 5}));

    far.send({9, 9, 9});
    ASSERT_TRUE(wait_pending(port, 3));
    ASSERT_TRUE(port.clear_input().ok());
    EXPECT_TRUE(wait_pending(port, 0));
    auto start = Clock::now();
    auto none = port.read(buf);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().kind, IoError::Kind::TimedOut);
    EXPECT_GE(Clock::now() - start, 25ms);
}

// On a loaded machine socat and the talker thread can be held up for longer
// than the gaps under test, so a timing scenario gets a few tries; a frame
// reader that gets silence wrong fails every one of them.
template <class Scenario>
void in_a_few_tries(SerialPort& port, Scenario run) {
    testing::AssertionResult last = testing::AssertionFailure();
    for (int i = 0; i < 3; ++i) {
        last = run();
        if (last) break;
        std::this_thread::sleep_for(50ms);
        (void)port.clear_input();
    }
    EXPECT_TRUE(last);
}

TEST_F(SerialPty, TwoBurstsApartAreTwoFrames) {
    SerialPort port = open_a(line(pty.a()));
    FarEnd far(pty.b());
    const Bytes one{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD};
    const Bytes two{0x01, 0x06, 0x00, 0x01, 0x00, 0x03};
    in_a_few_tries(port, [&]() -> testing::AssertionResult {
        std::thread talker([&] {
            far.send(one);
            std::this_thread::sleep_for(50ms);
            far.send(two);
        });
        auto first = read_serial_frame(port);
        auto second = read_serial_frame(port);
        talker.join();
        if (!first.ok() || !second.ok()) return testing::AssertionFailure() << "read failed";
        if (*first != one || *second != two) {
            return testing::AssertionFailure() << "frames of " << (*first ? (*first)->size() : 0)
                                               << " and " << (*second ? (*second)->size() : 0);
        }
        return testing::AssertionSuccess();
    });
}

TEST_F(SerialPty, BytesWithShortGapsAreOneFrame) {
    SerialPort port = open_a(line(pty.a()));
    FarEnd far(pty.b());
    const Bytes sent{0x01, 0x03, 0x02, 0x00, 0x07};
    in_a_few_tries(port, [&]() -> testing::AssertionResult {
        std::thread talker([&] {
            for (auto b : sent) {
                far.send({b});
                std::this_thread::sleep_for(10ms);
            }
        });
        auto frame = read_serial_frame(port);
        talker.join();
        if (!frame.ok()) return testing::AssertionFailure() << frame.error().message;
        if (*frame != sent) {
            return testing::AssertionFailure() << "frame of " << (*frame ? (*frame)->size() : 0);
        }
        return testing::AssertionSuccess();
    });
}

TEST_F(SerialPty, AQuietLineGivesNothingAfterTheQuietTime) {
    SerialPort port = open_a(line(pty.a()));
    auto start = Clock::now();
    auto frame = read_serial_frame(port);
    auto took = Clock::now() - start;
    ASSERT_TRUE(frame.ok());
    EXPECT_FALSE(frame->has_value());
    EXPECT_GE(took, kSerialQuietReturn);
    EXPECT_LT(took, 1s);
}

TEST_F(SerialPty, AWholeLargeBufferArrives) {
    SerialPort port = open_a(line(pty.a()));
    FarEnd far(pty.b());
    Bytes data(200 * 1024);
    std::mt19937 rng(7);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    Bytes received;
    std::thread reader([&] { received = far.receive(data.size()); });
    // socat relays the bytes; on a loaded machine it may be held up for
    // longer than the 30 ms a write call waits by default.
    ASSERT_TRUE(port.set_timeout(2s).ok());
    auto wrote = port.write_all(data);
    auto flushed = port.flush();
    reader.join();
    EXPECT_TRUE(wrote.ok()) << (wrote.ok() ? "" : wrote.error().message);
    EXPECT_TRUE(flushed.ok());
    EXPECT_EQ(received.size(), data.size());
    EXPECT_TRUE(received == data);
}

TEST_F(SerialPty, AWriteNobodyTakesFailsInsteadOfHanging) {
    SerialPort port = open_a(line(pty.a()));
    FarEnd far(pty.b());  // open, never read
    Bytes data(4 * 1024 * 1024, 0x55);
    auto start = Clock::now();
    auto wrote = port.write_all(data);
    ASSERT_FALSE(wrote.ok());
    EXPECT_EQ(wrote.error().message, "failed to write whole buffer");
    EXPECT_EQ(io_error_to_session_error(wrote.error()).display(),
              "입출력 오류: failed to write whole buffer");
    EXPECT_LT(Clock::now() - start, 10s);
}

namespace {

// Read calls this thread has made so far, as the kernel counts them.
std::uint64_t read_calls() {
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "syscr:") return value;
    return 0;
}

}  // namespace

// A reply that is not there yet is waited for and then read: one read call
// per chunk, as a reference client makes, not a read that fails first.
TEST_F(SerialPty, AReadThatWaitsMakesOneReadCall) {
    SerialPort port = open_a(line(pty.a()));
    FarEnd far(pty.b());
    ASSERT_TRUE(port.set_timeout(2s).ok());
    const Bytes reply{0x01, 0x03, 0x02, 0x00, 0x07, 0xF9, 0x86};
    // What looking at the counter costs by itself.
    const std::uint64_t a = read_calls(), b = read_calls();
    const std::uint64_t look = b - a;
    std::array<std::uint8_t, kSerialReadBuffer> buf;
    for (int round = 0; round < 3; ++round) {
        std::thread talker([&] {
            std::this_thread::sleep_for(20ms);
            far.send(reply);
        });
        const std::uint64_t before = read_calls();
        auto got = port.read(buf);
        const std::uint64_t after = read_calls();
        talker.join();
        ASSERT_TRUE(got.ok()) << got.error().message;
        EXPECT_EQ(after - before - look, 1u) << "round " << round;
        // The rest of a reply that came in pieces stays for the next round.
        (void)port.clear_input();
    }
}

TEST(SerialLine, AGoneDeviceIsAnIoErrorNotAQuietLine) {
    auto pty = std::make_unique<test::PtyPair>();
    ASSERT_TRUE(pty->ok());
    auto opened = open_serial_port(line(pty->a()));
    ASSERT_TRUE(opened.ok());
    SerialPort port = std::move(opened).value();
    pty.reset();  // socat ends; the line's other side is gone
    auto frame = read_serial_frame(port);
    ASSERT_FALSE(frame.ok());
    EXPECT_EQ(frame.error().kind, IoError::Kind::Other);
    EXPECT_EQ(frame.error().message, system_message(EIO));
}

namespace {

// A line that never falls silent: every read brings a full buffer of a
// running byte count.
class EndlessTalker : public SerialDevice {
  public:
    Result<std::size_t, IoError> read(std::span<std::uint8_t> buf) override {
        largest_read = std::max(largest_read, buf.size());
        for (auto& b : buf) b = static_cast<std::uint8_t>(next++);
        return buf.size();
    }
    Status<IoError> write_all(std::span<const std::uint8_t>) override { return Unit{}; }
    Status<IoError> flush() override { return Unit{}; }
    Status<IoError> clear_input() override { return Unit{}; }
    Status<IoError> set_timeout(std::chrono::milliseconds t) override {
        timeout_ = t;
        return Unit{};
    }
    std::chrono::milliseconds timeout() const override { return timeout_; }

    std::size_t next = 0;
    std::size_t largest_read = 0;
    std::chrono::milliseconds timeout_{1000};
};

}  // namespace

TEST(SerialFrame, ANeverSilentLineEndsTheFrameAtTheBoundAndLosesNothing) {
    auto device = std::make_unique<EndlessTalker>();
    EndlessTalker& talker = *device;
    SerialPort port(std::move(device));

    auto first = read_serial_frame(port);
    ASSERT_TRUE(first.ok() && first->has_value());
    EXPECT_EQ(talker.timeout(), kSerialPortTimeout);
    EXPECT_EQ(talker.largest_read, kSerialReadBuffer);
    ASSERT_EQ((*first)->size(), kMaxSerialFrame);
    auto second = read_serial_frame(port);
    ASSERT_TRUE(second.ok() && second->has_value());
    ASSERT_EQ((*second)->size(), kMaxSerialFrame);
    // The second frame starts with the byte after the first one's last.
    EXPECT_EQ((*second)->front(), static_cast<std::uint8_t>(kMaxSerialFrame));
    EXPECT_GE(kMaxSerialFrame, 69626u);  // the longest Cnet write-individual request
}

TEST(SerialFrame, AClosedPortIsAnIoError) {
    SerialPort port;
    auto frame = read_serial_frame(port);
    ASSERT_FALSE(frame.ok());
    EXPECT_EQ(io_error_to_session_error(frame.error()).kind(), SessionError::Kind::Io);
}
