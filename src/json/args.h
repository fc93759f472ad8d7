#pragma once
// Reading one command argument by its key, and the texts with which the
// command surface refuses an argument.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "core/result.h"

namespace ostrada::json {

// "invalid args `start` for command `sim_read`: <the reader's text>"
std::string invalid_args_text(std::string_view command, std::string_view key,
                              const ReadError& error);

// "command sim_read missing required key start"
std::string missing_arg_text(std::string_view command, std::string_view key);

// The value under `key` in a call's arguments, or nothing when the key is
// absent (arguments that are not an object have no keys).
const Value* find_arg(const Value& args, std::string_view key);

// Looks `key` up in the call's arguments and reads it with `reader`; the error
// is the whole text the call is refused with. A null value is read like any
// other (so refused by readers that take no null).
template <class T, class R>
Result<T, std::string> read_arg(const Value& args, std::string_view command, std::string_view key,
                                const R& reader) {
    const Value* v = find_arg(args, key);
    if (!v) return fail(missing_arg_text(command, key));
    auto r = reader(*v);
    if (!r) return fail(invalid_args_text(command, key, r.error()));
    return T(std::move(r.value()));
}

template <class T>
Result<T, std::string> read_arg(const Value& args, std::string_view command, std::string_view key) {
    return read_arg<T>(args, command, key, [](const Value& v) { return Reader<T>::read(v); });
}

}  // namespace ostrada::json
