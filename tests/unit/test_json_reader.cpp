/*
 * Checks the typed JSON readers against parsed nlohmann values, with each case giving the exact
 * error text a read must produce or saying that it is accepted. The cases cover integers by width,
 * then booleans, strings, lists and optionals. They go on to unit enumerations, written either as
 * a bare name or as a one-key map, and to records built as field tables that take either an object
 * or a positional array. A nested failure adds a path such as `[1]`, `values[0]` or `inner.flag`
 * to the message. read_arg and parse_text are also checked to report problems through their
 * results rather than by throwing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "json/args.h"
#include "json/parse.h"
#include "json/reader.h"

using namespace ostrada;
using Json = nlohmann::json;

namespace {

// Folds a result into one string: the error text when refused, or the marker `<accepted>` when
// read. This lets accepted and refused cases share a single EXPECT_EQ.
template <class T>
std::string error_of(const json::ReadResult<T>& r) {
    return r ? std::string("<accepted>") : r.error().text();
}

// Each row gives a text and, for each width, the expected error, or nullptr for accepted. For
// example, 65536 is refused as u8 and u16 but fits u32 and i64, and 9223372036854775808, one past
// the i64 maximum, is refused at every width shown.
TEST(JsonReader, IntegersByWidth) {
    struct Case {
        const char* text;
        const char *u8, *u16, *u32, *i64;  // nullptr: accepted
    } cases[] = {
        {"0", nullptr, nullptr, nullptr, nullptr},
        {"255", nullptr, nullptr, nullptr, nullptr},
        {"256", "invalid value: integer `256`, expected u8", nullptr, nullptr, nullptr},
        {"65536", "invalid value: integer `65536`, expected u8",
         "invalid value: integer `65536`, expected u16", nullptr, nullptr},
        {"4294967296", "invalid value: integer `4294967296`, expected u8",
         "invalid value: integer `4294967296`, expected u16",
         "invalid value: integer `4294967296`, expected u32", nullptr},
        {"-1", "invalid value: integer `-1`, expected u8",
         "invalid value: integer `-1`, expected u16", "invalid value: integer `-1`, expected u32",
         nullptr},
        {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected u8",
         "invalid value: integer `9223372036854775808`, expected u16",
         "invalid value: integer `9223372036854775808`, expected u32",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u8",
         "invalid value: integer `-9223372036854775808`, expected u16",
         "invalid value: integer `-9223372036854775808`, expected u32", nullptr},
        // A fraction or an exponent is a floating-point value, never an integer.
        {"1.0", "invalid type: floating point `1.0`, expected u8",
         "invalid type: floating point `1.0`, expected u16",
         "invalid type: floating point `1.0`, expected u32",
         "invalid type: floating point `1.0`, expected i64"},
        {"1e3", "invalid type: floating point `1000.0`, expected u8",
         "invalid type: floating point `1000.0`, expected u16",
         "invalid type: floating point `1000.0`, expected u32",
         "invalid type: floating point `1000.0`, expected i64"},
        {"\"1\"", "invalid type: string \"1\", expected u8",
         "invalid type: string \"1\", expected u16", "invalid type: string \"1\", expected u32",
         "invalid type: string \"1\", expected i64"},
        {"true", "invalid type: boolean `true`, expected u8",
         "invalid type: boolean `true`, expected u16", "invalid type: boolean `true`, expected u32",
         "invalid type: boolean `true`, expected i64"},
        {"null", "invalid type: null, expected u8", "invalid type: null, expected u16",
         "invalid type: null, expected u32", "invalid type: null, expected i64"},
    };
    // Turns a nullptr expectation into `<accepted>` so it compares with error_of's output, and
    // tags any failure with the text and the width name.
    auto expect = [](const char* want, const std::string& got, const char* text, const char* type) {
        EXPECT_EQ(want ? std::string(want) : std::string("<accepted>"), got)
            << text << " as " << type;
    };
    for (const auto& c : cases) {
        // Each text is parsed once, and the same value is read at all four widths.
        auto v = Json::parse(c.text);
        expect(c.u8, error_of(json::read<std::uint8_t>(v)), c.text, "u8");
        expect(c.u16, error_of(json::read<std::uint16_t>(v)), c.text, "u16");
        expect(c.u32, error_of(json::read<std::uint32_t>(v)), c.text, "u32");
        expect(c.i64, error_of(json::read<std::int64_t>(v)), c.text, "i64");
    }
    // The exact bounds are accepted and come back unchanged: 4294967295 is the largest u32, and
    // the i64 minimum and u64 maximum are the 64-bit extremes.
    EXPECT_EQ(json::read<std::uint32_t>(Json::parse("4294967295")).value(), 4294967295u);
    EXPECT_EQ(json::read<std::int64_t>(Json::parse("-9223372036854775808")).value(), INT64_MIN);
    EXPECT_EQ(json::read<std::uint64_t>(Json::parse("18446744073709551615")).value(), UINT64_MAX);
    // Beyond 64 bits the parser only has a floating-point value: refused, never wrapped.
    EXPECT_FALSE(json::read<std::uint64_t>(Json::parse("18446744073709551616")));
    EXPECT_FALSE(json::read<std::int64_t>(Json::parse("-9223372036854775809")));
}

// A bool accepts only a JSON boolean. The read of false passes because the result holds a value,
// not because of what that value is, while 0, 1, the string "true" and null all fail with
// `expected a boolean`.
TEST(JsonReader, BooleansTextsAndLists) {
    EXPECT_TRUE(json::read<bool>(Json(false)));
    for (const char* t : {"0", "1", "\"true\"", "null"})
        EXPECT_NE(error_of(json::read<bool>(Json::parse(t))).find("expected a boolean"),
                  std::string::npos)
            << t;
    // The empty string is a valid string value. In error texts an array is called a sequence and
    // an object a map.
    EXPECT_EQ(json::read<std::string>(Json("")).value(), "");
    EXPECT_EQ(error_of(json::read<std::string>(Json::parse("[]"))),
              "invalid type: sequence, expected a string");
    EXPECT_EQ(error_of(json::read<std::string>(Json::parse("{}"))),
              "invalid type: map, expected a string");

    // A list reads each element with the element type's reader, so 65535, the u16 maximum, is
    // kept.
    EXPECT_EQ(json::read<std::vector<std::uint16_t>>(Json::parse("[1, 65535]")).value(),
              (std::vector<std::uint16_t>{1, 65535}));
    // The first failing element decides, and the message says which one.
    EXPECT_EQ(error_of(json::read<std::vector<std::uint16_t>>(Json::parse("[1, 65536, \"x\"]"))),
              "invalid value: integer `65536`, expected u16 at `[1]`");
    // The element path is the index in brackets: here index 1 holds an integer where a boolean was
    // expected.
    EXPECT_EQ(error_of(json::read<std::vector<bool>>(Json::parse("[true, 1]"))),
              "invalid type: integer `1`, expected a boolean at `[1]`");
    // A scalar where a list is expected is refused as a whole, so the message has no path.
    EXPECT_EQ(error_of(json::read<std::vector<bool>>(Json::parse("true"))),
              "invalid type: boolean `true`, expected a sequence");
    // An optional reads null as an empty value rather than as an error.
    EXPECT_EQ(json::read<std::optional<std::uint8_t>>(Json(nullptr)).value(), std::nullopt);
}

enum class Mode { Rss, Rsb };
enum class Color { Red, Green, Blue };

// A UnitEnum matches names exactly, case included. It takes either the bare name or a one-key map
// whose value is null, or an empty object while accept_empty_object keeps its default. Mode turns
// that off, so `{"rsb": {}}` is refused for it.
TEST(JsonReader, UnitEnumerationsInBothForms) {
    const json::UnitEnum<Color> color(
        "Color", {{"red", Color::Red}, {"green", Color::Green}, {"blue", Color::Blue}});
    const json::UnitEnum<Mode> mode("RegisterMode", {{"rss", Mode::Rss}, {"rsb", Mode::Rsb}},
                                    /*accept_empty_object=*/false);
    struct Case {
        const char* text;
        const char* color;  // nullptr: accepted as green
    } cases[] = {
        {R"("green")", nullptr},
        {R"({"green": null})", nullptr},
        {R"({"green": {}})", nullptr},
        {R"("Green")", "unknown variant `Green`, expected one of `red`, `green`, `blue`"},
        {R"({"GREEN": null})", "unknown variant `GREEN`, expected one of `red`, `green`, `blue`"},
        {R"({"green": 1})",
         "invalid type: integer `1`, expected null or {} for unit variant `green` at `green`"},
        {R"({"green": {"a": 1}})",
         "invalid type: map, expected null or {} for unit variant `green` at `green`"},
        {R"({})",
         "invalid value: map with 0 keys, expected a map with a single key naming a variant of "
         "Color"},
        {R"({"green": null, "red": null})",
         "invalid value: map with 2 keys, expected a map with a single key naming a variant of "
         "Color"},
        {R"(2)", "invalid type: integer `2`, expected enum Color"},
        {R"(null)", "invalid type: null, expected enum Color"},
    };
    // Accepted rows must read as Green. A failed ASSERT ends the test and prints the reader's
    // error.
    for (const auto& c : cases) {
        auto r = color.read(Json::parse(c.text));
        if (!c.color) {
            ASSERT_TRUE(r) << c.text << ": " << r.error().text();
            EXPECT_EQ(r.value(), Color::Green);
        } else {
            EXPECT_EQ(error_of(r), c.color) << c.text;
        }
    }
    // name_of maps a value back to its name.
    EXPECT_EQ(color.name_of(Color::Blue), "blue");
    // With exactly two names, the error lists them as `rss` or `rsb`, whereas Color's three names
    // are listed after `one of`.
    EXPECT_EQ(error_of(mode.read(Json::parse(R"("x")"))),
              "unknown variant `x`, expected `rss` or `rsb`");
    EXPECT_TRUE(mode.read(Json::parse(R"({"rsb": null})")));
    EXPECT_FALSE(mode.read(Json::parse(R"({"rsb": {}})")));
}

