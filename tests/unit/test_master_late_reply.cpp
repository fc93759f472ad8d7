// A device that answers one request after the master has given up on it: the
// late reply must never pass for the answer to a later request, on MBAP, on
// RTU framing over TCP, or on a serial line.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <vector>

#include "master_fixture.h"
#include "process.h"
#include "wire/modbus/codec.h"
#include "session/session_manager.h"
#include "session/transaction.h"

using namespace ostrada;
using namespace ostrada::test;
using nlohmann::json;

namespace {

enum class Wire { Mbap, RtuOverTcp, SerialRtu };

constexpr std::size_t kMbapReadRequest = 12;  // header and an FC 3 PDU
constexpr std::size_t kRtuReadRequest = 8;

// The peer sends the late reply a byte at a time, each gap well inside a
// quiet slice, so that the reply reads as one frame; a round of a framing
// without ids whose gap the machine stretched past this bound is run again
// rather than judged.
constexpr auto kLongestFairGap = kLateReplyQuiet / 2;

// Answers every FC 3 request with one register holding the request's start
// address, so that a reply given to the wrong request shows in its value.
// The first request's reply is held back until release(), and then goes out
// a byte at a time, as a slow device's would, while the master has already
// moved on to its next request. Every later request is answered at once.
class LatePeer {
  public:
    // TCP: listens on loopback. Serial: talks on `far_fd`, the far end of a pty.
    LatePeer(Wire wire, int far_fd) : wire_(wire) {
        if (wire == Wire::SerialRtu) {
            fd_ = ::dup(far_fd);
        } else {
            listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
            ::listen(listen_, 1);
            socklen_t len = sizeof a;
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
            port_ = ntohs(a.sin_port);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~LatePeer() {
        stop_ = true;
        release();
        thread_.join();
        if (fd_ >= 0) ::close(fd_);
        if (listen_ >= 0) ::close(listen_);
    }
    int port() const { return port_; }
    void release() {
        std::lock_guard lock(mu_);
        released_ = true;
        cv_.notify_all();
    }
    // Waits until the first byte of the held reply has gone out.
    bool wait_started() {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return started_; });
    }
    // The longest time between two bytes of the held reply.
    std::chrono::steady_clock::duration longest_gap() const {
        std::lock_guard lock(mu_);
        return longest_gap_;
    }

