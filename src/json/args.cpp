/*
 * Builds the two texts a command uses to refuse its arguments, and looks one argument up by key;
 * read_arg in the header uses missing_arg_text when find_arg gives null and invalid_args_text when
 * the reader fails.
 */
#include "json/args.h"

namespace ostrada::json {

std::string invalid_args_text(std::string_view command, std::string_view key,
                              const ReadError& error) {
    std::string out = "invalid args `";
    out += key;
    out += "` for command `";
    out += command;
    out += "`: ";
    out += error.text();
    return out;
}

std::string missing_arg_text(std::string_view command, std::string_view key) {
    std::string out = "command ";
    out += command;
    out += " missing required key ";
    out += key;
    return out;
}

const Value* find_arg(const Value& args, std::string_view key) {
    // Arguments that are not an object, such as an array or null, give null here, so read_arg
    // reports the key as missing.
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

}  // namespace ostrada::json
