// Shorthands for the theme files' and the catalogue's localized messages.
#pragma once

#include <string>
#include <string_view>

#include "i18n/i18n_message.h"

namespace kova::theme_messages {

inline LocalizedMessage msg(std::string_view key) { return LocalizedMessage::make(key); }
// Text shown as it is, through the catalogue's "app.raw" message.
inline LocalizedMessage raw(std::string text) {
  return LocalizedMessage::make("app.raw").with_arg("value", std::move(text));
}

}  // namespace kova::theme_messages
