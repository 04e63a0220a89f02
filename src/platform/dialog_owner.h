// The window a system dialog (a file chooser) serves: its transient parent, which the window
// manager keeps it above and whose input it holds while it is open.
//
//   auto* chooser = new QFileDialog(platform::dialog_owner(), title);
#pragma once

class QWidget;

namespace kova::platform {

// The program's active window, else the window holding the keyboard focus; a dialog of ours that
// is active stands for the window it serves. Null when none of our windows is in front.
QWidget* dialog_owner();

}  // namespace kova::platform
