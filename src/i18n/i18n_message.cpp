#include "i18n/i18n_message.h"

#include "i18n/interface_texts.h"

namespace kova {

LocalizedMessage LocalizedMessage::with_cause(std::string_view key, LocalizedMessage cause) {
  LocalizedMessage m(key, false);
  m.cause_ = std::make_unique<LocalizedMessage>(std::move(cause));
  return m;
}

LocalizedMessage LocalizedMessage::raw(std::string text) {
  return LocalizedMessage("app.raw", false).with_arg("value", std::move(text));
}

LocalizedMessage LocalizedMessage::raw_error(const std::error_code& error) { return raw(io_error_text(error)); }

LocalizedMessage LocalizedMessage::with_arg(std::string_view name, std::string value) && {
  args_.push_back(Pair{name, std::move(value)});
  return std::move(*this);
}

LocalizedMessage LocalizedMessage::with_localized_arg(std::string_view name, std::string_view key) && {
  localized_args_.push_back(KeyPair{name, key});
  return std::move(*this);
}

LocalizedMessage::LocalizedMessage(const LocalizedMessage& other)
    : args_(other.args_),
      localized_args_(other.localized_args_),
      key_(other.key_),
      cause_(other.cause_ ? std::make_unique<LocalizedMessage>(*other.cause_) : nullptr),
      toolbar_(other.toolbar_) {}

LocalizedMessage& LocalizedMessage::operator=(const LocalizedMessage& other) {
  if (this != &other) *this = LocalizedMessage(other);
  return *this;
}

std::string LocalizedMessage::to_zh_cn_text() const { return i18n_message::render(*this, "zh-CN"); }

std::string LocalizedMessage::io_error_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

namespace i18n_message {

std::string render(const LocalizedMessage& message, std::string_view language) {
  std::string cause_text;
  if (const LocalizedMessage* cause = message.cause()) cause_text = render(*cause, language);

  std::vector<i18n::Arg> pairs;
  pairs.reserve(message.args().size() + message.localized_args().size() + 1);
  for (const auto& a : message.args()) pairs.push_back({a.name, a.value});
  for (const auto& a : message.localized_args()) pairs.push_back({a.name, i18n::app_text(language, a.key)});
  if (message.cause() != nullptr) pairs.push_back({"error", cause_text});

  const std::string_view tmpl = message.is_toolbar() ? i18n::toolbar_text(language, message.key())
                                                     : i18n::app_text(language, message.key());
  return i18n::fill_placeholders(tmpl, pairs);
}

}  // namespace i18n_message

}  // namespace kova
