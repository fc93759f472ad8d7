// The dispatcher as the page meets it, through the test driver's lines.
#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "driver_client.h"
#include "process.h"

using namespace ostrada::test;
using nlohmann::json;

namespace {

// Tells a refusal of the arguments apart from any other failure: it is one when the error text
// begins with "invalid args " (rfind at position 0 is a prefix test) or contains "missing required
// key" anywhere.
bool is_argument_error(const DriverAnswer& a) {
    auto e = a.err();
    return e.rfind("invalid args ", 0) == 0 || e.find("missing required key") != std::string::npos;
}

// Builds a full set of sim_read arguments in which only `start` varies, so each case below turns
// on how that one value converts.
json sim_read_args(json start) {
    return {
        {"sessionId", "nowhere"}, {"space", "holding"}, {"start", std::move(start)}, {"count", 1}};
}

// Names are matched exactly: a change of case, a trailing space and the empty name are all
// refused, and each is echoed back between backticks.
TEST(DispatcherDriver, UnknownCommandsAreNamed) {
    DriverClient d;
    for (const char* name : {"Sim_read", "sim_read ", "", "nope"}) {
        auto a = d.call(name);
        ASSERT_TRUE(a) << name;
        EXPECT_FALSE(a->ok);
        EXPECT_EQ(a->err(), std::string("command `") + name + "` not found");
    }
    EXPECT_EQ(d.finish(), 0);
}

// Each case sends one command and either expects its exact refusal text or, when `error` is null,
// only that the arguments were accepted, whatever the body then answers.
TEST(DispatcherDriver, ArgumentErrorsNameKeyAndCommand) {
    DriverClient d;
    struct Case {
        const char* cmd;
        json args;
        const char* error;  // nullptr: the body is reached
    } cases[] = {
        {"sim_read", sim_read_args(1.0),
         "invalid args `start` for command `sim_read`: invalid type: floating point `1.0`, "
         "expected u32"},
        {"sim_read", sim_read_args(-1),
         "invalid args `start` for command `sim_read`: invalid value: integer `-1`, expected u32"},
        {"sim_read", sim_read_args(4294967296),
         "invalid args `start` for command `sim_read`: invalid value: integer `4294967296`, "
         "expected u32"},
        {"sim_read", sim_read_args(4294967295u), nullptr},
        {"sim_read",
         {{"sessionId", "x"}, {"space", "holding"}, {"start", 0}},
         "command sim_read missing required key count"},
        // The first argument in table order decides.
        {"sim_read",
         {{"sessionId", 1}, {"start", -1}},
         "invalid args `sessionId` for command `sim_read`: invalid type: integer `1`, expected a "
         "string"},
        {"sim_write",
         {{"sessionId", "x"},
          {"space", "holding"},
          {"address", 0},
          {"value", json::parse("9223372036854775808")}},
         "invalid args `value` for command `sim_write`: invalid value: integer "
         "`9223372036854775808`, expected i64"},
        {"sim_write",
         {{"sessionId", "x"}, {"space", "holding"}, {"address", 0}, {"value", -1}},
         nullptr},
        {"connect_session",
         {{"sessionId", "modbus_tcp"}},
         "command connect_session missing required key config"},
        {"connect_session",
         {{"sessionId", "modbus_tcp"}, {"config", {{"kind", "modbusTcpClient"}}}},
         "invalid args `config` for command `connect_session`: missing field `host`"},
        {"disconnect_session", json::object(),
         "command disconnect_session missing required key sessionId"},
        {"save_preset_file",
         {{"presetName", "p"}},
         "command save_preset_file missing required key content"},
        {"write_text_file",
         {{"path", "/nonexistent-dir/x"}, {"content", nullptr}},
         "invalid args `content` for command `write_text_file`: invalid type: null, expected a "
         "string"},
        {"read_text_file",
         {{"path", false}},
         "invalid args `path` for command `read_text_file`: invalid type: boolean `false`, "
         "expected a string"},
        {"delete_preset_file", json::object(),
         "command delete_preset_file missing required key path"},
        // The request commands read these two keys inside their task.
        {"modbus_request",
         {{"request", json::object()}},
         "command modbus_request missing required key sessionId"},
        {"cnet_request",
         {{"sessionId", "ls_cnet"}},
         "command cnet_request missing required key request"},
        {"cnet_request",
         {{"sessionId", 5}, {"request", json::object()}},
         "invalid args `sessionId` for command `cnet_request`: invalid type: integer `5`, expected "
         "a string"},
    };
    // The bounds are traced to the unit: 4294967295 (2^32 − 1) is the largest u32 and passes,
    // 4294967296 is one above and is refused, and 1.0 is refused for its type although it is
    // whole; 9223372036854775808 is 2^63, one past the largest i64, while −1 fits i64.
    for (const auto& c : cases) {
        auto a = d.call(c.cmd, c.args);
        ASSERT_TRUE(a) << c.cmd << " " << c.args.dump();
        if (c.error) {
            EXPECT_FALSE(a->ok) << a->line;
            EXPECT_EQ(a->err(), c.error);
        } else {
            EXPECT_FALSE(is_argument_error(*a)) << c.args.dump() << " -> " << a->line;
        }
    }
    // Refused arguments open nothing and emit nothing.
    EXPECT_TRUE(d.events().empty());
    // finish ends the driver's input and yields its exit status; 0 means the refusals above left
    // it running normally.
    EXPECT_EQ(d.finish(), 0);
}

// Keys the command does not read, including a nested object holding null, must change neither the
// outcome nor the value compared with the plain call.
TEST(DispatcherDriver, ExtraKeysAreIgnored) {
    DriverClient d;
    auto plain = d.call("sim_read", sim_read_args(0));
    json extra = sim_read_args(0);
    extra["manager"] = "not read from the page";
    extra["zzz"] = json::parse(R"({"deep": [1, 2, {"x": null}]})");
    auto with_extra = d.call("sim_read", extra);
    ASSERT_TRUE(plain && with_extra);
    EXPECT_EQ(plain->ok, with_extra->ok);
    EXPECT_EQ(plain->value, with_extra->value);
    EXPECT_FALSE(is_argument_error(*with_extra)) << with_extra->line;
}

// Called with no arguments; only the answer's type is checked, since its contents depend on the
// machine.
TEST(DispatcherDriver, ListSerialPortsAnswersAnArray) {
    DriverClient d;
    auto a = d.call("list_serial_ports");
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->ok) << a->line;
    EXPECT_TRUE(a->value.is_array());
}

