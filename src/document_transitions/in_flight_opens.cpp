/*
 * Keeps the records of background loads and answers by path or by document number. Cancelling only
 * sets the shared flag; the record stays until end_load removes it, so a path can have cancelled
 * and live records at once.
 */
#include "document_transitions/in_flight_opens.h"

#include <algorithm>

namespace kova::document_transitions {

namespace fs = std::filesystem;

PathLoad load_of(const InFlightOpens& opens, const fs::path& path) {
  PathLoad found = PathLoad::None;
  for (const auto& open : opens) {
    if (!open.path || open.path->compare(path) != 0) continue;
    if (!open.cancelled->load()) return PathLoad::Live;
    // The search goes on, since a live load of the same path may follow a cancelled one and takes
    // precedence.
    found = PathLoad::CancelledOnly;
  }
  return found;
}

void retarget_load(InFlightOpens& opens, const fs::path& path, uint64_t sequence, bool preview,
                   const std::optional<std::string>& link_target) {
  for (auto& open : opens) {
    if (!open.path || open.path->compare(path) != 0 || open.cancelled->load()) continue;
    open.activation = sequence;
    // The flag only goes from true to false: a later preview request never turns a lasting open
    // back into a preview.
    if (!preview) open.preview = false;
    if (link_target) open.link_target = link_target;
  }
}

void cancel_preview_loads(InFlightOpens& opens) {
  for (auto& open : opens) {
    if (open.preview) open.cancelled->store(true);
  }
}

void cancel_other_preview_loads(InFlightOpens& opens, const std::optional<fs::path>& keep) {
  for (auto& open : opens) {
    if (!open.preview) continue;
    if (keep ? !open.path || open.path->compare(*keep) != 0 : open.path.has_value())
      open.cancelled->store(true);
  }
}

void mark_load_finished(InFlightOpens& opens, uint64_t document_number) {
  for (auto& open : opens) {
    // Reusing the cancel flag makes load_of and retarget_load pass over this record while it
    // remains.
    if (open.document_number == document_number) open.cancelled->store(true);
  }
}

const InFlightOpen* find_load(const InFlightOpens& opens, uint64_t document_number) {
  auto it = std::find_if(opens.begin(), opens.end(),
                         [&](const InFlightOpen& o) { return o.document_number == document_number; });
  return it == opens.end() ? nullptr : &*it;
}

std::optional<fs::path> end_load(InFlightOpens& opens, uint64_t document_number) {
  std::optional<fs::path> path;
  for (const auto& open : opens) {
    // Copied before the erase below destroys the record.
    if (open.document_number == document_number) path = open.path;
  }
  std::erase_if(opens, [&](const InFlightOpen& open) { return open.document_number == document_number; });
  return path;
}

}  // namespace kova::document_transitions
