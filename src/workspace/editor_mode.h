// The editor mode of the shown document (editor_mode.cpp): 0 semantic, 1 source, 2 split, kept
// in its tab and in the `editorMode` setting; a side-by-side pair switches both members together
// and has no split. The workspace owns one.
//
//   ws->editor_modes().set_editor_mode(1);   // waits for a composition, then source
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "comparison/comparison.h"
#include "framework/window_services.h"
#include "workspace/workspace_tab.h"

namespace kova::workspace {

// The parts of the window's record (workspace_model.h) the cells below name.
struct TabsRecord;

class Workspace;

// The window's cells the modes read and write.
struct EditorModesCells {
  TabsRecord& tab_state;
};

class EditorModes {
 public:
  EditorModes(Workspace& ws, framework::WindowServices& services, EditorModesCells cells)
      : ws_(ws), services_(services), cells_(cells) {}

  // Switches the active document (and its pair partner) to `mode`.
  void set_editor_mode(uint8_t mode);
  // Source from semantic or split; semantic from source.
  void toggle_source();
  // The pane arrangement of a mode; by default the host's pane layout.
  void set_pane_layout_fn(PaneLayoutFn fn) { pane_layout_ = std::move(fn); }
  // The host arranges its panes for an editor mode (the test hook when one is set).
  host::EditStatus arrange_panes(host::DocumentHost& host, uint8_t mode);

 private:
  void set_single_editor_mode(uint8_t mode);
  void set_pair_editor_mode(uint8_t mode, comparison::ComparisonGroup pair);

  Workspace& ws_;
  framework::WindowServices& services_;
  EditorModesCells cells_;
  PaneLayoutFn pane_layout_;
};

}  // namespace kova::workspace
