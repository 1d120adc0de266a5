#pragma once
// A value or an error, for failures that are expected (bad input, a missing
// file). Modelled on std::expected, which g++ 12 lacks in C++20 mode.

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tarnwick {

template <class E>
struct Err {
    E error;
};
template <class E>
Err(E) -> Err<E>;
Err(const char*)->Err<std::string>;

template <class T, class E = std::string>
class [[nodiscard]] Result {
  public:
    using value_type = T;
    using error_type = E;

    template <class U = T, std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                !std::is_same_v<std::remove_cvref_t<U>, Result>,
                                            int> = 0>
    Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT
    template <class G>
    Result(Err<G> err) : state_(std::in_place_index<1>, std::move(err.error)) {}  // NOLINT

    bool has_value() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { return std::get<1>(state_); }
    const E& error() const& { return std::get<1>(state_); }
    E&& error() && { return std::get<1>(std::move(state_)); }

    template <class U>
    T value_or(U&& fallback) const& {
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

  private:
    std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
  public:
    using value_type = void;
    using error_type = E;

    Result() = default;
    template <class G>
    Result(Err<G> err) : error_(std::move(err.error)), failed_(true) {}  // NOLINT

    bool has_value() const noexcept { return !failed_; }
    explicit operator bool() const noexcept { return has_value(); }
    void value() const { assert(!failed_); }
    E& error() & { return error_; }
    const E& error() const& { return error_; }
    E&& error() && { return std::move(error_); }

  private:
    E error_{};
    bool failed_ = false;
};

/// The success value of a `Result<void, E>`.
inline constexpr struct Ok {
    template <class E>
    operator Result<void, E>() const {  // NOLINT
        return {};
    }
} ok{};

}  // namespace tarnwick

#define TARNWICK_CONCAT_INNER(a, b) a##b
#define TARNWICK_CONCAT(a, b) TARNWICK_CONCAT_INNER(a, b)

/// Evaluates a Result; on failure returns its error from the enclosing function.
#define TARNWICK_TRY(expr)                                                  \
    do {                                                                    \
        auto&& tarnwick_try_result = (expr);                                \
        if (!tarnwick_try_result)                                           \
            return ::tarnwick::Err{std::move(tarnwick_try_result).error()}; \
    } while (false)

/// Declares `lhs` from a Result's value; on failure returns its error.
// `lhs` is a declaration such as `auto x` or `const T& y`: in parentheses it
// would no longer declare anything.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TARNWICK_TRY_ASSIGN(lhs, expr)                                                       \
    auto&& TARNWICK_CONCAT(tarnwick_try_, __LINE__) = (expr);                                \
    if (!TARNWICK_CONCAT(tarnwick_try_, __LINE__))                                           \
        return ::tarnwick::Err{std::move(TARNWICK_CONCAT(tarnwick_try_, __LINE__)).error()}; \
    lhs = std::move(*TARNWICK_CONCAT(tarnwick_try_, __LINE__))
// NOLINTEND(bugprone-macro-parentheses)

/// `TARNWICK_TRY` in a coroutine: on failure `co_return`s the error.
#define TARNWICK_CO_TRY(expr)                                                  \
    do {                                                                       \
        auto&& tarnwick_try_result = (expr);                                   \
        if (!tarnwick_try_result)                                              \
            co_return ::tarnwick::Err{std::move(tarnwick_try_result).error()}; \
    } while (false)

/// `TARNWICK_TRY_ASSIGN` in a coroutine; `expr` may be a `co_await`.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TARNWICK_CO_TRY_ASSIGN(lhs, expr)                                                       \
    auto&& TARNWICK_CONCAT(tarnwick_try_, __LINE__) = (expr);                                   \
    if (!TARNWICK_CONCAT(tarnwick_try_, __LINE__))                                              \
        co_return ::tarnwick::Err{std::move(TARNWICK_CONCAT(tarnwick_try_, __LINE__)).error()}; \
    lhs = std::move(*TARNWICK_CONCAT(tarnwick_try_, __LINE__))
// NOLINTEND(bugprone-macro-parentheses)
