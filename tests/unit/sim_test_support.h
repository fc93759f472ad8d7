#pragma once
// Small helpers shared by the simulator tests: raw loopback sockets, the raw
// end of a pseudo-terminal pair, and reading recorded events.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "recording_app.h"

namespace ostrada::test {

using Bytes = std::vector<std::uint8_t>;

inline std::vector<nlohmann::json> events_named(const RecordingApp& app, std::string_view name) {
    std::vector<nlohmann::json> out;
    for (auto& p : app.payloads(name)) out.push_back(nlohmann::json::parse(p));
    return out;
}

inline std::vector<nlohmann::json> log_entries(const RecordingApp& app,
                                               std::string_view direction) {
    std::vector<nlohmann::json> out;
    for (auto& j : events_named(app, "comm-log"))
        if (j["direction"] == direction) out.push_back(j);
    return out;
}

// Waits until `n` events named `name` have been recorded.
inline bool wait_events(RecordingApp& app, std::string_view name, std::size_t n,
                        std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
    return app.wait_for(
        [&](const std::vector<RecordedEvent>& ev) {
            std::size_t k = 0;
            for (auto& e : ev) k += e.name == name;
            return k >= n;
        },
        limit);
}

// A blocking loopback client socket, closed on destruction.
class RawClient {
  public:
    explicit RawClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~RawClient() { close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    bool ok() const { return ok_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool send(const Bytes& b) {
        return ::send(fd_, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size());
    }
    // Exactly n bytes, or fewer when the peer closes or the time runs out.
    Bytes recv(std::size_t n, int timeout_ms = 2000) {
        Bytes out;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (out.size() < n) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
            std::uint8_t buf[4096];
            ssize_t k = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
            if (k <= 0) {
                closed_ = true;
                break;
            }
            out.insert(out.end(), buf, buf + k);
        }
        return out;
    }
    // True when the server closes the connection within the time.
    bool closed_by_peer(int timeout_ms = 2000) {
        recv(1, timeout_ms);
        return closed_;
    }

  private:
    int fd_ = -1;
    bool ok_ = false;
    bool closed_ = false;
};

// The raw end of a pseudo-terminal pair, as a test writes frames into it.
class RawLine {
  public:
    explicit RawLine(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ >= 0) {
            termios t{};
            tcgetattr(fd_, &t);
            cfmakeraw(&t);
            tcsetattr(fd_, TCSANOW, &t);
        }
    }
    // The far end of a DirectPty, already raw: writes block until taken.
    static RawLine far_end_of(int pty_far_fd) {
        RawLine line;
        line.fd_ = ::dup(pty_far_fd);
        if (line.fd_ >= 0) ::fcntl(line.fd_, F_SETFL, ::fcntl(line.fd_, F_GETFL) & ~O_NONBLOCK);
        return line;
    }
    RawLine(RawLine&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    ~RawLine() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawLine(const RawLine&) = delete;
    RawLine& operator=(const RawLine&) = delete;
    bool ok() const { return fd_ >= 0; }
    // Byte by byte with a short gap, well inside the slave's 30 ms silence.
    // Returns the longest time that passed between two of the writes: a
    // loaded machine can stretch a sleep past the silence, which then splits
    // the frame, and the caller has to know.
    std::chrono::steady_clock::duration write_slowly(const Bytes& b, int gap_ms = 1) {
        std::chrono::steady_clock::duration longest{};
        std::optional<std::chrono::steady_clock::time_point> last;
        for (auto x : b) {
            (void)!::write(fd_, &x, 1);
            const auto now = std::chrono::steady_clock::now();
            if (last) longest = std::max(longest, now - *last);
            last = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
        }
        return longest;
    }
    void write(const Bytes& b) { (void)!::write(fd_, b.data(), b.size()); }
    // Everything that arrives until the line has been quiet for `quiet_ms`
    // (after a first byte within `first_ms`).
    Bytes read_reply(int first_ms = 1000, int quiet_ms = 60) {
        Bytes out;
        int wait = first_ms;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, wait) <= 0) break;
            std::uint8_t buf[512];
            ssize_t k = ::read(fd_, buf, sizeof buf);
            if (k <= 0) break;
            out.insert(out.end(), buf, buf + k);
            wait = quiet_ms;
        }
        return out;
    }
    void drain() { (void)read_reply(50, 50); }

  private:
    RawLine() = default;
    int fd_ = -1;
};

