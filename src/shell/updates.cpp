/*
 * Clears update state tied to closed windows: a download moves to the first open window, while a
 * notice or pending entry goes with its own.
 */
#include "shell/updates.h"

#include <algorithm>

namespace kova::updates {

void Updates::forget_closed_windows(const std::vector<QWidget*>& open) {
  // A destroyed window counts as gone too.
  auto gone = [&](const QPointer<QWidget>& w) { return !w || std::find(open.begin(), open.end(), w.data()) == open.end(); };
  if (download && gone(download->window)) {
    if (!open.empty()) {
      download->window = open.front();
    } else if (download->control) {
      download->control->cancel();  // the record stays until the download ends
    }
  }
  if (notice && gone(notice->window)) notice.reset();
  if (pending && gone(pending->window)) pending.reset();
}

}  // namespace kova::updates
