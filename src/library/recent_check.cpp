/*
 * Finds which recent files no longer exist without blocking the caller: a worker tests its own
 * copy of the paths, and a continuation tied to `owner` stores the answer in the shared cells.
 */
#include "library/recent_check.h"

#include <filesystem>
#include <system_error>

#include "framework/task.h"

namespace kova::library {

std::vector<std::string> recent_paths(const LibrarySnapshot& snapshot) {
  std::vector<std::string> paths;
  for (const auto& entry : snapshot.recent) {
    if (paths.size() >= 10) break;
    paths.push_back(entry.path.string());
  }
  return paths;
}

void RecentCheck::look(const std::vector<std::string>& paths, bool menu_open, framework::Instant now,
                       QObject* owner, std::function<void()> changed) {
  Cells& c = *cells_;
  const bool due = paths != c.checked || (menu_open && (!c.checked_at || now - *c.checked_at >= kMenuLookAgain));
  // While a look runs `checked` stays as it is, so a list that changed meanwhile is still due at a
  // later call.
  if (!due || c.running) return;
  c.checked = paths;
  c.checked_at = now;
  if (paths.empty()) {
    c.gone.clear();
    return;
  }
  c.running = true;
  auto task = framework::spawn_blocking([paths](const framework::CancelToken&) {
    std::set<std::string> gone;
    for (const auto& path : paths) {
      std::error_code ec;
      // An error leaves the file's state unknown, so the path is not marked gone.
      if (!std::filesystem::exists(std::filesystem::path(path), ec) && !ec) gone.insert(path);
    }
    return gone;
  });
  std::weak_ptr<Cells> weak = cells_;
  task.then_on(owner, [weak, changed = std::move(changed)](framework::TaskResult<std::set<std::string>> gone) {
    const auto cells = weak.lock();
    if (!cells) return;
    // Cleared before the result is judged, so a failed look does not block later ones.
    cells->running = false;
    if (gone.ok() && *gone != cells->gone) {
      cells->gone = std::move(gone).value();
      if (changed) changed();
    }
  });
  task.detach();
}

}  // namespace kova::library
