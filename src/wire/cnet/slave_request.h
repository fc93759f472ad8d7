#pragma once
// A request frame as the Cnet slave receives it: ENQ, station, command
// letter, body, EOT. Whatever follows the EOT (a BCC or noise) is ignored.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wire/cnet/error.h"
#include "core/result.h"

namespace ostrada {

// NAK codes a PLC answers with, as its manuals list them.
inline constexpr std::string_view kNakTooManyBlocks = "0003";
inline constexpr std::string_view kNakNameTooLong = "0004";
inline constexpr std::string_view kNakDataType = "0007";
inline constexpr std::string_view kNakBitData = "0011";
inline constexpr std::string_view kNakMonitor = "0090";
inline constexpr std::string_view kNakExecuteNumber = "0190";
inline constexpr std::string_view kNakRegisterNumber = "0290";
inline constexpr std::string_view kNakDeviceType = "1132";
inline constexpr std::string_view kNakDataSize = "1232";
inline constexpr std::string_view kNakExtraFrame = "1234";
inline constexpr std::string_view kNakMixedTypes = "1332";
inline constexpr std::string_view kNakNotHex = "1432";
inline constexpr std::string_view kNakAreaRange = "7132";

// The most blocks of one individual read or write, the longest device name,
// and the highest monitor register number.
inline constexpr std::size_t kCnetMaxBlocks = 16;
inline constexpr std::size_t kCnetMaxNameLength = 16;
inline constexpr std::uint8_t kCnetMaxMonitorNumber = 31;

struct CnetSlaveRequest {
    // Refused: the frame names this station but cannot be served as read;
    // `nakCode` says why.
    enum class Kind { ReadSingle, ReadBlock, WriteSingle, WriteBlock, Monitor, Refused };

    Kind kind = Kind::Monitor;
    std::uint8_t station = 0;
    bool bcc = false;         // the command letter came in lower case
    std::uint8_t letter = 0;  // the command letter as received
    // The command type ("SS" or "SB") or, for a monitor, the register number,
    // as received; empty when the frame ends before it. Every NAK repeats it.
    std::string field;
    // ReadSingle: the device names, exactly as in the frame.
    std::vector<std::string> names;
    // WriteSingle: (device name, data text) pairs.
    std::vector<std::pair<std::string, std::string>> writes;
    // ReadBlock and WriteBlock.
    std::string device;
    std::uint8_t count = 0;
    std::string data;  // WriteBlock: the rest of the body
    // Monitor: the register number, when the field is a number.
    std::optional<std::uint8_t> regNo;
    // Refused: the code to answer, and the frame error when the frame itself
    // could not be read to its end.
    std::string nakCode;
    std::optional<CnetError> error;
};

// An error only for a frame that cannot be answered at all: not starting with
// ENQ, without EOT, or without a readable station and a command letter.
Result<CnetSlaveRequest, CnetError> parse_cnet_request(std::span<const std::uint8_t> frame);

// The size type of a name that has a device's shape but a hexadecimal
// address with a letter in it ("%MWFFFFF": an address past any area), or
// nothing.
std::optional<char> cnet_out_of_area_name(std::string_view name);

}  // namespace ostrada
