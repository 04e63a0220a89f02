// LocalizedMessage: a failure or notice kept as a catalogue key with named arguments,
// turned into text only when shown, in the interface language of that moment.
//
// Background work returns messages; the UI thread renders them. Free text that has no
// key of its own travels under "app.raw" (template "{value}" in every language).
#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "common/catalogue_ref.h"
#include "common/result.h"

namespace kova {

class LocalizedMessage {
 public:
  struct Pair {
    std::string_view name;  // static text
    std::string value;
  };
  struct KeyPair {
    std::string_view name;  // static text
    std::string_view key;   // static text: an application catalogue key
  };

  // `key` must outlive the message (a literal, as every caller passes).
  static LocalizedMessage make(std::string_view key) { return LocalizedMessage(key, false); }
  // The template comes from the toolbar catalogue (e.g. "nativeUpdateReady").
  static LocalizedMessage toolbar(std::string_view key) { return LocalizedMessage(key, true); }
  // `cause` rendered fills `slot` ("error" unless the key names it otherwise; a literal).
  static LocalizedMessage with_cause(std::string_view key, LocalizedMessage cause, std::string_view slot = "error");

  // Free text under "app.raw".
  static LocalizedMessage raw(std::string text);
  // A lower layer's failure by the key it carries (the file writer's `Outcome::catalogue()`),
  // or its `text` under "app.raw" when it has none.
  static LocalizedMessage from_failure(const CatalogueRef& failure, std::string text);
  // Free text about `place` (a path, a host): an engine's failure in it is shown naming the place.
  static LocalizedMessage raw_at(std::string text, std::string place);
  static LocalizedMessage raw_error(const std::exception& error) { return raw(error.what()); }
  static LocalizedMessage raw_error(const std::error_code& error);
  static LocalizedMessage raw_json_error(const std::exception& error) { return raw(error.what()); }
  // The reply channel of a one-shot request went away.
  static LocalizedMessage raw_canceled() { return raw("oneshot canceled"); }

  // ---- arguments: each appends (name, text of value) and returns the message ----
  LocalizedMessage with_arg(std::string_view name, std::string value) &&;
  LocalizedMessage with_str_arg(std::string_view name, std::string_view value) && {
    return std::move(*this).with_arg(name, std::string(value));
  }
  template <class T>
  LocalizedMessage with_display_arg(std::string_view name, const T& value) && {
    return std::move(*this).with_arg(name, display_text(value));
  }
  LocalizedMessage with_path_arg(std::string_view name, const std::filesystem::path& path) && {
    return std::move(*this).with_arg(name, path.string());
  }
  LocalizedMessage with_count_arg(std::string_view name, std::uint64_t count) && {
    return std::move(*this).with_arg(name, std::to_string(count));
  }
  LocalizedMessage with_percent_arg(std::string_view name, std::uint8_t percent) && {
    return std::move(*this).with_arg(name, std::to_string(static_cast<unsigned>(percent)));
  }
  // An operating-system error: its message, then " (os error N)".
  LocalizedMessage with_io_error_arg(std::string_view name, const std::error_code& error) && {
    return std::move(*this).with_arg(name, io_error_text(error));
  }
  LocalizedMessage with_io_error_arg(std::string_view name, const std::system_error& error) && {
    return std::move(*this).with_arg(name, io_error_text(error.code()));
  }
  // Other error values (such as the platform layer's, whose text already ends in the code).
  template <class E>
  LocalizedMessage with_io_error_arg(std::string_view name, const E& error) && {
    return std::move(*this).with_arg(name, display_text(error));
  }
  LocalizedMessage with_json_error_arg(std::string_view name, const std::exception& error) && {
    return std::move(*this).with_arg(name, error.what());
  }
  template <class E>
  LocalizedMessage with_http_error_arg(std::string_view name, const E& error) && {
    return std::move(*this).with_arg(name, display_text(error));
  }
  template <class E>
  LocalizedMessage with_lock_error_arg(std::string_view name, const E& error) && {
    return std::move(*this).with_arg(name, display_text(error));
  }
  template <class E>
  LocalizedMessage with_error_arg(std::string_view name, const E& error) && {
    return std::move(*this).with_arg(name, display_text(error));
  }
  LocalizedMessage with_dyn_error_arg(std::string_view name, const std::exception& error) && {
    return std::move(*this).with_arg(name, error.what());
  }
  // The argument's value is the application catalogue's text of `key` when rendered.
  LocalizedMessage with_localized_arg(std::string_view name, std::string_view key) &&;

  // "zh-CN" rendering, for messages that are stored or logged rather than shown.
  std::string to_zh_cn_text() const;

  std::string_view key() const { return key_; }
  bool is_toolbar() const { return toolbar_; }
  const std::vector<Pair>& args() const { return args_; }
  const std::vector<KeyPair>& localized_args() const { return localized_args_; }
  const LocalizedMessage* cause() const { return cause_.get(); }
  std::string_view cause_slot() const { return cause_slot_; }

  LocalizedMessage(const LocalizedMessage& other);
  LocalizedMessage& operator=(const LocalizedMessage& other);
  LocalizedMessage(LocalizedMessage&&) noexcept = default;
  LocalizedMessage& operator=(LocalizedMessage&&) noexcept = default;
  ~LocalizedMessage() = default;

  static std::string io_error_text(const std::error_code& error);

  // The display text of an error-like or text-like value.
  template <class T>
  static std::string display_text(const T& value) {
    if constexpr (std::convertible_to<const T&, std::string_view>) {
      return std::string(std::string_view(value));
    } else if constexpr (std::derived_from<T, std::exception>) {
      return value.what();
    } else if constexpr (std::same_as<T, std::error_code>) {
      return io_error_text(value);
    } else if constexpr (requires { value.display(); }) {
      return std::string(value.display());
    } else if constexpr (requires { std::string(value.message); }) {
      return std::string(value.message);
    } else {
      std::ostringstream out;
      out << value;
      return out.str();
    }
  }

 private:
  LocalizedMessage(std::string_view key, bool toolbar) : key_(key), toolbar_(toolbar) {}

  std::vector<Pair> args_;
  std::vector<KeyPair> localized_args_;
  std::string_view key_;
  std::unique_ptr<LocalizedMessage> cause_;
  std::string_view cause_slot_ = "error";
  bool toolbar_ = false;
};

// A value, or why it failed as a LocalizedMessage (a refusal by its key, or free text raw).
// message() is the failure's Chinese text, for standard error, the start-up boxes and the
// texts a lower layer passes on in Chinese.
template <class T>
class [[nodiscard]] KeyedExpected : public BasicResult<T, LocalizedMessage> {
 public:
  using BasicResult<T, LocalizedMessage>::BasicResult;
  KeyedExpected() = default;
  std::string message() const { return this->error().to_zh_cn_text(); }
};
// Success, or why it failed.
using KeyedOutcome = KeyedExpected<void>;

namespace i18n_message {

// The message as text in `language`: the cause first (recursively, into "error"), then
// the template of the message's catalogue filled with args, localized args and cause. Free
// text that reports a common engine failure is shown as the catalogue's text for it.
std::string render(const LocalizedMessage& message, std::string_view language);
// The same with free text kept as it was written, for records and logs.
std::string render_as_written(const LocalizedMessage& message, std::string_view language);

// The failure value of an operation that fails with free text.
inline LocalizedMessage raw_value_error(std::string text) { return LocalizedMessage::raw(std::move(text)); }

}  // namespace i18n_message

}  // namespace kova
