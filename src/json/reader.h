#pragma once
// The typed JSON reader behind every argument record of the command surface.
//
// A reader is anything callable as `ReadResult<T>(const nlohmann::json&)`. The
// building blocks:
//   read<T>(v)          integers by width, bool, std::string, std::vector<T>,
//                       std::optional<T> (null reads as nothing)
//   Record<T>           a record read by a field table, from an object or an array
//   UnitEnum<E>         an enumeration of unit variants ("rtu" or {"rtu": null})
//   TaggedUnion<V>      a std::variant tagged by one key ("kind": "...")
//
// Accepted forms, for records: an object whose entries are read in the order
// the parsed object keeps them (ascending byte order of the keys), unknown keys
// skipped whatever their value, the first value that fails deciding the error,
// then the absent fields checked in table order; or an array of the fields in
// table order, trailing optional fields allowed to be left out.
//
//   struct Point { std::uint16_t x; std::optional<std::uint8_t> tag; };
//   static const auto kPoint = json::Record<Point>("Point")
//                                  .field("x", &Point::x)
//                                  .field("tag", &Point::tag);  // optional: absent or null
//   json::ReadResult<Point> p = kPoint.read(value);
//
// Messages name what was found and what was expected, e.g.
//   invalid value: integer `300`, expected u8 at `serial.dataBits`
//   invalid type: floating point `1000.0`, expected u64 at `timeoutMs`
//   missing field `kind`
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/result.h"

namespace ostrada::json {

using Value = nlohmann::json;

// One reader failure: the message, and where in the value it was met (a path
// of field keys and element indexes such as "serial.dataBits" or "values[2]";
// empty when the value itself is at fault).
struct ReadError {
    std::string message;
    std::string path;

    // The message, followed by " at `path`" when there is a path.
    std::string text() const;
    // Puts `key` (a field name) or `[i]` (an element index) in front of the path.
    ReadError& within(std::string_view key);
    ReadError& within_index(std::size_t index);
    bool operator==(const ReadError&) const = default;
};

template <class T>
using ReadResult = Result<T, ReadError>;

// ---- message building blocks ---------------------------------------------

// What a value is, for "found" parts of messages: null, boolean `true`,
// integer `-1`, floating point `1.5`, string "x", sequence, map.
std::string describe(const Value& v);

ReadError invalid_type(const Value& found, std::string_view expected);
ReadError invalid_value(std::string_view found, std::string_view expected);
ReadError invalid_length(std::size_t length, std::string_view expected);
ReadError missing_field(std::string_view key);
ReadError duplicate_field(std::string_view key);
// `names` in their declared order: "expected `a` or `b`", "expected one of `a`, `b`, `c`".
ReadError unknown_variant(std::string_view found, const std::vector<std::string>& names);

// ---- scalars -----------------------------------------------------------------

template <class I>
concept Integer = std::integral<I> && !std::same_as<I, bool>;

// The short name of an integer type in messages: u8, u16, u32, u64, i8 ... i64.
template <Integer I>
constexpr std::string_view integer_name() {
    constexpr bool s = std::is_signed_v<I>;
    switch (sizeof(I)) {
        case 1:
            return s ? "i8" : "u8";
        case 2:
            return s ? "i16" : "u16";
        case 4:
            return s ? "i32" : "u32";
        default:
            return s ? "i64" : "u64";
    }
}

// A JSON integer within the range of I. A number written with a fraction or
// an exponent is a floating-point value to the parser and so a type error; an
// integer beyond 64 bits is one too, since the parser can only hold it as a
// floating-point value.
template <Integer I>
ReadResult<I> read_integer(const Value& v) {
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
            return fail(invalid_value("integer `" + std::to_string(u) + "`", integer_name<I>()));
        return static_cast<I>(u);
    }
    if (v.is_number_integer()) {
        auto i = v.get<std::int64_t>();
        bool fits;
        if constexpr (std::is_signed_v<I>)
            fits = i >= std::numeric_limits<I>::min() && i <= std::numeric_limits<I>::max();
        else
            fits = i >= 0 && static_cast<std::uint64_t>(i) <= std::numeric_limits<I>::max();
        if (!fits)
            return fail(invalid_value("integer `" + std::to_string(i) + "`", integer_name<I>()));
        return static_cast<I>(i);
    }
    return fail(invalid_type(v, integer_name<I>()));
}

