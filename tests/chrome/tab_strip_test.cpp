// The tab strip on its own: which handler hears what the pointer did to which tab, the boxes
// each entry's flags draw (dirty dot, drop indicators, the button beside the tabs), the tabs
// out of sight and the scroll that brings one in, and the overflow flag as its owner hears it.
#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <string>
#include <vector>

#include "chrome/tab_strip.h"
#include "drivers.h"
#include "framework/element.h"
#include "framework/window.h"

namespace kova::chrome {
namespace {

// Short titles: every tab takes the least width, whatever the font.
std::vector<TabStripEntry> entries(size_t n) {
  std::vector<TabStripEntry> out(n);
  for (size_t i = 0; i < n; ++i) out[i].title = std::string(1, static_cast<char>('a' + i));
  return out;
}

// A strip as a window's root, every handler logging what it heard.
class TabStripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<framework::Window>(framework::WindowOptions{});
    strip = new TabStrip;
    strip->setFixedWidth(800);
    auto& h = strip->handlers();
    h.hover = [this](size_t n, bool in) { log.push_back("hover " + std::to_string(n) + (in ? " in" : " out")); };
    h.close_hover = [this](size_t n, bool in) {
      log.push_back("close-hover " + std::to_string(n) + (in ? " in" : " out"));
    };
    h.press = [this](size_t n, const framework::PointerEvent&) { log.push_back("press " + std::to_string(n)); };
    h.release = [this](size_t n, const framework::PointerEvent&) { log.push_back("release " + std::to_string(n)); };
    h.context = [this](size_t n, const framework::PointerEvent&) { log.push_back("context " + std::to_string(n)); };
    h.click = [this](size_t n, int clicks) {
      log.push_back("click " + std::to_string(n) + " x" + std::to_string(clicks));
    };
    h.close = [this](size_t n) { log.push_back("close " + std::to_string(n)); };
    h.new_tab = [this] { log.push_back("new-tab"); };
    h.overflow = [this] { log.push_back("overflow"); };
    window->set_root_view(strip);
    window->show();
    test::process_events();
  }
  void show(std::vector<TabStripEntry> e, bool overflow_button = false) {
    strip->set_entries(std::move(e), overflow_button);
    strip->rebuild_hit_boxes();
    log.clear();
  }
  const framework::HitBox* box(const std::string& id, size_t index = 0) const {
    return test::find_element(window.get(), id, index).hit_box;
  }

  test::TestApp app;
  std::unique_ptr<framework::Window> window;
  TabStrip* strip = nullptr;
  std::vector<std::string> log;
};

TEST_F(TabStripTest, EachPointerActionReachesItsHandlerWithTheTabsPlace) {
  struct Case {
    const char* name;
    std::function<bool(QWidget*)> act;
    std::vector<std::string> heard;
  };
  const std::vector<Case> cases = {
      {"a click on a tab", [](QWidget* w) { return test::click_element(w, "tab", 1); },
       {"press 1", "release 1", "click 1 x1"}},
      {"a second click soon after counts two",
       [](QWidget* w) { return test::click_element(w, "tab", 0) && test::click_element(w, "tab", 0); },
       {"press 0", "release 0", "click 0 x1", "press 0", "release 0", "click 0 x2"}},
      // The second press of a double click may begin a drag; its release clicks nothing.
      {"a double click", [](QWidget* w) { return test::double_click_element(w, "tab"); },
       {"press 0", "release 0", "click 0 x1", "press 0", "release 0"}},
      // The close button takes the press: a close never starts a drag.
      {"a click on a close button", [](QWidget* w) { return test::click_element(w, "close", 2); }, {"close 2"}},
      {"the right button opens the menu",
       [](QWidget* w) { return test::click_element(w, "tab", 2, Qt::RightButton); }, {"context 2"}},
      {"the button beside the tabs", [](QWidget* w) { return test::click_element(w, "new-tab"); }, {"new-tab"}},
  };
  for (const auto& c : cases) {
    app.advance(framework::Millis(2000));  // no click run carried over from the case before
    show(entries(3));
    ASSERT_TRUE(c.act(window.get())) << c.name;
    EXPECT_EQ(log, c.heard) << c.name;
  }
  show(entries(3), /*overflow_button=*/true);
  EXPECT_FALSE(box("new-tab"));
  ASSERT_TRUE(test::click_element(window.get(), "tab-overflow"));
  EXPECT_EQ(log, std::vector<std::string>{"overflow"});
}

TEST_F(TabStripTest, HoverFollowsThePointerFromTabToTabAndOverTheCloseButton) {
  show(entries(3));
  ASSERT_TRUE(test::hover_element(window.get(), "tab", 0));
  ASSERT_TRUE(test::hover_element(window.get(), "close", 1));
  test::leave(strip);
  EXPECT_EQ(log, (std::vector<std::string>{"hover 0 in", "hover 0 out", "hover 1 in", "close-hover 1 in",
                                           "hover 1 out", "close-hover 1 out"}));
}