// Raw lines go in through send_line, bypassing the client's own framing, to test parse errors,
// wrong shapes and a missing command.
TEST(DispatcherDriver, BadLinesAreAnsweredAndTheDriverGoesOn) {
    DriverClient d;
    const std::string parse_error = "not a JSON line: [json.exception.parse_error.101] parse error";
    const std::string no_cmd = "a line must carry the command name as the text \"cmd\"";
    struct Case {
        std::string line;
        json id;
        std::string error;
        // When true, only the start of the error is compared.
        bool prefix = false;  // the rest is the JSON library's own wording
    } cases[] = {
        {"garbage", nullptr,
         parse_error + " at line 1, column 1: syntax error while parsing value - invalid "
                       "literal; last read: 'g'"},
        {"", nullptr, parse_error, true},
        {"{\"id\": 1, \"cmd\": ", nullptr, parse_error, true},
        {"\"\xff\xfe\"", nullptr, parse_error, true},
        {"[1, 2]", nullptr, "a line must be a JSON object"},
        {"7", nullptr, "a line must be a JSON object"},
        {R"({"id": "a", "args": {}})", "a", no_cmd},
        {R"({"id": {"k": [1]}, "cmd": 5})", json::parse(R"({"k": [1]})"), no_cmd},
        {R"({"id": 2, "cmd": "sim_read", "args": [1]})", 2, "\"args\" must be a JSON object"},
        {R"({"id": 3, "cmd": "sim_read", "args": null})", 3, "\"args\" must be a JSON object"},
        {R"({"cmd": "nope"})", nullptr, "command `nope` not found"},
        {std::string(100000, '['), nullptr, "not a JSON line: JSON nested more than 256 levels deep"},
    };
    // All bad lines are sent first, then one valid call; once its answer is back, the lines before
    // it have been answered, so the count of answers shows each bad line got exactly one.
    for (const auto& c : cases) d.send_line(c.line);
    auto after = d.call("nope");  // answered after all of the above
    ASSERT_TRUE(after);
    ASSERT_EQ(d.answers().size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& a = d.answers()[i];
        const auto& c = cases[i];
        // The first 40 characters label failures, keeping the 100000-bracket line out of the
        // messages.
        const std::string shown = c.line.substr(0, 40);
        EXPECT_FALSE(a.ok) << shown;
        // The id is echoed only when the line parsed as an object carrying one, even if it is an
        // object itself; otherwise the answer's id is null.
        EXPECT_EQ(a.id, c.id) << shown;
        if (c.prefix)
            EXPECT_EQ(a.err().rfind(c.error, 0), 0u) << shown << " -> " << a.err();
        else
            EXPECT_EQ(a.err(), c.error) << shown;
    }
    EXPECT_TRUE(d.stray_lines().empty());
    EXPECT_EQ(d.finish(), 0);
}

