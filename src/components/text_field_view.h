// The text field on screen: paints a TextField's line with caret, selection
// and the composition underline, places the caret under the pointer, serves
// the input method and handles the field's key actions (key context "TextField").
//
//   auto* find = new TextFieldView("Find", bar);
//   find->field().style().prominent = true;
//   find->field().events.subscribe(bar, [](const TextFieldEvent& e) { ... }).detach();
//   find->setFocus();
//
// A line wider than the field scrolls sideways so the caret stays in view.
#pragma once

#include <QVariant>

#include <span>
#include <string>

#include "framework/surface.h"
#include "components/text_field.h"

namespace kova::framework {
class ActionRegistry;
class Keymap;
}  // namespace kova::framework

namespace kova::components::text_field {

inline constexpr const char* kKeyContext = "TextField";

struct FieldBinding {
  const char* keys;
  const char* action;
};
// The field's built-in bindings, in registration order (context "TextField").
std::span<const FieldBinding> builtin_bindings();
// The field's thirteen action names.
std::span<const char* const> action_names();
void register_actions(framework::ActionRegistry& registry);
void add_key_bindings(framework::Keymap& keymap);

class TextFieldView : public framework::Surface {
  Q_OBJECT

 public:
  explicit TextFieldView(std::string placeholder = {}, QWidget* parent = nullptr);
  TextField& field() { return field_; }
  const TextField& field() const { return field_; }
  // Joins the keyboard focus order (tab stop).
  void make_tab_stop();
  // The rectangle the line is drawn in (the element's bounds).
  QRectF text_bounds() const;
  // How far the line is scrolled left to keep the caret in view.
  double scroll_offset() const { return scroll_x_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

  // Told when the keyboard focus leaves the field inside its window (not when the window itself
  // stops being the active one, nor for a popup that opens over it).
  framework::Observable focus_lost;

 protected:
  void paint(QPainter& painter, framework::HitBoxList& boxes) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void on_redraw();
  int field_height() const;

  TextField field_;
  framework::Subscription redraw_;
  double scroll_x_ = 0;
  bool placeholder_cut_ = false;  // the placeholder did not fit and is the tooltip
  std::string placeholder_tip_;
};

}  // namespace kova::components::text_field
