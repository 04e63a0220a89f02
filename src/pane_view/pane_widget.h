// The element of one pane of a document host ("document-pane-{id}"): an error bar with its
// retry button, the source notice, and a body holding the scroll container with the text
// column (mounted views at their slot tops, failure elements, spacers), the Ctrl+wheel zoom
// capture and the 12 px scrollbar strip. `sync` mirrors the pane record; nothing else moves
// the widgets.
//
//   PaneWidget pane(services, 0);
//   pane.sync();                     // after every change of the host (its render)
//
// Views are the pane driver's: the column only borrows their widgets and gives them back
// (hidden, without a parent) when they leave it or the pane widget goes.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "framework/scroll_container.h"
#include "framework/surface.h"
#include "framework/task.h"
#include "pane_view/pane_listeners.h"
#include "pane_view/pane_render.h"

class QLabel;

namespace kova::window_panes {

// How far above and below the visible band the column widget reaches, in px: far enough that
// nothing the pane shows lies outside, near enough to stay within a widget's largest height.
inline constexpr float kColumnReach = 4'000'000.0f;

// The pane's scrollbar: the thumb painted from the pane's scroll handle, one hit box
// ("pane-scrollbar") over the strip whose press, moves and release are the pane's listeners.
class PaneScrollbar : public framework::Surface {
  Q_OBJECT

 public:
  PaneScrollbar(PaneServices& services, QWidget* parent);
  void set_pane(PaneRef ref) { ref_ = ref; }
  // The thumb in strip coordinates; none when nothing scrolls.
  std::optional<ThumbBox> thumb() const;
  // Whether the pointer is in the right-most kScrollbarHoverStrip px of the pane, which the
  // pane watches (the strip is wider than this widget); a change repaints.
  void set_strip_hovered(bool hovered);
  bool strip_hovered() const { return strip_hovered_; }
  // Repaints when what it would draw now differs from what it drew last: the pane's every sync
  // asks, and most (a key typed, a layout settling) leave the thumb where it was.
  void refresh();

 protected:
  void paint(QPainter& painter, framework::HitBoxList& boxes) override;
  void enterEvent(QEnterEvent* event) override;

 private:
  // What a paint draws: the thumb when it shows, its colour, and the cursor of the strip.
  struct Look {
    std::optional<QRectF> thumb;
    QColor color;
    bool dragging = false;
    bool operator==(const Look&) const = default;
  };
  std::optional<Look> look() const;
  PaneServices& s_;
  PaneRef ref_;
  bool strip_hovered_ = false;
  std::optional<Look> painted_;  // of the last paint on screen
};

// The gutter beside one mounted window view ("pane-gutter", the view's id): a strip along the
// view's left edge that, while the pointer is over it, shows an accent bar beside the block a
// press would make the editing target, and makes it so on a press. A strip showing less than
// 10 x zoom px inside the pane takes nothing.
class PaneGutter : public framework::Surface {
  Q_OBJECT

 public:
  PaneGutter(PaneServices& services, PaneRef ref, uint64_t view_id, QWidget* parent);
  void set_pane(PaneRef ref) { ref_ = ref; }
  uint64_t view_id() const { return view_id_; }
  // The view and its widget, whose coordinates the host answers in.
  void set_view(const host::HostedView* view, QWidget* widget) {
    view_ptr_ = view;
    view_widget_ = widget;
  }
  QWidget* view_widget() const { return view_widget_; }
  // Whether it runs beside `view` (compared, never followed).
  bool shows(const host::HostedView* view) const { return view && view == view_ptr_; }
  // The bar the last paint drew (gutter coordinates).
  std::optional<QRectF> bar() const { return bar_; }
  static constexpr float kWidth = 24.0f;  // x zoom

 protected:
  void paint(QPainter& painter, framework::HitBoxList& boxes) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  float zoom() const;
  host::HostedView* view() const;
  QPointF to_view(QPointF at) const;
  // The bar for the pointer at `y` (gutter coordinates) and the block it offers.
  std::optional<std::pair<QRectF, host::BlockAt>> answer(const QRectF& hitbox, float y) const;

