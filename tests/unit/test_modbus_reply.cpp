// The master's side of a Modbus request: the PDU a request record sends, and
// every check and decoding rule of the reply, with the exact error texts.
#include <gtest/gtest.h>

#include "bytes.h"
#include "core/hex.h"
#include "wire/modbus/reply.h"

using namespace ostrada;
using ostrada::test::Bytes;
using ostrada::test::bytes_of;

namespace {

// Drives the master-side Modbus codec with table-driven cases. modbus_request_pdu turns a
// ModbusRequest into PDU bytes or an error text. check_modbus_reply takes the framing, the PDU
// that was sent and the raw reply, and yields decoded registers, decoded bits, a confirmed write
// or a ModbusError. The helpers request, rd and outcome build the inputs and reduce each result to
// one string, so every row states the exact text a user would see. RTU replies are wrapped by
// rtu_frame, which adds the unit id and CRC, and TCP replies by mbap_frame. The frame views and
// the error and exception texts are also checked on their own.
ModbusRequest request(std::uint8_t function, std::uint16_t address = 0x0010) {
    ModbusRequest r;
    r.unitId = 1;
    r.function = function;
    r.address = address;
    return r;
}

// The text the command shows for a reply, or the decoded values as text.
std::string outcome(ModbusFraming framing, const Bytes& request_pdu, const Bytes& reply) {
    // The first check that fails decides the text. A read fills registers or bits, and a confirmed
    // write fills neither, which is why an empty out becomes "write" at the end.
    auto r = check_modbus_reply(framing, request_pdu, reply);
    if (!r) return modbus_error_text(r.error());
    std::string out;
    // This tests whether the optional is present, not its size. A zero-quantity read yields an
    // engaged but empty list, so it prints just "registers" and not "write".
    if (r->registers) {
        out += "registers";
        for (auto v : *r->registers) out += " " + std::to_string(v);
    }
    if (r->bits) {
        // Bits print in address order, one digit each, so the first coil read is the leftmost
        // digit.
        out += "bits ";
        for (bool b : *r->bits) out += b ? "1" : "0";
    }
    return out.empty() ? "write" : out;
}

// A read request's PDU at address 0x0010.
Bytes rd(std::uint8_t fc, std::uint16_t quantity) { return read_request_pdu(fc, 0x0010, quantity); }

}  // namespace

