// The tab strip's steps over the window's record (window_frame.cpp): each frame's entries for
// the strip widget (chrome/tab_strip.h) and the hidden-tabs menu, and the clicks on both; the
// workspace owns one.
#pragma once

#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "chrome/tab_strip.h"
#include "comparison/comparison.h"
#include "comparison/tab_drop.h"
#include "framework/clock.h"
#include "framework/task.h"
#include "records/layout.h"
#include "workspace/workspace_tab.h"

namespace kova::framework {
class Popover;
class WindowServices;
}  // namespace kova::framework
namespace kova::library {
class Library;
}

namespace kova::comparison {
struct TabDragState;
struct LayoutRestoreState;
}  // namespace kova::comparison

namespace kova::workspace {

// The parts of the window's record (workspace_model.h) the cells below name.
struct FolderRecord;
struct FrameRecord;
struct IdentityRecord;
struct TabsRecord;

using chrome::TabStrip;
using chrome::TabStripEntry;

class Workspace;

// The record's cells the strip reads and writes, and the workspace's widgets it drives (the
// strip is built after the steps, so these are references to the workspace's pointers).
struct TabStripCells {
  const IdentityRecord& identity;
  TabsRecord& tab_state;
  FolderRecord& folder;
  FrameRecord& frame;
  const comparison::LayoutRestoreState& layout;
  const comparison::TabDragState& drag_state;
  TabStrip* const& strip;
  QPointer<framework::Popover>& hidden_tabs_menu;
  // Set when a press on the strip's button already closed the menu its click would toggle.
  bool& menu_closed_at_button;
};

// What the strip asks of the workspace besides its public calls.
struct TabStripHooks {
  std::function<std::optional<size_t>(uint64_t tab_id)> tab_with_id;
};

class TabStripSteps {
 public:
  TabStripSteps(Workspace& ws, framework::WindowServices& services, TabStripCells cells, TabStripHooks hooks)
      : ws_(ws), services_(services), cells_(cells), hooks_(std::move(hooks)) {}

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
  framework::WindowServices& services_;
  TabStripCells cells_;
  TabStripHooks hooks_;
};

}  // namespace kova::workspace
