// The navigation sidebar of one window: each frame's column at the start of the body row, its
// outline side (the outline list, the show-outline button or the no-document hint), the files
// side the workspace fills through a hook, and the two resize drags with the sizes they store.
// The workspace owns it and keeps its state (NavigationSidebarState, the width of the last drag)
// in its own record.
//
//   NavigationController nav(workspace, {model.navigation, model.navigation_width,
//                                         model.navigation_width_dragging}, outline, std::move(hooks));
//   nav.render_navigation_host();   // once per frame: shows the sidebar or ends its drags
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>
#include <optional>

#include "workspace_panels/mini_presence.h"
#include "workspace_panels/navigation.h"

class QAbstractButton;
class QLabel;

namespace kova::workspace_panels {

class NavigationSidebar;
class OutlineController;
class OutlineView;

// What the sidebar shows in this frame.
struct NavigationContext {
  QWidget* body_row = nullptr;  // the row the sidebar opens (a horizontal box layout)
  bool home_shown = false;
  bool has_document = false;  // an active document is shown
  uint8_t editor_mode = 0;    // the active tab's
  bool reduced_motion = false;
  bool sidebar_shown_temporarily = false;
  MiniPresence mini;  // Kova Mini narrows the sidebar away while it switches, then withholds it
};

// The workspace's cells the sidebar keeps its state in.
struct NavigationCells {
  NavigationSidebarState& state;
  // The width this window's last drag gave (it wins over the setting for the window's life),
  // and whether the width grip is held.
  std::optional<float>& width;
  bool& width_dragging;
};

// What the sidebar asks of the workspace.
struct NavigationHooks {
  std::function<NavigationContext()> context;
  std::function<void()> changed;
  std::function<void()> focus_editor;
  std::function<void()> show_home;
  // The files side: the panel drawn `width` wide into `slot` (it may be parented elsewhere).
  std::function<QWidget*(float width, QWidget* slot)> files_panel;
};

// The sidebar's place in the body row: as wide as the opening spring allows, the sidebar inside
// at its full width and the clip's height.
class SidebarClip : public QWidget {
 public:
  explicit SidebarClip(QWidget* parent) : QWidget(parent) { setObjectName("navigation-sidebar-clip"); }
  QPointer<QWidget> sidebar;

 protected:
  void resizeEvent(QResizeEvent*) override {
    if (sidebar) sidebar->resize(sidebar->width(), height());
  }
};

// The sidebar's fade while Kova Mini switches: its background laid over it, `amount` opaque.
class MiniVeil : public QWidget {
 public:
  explicit MiniVeil(QWidget* parent);
  void set_amount(float amount);
  float amount() const { return amount_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  float amount_ = 0;
};

class NavigationController : public QObject {
 public:
  NavigationController(QWidget* owner, NavigationCells cells, OutlineController& outline, NavigationHooks hooks);
  ~NavigationController() override;

  // A document is shown and neither `sidebarHidden` nor the home screen hides the sidebar.
  bool navigation_sidebar_shown() const;
  // Shows the sidebar at its width, or ends its drags and motions while it is hidden.
  void render_navigation_host();
  // The outline tab (true, with the outline's keyboard) or the files tab, which hands the
  // keyboard to the document.
  void select_tab(bool outline);
  NavigationSidebar* render_navigation_sidebar(float width);
  NavigationSidebar* navigation_sidebar() const;
  // A move of a width or divider drag (window coordinates).
  void resize_navigation_sidebar(QPointF at, Qt::MouseButtons buttons);
  // Ends both drags and stores what they produced.
  void persist_navigation_sizes();

 private:
  // The outline side's content for this frame: the outline list, the show-outline button or
  // the no-document hint.
  QWidget* render_navigation_outline_tab();
  void render_navigation_outline_region(QWidget* content);
  // The sidebar while Kova Mini switches (narrowing and fading) or holds the window (none).
  void render_mini_sidebar(const MiniPresence& mini);
  NavigationContext context() const { return hooks_.context ? hooks_.context() : NavigationContext{}; }
  void changed() const;
  QWidget* window() const;
  float window_width() const;

  QPointer<QWidget> owner_;
  NavigationCells cells_;
  OutlineController& outline_;
  NavigationHooks hooks_;
  QPointer<NavigationSidebar> navigation_sidebar_;
  QPointer<SidebarClip> sidebar_clip_;  // the sidebar's place in the body row
  QPointer<OutlineView> navigation_outline_;
  QPointer<QLabel> navigation_empty_;
  QPointer<QAbstractButton> navigation_show_outline_;
  float navigation_split_top_ = 0;  // the files pane's height in the last frame
  // The sidebar's visible width when a Mini switch began: it narrows from there.
  std::optional<float> mini_snapshot_width_;
  QPointer<MiniVeil> mini_veil_;
};

}  // namespace kova::workspace_panels
