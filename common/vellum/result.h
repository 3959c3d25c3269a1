// Errors as values, for every part of the tree whose callers handle its errors (the platform's
// own interfaces throw where the real platform's do).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vellum {

// The outcome of an operation that yields no value: ok, or an error with a message meant for a
// person (it names the file or value at fault). Cheap to copy; an ok Status holds no string.
class Status {
 public:
  // An ok status.
  Status() = default;

  // An error carrying `message`.
  static Status error(std::string message) { return Status(std::move(message)); }

  bool ok() const { return !message_.has_value(); }

  // The error message; empty for an ok status.
  const std::string& message() const {
    static const std::string kNone;
    return message_ ? *message_ : kNone;
  }

 private:
  explicit Status(std::string message) : message_(std::move(message)) {}

  std::optional<std::string> message_;
};

// Either a value of type T or an error Status. Implicitly built from either, so a function can
// `return value;` or `return Status::error("...");`.
template <typename T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  // `status` must be an error; an ok Status without a value is a programming error.
  Result(Status status) : state_(std::move(status)) {}

  bool ok() const { return std::holds_alternative<T>(state_); }

  // The error; an ok Status when a value is held.
  Status status() const { return ok() ? Status() : std::get<Status>(state_); }

  // The value. Only valid when ok().
  T& value() & { return std::get<T>(state_); }
  const T& value() const& { return std::get<T>(state_); }
  T&& value() && { return std::get<T>(std::move(state_)); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, Status> state_;
};

}  // namespace vellum