// A request record of the kind the request commands read: required and
// optional fields, lists, an enumeration and a nested record.
struct Inner {
    std::string name;
    bool flag = false;
};
// The plain members are required fields, while the std::optional members may be absent or null.
struct Request {
    std::uint8_t unitId = 0;
    std::uint16_t address = 0;
    std::optional<std::uint16_t> quantity;
    std::optional<std::vector<std::uint16_t>> values;
    std::optional<Mode> mode;
    std::optional<Inner> inner;
};

// Builds the reader once, in function-local statics, and returns it by reference. An object is
// matched by key; an array is matched by position, in the order the field calls are made. A third
// argument to field supplies the reader for that field's type.
const json::Record<Request>& request_reader() {
    static const json::UnitEnum<Mode> mode("RegisterMode",
                                           {{"rss", Mode::Rss}, {"rsb", Mode::Rsb}});
    static const auto inner =
        json::Record<Inner>("Inner").field("name", &Inner::name).field("flag", &Inner::flag);
    static const auto r = json::Record<Request>("Request")
                              .field("unitId", &Request::unitId)
                              .field("address", &Request::address)
                              .field("quantity", &Request::quantity)
                              .field("values", &Request::values)
                              .field("mode", &Request::mode, mode)
                              .field("inner", &Request::inner, inner);
    return r;
}

