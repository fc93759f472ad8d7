#pragma once
// What a Modbus master request asks for, the PDU it sends, and the judging
// and decoding of the reply. Pure functions: the request command does the
// session lookup, the framing counter, the exchange and the logging.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "wire/modbus/codec.h"
#include "core/result.h"

namespace ostrada {

// The argument record of `modbus_request` (JSON keys as member names).
struct ModbusRequest {
    std::uint8_t unitId = 0;
    std::uint8_t function = 0;
    std::uint16_t address = 0;
    std::optional<std::uint16_t> quantity;  // reads only; absent means 1
    std::optional<std::vector<std::uint16_t>> values;
    std::optional<std::vector<bool>> coils;
    bool operator==(const ModbusRequest&) const = default;
};

// An error found in a received frame (a master's reply or a slave's request).
struct ModbusError {
    struct FrameTooShort {
        std::size_t length;
        bool operator==(const FrameTooShort&) const = default;
    };
    struct Crc {
        std::uint16_t received;
        std::uint16_t computed;
        bool operator==(const Crc&) const = default;
    };
    struct ProtocolId {
        std::uint16_t id;
        bool operator==(const ProtocolId&) const = default;
    };
    struct Exception {
        std::uint8_t code;
        bool operator==(const Exception&) const = default;
    };
    struct FunctionMismatch {
        std::uint8_t request;
        std::uint8_t reply;
        bool operator==(const FunctionMismatch&) const = default;
    };
    struct LengthMismatch {
        std::size_t expected;
        std::size_t actual;
        bool operator==(const LengthMismatch&) const = default;
    };

    // A read reply whose byte count is not the one the requested quantity
    // needs (ceil(q / 8) for bits, 2q for registers).
    struct ByteCountMismatch {
        std::size_t expected;
        std::size_t actual;
        bool operator==(const ByteCountMismatch&) const = default;
    };

    // A write reply that does not echo the request: another address, another
    // value (FC 5, 6) or another quantity (FC 15, 16). The device wrote
    // something else than was asked, or answered another request.
    struct EchoMismatch {
        enum class Field { Address, Value, CoilValue, Quantity };
        Field field;
        std::uint16_t request;
        std::uint16_t reply;
        bool operator==(const EchoMismatch&) const = default;
    };

    // An RTU reply cut off before the end that its own function code and
    // byte count give: fewer bytes came than the reply needs.
    struct ShortReply {
        std::size_t expected;
        std::size_t actual;
        bool operator==(const ShortReply&) const = default;
    };

    std::variant<FrameTooShort, Crc, ProtocolId, Exception, FunctionMismatch, LengthMismatch,
                 ByteCountMismatch, EchoMismatch, ShortReply>
        kind;
    bool operator==(const ModbusError&) const = default;
};

std::string modbus_error_text(const ModbusError& error);
// The name of an exception code; "알 수 없는 예외" for codes without one.
std::string_view modbus_exception_name(std::uint8_t code);

// How the request went out, and so how its reply is framed.
enum class ModbusFraming { Rtu, Mbap };

// The request PDU for a request record, or the reason it cannot be sent (the
// text that goes inside the invalid-request error).
Result<std::vector<std::uint8_t>, std::string> modbus_request_pdu(const ModbusRequest& request);

// A received RTU frame: more than 3 bytes, CRC matching. The PDU may be one byte.
Result<RtuFrameView, ModbusError> check_rtu_frame(std::span<const std::uint8_t> frame);
// A received MBAP frame: more than 7 bytes, protocol id 0.
Result<MbapFrameView, ModbusError> check_mbap_frame(std::span<const std::uint8_t> frame);

// Decoded reply data: registers for FC 3 and 4, bits for FC 1 and 2,
// neither for a write.
struct ModbusReplyValues {
    std::optional<std::vector<std::uint16_t>> registers;
    std::optional<std::vector<bool>> bits;
    bool operator==(const ModbusReplyValues&) const = default;
};

// The PDU checks of a reply to the request PDU `request` (as
// modbus_request_pdu built it): a read reply's byte count must be the one the
// requested quantity needs, and a write reply must echo the request's address
// and its value (FC 5, 6) or quantity (FC 15, 16). A reply's unit id and
// transaction id are not compared here: the exchange passes over replies
// that its framing shows to be another's.
Result<ModbusReplyValues, ModbusError> decode_modbus_reply_pdu(std::span<const std::uint8_t> request,
                                                               std::span<const std::uint8_t> pdu);

// The frame check and then the PDU checks of a whole reply. An RTU reply
// that fails its CRC, carries the request's function code (or its
// exception) and is shorter than its own fields say is refused as short.
Result<ModbusReplyValues, ModbusError> check_modbus_reply(ModbusFraming framing,
                                                          std::span<const std::uint8_t> request,
                                                          std::span<const std::uint8_t> reply);

}  // namespace ostrada
