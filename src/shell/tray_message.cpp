/*
 * Wraps an already worded error in the localised failure notice, using the interface language
 * current at the call.
 */
#include "shell/tray_message.h"

#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"

namespace kova::shell {

std::string tray_failure_message(std::string error) {
  return i18n_message::render(LocalizedMessage::make("tray.operationFailed").with_arg("error", std::move(error)),
                              i18n::interface_language());
}

}  // namespace kova::shell
