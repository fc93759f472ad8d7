// A fast peer against the window (never part of the program): the real shell
// and page with a Modbus TCP server session on the page's "modbus_tcp", under
// a flood of closed-loop libmodbus clients (peer_modbus_tcp_flood, its own
// process), and the same load against the test driver whose output `cat`
// reads, for the reference.
//
//   ostrada-bench-flood window <flood> <clients> <seconds>
//       One JSON line: the peers' requests and rate; the program's and the
//       web process's resident memory when the load started and at their
//       highest until the page caught up; how long after the load the page's
//       TX and RX tiles showed the peers' count; how long clicks took to be
//       drawn during the load.
//   ostrada-bench-flood driver <driver> <flood> <clients> <seconds>
//       One JSON line: the peers' requests and rate against the driver.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/commands.h"
#include "lib/dispatcher.h"
#include "session/session_manager.h"
#include "shell/shell.h"
#include "free_port.h"

extern char** environ;

using namespace ostrada;
using nlohmann::json;

namespace {

std::int64_t epoch_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool accepts(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// A child process with its stdout (and optionally its stdin) on pipes.
struct Child {
    pid_t pid = -1;
    int out = -1, in = -1;
};

Child spawn(const std::vector<std::string>& argv, bool with_stdin) {
    int out[2], in[2] = {-1, -1};
    if (pipe(out) != 0 || (with_stdin && pipe(in) != 0)) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    if (with_stdin) {
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_addclose(&fa, in[1]);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    Child c;
    if (posix_spawn(&c.pid, args[0], &fa, nullptr, args.data(), environ) != 0) c.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    c.out = out[0];
    if (with_stdin) {
        close(in[0]);
        c.in = in[1];
    }
    return c;
}

// Lines of a child's stdout until it closes.
class LineReader {
  public:
    explicit LineReader(int fd) : fd_(fd) {}
    std::optional<std::string> next() {
        for (;;) {
            const auto nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return line;
            }
            char chunk[4096];
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buf_.append(chunk, static_cast<std::size_t>(n));
        }
    }

  private:
    int fd_;
    std::string buf_;
};

// Runs the flood against `port`: calls `started` once every client is
// connected, and returns its result line.
json run_flood(const std::string& flood, int port, int clients, double seconds,
               const std::function<void()>& started) {
    Child c = spawn({flood, std::to_string(port), std::to_string(clients), std::to_string(seconds)},
                    false);
    if (c.pid < 0) return json{{"error", "could not start " + flood}};
    LineReader lines(c.out);
    json result = json{{"error", "the flood ended without a result"}};
    while (auto line = lines.next()) {
        if (*line == "connected") started();
        else if (!line->empty() && (*line)[0] == '{') result = json::parse(*line, nullptr, false);
    }
    close(c.out);
    int status = 0;
    waitpid(c.pid, &status, 0);
    return result;
}

std::map<int, std::pair<int, std::string>> processes() {  // pid -> (ppid, name)
    std::map<int, std::pair<int, std::string>> out;
    DIR* d = opendir("/proc");
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const int pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream f("/proc/" + std::string(e->d_name) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(f)), {});
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        int ppid = 0;
        rest >> state >> ppid;
        out[pid] = {ppid, stat.substr(open + 1, close - open - 1)};
    }
    closedir(d);
    return out;
}

double rss_mb(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

// The program's own resident memory and its web processes'.
std::pair<double, double> memory_now() {
    const auto all = processes();
    std::vector<int> ours{getpid()};
    for (std::size_t i = 0; i < ours.size(); ++i)
        for (const auto& [pid, p] : all)
            if (p.first == ours[i]) ours.push_back(pid);
    double web = 0;
    for (int pid : ours) {
        const auto it = all.find(pid);
        if (it != all.end() && it->second.second.rfind("WebKitWebProces", 0) == 0) web += rss_mb(pid);
    }
    return {rss_mb(getpid()), web};
}

// The page's side: the modbus_tcp page shown and its server session
// connected; during the load a click every 250 ms on the navigation
// (the script page, then back), timed from the moment it was due until its view is
// there and drawn (phases: the timer, the click, the next frame, the view); after the load, the TX and RX tiles watched until they
// read the peers' count.
const char* kPageScript = R"JS((() => {
  window.addEventListener("load", async () => {
    const call = (cmd, args) => window.__OSTRADA__.invoke(cmd, args);
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const until = async (f, ms) => { const end = Date.now() + ms; while (!f() && Date.now() < end) await sleep(10); return f(); };
    const show = async (id) => {
      document.querySelector(`nav button[data-view="${id}"]`).click();
      await until(() => document.querySelector(`[data-testid="page-${id}"]`), 5000);
    };
    await until(() => document.querySelector('[data-testid="status-bar"]'), 10000);
    await sleep(300);  // the event subscriptions
    // Both views once before the load, so that a click times the page, not a first fetch.
    await show("script");
    await show("modbus_tcp");
    const port = await call("bench:port");
    await call("connect_session", { sessionId: "modbus_tcp",
      config: { kind: "modbusTcpServer", bindHost: "127.0.0.1", port, unitId: 1 } });
    await call("bench:ready");
    const clicks = [], phases = [];
    let expected = null, view = "modbus_tcp";
    while (expected === null) {
      const due = performance.now();
      await new Promise((r) => setTimeout(r, 0));
      const t1 = performance.now();
      view = view === "modbus_tcp" ? "script" : "modbus_tcp";
      document.querySelector(`nav button[data-view="${view}"]`).click();
      const t2 = performance.now();
      await frame();
      const t3 = performance.now();
      await until(() => document.querySelector(`[data-testid="page-${view}"]`), 5000);
      const t4 = performance.now();
      phases.push([t1 - due, t2 - t1, t3 - t2, t4 - t3].map(Math.round));
      clicks.push(performance.now() - due);
      await sleep(250);
      expected = await call("bench:expected");
    }
    if (view !== "modbus_tcp") await show("modbus_tcp");
    const tiles = () => Object.fromEntries([...document.querySelectorAll('[data-testid="stats-counts"] span:first-child')]
      .map((l) => [l.textContent, Number(l.nextElementSibling.textContent)]));
    const caught = await until(() => { const t = tiles(); return t.TX === expected.requests && t.RX === expected.requests; }, 20000);
    const t = tiles();
    clicks.sort((a, b) => a - b);
    call("bench:done", { caughtUp: !!caught, catchUpMs: Date.now() - expected.endMs, tx: t.TX, rx: t.RX,
      phases, clicks: clicks.length, clickMedianMs: clicks[clicks.length >> 1] ?? -1, clickMaxMs: clicks[clicks.length - 1] ?? -1,
      logCount: document.querySelector('[data-testid="log-count"]')?.textContent ?? null });
  });
})();)JS";