// The peak resident size of a process, from its status file.
std::size_t peak_resident_bytes(pid_t pid) {
    // Reads the VmHWM line of /proc/<pid>/status, given in kB after its six-character label;
    // stoull skips the spaces and stops at " kB", so "VmHWM:   10240 kB" gives 10240 × 1024 =
    // 10485760. A missing file or line gives 0.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// 65 << 20 is 68157440 bytes of payload, past the 64 MiB (67108864) bound. The answer carries a
// null id because the line is never parsed.
TEST(DispatcherDriver, AnOverlongLineIsRefusedWithoutBeingHeld) {
    DriverClient d;
    // A command whose one argument makes the line 65 MiB: refused once, as
    // soon as it passes the bound, and the driver reads on after its end.
    const std::string big = R"({"id": 9, "cmd": "nope", "args": {"x": ")" +
                            std::string(std::size_t{65} << 20, 'a') + "\"}}";
    d.send_line(big);
    // The long timeout leaves time for the driver to read through the rest of the refused line
    // before it reaches this one.
    auto after = d.call("nope", json::object(), 30s);
    ASSERT_TRUE(after);
    ASSERT_EQ(d.answers().size(), 2u);
    EXPECT_EQ(d.answers()[0].id, nullptr);
    EXPECT_EQ(d.answers()[0].err(),
              "a line may hold at most 64 MiB; this line was longer and is skipped");
    EXPECT_EQ(after->err(), "command `nope` not found");
    // Parsing it would have taken several times its size.
    EXPECT_LT(peak_resident_bytes(d.child().pid()), std::size_t{200} << 20);
    EXPECT_EQ(d.finish(), 0);
}

// Sixty requests, three per round, mixing an immediate failure, a request routed to a session
// task, and an unknown command.
TEST(DispatcherDriver, AnswersComeInInputOrderAndEndOfInputWaitsForRequests) {
    DriverClient d;
    std::vector<int> ids;
    for (int i = 0; i < 20; ++i) {
        ids.push_back(d.send("sim_read", sim_read_args(i)));
        ids.push_back(
            d.send("modbus_request", {{"sessionId", "modbus_rtu"}, {"request", json::object()}}));
        ids.push_back(d.send("nope"));
    }
    // End of input with requests possibly still in flight: every one is
    // answered before the driver exits 0.
    EXPECT_EQ(d.finish(), 0);
    ASSERT_EQ(d.answers().size(), ids.size());
    std::vector<int> inline_order;
    for (const auto& a : d.answers())
        if (a.id.get<int>() % 3 != 2) inline_order.push_back(a.id.get<int>());
    for (std::size_t i = 1; i < inline_order.size(); ++i)
        EXPECT_LT(inline_order[i - 1], inline_order[i]);
    EXPECT_TRUE(d.stray_lines().empty());
}

// A loopback listener that accepts into its backlog, for a client session to reach.
class Listener {
  public:
    // sin_port stays 0 from value-initialisation, so bind picks a free port, which getsockname
    // reads back. On any failure port_ stays 0, which the test checks. Nothing ever accepts:
    // connections complete in the backlog of 4, so a client can connect without a server.
    Listener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), len) == 0 && listen(fd_, 4) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~Listener() { close(fd_); }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A client session is connected to the listener, the events so far are dropped, and finish alone
