#pragma once
// What the benchmarks share: an application handle that drops its events, a
// socat pseudo-terminal pair, a libmodbus RTU slave and a libmodbus TCP
// server on threads of their own, and a libmodbus RTU master's timed loop.
#include <modbus.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/app_handle.h"
#include "free_port.h"

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

constexpr int kBaud = 19200;

// The events of the benchmarked sessions go nowhere.
class QuietApp : public ostrada::AppHandle {
  public:
    void emit(std::string_view, std::string) override {}
    ostrada::Result<std::filesystem::path, std::string> app_data_dir() const override {
        return ostrada::fail(std::string("none"));
    }
};  // a pty ignores it; both sides are told the same

// A socat pty pair with links in a fresh temporary folder; socat is stopped
// by its own pid when this goes away.
class PtyPair {
  public:
    PtyPair() {
        char dir[] = "/tmp/ostrada-bench-XXXXXX";
        if (!mkdtemp(dir)) return;
        dir_ = dir;
        a_ = dir_ + "/a";
        b_ = dir_ + "/b";
        const std::string la = "pty,raw,echo=0,link=" + a_, lb = "pty,raw,echo=0,link=" + b_;
        const char* argv[] = {"socat", la.c_str(), lb.c_str(), nullptr};
        if (posix_spawnp(&pid_, "socat", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
        for (int i = 0; i < 500 && pid_ > 0; ++i) {
            struct stat st {};
            if (stat(a_.c_str(), &st) == 0 && stat(b_.c_str(), &st) == 0) {
                ok_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~PtyPair() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (!dir_.empty()) {
            unlink(a_.c_str());
            unlink(b_.c_str());
            rmdir(dir_.c_str());
        }
    }
    bool ok() const { return ok_; }
    const std::string& a() const { return a_; }
    const std::string& b() const { return b_; }

  private:
    pid_t pid_ = -1;
    std::string dir_, a_, b_;
    bool ok_ = false;
};

// A libmodbus RTU slave, unit 1, registers 0..99 holding their address.
class LibmodbusSlave {
  public:
    explicit LibmodbusSlave(const std::string& device) {
        ctx_ = modbus_new_rtu(device.c_str(), kBaud, 'N', 8, 1);
        map_ = modbus_mapping_new(0, 0, 100, 0);
        for (int i = 0; i < 100; ++i) map_->tab_registers[i] = static_cast<std::uint16_t>(i);
        modbus_set_slave(ctx_, 1);
        // So that the loop gets to look at its stop flag on a quiet line.
        modbus_set_indication_timeout(ctx_, 0, 200000);
        ok_ = modbus_connect(ctx_) == 0;
        if (ok_) thread_ = std::thread([this] { run(); });
    }
    ~LibmodbusSlave() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        modbus_close(ctx_);
        modbus_free(ctx_);
        modbus_mapping_free(map_);
    }
    bool ok() const { return ok_; }

  private:
    void run() {
        std::uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        while (!stop_) {
            int n = modbus_receive(ctx_, query);
            if (n > 0) modbus_reply(ctx_, query, n, map_);
        }
    }
    modbus_t* ctx_;
    modbus_mapping_t* map_;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A libmodbus TCP server on loopback, one thread selecting over every client
// that connects, unit 1 with registers 0..99 holding their address.
class LibmodbusTcpServer {
  public:
    LibmodbusTcpServer() {
        ctx_ = modbus_new_tcp("127.0.0.1", 0);
        map_ = modbus_mapping_new(0, 0, 100, 0);
        for (int i = 0; i < 100; ++i) map_->tab_registers[i] = static_cast<std::uint16_t>(i);
        listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listen_fd_, 8);
        socklen_t len = sizeof a;
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~LibmodbusTcpServer() {
        stop_ = true;
        thread_.join();
        close(listen_fd_);
        modbus_mapping_free(map_);
        modbus_free(ctx_);
    }
    int port() const { return port_; }

  private:
    void run() {
        std::vector<int> clients;
        std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
        while (!stop_) {
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(listen_fd_, &fds);
            int maxfd = listen_fd_;
            for (int c : clients) {
                FD_SET(c, &fds);
                maxfd = std::max(maxfd, c);
            }
            timeval tv{0, 100000};
            if (select(maxfd + 1, &fds, nullptr, nullptr, &tv) <= 0) continue;
            if (FD_ISSET(listen_fd_, &fds)) {
                int c = accept(listen_fd_, nullptr, nullptr);
                if (c >= 0) clients.push_back(c);
            }
            for (auto it = clients.begin(); it != clients.end();) {
                if (!FD_ISSET(*it, &fds)) {
                    ++it;
                    continue;
                }
                modbus_set_socket(ctx_, *it);
                int n = modbus_receive(ctx_, query);
                if (n > 0) modbus_reply(ctx_, query, n, map_);
                if (n < 0) {
                    close(*it);
                    it = clients.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (int c : clients) close(c);
    }

    modbus_t* ctx_;
    modbus_mapping_t* map_;
    int listen_fd_ = -1, port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Reads 10 holding registers through `ctx` `warm_up + rounds` times; the
// microseconds of each counted round, or nothing when a request failed (said
// on stderr when `who` names the reader). Frees `ctx`.
inline std::vector<double> libmodbus_read_rounds(modbus_t* ctx, int warm_up, int rounds,
                                                 const char* who = nullptr) {
    std::vector<double> samples;
    if (modbus_connect(ctx) == 0) {
        std::uint16_t regs[10];
        for (int i = 0; i < warm_up + rounds; ++i) {
            const auto t0 = Clock::now();
            if (modbus_read_registers(ctx, 0, 10, regs) != 10) {
                if (who) std::fprintf(stderr, "%s: %s\n", who, modbus_strerror(errno));
                samples.clear();
                break;
            }
            const auto us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
            if (i >= warm_up) samples.push_back(us);
        }
        modbus_close(ctx);
    }
    modbus_free(ctx);
    return samples;
}

// A libmodbus TCP client reading 10 holding registers `rounds` times.
inline std::vector<double> libmodbus_tcp_rounds(int port, int warm_up, int rounds) {
    return libmodbus_read_rounds(modbus_new_tcp("127.0.0.1", port), warm_up, rounds);
}

// A libmodbus RTU master reading 10 holding registers `rounds` times.
inline std::vector<double> libmodbus_master_rounds(const std::string& device, int warm_up,
                                                   int rounds) {
    modbus_t* ctx = modbus_new_rtu(device.c_str(), kBaud, 'N', 8, 1);
    modbus_set_slave(ctx, 1);
    modbus_set_response_timeout(ctx, 1, 0);
    return libmodbus_read_rounds(ctx, warm_up, rounds, "libmodbus master");
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline double sum(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x;
    return s;
}

}  // namespace bench
