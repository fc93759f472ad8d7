// When a request to a hostile peer ends: one FC 3 request (a Cnet rSS on the
// Cnet line) against a peer that floods its answer, on each transport, timed
// against the same request to a silent peer in the same run (the plain
// time-out). MBAP: random bytes, read as replies to other requests; RTU over
// TCP: sound replies of another unit, back to back; Modbus RTU and Cnet on a
// pty pair: a byte every 5 ms, so the line never falls quiet. Prints the
// median end time of each and the ratios against the time-out and against
// the silent peer.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "commands/commands.h"
#include "session/session_manager.h"
#include "wire/modbus/codec.h"

using namespace ostrada;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int kRounds = 3;
const std::string kId = "bench";

using Bytes = std::vector<std::uint8_t>;
using FloodBytes = std::function<void(Bytes&)>;

bool send_all(int fd, const std::uint8_t* data, std::size_t size, const std::atomic<bool>& stop) {
    std::size_t off = 0;
    while (off < size && !stop) {
        const ssize_t n = ::send(fd, data + off, size - off, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 20);
            continue;
        }
        if (n <= 0) return false;
        off += static_cast<std::size_t>(n);
    }
    return off == size;
}

// Takes connections one after another; after a request came, floods it
// (or, without `bytes`, stays silent) until the connection ends.
class TcpPeer {
  public:
    TcpPeer(FloodBytes bytes, bool pace) : bytes_(std::move(bytes)), pace_(pace) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~TcpPeer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }

  private:
    void run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            Bytes chunk(64 * 1024);
            while (!stop_) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 50) <= 0) continue;
                const ssize_t n = ::recv(c, chunk.data(), chunk.size(), MSG_DONTWAIT);
                if (n <= 0) break;
                if (!bytes_) continue;
                // Replies of another unit go 16 at a time, so that every
                // receive of the master begins with one; garbage goes in bulk.
                if (pace_) chunk.resize(128);
                bool open = true;
                while (!stop_ && open) {
                    bytes_(chunk);
                    open = send_all(c, chunk.data(), chunk.size(), stop_);
                    if (pace_) std::this_thread::sleep_for(1ms);
                }
                chunk.resize(64 * 1024);
                break;
            }
            ::close(c);
        }
    }
    FloodBytes bytes_;
    bool pace_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The far end of a pty pair: a byte every 5 ms once a request came, or nothing.
class LinePeer {
  public:
    LinePeer(const std::string& device, bool flood) : flood_(flood) {
        fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios t{};
        if (fd_ >= 0 && tcgetattr(fd_, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(fd_, TCSANOW, &t);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~LinePeer() {
        stop_ = true;
        thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }

  private:
    void run() {
        std::uint8_t buf[512];
        while (!stop_ && fd_ >= 0) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 5) > 0) (void)::read(fd_, buf, sizeof buf);
            if (!flood_) continue;
            const std::uint8_t a = 'A';
            (void)::write(fd_, &a, 1);
        }
    }
    bool flood_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

enum class Wire { Mbap, RtuOverTcp, SerialRtu, Cnet };
const char* wire_name(Wire w) {
    switch (w) {
        case Wire::Mbap: return "MBAP";
        case Wire::RtuOverTcp: return "RTU over TCP";
        case Wire::SerialRtu: return "Modbus RTU line";
        case Wire::Cnet: return "Cnet line";
    }
    return "?";
}

FloodBytes flood_for(Wire w) {
    if (w == Wire::Mbap) {
        auto rng = std::make_shared<std::mt19937>(5);
        return [rng](Bytes& chunk) {
            for (auto& b : chunk) b = static_cast<std::uint8_t>((*rng)());
        };
    }
    const Bytes one = rtu_frame(2, Bytes{0x06, 0x00, 0x01, 0x00, 0x03});  // 8 bytes
    return [one](Bytes& chunk) {
        for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = one[i % one.size()];
    };
}

// Milliseconds from the request to its answer.
double one_request(const AppPtr& app, SessionManager& manager, Wire w) {
    auto done = std::make_shared<std::promise<void>>();
    auto ended = done->get_future();
    const auto start = Clock::now();
    if (w == Wire::Cnet) {
        auto req = read_cnet_request_arg(
            {{"stationNo", 1}, {"command", "rss"}, {"devices", {"%MW100"}}});
        cnet_request(app, manager, kId, req.value(), [done](CommandResult) { done->set_value(); });
    } else {
        auto req = read_modbus_request_arg(
            {{"unitId", 1}, {"function", 3}, {"address", 0}, {"quantity", 1}});
        modbus_request(app, manager, kId, req.value(), [done](CommandResult) { done->set_value(); });
    }
    if (ended.wait_for(120s) != std::future_status::ready) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The median end time of kRounds requests to a flooding or a silent peer.
double end_time(Wire w, bool flood, std::uint64_t timeout_ms) {
    auto app = std::make_shared<bench::QuietApp>();
    SessionManager manager;
    std::unique_ptr<TcpPeer> tcp;
    std::unique_ptr<bench::PtyPair> pty;
    std::unique_ptr<LinePeer> line;
    Status<SessionError> opened = fail(SessionError::other("unset"));
    if (w == Wire::Mbap || w == Wire::RtuOverTcp) {
        tcp = std::make_unique<TcpPeer>(flood ? flood_for(w) : FloodBytes{}, w == Wire::RtuOverTcp);
        opened = open_session(manager, app, kId,
                              ModbusTcpClient{"127.0.0.1", tcp->port(), timeout_ms,
                                              w == Wire::Mbap ? TcpFraming::Mbap : TcpFraming::Rtu});
    } else {
        pty = std::make_unique<bench::PtyPair>();
        if (!pty->ok()) return -1;
        line = std::make_unique<LinePeer>(pty->b(), flood);
        const SerialSettings serial{pty->a(), bench::kBaud, 8, SerialParity::None, 1};
        opened = w == Wire::Cnet
                     ? open_session(manager, app, kId, CnetMaster{serial, timeout_ms, false})
                     : open_session(manager, app, kId, ModbusRtuMaster{serial, timeout_ms, 0});
    }
    if (!opened) return -1;
    std::vector<double> times;
    for (int i = 0; i < kRounds; ++i) {
        // Each round on a fresh connection, so that no round inherits a flood.
        if (tcp && i > 0) {
            close_session(manager, kId);
            opened = open_session(manager, app, kId,
                                  ModbusTcpClient{"127.0.0.1", tcp->port(), timeout_ms,
                                                  w == Wire::Mbap ? TcpFraming::Mbap
                                                                  : TcpFraming::Rtu});
            if (!opened) return -1;
        }
        times.push_back(one_request(app, manager, w));
    }
    close_session(manager, kId);
    return median(times);
}

}  // namespace

int main() {
    std::printf("request end time under a flood, against the same request to a silent peer\n");
    std::printf("%-16s %8s %12s %12s %14s %14s\n", "transport", "timeout", "silent ms", "flood ms",
                "flood/timeout", "flood/silent");
    for (Wire w : {Wire::Mbap, Wire::RtuOverTcp, Wire::SerialRtu, Wire::Cnet}) {
        for (std::uint64_t timeout : {500u, 1000u}) {
            const double silent = end_time(w, false, timeout);
            const double flood = end_time(w, true, timeout);
            std::printf("%-16s %8llu %12.1f %12.1f %14.2f %14.2f\n", wire_name(w),
                        static_cast<unsigned long long>(timeout), silent, flood,
                        flood / static_cast<double>(timeout), flood / silent);
            std::fflush(stdout);
        }
    }
    return 0;
}
