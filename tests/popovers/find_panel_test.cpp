// The find bar's panel on its own, over a recording host: where it sits, what each click and key
// asks for (and that nothing is asked once its owner is gone), and what it shows of a state.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QResizeEvent>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/motion.h"
#include "components/text_field_view.h"
#include "components/widgets.h"
#include "drivers.h"
#include "framework/app.h"
#include "i18n/interface_texts.h"
#include "popovers/find_panel.h"

using namespace kova;
using namespace kova::editor_popovers;

namespace {

// The first number is the distance from the area's right edge, the second the bar's width. The
// distance drops from 272 to 12 between 700 and 699. The width is the area less 12 on both sides,
// held between 240 and 400: 300 gives 276, while 250 would give 226 and is raised to 240.
TEST(FindBarPlacement, FollowsTheAreaWidth) {
  struct Case {
    double area;
    FindBarPlacement expected;
  } cases[] = {
      {1000, {272, 400}}, {700, {272, 400}}, {699, {12, 400}}, {600, {12, 400}},
      {300, {12, 276}},   {250, {12, 240}},  {100, {12, 240}},
  };
  for (const auto& c : cases) EXPECT_EQ(find_bar_placement(c.area), c.expected) << c.area;
}

// Each call adds one string, so comparing the whole vector checks which requests came, how many
// and in what order. An unexpected extra request fails a test just as a missing one does.
class RecordingHost final : public FindPanelHost {
 public:
  void toggle_option(FindOption option) override { calls.push_back("option " + std::to_string(int(option))); }
  void run_query() override { calls.push_back("query"); }
  void submit(bool back) override { calls.push_back(back ? "submit back" : "submit"); }
  void search_active_document() override { calls.push_back("search"); }
  void find_next(bool forward) override { calls.push_back(forward ? "next" : "previous"); }
  void replace_current_match() override { calls.push_back("replace one"); }
  void replace_all_matches() override { calls.push_back("replace all"); }
  void close() override { calls.push_back("close"); }
  void sync() override { calls.push_back("sync"); }
  std::vector<std::string> calls;
};

// Three lifetimes are kept apart here: the host outlives the panel, the area owns the panel as its
// Qt parent, and the owner is a bare object that a test can destroy while the panel lives on.
class FindPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framework::App::get().start();
    framework::App::get().set_global<MotionPreference>(MotionPreference{false});
    i18n::set_interface_language("en-US");
    owner = std::make_unique<QObject>();
    area = std::make_unique<QWidget>();
    area->resize(900, 500);
    // The panel has no parent until the next line gives it to the area, which then deletes it. The
    // owner passed here is not its parent.
    panel = new FindBarPanel(host, owner.get());
    panel->setParent(area.get());
    // With the filter in place the panel sees the area's events, which is how a resize of the area
    // ends in a "sync" request.
    area->installEventFilter(panel);
  }
  void TearDown() override {
    // Deleting the area deletes the panel too, while the host and app it was built with still
    // exist. The raw panel pointer dangles from here on.
    area.reset();
    i18n::set_interface_language("");
  }
  void escape() {
    // The event goes straight to the panel and is handled before sendEvent returns, so no keyboard
    // focus or event loop is needed.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(panel, &press);
  }

  // Declared first, so it is built before the widgets below and destroyed after them.
  test::TestApp app;
  RecordingHost host;
  std::unique_ptr<QObject> owner;
  std::unique_ptr<QWidget> area;
  FindBarPanel* panel = nullptr;
};

// Must spell an option exactly as RecordingHost::toggle_option does, since the two strings are
// compared.
std::string option(FindOption o) { return "option " + std::to_string(int(o)); }

