// Modbus byte layouts: CRC, RTU and MBAP frames, request and reply PDUs, bit
// packing, the reply-length rule; cross-checked against pymodbus.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "bytes.h"
#include "process.h"
#include "core/hex.h"
#include "wire/modbus/codec.h"

using namespace ostrada;
using ostrada::test::Bytes;
using ostrada::test::bytes_of;

namespace {

Bytes ascii(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

}  // namespace

// Fails the build if the CRC lookup table's first, second or last entry changes.
static_assert(kModbusCrcTable[0] == 0x0000 && kModbusCrcTable[1] == 0xC0C1 &&
              kModbusCrcTable[255] == 0x4040);

TEST(ModbusCrc, KnownValues) {
    // "123456789" is the standard check input for CRC-16/MODBUS; empty input returns the initial
    // register value 0xFFFF untouched.
    EXPECT_EQ(modbus_crc16(ascii("123456789")), 0x4B37);
    EXPECT_EQ(modbus_crc16({}), 0xFFFF);
    // Frames from device manuals and the protocol's own examples: CRC low byte first on the wire.
    struct Case {
        const char* frame;
        const char* crc;
    } cases[] = {
        {"01 03 00 00 00 0A", "C5 CD"}, {"01 03 00 00 00 01", "84 0A"},
        {"11 03 00 6B 00 03", "76 87"}, {"01 03 02 00 00", "B8 44"},
        {"01 06 00 01 00 03", "98 0B"},
    };
    for (const auto& c : cases) {
        const Bytes body = bytes_of(c.frame);
        // The first byte is passed as the unit id and the rest as the PDU, so the frame must equal
        // the listed bytes plus two CRC bytes; for "01 03 00 00 00 0A" the CRC 0xCDC5 goes out as
        // C5 CD.
        const Bytes frame = rtu_frame(body[0], std::span(body).subspan(1));
        EXPECT_EQ(to_hex(frame), to_hex(body) + to_hex(bytes_of(c.crc))) << c.frame;
    }
}

TEST(ModbusFrames, RtuAndMbap) {
    const Bytes read_one = read_request_pdu(kFcReadHoldingRegisters, 0, 1);
    // Unit 01, PDU 03 0000 0001, then the CRC 0x0A84 low byte first as 84 0A.
    EXPECT_EQ(to_hex(rtu_frame(1, read_one)), "010300000001840A");
    // A frame of the unit id alone still carries its CRC.
    const Bytes alone = rtu_frame(7, {});
    ASSERT_EQ(alone.size(), 3u);
    // The two trailing bytes are read back little-endian and must equal the CRC of the unit byte
    // alone.
    EXPECT_EQ(alone[1] | (alone[2] << 8), modbus_crc16(Bytes{7}));

    // MBAP header: transaction id (2 bytes, big-endian), protocol id 0000, length 0006 counting
    // the unit byte plus the five PDU bytes, then the unit and the PDU.
    EXPECT_EQ(to_hex(mbap_frame(0, 1, read_one)), "000000000006010300000001");
    EXPECT_EQ(to_hex(mbap_frame(1, 1, read_one)), "000100000006010300000001");
    EXPECT_EQ(to_hex(mbap_frame(65535, 0x11, read_one)), "FFFF00000006110300000001");
    // With an empty PDU the length field drops to 0001 (the unit byte only).
    EXPECT_EQ(to_hex(mbap_frame(0x1234, 0, {})),
              "123400000001"
              "00");
}

TEST(ModbusPdus, RequestLayouts) {
    // Read requests are function code, address and quantity, each 16-bit big-endian; a zero
    // quantity is encoded as given, not refused.
    EXPECT_EQ(to_hex(read_request_pdu(kFcReadCoils, 0x0013, 0)), "0100130000");
    EXPECT_EQ(to_hex(read_request_pdu(kFcReadInputRegisters, 0xFFFF, 0xFFFF)), "04FFFFFFFF");
    // A single coil is written as FF00 for on and 0000 for off.
    EXPECT_EQ(to_hex(write_coil_pdu(0x00AC, true)), "0500ACFF00");
    EXPECT_EQ(to_hex(write_coil_pdu(0x00AC, false)), "0500AC0000");
    EXPECT_EQ(to_hex(write_register_pdu(1, 0xBEEF)), "060001BEEF");

    auto coils =
        write_coils_pdu(19, {true, false, true, true, false, false, true, true, true, false});
    ASSERT_TRUE(coils);
    // Quantity 000A, byte count 02, then the bits least significant first: 1,0,1,1,0,0,1,1 packs
    // to 0xCD and the remaining 1,0 to 0x01.
    EXPECT_EQ(to_hex(*coils), "0F0013000A02CD01");
    auto regs = write_registers_pdu(1, std::vector<std::uint16_t>{10, 258});
    ASSERT_TRUE(regs);
    // Quantity 0002, byte count 04, then each value big-endian: 10 is 000A, 258 is 0102.
    EXPECT_EQ(to_hex(*regs), "100001000204000A0102");
}

TEST(ModbusPdus, ListsBeyondOneRequestAreRefused) {
    auto most_coils = write_coils_pdu(0, std::vector<bool>(kMaxWriteCoils, true));
    ASSERT_TRUE(most_coils);
    // Six header bytes (function code, address, quantity, byte count) plus 1968 coils packed into
    // 246 bytes.
    EXPECT_EQ(most_coils->size(), 6 + 246u);
    EXPECT_EQ((*most_coils)[5], 246);  // byte count

    auto too_many_coils = write_coils_pdu(0, std::vector<bool>(kMaxWriteCoils + 1, true));
    ASSERT_FALSE(too_many_coils);
    EXPECT_EQ(too_many_coils.error(), "FC15: 코일은 한 번에 1968개까지 쓸 수 있습니다 (1969개)");

    auto most_regs = write_registers_pdu(0, std::vector<std::uint16_t>(kMaxWriteRegisters, 1));
    ASSERT_TRUE(most_regs);
    // 123 registers of two bytes each also give a byte count of 246.
    EXPECT_EQ((*most_regs)[5], 246);

    // 128 registers would wrap the byte count to 0; 124 would still fit it but not the protocol.
    for (std::size_t n : {kMaxWriteRegisters + 1, std::size_t{128}}) {
        auto refused = write_registers_pdu(0, std::vector<std::uint16_t>(n, 1));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "FC16: 레지스터는 한 번에 123개까지 쓸 수 있습니다 (" +
                                       std::to_string(n) + "개)");
    }
}

