// A value or an error: the return type of every operation that can fail.
// Each layer names its own error type (SysError, SessionError, a message text)
// and derives its Result from this one.
#pragma once

#include <cstdlib>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace kova {

template <class T, class E>
class [[nodiscard]] BasicResult {
 public:
  // Implicit from either side; when both types are the same, only the tagged forms can tell them apart.
  template <class U = T, std::enable_if_t<!std::is_same_v<U, E>, int> = 0>
  BasicResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  BasicResult(E error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT
  BasicResult(std::in_place_index_t<0>, T value) : v_(std::in_place_index<0>, std::move(value)) {}
  BasicResult(std::in_place_index_t<1>, E error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(checked()); }
  const T& value() const& { return std::get<0>(checked()); }
  T&& value() && { return std::get<0>(std::move(checked())); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  // Reading the value of a failed result is a bug, never a recoverable state.
  std::variant<T, E>& checked() {
    if (v_.index() != 0) std::abort();
    return v_;
  }
  const std::variant<T, E>& checked() const {
    if (v_.index() != 0) std::abort();
    return v_;
  }
  std::variant<T, E> v_;
};

// Success or an error.
template <class E>
class [[nodiscard]] BasicResult<void, E> {
 public:
  // User-provided, so `return {};` only marks the optional empty instead of zeroing all of it
  // first (a defaulted constructor makes `{}` value-initialise the whole error's storage).
  BasicResult() noexcept {}  // NOLINT(modernize-use-equals-default)
  BasicResult(E error) : error_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const E& error() const& { return *error_; }
  E&& error() && { return std::move(*error_); }

 private:
  std::optional<E> error_;
};

}  // namespace kova
