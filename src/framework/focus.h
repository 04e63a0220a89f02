// Focus within: whether the keyboard focus is inside a widget's subtree.
//
//   on_focus_within(panel, [this](bool inside) { model.active = inside; model.notify(); });
//
// The callback runs when the focus enters or leaves the subtree, for as long
// as the widget lives.
#pragma once

#include <functional>

class QWidget;

namespace kova::framework {

bool has_focus_within(const QWidget* widget);
void on_focus_within(QWidget* widget, std::function<void(bool inside)> changed);

}  // namespace kova::framework
