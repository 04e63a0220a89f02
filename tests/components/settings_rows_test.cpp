// The settings window's small builders: theme cards (badge, click, keys), preview bars,
// filter chips, the disabled value box and wrapped option rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

#include <filesystem>
#include <memory>

#include "app/settings.h"
#include "drivers.h"
#include "framework/app.h"
#include "framework/element.h"
#include "framework/window.h"
#include "themes/catalog.h"
#include "themes/theme.h"
#include "themes/theme_names.h"
#include "themes/transition.h"
#include "components/settings_rows.h"
#include "widget_grab.h"

using namespace kova;
using namespace kova::components;

namespace {

// The app member is built before the constructor body runs, so the globals have an app to go into.
// Each test starts from the built-in theme and from settings made without a document.
struct Fixture {
  test::TestApp app;
  Fixture() {
    auto& a = framework::App::get();
    a.set_global<Theme>(Theme::builtin_default());
    a.set_global<Settings>(Settings::from_document(std::nullopt));
  }
  // Returns the live global and not a copy, so a check after a click sees what the click stored.
  Settings& settings() { return framework::App::get().global<Settings>(); }
};

// A window holding one card per built-in theme, the named one selected.
std::unique_ptr<framework::Window> card_window(const std::string& selected, std::string_view language = "en-US") {
  framework::WindowOptions options;
  options.size = QSize(800, 200);
  auto window = std::make_unique<framework::Window>(options);
  auto* root = new QWidget;
  auto* row = new QHBoxLayout(root);
  // The selected id is only passed on to each card, which compares it with its own; an id that
  // matches no theme leaves the whole row unselected.
  for (const auto& t : ThemeCatalog::builtin_themes()) row->addWidget(settings_pages::theme_card(*t, selected, language));
  window->set_root_view(root);
  window->show();
  // The events must run first, so that the cards are laid out before a test clicks or measures
  // them.
  test::process_events();
  return window;
}

QList<settings_pages::ThemeCard*> cards_of(QWidget* w) {
  return w->findChildren<settings_pages::ThemeCard*>();
}

TEST(ThemeCard, OnlyTheStoredThemeCarriesTheBadge) {
  Fixture f;
  struct Case {
    std::string selected;
    int badges;
  };
  // An unknown id and an empty one give no badge, and neither does a known id in capitals, because
  // ids are compared exactly.
  for (const Case& c : {Case{"kova-github", 1}, Case{"kova-default", 1}, Case{"user-gone", 0}, Case{"", 0},
                        Case{"KOVA-GITHUB", 0}}) {
    auto window = card_window(c.selected);
    int badges = 0;
    for (auto* card : cards_of(window.get())) {
      badges += card->has_badge();
      // Checked for each card as well as by the total, since one badge on the wrong card would
      // also add up to 1.
      EXPECT_EQ(card->has_badge(), card->theme_id() == c.selected) << card->theme_id();
      EXPECT_EQ(framework::element_id(card), "theme-card:" + card->theme_id());
    }
    EXPECT_EQ(badges, c.badges) << c.selected;
  }
}

TEST(ThemeCard, NamesFollowTheLanguageWithEnglishThenTheIdBehind) {
  Fixture f;
  records::ColorTheme mine;
  mine.id = "user-mine";
  mine.localized_names = {{"en-US", "Mine"}, {"zh-CN", "我的"}};
  // The name is looked up in the asked language, then in en-US, and last the id stands in, so a
  // theme without any fitting name still has a label.
  EXPECT_EQ(theme::localized_name(mine, "zh-CN"), "我的");
  EXPECT_EQ(theme::localized_name(mine, "ja-JP"), "Mine");
  mine.localized_names.erase("en-US");
  EXPECT_EQ(theme::localized_name(mine, "ja-JP"), "user-mine");

  auto window = card_window("kova-github", "zh-CN");
  auto found = framework::find_element(window.get(), "theme-card:kova-default");
  ASSERT_TRUE(found);
  // The cast relies on the element id: only theme cards carry the "theme-card:" prefix in this
  // window.
  EXPECT_EQ(static_cast<settings_pages::ThemeCard*>(found.object)->name(), QString("Kova 默认"));
}

TEST(ThemeCard, EveryClickStoresTheIdAndWritesTheFile) {
  Fixture f;
  auto window = card_window("kova-default");
  const auto config = settings::config_path();
  ASSERT_TRUE(config);
  // With the file gone beforehand, finding it after the click proves that the click wrote it.
  // Removing a file that does not exist is no error.
  std::filesystem::remove(*config);

  ASSERT_TRUE(test::click_element(window.get(), "theme-card:kova-github"));
  // A click has two effects, checked one after the other: the setting in memory changes, and the
  // same id reaches the file.
  EXPECT_EQ(f.settings().string_value("colorThemeId"), "kova-github");
  ASSERT_TRUE(std::filesystem::exists(*config));
  auto stored = settings::read_config_file();
  ASSERT_TRUE(stored);
  EXPECT_NE(stored->dump().find("kova-github"), std::string::npos);

  // The same card again: nothing changes, yet the file is written once more.
  std::filesystem::remove(*config);
  ASSERT_TRUE(test::click_element(window.get(), "theme-card:kova-github"));
  EXPECT_EQ(f.settings().string_value("colorThemeId"), "kova-github");
  EXPECT_TRUE(std::filesystem::exists(*config));
}

TEST(ThemeCard, TabThenSpaceOrReturnSelectsTheFocusedCard) {
  Fixture f;
  auto window = card_window("kova-default");
  auto cards = cards_of(window.get());
  ASSERT_EQ(cards.size(), 4);
  // Tab focus alone means that the keyboard can reach a card while a mouse click leaves the focus
  // where it was.
  for (auto* c : cards) EXPECT_EQ(c->focusPolicy(), Qt::TabFocus);

  cards[0]->setFocus();
  // Tab leaves the first card and space selects whichever card has the focus then. The test asks
  // for that card instead of assuming the order, and only requires that it is not the first.
  test::press(window.get(), "tab space");
  QWidget* focused = QApplication::focusWidget();
  auto* card = qobject_cast<settings_pages::ThemeCard*>(focused);
  ASSERT_TRUE(card);
  EXPECT_NE(card, cards[0]);
  EXPECT_EQ(f.settings().string_value("colorThemeId"), card->theme_id());

  // Focus goes back to a card that is not the stored one, so the enter key has a visible change to
  // make.
  cards[0]->setFocus();
  test::press(window.get(), "enter");
  EXPECT_EQ(f.settings().string_value("colorThemeId"), cards[0]->theme_id());
}

TEST(ThemeCard, ALongNameStaysOnTheFooterLineBesideTheBadge) {
  Fixture f;
  // A copy, so the long name does not change the theme in the shared catalogue.
  records::ColorTheme named = *ThemeCatalog::builtin_themes().front();
  named.localized_names["en-US"] = std::string(80, 'W');
  framework::WindowOptions options;
  options.size = QSize(220, 140);
  framework::Window window(options);
  auto* root = new QWidget;
  auto* column = new QVBoxLayout(root);
  column->setContentsMargins(10, 10, 10, 10);
  // Selecting the theme's own id makes the card carry the badge, which then competes with the name
  // for the footer's width.
  auto* card = settings_pages::theme_card(named, named.id, "en-US");
  column->addWidget(card);
  column->addStretch();
  window.set_root_view(root);
  window.show();
  test::process_events();
  // The card keeps its height, so the long name has not wrapped onto a second line.
  EXPECT_EQ(card->height(), 116);
  const QImage shot = card->grab().toImage();
  // The footer's ink stays between its top and bottom, and the badge's accent fill sits at
  // the right end, not pushed off by the name.
  const QColor accent = color::to_qcolor(theme::current().accent_fill);
  // The point lies 12 + 9 = 21 in from the right edge and at 74 + 21 - 6 = 89 from the top; on a
  // card 200 wide that is (179, 89).
  const QColor at_badge = shot.pixelColor(card->width() - 12 - 9, 74 + 21 - 6);
  // The red and green differences are added up and may reach 29, which leaves room for smoothed
  // edges.
  EXPECT_LT(std::abs(at_badge.red() - accent.red()) + std::abs(at_badge.green() - accent.green()), 30);
}

TEST(PreviewBars, SpanTheGivenShareOfTheParent) {
  Fixture f;
  QWidget parent;
  parent.resize(200, 10);
  auto* column = new QVBoxLayout(&parent);
  // Without margins the bars get the parent's full 200, so a share of 0.5 is 100 and 0.76 is 152.
  // The second is compared loosely because 0.76 has no exact float value.
  column->setContentsMargins(0, 0, 0, 0);
  auto* bar = settings_pages::preview_bar(0.5f, Theme::builtin_default().accent);
  auto* muted = settings_pages::muted_preview_bar(0.76f);
  column->addWidget(bar);
  column->addWidget(muted);
  parent.show();
  test::process_events();
  EXPECT_EQ(bar->height(), 2);
  EXPECT_DOUBLE_EQ(bar->bar_rect().width(), 100);
  EXPECT_NEAR(muted->bar_rect().width(), 152, 0.01);
  // A share above 1 is limited to 1, so a bar cannot run past its parent. This one is never put in
  // a layout, so the pointer has to free it.
  std::unique_ptr<settings_pages::PreviewBar> wide(settings_pages::preview_bar(3.0f, {}));
  EXPECT_FLOAT_EQ(wide->fraction(), 1.0f);
}

TEST(FilterChip, ClickSelectsItsFilterAndTheSelectedOneIsMarked) {
  Fixture f;
  framework::WindowOptions options;
  options.size = QSize(600, 80);
  framework::Window window(options);
  auto* root = new QWidget;
  auto* row = new QHBoxLayout(root);
  // 99 is no chip's position, so a callback that never runs cannot pass for a choice.
  std::size_t chosen = 99;
  const char* keys[] = {"shortcuts.all", "shortcuts.modified", "shortcuts.unassigned"};
  for (std::size_t i = 0; i < 3; ++i) {
    // The third argument is the selected position, 0 here, so only the first chip is marked. Each
    // chip hands its own position to the callback.
    row->addWidget(settings_shortcuts::filter_chip(i, keys[i], 0, "en-US", [&](std::size_t n) { chosen = n; }));
  }
  window.set_root_view(root);
  window.show();
  test::process_events();
  auto chips = root->findChildren<settings_shortcuts::FilterChip*>();
  ASSERT_EQ(chips.size(), 3);
  for (auto* c : chips) {
    EXPECT_EQ(c->height(), 28);
    EXPECT_EQ(c->selected(), c->position() == 0);
  }
  // The three chips share one element id, so the index picks the third.
  ASSERT_TRUE(test::click_element(&window, "shortcut-filter", 2));
  EXPECT_EQ(chosen, 2u);

  // The selected chip paints `sidebarActive` behind its label.
  const QImage shot = chips[0]->grab().toImage();
  // The sample is taken at half of the 28 px height and close to the left edge, to meet the
  // background and not the label.
  EXPECT_EQ(shot.pixelColor(3, 14).rgb(), color::to_qcolor(Theme::builtin_default().sidebar_active).rgb());
}

TEST(ValueBox, ANarrowBoxShowsTheBeginningCutOnOneLine) {
  Fixture f;
  auto* box = settings_pages::render_setting_row(std::string(60, 'M'), 90);
  std::unique_ptr<QWidget> owner(box);
  box->show();
  test::process_events();
  EXPECT_EQ(box->size(), QSize(90, 34));
  EXPECT_EQ(box->cursor().shape(), Qt::ForbiddenCursor);
  // The padding is 10 on each side: 90 - 2 * 10 leaves 70 for the text, which therefore ends at x
  // = 80.
  EXPECT_EQ(box->text_rect(), QRectF(10, 0, 70, 34));
  const QImage shot = box->grab().toImage();
  const QColor surface = color::to_qcolor(Theme::builtin_default().surface);
  // A pixel counts as text when its lightness differs from the surface by more than 40, so faint
  // smoothing is ignored.
  auto inked = [&](int x, int y) {
    const QColor c = shot.pixelColor(x, y);
    return std::abs(c.lightness() - surface.lightness()) > 40;
  };
  // The bounds start inside out. If no pixel is inked, bottom stays at -1 and the assertion below
  // stops the test.
  int top = 34, bottom = -1, right = -1;
  // The outer 2 px are skipped so that the box's edge is not taken for text.
  for (int y = 2; y < 32; ++y)
    for (int x = 2; x < 88; ++x)
      if (inked(x, y)) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        right = std::max(right, x);
      }
  ASSERT_GE(bottom, 0);
  EXPECT_LT(bottom - top, 20);  // one line of 14 px text
  EXPECT_GT(right, 74);         // the text runs on to the cut
  EXPECT_LT(right, 81);         // and stops at the padding
}

