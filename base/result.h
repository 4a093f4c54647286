// Errors on the command path are values: a Result holds either a value or the
// one plain error text that reaches the page. Code that must branch on the
// kind of a failure names its own error type instead (the URL parser's
// `UrlError`).
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/check.h"

namespace ivz {

struct Error {
  std::string message;
};

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    IVZ_CHECK(ok(), "value() of a failed Result");
    return std::get<0>(state_);
  }
  const T& value() const& {
    IVZ_CHECK(ok(), "value() of a failed Result");
    return std::get<0>(state_);
  }
  T&& value() && {
    IVZ_CHECK(ok(), "value() of a failed Result");
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // The failure's text, or its kind when E is not Error.
  const auto& error() const {
    IVZ_CHECK(!ok(), "error() of a successful Result");
    if constexpr (std::is_same_v<E, Error>) {
      return std::get<1>(state_).message;
    } else {
      return std::get<1>(state_);
    }
  }

  // The failure itself, to hand on as the failure of a Result of another
  // value type (IVZ_TRY does this; a callback is given it directly).
  E failure() const& {
    IVZ_CHECK(!ok(), "failure() of a successful Result");
    return std::get<1>(state_);
  }
  E failure() && {
    IVZ_CHECK(!ok(), "failure() of a successful Result");
    return std::get<1>(std::move(state_));
  }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const auto& error() const {
    IVZ_CHECK(failed_, "error() of a successful Result");
    if constexpr (std::is_same_v<E, Error>) {
      return error_.message;
    } else {
      return error_;
    }
  }
  E failure() const& {
    IVZ_CHECK(failed_, "failure() of a successful Result");
    return error_;
  }
  E failure() && {
    IVZ_CHECK(failed_, "failure() of a successful Result");
    return std::move(error_);
  }

 private:
  E error_{};
  bool failed_ = false;
};

inline Error make_error(std::string message) { return Error{std::move(message)}; }

}  // namespace ivz

#define IVZ_RESULT_CONCAT_INNER_(a, b) a##b
#define IVZ_RESULT_CONCAT_(a, b) IVZ_RESULT_CONCAT_INNER_(a, b)

// Evaluates a Result; on failure returns that failure from the enclosing
// function, else declares `var` holding the value (moved out):
//   IVZ_TRY(rid, reader.required<ResourceId>("rid"));
#define IVZ_TRY(var, ...) \
  IVZ_TRY_INTO_(var, IVZ_RESULT_CONCAT_(ivz_try_result_, __COUNTER__), __VA_ARGS__)
#define IVZ_TRY_INTO_(var, result, ...)            \
  auto result = (__VA_ARGS__);                     \
  if (!result) return std::move(result).failure(); \
  auto var = std::move(result).value()

// Evaluates a Result whose value is not needed (Result<void> mostly); on
// failure returns that failure from the enclosing function.
#define IVZ_TRY_VOID(...)                                         \
  do {                                                            \
    if (auto ivz_try_result_ = (__VA_ARGS__); !ivz_try_result_) { \
      return std::move(ivz_try_result_).failure();                \
    }                                                             \
  } while (false)
