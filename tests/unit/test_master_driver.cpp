// A master session driven end to end through the driver: the JSON arguments,
// the result's key order and the order of the events the page receives.
#include <gtest/gtest.h>

#include "driver_client.h"
#include "process.h"

using namespace ostrada::test;
using nlohmann::json;

// Starts a TCP server peer on a free port and a driver. It then checks connect, a read request in
// positional form, disconnect, a request on the closed session, and finally the events the driver
// emitted.
TEST(MasterThroughDriver, ConnectRequestDisconnect) {
    const int port = free_tcp_port();
    Child server = Child::spawn({build_path("peers/peer_modbus_tcp_server"), std::to_string(port)});
    // The peer must print ready within ten seconds before the driver is told to connect to it.
    ASSERT_EQ(server.read_line(std::chrono::seconds(10)).value_or("<none>"), "ready");

    DriverClient d;
    auto c = d.call("connect_session", {{"sessionId", "modbus_tcp"},
                                        {"config",
                                         {{"kind", "modbusTcpClient"},
                                          {"host", "127.0.0.1"},
                                          {"port", port},
                                          {"timeoutMs", 1000}}}});
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->ok) << c->line;
    EXPECT_TRUE(c->value.is_null());

    // The array form lists the request fields by position, where the later request names them in
    // an object.
    auto r = d.call("modbus_request",
                    {{"sessionId", "modbus_tcp"}, {"request", json::array({1, 3, 2, 2})}});
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->ok) << r->line;
    std::vector<std::string> keys;
    for (const auto& [k, v] : r->value.items()) keys.push_back(k);
    // The result keeps its own key order, not sorted order. The exact frames sent and received are
    // then checked as hex text.
    EXPECT_EQ(keys, (std::vector<std::string>{"registers", "bits", "elapsedMs", "txHex", "rxHex"}));
    EXPECT_EQ(r->value["registers"].dump(), "[4098,4099]");
    EXPECT_EQ(r->value["txHex"], "000000000006010300020002");
    EXPECT_EQ(r->value["rxHex"], "00000000000701030410021003");

    ASSERT_TRUE(d.call("disconnect_session", {{"sessionId", "modbus_tcp"}}));
    auto after =
        d.call("modbus_request", {{"sessionId", "modbus_tcp"},
                                  {"request", {{"unitId", 1}, {"function", 3}, {"address", 0}}}});
    ASSERT_TRUE(after);
    // After disconnect the session is gone, so the request fails with the not-connected text
    // naming the session.
    EXPECT_EQ(after->err(), "세션이 연결되어 있지 않습니다: modbus_tcp");

    // Each event is reduced to its name plus its direction or state, so the whole sequence can be
    // compared as one list.
    std::vector<std::string> seen;
    for (const auto& e : d.events()) {
        const auto& p = e.payload;
        seen.push_back(e.name + " " +
                       (e.name == "comm-log" ? p["direction"].get<std::string>()
                                             : p["state"].get<std::string>()));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"connection-state connecting",
                                              "connection-state connected", "comm-log tx",
                                              "comm-log rx", "connection-state disconnected"}));
    // The second connection-state event, connected, carries host and port in its detail.
    EXPECT_EQ(d.events("connection-state")[1].payload["detail"],
              "127.0.0.1:" + std::to_string(port) + " 연결됨");
    // Every line the driver wrote must have been an answer or an event.
    EXPECT_TRUE(d.stray_lines().empty());
}

// Lines that come while the driver's threads are between requests are still
// handled in their order: a request sent straight behind the connect of its
// session, in one write, finds the session open.
TEST(MasterThroughDriver, ARequestBehindItsConnectInOneWriteFindsItsSession) {
    const int port = free_tcp_port();
    Child server = Child::spawn({build_path("peers/peer_modbus_tcp_server"), std::to_string(port)});
    ASSERT_EQ(server.read_line(std::chrono::seconds(10)).value_or("<none>"), "ready");
    const json config = {
        {"kind", "modbusTcpClient"}, {"host", "127.0.0.1"}, {"port", port}, {"timeoutMs", 1000}};
    const json read = {{"unitId", 1}, {"function", 3}, {"address", 2}, {"quantity", 2}};

    DriverClient d;
    auto c = d.call("connect_session", {{"sessionId", "first"}, {"config", config}});
    ASSERT_TRUE(c && c->ok) << (c ? c->line : "no answer");
    // Each of the twenty rounds first sends a warm-up request, so the pair that follows arrives
    // just after an answer.
    for (int round = 0; round < 20; ++round) {
        // Sent right behind an answer, while the threads look for more work.
        auto warm = d.call("modbus_request", {{"sessionId", "first"}, {"request", read}});
        ASSERT_TRUE(warm && warm->ok) << (warm ? warm->line : "no answer");
        const std::string id = "s" + std::to_string(round);
        // Each round uses two ids of its own: round 3, for example, uses 1006 for the connect and
        // 1007 for the request.
        const int connect_id = 1000 + 2 * round;
        // Both commands go in one send_line, separated by a newline, so the driver receives the
        // connect and the request together.
        d.send_line(json{{"id", connect_id},
                         {"cmd", "connect_session"},
                         {"args", {{"sessionId", id}, {"config", config}}}}
                        .dump() +
                    "\n" +
                    json{{"id", connect_id + 1},
                         {"cmd", "modbus_request"},
                         {"args", {{"sessionId", id}, {"request", read}}}}
                        .dump());
        // Each answer is awaited by its id, and both must succeed, which shows the request found
        // the session its connect had just opened.
        for (int answer_id : {connect_id, connect_id + 1}) {
            auto a = d.wait_answer(answer_id);
            ASSERT_TRUE(a) << answer_id;
            EXPECT_TRUE(a->ok) << a->line;
        }
    }
    // finish must return 0 once all the rounds are done.
    EXPECT_EQ(d.finish(), 0);
    EXPECT_TRUE(d.stray_lines().empty());
}