TEST(ModbusPdus, ReplyLayouts) {
    // Nine bits need two data bytes; the byte count 02 follows the function code.
    EXPECT_EQ(to_hex(bits_response(kFcReadCoils,
                                   {true, false, true, true, false, false, true, true, true})),
              "0102CD01");
    EXPECT_EQ(to_hex(bits_response(kFcReadDiscreteInputs, {})), "0200");
    EXPECT_EQ(
        to_hex(registers_response(kFcReadHoldingRegisters, std::vector<std::uint16_t>{0, 0x1234})),
        "030400001234");
    EXPECT_EQ(to_hex(registers_response(kFcReadInputRegisters, {})), "0400");
    // An exception reply sets the high bit of the function code: 0x10 becomes 0x90, followed by
    // the exception code.
    EXPECT_EQ(to_hex(exception_response(kFcWriteMultipleRegisters, 2)), "9002");
}

TEST(ModbusBits, PackUnpackAndWords) {
    EXPECT_EQ(to_hex(pack_bits(std::vector<bool>(9, true))), "FF01");
    EXPECT_EQ(to_hex(pack_bits({true, false, true})), "05");
    EXPECT_TRUE(pack_bits({}).empty());

    const std::vector<bool> ten{true, false, true, false, false, false, false, false, false, false};
    // Bits beyond the supplied bytes come out false, so one byte can fill a list of ten.
    EXPECT_EQ(unpack_bits(bytes_of("05"), 10), ten);
    EXPECT_EQ(unpack_bits({}, 3), std::vector<bool>(3, false));
    EXPECT_TRUE(unpack_bits(bytes_of("FF"), 0).empty());
    // 0x80 sets only the eighth bit of the first byte and 0x01 the first bit of the second, giving
    // true at indexes 7 and 8.
    EXPECT_EQ(unpack_bits(bytes_of("80 01"), 9),
              (std::vector<bool>{false, false, false, false, false, false, false, true, true}));

    // Bytes are taken in big-endian pairs (0001 is 1, 0203 is 515); a trailing odd byte is
    // dropped.
    EXPECT_EQ(be_words(bytes_of("00 01 02 03 04")), (std::vector<std::uint16_t>{1, 515}));
    EXPECT_TRUE(be_words(bytes_of("FF")).empty());

    // A fixed seed keeps the round trip reproducible over lengths 0 to 39, including lengths that
    // are not whole bytes.
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        std::vector<bool> bits(rng() % 40);
        for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = rng() & 1;
        EXPECT_EQ(unpack_bits(pack_bits(bits), bits.size()), bits);
    }
}

