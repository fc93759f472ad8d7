// A reply that does not answer the request fails it, or is passed over: the
// byte count against the requested quantity, the unit id on RTU framing, and
// the reply time of a retry. Scripted peers on a pty pair and on loopback
// sockets, with MBAP and with RTU framing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "master_fixture.h"
#include "process.h"
#include "wire/modbus/codec.h"
#include "session/session_manager.h"
#include "session/transaction.h"

using namespace ostrada;
using namespace ostrada::test;
using nlohmann::json;

namespace {

enum class Wire { Serial, Mbap, RtuOverTcp };

const std::string kId = "master";
const char* const kTimedOut = "응답 시간이 초과되었습니다";

class MasterReplies : public ::testing::TestWithParam<Wire> {
  protected:
    void TearDown() override { close_session(manager_, kId); }

    // A fresh peer answering by `script`, and the master connected to it.
    // The time-out is long enough for a loaded machine: only the cases that
    // wait for nothing wait it out.
    void start(PeerScript script, std::uint64_t timeout_ms = 2000, std::uint32_t retries = 0) {
        close_session(manager_, kId);
        serial_.reset();
        tcp_.reset();
        Status<SessionError> opened = fail(SessionError::other("unset"));
        if (GetParam() == Wire::Serial) {
            ASSERT_TRUE(pty_.ok());
            serial_ = std::make_unique<ScriptedSerialPeer>(pty_.b(), std::move(script));
            opened = open_session(manager_, app_, kId,
                                  ModbusRtuMaster{test_serial(pty_.a()), timeout_ms, retries});
        } else {
            tcp_ = std::make_unique<ScriptedTcpPeer>(std::move(script));
            opened = open_session(
                manager_, app_, kId,
                ModbusTcpClient{"127.0.0.1", static_cast<std::uint16_t>(tcp_->port()), timeout_ms,
                                GetParam() == Wire::Mbap ? TcpFraming::Mbap : TcpFraming::Rtu});
        }
        ASSERT_TRUE(opened) << opened.error().display();
        app_->clear();
    }

    // A reply PDU framed as the wire frames it, from `unit`, with the
    // request's transaction id on MBAP.
    static Bytes framed(const Bytes& request, std::uint8_t unit, const Bytes& pdu) {
        if (GetParam() != Wire::Mbap) return rtu_frame(unit, pdu);
        return mbap_frame(static_cast<std::uint16_t>(request[0] << 8 | request[1]), unit, pdu);
    }

    // The values as text, or the error.
    std::string outcome(const json& request) {
        auto r = call_modbus(app_, manager_, kId, request);
        if (!r) return r.error();
        const json j = json::parse(r->dump());
        return j["registers"].is_null() ? j["bits"].dump() : j["registers"].dump();
    }

