// Element ids: the objectName of a widget, or the id of a painted hit box.
//
//   set_element_id(button, "chrome-menu-item");
//   boxes.add({rect, "tab-close", Qt::PointingHandCursor, tr("Close"), [this] { close_tab(); }});
//   FoundElement e = find_element(window, "tab-close");   // widget or hit box, one lookup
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
std::string element_id(const QObject* object);

// Where and how the pointer acts on a hit box, in the surface's coordinates.
struct PointerEvent {
  QPointF position;
  QPointF press_position;  // where the button went down (drags)
  Qt::MouseButton button = Qt::NoButton;
  Qt::KeyboardModifiers modifiers;
};
using PointerHandler = std::function<void(const PointerEvent&)>;

// A pointer-sensitive area that a custom-painted surface records while painting.
struct HitBox {
  QRectF rect;
  std::string id;
  Qt::CursorShape cursor = Qt::ArrowCursor;
  QString tooltip;
  std::function<void()> on_click;  // press and release inside the box, no drag
  PointerHandler on_press;
  PointerHandler on_release;
  PointerHandler on_drag;          // moves with the button held after a press in the box
  PointerHandler on_double_click;
  PointerHandler on_context_click;
  std::function<void(bool)> on_hover;  // true when the pointer enters, false when it leaves
};

// Rebuilt on every paint; pointer events ask it what lies under the pointer.
class HitBoxList {
 public:
  void clear() { boxes_.clear(); }
  void add(HitBox box) { boxes_.push_back(std::move(box)); }
  // The topmost (last painted) box containing the point.
  const HitBox* at(const QPointF& point) const;
  const HitBox* find(const std::string& id) const;
  const std::vector<HitBox>& boxes() const { return boxes_; }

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

// Finds an element by id under `root`: widgets by objectName, then painted boxes.
FoundElement find_element(QObject* root, const std::string& id);

}  // namespace kova::framework