ReadResult<bool> read_bool(const Value& v);
ReadResult<std::string> read_text(const Value& v);

// ---- the default reader of a type ------------------------------------------

// Specialise Reader<T> (a static `read`) to give a type of your own a default
// reader that Record::field and read<T> pick up.
template <class T>
struct Reader;

template <class T>
ReadResult<T> read(const Value& v) {
    return Reader<T>::read(v);
}

template <Integer I>
struct Reader<I> {
    static ReadResult<I> read(const Value& v) { return read_integer<I>(v); }
};
template <>
struct Reader<bool> {
    static ReadResult<bool> read(const Value& v) { return read_bool(v); }
};
template <>
struct Reader<std::string> {
    static ReadResult<std::string> read(const Value& v) { return read_text(v); }
};

// A JSON array whose every element `element` reads; the first failing element
// decides the error.
template <class T, class R>
ReadResult<std::vector<T>> read_list(const Value& v, const R& element) {
    if (!v.is_array()) return fail(invalid_type(v, "a sequence"));
    std::vector<T> out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        auto r = element(v[i]);
        if (!r) return fail(std::move(r.error().within_index(i)));
        out.push_back(std::move(r.value()));
    }
    return out;
}

template <class T>
struct Reader<std::vector<T>> {
    static ReadResult<std::vector<T>> read(const Value& v) {
        return read_list<T>(v, [](const Value& e) { return Reader<T>::read(e); });
    }
};

// Null reads as nothing; any other value as T.
template <class T>
struct Reader<std::optional<T>> {
    static ReadResult<std::optional<T>> read(const Value& v) {
        if (v.is_null()) return std::optional<T>{};
        auto r = Reader<T>::read(v);
        if (!r) return fail(std::move(r.error()));
        return std::optional<T>(std::move(r.value()));
    }
};

// The same, with a reader of T given.
template <class T, class R>
ReadResult<std::optional<T>> read_nullable(const Value& v, const R& reader) {
    if (v.is_null()) return std::optional<T>{};
    auto r = reader(v);
    if (!r) return fail(std::move(r.error()));
    return std::optional<T>(std::move(r.value()));
}

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

// ---- records -------------------------------------------------------------------

template <class T>
class Record {
  public:
    // A record whose messages call it "struct <name>".
    explicit Record(std::string name) : expecting_("struct " + std::move(name)) {}

    // The record of one variant of a tagged union: "struct variant <union>::<variant>".
    static Record variant_of(std::string_view union_name, std::string_view variant_name) {
        Record r{""};
        r.expecting_ =
            "struct variant " + std::string(union_name) + "::" + std::string(variant_name);
        return r;
    }

    // A field read by the default reader of its member's type. A member of
    // type std::optional<M> is optional (absent and null both read as
    // nothing); any other is required.
    template <class M>
    Record& field(std::string key, M T::*member) {
        if constexpr (detail::IsOptional<M>::value) {
            using Inner = typename M::value_type;
            return field(std::move(key), member,
                         [](const Value& v) { return Reader<Inner>::read(v); });
        } else {
            return field(std::move(key), member, [](const Value& v) { return Reader<M>::read(v); });
        }
    }

