// Success or a message text: the result of operations whose failures are shown to the user as is.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "common/catalogue_ref.h"
#include "common/result.h"

namespace kova {

class [[nodiscard]] Outcome {
 public:
  Outcome() = default;
  Outcome(std::string message) : message_(std::move(message)), failed_(true) {}  // NOLINT
  Outcome(const char* message) : Outcome(std::string(message)) {}                // NOLINT
  static Outcome success() { return {}; }
  // A failure a reader sees by its application catalogue key, `reason` filling the key's
  // "{reason}" (shown by `reason_key` when the reason is that key's text); `text` is the key's
  // "zh-CN" text so filled, for records and logs.
  static Outcome keyed(std::string_view key, std::string text, std::string reason, std::string_view reason_key = {}) {
    Outcome failed(std::move(text));
    failed.catalogue_ = {key, {{"reason", reason_key.empty() ? reason : std::string(), reason_key}}};
    failed.reason_ = std::move(reason);
    return failed;
  }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& message() const { return message_; }
  // The catalogue key of a keyed failure (empty for free text), and its reason.
  std::string_view key() const { return catalogue_.key; }
  const std::string& reason() const { return reason_; }
  // The key with its arguments, as the interface shows the failure.
  const CatalogueRef& catalogue() const { return catalogue_; }

 private:
  std::string message_;
  CatalogueRef catalogue_;
  std::string reason_;
  bool failed_ = false;
};

// A value or a message text.
template <class T>
class [[nodiscard]] Expected : public BasicResult<T, std::string> {
 public:
  Expected(T value) : BasicResult<T, std::string>(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Expected(Outcome failure)  // NOLINT
      : BasicResult<T, std::string>(std::in_place_index<1>, failure.message()) {}
  static Expected fail(std::string message) { return Expected(Outcome(std::move(message))); }
  const std::string& message() const { return this->error(); }
};

}  // namespace kova
