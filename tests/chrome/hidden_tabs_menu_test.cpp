// The strip's menu of hidden tabs: its rows in order with their marks, the background each row
// paints by its state, and the pointer handed back to the window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QPointer>

#include <optional>
#include <utility>
#include <vector>

#include "chrome/hidden_tabs_menu.h"
#include "drivers.h"
#include "framework/overlay.h"
#include "framework/window.h"
#include "themes/color.h"
#include "themes/transition.h"
#include "widget_grab.h"

namespace kova::chrome {
namespace {

struct Seen {
  std::vector<std::pair<size_t, int>> activated;
  std::vector<std::pair<size_t, QPoint>> context;
  std::vector<bool> hovers;
  int closed = 0;
};

class HiddenTabsMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = framework::open_window(framework::WindowOptions{}, [&](framework::Window&) {
      auto* root = new QWidget;
      root->resize(600, 400);
      anchor_ = new QWidget(root);
      anchor_->setGeometry(0, 0, 600, 30);
      return root;
    });
    window_->show();
    test::process_events();
  }
  void TearDown() override { delete window_; }

  framework::Popover* open(std::vector<HiddenTab> rows) {
    HiddenTabsHooks hooks;
    hooks.activate = [this](size_t entry, int clicks) { seen_.activated.emplace_back(entry, clicks); };
    hooks.context = [this](size_t entry, QPoint at) { seen_.context.emplace_back(entry, at); };
    hooks.closed = [this] { ++seen_.closed; };
    auto* menu = make_hidden_tabs_menu(window_, anchor_, QRectF(572, 0, 28, 30), std::move(rows), std::move(hooks), true);
    menu->open();
    test::process_events();
    return menu;
  }
  QList<QAbstractButton*> rows(framework::Popover* menu) { return menu->findChildren<QAbstractButton*>("hidden-tab"); }

  test::TestApp app_;
  framework::Window* window_ = nullptr;
  QWidget* anchor_ = nullptr;
  Seen seen_;
};

HiddenTab tab(size_t entry, const char* title) {
  HiddenTab t;
  t.entry = entry;
  t.title = title;
  return t;
}

TEST_F(HiddenTabsMenuTest, TheRowsKeepTheirOrderMarksAndEntriesAndHandClicksBack) {
  auto starred = tab(7, "b.md");
  starred.favorite = true;
  auto changed = tab(9, "c.md");
  changed.modified = true;
  changed.hover = [this](bool inside) { seen_.hovers.push_back(inside); };
  auto* menu = open({tab(0, "a.md"), starred, changed});
  ASSERT_EQ(framework::find_element(window_, "hidden-tabs-menu").object != nullptr, true);
  const auto items = rows(menu);
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0]->text(), "a.md");
  EXPECT_EQ(items[2]->text(), "c.md");
  EXPECT_EQ(items[0]->height(), 30);
  EXPECT_TRUE(items[1]->property("kova-favorite").toBool());
  EXPECT_FALSE(items[0]->property("kova-favorite").toBool());
  EXPECT_TRUE(items[2]->property("kova-modified").toBool());
  EXPECT_FALSE(items[1]->property("kova-modified").toBool());

  // Clicks name the strip entry, not the row's place; a double click is a click, then two.
  ASSERT_TRUE(test::click_element(window_, "hidden-tab", 9));
  ASSERT_TRUE(test::double_click_element(window_, "hidden-tab"));
  // A right press asks for the tab menu at its place in the window.
  QContextMenuEvent menu_event(QContextMenuEvent::Mouse, QPoint(10, 5));
  QApplication::sendEvent(items[1], &menu_event);
  EXPECT_EQ(seen_.activated, (std::vector<std::pair<size_t, int>>{{9, 1}, {0, 1}, {0, 2}}));
  ASSERT_EQ(seen_.context.size(), 1u);
  EXPECT_EQ(seen_.context[0].first, 7u);
  EXPECT_EQ(seen_.context[0].second, items[1]->mapTo(window_, QPoint(10, 5)));
  // The pointer over a row goes to its tab's own hover.
  ASSERT_TRUE(test::hover_element(window_, "hidden-tab", 9));
  test::leave(items[2]);
  ASSERT_GE(seen_.hovers.size(), 1u);
  EXPECT_TRUE(seen_.hovers.front());

  menu->close_popover();
  test::process_events();
  EXPECT_EQ(seen_.closed, 1);
}

TEST_F(HiddenTabsMenuTest, EachRowsBackgroundFollowsItsStateAndItsTabsHighlight) {
  const Theme t = theme::current();
  float highlight = 0;
  auto active = tab(0, "active.md");
  active.active = true;
  active.highlight = [] { return 1.0f; };  // the active mark wins over the highlight
  auto followed = tab(1, "followed.md");
  followed.highlight = [&highlight] { return highlight; };
  auto* menu = open({active, followed, tab(2, "plain.md")});
  const auto items = rows(menu);
  ASSERT_EQ(items.size(), 3);
  // A point of the row's background: right of the centre, above the text.
  auto background = [&](int row) {
    const QImage image = items[row]->grab().toImage();
    return image.pixelColor(image.width() - 20, 3).rgb();
  };
  struct Case {
    float highlight;
    int row;
    Hsla expected;
  };
  const Case cases[] = {
      {0.0f, 0, t.sidebar_active}, {0.0f, 1, t.surface},          {0.0f, 2, t.surface},
      {1.0f, 0, t.sidebar_active}, {1.0f, 1, t.hover_background}, {1.0f, 2, t.surface},
  };
  for (const auto& c : cases) {
    highlight = c.highlight;
    refresh_hidden_tabs_menu(*menu);
    EXPECT_EQ(QColor(background(c.row)), color::to_qcolor(c.expected).toRgb())
        << "row " << c.row << " at highlight " << c.highlight;
  }
}

}  // namespace
}  // namespace kova::chrome