// Each row pairs a request with either the uppercase hex PDU without spaces or the error text. FC
// 1 to 4 send function, address and quantity, with quantity 1 when none is set and no range check.
// FC 5 and 6 send one value, and FC 15 and 16 take their quantity from their own array.
TEST(ModbusRequestPdu, ByFunctionCode) {
    struct Case {
        const char* what;
        ModbusRequest req;
        const char* pdu_or_error;
    };
    // Copies the request, lets the lambda edit the copy and returns it, so each row starts from
    // request() and changes only the fields it names.
    auto with = [](ModbusRequest r, auto&& edit) {
        edit(r);
        return r;
    };
    const Case cases[] = {
        {"read, quantity absent", request(3), "0300100001"},
        {"read, quantity 0 goes out as is", with(request(1), [](auto& r) { r.quantity = 0; }),
         "0100100000"},
        {"read, quantity beyond the protocol", with(request(4), [](auto& r) { r.quantity = 126; }),
         "040010007E"},
        {"FC2", with(request(2, 0xFFFF), [](auto& r) { r.quantity = 2000; }), "02FFFF07D0"},
        {"FC5 coils win over values",
         with(request(5),
              [](auto& r) { r.coils = {false}, r.values = std::vector<std::uint16_t>{1}; }),
         "0500100000"},
        {"FC5 from a value",
         with(request(5), [](auto& r) { r.values = std::vector<std::uint16_t>{7}; }), "050010FF00"},
        {"FC5 empty coils fall back on values",
         with(request(5),
              [](auto& r) {
                  // An empty coils vector counts as absent, so the first value decides. Here 0
                  // gives 0x0000, while the value 7 in the row above gave 0xFF00.
                  r.coils = std::vector<bool>{}, r.values = std::vector<std::uint16_t>{0};
              }),
         "0500100000"},
        {"FC5 nothing",
         with(request(5),
              [](auto& r) {
                  // With both arrays empty there is nothing to send, and the error is the same as
                  // when neither is set.
                  r.coils = std::vector<bool>{}, r.values = std::vector<std::uint16_t>{};
              }),
         "FC5: 코일 값이 필요합니다"},
        {"FC5 absent", request(5), "FC5: 코일 값이 필요합니다"},
        {"FC6",
         with(request(6),
              [](auto& r) {
                  // Only the first value is sent: 0xABCD goes out and the trailing 1 is dropped.
                  r.values = std::vector<std::uint16_t>{0xABCD, 1};
              }),
         "060010ABCD"},
        {"FC6 empty", with(request(6), [](auto& r) { r.values = std::vector<std::uint16_t>{}; }),
         "FC6: 레지스터 값이 필요합니다"},
        {"FC15 ignores quantity",
         with(request(15),
              [](auto& r) {
                  // The quantity comes from the array length, not from the field. Three coils give
                  // quantity 0003, byte count 01 and data 0x03, with coil 0 in bit 0 and coil 1 in
                  // bit 1.
                  r.coils = {true, true, false}, r.quantity = 40;
              }),
         "0F0010000301"
         "03"},
        {"FC15 empty", with(request(15), [](auto& r) { r.coils = std::vector<bool>{}; }),
         "FC15: 코일 배열이 필요합니다"},
        {"FC15 absent", request(15), "FC15: 코일 배열이 필요합니다"},
        {"FC15 too long", with(request(15), [](auto& r) { r.coils = std::vector<bool>(2041); }),
         "FC15: 코일은 한 번에 1968개까지 쓸 수 있습니다 (2041개)"},
        {"FC16 ignores quantity",
         with(request(16),
              [](auto& r) {
                  // Two values give quantity 0002 and byte count 04, two bytes per register, then
                  // 0001 and 0002 big-endian. The quantity 9 is ignored.
                  r.values = std::vector<std::uint16_t>{1, 2}, r.quantity = 9;
              }),
         "10001000020400010002"},
        {"FC16 absent", request(16), "FC16: 레지스터 배열이 필요합니다"},
        {"FC16 too long",
         with(request(16), [](auto& r) { r.values = std::vector<std::uint16_t>(124); }),
         "FC16: 레지스터는 한 번에 123개까지 쓸 수 있습니다 (124개)"},
        {"FC7", request(7), "지원하지 않는 기능 코드 7"},
        {"FC0", request(0), "지원하지 않는 기능 코드 0"},
        {"FC255", request(255), "지원하지 않는 기능 코드 255"},
    };
    for (const auto& c : cases) {
        // On failure the error string itself is compared, so one column holds both outcomes.
        auto pdu = modbus_request_pdu(c.req);
        EXPECT_EQ(pdu ? to_hex(*pdu) : pdu.error(), c.pdu_or_error) << c.what;
    }
}

