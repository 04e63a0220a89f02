#include "app/app_data.h"
#include "platform/toolkit_settings.h"
#include "startup/app_main.h"

#include <cstdio>

#include "text_layout/segmentation.h"

int main(int argc, char** argv) {
  // Joined before main returns; std::_Exit paths need no join. Compiles the edited
  // word rules meanwhile: run() reads that half of the check before anything shows.
  kova::startup::StartupWarmUp warm_up;
  // Word steps rely on an edit of ICU's word rules; an ICU whose rules it misses would
  // quietly join every run of ideographs into one word.
  if (const std::string error = kova::layout::check_word_rule_edit(); !error.empty()) {
    std::fprintf(stderr, "word rules: %s\n", error.c_str());
    return 101;
  }
  // ---- data folder: clean-up commands, then the start-up guard ----
  if (auto cleanup = kova::app_data::handle_cleanup_command(); cleanup.handled) {
    return cleanup.exit_code;
  }
  auto data_lock = kova::app_data::startup_guard();  // held shared until the process ends
  if (!data_lock) {
    kova::startup::show_startup_error(data_lock.message());
    return 0;
  }
  if (auto dir = kova::app_data::data_dir()) kova::platform::keep_toolkit_settings_in(*dir / "toolkit-settings");
  // ------------------------------------------------------------------

  return kova::startup::run(argc, argv, &warm_up);
}