    // A field read by `reader`. A std::optional member is optional as above,
    // `reader` reading the value when it is not null.
    template <class M, class R>
    Record& field(std::string key, M T::*member, R reader) {
        Field f{std::move(key), !detail::IsOptional<M>::value, {}, {}};
        if constexpr (detail::IsOptional<M>::value) {
            using Inner = typename M::value_type;
            f.read = [member, reader](const Value& v, T& out) -> std::optional<ReadError> {
                auto r = read_nullable<Inner>(v, reader);
                if (!r) return std::move(r.error());
                out.*member = std::move(r.value());
                return std::nullopt;
            };
            f.fill = [member](T& out) { out.*member = std::nullopt; };
        } else {
            f.read = [member, reader](const Value& v, T& out) -> std::optional<ReadError> {
                auto r = reader(v);
                if (!r) return std::move(r.error());
                out.*member = std::move(r.value());
                return std::nullopt;
            };
        }
        fields_.push_back(std::move(f));
        return *this;
    }

    // An optional field that takes `fallback` when absent. A null given for
    // it is read like any other value (and refused unless its reader takes null).
    template <class M>
    Record& field_or(std::string key, M T::*member, M fallback) {
        return field_or(std::move(key), member, std::move(fallback),
                        [](const Value& v) { return Reader<M>::read(v); });
    }
    template <class M, class R>
    Record& field_or(std::string key, M T::*member, M fallback, R reader) {
        field(std::move(key), member, std::move(reader));
        fields_.back().required = false;
        fields_.back().fill = [member, fallback = std::move(fallback)](T& out) {
            out.*member = fallback;
        };
        return *this;
    }

    // "struct X" as messages call the record.
    const std::string& expecting() const { return expecting_; }
    std::size_t field_count() const { return fields_.size(); }

    // An object or an array; any other value is a type error.
    ReadResult<T> read(const Value& v) const {
        if (v.is_object()) return read_entries(v, {});
        if (v.is_array()) return read_elements(v, 0);
        return fail(invalid_type(v, expecting_));
    }
    ReadResult<T> operator()(const Value& v) const { return read(v); }

    // Reads the entries of `object` other than `skip_key` as the record's fields.
    ReadResult<T> read_entries(const Value& object, std::string_view skip_key) const {
        T out{};
        std::vector<bool> seen(fields_.size(), false);
        for (const auto& [key, value] : object.get_ref<const Value::object_t&>()) {
            if (!skip_key.empty() && key == skip_key) continue;
            auto i = index_of(key);
            if (i == kNone) continue;
            // A parsed object holds each key once; a repeat can only come from
            // a caller that built its own entries, and is refused all the same.
            if (seen[i]) return fail(duplicate_field(key));
            seen[i] = true;
            if (auto e = fields_[i].read(value, out)) return fail(std::move(e->within(key)));
        }
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (seen[i]) continue;
            if (fields_[i].required) return fail(missing_field(fields_[i].key));
            fields_[i].fill(out);
        }
        return out;
    }

    // Reads the elements of `array` from index `first` on as the fields in order.
    ReadResult<T> read_elements(const Value& array, std::size_t first) const {
        T out{};
        std::size_t n = array.size() > first ? array.size() - first : 0;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (i < n) {
                if (auto e = fields_[i].read(array[first + i], out))
                    return fail(std::move(e->within(fields_[i].key)));
            } else if (fields_[i].required) {
                return fail(invalid_length(n, with_elements()));
            } else {
                fields_[i].fill(out);
            }
        }
        if (n > fields_.size()) return fail(invalid_length(n, with_elements()));
        return out;
    }

  private:
    struct Field {
        std::string key;
        bool required;
        std::function<std::optional<ReadError>(const Value&, T&)> read;
        std::function<void(T&)> fill;
    };
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    std::size_t index_of(std::string_view key) const {
        for (std::size_t i = 0; i < fields_.size(); ++i)
            if (fields_[i].key == key) return i;
        return kNone;
    }
    std::string with_elements() const {
        return expecting_ + " with " + std::to_string(fields_.size()) + " elements";
    }

    std::string expecting_;
    std::vector<Field> fields_;
};

// ---- enumerations of unit variants ---------------------------------------------

// Accepts a string naming a variant, or an object with exactly one key naming
// a variant whose value is null (or an empty object, unless refused at
// construction). Names match byte for byte, letter case included.
template <class E>
class UnitEnum {
  public:
    UnitEnum(std::string name, std::vector<std::pair<std::string, E>> variants,
             bool accept_empty_object = true)
        : name_(std::move(name)),
          variants_(std::move(variants)),
          accept_empty_object_(accept_empty_object) {
        for (const auto& [n, e] : variants_) names_.push_back(n);
    }

