// Measures the real window shell with the real page (never part of the
// program): the same builder, plugins, state, dispatcher and embedded page as
// build/ostrada, plus a page script and a few "bench:" commands of its own.
//
//   ostrada-bench-shell startup <start-ns>
//       <start-ns>: CLOCK_REALTIME in ns taken just before exec. Prints one
//       JSON line: ms from start to the page's first paint, and the resident
//       memory of this process and its helper processes once every page has
//       been shown once.
//       BENCH_CSS: style rules put into the page before it is laid out, for
//       trying out what a style costs the first layout.
//   ostrada-bench-shell baseline <start-ns>
//       The same figures for a bare web view showing a one-line page.
//   ostrada-bench-shell events <count> <threads>
//       Emits <count> comm-log events from <threads> threads once the page
//       listens; prints events per second reaching the page's listeners (one
//       by one or folded into summaries, and how many came one by one) and
//       the longest gap between the page's 10 ms timer ticks meanwhile.
#include <dirent.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "lib/dispatcher.h"
#include "session/events.h"
#include "session/session_manager.h"
#include "shell/shell.h"

using namespace ostrada;

namespace {

std::int64_t now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// pid -> parent pid for every process, to find our helper processes.
std::map<int, int> parents() {
    std::map<int, int> out;
    DIR* d = opendir("/proc");
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const int pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        std::ifstream f("/proc/" + std::string(e->d_name) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(f)), {});
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        int ppid = 0;
        rest >> state >> ppid;
        out[pid] = ppid;
    }
    closedir(d);
    return out;
}

// kB of a "Key:   123 kB" line of a /proc file.
long field_kb(const std::string& path, const std::string& key) {
    std::ifstream f(path);
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
    return 0;
}

// The physical pages that a process has mapped and present, added to `pages`.
// Counting each page once over the process tree gives the memory the program
// takes on a machine where it runs alone: proportional figures (Pss) share a
// library's pages with every other program that maps it, so they fall as
// other web views run on the machine and rise on a quiet one.
void add_present_pages(int pid, std::unordered_set<std::uint64_t>& pages) {
    const std::string base = "/proc/" + std::to_string(pid);
    std::ifstream maps(base + "/smaps");
    // Read with pread: the kernel takes only whole 8-byte entries, which a
    // buffered stream does not keep to.
    const int pagemap = open((base + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
    if (!maps || pagemap < 0) {
        if (pagemap >= 0) close(pagemap);
        return;
    }
    const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    std::string line;
    std::uint64_t from = 0, to = 0;
    std::vector<std::uint64_t> entries(4096);
    while (std::getline(maps, line)) {
        if (line.empty()) continue;
        if (std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') != std::string::npos &&
            line.find(':') > line.find(' ')) {
            from = std::stoull(line.substr(0, line.find('-')), nullptr, 16);
            to = std::stoull(line.substr(line.find('-') + 1, line.find(' ') - line.find('-') - 1), nullptr, 16);
            continue;
        }
        // Only ranges with resident pages are read: the engine reserves far
        // larger address ranges than it ever touches. In pieces: a buffer for
        // a whole reserved range would grow the very process being measured.
        if (line.rfind("Rss:", 0) != 0 || std::atol(line.c_str() + 4) == 0) continue;
        for (std::uint64_t at = from / page; at < to / page;) {
            const std::size_t n = std::min<std::uint64_t>(to / page - at, entries.size());
            const ssize_t got = pread(pagemap, entries.data(), n * sizeof(std::uint64_t),
                                      static_cast<off_t>(at * sizeof(std::uint64_t)));
            if (got <= 0) break;
            for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof(std::uint64_t); ++i)
                if (entries[i] >> 63) pages.insert(entries[i] & ((std::uint64_t{1} << 55) - 1));
            at += static_cast<std::uint64_t>(got) / sizeof(std::uint64_t);
        }
    }
    close(pagemap);
}

std::string memory_json() {
    const auto tree = parents();
    std::vector<int> ours{getpid()};
    for (std::size_t i = 0; i < ours.size(); ++i)
        for (const auto& [pid, ppid] : tree)
            if (ppid == ours[i]) ours.push_back(pid);
    long rss = 0, pss = 0;
    std::unordered_set<std::uint64_t> pages;
    std::string names;
    for (int pid : ours) {
        const std::string base = "/proc/" + std::to_string(pid);
        const long r = field_kb(base + "/status", "VmRSS:");
        if (r == 0) continue;  // bwrap and other stubs without memory of their own
        rss += r;
        pss += field_kb(base + "/smaps_rollup", "Pss:");
        const std::size_t before = pages.size();
        add_present_pages(pid, pages);
        if (std::getenv("BENCH_TRACE"))
            std::fprintf(stderr, "pid %d rss %ld kB, %zu pages more\n", pid, r, pages.size() - before);
        std::ifstream comm(base + "/comm");
        std::string n;
        std::getline(comm, n);
        names += (names.empty() ? "" : ",") + n + " " + std::to_string(r / 1024) + " MB";
    }
    // Without the right to read page frames (not root) every frame reads 0.
    const double own_mb = pages.size() > 1 ? pages.size() * (sysconf(_SC_PAGESIZE) / 1048576.0) : -1;
    char buf[320];
    std::snprintf(buf, sizeof buf, "\"rss_mb\":%.1f,\"pss_mb\":%.1f,\"own_mb\":%.1f,\"processes\":\"%s\"",
                  rss / 1024.0, pss / 1024.0, own_mb, names.c_str());
    return buf;
}

// CPU time (user + system, ms) used so far by this process and by the web
// engine's helper processes: unlike the wall clock, it does not grow when
// other programs on the machine take the processor.
std::string cpu_json() {
    const auto tree = parents();
    std::vector<int> ours{getpid()};
    for (std::size_t i = 0; i < ours.size(); ++i)
        for (const auto& [pid, ppid] : tree)
            if (ppid == ours[i]) ours.push_back(pid);
    const double tick_ms = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    double self = 0, web = 0, helpers = 0;
    for (int pid : ours) {
        std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(f)), {});
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        const std::string name = stat.substr(stat.find('(') + 1, close - stat.find('(') - 1);
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::atof(field.c_str());
            if (i == 15) stime = std::atof(field.c_str());
        }
        const double ms = (utime + stime) * tick_ms;
        if (pid == getpid()) self += ms;
        else if (name.rfind("WebKitWebProces", 0) == 0) web += ms;
        else helpers += ms;
    }
    char buf[160];
    std::snprintf(buf, sizeof buf, "\"cpu_ms\":{\"shell\":%.0f,\"web\":%.0f,\"other\":%.0f},", self, web,
                  helpers);
    return buf;
}