// The full RTU reply length is known from the first bytes gathered, or nullopt while too few have
// arrived or the function code is not handled.
TEST(ModbusReplyLength, ByFunctionCode) {
    struct Case {
        const char* gathered;
        std::optional<std::size_t> length;
    } cases[] = {
        {"", std::nullopt},
        {"01", std::nullopt},
        {"01 83", 5},
        {"01 FF", 5},
        {"01 03", std::nullopt},
        {"01 03 04", 9},
        {"01 01 00", 5},
        {"01 02 FF", 260},
        {"01 05", 8},
        {"01 06", 8},
        {"01 0F", 8},
        {"01 10", 8},
        {"01 00 00 00", std::nullopt},
        {"01 07 00", std::nullopt},
        {"01 11 00", std::nullopt},
        {"01 7F 00", std::nullopt},
    };
    // "01 83" (high bit set) is an exception: unit, code, exception code and CRC make 5; "01 03
    // 04" is 3 header bytes, 4 data and 2 CRC, so 9; "01 02 FF" gives 3 + 255 + 2 = 260; write
    // echoes are always 8.
    for (const auto& c : cases)
        EXPECT_EQ(rtu_reply_length(bytes_of(c.gathered)), c.length) << c.gathered;
}

// pymodbus builds the same requests and frames; both must agree byte for byte.
TEST(ModbusPeer, FramesAndCrcAgreeWithPymodbus) {
    // The script prints "ready" once its imports succeed, then answers each stdin line: "crc
    // <hex>" with the CRC as four hex digits, and "req fc unit tid addr arg" with the RTU frame
    // and the MBAP frame on one line.
    static const char* kScript = R"PY(
import sys
from pymodbus.utilities import computeCRC
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.factory import ClientDecoder
from pymodbus.bit_read_message import ReadCoilsRequest, ReadDiscreteInputsRequest
from pymodbus.bit_write_message import WriteSingleCoilRequest, WriteMultipleCoilsRequest
from pymodbus.register_read_message import ReadHoldingRegistersRequest, ReadInputRegistersRequest
from pymodbus.register_write_message import WriteSingleRegisterRequest, WriteMultipleRegistersRequest
rtu = ModbusRtuFramer(ClientDecoder())
tcp = ModbusSocketFramer(ClientDecoder())
print("ready", flush=True)
for line in sys.stdin:
    f = line.split()
    if f[0] == "crc":
        print("%04X" % computeCRC(bytes.fromhex(f[1]) if len(f) > 1 else b""), flush=True)
        continue
    fc, unit, tid, addr = (int(x) for x in f[1:5])
    arg = f[5]
    if fc in (1, 2, 3, 4):
        cls = {1: ReadCoilsRequest, 2: ReadDiscreteInputsRequest,
               3: ReadHoldingRegistersRequest, 4: ReadInputRegistersRequest}[fc]
        req = cls(addr, int(arg), unit=unit)
    elif fc == 5:
        req = WriteSingleCoilRequest(addr, arg == "1", unit=unit)
    elif fc == 6:
        req = WriteSingleRegisterRequest(addr, int(arg), unit=unit)
    elif fc == 15:
        req = WriteMultipleCoilsRequest(addr, [c == "1" for c in arg.split(",")], unit=unit)
    else:
        req = WriteMultipleRegistersRequest(addr, [int(v) for v in arg.split(",")], unit=unit)
    req.transaction_id = tid
    mbap = tcp.buildPacket(req).hex().upper()  # the RTU framer overwrites the transaction id
    print(rtu.buildPacket(req).hex().upper(), mbap, flush=True)
)PY";
    auto py = test::Child::spawn({"/usr/bin/python3", "-c", kScript});
    // A missing "ready" within 20 seconds means the imports failed, so the comparison cannot run.
    ASSERT_EQ(py.read_line(std::chrono::seconds(20)), "ready")
        << "pymodbus is not usable from /usr/bin/python3";

    std::mt19937 rng(20240611);
    std::vector<std::string> expected;
    std::ostringstream input;
    // Data lengths run from 0 to 299; an empty string sends just "crc", which the script handles
    // through its length check.
    for (int i = 0; i < 200; ++i) {
        Bytes data(rng() % 300);
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
        input << "crc " << to_hex(data) << "\n";
        // pymodbus writes the CRC high byte first.
        const std::uint16_t crc = modbus_crc16(data);
        // The expected four hex digits are our CRC with its two bytes swapped.
        expected.push_back(to_hex(
            Bytes{static_cast<std::uint8_t>(crc & 0xFF), static_cast<std::uint8_t>(crc >> 8)}));
    }
    // Cycling by i % 8 gives each function code 50 requests.
    const std::uint8_t codes[] = {1, 2, 3, 4, 5, 6, 15, 16};
    for (int i = 0; i < 400; ++i) {
        const std::uint8_t fc = codes[i % 8];
        const auto unit = static_cast<std::uint8_t>(rng());
        // The first two requests pin the transaction id to its extremes, 0 and 65535.
        const auto tid = static_cast<std::uint16_t>(i == 0 ? 0 : i == 1 ? 65535 : rng());
        const auto addr = static_cast<std::uint16_t>(rng());
        Bytes pdu;
        std::string arg;
        if (fc <= 4) {
            // Quantities run from 1 to 2000; only the encoding is compared here, not whether a
            // device would accept them.
            const auto quantity = static_cast<std::uint16_t>(1 + rng() % 2000);
            pdu = read_request_pdu(fc, addr, quantity);
            arg = std::to_string(quantity);
        } else if (fc == 5) {
            const bool on = rng() & 1;
            pdu = write_coil_pdu(addr, on);
            arg = on ? "1" : "0";
        } else if (fc == 6) {
            const auto value = static_cast<std::uint16_t>(rng());
            pdu = write_register_pdu(addr, value);
            arg = std::to_string(value);
        } else if (fc == 15) {
            std::vector<bool> coils(1 + rng() % kMaxWriteCoils);
            for (std::size_t k = 0; k < coils.size(); ++k) {
                coils[k] = rng() & 1;
                arg += (k ? "," : "") + std::string(coils[k] ? "1" : "0");
            }
            // The coil count is at most kMaxWriteCoils, so the result holds a PDU.
            pdu = write_coils_pdu(addr, coils).value();
        } else {
            std::vector<std::uint16_t> values(1 + rng() % kMaxWriteRegisters);
            for (std::size_t k = 0; k < values.size(); ++k) {
                values[k] = static_cast<std::uint16_t>(rng());
                arg += (k ? "," : "") + std::to_string(values[k]);
            }
            pdu = write_registers_pdu(addr, values).value();
        }
        // Fields follow the order the script unpacks: function code, unit, transaction id,
        // address, then the argument.
        input << "req " << int(fc) << " " << int(unit) << " " << tid << " " << addr << " " << arg
              << "\n";
        // Expected line matches the script's output: RTU frame, a space, then the MBAP frame.
        expected.push_back(to_hex(rtu_frame(unit, pdu)) + " " + to_hex(mbap_frame(tid, unit, pdu)));
    }
    ASSERT_TRUE(py.write(input.str()));
    // Closing stdin ends the script's input loop so it exits once all answers are printed.
    py.close_stdin();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        auto line = py.read_line(std::chrono::seconds(20));
        ASSERT_TRUE(line) << "pymodbus stopped answering at line " << i;
        // Answers arrive in the order the inputs were written, so line i is compared with
        // expected[i].
        ASSERT_EQ(*line, expected[i]) << "line " << i;
    }
    // The script must exit with status 0 within five seconds after its last answer.
    EXPECT_EQ(py.wait(std::chrono::seconds(5)), 0);
}