  private:
    // Waits for `fd` to be readable, watching the stop flag.
    bool wait_readable(int fd) {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) return true;
        }
        return false;
    }
    bool read_exact(int fd, Bytes& out, std::size_t n) {
        out.clear();
        while (out.size() < n) {
            if (!wait_readable(fd)) return false;
            std::uint8_t buf[64];
            ssize_t got = ::read(fd, buf, std::min(sizeof buf, n - out.size()));
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (got <= 0) return false;
            out.insert(out.end(), buf, buf + got);
        }
        return true;
    }
    void write_bytes(int fd, const Bytes& b, bool slowly) {
        std::optional<std::chrono::steady_clock::time_point> last;
        for (std::size_t off = 0; off < b.size() && !stop_;) {
            const std::size_t n = slowly ? 1 : b.size() - off;
            ssize_t w = ::write(fd, b.data() + off, n);
            if (w < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (w <= 0) return;
            off += static_cast<std::size_t>(w);
            if (!slowly) continue;
            {
                const auto now = std::chrono::steady_clock::now();
                std::lock_guard lock(mu_);
                if (last) longest_gap_ = std::max(longest_gap_, now - *last);
                last = now;
                started_ = true;
                cv_.notify_all();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    Bytes reply_to(const Bytes& req) const {
        const bool mbap = wire_ == Wire::Mbap;
        const std::size_t pdu_at = mbap ? kMbapHeaderSize : 1;
        const std::uint8_t unit = req[pdu_at - 1];
        const std::uint8_t pdu[] = {kFcReadHoldingRegisters, 2, req[pdu_at + 1], req[pdu_at + 2]};
        if (!mbap) return rtu_frame(unit, pdu);
        return mbap_frame(static_cast<std::uint16_t>(req[0] << 8 | req[1]), unit, pdu);
    }
    void run() {
        int fd = fd_;
        if (wire_ != Wire::SerialRtu) {
            if (!wait_readable(listen_)) return;
            fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        if (fd < 0) return;
        const std::size_t size = wire_ == Wire::Mbap ? kMbapReadRequest : kRtuReadRequest;
        Bytes req;
        for (int index = 0; read_exact(fd, req, size); ++index) {
            if (index == 0) {
                std::unique_lock lock(mu_);
                cv_.wait(lock, [&] { return released_; });
            }
            write_bytes(fd, reply_to(req), index == 0);
        }
        if (fd != fd_) ::close(fd);
    }

    Wire wire_;
    int fd_ = -1, listen_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool released_ = false, started_ = false;
    std::chrono::steady_clock::duration longest_gap_{};
    std::thread thread_;
};

class LateReply : public ::testing::TestWithParam<Wire> {
  protected:
    // One round against a fresh peer and session: whether the machine kept
    // the peer's gaps short enough for the round to count.
    bool round(int round_no) {
        SessionManager manager;
        auto app = std::make_shared<RecordingApp>();
        LatePeer peer(GetParam(), pty_.far_fd());
        // Long enough that a loaded machine still answers the later requests
        // in time; the late reply only starts after this has run out anyway.
        constexpr std::uint64_t kTimeoutMs = 1000;
        const std::string id = "late";
        Status<SessionError> opened = fail(SessionError::other("unset"));
        switch (GetParam()) {
            case Wire::Mbap:
            case Wire::RtuOverTcp:
                opened = open_session(
                    manager, app, id,
                    ModbusTcpClient{"127.0.0.1", static_cast<std::uint16_t>(peer.port()),
                                    kTimeoutMs,
                                    GetParam() == Wire::Mbap ? TcpFraming::Mbap : TcpFraming::Rtu});
                break;
            case Wire::SerialRtu:
                opened = open_session(manager, app, id,
                                      ModbusRtuMaster{test_serial(pty_.near_path()), kTimeoutMs, 0});
                break;
        }
        EXPECT_TRUE(opened) << opened.error().display();
        if (!opened) return true;
        auto read_at = [&](int address) {
            return call_modbus(app, manager, id,
                               {{"unitId", 1}, {"function", 3}, {"address", address}});
        };

        auto first = read_at(10);
        EXPECT_FALSE(first);
        if (!first) {
            EXPECT_EQ(first.error(), "응답 시간이 초과되었습니다");
        }

        peer.release();  // the reply to address 10 is on its way now
        EXPECT_TRUE(peer.wait_started());
        std::vector<std::pair<int, CommandResult>> later;
        for (int address = 11; address <= 14; ++address) later.emplace_back(address, read_at(address));
        close_session(manager, id);

        // The transaction id tells an MBAP reply from another whatever the
        // gaps; only the framings that wait for quiet need them short.
        if (GetParam() != Wire::Mbap && peer.longest_gap() > kLongestFairGap) {
            std::printf("round %d: a gap of %lld ms in the late reply; run again\n", round_no,
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   peer.longest_gap())
                                                   .count()));
            return false;
        }
        for (const auto& [address, r] : later) {
            EXPECT_TRUE(r) << "address " << address << ": " << r.error();
            if (r) {
                EXPECT_EQ(json::parse(r->dump())["registers"], json({address}))
                    << "address " << address;
            }
        }
        if (GetParam() == Wire::Mbap) {
            // The passed-over reply is in the log, named by its transaction id.
            const auto lines = comm_log_lines(*app);
            const auto skipped = std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                return l.rfind("info 다른 요청의 늦은 응답을 건너뜁니다 (트랜잭션 ID 0000, 기다리는 ID 0001)",
                               0) == 0;
            });
            EXPECT_EQ(skipped, 1) << ::testing::PrintToString(lines);
        }
        return true;
    }

    DirectPty pty_;
};