[[noreturn]] void finish(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    std::_Exit(0);
}

// The page's milestones (ms after its navigation start), for the start-up line.
std::string marks = "{}";

// The start-up line, once `settle` has passed: the first paint and the
// navigation start (ms after the start), the CPU time taken up to now, and
// the memory after settling.
void finish_after(std::chrono::milliseconds settle, double first_paint_ms, double navigation_ms,
                  double reported_ms, double live_ms = -1) {
    std::thread([=, cpu = cpu_json()] {
        std::this_thread::sleep_for(settle);
        char buf[200];
        std::snprintf(buf, sizeof buf,
                      "{\"first_paint_ms\":%.1f,\"live_ms\":%.1f,\"navigation_ms\":%.1f,\"report_ms\":%.1f,",
                      first_paint_ms, live_ms < 0 ? first_paint_ms : live_ms, navigation_ms, reported_ms);
        finish(buf + cpu + "\"marks\":" + marks + "," + memory_json() + "}");
    }).detach();
}

// Start-up to the first paint (the skeleton of the first view, drawn from the
// markup) and to the first live frame: the frame after the live page's last
// change once it has come to rest (its fonts, its first data, the log's first
// height), taken when nothing has changed for 500 ms. On the way: the page's
// own marks (script evaluated, render asked for), the live page's first commit
// and the frame that drew it.
const char* kStartupScript = R"JS((() => {
  let fcp = null, live = null, sent = false, committed = null, firstFrame = null, renders = 0;
  const marks = {};
  let candidate = null, quiet = null;
  const settle = () => {
    clearTimeout(quiet);
    requestAnimationFrame(() => setTimeout(() => {
      candidate = performance.now();
      quiet = setTimeout(() => { live = candidate; report(); }, 500);
    }, 0));
  };
  new MutationObserver(() => {
    const root = document.getElementById("root");
    if (!root || root.querySelector(".boot")) return;
    if (committed === null) {
      committed = performance.now();
      requestAnimationFrame(() => setTimeout(() => (firstFrame = performance.now()), 0));
      // A page that never comes to rest is taken as it stands after 5 s.
      setTimeout(() => { live ??= candidate ?? performance.now(); report(); }, 5000);
    }
    renders++;
    settle();
  }).observe(document, { childList: true, subtree: true, attributes: true, characterData: true });
  const report = () => {
    if (sent || fcp === null || live === null) return;
    sent = true;
    for (const m of performance.getEntriesByType("mark")) marks[m.name] = m.startTime;
    Object.assign(marks, { committed, firstFrame, renders });
    window.__OSTRADA__.invoke("bench:first_paint", { epochMs: performance.timeOrigin + fcp, pageMs: fcp,
      liveMs: Math.max(live, fcp), marks });
    // The memory is taken with every page shown once (each fetched on its first showing).
    const views = [...document.querySelectorAll("nav button[data-view]")];
    views.concat(views.slice(0, 1)).forEach((b, i) => setTimeout(() => b.click(), 200 + 150 * i));
  };
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (e.name === "first-contentful-paint" && fcp === null) { fcp = e.startTime; report(); }
    }).observe({ type: "paint", buffered: true });
  } catch {}
  // Where paint timing is missing: the frame after the first rendered one.
  window.addEventListener("load", () => setTimeout(() =>
    requestAnimationFrame(() => requestAnimationFrame(() => { fcp ??= performance.now(); report(); })), 500));
})();)JS";

