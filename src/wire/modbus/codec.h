#pragma once
// Byte layouts of Modbus: request and reply PDUs, bit packing, the RTU frame
// with its CRC-16 and the MBAP frame of Modbus TCP. Pure functions only; the
// judging of a received reply lives in wire/modbus/reply.h.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace ostrada {

// Function codes served by the master and the simulator.
inline constexpr std::uint8_t kFcReadCoils = 0x01;
inline constexpr std::uint8_t kFcReadDiscreteInputs = 0x02;
inline constexpr std::uint8_t kFcReadHoldingRegisters = 0x03;
inline constexpr std::uint8_t kFcReadInputRegisters = 0x04;
inline constexpr std::uint8_t kFcWriteSingleCoil = 0x05;
inline constexpr std::uint8_t kFcWriteSingleRegister = 0x06;
inline constexpr std::uint8_t kFcWriteMultipleCoils = 0x0F;
inline constexpr std::uint8_t kFcWriteMultipleRegisters = 0x10;

// A reply's function code with this bit set is an exception reply.
inline constexpr std::uint8_t kModbusExceptionBit = 0x80;

// The value field of FC 5 for on and off.
inline constexpr std::uint16_t kCoilOnValue = 0xFF00;
inline constexpr std::uint16_t kCoilOffValue = 0x0000;

// The protocol's own limits on one request's item count.
inline constexpr std::size_t kMaxReadBits = 2000;
inline constexpr std::size_t kMaxReadRegisters = 125;
inline constexpr std::size_t kMaxWriteCoils = 1968;
inline constexpr std::size_t kMaxWriteRegisters = 123;

// RTU: unit id, PDU, CRC low byte, CRC high byte.
inline constexpr std::size_t kRtuOverhead = 3;
// The unit id every slave serves and none answers.
inline constexpr std::uint8_t kModbusBroadcastUnit = 0;
// MBAP: transaction id, protocol id and length (6 bytes) and then the unit id.
inline constexpr std::size_t kMbapLengthPrefixSize = 6;
inline constexpr std::size_t kMbapTransactionIdSize = 2;
inline constexpr std::size_t kMbapHeaderSize = 7;

// CRC-16/MODBUS: the reflected form (0xA001) of the polynomial 0x8005.
inline constexpr std::uint16_t kModbusCrcPolynomial = 0xA001;
inline constexpr std::uint16_t kModbusCrcInitial = 0xFFFF;

constexpr std::array<std::uint16_t, 256> make_modbus_crc_table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ kModbusCrcPolynomial)
                            : static_cast<std::uint16_t>(crc >> 1);
        table[i] = crc;
    }
    return table;
}
inline constexpr std::array<std::uint16_t, 256> kModbusCrcTable = make_modbus_crc_table();

// The CRC of an RTU frame's unit id and PDU; sent low byte first.
std::uint16_t modbus_crc16(std::span<const std::uint8_t> bytes);

// Unit id, PDU, CRC low byte, CRC high byte.
std::vector<std::uint8_t> rtu_frame(std::uint8_t unit_id, std::span<const std::uint8_t> pdu);

// Transaction id, protocol id 0, length = PDU length + 1, unit id, PDU.
std::vector<std::uint8_t> mbap_frame(std::uint16_t transaction_id, std::uint8_t unit_id,
                                     std::span<const std::uint8_t> pdu);

// FC 1 to 4: fc, start address, quantity. The quantity is sent as given.
std::vector<std::uint8_t> read_request_pdu(std::uint8_t function, std::uint16_t address,
                                           std::uint16_t quantity);
// FC 5: address, FF 00 for on or 00 00 for off.
std::vector<std::uint8_t> write_coil_pdu(std::uint16_t address, bool on);
// FC 6: address, value.
std::vector<std::uint8_t> write_register_pdu(std::uint16_t address, std::uint16_t value);

// FC 15 and FC 16 take their quantity from the list. A list longer than the
// protocol allows in one request (kMaxWriteCoils, kMaxWriteRegisters) would
// overflow or bend the byte-count field, so it is refused with the text that
// the request command shows inside its invalid-request error.
Result<std::vector<std::uint8_t>, std::string> write_coils_pdu(std::uint16_t address,
                                                               const std::vector<bool>& coils);
Result<std::vector<std::uint8_t>, std::string> write_registers_pdu(
    std::uint16_t address, std::span<const std::uint16_t> values);

// Boolean i is bit (i mod 8) of byte (i div 8); the last byte's spare bits are 0.
std::vector<std::uint8_t> pack_bits(const std::vector<bool>& bits);
// Exactly n booleans; bits past the end of the data read false.
std::vector<bool> unpack_bits(std::span<const std::uint8_t> data, std::size_t n);
// Consecutive big-endian 16-bit values; a trailing odd byte is ignored.
std::vector<std::uint16_t> be_words(std::span<const std::uint8_t> data);

// Simulator replies: fc, byte count, packed bits / big-endian registers.
std::vector<std::uint8_t> bits_response(std::uint8_t function, const std::vector<bool>& bits);
std::vector<std::uint8_t> registers_response(std::uint8_t function,
                                             std::span<const std::uint16_t> values);
// fc OR 0x80, exception code.
std::vector<std::uint8_t> exception_response(std::uint8_t function, std::uint8_t code);

// A received RTU frame split after its CRC matched.
struct RtuFrameView {
    std::uint8_t unit_id = 0;
    std::span<const std::uint8_t> pdu;
};

// A received MBAP frame's fields. The PDU is everything after the unit id:
// both readers of MBAP frames gather exactly the length the header gives.
struct MbapFrameView {
    std::uint16_t transaction_id = 0;
    std::uint16_t protocol_id = 0;
    std::uint16_t length = 0;
    std::uint8_t unit_id = 0;
    std::span<const std::uint8_t> pdu;
};

// How many bytes an MBAP frame has in all: the 6 bytes up to and including
// its length field, then as many as that field gives. Nothing before the
// length field is there. Every reader of MBAP frames takes its length here.
std::optional<std::size_t> mbap_length(std::span<const std::uint8_t> gathered);

// How many bytes a Modbus RTU request has, judged from its first bytes (unit
// id, function code, and for FC 15 and 16 the byte count at offset 6):
// 8 for FC 1 to 6, 9 + byte count for FC 15 and 16. Nothing while that is not
// yet known, or for any other function code (its length is not known here).
std::optional<std::size_t> rtu_request_length(std::span<const std::uint8_t> gathered);

// How many bytes a Modbus RTU reply has, judged from its first bytes (unit
// id, function code, byte count); nothing while that is not yet known or
// when the function code gives no length.
std::optional<std::size_t> rtu_reply_length(std::span<const std::uint8_t> gathered);

}  // namespace ostrada
