/*
 * Result stores either a T or an E in one variant, with index 0 for the value and index 1 for the
 * error. A plain T converts into a success, and fail(e) wraps an error in Unexpected so that it
 * converts into the failure, even when T and E are the same type. The accessors assert the
 * matching side, so callers test ok() or the bool first.
 */
#pragma once
// A value or an error: the one way fallible operations report in the back end.
#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace ostrada {

template <class E>
struct Unexpected {
    E error;
};
template <class E>
Unexpected<std::decay_t<E>> fail(E&& e) {
    return {std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <class G>
    Result(Unexpected<G> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(v_); }
    const T& value() const& { assert(ok()); return std::get<0>(v_); }
    // The rvalue accessors move the value or error out, as std::move(r).value() does.
    T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }

    E& error() & { assert(!ok()); return std::get<1>(v_); }
    const E& error() const& { assert(!ok()); return std::get<1>(v_); }
    E&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

private:
    std::variant<T, E> v_;
};

// Success without a value.
struct Unit {};

template <class E>
using Status = Result<Unit, E>;

}  // namespace ostrada
