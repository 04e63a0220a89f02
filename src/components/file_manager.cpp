/*
 * Carries a reveal request to a blocking task and its outcome back. The worker returns a raw error
 * text or none, and the text is put into the interface language only on the way to the requester.
 */
#include "components/file_manager.h"

#include <system_error>

#include "framework/task.h"
#include "i18n/interface_texts.h"
#include "platform/desktop.h"

namespace kova::components::file_manager {

std::optional<std::string> reveal_worker(const std::filesystem::path& path) {
  if (path.empty()) return std::string("cannot make an empty path absolute");
  // Passed on as a C string, the path would end at the NUL and name another item.
  if (path.native().find('\0') != std::string::npos) return std::string("the path holds a NUL character");
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return ec.message();
  return platform::desktop().show_item(absolute.string());
}

void reveal_path(std::filesystem::path path, QObject* requester,
                 std::function<void(const std::string& message)> on_error) {
  // The closure owns the path, because this function can return before the worker runs.
  auto task = framework::spawn_blocking([path = std::move(path)](framework::CancelToken) { return reveal_worker(path); });
  task.then_on(requester, [on_error = std::move(on_error)](std::optional<std::string> error) {
    if (error && on_error) on_error(failure_message(i18n::interface_language(), *error));
  });
  task.detach();
}

std::string failure_message(std::string_view language, std::string_view error) {
  return i18n::fill_placeholders(i18n::app_text(language, "workspace.openFailed"),
                                         {{"error", error}});
}

}  // namespace kova::components::file_manager
