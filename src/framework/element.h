// Element ids: the objectName of a widget, or the id of a painted hit box.
//
//   set_element_id(button, "chrome-menu-item");
//   boxes.add({rect, "tab-close", Qt::PointingHandCursor, tr("Close"), [this] { close_tab(); }});
//   FoundElement e = find_element(window, "tab-close");   // widget or hit box, one lookup
//   FoundElement t = find_element(window, "tab", 2);      // the third of the boxes ("tab", n)
#pragma once

#include <QCursor>
#include <QRectF>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QObject;
class QWidget;

namespace kova::framework {

void set_element_id(QObject* object, const std::string& id);
// A widget that is one of several of its kind: found as (id, index), like a hit box.
void set_element_id(QObject* object, const std::string& id, std::size_t index);
std::string element_id(const QObject* object);

// Where and how the pointer acts on a hit box, in the surface's coordinates.
struct PointerEvent {
  QPointF position;
  QPointF press_position;             // where the button went down (drags)
  Qt::MouseButton button = Qt::NoButton;
  Qt::KeyboardModifiers modifiers;
  Qt::MouseButtons buttons;           // held during the event
  int click_count = 0;                // presses: 1, 2 (double), 3 or more (triple)
};
using PointerHandler = std::function<void(const PointerEvent&)>;

// A wheel or touch-pad scroll over a hit box.
struct WheelEvent {
  QPointF position;
  QPointF pixel_delta;                // from devices that report pixels, else null
  QPointF angle_delta;                // eighths of a degree; 120 is one notch
  Qt::KeyboardModifiers modifiers;
  // The delta in pixels: the reported pixels, or the notches as lines of `line_height`.
  QPointF pixels(double line_height) const {
    return !pixel_delta.isNull() ? pixel_delta : angle_delta / 120.0 * line_height;
  }
};
// Returns whether it used the scroll; an unused one goes on to the parent widget.
using WheelHandler = std::function<bool(const WheelEvent&)>;

// A pointer-sensitive area that a custom-painted surface records while painting.
// Its element id is the pair (id, index): boxes of one kind share the name and
// differ by index ("tab", 0), ("tab", 1).
struct HitBox {
  QRectF rect;
  std::string id;
  Qt::CursorShape cursor = Qt::ArrowCursor;
  QString tooltip;
  std::function<void()> on_click;  // press and release inside the box, no drag
  PointerHandler on_press;         // carries the click count
  PointerHandler on_release;       // to the box the press began in, wherever the pointer is
  PointerHandler on_drag;          // moves with the button held after a press in the box
  PointerHandler on_double_click;  // takes the place of on_press for a second click
  PointerHandler on_context_click; // right button; also the keyboard's context-menu request
  PointerHandler on_move;          // every motion: over the box, or anywhere while its press lasts
  WheelHandler on_wheel;
  std::function<void(bool)> on_hover;  // true when the pointer enters, false when it leaves
  // A tooltip that is a view of its own, in place of `tooltip`: built when the pointer enters
  // the box, shown below it (above it with `tooltip_above`) over the window's content, closed
  // when the pointer leaves.
  std::function<QWidget*()> tooltip_view;
  std::size_t index = 0;
  // A hover area: its cursor, tooltip and on_hover apply while the pointer is over it, and
  // presses, motion and the wheel go to the box beneath as if it were not there.
  bool hover_only = false;
  // The label the box shows, for whoever looks boxes up (finders, test scripts).
  QString text;
  // The tooltip opens above the box, or below it only where the window has no room above:
  // for a box whose tooltip would otherwise cover the text it stands over.
  bool tooltip_above = false;
};

// Rebuilt on every paint; pointer events ask it what lies under the pointer.
class HitBoxList {
 public:
  void clear() { boxes_.clear(); }
  void add(HitBox box) { boxes_.push_back(std::move(box)); }
  void reserve(std::size_t n) { boxes_.reserve(n); }
  // The topmost (last painted) box containing the point that takes pointer events.
  const HitBox* at(const QPointF& point) const;
  // The topmost box containing the point, hover areas included: what the pointer hovers.
  const HitBox* hover_at(const QPointF& point) const;
  const HitBox* find(const std::string& id, std::size_t index = 0) const;
  const std::vector<HitBox>& boxes() const { return boxes_; }
  // After a paint of part of the surface: the boxes `repainted` says that paint covered, those
  // `fresh` records anew (same id and index) and those a box of `fresh` stands exactly over
  // (same id, rect and hover_only) go; the rest stay in order, then `fresh`'s follow. Boxes are
  // moved, never copied: a tall view keeps thousands of them.
  void merge_repainted(HitBoxList fresh, const std::function<bool(const QRectF&)>& repainted);

 private:
  std::vector<HitBox> boxes_;
};

// Widgets that paint their own elements expose their hit boxes through this.
class HitBoxSource {
 public:
  virtual ~HitBoxSource() = default;
  virtual const HitBoxList& hit_boxes() const = 0;
};

struct FoundElement {
  QObject* object = nullptr;       // the widget, or the surface that painted the box
  const HitBox* hit_box = nullptr; // set when the element is a painted box
  explicit operator bool() const { return object != nullptr; }
};

// Finds an element by id under `root`: widgets by objectName, then painted
// boxes by (id, index).
FoundElement find_element(QObject* root, const std::string& id, std::size_t index = 0);

}  // namespace kova::framework
