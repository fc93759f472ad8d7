#pragma once
// An error found in a Cnet frame: a master's reply or a slave's request.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

namespace ostrada {

struct CnetError {
    struct FrameTooShort {
        std::size_t length;
        bool operator==(const FrameTooShort&) const = default;
    };
    struct UnexpectedHeader {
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
        std::uint8_t letter;
        bool operator==(const UnknownCommand&) const = default;
    };
    struct InvalidDevice {
        std::string device;
        bool operator==(const InvalidDevice&) const = default;
    };

    std::variant<FrameTooShort, UnexpectedHeader, EtxNotFound, EotNotFound, ResponseFormat,
                 RequestFormat, UnknownCommand, InvalidDevice>
        kind;
    bool operator==(const CnetError&) const = default;
};

std::string cnet_error_text(const CnetError& error);

}  // namespace ostrada
