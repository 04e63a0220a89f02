// The outline panel of one window: showing and hiding by layout, levels and folds with their
// scroll anchor, the frame that draws the floating card or the sidebar's list, keys, hover, the
// heading and panel drags and the context menu. The workspace owns it, keeps its state record
// (OutlinePanel and the list's scroll and drag cells) in its own record, hands it what it shows
// through `OutlineHooks::context` and hears its user actions through the other hooks.
//
//   OutlineController outline(workspace, {model.outline, model.outline_scroll, model.outline_drag,
//                                         model.outline_menu_open}, std::move(hooks));
//   outline.render_floating_outline();          // once per frame
//   outline.on_outline_key("down");             // the card's keys
//
// The controller never reaches into the workspace: everything it reads comes from the context
// and everything it asks for goes through a hook.
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "workspace_panels/mini_presence.h"
#include "workspace_panels/outline_panel.h"

class QWidget;

namespace kova::host {
class DocumentHost;
}

namespace kova::framework {
class Popover;
}

namespace kova::workspace_panels {

class OutlineView;
class OutlineShadow;

// What the outline shows in this frame, read from the workspace each time it is needed.
struct OutlineContext {
  host::DocumentHost* host = nullptr;  // the active document; none while the home screen shows
  bool home_with_tabs = false;         // the home screen shows over open tabs
  std::optional<QRect> pane_bounds;    // the editor area in the last frame
  uint8_t editor_mode = 0;             // the active tab's
  bool reduced_motion = false;
  bool sidebar_shown_temporarily = false;
  MiniPresence mini;  // Kova Mini withholds the outline, and fades it while it switches
};

// The workspace's cells the outline keeps its state in.
struct OutlineCells {
  OutlinePanel& panel;
  OutlineScrollHandle& scroll;
  std::optional<OutlineDrag>& drag;  // the heading drag the window's drag timer follows
  bool& menu_open;
};

// What the outline asks of the workspace.
struct OutlineHooks {
  std::function<OutlineContext()> context;
  std::function<void()> changed;       // the state changed: a new frame
  std::function<void()> focus_editor;  // the keyboard goes back to the active editor
  std::function<void(std::string)> notice;
};

class OutlineController : public QObject {
 public:
  // `owner` is the workspace's widget: the card lives in its window and its keys chain to it.
  OutlineController(QWidget* owner, OutlineCells cells, OutlineHooks hooks);
  ~OutlineController() override;

  OutlinePanel& panel() { return cells_.panel; }
  void changed() const;

  // ---- showing, hiding and the saved place (outline_controller.cpp) ----
  bool is_outline_shown() const;
  void set_outline_visible(bool visible);
  void reset_outline_position();
  void set_outline_level(uint8_t level);
  // Folds an expanded heading or unfolds a collapsed one (not a level-1 heading in the sidebar).
  void toggle_outline_heading(const records::OutlineHeading& row);
  // The active host while the outline is shown and neither loading nor in error; records the
  // rows in view as the scroll anchor of the change that follows.
  host::DocumentHost* outline_host_for_change();
  // The error footer's retry: the query starts at once instead of after its delay.
  void retry_outline() const;
  // One frame of the outline: the floating card over the editor area, or the list drawn into
  // `region` (the navigation sidebar's outline region). None when nothing is drawn.
  OutlineView* render_outline_panel(OutlineVariant variant, uint8_t editor_mode, OutlineView* region = nullptr);
  // The floating card's frame, or its hiding while another layout or no document shows.
  void render_floating_outline();
  OutlineView* outline_card() const;

  // ---- keys, hover, the drags (outline_drag.cpp) ----
  // "escape", "enter", "down", "up", "left", "right" or "space"; true when handled.
  bool on_outline_key(const std::string& key);
  void set_outline_row_hover(const std::string& key, bool hovered);
  void on_outline_bulk_hover(bool over);
  // True when the list moved.
  bool scroll_outline_list(double dy);
  void open_outline_menu(std::optional<records::OutlineHeading> row, QPointF at);
  // Pointers are in window coordinates.
  void on_outline_row_press(const records::OutlineHeading& row, QPointF pointer);
  void on_outline_row_click(const records::OutlineHeading& row);
  void start_outline_panel_drag(QPointF pointer);
  void drag_outline_heading(QPointF pointer, Qt::MouseButtons buttons);
  void on_outline_drop(QPointF pointer);
  void finish_outline_drag();
  // One tick of the heading drag's timer: scrolls the list near its edges; true when it did.
  bool on_outline_row_drag();
  // The window lost activation: the drags and the menu end.
  void on_outline_window_deactivated();
  // The active editor takes the keyboard (text typed on the card goes to the document).
  void focus_editor() const;

  // ---- the context menu (outline_menu.cpp) ----
  void render_outline_menu();
  // One row of the menu: "copy", "jump", "fold", "expand", "collapse", "default", "reset" or
  // "hide".
  void run_menu_command(const std::string& command, const OutlineMenuRow& row);
  // The level "default" returns to: the setting's, 1..6.
  static uint8_t default_outline_level();

 private:
  OutlineContext context() const { return hooks_.context ? hooks_.context() : OutlineContext{}; }
  void update_heading_drag(QPointF pointer);
  // Ends the panel and heading drags with their auto-scroll.
  void drop_drags();
  QWidget* window() const;

  QPointer<QWidget> owner_;
  OutlineCells cells_;
  OutlineHooks hooks_;
  QPointer<framework::Popover> outline_menu_;
  // Where the keyboard was when the menu took it; it goes back there when the menu closes.
  QPointer<QWidget> outline_menu_focus_before_;
  void give_back_menu_focus();
  QPointer<OutlineView> outline_card_;
  QPointer<OutlineShadow> outline_shadow_;
};

}  // namespace kova::workspace_panels
