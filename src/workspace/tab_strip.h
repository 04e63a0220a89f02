// The tab strip's steps over the window's record (window_frame.cpp): each frame's entries for
// the strip widget (chrome/tab_strip.h) and the hidden-tabs menu, and the clicks on both; the
// workspace owns one.
#pragma once

#include <optional>
#include <vector>

#include "chrome/tab_strip.h"
#include "comparison/comparison.h"
#include "framework/clock.h"

namespace kova::workspace {

using chrome::TabStrip;
using chrome::TabStripEntry;

class Workspace;

class TabStripSteps {
 public:
  explicit TabStripSteps(Workspace& ws) : ws_(ws) {}

  // One entry per group in strip order (tab_strip_entries.cpp).
  std::vector<comparison::TabStripEntry> group_entries() const;
  // The tab index of a strip entry (the focused member of a pair).
  std::optional<size_t> tab_of_entry(size_t entry) const;
  // The strip for this frame, then the hidden-tabs menu.
  void render(framework::Instant now, float fade);
  void render_hidden_tabs_menu();
  // A click on a tab (a double click ends a preview); a tab still to be restored comes back
  // through the restore.
  void on_tab_click(size_t entry, int click_count);
  // A row of the hidden-tabs menu: activates its group as a tab click does.
  void on_hidden_tab_click(size_t entry, int click_count);
  void toggle_hidden_tabs_menu();

 private:
  Workspace& ws_;
};

}  // namespace kova::workspace
