// Errors as values, for every part of the tree whose callers handle its errors (the platform's
// own interfaces throw where the real platform's do).
#pragma once

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vellum {

// What kind of error a Status (or an error that carries one of these) is: what callers decide
// by. The message says the rest, for a person.
enum class StatusCode {
  kOk,
  kFailed,            // an error no caller tells apart from others
  kNotFound,          // the file, folder or record named is not there
  kCorruption,        // what was read is damaged
  kIOError,           // reading or writing failed for another reason
  kInvalidArgument,   // the input is not what the operation takes
  kInUse,             // another process holds it (a lock)
  kUnsupported,       // a format or feature this build does not handle
  kPermissionDenied,  // this user may not read or write it, or its file system is read-only
  kNoSpace,           // the disk (or the user's quota) is full
};

// The code for a failed system call's errno.
inline StatusCode statusCodeForErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return StatusCode::kNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return StatusCode::kPermissionDenied;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return StatusCode::kNoSpace;
    case EWOULDBLOCK:
      return StatusCode::kInUse;
    case EINVAL:
      return StatusCode::kInvalidArgument;
    case ENOSYS:
    case EOPNOTSUPP:
      return StatusCode::kUnsupported;
    default:
      return StatusCode::kIOError;
  }
}

// The outcome of an operation that yields no value: ok, or an error with a code and a message
// meant for a person (it names the file or value at fault). Cheap to copy; an ok Status holds no
// string.
class Status {
 public:
  // An ok status.
  Status() = default;

  // An error carrying `message`, of a kind no caller tells apart (StatusCode::kFailed).
  static Status error(std::string message) {
    return Status(StatusCode::kFailed, std::move(message));
  }

  // An error of kind `code` (not kOk) carrying `message`.
  static Status error(StatusCode code, std::string message) {
    return Status(code, std::move(message));
  }

  bool ok() const { return code_ == StatusCode::kOk; }
  StatusCode code() const { return code_; }
  bool isNotFound() const { return code_ == StatusCode::kNotFound; }
  bool isCorruption() const { return code_ == StatusCode::kCorruption; }
  bool isPermissionDenied() const { return code_ == StatusCode::kPermissionDenied; }

  // The error message; empty for an ok status.
  const std::string& message() const {
    static const std::string kNone;
    return message_ ? *message_ : kNone;
  }

 private:
  Status(StatusCode code, std::string message)
      : code_(code == StatusCode::kOk ? StatusCode::kFailed : code), message_(std::move(message)) {}

  StatusCode code_ = StatusCode::kOk;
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
