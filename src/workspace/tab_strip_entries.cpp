// The strip's entries for this frame: the window's groups, tabs, tabs still to be restored and
// the library's favourites handed to comparison/strip_entries.h.
#include <vector>

#include "comparison/strip_entries.h"
#include "workspace/workspace.h"

namespace kova::workspace {

std::vector<comparison::TabStripEntry> TabStripSteps::group_entries() const {
  const TabStripCells& m = cells_;
  std::vector<comparison::StripTab> tabs;
  tabs.reserve(m.tab_state.tabs.size());
  for (const auto& tab : m.tab_state.tabs) tabs.push_back({tab.tab_id, tab.host.get()});
  const library::LibrarySnapshot* favorites =
      m.identity.library ? m.identity.library->snapshot().get() : nullptr;
  return comparison::strip_entries(m.tab_state.groups, tabs, m.layout.restore_pending, favorites);
}

void TabStripSteps::toggle_hidden_tabs_menu() {
  cells_.frame.hidden_tabs_menu_open = !cells_.frame.hidden_tabs_menu_open;
  services_.redraw();
}

}  // namespace kova::workspace
