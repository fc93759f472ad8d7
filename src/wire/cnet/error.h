/*
 * Declares CnetError, a variant of the kinds of fault found while decoding a Cnet frame, each kind
 * carrying the values its message needs. cnet_error_text turns one of them into text. Defaulted
 * equality on every alternative and on the wrapper lets two errors be compared by kind and by
 * content alike.
 */
#pragma once
// An error found in a Cnet frame: a master's reply or a slave's request.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace ostrada {

// One error is one alternative of kind. The structs hold data only; text is produced elsewhere.
struct CnetError {
    struct FrameTooShort {
        // The number of bytes the frame had.
        std::size_t length;
        bool operator==(const FrameTooShort&) const = default;
    };
    struct UnexpectedHeader {
        // The first byte of the frame.
        std::uint8_t byte;
        bool operator==(const UnexpectedHeader&) const = default;
    };
    struct EtxNotFound {
        bool operator==(const EtxNotFound&) const = default;
    };
    struct EotNotFound {
        bool operator==(const EotNotFound&) const = default;
    };
    struct ResponseFormat {
        bool operator==(const ResponseFormat&) const = default;
    };
    struct RequestFormat {
        bool operator==(const RequestFormat&) const = default;
    };
    struct UnknownCommand {
        // The command byte that was not recognised, kept raw so that unprintable bytes can be
        // shown.
        std::uint8_t letter;
        bool operator==(const UnknownCommand&) const = default;
    };
    struct InvalidDevice {
        // The device text exactly as it was given.
        std::string device;
        bool operator==(const InvalidDevice&) const = default;
    };

    // A reply that does not answer its request: what came and what was asked.
    struct StationMismatch {
        // Station numbers as parsed from two hex characters each.
        std::uint8_t received, expected;
        bool operator==(const StationMismatch&) const = default;
    };
    struct CommandMismatch {
        // The raw letter bytes; the expected letter includes the lower-case bit when a BCC was
        // asked for.
        std::uint8_t received, expected;
        bool operator==(const CommandMismatch&) const = default;
    };
    struct TypeMismatch {  // "SS" / "SB"
        std::string received, expected;
        bool operator==(const TypeMismatch&) const = default;
    };
    struct RegisterMismatch {  // a monitor's register number
        std::string received, expected;
        bool operator==(const RegisterMismatch&) const = default;
    };
    struct BlockCountMismatch {
        // Block counts as numbers, not as hex text.
        std::size_t received, expected;
        bool operator==(const BlockCountMismatch&) const = default;
    };
    struct DataLengthMismatch {
        std::size_t block;  // from 1, in request order
        std::size_t received, expected;  // bytes
        bool operator==(const DataLengthMismatch&) const = default;
    };
    struct BccMismatch {
        std::string received, computed;  // as written on the wire
        bool operator==(const BccMismatch&) const = default;
    };
    struct BccMissing {
        bool operator==(const BccMissing&) const = default;
    };
    struct NakFormat {
        bool operator==(const NakFormat&) const = default;
    };

    // The defaulted equality below compares the active alternative first and then its fields.
    std::variant<FrameTooShort, UnexpectedHeader, EtxNotFound, EotNotFound, ResponseFormat,
                 RequestFormat, UnknownCommand, InvalidDevice, StationMismatch, CommandMismatch,
                 TypeMismatch, RegisterMismatch, BlockCountMismatch, DataLengthMismatch,
                 BccMismatch, BccMissing, NakFormat>
        kind;
    bool operator==(const CnetError&) const = default;
};

std::string cnet_error_text(const CnetError& error);

}  // namespace ostrada
