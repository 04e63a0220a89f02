// Focus within: whether the keyboard focus is inside a widget's subtree.
//
//   on_focus_within(panel, [this](bool inside) { model.active = inside; model.notify(); });
//
// The callback runs when the focus enters or leaves the subtree, for as long
// as the widget lives.
//
// Controls and the keyboard's home:
//
//   make_tab_stop(button);                       // Tab reaches it; a click leaves the keys where they were
//   set_keyboard_home(workspace, [this] { return active_editor(); });
//   if (input_from_pointer()) return_keyboard_home(button);   // after a click's action
//
// When a change hides the focused widget, Qt hands the keyboard to the next tab stop of the
// window, which may be any button. Inside an area with a home, the keyboard goes to the home
// instead, unless it stayed within the hidden widget's own panel. A home hidden itself at that
// moment (moved to another parent) gets it once the event being handled is done.
#pragma once

#include <functional>

class QWidget;

namespace kova::framework {

bool has_focus_within(const QWidget* widget);
void on_focus_within(QWidget* widget, std::function<void(bool inside)> changed);

// Reachable by Tab; a click runs the control without moving the keyboard to it.
void make_tab_stop(QWidget* control);

// Where the keyboard belongs inside `area` when nothing else holds it: the view being edited.
// `home` may return null (nothing to edit); it is asked each time.
void set_keyboard_home(QWidget* area, std::function<QWidget*()> home);
// The home of the nearest area holding `widget`, when it can take the keyboard now.
QWidget* keyboard_home(const QWidget* widget);
// Gives the keyboard to that home; false when there is none.
bool return_keyboard_home(const QWidget* widget);

// Whether the input being handled, or the last one, came from the pointer rather than the
// keyboard: a click on a button against Space or Enter on it.
bool input_from_pointer();

}  // namespace kova::framework
