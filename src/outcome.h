// Success or a message text: the result of operations whose failures are shown to the user as is.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace kova {

class [[nodiscard]] Outcome {
 public:
  Outcome() = default;
  Outcome(std::string message) : message_(std::move(message)), failed_(true) {}  // NOLINT
  Outcome(const char* message) : Outcome(std::string(message)) {}                // NOLINT
  static Outcome success() { return {}; }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& message() const { return message_; }

 private:
  std::string message_;
  bool failed_ = false;
};

// A value or a message text.
template <class T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Expected(Outcome failure) : v_(std::in_place_index<1>, failure.message()) {}  // NOLINT
  static Expected fail(std::string message) { return Expected(Outcome(std::move(message))); }

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const std::string& message() const { return std::get<1>(v_); }

 private:
  std::variant<T, std::string> v_;
};

}  // namespace kova
