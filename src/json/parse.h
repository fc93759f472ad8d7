#pragma once
// Parsing JSON text that comes from outside the program.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.h"

namespace ostrada::json {

// Deeper nesting than any argument record needs; it also keeps the recursive
// parts of the JSON library (writing, copying) far from the end of the stack.
inline constexpr std::size_t kMaxNesting = 256;

// The parsed value, or a text saying why the text is not one: not JSON, or
// arrays and objects nested more than `max_nesting` deep. Never throws.
Result<nlohmann::json, std::string> parse_text(std::string_view text,
                                               std::size_t max_nesting = kMaxNesting);

}  // namespace ostrada::json
