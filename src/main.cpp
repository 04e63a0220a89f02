#include "app/app_data.h"
#include "platform/background_work.h"
#include "platform/toolkit_settings.h"
#include "startup/app_main.h"

int main(int argc, char** argv) {
  // Joined before main returns; std::_Exit paths need no join. Checks and compiles the
  // edited word rules meanwhile (word steps rely on an edit of ICU's word rules, and an ICU
  // whose rules it misses would quietly join every run of ideographs into one word): run()
  // reads the outcome before anything shows, and ends the process on a failed check.
  kova::startup::StartupWarmUp warm_up;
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

  // Threads that outlive the quit (a pool's job, an index worker) are waited for before the
  // static destructors they could reach.
  return kova::platform::finish_process(kova::startup::run(argc, argv, &warm_up));
}