// must yield exactly one connection-state event.
TEST(DispatcherDriver, EndOfInputClosesOpenSessions) {
    Listener peer;
    ASSERT_NE(peer.port(), 0);
    DriverClient d;
    json config = {{"kind", "modbusTcpClient"},
                   {"host", "127.0.0.1"},
                   {"port", peer.port()},
                   {"timeoutMs", 2000}};
    auto a = d.call("connect_session", {{"sessionId", "modbus_tcp"}, {"config", config}});
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->ok) << a->line;
    d.clear_events();
    EXPECT_EQ(d.finish(), 0);
    auto states = d.events("connection-state");
    ASSERT_EQ(states.size(), 1u);
    // Compared as a dump, so key order and the explicit nulls are part of what is checked.
    EXPECT_EQ(
        states[0].payload.dump(),
        R"({"sessionId":"modbus_tcp","state":"disconnected","detail":null,"clientCount":null})");
}

TEST(DispatcherDriver, ServerEventsUnderLoadAreWholeLinesAndDisconnectedIsLast) {
    const int port = free_tcp_port();
    DriverClient d;
    json config = {
        {"kind", "modbusTcpServer"}, {"bindHost", "127.0.0.1"}, {"port", port}, {"unitId", 1}};
    auto a = d.call("connect_session", {{"sessionId", "modbus_tcp"}, {"config", config}});
    ASSERT_TRUE(a && a->ok) << (a ? a->line : "no answer");

    // Eight clients at once, each reading its own register; two of them stay
    // connected until the end of input.
    constexpr int kClients = 8, kRequests = 50;
    std::atomic<int> failures{0};
    std::vector<modbus_t*> kept;
    std::vector<std::thread> threads;
    std::mutex kept_mu;
    for (int c = 0; c < kClients; ++c) {
        threads.emplace_back([&, c] {
            modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
            modbus_set_response_timeout(ctx, 2, 0);
            // A failed connect counts as a failure and frees the context; so does any read that
            // does not return exactly one register.
            if (modbus_connect(ctx) != 0) {
                failures++;
                modbus_free(ctx);
                return;
            }
            std::uint16_t reg = 0;
            for (int i = 0; i < kRequests; ++i)
                if (modbus_read_registers(ctx, c, 1, &reg) != 1) failures++;
            // Clients 0 and 1 hand their open context to `kept` under the mutex and stay connected
            // until after finish.
            if (c < 2) {
                std::lock_guard lock(kept_mu);
                kept.push_back(ctx);
                return;
            }
            modbus_close(ctx);
            modbus_free(ctx);
        });
    }
    // The driver's output is read meanwhile, as the page's would be.
    auto count = [](const std::vector<DriverEvent>& ev, const char* direction) {
        std::size_t n = 0;
        // Adds the bool of each match, counting comm-log events in the given direction.
        for (auto& e : ev) n += e.name == "comm-log" && e.payload["direction"] == direction;
        return n;
    };
    EXPECT_TRUE(d.wait_events(
        [&](const std::vector<DriverEvent>& ev) {
            // Waits for all 400 transmissions to be logged, or 20 s.
            return count(ev, "tx") >= std::size_t{kClients * kRequests};
        },
        20s));
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    // A client's close reaches the server after the client has gone: its
    // end is waited for before the driver is told to quit.
    auto ended = [](const std::vector<DriverEvent>& ev) {
        std::size_t n = 0;
        for (auto& e : ev)
            n += e.name == "connection-state" && e.payload["detail"] == "클라이언트 종료";
        return n;
    };
    EXPECT_TRUE(d.wait_events(
        [&](const std::vector<DriverEvent>& ev) { return ended(ev) >= std::size_t{kClients - 2}; },
        20s));
    EXPECT_EQ(d.finish(), 0);
    // The kept clients close only after the driver has exited.
    for (auto* ctx : kept) {
        modbus_close(ctx);
        modbus_free(ctx);
    }
    EXPECT_TRUE(d.stray_lines().empty());
    // Exactly 400 in each direction: under load, no exchange's log line is lost or duplicated.
    EXPECT_EQ(count(d.events(), "rx"), std::size_t{kClients * kRequests});
    EXPECT_EQ(count(d.events(), "tx"), std::size_t{kClients * kRequests});
    // Closing with clients still connected: nothing follows "disconnected".
    ASSERT_FALSE(d.events().empty());
    // Although two clients were still connected, nothing follows "disconnected", and their later
    // closes add no ends: the count stays six.
    const auto& last = d.events().back();
    EXPECT_EQ(last.name, "connection-state");
    EXPECT_EQ(last.payload["state"], "disconnected") << last.payload.dump();
    EXPECT_EQ(ended(d.events()), std::size_t{kClients - 2});
}

}  // namespace