    ReadResult<E> read(const Value& v) const {
        if (v.is_string()) return by_name(v.get_ref<const std::string&>());
        if (v.is_object()) {
            if (v.size() != 1)
                return fail(invalid_value("map with " + std::to_string(v.size()) + " keys",
                                          "a map with a single key naming a variant of " + name_));
            const auto& [key, value] = *v.get_ref<const Value::object_t&>().begin();
            auto r = by_name(key);
            if (!r) return r;
            bool unit =
                value.is_null() || (accept_empty_object_ && value.is_object() && value.empty());
            if (!unit) {
                auto e = invalid_type(value, accept_empty_object_
                                                 ? "null or {} for unit variant `" + key + "`"
                                                 : "null for unit variant `" + key + "`");
                return fail(std::move(e.within(key)));
            }
            return r;
        }
        return fail(invalid_type(v, "enum " + name_));
    }
    ReadResult<E> operator()(const Value& v) const { return read(v); }

    // The JSON name of a value; empty for a value not in the table.
    std::string_view name_of(E e) const {
        for (const auto& [n, x] : variants_)
            if (x == e) return n;
        return {};
    }

  private:
    ReadResult<E> by_name(const std::string& s) const {
        for (const auto& [n, e] : variants_)
            if (n == s) return e;
        return fail(unknown_variant(s, names_));
    }

    std::string name_;
    std::vector<std::pair<std::string, E>> variants_;
    std::vector<std::string> names_;
    bool accept_empty_object_;
};

// ---- internally tagged unions ---------------------------------------------------

// A std::variant read from an object whose key `tag_key` names the
// alternative and whose other entries are that alternative's fields, or from
// an array whose first element names the alternative and whose other elements
// are its fields in order.
template <class V>
class TaggedUnion {
  public:
    TaggedUnion(std::string name, std::string tag_key)
        : name_(std::move(name)), tag_key_(std::move(tag_key)) {}

    // Alternatives are listed in messages in the order they are added.
    template <class A>
    TaggedUnion& alternative(std::string tag, Record<A> record) {
        names_.push_back(tag);
        alternatives_.push_back(
            {std::move(tag),
             [record = std::move(record)](const Value& v, bool object,
                                          const std::string& skip) -> ReadResult<V> {
                 auto r = object ? record.read_entries(v, skip) : record.read_elements(v, 1);
                 if (!r) return fail(std::move(r.error()));
                 return V(std::in_place_type<A>, std::move(r.value()));
             }});
        return *this;
    }

    ReadResult<V> read(const Value& v) const {
        const Value* tag = nullptr;
        if (v.is_object()) {
            auto it = v.find(tag_key_);
            if (it == v.end()) return fail(missing_field(tag_key_));
            tag = &*it;
        } else if (v.is_array()) {
            if (v.empty()) return fail(missing_field(tag_key_));
            tag = &v[0];
        } else {
            return fail(invalid_type(v, "internally tagged enum " + name_));
        }
        if (!tag->is_string()) {
            auto e = invalid_type(*tag, "a variant name of " + name_);
            return fail(std::move(e.within(tag_key_)));
        }
        const auto& name = tag->get_ref<const std::string&>();
        for (const auto& a : alternatives_)
            if (a.tag == name) return a.read(v, v.is_object(), tag_key_);
        auto e = unknown_variant(name, names_);
        return fail(std::move(e.within(tag_key_)));
    }
    ReadResult<V> operator()(const Value& v) const { return read(v); }

  private:
    struct Alternative {
        std::string tag;
        std::function<ReadResult<V>(const Value&, bool, const std::string&)> read;
    };
    std::string name_, tag_key_;
    std::vector<std::string> names_;
    std::vector<Alternative> alternatives_;
};

}  // namespace ostrada::json
