// A system message box for problems shown before any window exists.
#pragma once

#include <string>

namespace kova::platform {

// Whether a message box can be shown: a display exists and Qt is not headless (offscreen).
bool can_show_message_box();

// Shows `text` in a modal box captioned `caption` (a temporary QApplication is made when none
// exists). Without a display the line "[caption] text" goes to standard error instead.
void show_message_box(const std::string& caption, const std::string& text);

}  // namespace kova::platform
