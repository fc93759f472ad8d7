/*
 * Checks the user-facing text of session errors, how OS I/O errors map onto them, and the exact
 * JSON that event payloads serialize to, down to key order, nulls and escaping. An error's text is
 * a fixed Korean label followed by its payload, and the payload is inserted verbatim. Payloads
 * built through the CommLog helpers must match a hand-built CommLogEvent. Emitting goes through an
 * app handle that RecordingApp records in order.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "recording_app.h"
#include "session/events.h"
#include "session/session_error.h"

using namespace ostrada;

// Kinds built with a payload put it after a fixed label and ": ". other() has no label, so its
// text is the payload alone, the empty one included.
TEST(SessionError, DisplayTexts) {
    struct Case {
        SessionError e;
        const char* text;
    } cases[] = {
        {SessionError::not_connected("modbus_tcp"), "세션이 연결되어 있지 않습니다: modbus_tcp"},
        {SessionError::not_master(), "이 세션은 마스터/클라이언트 모드가 아닙니다"},
        {SessionError::not_simulator(), "이 세션은 시뮬레이터(슬레이브/서버) 모드가 아닙니다"},
        {SessionError::kind_mismatch(), "세션 종류가 요청과 일치하지 않습니다"},
        {SessionError::timeout(), "응답 시간이 초과되었습니다"},
        {SessionError::serial_open("COM3 (x)"), "시리얼 포트를 열 수 없습니다: COM3 (x)"},
        {SessionError::network("a:1 (b)"), "네트워크 연결 실패: a:1 (b)"},
        {SessionError::io("연결이 닫혔습니다"), "입출력 오류: 연결이 닫혔습니다"},
        {SessionError::protocol("p"), "프로토콜 오류: p"},
        {SessionError::invalid_request("r"), "잘못된 요청: r"},
        {SessionError::file("f"), "파일 오류: f"},
        {SessionError::other(""), ""},
        {SessionError::other("x"), "x"},
        // A payload holding a placeholder or a percent sign stays literal.
        {SessionError::io("{} 100%"), "입출력 오류: {} 100%"},
        {SessionError::other("{}{}"), "{}{}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.e.display(), c.text);
}

TEST(SessionError, IoErrorMapping) {
    // EAGAIN and ETIMEDOUT both become the timeout error rather than an Io error.
    EXPECT_EQ(io_error_to_session_error(IoError::from_errno(EAGAIN)).display(), "응답 시간이 초과되었습니다");
    EXPECT_EQ(io_error_to_session_error(IoError::from_errno(ETIMEDOUT)).display(), "응답 시간이 초과되었습니다");
    auto reset = io_error_to_session_error(IoError::from_errno(ECONNRESET));
    EXPECT_EQ(reset.kind(), SessionError::Kind::Io);
    // Any other errno keeps the Io kind and carries the system's message plus "(os error N)". The
    // expected text assumes Linux, where ECONNRESET is 104.
    EXPECT_EQ(reset.display(), "입출력 오류: Connection reset by peer (os error 104)");
    EXPECT_EQ(io_error_to_session_error(IoError::custom("failed to write whole buffer")).display(),
              "입출력 오류: failed to write whole buffer");
}

// Keys come out in a fixed order, and an absent optional is written as null, never left out.
TEST(Events, PayloadKeyOrderAndNulls) {
    CommLogEvent tx{"modbus_rtu", CommDirection::Tx, "0103", std::nullopt, 5, std::nullopt};
    EXPECT_EQ(to_json(tx),
              R"({"sessionId":"modbus_rtu","direction":"tx","hex":"0103","message":null,"timestampMs":5,"elapsedMs":null})");
    // Elapsed times keep a decimal point even when whole (3.0, not 3). NaN and infinity, which
    // JSON cannot hold, become null like an absent value.
    struct {
        std::optional<double> in;
        const char* out;
    } elapsed[] = {{0.0, "0.0"},
                   {12.5, "12.5"},
                   {3.0, "3.0"},
                   {std::numeric_limits<double>::quiet_NaN(), "null"},
                   {std::numeric_limits<double>::infinity(), "null"},
                   {std::nullopt, "null"}};
    for (auto& c : elapsed) {
        CommLogEvent e{"s", CommDirection::Rx, std::nullopt, "m", 0, c.in};
        auto j = to_json(e);
        // elapsedMs is the last key, so each expected value must be followed by the closing brace.
        EXPECT_NE(j.find(std::string("\"elapsedMs\":") + c.out + "}"), std::string::npos) << j;
    }
    // clientCount is a plain integer, 0 included; it is null only when absent.
    EXPECT_EQ(to_json(ConnectionStateEvent{"x", ConnectionState::Listening, "d", 0u}),
              R"({"sessionId":"x","state":"listening","detail":"d","clientCount":0})");
    EXPECT_EQ(to_json(ConnectionStateEvent{"x", ConnectionState::Disconnected, std::nullopt, std::nullopt}),
              R"({"sessionId":"x","state":"disconnected","detail":null,"clientCount":null})");
    EXPECT_EQ(to_json(SimActivityEvent{"ls_cnet", "D", 100, 4660}),
              R"({"sessionId":"ls_cnet","space":"D","address":100,"value":4660})");
    // Texts are escaped, never pasted.
    EXPECT_EQ(to_json(ConnectionStateEvent{"a\"b\\", ConnectionState::Connected, "\n", std::nullopt}),
              R"({"sessionId":"a\"b\\","state":"connected","detail":"\n","clientCount":null})");
}

TEST(Events, CommLogByKindWritesTheSamePayload) {
    // A frame of bytes and its hex text give the same hex field, in upper case: 0xAB becomes "AB".
    const std::vector<std::uint8_t> frame{0x01, 0x03, 0xAB};
    struct Case {
        const char* what;
        CommLog entry;
        const char* json;
    } cases[] = {
        {"tx frame", CommLog::tx(frame),
         R"({"sessionId":"s","direction":"tx","hex":"0103AB","message":null,"timestampMs":5,"elapsedMs":null})"},
        {"tx hex text", CommLog::tx("0103AB"),
         R"({"sessionId":"s","direction":"tx","hex":"0103AB","message":null,"timestampMs":5,"elapsedMs":null})"},
        {"rx with its time", CommLog::rx(frame).elapsed(2.5),
         R"({"sessionId":"s","direction":"rx","hex":"0103AB","message":null,"timestampMs":5,"elapsedMs":2.5})"},
        {"error", CommLog::error("응답 시간이 초과되었습니다"),
         R"({"sessionId":"s","direction":"error","hex":null,"message":"응답 시간이 초과되었습니다","timestampMs":5,"elapsedMs":null})"},
        {"info", CommLog::info("재시도 1/3: x"),
         R"({"sessionId":"s","direction":"info","hex":null,"message":"재시도 1/3: x","timestampMs":5,"elapsedMs":null})"},
    };
    // event() is called on an rvalue and supplies the session id and timestamp (here 5) that the
    // builders leave open. error and info set message and leave hex null.
    for (auto& c : cases) EXPECT_EQ(to_json(std::move(c.entry).event("s", 5)), c.json) << c.what;
}

TEST(Events, EmitThroughHandle) {
    RecordingApp app;
    // The timestamp is taken when the event is emitted, so it can only be at or after this
    // reading.
    auto before = timestamp_ms_now();
    emit_comm_log(app, "s", CommLog::info("재시도 1/3: x"));
    emit_sim_activity(app, "s", "coil", 7, 1);
    auto events = app.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "comm-log");
    auto j = nlohmann::json::parse(events[0].payload);
    EXPECT_GE(j["timestampMs"].get<std::int64_t>(), before);
    EXPECT_EQ(j["message"], "재시도 1/3: x");
    EXPECT_EQ(events[1].name, "sim-activity");
}