TEST(JsonReader, RecordsByFieldTable) {
    const auto& reader = request_reader();
    // nlohmann::json keeps keys sorted, so `{"unitId": 300, "address": -1}` meets address first
    // and reports the u16 error for -1, not the u8 error for 300. Likewise, `{"values": ["x"]}`
    // fails on its element before unitId is found missing. An array may stop after the required
    // fields: [1, 2] is accepted, while [1] is too short and seven entries are too many.
    struct Case {
        const char* text;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {R"({"unitId": 1, "address": 2})", nullptr},
        {R"({"unitId": 1, "address": 2, "quantity": null, "values": null, "mode": null, "inner": null})",
         nullptr},
        {R"({"unitId": 1, "address": 2, "zzz": {"anything": [1e300, -1.5]}, "other": "x"})",
         nullptr},
        {R"([1, 2])", nullptr},
        {R"([1, 2, null, [3], "rsb", ["n", true]])", nullptr},
        {R"({"address": 2})", "missing field `unitId`"},
        {R"({})", "missing field `unitId`"},
        // Entries are read in key order before absent fields are looked for.
        {R"({"values": ["x"]})", "invalid type: string \"x\", expected u16 at `values[0]`"},
        {R"({"unitId": 300, "address": -1})",
         "invalid value: integer `-1`, expected u16 at `address`"},
        {R"({"unitId": 1, "address": 2, "inner": {"flag": 1}})",
         "invalid type: integer `1`, expected a boolean at `inner.flag`"},
        {R"({"unitId": 1, "address": 2, "inner": {"flag": true}})",
         "missing field `name` at `inner`"},
        {R"({"unitId": 1, "address": 2, "inner": 5})",
         "invalid type: integer `5`, expected struct Inner at `inner`"},
        {R"({"unitId": 1, "address": 2, "mode": "RSS"})",
         "unknown variant `RSS`, expected `rss` or `rsb` at `mode`"},
        {R"([1])", "invalid length 1, expected struct Request with 6 elements"},
        {R"([1, 2, null, null, null, null, null])",
         "invalid length 7, expected struct Request with 6 elements"},
        {R"([1, "x"])", "invalid type: string \"x\", expected u16 at `address`"},
        {R"("x")", "invalid type: string \"x\", expected struct Request"},
    };
    for (const auto& c : cases) {
        auto r = reader.read(Json::parse(c.text));
        EXPECT_EQ(c.error ? std::string(c.error) : "<accepted>", error_of(r)) << c.text;
    }
    // All six positional entries fill every field. The nested record is given as an object here,
    // while an earlier row gave it as an array.
    auto full =
        reader.read(Json::parse(R"([7, 9, 3, [1, 2], "rsb", {"name": "n", "flag": true}])"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->unitId, 7);
    EXPECT_EQ(full->address, 9);
    EXPECT_EQ(full->quantity, 3);
    EXPECT_EQ(full->values, (std::vector<std::uint16_t>{1, 2}));
    EXPECT_EQ(full->mode, Mode::Rsb);
    ASSERT_TRUE(full->inner);
    EXPECT_EQ(full->inner->name, "n");
    // An explicit null for an optional field reads the same as leaving the field out, so all four
    // optionals stay empty.
    auto bare = reader.read(Json::parse(R"({"unitId": 1, "address": 2, "quantity": null})"));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->quantity || bare->values || bare->mode || bare->inner);
}

