// Mirrors the loader: optional_ref keeps the loader's name, layout (one pointer) and members
// exactly (getLevel() returns one to the plugin).
#pragma once

#include <optional>

// A reference that may be empty. Unlike std::optional<T&>, it never owns what it refers to.
template <class T>
class optional_ref {
 public:
  constexpr optional_ref() noexcept = default;
  constexpr optional_ref(std::nullopt_t) noexcept {}
  constexpr optional_ref(T& value) noexcept : pointer_(&value) {}
  constexpr explicit optional_ref(T* pointer) noexcept : pointer_(pointer) {}

  // True when the reference refers to an object.
  [[nodiscard]] constexpr bool has_value() const noexcept { return pointer_ != nullptr; }
  constexpr explicit operator bool() const noexcept { return has_value(); }

  // The referenced object. Throws std::bad_optional_access when empty.
  [[nodiscard]] constexpr T& value() const {
    if (pointer_ == nullptr) throw std::bad_optional_access();
    return *pointer_;
  }

  // Unchecked access; the caller has tested has_value().
  constexpr T& operator*() const noexcept { return *pointer_; }
  constexpr T* operator->() const noexcept { return pointer_; }

 private:
  T* pointer_ = nullptr;
};
