// The path rules of removals and renames, and the end of an entry operation in its window.
#include "explorer_panel/explorer_steps.h"

#include "common/path_form.h"
#include "framework/object_ref.h"

namespace kova::explorer_panel {

namespace fs = std::filesystem;

bool path_within(const fs::path& path, const fs::path& prefix) {
  // `is_prefix` takes the prefix first, the reverse of this function's order.
  return path_form::is_prefix(prefix.native(), path.native());
}

bool is_affected(const RemovedPaths& removed, const fs::path& path) {
  // Without the subtree flag the removed path itself counts only when it is among the documents.
  if (removed.subtree && path_within(path, removed.path)) return true;
  for (const auto& document : removed.documents) {
    if (path_form::same(document.native(), path.native())) return true;
  }
  return false;
}

std::optional<fs::path> rebase_by_pairs(const fs::path& path, const RenamePairs& pairs) {
  // The pairs are tried on the path's native form; none tells the caller that the path did not
  // move.
  if (auto moved = path_form::rebased_by_pairs(path.native(), pairs)) return fs::path(*moved);
  return std::nullopt;
}

}  // namespace kova::explorer_panel

namespace kova::explorer_actions {

void await_entry_operation(explorer_panel::ExplorerWindow& ws,
                           framework::Task<explorer_panel::EntryOperationOutcome> operation) {
  // The window is reached through its QObject, so an outcome that arrives after the window is gone
  // finds none and is dropped.
  const framework::ObjectRef<explorer_panel::ExplorerWindow> weak(&ws, ws.window_object());
  operation.then_on(ws.window_object(), [weak](explorer_panel::EntryOperationOutcome outcome) {
    if (auto* window = weak.get()) window->on_entry_operation_done(std::move(outcome));
  });
  // The continuation is attached before the handle is let go, as the outcome reaches the window
  // only through it.
  operation.detach();
}

}  // namespace kova::explorer_actions
