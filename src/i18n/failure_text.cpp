#include "i18n/failure_text.h"

#include "i18n/toolbar_i18n.h"

namespace kova::toolbar_i18n {

namespace {

constexpr std::string_view kReason = "{reason}";

}  // namespace

std::string session_text(std::string_view language, std::string_view text) {
  for (std::string_view key : kSessionTextKeys) {
    const std::string_view chinese = app_text("zh-CN", key);
    if (chinese.ends_with(kReason)) {
      const std::string_view prefix = chinese.substr(0, chinese.size() - kReason.size());
      if (!text.starts_with(prefix)) continue;
      return fill_placeholders(app_text(language, key), {{"reason", session_text(language, text.substr(prefix.size()))}});
    }
    if (text == chinese) return std::string(app_text(language, key));
  }
  return std::string(text);
}

std::string failure_reason(std::string_view language, const EditWindowError& error) {
  if (error.kind == EditWindowError::Kind::Host) return session_text(language, error.detail);
  return localized_error_text(language, error);
}

std::string localized_error_text(std::string_view language, const EditWindowError& error) {
  EditWindowError shown = error;
  shown.detail = session_text(language, error.detail);
  return edit_error_text(language, shown);
}

std::string file_failure_text(std::string_view language, std::string_view file_name, const EditWindowError& error) {
  return fill_placeholders(app_text(language, "document.failure"),
                           {{"name", std::string(file_name)}, {"reason", failure_reason(language, error)}});
}

}  // namespace kova::toolbar_i18n