TEST_F(TabStripTest, AnEntrysFlagsDrawItsDotAndTheDropIndicatorAtTheRightEdge) {
  struct Case {
    const char* name;
    bool dirty;
    uint8_t drop;
    // The indicator's rectangle against the tab's: left edge, width (none: no indicator).
    std::optional<std::pair<char, double>> indicator;
  };
  const std::vector<Case> cases = {
      {"at rest", false, 0, std::nullopt},
      {"dirty", true, 0, std::nullopt},
      {"before it", false, 1, std::pair{'l', 2.0}},
      {"after it", false, 2, std::pair{'r', 2.0}},
      {"combined with it", true, 3, std::pair{'l', -1.0}},
  };
  for (const auto& c : cases) {
    auto e = entries(3);
    e[1].dirty = c.dirty;
    e[1].drop = c.drop;
    show(e);
    const auto* tab = box("tab", 1);
    ASSERT_TRUE(tab) << c.name;
    EXPECT_EQ(tab->tooltip, "b") << c.name;
    EXPECT_EQ(box("tab-dirty", 1) != nullptr, c.dirty) << c.name;
    EXPECT_FALSE(box("tab-dirty", 0)) << c.name;
    const auto* drop = box("tab-drop", 1);
    ASSERT_EQ(drop != nullptr, c.indicator.has_value()) << c.name;
    EXPECT_FALSE(box("tab-drop", 0) || box("tab-drop", 2)) << c.name;
    if (!drop) continue;
    const QRectF t = strip->tab_bounds(1);
    const double width = c.indicator->second < 0 ? t.width() : c.indicator->second;
    EXPECT_DOUBLE_EQ(drop->rect.width(), width) << c.name;
    EXPECT_DOUBLE_EQ(c.indicator->first == 'l' ? drop->rect.left() : drop->rect.right(),
                     c.indicator->first == 'l' ? t.left() : t.right())
        << c.name;
  }
}

TEST_F(TabStripTest, TabsOutOfSightAreListedAndAnAddedTabComesIntoSight) {
  // Room for three of eight tabs.
  strip->setFixedWidth(TabStrip::kLeftPadding + 3 * TabStrip::kMinTabWidth + 4 + TabStrip::kButtonSize);
  test::process_events();
  const QRectF room = strip->viewport_bounds();
  // The tabs arrive at the end: the last comes into sight, ending at the room's right edge.
  show(entries(8));
  EXPECT_DOUBLE_EQ(strip->tab_bounds(7).right(), room.right());
  EXPECT_DOUBLE_EQ(strip->scroll_offset(), 5 * TabStrip::kMinTabWidth);
  EXPECT_EQ(strip->hidden_entries(), (std::vector<size_t>{0, 1, 2, 3, 4}));
  // Back to the first: it starts at the room's left edge.
  strip->reveal(0);
  strip->rebuild_hit_boxes();
  EXPECT_DOUBLE_EQ(strip->scroll_offset(), 0);
  EXPECT_DOUBLE_EQ(strip->tab_bounds(0).left(), room.left());
  EXPECT_EQ(strip->hidden_entries(), (std::vector<size_t>{3, 4, 5, 6, 7}));
  // A tab in sight moves nothing; the same entries again keep the scroll.
  strip->reveal(1);
  show(entries(8));
  EXPECT_DOUBLE_EQ(strip->scroll_offset(), 0);
  // One more tab at the end shows at once.
  show(entries(9));
  EXPECT_DOUBLE_EQ(strip->tab_bounds(8).right(), room.right());
  EXPECT_EQ(strip->hidden_entries(), (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
}

TEST_F(TabStripTest, ExactlyFullIsNotOverflowingAndAChangeIsToldOnce) {
  const auto three = entries(3);
  const int content = 3 * TabStrip::kMinTabWidth;
  const int chrome = TabStrip::kLeftPadding + 4 + TabStrip::kButtonSize;  // the button and its margin
  std::vector<bool> told;
  bool button = false;
  strip->handlers().overflow_changed = [&](bool overflowed) {
    told.push_back(overflowed);
    button = overflowed;  // as the owner's next frame does
    strip->set_entries(three, button);
  };
  strip->set_entries(three, button);
  auto lay_out = [&](int width) {
    strip->setFixedWidth(width);
    QApplication::processEvents();
    strip->repaint();
    QApplication::processEvents();
  };
  lay_out(content + chrome);
  EXPECT_FALSE(strip->measured_overflow());
  EXPECT_TRUE(told.empty());
  lay_out(content + chrome - 1);
  EXPECT_TRUE(strip->measured_overflow());
  EXPECT_EQ(told, std::vector<bool>{true});
  lay_out(content + chrome - 5);  // still overflowing: nothing more to tell
  strip->repaint();
  EXPECT_EQ(told, std::vector<bool>{true});
  lay_out(content + chrome);
  EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace kova::chrome
