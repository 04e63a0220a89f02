// Finding the display a placement was saved on among the screens the platform lists now.
#include <gtest/gtest.h>

#include "app/window_placement.h"

namespace kova {
namespace {

namespace wp = window_placement;

// Size and work area are fixed (a 40 px strip is missing from the work height), so cases differ in
// name, serial, x and primary alone.
platform::ScreenInfo lookup_screen(std::string name, std::string serial, double x = 0, bool primary = false) {
  platform::ScreenInfo s;
  s.name = std::move(name);
  s.serial = std::move(serial);
  s.x = x;
  s.width = 1920;
  s.height = 1080;
  s.work_width = 1920;
  s.work_height = 1040;
  s.primary = primary;
  return s;
}

class DisplayLookup : public ::testing::Test {
 protected:
  // The lister outlives the test that set it; an empty function takes it out, so no fed screens
  // reach the next test.
  void TearDown() override { platform::set_screen_lister_for_testing({}); }
  void feed(std::vector<platform::ScreenInfo> screens) {
    // The list is captured by value because the lister runs later, inside wp::displays(), when
    // feed's parameter is gone.
    platform::set_screen_lister_for_testing([screens] { return screens; });
  }
};

TEST_F(DisplayLookup, TheSerialFollowsTheMonitorAndTheNameStandsInWithoutOne) {
  // display_id gives nothing for a screen with neither name nor serial; dereferencing is valid
  // here because each of these two has at least one.
  const auto saved_serial = *wp::display_id(lookup_screen("DP-1", "SN123"));
  const auto saved_name = *wp::display_id(lookup_screen("HDMI-1", ""));
  struct Case {
    const char* name;
    std::vector<platform::ScreenInfo> screens;
    wp::DisplayId wanted;
    // Position in the fed list, counted from 0; nullopt means no screen matched.
    std::optional<std::size_t> found;
  } cases[] = {
      {"the monitor moved to another connector",
       {lookup_screen("DP-1", "OTHER"), lookup_screen("DP-2", "SN123", 1920)}, saved_serial, 1},
      {"a name without a serial", {lookup_screen("DP-1", "SN123"), lookup_screen("HDMI-1", "", 1920)}, saved_name, 1},
      {"a serial outranks the name", {lookup_screen("HDMI-1", "SN9")}, saved_name, std::nullopt},
      {"a name equal to a serial is no match", {lookup_screen("SN123", "")}, saved_serial, std::nullopt},
      {"a screen that tells neither is skipped", {lookup_screen("", ""), lookup_screen("DP-9", "SN123")}, saved_serial,
       1},
      {"the first of two alike", {lookup_screen("DP-1", "SN123"), lookup_screen("DP-2", "SN123")}, saved_serial, 0},
      {"no screens", {}, saved_serial, std::nullopt},
  };
  for (const auto& c : cases) {
    feed(c.screens);
    EXPECT_EQ(wp::find_display_by_uuid(wp::displays(), c.wanted), c.found) << c.name;
  }
}

TEST_F(DisplayLookup, DisplaysKeepThePlatformsOrderAreasAndPrimary) {
  feed({lookup_screen("DP-1", "A"), lookup_screen("", "", 1920, true)});
  const auto list = wp::displays();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, wp::display_id(lookup_screen("x", "A")));  // the serial alone decides
  // With no name and no serial there is no id, yet the screen stays in the list and can still be
  // chosen as primary.
  EXPECT_FALSE(list[1].id);
  EXPECT_EQ(list[1].full, QRectF(1920, 0, 1920, 1080));
  EXPECT_EQ(list[1].work_size, QSizeF(1920, 1040));
  EXPECT_TRUE(list[1].primary);
  // A saved placement on a screen that cannot be identified goes to the primary, centred.
  records::WindowPlacement record;
  record.bounds = {{10, 10}, {800, 600}};
  record.display = *wp::display_id(lookup_screen("gone", "B"));
  // Serial "B" matches neither list[0], which has "A", nor list[1], which has no id, so fit falls
  // back to the primary at index 1.
  const auto fitted = wp::fit(record, list);
  ASSERT_TRUE(fitted);
  EXPECT_EQ(fitted->display, 1u);
}

}  // namespace
}  // namespace kova
