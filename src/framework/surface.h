// Custom-painted surfaces: paint from the model and record hit boxes while
// painting; the base routes the pointer to them.
//
//   class TabStrip : public Surface {
//     void paint(QPainter& p, HitBoxList& boxes) override {
//       for (std::size_t i = 0; i < tabs.size(); ++i) {
//         HitBox box{rect_of(i), "tab", Qt::PointingHandCursor, tabs[i].title, [this, i] { activate(i); }};
//         box.index = i;
//         boxes.add(std::move(box));
//       }
//     }
//   };
//
// Press, release, click, drag (after a press in a box, with the button held),
// motion, wheel, hover enter/leave, double-click and context-click (right
// button, the Menu key or Shift+F10) go to the topmost box under the pointer;
// the release and the motion of a press go to the box it began in, wherever the
// pointer is. Presses carry a click count on the app clock: a press of the same
// button in the same box within the platform's double-click interval and
// distance of the previous one counts one more. The box's cursor and tooltip
// are applied on hover; a box's tooltip view opens below it once the pointer has
// rested on it for kTooltipRestDelay and closes when the pointer leaves it, or
// when a paint no longer draws the box where it was. Handlers may repaint: boxes are looked up again by their (id, index)
// after each one.
#pragma once

#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "framework/clock.h"
#include "framework/element.h"
#include "framework/task.h"

class QPainter;

namespace kova::framework {

// The view a box's plain tooltip text opens in, in place of the system's tooltip: the
// interface installs its own at start-up; without one the system's shows.
using TooltipViewFactory = std::function<QWidget*(const QString& text)>;
void set_tooltip_view_factory(TooltipViewFactory factory);
// The view a box shows on hover: its own tooltip view, else its text in the installed one.
std::function<QWidget*()> tooltip_view_of(const HitBox& box);
// How long the pointer rests on an element before its tooltip view opens; passing it over
// on the way elsewhere opens none.
inline constexpr Millis kTooltipRestDelay{500};

// A plain widget's tooltip through the same view and rest delay as a hit box's (the system's
// tooltip while no view is installed); an empty text removes it. The view closes when the
// pointer leaves or presses the widget, or the widget hides.
void set_widget_tooltip(QWidget* widget, const QString& text);
// The widget's open tooltip view, or null.
QWidget* widget_tooltip_view(const QWidget* widget);

class Surface : public QWidget, public HitBoxSource {
  Q_OBJECT

 public:
  explicit Surface(QWidget* parent = nullptr);
  ~Surface() override;
  const HitBoxList& hit_boxes() const override { return boxes_; }
  // The id of the box under the pointer, or the empty text, and its index.
  const std::string& hovered_id() const { return hovered_.id; }
  std::size_t hovered_index() const { return hovered_.index; }
  // Paints into an offscreen image so the hit boxes are current without a show.
  void rebuild_hit_boxes();
  // The open tooltip view of the hovered box, or null.
  QWidget* tooltip_view() const { return tooltip_view_; }
  // Repaints what changed: at the start of the window's next frame the surface says where
  // (changed_region(), once the model has settled), and only that is painted; all of the
  // surface when it cannot tell or stands in no Window.
  void update_changed();
  // What the last update_changed() marked dirty (all of the surface when it could not tell).
  const QRegion& last_changed() const { return last_changed_; }

 protected:
  // Paints the surface and records its hit boxes into the fresh list.
  virtual void paint(QPainter& painter, HitBoxList& boxes) = 0;
  // Called on each paint event before paint(): a surface that has not changed since it last
  // painted may paint what it kept of it here and return true; paint() is then not called and
  // the hit boxes stand. False: paint() paints.
  virtual bool repaint_unchanged(QPainter&) { return false; }
  // Where what the surface would paint now differs from what it painted last, for
  // update_changed(); nothing: it cannot tell.
  virtual std::optional<QRegion> changed_region() { return std::nullopt; }
  // The part of the surface this paint covers: the exposed part on screen, the whole surface
  // when the hit boxes are rebuilt offscreen. A tall surface paints only what falls inside.
  QRect paint_rect() const { return paint_rect_; }
  // The exposed region itself (paint_rect() is its bounding rectangle).
  const QRegion& paint_region() const { return paint_region_; }
  // Where a keyboard context-menu request points (the caret of a text surface);
  // the centre of the surface unless a subclass knows better.
  virtual QPointF context_menu_position() const;

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QRect paint_rect_;
  QRegion paint_region_;
  QRegion last_changed_;
  bool change_pending_ = false;
  // A box as the routing remembers it: its element id and where it stood in the list.
  struct BoxKey {
    std::string id;
    std::size_t index = 0;
    std::size_t slot = 0;
    bool operator==(const BoxKey& o) const { return id == o.id && index == o.index; }
  };
  static BoxKey key_of(const HitBoxList& list, const HitBox* box);
  // The box a key names now: the one in the same slot when it still has that id, else by id.
  const HitBox* lookup(const std::optional<BoxKey>& key) const;
  void hover(const QPointF& at);
  // Moves the hover to `key` (none: no box): leave, cursor, tooltip, enter.
  void set_hovered(const std::optional<BoxKey>& key);
  void run(const std::optional<BoxKey>& key, PointerHandler HitBox::*which, const PointerEvent& event);
  void press(QMouseEvent* event, bool second_click);
  // The click count of a press at `at` in `key`, on the app clock.
  int count_click(const BoxKey& key, Qt::MouseButton button, const QPointF& at);
  void open_tooltip_view(const HitBox& box);
  void close_tooltip_view();
  // Opens the hovered box's view once the pointer has rested on it.
  void rest_for_tooltip();
  // After a paint: a tooltip whose box is gone or moved closes (on the next turn of the loop,
  // not while the window paints).
  void check_tooltip_view();
  // Sends the keyboard's context-menu request to the box at context_menu_position(); false when none takes it.
  bool request_context_menu();

  HitBoxList boxes_;
  std::optional<BoxKey> hovered_key_;
  // The hovered box's own hover handler, kept from its enter: its leave reaches it even when a
  // later paint no longer holds the box.
  std::function<void(bool)> hover_handler_;
  BoxKey hovered_;  // the public view of hovered_key_ (empty id when none)
  std::optional<BoxKey> pressed_;
  QPointF press_position_;
  bool dragging_ = false;

  struct LastPress {
    BoxKey key;
    Qt::MouseButton button = Qt::NoButton;
    QPointF at;
    Instant when{};
    int count = 0;
  };
  std::optional<LastPress> last_press_;

  QPointer<QWidget> tooltip_view_;
  QRectF tooltip_anchor_;  // the box's rectangle when its view opened
  Timer tooltip_rest_;
  bool tooltip_reopen_ = false;  // closed because its box moved: opens again where it now is
};

}  // namespace kova::framework
