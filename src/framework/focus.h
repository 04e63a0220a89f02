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
//   make_pointer_only(close_button);             // Tab and Shift+Tab pass it by, as a native caption button
//   set_keyboard_home(workspace, [this] { return active_editor(); });
//   if (input_from_pointer()) return_keyboard_home(button);   // after a click's action
//
// A list as one Tab stop:
//
//   make_list_stop(list, [this] { return selected_entry(); });
//
// Tab enters the list at its current entry (the one `current` gives, else the first) and the
// next Tab leaves it; Up and Down (Left and Right too), Home and End move the keyboard between
// the entries, each a tab-focusable child of `list`, in their order as children.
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
// Reached by the pointer only: the Tab chain passes it by and a click leaves the keyboard where
// it was. For a window's own caption buttons, where a stray Return must not minimise or close.
void make_pointer_only(QWidget* control);

// Makes the entries of `list` one Tab stop, for as long as `list` lives; `current` may be empty
// or return null (the first entry then).
void make_list_stop(QWidget* list, std::function<QWidget*()> current = {});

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