const char* kEventsScript = R"JS((() => {
  window.addEventListener("load", async () => {
    const total = Number(window.__BENCH_TOTAL__);
    let count = 0, first = 0, lastTick = performance.now(), maxGap = 0;
    const timer = setInterval(() => {
      const t = performance.now();
      maxGap = Math.max(maxGap, t - lastTick);
      lastTick = t;
    }, 10);
    // Entries past what may wait for the page reach it folded into summaries
    // (with their exact counts): both kinds are the entries it was given.
    let single = 0;
    const took = (n) => {
      if (count === 0) first = performance.now();
      count += n;
      if (count === total) {
        clearInterval(timer);
        window.__OSTRADA__.invoke("bench:events_done", { count, single, pageMs: performance.now() - first, maxGapMs: maxGap });
      }
    };
    await window.__OSTRADA__.listen("comm-log", (e) => {
      if (e.payload.sessionId !== "bench") return;
      single++;
      took(1);
    });
    await window.__OSTRADA__.listen("comm-log-summary", (e) => {
      const p = e.payload;
      if (p.sessionId === "bench") took(p.txCount + p.rxCount + p.errorCount + p.infoCount);
    });
    lastTick = performance.now();
    window.__OSTRADA__.invoke("bench:ready");
  });
})();)JS";

