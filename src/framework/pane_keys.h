// Pane keys: the regions of a window the keyboard visits in turn (F6 and Shift+F6 on the
// desktop), the document first.
//
//   set_panes(window, {{[this] { return surface; }, [this] { return active_editor(); }},
//                      [this] { return outline_area(); }});
//   step_pane(window, +1);   // the next shown pane after the one holding the keyboard
//
// Each pane is asked for its area each time; it returns null while it is not shown. The
// keyboard lands on the pane's entry when it gives one, else on the area itself when it takes
// Tab focus, else on the area's first tab stop, with the Tab reason so the control draws its
// ring. A pane with nothing to focus is passed over.
#pragma once

#include <functional>
#include <utility>
#include <vector>

class QWidget;

namespace kova::framework {

using PaneArea = std::function<QWidget*()>;

struct Pane {
  template <class F>
  Pane(F area) : area(std::move(area)) {}  // NOLINT: a pane is mostly its area
  template <class F, class G>
  Pane(F area, G entry) : area(std::move(area)), entry(std::move(entry)) {}
  PaneArea area;   // holding the keyboard anywhere in it is being in the pane
  PaneArea entry;  // where the keyboard goes in it; optional
};

// The panes of `owner`, in the order F6 visits them; they last as long as `owner`.
void set_panes(QWidget* owner, std::vector<Pane> panes);
// The pane whose area holds the keyboard, or -1.
int pane_holding_focus(const QWidget* owner);
// Moves the keyboard `step` panes on (negative: back), wrapping around; from no pane, +1 goes
// to the first and -1 to the last. Returns the widget given the keyboard, or null (nothing
// else to go to).
QWidget* step_pane(const QWidget* owner, int step);
// Whether another pane of a window holding `widget` has the keyboard (the explorer, the
// outline): a document view there hides its caret.
bool keyboard_in_other_pane(const QWidget* widget);
// Where the keyboard goes in `area`: the area, or its first tab stop; null when none.
QWidget* pane_entry(QWidget* area);

}  // namespace kova::framework
