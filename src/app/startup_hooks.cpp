/*
 * Returns the application-wide hooks, or one never-freed empty set when none is installed.
 */
#include "app/startup_hooks.h"

#include "framework/app.h"

namespace kova {

const StartupHooks& startup_hooks() {
  static const auto& none = *new StartupHooks;
  const auto* hooks = framework::App::get().try_global<StartupHooks>();
  return hooks ? *hooks : none;
}

}  // namespace kova
