#pragma once
// Text rules of Cnet fields: UTF-8 checks, the lossy reading of received
// fields, and the preparation of device names and data texts (white space
// trimmed at both ends, full Unicode upper case).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "wire/utf8.h"

namespace ostrada {

// Without the Unicode white space at both ends.
std::string_view trim_unicode_white_space(std::string_view text);

// The full Unicode upper-case mapping (ß becomes SS). Bytes that are not
// valid UTF-8 are kept as they are.
std::string unicode_upper(std::string_view text);

// A device name or data text as it goes into a frame: trimmed, upper case.
std::string cnet_prepare_text(std::string_view text);

}  // namespace ostrada
