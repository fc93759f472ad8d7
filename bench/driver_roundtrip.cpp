// One request at a time through the test driver: modbus_request FC 3 for 10
// registers written as a line to build/ostrada-driver and its answer line read
// back, against a pymodbus client and a libmodbus client reading the same
// registers from the same libmodbus select server in the same run. Every side
// blocks in the kernel while it waits (the driver's reader on its pipe, the
// clients on their sockets). Prints the medians and the ratio driver / pymodbus.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"

using Clock = std::chrono::steady_clock;

namespace {

// Alternating passes, so that a busy spell of the shared machine falls on
// every side alike.
constexpr int kPasses = 5;
constexpr int kWarmUp = 100;
constexpr int kRounds = 1000;

// A child with its stdin and stdout on pipes; stopped by its own pid.
class Child {
  public:
    explicit Child(const std::vector<std::string>& argv) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0) return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~Child() {
        close_stdin();
        if (out_ >= 0) ::close(out_);
        if (pid_ > 0) {
            // A child that has not ended within a few seconds of its input's
            // end is stopped.
            for (int i = 0; i < 300 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
                usleep(10000);
            if (kill(pid_, 0) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool ok() const { return pid_ > 0; }
    bool write(const std::string& text) {
        std::size_t off = 0;
        while (off < text.size()) {
            ssize_t n = ::write(in_, text.data() + off, text.size() - off);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            off += static_cast<std::size_t>(n);
        }
        return true;
    }
    void close_stdin() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }
    // The next line, waiting in a blocking read; nothing at end of output.
    std::optional<std::string> read_line() {
        for (;;) {
            auto nl = buffer_.find('\n', scanned_);
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                scanned_ = 0;
                return line;
            }
            scanned_ = buffer_.size();
            char chunk[65536];
            ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buffer_;
    std::size_t scanned_ = 0;
};

// Reads lines until the answer with this id; its line, or nothing.
std::optional<std::string> answer_of(Child& driver, int id) {
    const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
    while (auto line = driver.read_line())
        if (line->rfind(prefix, 0) == 0) return line;
    return std::nullopt;
}

int next_id = 0;

bool call(Child& driver, const nlohmann::json& args_line) {
    const int id = ++next_id;
    nlohmann::json msg = args_line;
    msg["id"] = id;
    if (!driver.write(msg.dump() + "\n")) return false;
    auto line = answer_of(driver, id);
    if (!line) return false;
    if (line->find("\"ok\":") == std::string::npos) {
        std::fprintf(stderr, "driver: %s\n", line->c_str());
        return false;
    }
    return true;
}

std::vector<double> driver_rounds(Child& driver) {
    const std::string body =
        ",\"cmd\":\"modbus_request\",\"args\":{\"sessionId\":\"modbus_tcp\",\"request\":"
        "{\"unitId\":1,\"function\":3,\"address\":0,\"quantity\":10}}}\n";
    std::vector<double> samples;
    for (int i = 0; i < kWarmUp + kRounds; ++i) {
        const int id = ++next_id;
        const std::string line = "{\"id\":" + std::to_string(id) + body;
        const auto t0 = Clock::now();
        if (!driver.write(line)) return {};
        auto answer = answer_of(driver, id);
        const auto us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        if (!answer || answer->find("\"ok\":") == std::string::npos) {
            std::fprintf(stderr, "driver: %s\n", answer ? answer->c_str() : "no answer");
            return {};
        }
        if (i >= kWarmUp) samples.push_back(us);
    }
    return samples;
}

std::vector<double> pymodbus_rounds(int port) {
    Child py({"/usr/bin/python3", OSTRADA_BENCH_DIR "/pymodbus_rounds.py", std::to_string(port),
              std::to_string(kWarmUp), std::to_string(kRounds)});
    if (!py.ok()) return {};
    auto line = py.read_line();
    if (!line) return {};
    auto v = nlohmann::json::parse(*line, nullptr, false);
    if (!v.is_array()) {
        std::fprintf(stderr, "pymodbus: %s\n", line->c_str());
        return {};
    }
    return v.get<std::vector<double>>();
}

struct Side {
    std::vector<double> all, passes;
    bool add(std::vector<double> v) {
        if (v.empty()) return false;
        passes.push_back(bench::median(v));
        all.insert(all.end(), v.begin(), v.end());
        return true;
    }
    double p50() const { return bench::median(all); }
    double percentile(double q) const {
        std::vector<double> v = all;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
    }
    std::string spread() const {
        char text[160];
        std::snprintf(text, sizeof text, "p10 %.0f, p25 %.0f, p75 %.0f, p90 %.0f us", percentile(0.10),
                      percentile(0.25), percentile(0.75), percentile(0.90));
        return text;
    }
    double fastest_pass() const { return *std::min_element(passes.begin(), passes.end()); }
};

}  // namespace

// The driver measured is build/ostrada-driver, or the program given as the
// first argument (an older build, to compare).
int main(int argc, char** argv) {
#ifndef OSTRADA_DRIVER
    (void)argc;
    (void)argv;
    std::printf("driver_roundtrip: skipped (no driver built)\n");
    return 0;
#else
    bench::LibmodbusTcpServer server;
    Child driver({argc > 1 ? argv[1] : OSTRADA_DRIVER});
    if (!driver.ok()) {
        std::fprintf(stderr, "driver_roundtrip: cannot start the driver\n");
        return 1;
    }
    const nlohmann::json connect = {
        {"cmd", "connect_session"},
        {"args",
         {{"sessionId", "modbus_tcp"},
          {"config",
           {{"kind", "modbusTcpClient"},
            {"host", "127.0.0.1"},
            {"port", server.port()},
            {"timeoutMs", 1000}}}}}};
    if (!call(driver, connect)) {
        std::fprintf(stderr, "driver_roundtrip: connect failed\n");
        return 1;
    }
    Side ours, pymodbus, libmodbus;
    for (int pass = 0; pass < kPasses; ++pass) {
        if (!ours.add(driver_rounds(driver)) || !pymodbus.add(pymodbus_rounds(server.port())) ||
            !libmodbus.add(bench::libmodbus_tcp_rounds(server.port(), kWarmUp, kRounds))) {
            std::fprintf(stderr, "driver_roundtrip: a pass failed\n");
            return 1;
        }
    }
    driver.close_stdin();
    std::printf("one modbus_request FC3 x10 at a time, %d passes of %d rounds:\n", kPasses, kRounds);
    std::printf("  through ostrada-driver (line in, answer line out): p50 %7.1f us, fastest pass %7.1f us\n",
                ours.p50(), ours.fastest_pass());
    std::printf("  pymodbus client:                                   p50 %7.1f us, fastest pass %7.1f us\n",
                pymodbus.p50(), pymodbus.fastest_pass());
    std::printf("  libmodbus client:                                  p50 %7.1f us, fastest pass %7.1f us\n",
                libmodbus.p50(), libmodbus.fastest_pass());
    std::printf("  spread: driver %s; pymodbus %s\n", ours.spread().c_str(), pymodbus.spread().c_str());
    std::printf("ratio driver / pymodbus p50: %.2f (target <= 1.00); driver / libmodbus p50: %.2f\n",
                ours.p50() / pymodbus.p50(), ours.p50() / libmodbus.p50());
    return 0;
#endif
}
