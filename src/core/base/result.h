#pragma once
// The one way a function fails: a value, or the error text that a user sees
// (an English sentence, or the system's text with " (os error N)").
//
//   Result<Summary> r = load();            // a value converts implicitly
//   if (!r) return Result<X>::fail(r.error());
//   Result<void> ok = Result<void>::success();
//   return fail("Path not found: ...");    // Failure converts to any Result<T>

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

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T v) : value_(std::move(v)) {}               // NOLINT: implicit on purpose
  Result(Failure f) : error_(std::move(f.message)) {}  // NOLINT: implicit on purpose
  static Result fail(std::string message) { return Result(Failure{std::move(message)}); }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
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
