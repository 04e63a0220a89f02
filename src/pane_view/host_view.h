// The document area of a host: the edit bar while an edit waits for the host, one pane or two
// with the split divider ("split-divider") between them, and the quick-insert overlay slot.
// `render` first finishes the host's frame work (a pending update of the primary view, focus,
// the panes' scroll requests, which need the panes' measured sizes), then mirrors the host.
//
//   HostView area(services);
//   area.set_view_layout([](HostedView& v, float width) { as_kova_mark(v).layout_in_pane(width); });
//   QObject::connect(&host, &DocumentHost::render_requested, &area, &HostView::request_render);
#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/task.h"
#include "pane_view/pane_widget.h"

class QAbstractButton;
class QLabel;

namespace kova::window_panes {

// An update of the primary view captured for one window; applied only while the view still
// shows that window (document, revision, index generation, range and both texts).
struct PendingViewUpdate {
  host::WindowIdentity window;
  std::string text;
  std::string structure;
  bool flag = false;
  std::function<host::EditStatus(host::HostedView&)> apply;
};
enum class PendingUpdateStep : uint8_t { Drop, Wait, Apply };
// What the frame does with a pending update: drop it in source mode, while resetting or when
// the primary view shows another window; wait while the host is busy or the view is not idle
// and ready; else apply it.
PendingUpdateStep pending_update_step(const PendingViewUpdate& update, const host::WindowIdentity& shown,
                                      const std::string& shown_text, const std::string& shown_structure,
                                      bool source_mode, bool resetting, bool host_busy, bool view_ready);

class SplitDivider;
}  // namespace kova::window_panes
namespace kova::link_edit {
struct LinkSelection;
}  // namespace kova::link_edit
namespace kova::host {
struct QuickInsertRequest;
}  // namespace kova::host
namespace kova::quick_insert_panel {
class QuickInsertPanel;
}  // namespace kova::quick_insert_panel
namespace kova::window_panes {

class HostView : public QWidget {
  Q_OBJECT

 public:
  explicit HostView(PaneServices& services, QWidget* parent = nullptr);
  ~HostView() override;

  // Lays a view out at a text width and reports its height (the editor's layout pass).
  void set_view_layout(std::function<void(host::HostedView&, float)> layout);
  // Sends the primary view's waiting edit group to the host again.
  void set_edit_retry(std::function<host::EditStatus(host::HostedView&)> retry) { edit_retry_ = std::move(retry); }
  void set_view_widgets(PaneWidget::ViewWidgetOf of);
  // The quick-insert Link option's popover, which the window owns: `open` shows the link popover
  // at the primary view's caret for the request and the link context and moves the focus into
  // it (false when there is no caret to anchor it at); `check` runs on every render and closes
  // such a popover once its request no longer holds.
  struct QuickInsertPopovers {
    std::function<bool(const host::QuickInsertRequest&, const link_edit::LinkSelection&)> open_link;
    std::function<void()> check;
  };
  void set_quick_insert_popovers(QuickInsertPopovers popovers) { quick_insert_popovers_ = std::move(popovers); }
  void set_pending_update(PendingViewUpdate update) { pending_ = std::move(update); }
  bool has_pending_update() const { return pending_.has_value(); }
  // Focus goes to the primary view on a later frame.
  void set_focus_pending() { focus_pending_ = true; }
  bool focus_pending() const { return focus_pending_; }

  // The frame: work before building, then the elements.
  void render();
  // Coalesces requests into one render on the event loop.
  void request_render();

  PaneWidget* pane_widget(size_t i) const { return panes_[i]; }
  SplitDivider* divider() const { return divider_; }
  QWidget* edit_bar() const { return edit_bar_; }
  QWidget* edit_details() const { return details_; }
  QWidget* quick_insert_slot() const { return quick_insert_; }
  quick_insert_panel::QuickInsertPanel* quick_insert_panel() const { return quick_insert_panel_; }

  // The divider's listeners (window coordinates for the pointer).
  void divider_press();
  void divider_move(float pointer_x);
  void divider_release();
  bool divider_key(const std::string& key, bool shift);
  // A key the divider does not take (text, Enter, Ctrl+V, undo, Up...) goes to the host's view,
  // which takes the keyboard back; true when it took the key.
  bool divider_pass_key(QKeyEvent* event);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void prepare();
  void follow_scroll_requests();
  void place_panes();
  // Runs a chosen quick-insert option once the primary view's edits are acknowledged, then
  // shows the panel at the caret while the view's panel state allows it, or closes it.
  void quick_insert_step();
  void run_quick_insert_choice(host::HostedView& view, const host::QuickInsertChoice& choice);
  // The emoji option: the picker at the caret; its pick replaces the trigger's text.
  void open_emoji_picker(host::HostedView& view);
  // The rows shown left and right (or the one row).
  std::pair<size_t, std::optional<size_t>> pane_rows() const;

  PaneServices& s_;
  std::function<void(host::HostedView&, float)> view_layout_;
  std::function<host::EditStatus(host::HostedView&)> edit_retry_;
  QuickInsertPopovers quick_insert_popovers_;
  QPointer<QWidget> emoji_picker_;
  std::optional<PendingViewUpdate> pending_;
  bool focus_pending_ = false;
  bool render_queued_ = false;

  QWidget* edit_bar_ = nullptr;
  QWidget* edit_border_ = nullptr;  // 1 px in the theme's border colour below the bar
  QLabel* edit_message_ = nullptr;
  QWidget* retry_edit_ = nullptr;
  QAbstractButton* details_toggle_ = nullptr;
  framework::ScrollContainer* details_ = nullptr;
  QLabel* details_text_ = nullptr;
  QWidget* area_ = nullptr;
  std::array<PaneWidget*, 2> panes_{};
  SplitDivider* divider_ = nullptr;
  QWidget* quick_insert_ = nullptr;
  quick_insert_panel::QuickInsertPanel* quick_insert_panel_ = nullptr;
  int quick_insert_waits_ = 0;  // frames waited for the caret's layout
  framework::Timer frame_;
  framework::Timer quick_insert_frame_;
};

// The 8 px column between the panes: column-resize cursor, the theme's border colour (accent
// while hovered), focusable for its keys.
class SplitDivider : public QWidget {
  Q_OBJECT

 public:
  explicit SplitDivider(HostView& host_view, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  HostView& view_;
  bool hovered_ = false;
};

}  // namespace kova::window_panes
