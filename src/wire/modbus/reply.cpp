/*
 * Builds the request PDU from a request record, checks a received reply first by its framing and
 * then by its PDU, and turns every ModbusError into display text. check_modbus_reply runs
 * check_rtu_frame or check_mbap_frame to get a PDU view into the reply's own bytes.
 * decode_modbus_reply_pdu then compares that PDU with the request PDU that modbus_request_pdu
 * built, so the request span must be that PDU, function code first. No state is kept between
 * calls, and frame views borrow the reply's bytes, so they must not outlive it.
 */
#include "wire/modbus/reply.h"

#include "core/hex.h"

namespace ostrada {

namespace {

// Fills exactly digits characters from right to left, shifting value down four bits for each one,
// so the result has a fixed width: 4 digits for CRCs and protocol ids, 2 for exception codes.
std::string hex_fixed(unsigned value, int digits) {
    std::string out(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        out[static_cast<std::size_t>(i)] = hex_digit(value);
    return out;
}

// The usual overload-set helper. One type inherits every lambda's call operator, so std::visit
// picks the lambda that fits each alternative, and the deduction guide below lets it be built from
// the lambdas without naming their types.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// FC 1 to 4 are the reads, and decode_modbus_reply_pdu judges every other code as a write.
bool is_read(std::uint8_t function) {
    return function >= kFcReadCoils && function <= kFcReadInputRegisters;
}

// A 16-bit field of a PDU; 0 where the PDU is too short to hold it.
std::uint16_t field_at(std::span<const std::uint8_t> pdu, std::size_t offset) {
    if (pdu.size() < offset + 2) return 0;
    // Big-endian, high byte first, as every 16-bit Modbus field is.
    return static_cast<std::uint16_t>((pdu[offset] << 8) | pdu[offset + 1]);
}

std::string_view echo_field_name(ModbusError::EchoMismatch::Field field) {
    switch (field) {
        case ModbusError::EchoMismatch::Field::Address:
            return "주소";
        case ModbusError::EchoMismatch::Field::Value:
            return "값";
        case ModbusError::EchoMismatch::Field::CoilValue:
            return "코일 값";
        case ModbusError::EchoMismatch::Field::Quantity:
            return "수량";
    }
    // Reached only for a value outside the four enumerators, which the switch does not cover.
    return "값";
}

}  // namespace

// 0x00, 0x07, 0x09 and codes above 0x0B fall to the default name.
std::string_view modbus_exception_name(std::uint8_t code) {
    switch (code) {
        case 0x01:
            return "잘못된 기능 코드";
        case 0x02:
            return "잘못된 데이터 주소";
        case 0x03:
            return "잘못된 데이터 값";
        case 0x04:
            return "슬레이브 장치 오류";
        case 0x05:
            return "확인(ACK) 처리 지연";
        case 0x06:
            return "슬레이브 장치 사용 중";
        case 0x08:
            return "메모리 패리티 오류";
        case 0x0A:
            return "게이트웨이 경로 사용 불가";
        case 0x0B:
            return "게이트웨이 대상 응답 없음";
        default:
            return "알 수 없는 예외";
    }
}

std::string modbus_error_text(const ModbusError& error) {
    // Every alternative of the variant has its own lambda. Each lambda builds a std::string by
    // adding literals to std::string pieces, so all of them return the same type, as std::visit
    // requires. CRCs and protocol ids show in hex, and counts and function codes show in decimal.
    return std::visit(
        Overload{
            [](const ModbusError::FrameTooShort& e) {
                return "프레임이 너무 짧습니다 (" + std::to_string(e.length) + " 바이트)";
            },
            [](const ModbusError::Crc& e) {
                return "CRC 오류 (수신 0x" + hex_fixed(e.received, 4) + ", 계산 0x" +
                       hex_fixed(e.computed, 4) + ")";
            },
            [](const ModbusError::ProtocolId& e) {
                return "프로토콜 식별자 오류 (0x" + hex_fixed(e.id, 4) + ", 0 이어야 함)";
            },
            [](const ModbusError::Exception& e) {
                return "Modbus 예외: " + std::string(modbus_exception_name(e.code)) + " (코드 0x" +
                       hex_fixed(e.code, 2) + ")";
            },
            [](const ModbusError::FunctionMismatch& e) {
                return "응답 기능 코드 불일치 (요청 " + std::to_string(e.request) + ", 응답 " +
                       std::to_string(e.reply) + ")";
            },
            [](const ModbusError::LengthMismatch& e) {
                return "응답 길이 오류 (기대 " + std::to_string(e.expected) + ", 실제 " +
                       std::to_string(e.actual) + ")";
            },
            [](const ModbusError::EchoMismatch& e) {
                // A coil's value field is a code (FF 00 or 00 00), so it reads in hexadecimal.
                const bool code = e.field == ModbusError::EchoMismatch::Field::CoilValue;
                // For example, a coil echo of 0xFF00 against 0 shows both as 0x and four hex
                // digits, while a register value of 65280 stays decimal.
                const auto show = [code](std::uint16_t v) {
                    return code ? "0x" + hex_fixed(v, 4) : std::to_string(v);
                };
                return "응답 " + std::string(echo_field_name(e.field)) + " 불일치 (요청 " +
                       show(e.request) + ", 응답 " + show(e.reply) + ")";
            },
            [](const ModbusError::ShortReply& e) {
                return "응답이 짧습니다 (기대 " + std::to_string(e.expected) + " 바이트, 수신 " +
                       std::to_string(e.actual) + " 바이트)";
            },
            [](const ModbusError::ByteCountMismatch& e) {
                return "응답 바이트 수 불일치 (요청 수량에 맞는 값 " + std::to_string(e.expected) +
                       ", 응답 " + std::to_string(e.actual) + ")";
            },
        },
        error.kind);
}

// Only the fields that a function code uses are read, and the rest of the record is ignored. An
// unknown function code is refused with its decimal number in the text.
Result<std::vector<std::uint8_t>, std::string> modbus_request_pdu(const ModbusRequest& request) {
    const auto& values = request.values;
    const auto& coils = request.coils;
    switch (request.function) {
        case kFcReadCoils:
        case kFcReadDiscreteInputs:
        case kFcReadHoldingRegisters:
        case kFcReadInputRegisters:
            // A read's quantity is not held to kMaxReadBits or kMaxReadRegisters here, and an
            // absent quantity sends 1.
            return read_request_pdu(request.function, request.address,
                                    request.quantity.value_or(1));
        case kFcWriteSingleCoil:
            // The coil list wins; a register value stands in for it, any non-zero meaning on.
            if (coils && !coils->empty()) return write_coil_pdu(request.address, coils->front());
            if (values && !values->empty())
                return write_coil_pdu(request.address, values->front() != 0);
            return fail(std::string("FC5: 코일 값이 필요합니다"));
        case kFcWriteSingleRegister:
            if (values && !values->empty())
                return write_register_pdu(request.address, values->front());
            return fail(std::string("FC6: 레지스터 값이 필요합니다"));
        case kFcWriteMultipleCoils:
            // An empty list is refused here, and a list over the protocol's limit is refused by
            // write_coils_pdu with its own text.
            if (!coils || coils->empty()) return fail(std::string("FC15: 코일 배열이 필요합니다"));
            return write_coils_pdu(request.address, *coils);
        case kFcWriteMultipleRegisters:
            if (!values || values->empty())
                return fail(std::string("FC16: 레지스터 배열이 필요합니다"));
            // As with FC 15, an empty list stops above, and write_registers_pdu refuses one longer
            // than kMaxWriteRegisters.
            return write_registers_pdu(request.address, *values);
        default:
            return fail("지원하지 않는 기능 코드 " + std::to_string(request.function));
    }
}

// The frame must exceed kRtuOverhead bytes, so at least one PDU byte remains. For example, a
// 6-byte frame has its CRC computed over bytes 0 to 3, and the received CRC is read as byte 4 plus
// byte 5 shifted up 8. On a match it yields unit id byte 0 and a 3-byte PDU from byte 1.
Result<RtuFrameView, ModbusError> check_rtu_frame(std::span<const std::uint8_t> frame) {
    if (frame.size() <= kRtuOverhead)
        return fail(ModbusError{ModbusError::FrameTooShort{frame.size()}});
    const std::size_t n = frame.size();
    const std::uint16_t computed = modbus_crc16(frame.first(n - 2));
    const std::uint16_t received = static_cast<std::uint16_t>(frame[n - 2] | (frame[n - 1] << 8));
    if (received != computed) return fail(ModbusError{ModbusError::Crc{received, computed}});
    return RtuFrameView{frame[0], frame.subspan(1, n - kRtuOverhead)};
}

// More than kMbapHeaderSize bytes means the whole header, length field included, is there for
// mbap_length, and the PDU has at least one byte.
Result<MbapFrameView, ModbusError> check_mbap_frame(std::span<const std::uint8_t> frame) {
    if (frame.size() <= kMbapHeaderSize)
        return fail(ModbusError{ModbusError::FrameTooShort{frame.size()}});
    MbapFrameView view;
    view.transaction_id = static_cast<std::uint16_t>((frame[0] << 8) | frame[1]);
    view.protocol_id = static_cast<std::uint16_t>((frame[2] << 8) | frame[3]);
    // The total that mbap_length gives, less the 6-byte prefix, is the length field's own value:
    // the PDU length plus one for the unit id.
    view.length = static_cast<std::uint16_t>(*mbap_length(frame) - kMbapLengthPrefixSize);
    view.unit_id = frame[6];
    view.pdu = frame.subspan(kMbapHeaderSize);
    // The fields are read before this check, but a non-zero protocol id still yields no view at
    // all.
    if (view.protocol_id != 0) return fail(ModbusError{ModbusError::ProtocolId{view.protocol_id}});
    return view;
}

// The checks run in a fixed order: empty PDU, exception reply, function code, then the write echo
// or the read byte count. The first check that fails is the error returned.
Result<ModbusReplyValues, ModbusError> decode_modbus_reply_pdu(std::span<const std::uint8_t> request,
                                                               std::span<const std::uint8_t> pdu) {
    const std::uint8_t function = request.empty() ? 0 : request[0];
    if (pdu.empty()) return fail(ModbusError{ModbusError::FrameTooShort{0}});
    // This is tested before the plain function match, because an exception reply's code differs
    // from the request's only by kModbusExceptionBit. A one-byte exception reply reports code 0.
    if (pdu[0] == (function | kModbusExceptionBit))
        return fail(ModbusError{ModbusError::Exception{pdu.size() > 1 ? pdu[1] : std::uint8_t{0}}});
    if (pdu[0] != function)
        return fail(ModbusError{ModbusError::FunctionMismatch{function, pdu[0]}});

    ModbusReplyValues out;
    if (!is_read(function)) {
        // A write reply needs at least 5 bytes: the function code, 2 address bytes and 2 value or
        // quantity bytes.
        if (pdu.size() <= 4) return fail(ModbusError{ModbusError::FrameTooShort{pdu.size()}});
        // A write's reply repeats the request's address and its value or
        // quantity; one that does not is no confirmation of this write.
        using Field = ModbusError::EchoMismatch::Field;
        // The request and reply PDUs of FC 5, 6, 15 and 16 both put the address at offset 1 and
        // the value or quantity at offset 3, so one offset serves both. A request too short for a
        // field reads 0 there.
        const auto differs = [&](Field field, std::size_t offset) -> std::optional<ModbusError> {
            const std::uint16_t asked = field_at(request, offset);
            const std::uint16_t echoed = field_at(pdu, offset);
            if (asked == echoed) return std::nullopt;
            return ModbusError{ModbusError::EchoMismatch{field, asked, echoed}};
        };
        // Any non-read code other than FC 5 and FC 6 is compared as a quantity.
        const Field second = function == kFcWriteSingleCoil       ? Field::CoilValue
                             : function == kFcWriteSingleRegister ? Field::Value
                                                                  : Field::Quantity;
        if (auto e = differs(Field::Address, 1)) return fail(std::move(*e));
        if (auto e = differs(second, 3)) return fail(std::move(*e));
        // A confirmed write carries no values, so both optionals stay empty.
        return out;
    }
    // The read request's quantity sits at offset 3, after the function code and the start address.
    const std::uint16_t quantity = field_at(request, 3);
    if (pdu.size() == 1) return fail(ModbusError{ModbusError::FrameTooShort{1}});
    const std::size_t byte_count = pdu[1];
    const auto data = pdu.subspan(2);
    // Too few data bytes for the byte count is an error. Bytes past the count are left out by
    // first(byte_count) below.
    if (data.size() < byte_count)
        return fail(ModbusError{ModbusError::LengthMismatch{byte_count, data.size()}});
    // A byte count other than the quantity's means the device answered
    // another request, or answered this one in part: values padded or cut
    // to fit would be shown as read when they were not.
    const bool bits = function == kFcReadCoils || function == kFcReadDiscreteInputs;
    // ceil(q / 8) for bits and 2q for registers: 10 coils need 2 bytes and 10 registers need 20.
    // Since the byte count is one byte, a register quantity above 127 needs more than 255 and
    // never matches.
    const std::size_t needed = bits ? (quantity + 7u) / 8u : 2u * quantity;
    if (byte_count != needed)
        return fail(ModbusError{ModbusError::ByteCountMismatch{needed, byte_count}});
    if (bits) {
        // unpack_bits returns exactly quantity booleans, so the last byte's spare bits are
        // dropped. For 10 coils from 2 bytes, it keeps bits 0 to 7 of the first byte and bits 0
        // and 1 of the second.
        out.bits = unpack_bits(data.first(byte_count), quantity);
    } else {
        // Here byte_count equals 2q and so is even, so be_words uses every byte.
        out.registers = be_words(data.first(byte_count));
    }
    return out;
}

Result<ModbusReplyValues, ModbusError> check_modbus_reply(ModbusFraming framing,
                                                          std::span<const std::uint8_t> request,
                                                          std::span<const std::uint8_t> reply) {
    std::span<const std::uint8_t> pdu;
    if (framing == ModbusFraming::Mbap) {
        auto view = check_mbap_frame(reply);
        if (!view) return fail(std::move(view).error());
        pdu = view->pdu;
    } else {
        auto view = check_rtu_frame(reply);
        if (!view) {
            // A reply cut off on the line fails its CRC (or is too short to
            // carry one), but the CRC is not what went wrong. Its length is
            // trusted only when its function code is the request's own (or
            // that one's exception): after a stray byte the rule reads
            // another byte as the function code. A reply whose CRC matches
            // is whole, and a byte count that says more is its own error.
            const std::uint8_t function = request.empty() ? 0 : request[0];
            // In an RTU frame, reply[1] is the function code that follows the unit id, so 2 bytes
            // are needed before it can be read.
            if (reply.size() >= 2 &&
                (reply[1] == function || reply[1] == (function | kModbusExceptionBit))) {
                const auto needed = rtu_reply_length(reply);
                // For example, if rtu_reply_length gives 9 and only 6 bytes came, the error is
                // ShortReply{9, 6}. When it gives nothing, or the reply is long enough, the CRC or
                // too-short error stands.
                if (needed && reply.size() < *needed)
                    return fail(ModbusError{ModbusError::ShortReply{*needed, reply.size()}});
            }
            return fail(std::move(view).error());
        }
        pdu = view->pdu;
    }
    return decode_modbus_reply_pdu(request, pdu);
}

}  // namespace ostrada
