#pragma once
// The one way a function fails: a value, or the error text that a user sees
// (an English sentence, or the system's text with " (os error N)").
//
//   Result<Summary> r = load();            // a value converts implicitly
//   if (!r) return Result<X>::fail(r.error());
//   Result<void> ok = Result<void>::success();
//   return fail("Path not found: ...");    // Failure converts to any Result<T>
//   QV_TRY(Summary s, load());             // s, or the error handed on
//   QV_RETURN_IF_ERROR(save(s));           // the error handed on
//
// Asking a failed Result for its value is a fault of the caller: the process
// stops with the error text on standard error rather than read nothing.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace qv {

// An error text on its way into some Result<T>; lets `return fail(text);`
// stand in a function of any result type.
struct Failure {
  std::string message;
};
inline Failure fail(std::string message) { return Failure{std::move(message)}; }

[[noreturn]] inline void stop_on_missing_value(const std::string& error) {
  std::fprintf(stderr, "Result has no value: %s\n", error.c_str());
  std::abort();
}

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T v) : value_(std::move(v)) {}               // NOLINT: implicit on purpose
  Result(Failure f) : error_(std::move(f.message)) {}  // NOLINT: implicit on purpose
  static Result fail(std::string message) { return Result(Failure{std::move(message)}); }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() {
    if (!value_) stop_on_missing_value(error_);
    return *value_;
  }
  const T& value() const {
    if (!value_) stop_on_missing_value(error_);
    return *value_;
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  const std::string& error() const { return error_; }

 private:
  std::optional<T> value_;
  std::string error_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;  // success
  Result(Failure f) : ok_(false), error_(std::move(f.message)) {}  // NOLINT: implicit on purpose
  static Result success() { return Result(); }
  static Result fail(std::string message) { return Result(Failure{std::move(message)}); }

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const std::string& error() const { return error_; }

 private:
  bool ok_ = true;
  std::string error_;
};

}  // namespace qv

// Hands the error of `expr` (any Result) on to the caller, whose result type
// may differ.
#define QV_RETURN_IF_ERROR(expr)                                      \
  do {                                                                \
    auto&& qv_checked_ = (expr);                                      \
    if (!qv_checked_) return ::qv::fail(qv_checked_.error());         \
  } while (0)

// Declares or assigns `lhs` from the value of `expr` (a Result<T>), or hands
// its error on to the caller. Expands to more than one statement: not for the
// body of an unbraced if.
#define QV_TRY(lhs, expr) QV_TRY_IMPL_(QV_TRY_NAME_(qv_try_, __LINE__), lhs, expr)
#define QV_TRY_NAME_(a, b) QV_TRY_CONCAT_(a, b)
#define QV_TRY_CONCAT_(a, b) a##b
#define QV_TRY_IMPL_(tmp, lhs, expr)                 \
  auto tmp = (expr);                                 \
  if (!tmp) return ::qv::fail(tmp.error());          \
  lhs = std::move(*tmp)
