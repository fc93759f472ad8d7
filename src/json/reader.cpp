/*
 * Builds the texts of reader failures. describe names the value that was found, and the invalid_*,
 * missing, duplicate and unknown helpers make errors with an empty path. As an error climbs out of
 * nested records and lists, within and within_index put segments in front of that path, so text()
 * can add the whole location.
 */
#include "json/reader.h"

namespace ostrada::json {

namespace {

// A value written back as JSON for a message; invalid UTF-8 (possible only in
// values built in code, never in parsed ones) must not turn a message into a throw.
std::string dump(const Value& v) {
    // Indent -1 writes compact one-line JSON, and replace puts U+FFFD in place of bad bytes
    // instead of throwing.
    return v.dump(-1, ' ', false, Value::error_handler_t::replace);
}

std::string ticked(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '`';
    out += s;
    out += '`';
    return out;
}

}  // namespace

std::string ReadError::text() const {
    if (path.empty()) return message;
    return message + " at " + ticked(path);
}

ReadError& ReadError::within(std::string_view key) {
    // Segments are added innermost first: an error at "dataBits" met within "serial" becomes
    // "serial.dataBits". No dot goes before an index, so "values" over "[2]" gives "values[2]".
    if (path.empty())
        path = std::string(key);
    else if (path.front() == '[')
        path = std::string(key) + path;
    else
        path = std::string(key) + "." + path;
    return *this;
}

ReadError& ReadError::within_index(std::size_t index) {
    // An index in front of a field path takes a dot, so "[2]" over "x" gives "[2].x"; indexes in a
    // row join as "[0][1]".
    std::string seg = "[" + std::to_string(index) + "]";
    if (path.empty())
        path = seg;
    else if (path.front() == '[')
        path = seg + path;
    else
        path = seg + "." + path;
    return *this;
}

std::string describe(const Value& v) {
    switch (v.type()) {
        case Value::value_t::null:
            return "null";
        case Value::value_t::boolean:
            return "boolean " + ticked(dump(v));
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
            return "integer " + ticked(dump(v));
        case Value::value_t::number_float:
            return "floating point " + ticked(dump(v));
        case Value::value_t::string:
            // A string's dump already carries its quotes and escapes, so it is not ticked: string
            // "x".
            return "string " + dump(v);
        case Value::value_t::array:
            return "sequence";
        case Value::value_t::object:
            return "map";
        case Value::value_t::binary:
        case Value::value_t::discarded:
            break;
    }
    return "unexpected value";
}

ReadError invalid_type(const Value& found, std::string_view expected) {
    // The path starts empty; callers add it with within or within_index.
    return {"invalid type: " + describe(found) + ", expected " + std::string(expected), {}};
}

ReadError invalid_value(std::string_view found, std::string_view expected) {
    return {"invalid value: " + std::string(found) + ", expected " + std::string(expected), {}};
}

ReadError invalid_length(std::size_t length, std::string_view expected) {
    return {"invalid length " + std::to_string(length) + ", expected " + std::string(expected), {}};
}

ReadError missing_field(std::string_view key) {
    return {"missing field " + ticked(key), {}};
}

ReadError duplicate_field(std::string_view key) {
    return {"duplicate field " + ticked(key), {}};
}

ReadError unknown_variant(std::string_view found, const std::vector<std::string>& names) {
    std::string m = "unknown variant " + ticked(found) + ", expected ";
    // The names are joined by their count: none, one, "a or b", or a comma list after "one of".
    if (names.empty()) return {m + "nothing", {}};
    if (names.size() == 1) return {m + ticked(names[0]), {}};
    if (names.size() == 2) return {m + ticked(names[0]) + " or " + ticked(names[1]), {}};
    m += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) m += ", ";
        m += ticked(names[i]);
    }
    return {m, {}};
}

ReadResult<bool> read_bool(const Value& v) {
    if (v.is_boolean()) return v.get<bool>();
    return fail(invalid_type(v, "a boolean"));
}

ReadResult<std::string> read_text(const Value& v) {
    if (v.is_string()) return v.get<std::string>();
    return fail(invalid_type(v, "a string"));
}

}  // namespace ostrada::json