// Reads check the byte count against the quantity. Registers need 2 bytes each and bits need
// (quantity + 7) / 8, so rd(1, 10) expects 2 and rd(2, 8) expects 1. FC 1 data 05 02 unpacks least
// significant bit first: 0x05 gives 10100000 and 0x02 gives 01, hence 1010000001.
TEST(ModbusReply, RtuChecksAndDecoding) {
    const auto rtu = [](const char* pdu) { return rtu_frame(1, bytes_of(pdu)); };
    Bytes bad_crc = rtu("03 02 00 07");
    // The true CRC is taken over the unit id and PDU before the frame is damaged, so the expected
    // text can name the computed value.
    const std::uint16_t computed = modbus_crc16(std::span(bad_crc).first(bad_crc.size() - 2));
    // XOR with 0xFF changes the low CRC byte whatever its value was.
    bad_crc[bad_crc.size() - 2] ^= 0xFF;
    // The received CRC is rebuilt little-endian, low byte first, as it sits on the wire.
    const std::uint16_t received =
        static_cast<std::uint16_t>(bad_crc[bad_crc.size() - 2] | (bad_crc.back() << 8));
    // The expected text uses four-digit uppercase hex, the same format the Crc text shows in
    // TextsAndExceptionNames.
    char crc_text[64];
    std::snprintf(crc_text, sizeof crc_text, "CRC 오류 (수신 0x%04X, 계산 0x%04X)", received,
                  computed);

    // FrameTooShort counts differ by stage. A frame below the RTU minimum reports the whole frame
    // length: 0 for no bytes, 3 for unit id plus CRC alone. A PDU too short for its function
    // reports the PDU length, such as 1 for a lone 03 or 4 for a four-byte FC16 echo. A lone 83
    // still decodes as an exception, with its missing code shown as 0x00.
    struct Case {
        Bytes request;
        Bytes reply;
        std::string expect;
    } cases[] = {
        {rd(3, 2), rtu("03 04 00 0A 01 02"), "registers 10 258"},
        {rd(4, 1), rtu("04 02 FF FF"), "registers 65535"},
        {rd(4, 0), rtu("04 00"), "registers"},
        {rd(2, 3), rtu("02 01 05"), "bits 101"},
        {rd(1, 10), rtu("01 02 05 02"), "bits 1010000001"},
        {rd(1, 16), rtu("01 02 FF 01"), "bits 1111111110000000"},
        // Data beyond the byte count is no error, and is not read.
        {rd(3, 1), rtu("03 02 00 01 00 02"), "registers 1"},
        {rd(1, 8), rtu("01 01 05 FF"), "bits 10100000"},
        // The byte count must be the one the quantity needs.
        {rd(3, 2), rtu("03 00"), "응답 바이트 수 불일치 (요청 수량에 맞는 값 4, 응답 0)"},
        {rd(3, 2), rtu("03 02 00 05"), "응답 바이트 수 불일치 (요청 수량에 맞는 값 4, 응답 2)"},
        {rd(3, 2), rtu("03 06 00 01 00 02 00 03"), "응답 바이트 수 불일치 (요청 수량에 맞는 값 4, 응답 6)"},
        {rd(3, 3), rtu("03 05 00 01 00 02 03"), "응답 바이트 수 불일치 (요청 수량에 맞는 값 6, 응답 5)"},
        {rd(4, 128), rtu("04 00"), "응답 바이트 수 불일치 (요청 수량에 맞는 값 256, 응답 0)"},
        {rd(1, 10), rtu("01 00"), "응답 바이트 수 불일치 (요청 수량에 맞는 값 2, 응답 0)"},
        {rd(1, 10), rtu("01 01 05"), "응답 바이트 수 불일치 (요청 수량에 맞는 값 2, 응답 1)"},
        {rd(2, 8), rtu("02 02 05 00"), "응답 바이트 수 불일치 (요청 수량에 맞는 값 1, 응답 2)"},
        // Fewer data bytes than the byte count says is told first.
        {rd(3, 2), rtu("03 06 00 01 00 02"), "응답 길이 오류 (기대 6, 실제 4)"},
        {rd(1, 9), rtu("01 02 FF"), "응답 길이 오류 (기대 2, 실제 1)"},
        {bytes_of("05 00 10 FF 00"), rtu("05 00 10 FF 00"), "write"},
        {bytes_of("06 00 10 12 34"), rtu("06 00 10 12 34"), "write"},
        {bytes_of("0F 00 13 00 0A 02 CD 01"), rtu("0F 00 13 00 0A"), "write"},
        {bytes_of("10 00 01 00 02 04 00 0A 01 02"), rtu("10 00 01 00 02"), "write"},
        {bytes_of("10 00 01 00 01 02 00 0A"), rtu("10 00 01 00"), "프레임이 너무 짧습니다 (4 바이트)"},
        {bytes_of("05 00 10 FF 00"), rtu("05"), "프레임이 너무 짧습니다 (1 바이트)"},
        {rd(3, 1), rtu("03"), "프레임이 너무 짧습니다 (1 바이트)"},
        {rd(3, 1), rtu("83 02"), "Modbus 예외: 잘못된 데이터 주소 (코드 0x02)"},
        {rd(3, 1), rtu("83"), "Modbus 예외: 알 수 없는 예외 (코드 0x00)"},
        {bytes_of("10 00 01 00 01 02 00 0A"), rtu("90 0B 99"), "Modbus 예외: 게이트웨이 대상 응답 없음 (코드 0x0B)"},
        // An exception for another function is a mismatch, not an exception.
        {rd(3, 1), rtu("84 02"), "응답 기능 코드 불일치 (요청 3, 응답 132)"},
        {rd(3, 1), rtu("04 02 00 00"), "응답 기능 코드 불일치 (요청 3, 응답 4)"},
        {rd(3, 1), bytes_of("01 83 02"), "응답이 짧습니다 (기대 5 바이트, 수신 3 바이트)"},
        {rd(3, 1), {}, "프레임이 너무 짧습니다 (0 바이트)"},
        {rd(3, 1), rtu_frame(1, {}), "프레임이 너무 짧습니다 (3 바이트)"},
        {rd(3, 1), bad_crc, crc_text},
    };
    // The reply hex is streamed on failure to identify the row. A bare 01 83 02 without a CRC is
    // ShortReply, because an exception frame needs 5 bytes. 84 is an exception for FC 4 and so
    // counts as a function mismatch.
    for (const auto& c : cases)
        EXPECT_EQ(outcome(ModbusFraming::Rtu, c.request, c.reply), c.expect)
            << to_hex(c.reply);
    // The unit id of the reply is not judged here (the exchange passes over another unit's).
    EXPECT_EQ(outcome(ModbusFraming::Rtu, rd(3, 1), rtu_frame(0xF7, bytes_of("03 02 00 09"))),
              "registers 9");
}

