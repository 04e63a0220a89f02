// The toolbar of one window: each frame's strip in the toolbar row, the popups four of its
// elements open (0 content width, 1 formula, 2 diagram, 3 more tools) with their keys, and the
// anchors the popovers read. The workspace owns it, keeps its state (the open popup, the anchor
// cells, the mode indicator) in its own record, and runs what the strip and the popups ask for
// (a tool's command, a popup's commit, an editor mode) through the hooks.
//
//   ToolbarController toolbar(workspace, cells, outline, std::move(hooks));
//   toolbar.render_toolbar(now);                          // once per frame, while the row shows
//   toolbar.toggle_toolbar_popup(toolbar::kDiagramPopup, x, y);   // the diagram tool's click
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QRectF>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/clock.h"
#include "popovers/editor_popover.h"
#include "workspace_panels/toolbar.h"

namespace kova::framework {
class Popover;
}

namespace kova::workspace_panels {

class OutlineController;
class ToolbarPopupList;
class ToolbarStrip;

// The bounds of the anchored tools, read by the popovers they open (toolbar::kWidthCell ...).
using ToolbarAnchors = std::array<editor_popovers::BoundsCell, toolbar::kCellCount>;

// What the toolbar shows in this frame.
struct ToolbarContext {
  QWidget* row = nullptr;             // the toolbar row the strip fills
  host::DocumentHost* host = nullptr;  // the active document; none while the home screen shows
  bool home_shown = false;
  uint8_t editor_mode = 0;  // the active tab's
  bool pair = false;        // the active tab is in a comparison pair: no split button
  std::optional<QRect> pane_bounds;  // the editor area in the last frame
  std::optional<editor_popovers::PopoverKind> popover;  // the open link or table popover
  bool find_bar_open = false;
  bool split_guide_visible = false;
  bool reduced_motion = false;
};

// The workspace's cells the toolbar keeps its state in.
struct ToolbarCells {
  std::optional<ToolbarPopup>& popup;
  ToolbarAnchors& anchors;
  size_t& inline_count;  // the tools shown inline in the last frame
  editor_popovers::BoundsCell& popup_anchor;
  toolbar::ModeIndicator& mode_indicator;
  bool& content_width_dragging;
};

// What the toolbar asks of the workspace.
struct ToolbarHooks {
  std::function<ToolbarContext()> context;
  std::function<void()> changed;
  std::function<void()> focus_editor;
  std::function<void(std::string)> notice;  // the primary notice
  std::function<void()> close_editor_popover;
  std::function<void(size_t tool, QPointF at)> run_tool;
  // "search", "split-guide", "outline", "hide-toolbar".
  std::function<void(std::string_view id, QPointF at)> button;
  std::function<void(uint8_t mode)> set_editor_mode;
  // Gives the keys back to `host`'s view while a tab still holds it.
  std::function<void(host::DocumentHost& host)> focus_document;
};

class ToolbarController : public QObject {
 public:
  ToolbarController(QWidget* owner, ToolbarCells cells, OutlineController& outline, ToolbarHooks hooks);
  ~ToolbarController() override;

  void render_toolbar(framework::Instant now);
  void render_toolbar_popup();
  // A second click of the same opener closes the popup.
  void toggle_toolbar_popup(uint8_t kind, float x, float y);
  // "up", "down", "left", "right", "home", "end", "enter", "space" or "escape"; true when handled.
  bool on_toolbar_popup_key(const std::string& key);
  ToolbarStrip* toolbar_strip() const;
  // A popup's row chosen: it runs only against the document the popup captured, unchanged
  // since; the popup closes either way.
  void commit(uint32_t choice) const;
  // The width slider moved: the setting is stored at once (written to the file once the drag has
  // ended) and the drag followed.
  void slide_content_width(double fraction, bool dragging);

 private:
  ToolbarContext context() const { return hooks_.context ? hooks_.context() : ToolbarContext{}; }
  void changed() const;
  void focus_editor() const;
  // The width tools do nothing in split view.
  bool width_locked() const;

  QPointer<QWidget> owner_;
  ToolbarCells cells_;
  OutlineController& outline_;
  ToolbarHooks hooks_;
  QPointer<ToolbarStrip> toolbar_strip_;
  QPointer<framework::Popover> toolbar_popover_;
  QPointer<ToolbarPopupList> toolbar_popup_list_;
  std::optional<uint8_t> toolbar_popup_shown_kind_;
  bool toolbar_popup_focus_ = false;  // the list takes the keyboard when it is next drawn
};

}  // namespace kova::workspace_panels
