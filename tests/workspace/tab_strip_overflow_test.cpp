// The strip's overflow flag as the workspace receives it: a strip whose tabs exactly fit is not
// overflowing, one pixel too narrow is, and the workspace hears of a change once, not of every
// layout that keeps it.
#include <gtest/gtest.h>

#include <QApplication>

#include "workspace/tab_strip.h"

namespace kova::workspace {
namespace {

TEST(TabStripOverflow, ExactlyFullIsNotOverflowingAndAChangeIsToldOnce) {
  TabStrip strip;
  // Three short titles take the least tab width each.
  std::vector<TabStripEntry> entries(3);
  for (auto& e : entries) e.title = "a";
  const int content = 3 * TabStrip::kMinTabWidth;
  const int chrome = TabStrip::kLeftPadding + 4 + TabStrip::kButtonSize;  // the button and its margin
  std::vector<bool> told;
  bool button = false;
  strip.handlers().overflow_changed = [&](bool overflowed) {
    told.push_back(overflowed);
    button = overflowed;  // as the workspace's next frame does
    strip.set_entries(entries, button);
  };
  strip.set_entries(entries, button);
  strip.show();
  auto lay_out = [&](int width) {
    strip.resize(width, TabStrip::kHeight);
    QApplication::processEvents();
    strip.repaint();
    QApplication::processEvents();
  };
  lay_out(content + chrome);
  EXPECT_FALSE(strip.measured_overflow());
  EXPECT_TRUE(told.empty());
  lay_out(content + chrome - 1);
  EXPECT_TRUE(strip.measured_overflow());
  EXPECT_EQ(told, std::vector<bool>{true});
  lay_out(content + chrome - 5);  // still overflowing: nothing more to tell
  strip.repaint();
  EXPECT_EQ(told, std::vector<bool>{true});
  lay_out(content + chrome);
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace kova::workspace