// The MBAP header is seven bytes: transaction id, protocol id, length and unit id. The protocol id
// must be 0, and a header with no PDU byte after it is too short. The PDU then follows the same
// rules as in RTU, so 04 04 00 01 promises 4 data bytes but carries 2.
TEST(ModbusReply, MbapChecksAndDecoding) {
    struct Case {
        Bytes request;
        Bytes reply;
        std::string expect;
    } cases[] = {
        {rd(3, 2), mbap_frame(0, 1, bytes_of("03 04 00 0A 00 0B")), "registers 10 11"},
        // Transaction and unit ids are not compared with the request's.
        {rd(3, 1), mbap_frame(0xBEEF, 0x33, bytes_of("03 02 12 34")), "registers 4660"},
        {bytes_of("06 00 01 00 03"), mbap_frame(5, 1, bytes_of("06 00 01 00 03")), "write"},
        {rd(3, 1), bytes_of("00 00 00 01 00 03 01 03 02 00 05"),
         "프로토콜 식별자 오류 (0x0001, 0 이어야 함)"},
        {rd(3, 1), bytes_of("00 00 FF FF 00 03 01 03 02 00 05"),
         "프로토콜 식별자 오류 (0xFFFF, 0 이어야 함)"},
        {rd(3, 1), bytes_of("00 00 00 00 00 01 01"), "프레임이 너무 짧습니다 (7 바이트)"},
        {rd(3, 1), bytes_of("00 00 00 00 00 00"), "프레임이 너무 짧습니다 (6 바이트)"},
        {rd(3, 1), mbap_frame(1, 1, bytes_of("83 03")), "Modbus 예외: 잘못된 데이터 값 (코드 0x03)"},
        {rd(4, 1), mbap_frame(1, 1, bytes_of("04 04 00 01")), "응답 길이 오류 (기대 4, 실제 2)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(ModbusFraming::Mbap, c.request, c.reply), c.expect) << to_hex(c.reply);
}

// A write reply confirms the write only when it repeats the request's
// address and value (FC 5, 6) or address and quantity (FC 15, 16), under
// both framings.
TEST(ModbusReply, WriteEchoComparedWithTheRequest) {
    // Each row runs under RTU and under MBAP with the same expected text. The address is compared
    // first, then the FC 5 and 6 value as a raw 16-bit word or the FC 15 and 16 quantity.
    struct Case {
        const char* request;
        const char* reply;
        const char* expect;
    } cases[] = {
        // Control rows: the echo a standard device sends.
        {"05 00 10 FF 00", "05 00 10 FF 00", "write"},
        {"05 FF FF 00 00", "05 FF FF 00 00", "write"},
        {"06 00 10 12 34", "06 00 10 12 34", "write"},
        {"0F 00 13 00 0A 02 CD 01", "0F 00 13 00 0A", "write"},
        {"10 00 01 00 02 04 00 0A 01 02", "10 00 01 00 02", "write"},
        // Bytes after the echo are not judged, as after a read's data.
        {"06 00 10 12 34", "06 00 10 12 34 99", "write"},
        {"05 00 10 FF 00", "05 00 11 FF 00", "응답 주소 불일치 (요청 16, 응답 17)"},
        {"05 00 10 FF 00", "05 00 10 00 00", "응답 코일 값 불일치 (요청 0xFF00, 응답 0x0000)"},
        {"05 00 10 00 00", "05 00 10 12 34", "응답 코일 값 불일치 (요청 0x0000, 응답 0x1234)"},
        {"06 00 10 12 34", "06 00 01 12 34", "응답 주소 불일치 (요청 16, 응답 1)"},
        {"06 00 10 12 34", "06 00 10 12 35", "응답 값 불일치 (요청 4660, 응답 4661)"},
        // The address is told first when both differ.
        {"06 00 10 12 34", "06 00 11 00 00", "응답 주소 불일치 (요청 16, 응답 17)"},
        {"0F 00 13 00 0A 02 CD 01", "0F 00 14 00 0A", "응답 주소 불일치 (요청 19, 응답 20)"},
        {"0F 00 13 00 0A 02 CD 01", "0F 00 13 00 08", "응답 수량 불일치 (요청 10, 응답 8)"},
        {"10 00 01 00 02 04 00 0A 01 02", "10 00 01 00 03", "응답 수량 불일치 (요청 2, 응답 3)"},
        {"10 00 01 00 02 04 00 0A 01 02", "10 FF FF 00 02", "응답 주소 불일치 (요청 1, 응답 65535)"},
        // An exception is still an exception, not a mismatch.
        {"06 00 10 12 34", "86 02", "Modbus 예외: 잘못된 데이터 주소 (코드 0x02)"},
    };
    for (const auto& c : cases) {
        const Bytes request = bytes_of(c.request);
        EXPECT_EQ(outcome(ModbusFraming::Rtu, request, rtu_frame(1, bytes_of(c.reply))), c.expect)
            << c.request << " / " << c.reply;
        EXPECT_EQ(outcome(ModbusFraming::Mbap, request, mbap_frame(3, 1, bytes_of(c.reply))),
                  c.expect)
            << c.request << " / " << c.reply;
    }
}

// An RTU reply that stopped before the end its function code and byte count
// give is short, not a CRC error; one whose function code is not the
// request's keeps the other checks' verdicts.
TEST(ModbusReply, CutRtuReplyIsCalledShort) {
    const Bytes whole = rtu_frame(1, bytes_of("03 04 00 0A 00 0B"));  // 9 bytes
    // cut(n) keeps the first n bytes. From three bytes on, the unit id, function code and byte
    // count fix the length at 3 + 4 + 2 = 9, so anything shorter is ShortReply with both lengths.
    const auto cut = [&](std::size_t n) { return Bytes(whole.begin(), whole.begin() + n); };
    // An FC16 echo has a fixed length: unit id, five PDU bytes and two CRC bytes, 8 in all.
    const Bytes write = rtu_frame(1, bytes_of("10 00 01 00 02"));
    // In the last row the request is FC 4 but the frame says FC 3, so no length rule applies. The
    // frame's last two bytes, whole[6] and whole[7], are taken low byte first as the CRC and
    // compared with the CRC of the first six bytes. The result is a Crc error, not ShortReply.
    struct Case {
        Bytes request;
        Bytes reply;
        std::string expect;
    } cases[] = {
        {rd(3, 2), whole, "registers 10 11"},
        {rd(3, 2), cut(8), "응답이 짧습니다 (기대 9 바이트, 수신 8 바이트)"},
        {rd(3, 2), cut(5), "응답이 짧습니다 (기대 9 바이트, 수신 5 바이트)"},
        {rd(3, 2), cut(3), "응답이 짧습니다 (기대 9 바이트, 수신 3 바이트)"},
        // Two bytes give no length yet.
        {rd(3, 2), cut(2), "프레임이 너무 짧습니다 (2 바이트)"},
        {bytes_of("10 00 01 00 02 04 00 0A 01 02"), Bytes(write.begin(), write.begin() + 6),
         "응답이 짧습니다 (기대 8 바이트, 수신 6 바이트)"},
        {rd(3, 2), bytes_of("01 83 02 C0"), "응답이 짧습니다 (기대 5 바이트, 수신 4 바이트)"},
        // Another function code: its length rule is not this reply's, so the CRC speaks.
        {rd(4, 2), cut(8), modbus_error_text({ModbusError::Crc{
                                static_cast<std::uint16_t>(whole[6] | whole[7] << 8),
                                modbus_crc16(std::span(whole).first(6))}})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(ModbusFraming::Rtu, c.request, c.reply), c.expect) << to_hex(c.reply);
}

TEST(ModbusReply, EmptyPduAndFrameViews) {
    // An empty PDU is reported as FrameTooShort{0} rather than having a function code read from
    // it.
    auto empty = decode_modbus_reply_pdu(rd(3, 1), {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), ModbusError{ModbusError::FrameTooShort{0}});

    const Bytes frame = rtu_frame(9, bytes_of("03 02 00 01"));
    // check_rtu_frame splits off the unit id and the trailing CRC and returns the PDU between
    // them.
    auto rtu = check_rtu_frame(frame);
    ASSERT_TRUE(rtu);
    EXPECT_EQ(rtu->unit_id, 9);
    EXPECT_EQ(to_hex(rtu->pdu), "03020001");
    // The smallest frame that passes: one PDU byte.
    const Bytes shortest = rtu_frame(0, bytes_of("07"));
    auto one = check_rtu_frame(shortest);
    ASSERT_TRUE(one);
    EXPECT_EQ(to_hex(one->pdu), "07");

    const Bytes tcp = mbap_frame(0x0007, 0x11, bytes_of("03 00 00 00 01"));
    auto mbap = check_mbap_frame(tcp);
    ASSERT_TRUE(mbap);
    EXPECT_EQ(mbap->transaction_id, 7);
    // The MBAP length counts the unit id plus the PDU: 1 + 5 = 6.
    EXPECT_EQ(mbap->length, 6);
    EXPECT_EQ(mbap->unit_id, 0x11);
    EXPECT_EQ(to_hex(mbap->pdu), "0300000001");
}

// Each ModbusError alternative has a fixed text with its fields inserted. Lengths print in
// decimal, the CRC and protocol id in four-digit uppercase hex, and exception codes in two-digit
// hex.
TEST(ModbusError, TextsAndExceptionNames) {
    EXPECT_EQ(modbus_error_text({ModbusError::FrameTooShort{12}}),
              "프레임이 너무 짧습니다 (12 바이트)");
    EXPECT_EQ(modbus_error_text({ModbusError::Crc{0x00AB, 0xC5CD}}),
              "CRC 오류 (수신 0x00AB, 계산 0xC5CD)");
    EXPECT_EQ(modbus_error_text({ModbusError::ProtocolId{0x10}}),
              "프로토콜 식별자 오류 (0x0010, 0 이어야 함)");
    EXPECT_EQ(modbus_error_text({ModbusError::Exception{0xFF}}),
              "Modbus 예외: 알 수 없는 예외 (코드 0xFF)");
    EXPECT_EQ(modbus_error_text({ModbusError::FunctionMismatch{16, 255}}),
              "응답 기능 코드 불일치 (요청 16, 응답 255)");
    EXPECT_EQ(modbus_error_text({ModbusError::LengthMismatch{250, 0}}),
              "응답 길이 오류 (기대 250, 실제 0)");
    EXPECT_EQ(modbus_error_text({ModbusError::ShortReply{260, 7}}),
              "응답이 짧습니다 (기대 260 바이트, 수신 7 바이트)");
    EXPECT_EQ(modbus_error_text({ModbusError::ByteCountMismatch{250, 0}}),
              "응답 바이트 수 불일치 (요청 수량에 맞는 값 250, 응답 0)");

    // Indexed by exception code 0 through 12. Codes 0, 7, 9 and 12 share the unknown-exception
    // name that 0xFF also gets above.
    const char* names[] = {
        "알 수 없는 예외",       "잘못된 기능 코드",          "잘못된 데이터 주소",
        "잘못된 데이터 값",      "슬레이브 장치 오류",        "확인(ACK) 처리 지연",
        "슬레이브 장치 사용 중", "알 수 없는 예외",           "메모리 패리티 오류",
        "알 수 없는 예외",       "게이트웨이 경로 사용 불가", "게이트웨이 대상 응답 없음",
        "알 수 없는 예외"};
    // code is a uint8_t and std::size(names) is 13, so the loop ends long before the type could
    // wrap.
    for (std::uint8_t code = 0; code < std::size(names); ++code)
        EXPECT_EQ(modbus_exception_name(code), names[code]) << int(code);
}
