/*
 * Creates the process's document session service on the first call and hands the same shared
 * record to every later one through the application's globals. Two hooks tie the service to the
 * rest of the program: one attaches the writing-statistics scheduler, the other shows a recovery
 * text in the open windows.
 */
#include "workspace/session_root.h"

#include <unistd.h>

#include <chrono>

#include "app/settings.h"
#include "framework/app.h"
#include "framework/task.h"
#include "workspace/workspace.h"
#include "writing_stats/writing_stats.h"

namespace kova::workspace {

BasicResult<std::shared_ptr<SessionServiceRecord>, std::string> shared_session_service() {
  auto& app = framework::App::get();
  if (auto* installed = app.try_global<std::shared_ptr<SessionServiceRecord>>()) return *installed;
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  const std::string name = markdown_session::session_folder_name(static_cast<uint64_t>(::getpid()), ns);
  markdown_session::SessionServiceHooks hooks;
  hooks.prepare = [](markdown_session::MarkdownSessionService& service) { writing_stats::attach_scheduler(service); };
  hooks.recovery_moved = [](std::function<std::string()> text) {
    // The text is built when the posted task runs, not when the hook is called, and one string
    // serves all the windows.
    framework::foreground_executor().post([text = std::move(text)] {
      const std::string shown = text();
      for (auto& ws : open_workspaces())
        if (ws) ws->set_notice_secondary(shown);
    });
  };
  auto record = markdown_session::make_session_service(settings::config_path(), name, std::move(hooks));
  // Only a success is installed, so after a failure the next call tries again under a newly made
  // name.
  if (record) app.set_global<std::shared_ptr<SessionServiceRecord>>(*record);
  return record;
}

}  // namespace kova::workspace
