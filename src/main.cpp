#include "app/app_data.h"
#include "app/app_main.h"

int main(int argc, char** argv) {
  // ---- data folder: clean-up commands, then the start-up guard ----
  if (auto cleanup = kova::app_data::handle_cleanup_command(); cleanup.handled) {
    return cleanup.exit_code;
  }
  auto data_lock = kova::app_data::startup_guard();  // held shared until the process ends
  if (!data_lock) {
    kova::main::show_startup_error(data_lock.message());
    return 0;
  }
  // ------------------------------------------------------------------

  return kova::main::run(argc, argv);
}