TEST_P(LateReply, TheLateRequestTimesOutAndEveryLaterOneGetsItsOwnValues) {
    ASSERT_TRUE(GetParam() != Wire::SerialRtu || pty_.ok());
    constexpr int kRounds = 5;
    for (int r = 1; r <= kRounds; ++r)
        if (round(r)) return;
    GTEST_SKIP() << "the machine stretched the peer's gaps in every one of " << kRounds << " rounds";
}

INSTANTIATE_TEST_SUITE_P(Wires, LateReply,
                         ::testing::Values(Wire::Mbap, Wire::RtuOverTcp, Wire::SerialRtu),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Wire::Mbap:
                                     return std::string("Mbap");
                                 case Wire::RtuOverTcp:
                                     return std::string("RtuOverTcp");
                                 case Wire::SerialRtu:
                                     return std::string("SerialRtu");
                             }
                             return std::string();
                         });

}  // namespace

namespace {

// RTU framing has no id to tell a late reply by: after a time-out, the next
// request waits until one whole time-out has passed since the failure. A
// device whose first reply comes 1.5 s after the request (time-out 1 s) must
// leave the stream in step: time-out, then each later read its own value.
class LateRtuDevice : public ::testing::TestWithParam<Wire> {};

TEST_P(LateRtuDevice, ReadsAfterTheTimeOutGetTheirOwnValues) {
    auto script = [](const Bytes& request, int index) {
        // One register holding 1000 + the start address.
        const std::uint8_t pdu[] = {kFcReadHoldingRegisters, 2, 0x03,
                                    static_cast<std::uint8_t>(0xE8 + request[3])};
        PeerAnswer a{rtu_frame(request[0], pdu)};
        if (index == 0) a.delay = std::chrono::milliseconds(1500);
        return a;
    };
    SessionManager manager;
    auto app = std::make_shared<RecordingApp>();
    constexpr std::uint64_t kTimeoutMs = 1000;
    PtyPair pty;
    std::unique_ptr<ScriptedSerialPeer> serial;
    std::unique_ptr<ScriptedTcpPeer> tcp;
    Status<SessionError> opened = fail(SessionError::other("unset"));
    if (GetParam() == Wire::SerialRtu) {
        ASSERT_TRUE(pty.ok());
        serial = std::make_unique<ScriptedSerialPeer>(pty.b(), script);
        opened = open_session(manager, app, "late", ModbusRtuMaster{test_serial(pty.a()), kTimeoutMs, 0});
    } else {
        tcp = std::make_unique<ScriptedTcpPeer>(script);
        opened = open_session(manager, app, "late",
                              ModbusTcpClient{"127.0.0.1", static_cast<std::uint16_t>(tcp->port()),
                                              kTimeoutMs, TcpFraming::Rtu});
    }
    ASSERT_TRUE(opened) << opened.error().display();

    std::vector<std::string> seen;
    for (int address = 1; address <= 3; ++address) {
        auto r = call_modbus(app, manager, "late",
                             {{"unitId", 1}, {"function", 3}, {"address", address}});
        seen.push_back(r ? json::parse(r->dump())["registers"][0].dump() : r.error());
    }
    close_session(manager, "late");
    std::printf("late device: %s, %s, %s\n", seen[0].c_str(), seen[1].c_str(), seen[2].c_str());
    EXPECT_EQ(seen, (std::vector<std::string>{"응답 시간이 초과되었습니다", "1002", "1003"}));
    // The late reply was seen, and dropped, before the second request went out.
    const std::uint8_t late_pdu[] = {kFcReadHoldingRegisters, 2, 0x03, 0xE9};
    const auto lines = comm_log_lines(*app);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "error 응답 시간이 초과되었습니다");
    EXPECT_EQ(lines[2], "info 응답 시간이 지난 뒤 도착한 바이트를 버립니다: " +
                            hex_of(rtu_frame(1, late_pdu)));
    EXPECT_EQ(lines[3].substr(0, 3), "tx ");
}

INSTANTIATE_TEST_SUITE_P(Wires, LateRtuDevice, ::testing::Values(Wire::RtuOverTcp, Wire::SerialRtu),
                         [](const auto& info) {
                             return std::string(info.param == Wire::SerialRtu ? "SerialRtu"
                                                                              : "RtuOverTcp");
                         });

}  // namespace
