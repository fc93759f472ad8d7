// The flat writer must give the very bytes the JSON library writes: the page,
// the driver's readers and the stored logs compare them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "json/write.h"

namespace {

// The library's own compact dump is the reference every writer output is compared with.
// ensure_ascii is false, so non-ASCII text stays raw UTF-8, and invalid UTF-8 is replaced rather
// than thrown on.
std::string library(const nlohmann::json& v) {
    return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Each string is appended after an existing "x", which checks that append_string adds to the
// buffer rather than replacing it. The cases cover escapes, control bytes, an embedded NUL,
// multi-byte text, and malformed UTF-8 that must be replaced exactly as the library replaces it.
TEST(JsonWrite, StringsAsTheLibraryWritesThem) {
    const std::vector<std::string> cases = {
        "",
        "modbus_tcp",
        "a\"b\\c/d",
        "\b\f\n\r\t",
        std::string("nul\0in", 6),
        "\x01\x1f\x7f",
        "응답 시간이 초과되었습니다",
        "日本語 \xF0\x9F\x98\x80 emoji",
        "\xC3\xA9t\xC3\xA9",
        // not UTF-8: cut sequences, stray continuation bytes, overlong forms,
        // surrogates, beyond U+10FFFF
        "bad \xFF end",
        "cut \xE1\x84",
        "cut at end \xED",
        "\x80\x80 lone",
        "\xC0\xAF overlong",
        "\xE0\x80\xAF overlong",
        "\xED\xA0\x80 surrogate",
        "\xF4\x90\x80\x80 too far",
        "\xF5\x80\x80\x80",
        "ok \xEC\x9D\x91 then \xEC\x9D bad \"quoted\"\n",
    };
    for (const auto& text : cases) {
        std::string out = "x";
        ostrada::json::append_string(out, text);
        EXPECT_EQ(out, "x" + library(text)) << "for " << library(text);
    }
}

// Each real must match the library's text, including -0.0, the smallest subnormal and the largest
// double. NaN and both infinities must become null.
TEST(JsonWrite, NumbersAsTheLibraryWritesThem) {
    const std::vector<double> reals = {0.0, -0.0, 1.0, 3.0, 0.1, 0.123456789, 1e-05, 1e-7,
                                       123.456, 2.5e15, 1e16, 1e21, 1.7976931348623157e308,
                                       4.9e-324, -42.75};
    for (double v : reals) {
        std::string out;
        ostrada::json::append_number(out, v);
        EXPECT_EQ(out, library(v)) << v;
    }
    for (double v : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        std::string out;
        ostrada::json::append_number(out, v);
        EXPECT_EQ(out, "null");
    }
    // The integers include both 64-bit limits, so the minimum, which has no positive counterpart,
    // must still print correctly.
    for (std::int64_t v : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1765000000000},
                           std::numeric_limits<std::int64_t>::min(),
                           std::numeric_limits<std::int64_t>::max()}) {
        std::string out;
        ostrada::json::append_integer(out, v);
        EXPECT_EQ(out, library(v)) << v;
    }
}

// An ordered_json keeps insertion order, so a writer that sorted its keys would fail on z coming
// before a. The cases also include null, an empty string, an empty array and a binary value.
TEST(JsonWrite, ValuesInTheirOwnKeyOrder) {
    using ojson = nlohmann::ordered_json;
    ojson answer;
    answer["registers"] = std::vector<std::uint16_t>{0, 1, 65535};
    answer["bits"] = nullptr;
    answer["elapsedMs"] = 0.25;
    answer["txHex"] = "000100000006";
    answer["z"] = ojson::object();
    answer["a"] = ojson::array({true, false, -7, std::uint64_t{18446744073709551615u}, "\xFFx", ojson::array()});
    answer["nested"] = {{"응답", {{"k", "v\n"}}}};
    const std::vector<ojson> cases = {answer, ojson(nullptr), ojson(""), ojson::array(),
                                      ojson::binary({1, 2})};
    for (const auto& v : cases) {
        std::string out;
        ostrada::json::append_value(out, v);
        EXPECT_EQ(out, v.dump(-1, ' ', false, ojson::error_handler_t::replace));
    }
}

}  // namespace