TEST_F(FindPanelTest, EachButtonAndEscapeAskTheirOwnStepUntilTheOwnerGoes) {
  // These pointers stay usable after the owner is reset, because the buttons live in the panel and
  // the panel belongs to the area.
  const std::vector<std::pair<QAbstractButton*, std::string>> cases = {
      {panel->case_button, option(FindOption::MatchCase)},
      {panel->toggle_replace, option(FindOption::Replace)},
      {panel->backwards, option(FindOption::Backwards)},
      {panel->whole_word, option(FindOption::WholeWord)},
      {panel->wrap, option(FindOption::Wrap)},
      {panel->prev_button, "previous"},
      {panel->next_button, "next"},
      {panel->replace_one, "replace one"},
      {panel->replace_all, "replace all"},
      {panel->close_button, "close"},
  };
  for (const auto& [button, asks] : cases) {
    // Cleared before each click, so a button has to produce exactly one request and nothing may
    // carry over from the previous one.
    host.calls.clear();
    // QAbstractButton::click() works on a button that is not on screen, so the panel is never
    // shown in this test. A disabled button would ignore it.
    button->click();
    EXPECT_EQ(host.calls, std::vector<std::string>{asks}) << asks;
  }
  host.calls.clear();
  escape();
  // Only the event says 800; the area itself keeps its width of 900. The same event object is sent
  // again after the owner has gone.
  QResizeEvent resized(QSize(800, 500), QSize(900, 500));
  QApplication::sendEvent(area.get(), &resized);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"close", "sync"}));

  // A click or key that comes after the owner went asks nothing.
  owner.reset();
  // Cleared after the reset, so the final check covers just the clicks, the key and the resize
  // that follow.
  host.calls.clear();
  for (const auto& [button, asks] : cases) button->click();
  escape();
  QApplication::sendEvent(area.get(), &resized);
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(FindPanelTest, TheFieldsKeysReachTheHostWhileTheSubscriptionsLive) {
  auto& find = panel->find_field->field();
  auto& replace = panel->replace_field->field();
  // Typing in the replace field asks for nothing, and Enter there searches with or without Shift.
  // In the query field Shift turns "submit" into "submit back". The same actions run three times:
  // watched, unwatched, and watched with the owner gone.
  struct Case {
    const char* name;
    std::function<void()> act;
    std::vector<std::string> asks;
  } cases[] = {
      {"typing in the query field", [&] { find.set_text("beta"); }, {"query"}},
      {"Enter in the query field", [&] { find.submit(); }, {"submit"}},
      {"Shift+Enter in the query field", [&] { find.submit_back(); }, {"submit back"}},
      {"Escape in the query field", [&] { find.cancel(); }, {"close"}},
      {"typing in the replace field", [&] { replace.set_text("gamma"); }, {}},
      {"Enter in the replace field", [&] { replace.submit(); }, {"search"}},
      {"Shift+Enter in the replace field", [&] { replace.submit_back(); }, {"search"}},
      {"Escape in the replace field", [&] { replace.cancel(); }, {"close"}},
  };
  {
    // The returned value keeps the watching alive. It is confined to this block so that its
    // destruction at the closing brace ends the watching before the next round.
    const auto subscriptions = panel->watch_fields();
    for (const auto& c : cases) {
      host.calls.clear();
      c.act();
      EXPECT_EQ(host.calls, c.asks) << c.name;
    }
  }
  host.calls.clear();
  for (const auto& c : cases) c.act();
  EXPECT_TRUE(host.calls.empty());
  // Nor once the owner has gone.
  const auto subscriptions = panel->watch_fields();
  // The second set of subscriptions is still held here, so the silence that follows comes from the
  // owner's absence and not from a dropped subscription.
  owner.reset();
  for (const auto& c : cases) c.act();
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(FindPanelTest, ShowsTheStateItIsGivenAndSitsWhereThePlacementSays) {
  // Fields left out of a state keep their defaults. The first row's "001" therefore also fixes
  // those defaults: wrap on, backwards and whole word off.
  struct Case {
    const char* name;
    FindPanelState state;
    bool toggle_shown, row_shown;
    std::string marks;  // backwards, whole word, wrap: 1 for a ticked box
  } cases[] = {
      {"find only, defaults", {.result = "2/5"}, false, false, "001"},
      {"editable, find form", {.result = "", .can_edit = true}, true, false, "001"},
      {"editable, replace form, every option",
       {.result = "no results", .can_edit = true, .replace_row = true, .match_case = true, .whole_word = true,
        .backwards = true, .wrap = false},
       true, true, "110"},
  };
  // isVisible() is true only when the ancestors are visible as well, so the area and later the
  // panel must be shown before the visibility checks mean anything.
  area->show();
  for (const auto& c : cases) {
    panel->show_state(c.state);
    panel->show();
    EXPECT_EQ(panel->toggle_replace->isVisible(), c.toggle_shown) << c.name;
    EXPECT_EQ(panel->replace_row->isVisible(), c.row_shown) << c.name;
    EXPECT_EQ(panel->result->shown_text().toStdString(), c.state.result) << c.name;
    std::string marks;
    // The order of this list sets the order of the digits in marks. A ticked box is recognised by
    // the U+2611 character at the start of its label.
    for (auto* b : {panel->backwards, panel->whole_word, panel->wrap})
      marks += b->text().startsWith(QString::fromUtf8("\u2611")) ? '1' : '0';
    EXPECT_EQ(marks, c.marks) << c.name;
    // One width on either side of the step at 700. The left edge comes to 900 - 272 - 400 = 228
    // for the first and 600 - 12 - 400 = 188 for the second.
    for (double width : {900.0, 600.0}) {
      // place_over both moves the panel and returns the height to keep free for it, so the
      // geometry is read after this call.
      const int reserve = panel->place_over(width);
      const FindBarPlacement place = find_bar_placement(width);
      EXPECT_EQ(panel->geometry(), QRect(int(width - place.right - place.width), int(kFindBarTop), int(place.width),
                                         panel->sizeHint().height()))
          << c.name << " " << width;
      EXPECT_EQ(reserve, find_bar_reserve(panel->height())) << c.name;
      // Checked again as a plain sum, so an error inside find_bar_reserve cannot hide behind the
      // comparison above.
      EXPECT_EQ(reserve, int(kFindBarTop) + panel->height() + kFindBarGap) << c.name;
    }
  }
}

}  // namespace
