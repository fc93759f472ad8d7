/*
 * Parses JSON text from outside into a value or a failure text. A bracket-depth scan runs first,
 * so deeply nested text is refused before the library's recursive parser sees it.
 */
#include "json/parse.h"

namespace ostrada::json {

namespace {

// Bracket depth outside string literals; the parser checks everything else.
bool nested_deeper_than(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // The scan stops at the first bracket past the limit: with limit 2, "[[[" fails on its
            // third bracket.
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

}  // namespace

Result<nlohmann::json, std::string> parse_text(std::string_view text, std::size_t max_nesting) {
    if (nested_deeper_than(text, max_nesting))
        return fail("JSON nested more than " + std::to_string(max_nesting) + " levels deep");
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        return fail(std::string(e.what()));
    } catch (const std::exception& e) {
        return fail(std::string("cannot parse JSON: ") + e.what());
    }
}

}  // namespace ostrada::json