// The reference: a bare WebKitGTK window with a one-line page, the least any
// program on this web engine pays before its first paint.
int baseline(std::int64_t start_ns) {
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    static std::int64_t start = start_ns;
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    g_signal_connect(
        ucm, "script-message-received::paint",
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer) {
            JSCValue* pair = webkit_javascript_result_get_js_value(r);
            JSCValue* v = jsc_value_object_get_property_at_index(pair, 0);
            const double page_ms = jsc_value_to_double(v) - start / 1e6;
            g_object_unref(v);
            JSCValue* origin = jsc_value_object_get_property_at_index(pair, 1);
            const double nav_ms = jsc_value_to_double(origin) - start / 1e6;
            g_object_unref(origin);
            const double reported_ms = (now_ns() - start) / 1e6;
            finish_after(std::chrono::milliseconds(1500), page_ms, nav_ms, reported_ms);
        }),
        nullptr);
    webkit_user_content_manager_register_script_message_handler(ucm, "paint");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(ucm);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              R"(<!doctype html><html><body><p>Ostrada</p><script>
      new PerformanceObserver((l) => { for (const e of l.getEntries()) if (e.name === "first-contentful-paint")
        window.webkit.messageHandlers.paint.postMessage([performance.timeOrigin + e.startTime, performance.timeOrigin]); })
        .observe({ type: "paint", buffered: true });
      </script></body></html>)",
                              "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "baseline") return baseline(argc > 2 ? std::atoll(argv[2]) : now_ns());
    const bool starting = mode == "startup";
    if (!starting && mode != "events") {
        std::fprintf(stderr, "usage: ostrada-bench-shell startup <start-ns> | events <count> <threads>\n");
        return 2;
    }
    const std::int64_t start_ns = starting && argc > 2 ? std::atoll(argv[2]) : now_ns();
    const int total = mode == "events" && argc > 2 ? std::atoi(argv[2]) : 50000;
    const int threads = mode == "events" && argc > 3 ? std::atoi(argv[3]) : 4;

    ShellBuilder builder;
    builder.plugin(opener_plugin()).plugin(dialog_plugin());
    std::string script = starting ? kStartupScript : kEventsScript;
    if (mode == "events")
        script = "window.__BENCH_TOTAL__ = " + std::to_string(total) + ";\n" + script;
    if (const char* css = std::getenv("BENCH_CSS"); css && starting) {
        // A sheet built by script: the page's policy refuses a <style>
        // element that the page did not ship.
        script = "{ const bench = new CSSStyleSheet(); bench.replaceSync(" +
                 nlohmann::json(std::string(css)).dump() +
                 "); document.adoptedStyleSheets = [...document.adoptedStyleSheets, bench]; }\n" + script;
    }
    builder.plugin({"bench", script});
    builder.manage(std::make_shared<SessionManager>());

    auto emit_start = std::make_shared<std::int64_t>(0);
    builder.invoke_handler([=](const Invocation& call) {
        if (std::getenv("BENCH_TRACE")) std::fprintf(stderr, "invoke %.*s\n", static_cast<int>(call.name.size()), call.name.data());
        if (call.name == "bench:first_paint") {
            const double reported_ms = (now_ns() - start_ns) / 1e6;
            const double page_ms = call.args.value("epochMs", 0.0) - start_ns / 1e6;
            const double nav_ms = page_ms - call.args.value("pageMs", 0.0);
            marks = call.args.value("marks", nlohmann::json::object()).dump();
            call.reply->resolve(nullptr);
            // Memory once loaded: after the first paint has settled and every
            // page has been shown once (the page script visits them).
            const double live_ms = nav_ms + call.args.value("liveMs", call.args.value("pageMs", 0.0));
            finish_after(std::chrono::milliseconds(2500), page_ms, nav_ms, reported_ms, live_ms);
            return true;
        }
        if (call.name == "bench:ready") {
            call.reply->resolve(nullptr);
            *emit_start = now_ns();
            for (int t = 0; t < threads; ++t) {
                std::thread([app = call.app, n = total / threads + (t < total % threads ? 1 : 0)] {
                    static constexpr const char* kFrameHex = "01030000000AC5CD";
                    for (int i = 0; i < n; ++i)
                        emit_comm_log(
                            *app, "bench",
                            i % 2 ? CommLog::rx(kFrameHex).elapsed(12) : CommLog::tx(kFrameHex));
                }).detach();
            }
            return true;
        }
        if (call.name == "bench:events_done") {
            const double ms = (now_ns() - *emit_start) / 1e6;
            const int count = call.args.value("count", 0);
            char buf[256];
            std::snprintf(buf, sizeof buf,
                          "{\"events\":%d,\"threads\":%d,\"single\":%d,\"ms\":%.1f,\"events_per_s\":%.0f,"
                          "\"page_max_gap_ms\":%.1f}",
                          count, threads, call.args.value("single", 0), ms, count / (ms / 1000.0),
                          call.args.value("maxGapMs", 0.0));
            call.reply->resolve(nullptr);
            finish(buf);
        }
        SessionManager* manager = call.state.get<SessionManager>();
        return manager && dispatch_command(CommandContext{call.app, *manager}, call.name, call.args,
                                           call.reply);
    });

    const bool trace = std::getenv("BENCH_TRACE") != nullptr;
    if (trace) std::fprintf(stderr, "main %.1f ms\n", (now_ns() - start_ns) / 1e6);
    auto context = build_app_context();
    if (trace) std::fprintf(stderr, "context %.1f ms\n", (now_ns() - start_ns) / 1e6);
    auto app = builder.build(std::move(context), ShellOptions{});
    if (trace) std::fprintf(stderr, "shell built, page asked for %.1f ms\n", (now_ns() - start_ns) / 1e6);
    if (!app) {
        std::fprintf(stderr, "ostrada-bench-shell: %s\n", app.error().c_str());
        return 1;
    }
    return app.value()->run();
}