int window_mode(const std::string& flood, int clients, double seconds) {
    const int port = bench::free_port();
    struct Shared {
        std::mutex mu;
        std::optional<json> expected;  // the flood's result, once it ended
        json flood;
        std::atomic<bool> sampling{false};
        double shell_start = 0, web_start = 0;
        std::atomic<double> shell_peak{0}, web_peak{0};
    };
    auto shared = std::make_shared<Shared>();

    ShellBuilder builder;
    builder.plugin(opener_plugin()).plugin(dialog_plugin());
    builder.plugin({"bench", kPageScript});
    builder.manage(std::make_shared<SessionManager>());
    builder.invoke_handler([=](const Invocation& call) {
        if (call.name == "bench:port") {
            call.reply->resolve(port);
            return true;
        }
        if (call.name == "bench:ready") {
            call.reply->resolve(nullptr);
            std::thread([=] {
                auto result = run_flood(flood, port, clients, seconds, [&] {
                    const auto [shell, web] = memory_now();
                    shared->shell_start = shell, shared->web_start = web;
                    shared->shell_peak = shell, shared->web_peak = web;
                    shared->sampling = true;
                    std::thread([=] {
                        while (shared->sampling) {
                            const auto [s, w] = memory_now();
                            if (s > shared->shell_peak) shared->shell_peak = s;
                            if (w > shared->web_peak) shared->web_peak = w;
                            std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        }
                    }).detach();
                });
                std::lock_guard lock(shared->mu);
                shared->flood = result;
                shared->expected = json{{"requests", result.value("requests", -1)}, {"endMs", epoch_ms()}};
            }).detach();
            return true;
        }
        if (call.name == "bench:expected") {
            std::lock_guard lock(shared->mu);
            call.reply->resolve(shared->expected ? ojson::parse(shared->expected->dump()) : ojson(nullptr));
            return true;
        }
        if (call.name == "bench:done") {
            shared->sampling = false;
            json out = json::parse(call.args.dump());
            {
                std::lock_guard lock(shared->mu);
                out["flood"] = shared->flood;
            }
            out["shellRssStartMb"] = shared->shell_start;
            out["shellRssPeakMb"] = shared->shell_peak.load();
            out["webRssStartMb"] = shared->web_start;
            out["webRssPeakMb"] = shared->web_peak.load();
            std::printf("%s\n", out.dump().c_str());
            std::fflush(stdout);
            std::_Exit(0);
        }
        SessionManager* manager = call.state.get<SessionManager>();
        return manager && dispatch_command(CommandContext{call.app, *manager}, call.name, call.args,
                                           call.reply);
    });
    auto app = builder.build(build_app_context(), ShellOptions{});
    if (!app) {
        std::fprintf(stderr, "ostrada-bench-flood: %s\n", app.error().c_str());
        return 1;
    }
    return app.value()->run();
}

int driver_mode(const std::string& driver, const std::string& flood, int clients, double seconds) {
    const int port = bench::free_port();
    // The driver's output read by `cat`, as a reader that keeps up would.
    Child d = spawn({"/bin/sh", "-c", "exec \"$0\" | cat >/dev/null", driver}, true);
    if (d.pid < 0) return 1;
    close(d.out);
    const std::string line =
        json{{"id", 1},
             {"cmd", "connect_session"},
             {"args",
              {{"sessionId", "modbus_tcp"},
               {"config",
                {{"kind", "modbusTcpServer"}, {"bindHost", "127.0.0.1"}, {"port", port}, {"unitId", 1}}}}}}
            .dump() +
        "\n";
    if (write(d.in, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
    for (int i = 0; i < 500 && !accepts(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    json result = run_flood(flood, port, clients, seconds, [] {});
    close(d.in);  // the end of input: the driver closes the session and exits
    int status = 0;
    waitpid(d.pid, &status, 0);
    std::printf("%s\n", json{{"flood", result}}.dump().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "window" && argc == 5) return window_mode(argv[2], std::atoi(argv[3]), std::atof(argv[4]));
    if (mode == "driver" && argc == 6)
        return driver_mode(argv[2], argv[3], std::atoi(argv[4]), std::atof(argv[5]));
    std::fprintf(stderr,
                 "usage: ostrada-bench-flood window <flood> <clients> <seconds>\n"
                 "       ostrada-bench-flood driver <driver> <flood> <clients> <seconds>\n");
    return 2;
}