// read_arg reads one key of an argument object. A present key with a bad value yields the `invalid
// args` text around the reader's message, and an absent key yields `missing required key`.
TEST(JsonReader, ArgumentTexts) {
    auto args = Json::parse(R"({"start": -1, "none": null})");
    auto start = json::read_arg<std::uint32_t>(args, "sim_read", "start");
    EXPECT_EQ(
        start.error(),
        "invalid args `start` for command `sim_read`: invalid value: integer `-1`, expected u32");
    EXPECT_EQ(json::read_arg<std::uint32_t>(args, "sim_read", "count").error(),
              "command sim_read missing required key count");
    // A null value is a value of the wrong type, not a missing key.
    EXPECT_EQ(json::read_arg<std::string>(args, "x", "none").error(),
              "invalid args `none` for command `x`: invalid type: null, expected a string");
    // An argument value that is not an object has no keys, so any key is reported as missing.
    EXPECT_EQ(json::read_arg<std::string>(Json::parse("[]"), "x", "k").error(),
              "command x missing required key k");
}

// parse_text returns a result instead of throwing. Malformed text, an exponent too large for a
// double, empty input and bytes that are not UTF-8 are all refused.
TEST(JsonParse, RefusesWithoutThrowing) {
    // Brackets inside a string value do not count as nesting.
    EXPECT_TRUE(json::parse_text(R"({"a": [1, {"b": "[[[["}]})"));
    EXPECT_FALSE(json::parse_text("garbage"));
    EXPECT_FALSE(json::parse_text("1e400"));  // beyond a double: the parser refuses it
    EXPECT_FALSE(json::parse_text(""));
    EXPECT_FALSE(json::parse_text("\"\xff\""));  // not UTF-8
    // 100000 opening brackets go past the nesting limit, and the error text mentions nesting.
    std::string deep(100000, '[');
    auto r = json::parse_text(deep + std::string(100000, ']'));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("nested"), std::string::npos);
    // Exactly kMaxNesting levels are still accepted, so the limit is inclusive.
    std::string ok_depth(json::kMaxNesting, '[');
    EXPECT_TRUE(json::parse_text(ok_depth + std::string(json::kMaxNesting, ']')));
}

}  // namespace