    PtyPair pty_;
    std::unique_ptr<ScriptedSerialPeer> serial_;
    std::unique_ptr<ScriptedTcpPeer> tcp_;
    std::shared_ptr<RecordingApp> app_ = std::make_shared<RecordingApp>();
    SessionManager manager_;
};

std::string wire_name(const ::testing::TestParamInfo<Wire>& info) {
    switch (info.param) {
        case Wire::Serial:
            return "Serial";
        case Wire::Mbap:
            return "Mbap";
        case Wire::RtuOverTcp:
            return "RtuOverTcp";
    }
    return "";
}

TEST_P(MasterReplies, ReadReplyByteCountMustBeTheQuantitys) {
    const char* const kBytes = "프로토콜 오류: 응답 바이트 수 불일치 (요청 수량에 맞는 값 ";
    struct Case {
        int fc, quantity;
        const char* pdu;
        std::string expect;
    } cases[] = {
        {3, 2, "03 04 00 0A 00 0B", "[10,11]"},
        {3, 2, "03 00", kBytes + std::string("4, 응답 0)")},
        {3, 2, "03 02 00 0A", kBytes + std::string("4, 응답 2)")},
        {3, 2, "03 06 00 0A 00 0B 00 0C", kBytes + std::string("4, 응답 6)")},
        {4, 1, "04 02 12 34", "[4660]"},
        {4, 3, "04 04 00 01 00 02", kBytes + std::string("6, 응답 4)")},
        {1, 10, "01 02 05 02", "[true,false,true,false,false,false,false,false,false,true]"},
        {1, 10, "01 00", kBytes + std::string("2, 응답 0)")},
        {1, 10, "01 01 05", kBytes + std::string("2, 응답 1)")},
        {2, 3, "02 01 05", "[true,false,true]"},
        {2, 3, "02 02 05 00", kBytes + std::string("1, 응답 2)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pdu);
        Bytes reply;
        start([&](const Bytes& request, int) {
            reply = framed(request, 1, bytes_of(c.pdu));
            return PeerAnswer{reply};
        });
        EXPECT_EQ(outcome({{"unitId", 1},
                           {"function", c.fc},
                           {"address", 0},
                           {"quantity", c.quantity}}),
                  c.expect);
        const auto lines = comm_log_lines(*app_);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[1], "rx " + hex_of(reply));
        const bool failed = c.expect[0] != '[';
        ASSERT_EQ(lines.size(), failed ? 3u : 2u);
        if (failed) {
            EXPECT_EQ(lines[2], "error " + c.expect);
        }
    }
}

// On RTU framing several slaves share the line (or the gateway's line): a
// sound reply from another unit is passed over and the exchange waits on for
// its own until the deadline. MBAP does not compare the unit id: gateways
// rewrite it.
TEST_P(MasterReplies, ReplyOfAnotherUnit) {
    const bool rtu = GetParam() != Wire::Mbap;
    struct Case {
        const char* what;
        int unit;          // the request's
        int first_unit;    // the first reply's
        bool break_crc;    // of the first reply
        bool own_follows;  // the request's own reply comes 60 ms after the first
        std::string expect;
        bool skipped;  // the first reply is passed over
    } cases[] = {
        {"another unit, then its own", 1, 2, false, true, "[9]", true},
        {"another unit only", 1, 2, false, false, kTimedOut, true},
        // A frame that fails its CRC may have a broken unit id: the reply
        // checks refuse it, as for any broken frame.
        {"another unit, broken", 1, 2, true, true, "프로토콜 오류: CRC 오류", false},
        {"its own unit", 1, 1, false, false, "[7]", false},
        {"broadcast takes any", 0, 5, false, false, "[7]", false},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        if (!rtu) {
            if (c.break_crc) continue;  // MBAP has no CRC
            c.expect = "[7]";
            c.skipped = false;
        }
        Bytes first;
        start(
            [&](const Bytes& request, int) {
                first = framed(request, static_cast<std::uint8_t>(c.first_unit),
                               bytes_of("03 02 00 07"));
                if (c.break_crc) first.back() ^= 0xFF;
                PeerAnswer a{first};
                if (c.own_follows) {
                    a.then = framed(request, static_cast<std::uint8_t>(c.unit),
                                    bytes_of("03 02 00 09"));
                    a.then_delay = std::chrono::milliseconds(60);
                }
                return a;
            },
            1000);
        const std::string got = outcome({{"unitId", c.unit}, {"function", 3}, {"address", 0}});
        EXPECT_EQ(got.rfind(c.expect, 0), 0u) << got;
        const auto lines = comm_log_lines(*app_);
        const bool ok = got[0] == '[';
        if (c.skipped) {
            ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
            EXPECT_EQ(lines[1], "info 다른 Unit ID의 응답을 건너뜁니다 (Unit ID 02, 기다리는 "
                                "Unit ID 01): " + hex_of(first));
            EXPECT_EQ(lines[2].substr(0, 3), ok ? "rx " : "err");
        } else {
            ASSERT_EQ(lines.size(), ok ? 2u : 3u) << ::testing::PrintToString(lines);
            EXPECT_EQ(lines[1], "rx " + hex_of(first));
        }
    }
}

// Only a serial master retries.
using SerialRetry = MasterReplies;

// A retry's reply time is the answered attempt's, from its write: whatever
// happens before the write is not the device's time. Measured against a
// first attempt's reply time from the same peer in the same run, as the
// least of a few rounds each.
TEST_P(SerialRetry, ReplyTimeCountsFromTheAnsweredWrite) {
    const json answered_at_once = {{"unitId", 1}, {"function", 3}, {"address", 1}};
    const json answered_second = {{"unitId", 1}, {"function", 3}, {"address", 2}};
    start(
        [&, last = Bytes{}](const Bytes& request, int) mutable {
            // The request for address 2 is ignored the first time it comes.
            const bool first_try = request != last && request[3] == 2;
            last = request;
            if (first_try) return PeerAnswer{};
            return PeerAnswer{framed(request, 1, bytes_of("03 02 00 07"))};
        },
        150, 1);
    auto elapsed_of = [&](const json& request) {
        app_->clear();
        auto r = call_modbus(app_, manager_, kId, request);
        EXPECT_TRUE(r) << r.error();
        if (!r) return 1e9;
        const double ms = json::parse(r->dump())["elapsedMs"].get<double>();
        const auto log = comm_log(*app_);
        EXPECT_EQ(log.back()["direction"], "rx");
        EXPECT_EQ(log.back()["elapsedMs"].get<double>(), ms);
        return ms;
    };
    double reference = 1e9, retried = 1e9;
    for (int round = 0; round < 3; ++round) {
        reference = std::min(reference, elapsed_of(answered_at_once));
        retried = std::min(retried, elapsed_of(answered_second));
        EXPECT_EQ(comm_log_lines(*app_).at(1), std::string("info 재시도 1/1: ") + kTimedOut);
    }
    std::printf("reply time: first attempt %.1f ms, retry %.1f ms\n", reference, retried);
    EXPECT_LT(retried, reference + static_cast<double>(kLateReplyQuiet.count()) / 2);
}

INSTANTIATE_TEST_SUITE_P(Serial, SerialRetry, ::testing::Values(Wire::Serial), wire_name);

INSTANTIATE_TEST_SUITE_P(Wires, MasterReplies,
                         ::testing::Values(Wire::Serial, Wire::Mbap, Wire::RtuOverTcp), wire_name);

}  // namespace