  PaneServices& s_;
  PaneRef ref_;
  uint64_t view_id_;
  const host::HostedView* view_ptr_ = nullptr;
  QPointer<QWidget> view_widget_;
  std::optional<float> pointer_y_;  // over the strip with no button or modifier held
  std::optional<QRectF> bar_;
};

inline constexpr int kBusySignMinWidth = 240;

// The pane's busy sign ("pane-loading"): a card over a pane whose visible band no view shows
// yet, with the share of the document listed so far. Presses go through it to the pane.
class PaneBusySign : public framework::Surface {
  Q_OBJECT

 public:
  explicit PaneBusySign(QWidget* parent);
  // Widens the card (never below kBusySignMinWidth) so the label never runs into the share.
  void fit_text();
  void set_share(float share);
  float share() const { return share_; }

 protected:
  void paint(QPainter& painter, framework::HitBoxList& boxes) override;

 private:
  float share_ = 0.0f;
};

class PaneWidget : public QWidget {
  Q_OBJECT

 public:
  // The widget that shows a view; by default the view itself when it is a widget.
  using ViewWidgetOf = std::function<QWidget*(host::HostedView&)>;

  PaneWidget(PaneServices& services, size_t row, QWidget* parent = nullptr);
  ~PaneWidget() override;

  void set_row(size_t row) { row_ = row; }
  void set_view_widgets(ViewWidgetOf of) { view_widget_of_ = std::move(of); }
  // Lays a view out at its text width; the container's after-layout step runs once its children
  // are laid out.
  void set_view_layout(std::function<void(host::HostedView&, float)> layout) { view_layout_ = std::move(layout); }
  void sync();

  framework::ScrollContainer* container() const { return container_; }
  QWidget* column() const { return column_; }
  PaneScrollbar* scrollbar() const { return scrollbar_; }
  // The gutters of the mounted views the last sync showed.
  std::vector<PaneGutter*> gutters() const;
  PaneBusySign* busy_sign() const { return busy_; }
  // What the last sync showed in the column.
  const std::vector<PaneItem>& items() const { return items_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  // A drag begun on the pane's padding selects in the view, from where the press put the caret.
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // Files dragged over the pane beside or below its views go to the document's view, at the
  // nearest place inside it: a drop is taken anywhere over the document.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // A press in a window view other than the host's makes that view the host's before it takes
  // the press, so the caret, typing and the pane's caret following all go to the view clicked.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PaneRef ref() const;
  QWidget* widget_of(host::HostedView& view) const;
  // Gives every borrowed view widget not in `keep` back to its owner.
  void release_views(const std::vector<QWidget*>& keep);
  void after_layout();
  void place_body();
  void keep_keys_in_the_edited_view();
  // Gives the keyboard to the primary view, kept in the column out of sight when its window is
  // away from the band, so that what is typed waits in it.
  void keep_keyboard_with_primary();
  // Hands a drag event over the pane to the primary view; false when no view shows here.
  bool forward_drag(QDropEvent* event);
  // The pointer at `at` (body coordinates; none: it left the pane) shows or hides the thumb.
  void watch_pointer(std::optional<QPoint> at);
  // Keeps one gutter beside each view of `shown` and places them where the views now are.
  void sync_gutters(const std::vector<std::pair<host::HostedView*, QWidget*>>& shown);
  void place_gutters();

  PaneServices& s_;
  size_t row_;
  bool padding_drag_ = false;  // a plain left press on the pane is held
  ViewWidgetOf view_widget_of_;
  std::function<void(host::HostedView&, float)> view_layout_;
  QWidget* error_bar_ = nullptr;
  QLabel* error_text_ = nullptr;
  QWidget* retry_pane_ = nullptr;
  QLabel* notice_ = nullptr;
  QWidget* body_ = nullptr;
  framework::ScrollContainer* container_ = nullptr;
  QWidget* column_ = nullptr;
  PaneScrollbar* scrollbar_ = nullptr;
  PaneBusySign* busy_ = nullptr;
  float base_ = 0.0f;  // the content y at the column's top
  std::vector<QWidget*> made_;              // failure elements and spacers of the last sync
  std::vector<QPointer<QWidget>> borrowed_;  // view widgets placed in the column
  QPointer<QWidget> parked_;                 // the view with the keyboard, kept out of sight
  std::vector<PaneItem> items_;
  std::vector<QPointer<PaneGutter>> gutters_;
  bool syncing_ = false;
  framework::Timer frame_;
};

}  // namespace kova::window_panes
