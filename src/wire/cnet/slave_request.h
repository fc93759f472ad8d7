#pragma once
// A request frame as the Cnet slave receives it: ENQ, station, command
// letter, body, EOT. Whatever follows the EOT (a BCC or noise) is ignored.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "wire/cnet/error.h"
#include "core/result.h"

namespace ostrada {

struct CnetSlaveRequest {
    enum class Kind { ReadSingle, ReadBlock, WriteSingle, WriteBlock, Monitor };

    Kind kind = Kind::Monitor;
    std::uint8_t station = 0;
    bool bcc = false;  // the command letter came in lower case
    // ReadSingle: the device names, exactly as in the frame.
    std::vector<std::string> names;
    // WriteSingle: (device name, data text) pairs.
    std::vector<std::pair<std::string, std::string>> writes;
    // ReadBlock and WriteBlock.
    std::string device;
    std::uint8_t count = 0;
    std::string data;  // WriteBlock: the rest of the body
};

Result<CnetSlaveRequest, CnetError> parse_cnet_request(std::span<const std::uint8_t> frame);

}  // namespace ostrada
