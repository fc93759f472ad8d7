/*
 * Builds Modbus PDUs, RTU and MBAP frames, and slave responses, packs and unpacks coil bits, and
 * works out from gathered bytes how long an RTU request, RTU reply or MBAP frame will be. The
 * 16-bit fields of PDUs and of the MBAP header are written big-endian by `put_u16`, while the RTU
 * CRC is appended low byte first. Bits are packed least significant first within each byte. The
 * length functions return nothing until enough bytes have arrived to tell, and nothing for
 * function codes they do not handle.
 */
#include "wire/modbus/codec.h"

#include <algorithm>

namespace ostrada {

namespace {

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// For example, function 3 with a = 0x006B and b = 3 gives 03 00 6B 00 03.
std::vector<std::uint8_t> fixed_pdu(std::uint8_t function, std::uint16_t a, std::uint16_t b) {
    std::vector<std::uint8_t> pdu;
    pdu.reserve(5);
    pdu.push_back(function);
    put_u16(pdu, a);
    put_u16(pdu, b);
    return pdu;
}

// This appends one zeroed byte per started group of 8 bits, then sets bit i at byte i/8, position
// i%8. The bits 1,0,1,1 give the single byte 0x0D.
void append_packed_bits(std::vector<std::uint8_t>& out, const std::vector<bool>& bits) {
    const std::size_t first = out.size();
    out.resize(first + (bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) out[first + i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
}

}  // namespace

std::uint16_t modbus_crc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = kModbusCrcInitial;
    // The CRC is table-driven, with one lookup per byte on the low byte of crc XOR b.
    for (std::uint8_t b : bytes)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ kModbusCrcTable[(crc ^ b) & 0xFF]);
    return crc;
}

std::vector<std::uint8_t> rtu_frame(std::uint8_t unit_id, std::span<const std::uint8_t> pdu) {
    std::vector<std::uint8_t> frame;
    frame.reserve(pdu.size() + kRtuOverhead);
    frame.push_back(unit_id);
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    // The CRC covers the unit id and the PDU, and it is sent low byte first.
    const std::uint16_t crc = modbus_crc16(frame);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

std::vector<std::uint8_t> mbap_frame(std::uint16_t transaction_id, std::uint8_t unit_id,
                                     std::span<const std::uint8_t> pdu) {
    std::vector<std::uint8_t> frame;
    frame.reserve(pdu.size() + kMbapHeaderSize);
    put_u16(frame, transaction_id);
    // The protocol id is always 0.
    put_u16(frame, 0);
    // The length field is 16 bits wide; no PDU we build or answer comes near it.
    put_u16(frame, static_cast<std::uint16_t>(pdu.size() + 1));
    frame.push_back(unit_id);
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    return frame;
}

std::vector<std::uint8_t> read_request_pdu(std::uint8_t function, std::uint16_t address,
                                           std::uint16_t quantity) {
    return fixed_pdu(function, address, quantity);
}

std::vector<std::uint8_t> write_coil_pdu(std::uint16_t address, bool on) {
    return fixed_pdu(kFcWriteSingleCoil, address, on ? kCoilOnValue : kCoilOffValue);
}

std::vector<std::uint8_t> write_register_pdu(std::uint16_t address, std::uint16_t value) {
    return fixed_pdu(kFcWriteSingleRegister, address, value);
}

Result<std::vector<std::uint8_t>, std::string> write_coils_pdu(std::uint16_t address,
                                                               const std::vector<bool>& coils) {
    // A list over the limit is refused before anything is built, which keeps the quantity and
    // byte-count casts in range.
    if (coils.size() > kMaxWriteCoils)
        return fail("FC15: 코일은 한 번에 " + std::to_string(kMaxWriteCoils) +
                    "개까지 쓸 수 있습니다 (" + std::to_string(coils.size()) + "개)");
    std::vector<std::uint8_t> pdu;
    pdu.reserve(6 + (coils.size() + 7) / 8);
    pdu.push_back(kFcWriteMultipleCoils);
    put_u16(pdu, address);
    put_u16(pdu, static_cast<std::uint16_t>(coils.size()));
    // The byte count is the number of bytes needed for the bits, rounded up: 10 coils give 2.
    pdu.push_back(static_cast<std::uint8_t>((coils.size() + 7) / 8));
    append_packed_bits(pdu, coils);
    return pdu;
}

Result<std::vector<std::uint8_t>, std::string> write_registers_pdu(
    std::uint16_t address, std::span<const std::uint16_t> values) {
    if (values.size() > kMaxWriteRegisters)
        return fail("FC16: 레지스터는 한 번에 " + std::to_string(kMaxWriteRegisters) +
                    "개까지 쓸 수 있습니다 (" + std::to_string(values.size()) + "개)");
    std::vector<std::uint8_t> pdu;
    pdu.reserve(6 + 2 * values.size());
    pdu.push_back(kFcWriteMultipleRegisters);
    put_u16(pdu, address);
    put_u16(pdu, static_cast<std::uint16_t>(values.size()));
    // Each register takes two bytes, so 3 registers give a byte count of 6.
    pdu.push_back(static_cast<std::uint8_t>(2 * values.size()));
    for (std::uint16_t v : values) put_u16(pdu, v);
    return pdu;
}

std::vector<std::uint8_t> pack_bits(const std::vector<bool>& bits) {
    std::vector<std::uint8_t> out;
    append_packed_bits(out, bits);
    return out;
}

std::vector<bool> unpack_bits(std::span<const std::uint8_t> data, std::size_t n) {
    std::vector<bool> bits(n, false);
    // Bits beyond the data stay false. For example, n = 10 with one data byte leaves bits 8 and 9
    // false.
    const std::size_t present = std::min(n, data.size() * 8);
    for (std::size_t i = 0; i < present; ++i) bits[i] = (data[i / 8] >> (i % 8)) & 1;
    return bits;
}

std::vector<std::uint16_t> be_words(std::span<const std::uint8_t> data) {
    // An odd trailing byte is dropped.
    std::vector<std::uint16_t> words(data.size() / 2);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::uint16_t>((data[2 * i] << 8) | data[2 * i + 1]);
    return words;
}

std::vector<std::uint8_t> bits_response(std::uint8_t function, const std::vector<bool>& bits) {
    std::vector<std::uint8_t> pdu;
    pdu.reserve(2 + (bits.size() + 7) / 8);
    pdu.push_back(function);
    pdu.push_back(static_cast<std::uint8_t>((bits.size() + 7) / 8));
    append_packed_bits(pdu, bits);
    return pdu;
}

std::vector<std::uint8_t> registers_response(std::uint8_t function,
                                             std::span<const std::uint16_t> values) {
    std::vector<std::uint8_t> pdu;
    pdu.reserve(2 + 2 * values.size());
    pdu.push_back(function);
    pdu.push_back(static_cast<std::uint8_t>(2 * values.size()));
    for (std::uint16_t v : values) put_u16(pdu, v);
    return pdu;
}

std::vector<std::uint8_t> exception_response(std::uint8_t function, std::uint8_t code) {
    return {static_cast<std::uint8_t>(function | kModbusExceptionBit), code};
}

std::optional<std::size_t> rtu_reply_length(std::span<const std::uint8_t> gathered) {
    if (gathered.size() < 2) return std::nullopt;
    const std::uint8_t function = gathered[1];
    // unit id, fc, code, CRC
    if (function & kModbusExceptionBit) return 5;
    switch (function) {
        case kFcReadCoils:
        case kFcReadDiscreteInputs:
        case kFcReadHoldingRegisters:
        case kFcReadInputRegisters:
            // unit id, fc, byte count, data, CRC
            if (gathered.size() < 3) return std::nullopt;
            // The length is the byte count plus the unit id, function code, byte count and CRC. A
            // byte count of 6 gives 11.
            return static_cast<std::size_t>(gathered[2]) + 5;
        case kFcWriteSingleCoil:
        case kFcWriteSingleRegister:
        case kFcWriteMultipleCoils:
        case kFcWriteMultipleRegisters:
            // unit id, fc, address, value or quantity, CRC
            return 8;
        default:
            return std::nullopt;
    }
}

std::optional<std::size_t> mbap_length(std::span<const std::uint8_t> gathered) {
    if (gathered.size() < kMbapLengthPrefixSize) return std::nullopt;
    // The frame is the prefix up to the length field plus the big-endian length at bytes 4 and 5,
    // which counts the unit id and the PDU.
    return kMbapLengthPrefixSize + (static_cast<std::size_t>(gathered[4]) << 8 | gathered[5]);
}

std::optional<std::size_t> rtu_request_length(std::span<const std::uint8_t> gathered) {
    if (gathered.size() < 2) return std::nullopt;
    switch (gathered[1]) {
        case kFcReadCoils:
        case kFcReadDiscreteInputs:
        case kFcReadHoldingRegisters:
        case kFcReadInputRegisters:
        case kFcWriteSingleCoil:
        case kFcWriteSingleRegister:
            // unit id, fc, address, quantity or value, CRC
            return 8;
        case kFcWriteMultipleCoils:
        case kFcWriteMultipleRegisters:
            // unit id, fc, address, quantity, byte count, data, CRC
            if (gathered.size() < 7) return std::nullopt;
            // The 7 bytes in front of the data (unit id, function code, address, quantity, byte
            // count) and the 2 CRC bytes add 9. Writing 4 registers gives a byte count of 8 and a
            // frame of 17 bytes.
            return static_cast<std::size_t>(gathered[6]) + 9;
        default:
            return std::nullopt;
    }
}

}  // namespace ostrada