TEST(OptionRow, GroupsFollowTheChunkSize) {
  struct Case {
    std::size_t options, chunk;
    std::vector<int> rows;
  };
  // A chunk of 0 works like 1, since a row that took nothing would keep the loop below running for
  // ever. A chunk larger than the list takes what is there, and an empty list makes no row.
  for (const Case& c : {Case{5, 2, {2, 2, 1}}, Case{4, 2, {2, 2}}, Case{3, 0, {1, 1, 1}}, Case{2, 5, {2}},
                        Case{0, 2, {}}}) {
    std::vector<int> remaining;
    for (std::size_t i = 0; i < c.options; ++i) remaining.push_back(static_cast<int>(i));
    std::vector<int> sizes;
    std::vector<int> order;
    while (!remaining.empty()) {
      // option_row removes the options it uses from the list it is given, and that is what brings
      // the loop to its end. The labels become children of the row and are freed with it.
      std::unique_ptr<QWidget> row(settings_window::option_row(remaining, c.chunk, [&](int n) {
        order.push_back(n);
        return new QLabel(QString::number(n));
      }));
      sizes.push_back(static_cast<int>(row->findChildren<QLabel*>().size()));
      EXPECT_EQ(static_cast<QBoxLayout*>(row->layout())->spacing(), 4);
    }
    EXPECT_EQ(sizes, c.rows) << c.options << "/" << c.chunk;
    // The values were filled in counting up from 0, so each one must equal its place: the rows
    // take options from the front and keep their order.
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], static_cast<int>(i));
  }
}

}  // namespace
