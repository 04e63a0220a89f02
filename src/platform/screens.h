// The displays as the platform lists them, with what tells one monitor from another across
// starts: its EDID serial number and its connector name. Placement asks for them in the
// platform's order; tests feed their own list.
//
//   for (const auto& s : platform::screens()) ... s.serial ... s.name ...
//   platform::set_screen_lister_for_testing([] { return std::vector<platform::ScreenInfo>{...}; });
#pragma once

#include <functional>
#include <string>
#include <vector>

class QScreen;

namespace kova::platform {

struct ScreenInfo {
  std::string name;    // the connector name ("DP-1"), empty when unknown
  std::string serial;  // the EDID serial number, empty when the monitor reports none
  double x = 0, y = 0, width = 0, height = 0;  // the whole screen, logical pixels
  double work_width = 0, work_height = 0;      // the part panels and docks leave free
  bool primary = false;
};

using ScreenLister = std::function<std::vector<ScreenInfo>()>;

// The screens in the platform's order (none without a GUI application), or the test's list.
std::vector<ScreenInfo> screens();
ScreenInfo screen_info(const QScreen* screen);
// Replaces the platform's list; an empty lister restores it.
void set_screen_lister_for_testing(ScreenLister lister);

}  // namespace kova::platform
