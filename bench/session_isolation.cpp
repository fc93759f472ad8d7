// A healthy session beside a stuck one: modbus_request FC 3 for 10 registers
// through dispatch_command on a Modbus TCP client whose peer is a libmodbus
// server, timed alone and then with 10,000 requests queued on a second
// client session whose server accepts and never answers (time-out 1000 ms),
// in the same run. Prints both medians and the ratio beside / alone (1 means
// the stuck session costs the healthy one nothing), and how long the
// disconnect of the stuck session takes to answer all of its requests.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "lib/dispatcher.h"
#include "session/session_manager.h"

using namespace ostrada;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kStuck = 10'000;
constexpr int kWarmUp = 50;
constexpr int kRounds = 400;

class WaitReply : public ReplyChannel {
  public:
    void resolve(ojson) override { done(true); }
    void reject(std::string) override { done(false); }
    bool wait() {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return finished_; });
        return ok_;
    }

  private:
    void done(bool ok) {
        {
            std::lock_guard lock(mu_);
            ok_ = ok;
            finished_ = true;
        }
        cv_.notify_one();
    }
    std::mutex mu_;
    std::condition_variable cv_;
    bool finished_ = false, ok_ = false;
};

// Counts the answers of the stuck session's requests.
class CountReply : public ReplyChannel {
  public:
    explicit CountReply(std::shared_ptr<std::atomic<int>> n) : n_(std::move(n)) {}
    void resolve(ojson) override { ++*n_; }
    void reject(std::string) override { ++*n_; }

  private:
    std::shared_ptr<std::atomic<int>> n_;
};

// Accepts into its backlog only: what a client sends is never answered.
class SilentListener {
  public:
    SilentListener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(fd_, reinterpret_cast<sockaddr*>(&a), len);
        listen(fd_, 8);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~SilentListener() { close(fd_); }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

nlohmann::json tcp_client(int port) {
    return {{"kind", "modbusTcpClient"}, {"host", "127.0.0.1"}, {"port", port}, {"timeoutMs", 1000}};
}

bool call(const CommandContext& ctx, const char* name, const nlohmann::json& args) {
    auto reply = std::make_shared<WaitReply>();
    dispatch_command(ctx, name, args, reply);
    return reply->wait();
}

const nlohmann::json kRead = {{"unitId", 1}, {"function", 3}, {"address", 0}, {"quantity", 10}};

std::vector<double> time_requests(const CommandContext& ctx, const std::string& id) {
    const nlohmann::json args = {{"sessionId", id}, {"request", kRead}};
    std::vector<double> samples;
    for (int i = 0; i < kWarmUp + kRounds; ++i) {
        const auto t0 = Clock::now();
        if (!call(ctx, "modbus_request", args)) return {};
        const auto us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        if (i >= kWarmUp) samples.push_back(us);
    }
    return samples;
}

}  // namespace

int main() {
    bench::LibmodbusTcpServer server;
    SilentListener silent;
    auto app = std::make_shared<bench::QuietApp>();
    SessionManager manager;
    CommandContext ctx{app, manager};
    if (!call(ctx, "connect_session", {{"sessionId", "b"}, {"config", tcp_client(server.port())}}) ||
        !call(ctx, "connect_session", {{"sessionId", "a"}, {"config", tcp_client(silent.port())}})) {
        std::printf("session_isolation: skipped (cannot connect on loopback)\n");
        return 0;
    }

    const auto alone = time_requests(ctx, "b");

    auto answered = std::make_shared<std::atomic<int>>(0);
    const nlohmann::json stuck = {{"sessionId", "a"}, {"request", kRead}};
    for (int i = 0; i < kStuck; ++i)
        dispatch_command(ctx, "modbus_request", stuck, std::make_shared<CountReply>(answered));
    // Let every task reach the session's queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto beside = time_requests(ctx, "b");

    const auto t0 = Clock::now();
    (void)call(ctx, "disconnect_session", {{"sessionId", "a"}});
    while (answered->load() < kStuck && Clock::now() - t0 < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double end_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    (void)call(ctx, "disconnect_session", {{"sessionId", "b"}});

    if (alone.empty() || beside.empty()) {
        std::printf("session_isolation: a request of the healthy session failed\n");
        return 1;
    }
    const double a = bench::median(alone), b = bench::median(beside);
    std::printf("healthy session, FC 3 x10 over TCP to libmodbus (median of %d):\n", kRounds);
    std::printf("  alone:                          %8.1f us\n", a);
    std::printf("  beside %d stuck requests:    %8.1f us\n", kStuck, b);
    std::printf("  ratio beside / alone:           %8.2f\n", b / a);
    std::printf("disconnecting the stuck session answered %d of its %d requests in %.1f ms\n",
                answered->load(), kStuck, end_ms);
    return 0;
}
