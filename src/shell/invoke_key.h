#pragma once
// The per-run key that every command message from the page must carry.
#include <string>
#include <string_view>

#include "core/result.h"

namespace ostrada {

// 16 bytes from the system's random source as 32 lower-case hex digits.
Result<std::string, std::string> make_invoke_key();

// Compares in time that depends only on the length, so that a guess learns
// nothing from how long a refusal took.
bool invoke_key_matches(std::string_view expected, std::string_view given);

}  // namespace ostrada