inline Bytes to_bytes(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

inline std::size_t count_dir(const char* path) {
    std::size_t n = 0;
    if (DIR* d = opendir(path)) {
        while (auto* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}
inline std::size_t open_fd_count() {
    return count_dir("/proc/self/fd");
}
inline std::size_t thread_count() {
    return count_dir("/proc/self/task");
}

// Multiple writes as a peer sends them, in this order: two whose byte count
// is not the one their quantity needs (refused with 03, writing nothing),
// then two well-formed ones. Each PDU, the reply it must get, and how many
// sim-activity events it sends.
struct MultipleWrite {
    const char* what;
    Bytes pdu;
    Bytes reply;
    std::size_t events;
};
inline const std::vector<MultipleWrite>& multiple_writes() {
    static const std::vector<MultipleWrite> cases = {
        {"65,535 coils from no data", {0x0F, 0x00, 0x00, 0xFF, 0xFF, 0x00}, {0x8F, 0x03}, 0},
        {"5 registers from 4 bytes",
         {0x10, 0x00, 0x01, 0x00, 0x05, 0x04, 0x00, 0x0A, 0x01, 0x02},
         {0x90, 0x03},
         0},
        {"10 coils from 2 bytes",
         {0x0F, 0x00, 0x13, 0x00, 0x0A, 0x02, 0xCD, 0x01},
         {0x0F, 0x00, 0x13, 0x00, 0x0A},
         10},
        {"2 registers from 4 bytes",
         {0x10, 0x00, 0x01, 0x00, 0x02, 0x04, 0x00, 0x0A, 0x01, 0x02},
         {0x10, 0x00, 0x01, 0x00, 0x02},
         2},
    };
    return cases;
}

// Sends each of multiple_writes() through `exchange` (which checks its reply)
// into a memory that holds coil 100 = 1 and holding 1 and 3 = 0x5A5A, and
// checks with `read` that a refused write left nothing and the others landed.
// Returns the sim-activity events they should have sent.
template <class Exchange, class Read>
std::size_t check_multiple_writes(Exchange&& exchange, Read&& read) {
    using nlohmann::json;
    std::size_t events = 0;
    for (const auto& w : multiple_writes()) {
        exchange(w);
        events += w.events;
        if (w.reply[0] & 0x80) {
            // Refused: nothing of it landed.
            EXPECT_EQ(read("coil", 100, 1), json::array({1})) << w.what;
            EXPECT_EQ(read("holding", 1, 2), json::array({0x5A5A, 0})) << w.what;
        }
    }
    EXPECT_EQ(read("coil", 19, 10), json::array({1, 0, 1, 1, 0, 0, 1, 1, 1, 0}));
    EXPECT_EQ(read("coil", 100, 1), json::array({1}));
    EXPECT_EQ(read("holding", 1, 3), json::array({10, 258, 0x5A5A}));
    return events;
}

// Requests a standard client sends as raw PDUs, with the reply each must get
// from a simulator whose memory holds coil 100 = 1 and holding 1 = 0x5A5A:
// exception 03 for a quantity of 0 or over the function's maximum and for an
// FC 5 value that is neither FF 00 nor 00 00; 02 for a range past the table;
// control rows that are served. `reply` empty: served (not an exception).
struct StandardException {
    const char* what;
    Bytes pdu;
    Bytes reply;
};
inline Bytes filled_pdu(Bytes head, std::size_t data_bytes, std::uint8_t fill) {
    head.resize(head.size() + data_bytes, fill);
    return head;
}
inline const std::vector<StandardException>& standard_exceptions() {
    static const std::vector<StandardException> cases = {
        {"FC1 2,000 bits", {0x01, 0x00, 0x00, 0x07, 0xD0}, {}},
        {"FC1 quantity 0", {0x01, 0x00, 0x00, 0x00, 0x00}, {0x81, 0x03}},
        {"FC1 2,001 bits", {0x01, 0x00, 0x00, 0x07, 0xD1}, {0x81, 0x03}},
        {"FC1 past the table", {0x01, 0xFF, 0xFF, 0x00, 0x02}, {0x81, 0x02}},
        {"FC2 quantity 0", {0x02, 0x00, 0x00, 0x00, 0x00}, {0x82, 0x03}},
        {"FC2 2,001 bits", {0x02, 0x00, 0x00, 0x07, 0xD1}, {0x82, 0x03}},
        {"FC3 125 registers", {0x03, 0x00, 0x00, 0x00, 0x7D}, {}},
        {"FC3 quantity 0", {0x03, 0x00, 0x00, 0x00, 0x00}, {0x83, 0x03}},
        {"FC3 126 registers", {0x03, 0x00, 0x00, 0x00, 0x7E}, {0x83, 0x03}},
        {"FC3 past the table", {0x03, 0xFF, 0xFF, 0x00, 0x02}, {0x83, 0x02}},
        {"FC4 quantity 0", {0x04, 0x00, 0x00, 0x00, 0x00}, {0x84, 0x03}},
        {"FC4 126 registers", {0x04, 0x00, 0x00, 0x00, 0x7E}, {0x84, 0x03}},
        {"FC5 value 12 34", {0x05, 0x00, 0x64, 0x12, 0x34}, {0x85, 0x03}},
        {"FC5 value FF FF", {0x05, 0x00, 0x64, 0xFF, 0xFF}, {0x85, 0x03}},
        {"FC5 value 00 01", {0x05, 0x00, 0x64, 0x00, 0x01}, {0x85, 0x03}},
        {"FC15 quantity 0", {0x0F, 0x00, 0x64, 0x00, 0x00, 0x00}, {0x8F, 0x03}},
        {"FC15 1,969 coils", filled_pdu({0x0F, 0x00, 0x00, 0x07, 0xB1, 247}, 247, 0x00),
         {0x8F, 0x03}},
        {"FC15 past the table", {0x0F, 0xFF, 0xFF, 0x00, 0x02, 0x01, 0x00}, {0x8F, 0x02}},
        {"FC16 quantity 0", {0x10, 0x00, 0x01, 0x00, 0x00, 0x00}, {0x90, 0x03}},
        {"FC16 past the table", {0x10, 0xFF, 0xFF, 0x00, 0x02, 0x04, 0, 0, 0, 0}, {0x90, 0x02}},
        // The largest writes allow, away from the addresses looked at.
        {"FC15 1,968 coils", filled_pdu({0x0F, 0x10, 0x00, 0x07, 0xB0, 246}, 246, 0xFF), {}},
        {"FC16 123 registers", filled_pdu({0x10, 0x10, 0x00, 0x00, 0x7B, 246}, 246, 0x01), {}},
    };
    return cases;
}

// Sends each of standard_exceptions() through `exchange` (PDU in, reply PDU
// out) and checks with `read` that no refused request changed the memory.
template <class Exchange, class Read>
void check_standard_exceptions(Exchange&& exchange, Read&& read) {
    using nlohmann::json;
    for (const auto& c : standard_exceptions()) {
        const Bytes reply = exchange(c.pdu);
        if (c.reply.empty()) {
            ASSERT_FALSE(reply.empty()) << c.what;
            EXPECT_EQ(reply[0], c.pdu[0]) << c.what;
        } else {
            EXPECT_EQ(reply, c.reply) << c.what;
        }
        EXPECT_EQ(read("coil", 100, 1), json::array({1})) << c.what;
        EXPECT_EQ(read("holding", 1, 1), json::array({0x5A5A})) << c.what;
    }
    EXPECT_EQ(read("coil", 0x1000 + 1967, 2), json::array({1, 0}));
    EXPECT_EQ(read("holding", 0x1000 + 122, 2), json::array({0x0101, 0}));
}

}  // namespace ostrada::test
