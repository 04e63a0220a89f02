// What the action rows start beyond the window itself: the desktop integration steps, which
// run on the blocking pool. Tests put stand-ins here; by default they are the desktop's.
//
//   settings_window::shell_services().status = [](std::uint8_t) { return std::string("shell.noMenu"); };
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/result.h"
#include "i18n/i18n_message.h"

namespace kova::settings_window {

struct ShellServices {
  // Carries out action `code` (0 default app, 1 add the menu entry, 2 remove it): the message
  // key of the outcome, or the failure. Runs off the UI thread.
  std::function<BasicResult<std::string, LocalizedMessage>(std::uint8_t code)> status;
  // Opens the system's page for default programs.
  std::function<BasicResult<void, LocalizedMessage>()> open_default_apps;
};
ShellServices& shell_services();

}  // namespace kova::settings_window
