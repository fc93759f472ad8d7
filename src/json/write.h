#pragma once
// JSON values appended to a text as they are made, with no document built
// first: for the payloads and answer lines written on every exchange. The
// text is byte for byte what the JSON library writes in its compact form
// (UTF-8 kept as it is, what is not UTF-8 replaced by U+FFFD).
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace ostrada::json {

void append_string(std::string& out, std::string_view text);
void append_integer(std::string& out, std::int64_t value);
// null when the value is not finite, as the library writes it.
void append_number(std::string& out, double value);

inline void append_null(std::string& out) { out += "null"; }

// The text, or null when there is none.
inline void append_optional(std::string& out, const std::optional<std::string>& text) {
    if (text)
        append_string(out, *text);
    else
        append_null(out);
}

// A whole value, as its compact dump would write it, keys in the value's own
// order.
void append_value(std::string& out, const nlohmann::ordered_json& value);

// `"key":`, for a key that needs no escaping.
inline void append_key(std::string& out, std::string_view key) {
    out += '"';
    out += key;
    out += "\":";
}

}  // namespace ostrada::json
