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
#include <utility>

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

// One object written key by key, in the order of the calls; keys are the
// program's own names, which need no escaping. An absent value is null.
class ObjectText {
  public:
    explicit ObjectText(std::size_t reserve = 0) {
        out_.reserve(reserve);
        out_ += '{';
    }
    ObjectText& text(std::string_view key, std::string_view value) {
        append_string(next(key), value);
        return *this;
    }
    ObjectText& text_or_null(std::string_view key, const std::optional<std::string>& value) {
        append_optional(next(key), value);
        return *this;
    }
    ObjectText& integer(std::string_view key, std::optional<std::int64_t> value) {
        if (value)
            append_integer(next(key), *value);
        else
            append_null(next(key));
        return *this;
    }
    ObjectText& number(std::string_view key, std::optional<double> value) {
        if (value)
            append_number(next(key), *value);
        else
            append_null(next(key));
        return *this;
    }
    // The text; the writer is spent.
    std::string done() {
        out_ += '}';
        return std::move(out_);
    }

  private:
    std::string& next(std::string_view key) {
        if (out_.size() > 1) out_ += ',';
        out_ += '"';
        out_ += key;
        out_ += "\":";
        return out_;
    }
    std::string out_;
};

}  // namespace ostrada::json
