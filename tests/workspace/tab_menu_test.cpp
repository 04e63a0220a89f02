// The tab context menu's rows for singles, pairs and tabs still to be restored, its keys and
// commands, the close of several groups one after another, the strip's entries, the
// hidden-tabs rows and the divider drag, on windows whose documents open through the counting
// stand-in.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <deque>
#include <functional>

#include "counting_fixture.h"
#include "document_host/document_host.h"
#include "framework/element.h"
#include "framework/overlay.h"
#include "framework/surface.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "workspace/tab_strip.h"
#include "workspace/workspace.h"

using namespace kova;
namespace fs = std::filesystem;
using comparison::ComparisonGroup;
using workspace::Workspace;

namespace {

using Rows = std::vector<std::string>;

// Exercises the tab context menu, the strip's entries, the hidden-tabs menu and the pair divider
// on workspace windows whose library answers with two fixed favourites. Tests set up tabs, often
// by writing groups and pending restores straight into the window's records, then open a menu for
// a group, read its rows and run a command or send keys. A command holds a kind, a small number
// and a tab id; kind 0 turns to the page that number names. Menus, closes and redraws are queued,
// so results are mostly read after settle.
class TabMenuTest : public test::CountingFixture {
 protected:
  void SetUp() override {
    CountingFixture::SetUp();
    framework::App::get().start();
    i18n::set_interface_language("en-US");
    // The library knows a.md as a favourite document and the folder as a favourite folder.
    framework::App::get().set_global<std::shared_ptr<library::Library>>(std::make_shared<library::Library>(
        [this](const library::LibraryRequest& r) {
          requests_.push_back(r);
          library::RequestOutcome out;
          // The last flag tells a folder from a document. The answer is the same whatever was
          // asked, so a command that changes a favourite shows up in the recorded requests and not
          // in the rows.
          out.snapshot.favorites.push_back({dir_ / "a.md", 1, false});
          out.snapshot.favorites.push_back({dir_.path(), 1, true});
          return out;
        },
        blocking(), foreground()));
  }
  void TearDown() override {
    CountingFixture::TearDown();
    i18n::set_interface_language("zh-CN");
  }
  Workspace* loaded_window(const std::vector<std::string>& names) {
    auto* ws = window_with(names);
    // The window knows no favourites until the library has answered once, so a refresh is sent
    // before a test looks at stars or favourite rows.
    ws->identity().library->enqueue_request({.kind = library::LibraryRequest::Kind::Refresh});
    settle();
    // Drops the refresh, so tests count just the requests their own commands cause.
    requests_.clear();
    return ws;
  }
  // Flags are appended to the vector passed in, so it must be empty for them to line up with the
  // labels.
  static Rows rows(Workspace* ws, std::vector<bool>* enabled = nullptr) {
    Rows out;
    for (const auto& row : ws->tab_menu_steps().items()) {
      out.push_back(row.label);
      if (enabled) enabled->push_back(row.enabled);
    }
    return out;
  }
  void open_menu(Workspace* ws, const ComparisonGroup& group) {
    ws->tab_menu_steps().open(group, QPointF(40, 60));
    // Lets the popup be built and take the focus before a test looks at it.
    settle();
  }
  // The prompt's texts hold `name`.
  static bool prompt_names(Workspace* ws, const std::string& name) {
    // The cast also gives null when there is no prompt, so that case answers false.
    auto* prompt = dynamic_cast<framework::Surface*>(test::prompt_view(ws->window_handle()));
    if (!prompt) return false;
    // Rebuilt here so that the texts are those of the prompt as it is now, not of an earlier
    // paint.
    prompt->rebuild_hit_boxes();
    for (const auto& box : prompt->hit_boxes().boxes())
      if (box.text.toStdString().find(name) != std::string::npos) return true;
    return false;
  }
  // The tab that moves is passed first and the one it joins second, hence the swapped arguments:
  // the joined tab ends up on the left. The group is returned as a copy, which a test can keep as
  // the old state of a pair that changes later.
  ComparisonGroup pair_of(Workspace* ws, uint64_t left, uint64_t right) {
    ws->pairs().combine_tabs_side_by_side(right, left);
    settle();
    auto g = comparison::group_containing(ws->tabs_record().groups, left);
    EXPECT_TRUE(g && g->kind == ComparisonGroup::Kind::Pair);
    return *g;
  }
  std::vector<library::LibraryRequest> requests_;
};

// The order counts: tests reach rows by pressing Down, with "Close other tabs" at index 4 and
// "Copy path" at index 8.
const Rows kPairRows = {"Swap sides",     "Ungroup",           "Move to new window",
                        "Close tab",      "Close other tabs",  "Close tabs to the right",
                        "Close all tabs", "Favorites  \u203A", "Copy path",
                        "Show in folder"};

// Goes through four kinds of tab in one window and compares the full list of rows, so an extra row
// fails as well as a lacking one.
TEST_F(TabMenuTest, EachKindOfTabShowsItsRowsWithTheirConditions) {
  auto* ws = loaded_window({"a.md", "b.md", "c.txt"});

  const uint64_t a = ws->tabs_record().tabs[0].tab_id, b = ws->tabs_record().tabs[1].tab_id, c = ws->tabs_record().tabs[2].tab_id;
  // A pending restore entry with a path, and one without.
  const uint64_t pending = c + 100, pathless = c + 101;
  // Indexing creates the pending entry; the pending ids lie above the last real tab id, so no open
  // tab has them.
  ws->layout_restore_state().restore_pending[pending].path = dir_ / "later.md";
  ws->layout_restore_state().restore_pending[pathless].path = std::nullopt;
  ws->tabs_record().groups.push_back(ComparisonGroup::single(pending));
  ws->tabs_record().groups.push_back(ComparisonGroup::single(pathless));
  // Holds one flag for each expected row, in the same order.
  struct Case {
    const char* name;
    uint64_t tab;
    Rows rows;
    std::vector<bool> enabled;
  } cases[] = {
      {"a favourite Markdown file",
       a,
       {"Combine with another tab  \u203A", "Move to new window", "Close tab", "Close other tabs",
        "Close tabs to the right", "Close all tabs", "Remove from favorites", "Copy path", "Show in folder"},
       {true, true, true, true, true, true, true, true, true}},
      {"another file: no combine or move",
       c,
       {"Close tab", "Close other tabs", "Close tabs to the right", "Close all tabs", "Favorite document",
        "Copy path", "Show in folder"},
       {true, true, true, true, true, true, true}},
      {"still to be restored: the favourite row only",
       pending,
       {"Combine with another tab  \u203A", "Move to new window", "Close tab", "Close other tabs",
        "Close tabs to the right", "Close all tabs", "Favorite document"},
       {true, true, true, true, true, true, true}},
      {"untitled and the last group",
       pathless,
       {"Combine with another tab  \u203A", "Move to new window", "Close tab", "Close other tabs",
        "Close tabs to the right", "Close all tabs"},
       {true, true, true, true, false, true}},
  };
  for (const auto& k : cases) {
    // The menu is opened again over the previous one, so the rows have to follow the new group.
    open_menu(ws, ComparisonGroup::single(k.tab));
    std::vector<bool> enabled;
    EXPECT_EQ(rows(ws, &enabled), k.rows) << k.name;
    // The one dimmed row is "Close tabs to the right" for the pathless tab, because its group was
    // pushed last and nothing stands to its right.
    EXPECT_EQ(enabled, k.enabled) << k.name;
  }
  (void)b;
  // Cuts the list back to the three real tabs, so no group refers to a made-up id when the window
  // closes.
  ws->tabs_record().groups.resize(3);
  ws->layout_restore_state().restore_pending.clear();
  ws->tab_menu_steps().close();
}

// With a single group, the rows that need a second one are dimmed but still listed.
TEST_F(TabMenuTest, OneGroupDisablesCloseOthersAndClosingRight) {
  auto* ws = loaded_window({"a.md"});
  open_menu(ws, ws->tabs_record().groups[0]);
  std::vector<bool> enabled;
  const Rows labels = rows(ws, &enabled);
  // Pins the row order, so the flags checked by index belong to the expected rows.
  ASSERT_EQ(labels[3], "Close other tabs");
  EXPECT_FALSE(enabled[3]);
  EXPECT_FALSE(enabled[4]);
  // The combine page has no candidate: its opener is dimmed, and on that page Up and Down are
  // not the menu's.
  EXPECT_FALSE(enabled[0]);
  // Running the command turns to the page even though the row leading there is dimmed, which makes
  // the empty page reachable here.
  ws->tab_menu_steps().run({0, 1, 0});
  EXPECT_TRUE(rows(ws).empty());
  EXPECT_FALSE(ws->tab_menu_steps().on_key(Qt::Key_Up));
  EXPECT_FALSE(ws->tab_menu_steps().on_key(Qt::Key_Down));
  EXPECT_TRUE(ws->tab_menu_steps().on_key(Qt::Key_Return));  // consumed, nothing to run
  // Return on the empty page is taken by the menu but must not close it.
  EXPECT_TRUE(ws->frame_record().tab_menu);
  ws->tab_menu_steps().close();
}

// Walks a pair's menu through its main page, its sub-pages and the keys that move between them,
// then repeats the pages with a member that has no path.
TEST_F(TabMenuTest, APairsMenuHasItsTenRowsAndItsPagesListTheMembersWithAPath) {
  auto* ws = loaded_window({"a.md", "b.md"});

  const uint64_t a = ws->tabs_record().tabs[0].tab_id, b = ws->tabs_record().tabs[1].tab_id;
  const auto pair = pair_of(ws, a, b);
  open_menu(ws, pair);
  EXPECT_EQ(rows(ws), kPairRows);
  // The popup's box is as tall as its rows (a body shown before its rows keeps them in view).
  auto popup = framework::find_element(ws->window(), "comparison-menu-popup");
  ASSERT_TRUE(popup);
  // Ten rows of 26 px need at least 260 px.
  EXPECT_GE(qobject_cast<framework::Popover*>(popup.object)->box_geometry().height(), 26 * 10);
  // Page 4: one favourite row per member, named.
  ws->tab_menu_steps().run({0, 4, 0});
  settle();
  // The two labels differ because a.md is a favourite and b.md is not, so the state is decided per
  // member.
  EXPECT_EQ(rows(ws), (Rows{"Remove from favorites \u00B7 a.md", "Favorite document \u00B7 b.md"}));
  // The page's popup: the back row first, and the keyboard still with the menu.
  EXPECT_TRUE(ws->frame_record().tab_menu->focus && ws->frame_record().tab_menu->focus->isVisible());
  auto found = framework::find_element(ws->window(), "comparison-menu-back");
  ASSERT_TRUE(found);
  EXPECT_EQ(qobject_cast<QAbstractButton*>(found.object)->text().toStdString(), "\u2039 Back");
  // Left goes back to the main page, row 0.
  EXPECT_TRUE(ws->tab_menu_steps().on_key(Qt::Key_Down));
  // Down has moved the highlight to the page's second row, so row 0 below is a reset and not a
  // leftover.
  EXPECT_TRUE(ws->tab_menu_steps().on_key(Qt::Key_Left));
  EXPECT_EQ(ws->frame_record().tab_menu->page, 0u);
  EXPECT_EQ(ws->frame_record().tab_menu->highlighted, 0u);
  // Up from row 0 is the last row; Down from there is row 0 again.
  EXPECT_TRUE(ws->tab_menu_steps().on_key(Qt::Key_Up));
  // The highlight wraps at both ends: Up from 0 gives 9, and Down from 9 gives 0.
  EXPECT_EQ(ws->frame_record().tab_menu->highlighted, kPairRows.size() - 1);
  EXPECT_TRUE(ws->tab_menu_steps().on_key(Qt::Key_Down));
  EXPECT_EQ(ws->frame_record().tab_menu->highlighted, 0u);
  // Enter on a dimmed row (the pair is the only group: no other tabs to close) keeps the menu
  // open where it was.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(ws->tab_menu_steps().on_key(Qt::Key_Down));
  // Four times Down from row 0 lands on row 4, "Close other tabs".
  EXPECT_TRUE(ws->tab_menu_steps().on_key(Qt::Key_Return));
  ASSERT_TRUE(ws->frame_record().tab_menu);
  EXPECT_EQ(ws->frame_record().tab_menu->page, 0u);
  EXPECT_EQ(ws->frame_record().tab_menu->highlighted, 4u);
  ws->tab_menu_steps().close();

  // A member without a path: the pages list only the other one; favourites too.
  ws->opens().new_file();
  settle();
  const uint64_t untitled = ws->tabs_record().tabs.back().tab_id;
  // Written straight into the record, so the untitled tab becomes the right member without a
  // combine.
  ws->tabs_record().groups = {ComparisonGroup{ComparisonGroup::Kind::Pair, a, untitled, a, 0.5f}, ComparisonGroup::single(b)};
  for (uint8_t page : {2, 3}) {
    open_menu(ws, ws->tabs_record().groups[0]);
    ws->tab_menu_steps().run({0, page, 0});
    const auto items = ws->tab_menu_steps().items();
    ASSERT_EQ(items.size(), 1u) << int(page);
    EXPECT_EQ(items[0].label, "a.md");
    // Both pages use command kind 9 and differ in the second field, 0 from page 2 and 1 from page
    // 3; the third is the member's id.
    EXPECT_EQ(items[0].command, (comparison::TabMenuCommand{9, static_cast<uint8_t>(page == 2 ? 0 : 1), a}));
  }
  // The menu is still open on page 3 from the loop, so this turns from one sub-page directly to
  // another.
  ws->tab_menu_steps().run({0, 4, 0});
  EXPECT_EQ(rows(ws), (Rows{"Remove from favorites \u00B7 a.md"}));
  ws->tab_menu_steps().close();
}

// Follows a choice from the keyboard to its effect, on the clipboard and in the requests the
// library receives.
TEST_F(TabMenuTest, CopyPathOnAPairWritesTheChosenMembersPathAndFavouritesGoToTheLibrary) {
  auto* ws = loaded_window({"a.md", "b.md"});

  const uint64_t a = ws->tabs_record().tabs[0].tab_id, b = ws->tabs_record().tabs[1].tab_id;
  open_menu(ws, pair_of(ws, a, b));
  // Down eight times is "Copy path"; its page lists a then b.
  for (int i = 0; i < 8; ++i) ws->tab_menu_steps().on_key(Qt::Key_Down);
  EXPECT_TRUE(ws->tab_menu_steps().on_key(Qt::Key_Return));
  // A pair has two paths, so Return opens the page that asks for the member and copies nothing
  // yet.
  EXPECT_EQ(ws->frame_record().tab_menu->page, 2u);
  // The page starts on its first row, a.md, so one Down selects b.md.
  EXPECT_TRUE(ws->tab_menu_steps().on_key(Qt::Key_Down));
  EXPECT_TRUE(ws->tab_menu_steps().on_key(Qt::Key_Return));
  settle();
  EXPECT_FALSE(ws->frame_record().tab_menu);
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), (dir_ / "b.md").string());
  // The favourite rows ask the library to add b and to remove a.
  open_menu(ws, *comparison::group_containing(ws->tabs_record().groups, a));
  ws->tab_menu_steps().run({0, 4, 0});
  // Row 1 of the favourites page belongs to b.md, the right member.
  ws->tab_menu_steps().run(ws->tab_menu_steps().items()[1].command);
  // Opened afresh because running the previous command closed the menu.
  open_menu(ws, *comparison::group_containing(ws->tabs_record().groups, a));
  // The command carries the tab id itself, so it can be run from the main page. As a.md is a
  // favourite already, it asks for its removal.
  ws->tab_menu_steps().run({10, 0, a});
  settle();
  ASSERT_EQ(requests_.size(), 2u);
  EXPECT_EQ(requests_[0].kind, library::LibraryRequest::Kind::SetDocumentFavorite);
  EXPECT_EQ(requests_[0].path, dir_ / "b.md");
  EXPECT_TRUE(requests_[0].favorite);
  EXPECT_EQ(requests_[1].path, dir_ / "a.md");
  EXPECT_FALSE(requests_[1].favorite);
}

// Two changed documents around an unchanged one show that questions come one at a time, and that
// the tab the menu belongs to is kept.
TEST_F(TabMenuTest, CloseOtherTabsAsksAboutEachChangedGroupOnlyAfterTheOneBefore) {
  // Scripted before the window opens the files, so they are loaded as changed.
  sessions_->script(dir_ / "a.md", {.dirty = true});
  sessions_->script(dir_ / "c.md", {.dirty = true});
  auto* ws = loaded_window({"a.md", "b.md", "c.md"});

  const uint64_t b = ws->tabs_record().tabs[1].tab_id;
  open_menu(ws, ws->tabs_record().groups[1]);
  for (int i = 0; i < 3; ++i) ws->tab_menu_steps().on_key(Qt::Key_Down);
  // Makes sure that three times Down reached the intended row; a single tab's menu has it at index
  // 3, not at 4 as for a pair.
  ASSERT_EQ(rows(ws)[ws->frame_record().tab_menu->highlighted], "Close other tabs");
  EXPECT_TRUE(ws->tab_menu_steps().on_key(Qt::Key_Return));
  settle();
  // a's question is up; c waits in the queue, unasked.
  ASSERT_TRUE(ws->dialogs_record().close_prompt_open);
  EXPECT_TRUE(prompt_names(ws, "a.md"));
  // The queue holds groups by a tab id. The group being asked about has already been taken out, so
  // c.md's is the one left.
  EXPECT_EQ(ws->dialogs_record().pending_group_closes, (std::deque<uint64_t>{ws->tabs_record().tabs[2].tab_id}));
  EXPECT_EQ(ws->tabs_record().tabs.size(), 3u);
  ASSERT_TRUE(answer_prompt_key(ws->window_handle(), "dialog_discard"));
  // Only now c's question.
  ASSERT_TRUE(ws->dialogs_record().close_prompt_open);
  EXPECT_TRUE(prompt_names(ws, "c.md"));
  // Discarding closed a.md, and its end is what brought up the next question.
  EXPECT_EQ(ws->tabs_record().tabs.size(), 2u);
  ASSERT_TRUE(answer_prompt_key(ws->window_handle(), "dialog_discard"));
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  EXPECT_EQ(ws->tabs_record().tabs[0].tab_id, b);
  // The queue is used up, so no further close is started later.
  EXPECT_TRUE(ws->dialogs_record().pending_group_closes.empty());
}

// The window holds the pair (a, b) and the single c, so a group count of two stands for three
// tabs.
TEST_F(TabMenuTest, CloseAllAndCloseToTheRightTakeAPairAsOneGroup) {
  struct Case {
    uint8_t kind;
    size_t target;  // the group the menu is opened for
    // Kind 8 closes the lot and leaves 0. Kind 7 on the pair closes c and leaves 2. Kind 6 on c
    // closes the pair, both members at once, and leaves 1.
    size_t tabs_left;
  } cases[] = {{8, 1, 0}, {7, 0, 2}, {6, 1, 1}};
  for (const auto& k : cases) {
    auto* ws = loaded_window({"a.md", "b.md", "c.md"});

    pair_of(ws, ws->tabs_record().tabs[0].tab_id, ws->tabs_record().tabs[1].tab_id);
    ASSERT_EQ(ws->tabs_record().groups.size(), 2u);
    open_menu(ws, ws->tabs_record().groups[k.target]);
    ws->tab_menu_steps().run({k.kind, 0, 0});
    settle();
    EXPECT_EQ(ws->tabs_record().tabs.size(), k.tabs_left) << int(k.kind);
    EXPECT_TRUE(ws->dialogs_record().pending_group_closes.empty()) << int(k.kind);
    // Closes this case's window, so the next one starts without it.
    close_all();
  }
}

// A command acts on the group the menu was opened for. When the list no longer holds exactly that
// pair, it must change nothing, even though both tabs are still open.
TEST_F(TabMenuTest, ACommandForAPairThatChangedMeanwhileDoesNothing) {
  auto* ws = loaded_window({"a.md", "b.md", "c.md"});

  const uint64_t a = ws->tabs_record().tabs[0].tab_id, b = ws->tabs_record().tabs[1].tab_id;
  // Kept as the pair looked at first, to be used as the outdated group below.
  const auto pair = pair_of(ws, a, b);
  struct Case {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"ungrouped", [&] { ws->pairs().ungroup_comparison(a, false); }},
      {"divider moved", [&] { comparison::find_group_entry(ws->tabs_record().groups, a)->ratio = 0.3f; }},
  };
  for (const auto& k : cases) {
    // Puts the first state back, since the case before has split the pair.
    ws->tabs_record().groups = {pair, ComparisonGroup::single(ws->tabs_record().tabs[2].tab_id)};
    open_menu(ws, pair);
    k.change();
    settle();
    // Taken after the change, so the comparison shows what the command did and not what the change
    // did.
    const auto before = ws->tabs_record().groups;
    for (uint8_t kind : {2, 3, 5, 8}) {
      // The menu is opened with the old copy on purpose. In the second case it differs from the
      // current pair in its ratio alone, 0.5 against 0.3, and that is enough to stop the command.
      open_menu(ws, pair);
      ws->tab_menu_steps().run({kind, 0, 0});
      settle();
      // The menu closes even though its command had no effect.
      EXPECT_FALSE(ws->frame_record().tab_menu) << k.name;
      EXPECT_EQ(ws->tabs_record().groups.size(), before.size()) << k.name << " " << int(kind);
      EXPECT_EQ(ws->tabs_record().tabs.size(), 3u) << k.name << " " << int(kind);
    }
  }
}

// Checks the focus on the way in and on the way out, so that typing goes to the document again
// after the menu.
TEST_F(TabMenuTest, TheMenuDoesNotOpenInMiniModeAndClosingGivesTheKeyboardBack) {
  auto* ws = loaded_window({"a.md", "b.md"});

  // Qt reports a focus widget for the active window, so the window has to be active for the last
  // check.
  ws->window_handle()->activateWindow();
  ws->dialogs_record().mini_mode = true;
  open_menu(ws, ws->tabs_record().groups[0]);
  EXPECT_FALSE(ws->frame_record().tab_menu);
  ws->dialogs_record().mini_mode = false;
  open_menu(ws, ws->tabs_record().groups[0]);
  ASSERT_TRUE(ws->frame_record().tab_menu);
  ASSERT_TRUE(ws->frame_record().tab_menu->focus);
  // The focus goes to an element of the menu itself, which is how its keys reach it.
  EXPECT_EQ(framework::element_id(ws->frame_record().tab_menu->focus), "comparison-tab-context");
  ws->tab_menu_steps().close();
  settle();
  EXPECT_FALSE(ws->frame_record().tab_menu);
  // The focus returns to the view of the active tab.
  EXPECT_EQ(QApplication::focusWidget(), ws->tabs_record().tabs[ws->tabs_record().active_tab].view.get());
}

// ---- the strip's entries ----

TEST_F(TabMenuTest, StripEntriesNamePairsFavouritesAndTabsStillToBeRestored) {
  auto* ws = loaded_window({"a.md", "b.md", "c.md"});

  const uint64_t a = ws->tabs_record().tabs[0].tab_id, b = ws->tabs_record().tabs[1].tab_id, c = ws->tabs_record().tabs[2].tab_id;
  // None of these ids has a tab. Two of them get a pending entry, while `nowhere` stays unknown to
  // the window.
  const uint64_t later = c + 100, pathless = c + 101, nowhere = c + 102;
  ws->layout_restore_state().restore_pending[later].path = dir_ / "a.md";  // a favourite path, still to be restored
  ws->layout_restore_state().restore_pending[later].dirty = true;
  ws->layout_restore_state().restore_pending[pathless].path = std::nullopt;
  // Five groups cover an open pair, an open single, two pending singles and a pair with a member
  // that does not exist. They share tabs, which is enough for reading entries.
  ws->tabs_record().groups = {ComparisonGroup{ComparisonGroup::Kind::Pair, a, b, b, 0.5f}, ComparisonGroup::single(c),
              ComparisonGroup::single(later), ComparisonGroup::single(pathless),
              ComparisonGroup{ComparisonGroup::Kind::Pair, c, nowhere, c, 0.5f}};
  const auto entries = ws->tab_strip_steps().group_entries();
  struct Want {
    std::string title;
    // The index of the group's first member among the open tabs, empty when that member is not
    // open yet. The pair (c, nowhere) still gives 2, the index of c.
    std::optional<size_t> first_index;
    bool modified;
    bool favorite;
  } want[] = {
      {"a.md\uFF5Cb.md", 0, false, false},  // a pair has no star, though a is a favourite
      {"c.md", 2, false, false},
      {"a.md", std::nullopt, true, true},
      {"Untitled", std::nullopt, false, false},
      {"c.md", 2, false, false},  // an id found nowhere adds no title
  };
  ASSERT_EQ(entries.size(), std::size(want));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].title, want[i].title) << i;
    EXPECT_EQ(entries[i].first_index, want[i].first_index) << i;
    EXPECT_EQ(entries[i].modified, want[i].modified) << i;
    EXPECT_EQ(entries[i].favorite, want[i].favorite) << i;
    // Entries stand in the order of the groups, so an index in one list can be used in the other.
    EXPECT_TRUE(entries[i].group == ws->tabs_record().groups[i]) << i;
  }
  // The painted strip shows every entry, the pair and the pending ones included.
  ws->redraw();
  settle();
  const auto& painted = ws->tab_strip()->entries();
  // The strip gets its entries from a redraw, so the count shows that groups without an open tab
  // are painted as well.
  ASSERT_EQ(painted.size(), std::size(want));
  EXPECT_EQ(painted[0].title, "a.md\uFF5Cb.md");
  EXPECT_EQ(painted[3].title, "Untitled");
  EXPECT_FALSE(painted[3].favourite);
  EXPECT_TRUE(painted[2].favourite);
  EXPECT_TRUE(painted[2].dirty);
  // Puts back one group for each open tab, and the pending entries go with the made-up groups.
  ws->tabs_record().groups = {ComparisonGroup::single(a), ComparisonGroup::single(b), ComparisonGroup::single(c)};
  ws->layout_restore_state().restore_pending.clear();
  ws->redraw();
  settle();
}

// Builds pairs with an untitled, a changed and a pending member to see what each contributes to
// the joined entry.
TEST_F(TabMenuTest, APairIsTitledByBothMembersChangedByEitherAndNeverInTheLibrary) {
  sessions_->script(dir_ / "notes.md", {.dirty = true});
  auto* ws = loaded_window({"a.md", "notes.md"});
  ws->opens().new_file();
  settle();

  ASSERT_EQ(ws->tabs_record().tabs.size(), 3u);
  const uint64_t a = ws->tabs_record().tabs[0].tab_id, notes = ws->tabs_record().tabs[1].tab_id, untitled = ws->tabs_record().tabs[2].tab_id;
  const uint64_t pending = untitled + 100;
  // Has no path, so it is titled like an untitled tab, but carries its own changed flag.
  ws->layout_restore_state().restore_pending[pending].dirty = true;
  // The groups repeat members and name a tab that is not open; they are there to be read as
  // entries, not to be shown.
  ws->tabs_record().groups = {ComparisonGroup{ComparisonGroup::Kind::Pair, untitled, a, untitled, 0.5f},
              ComparisonGroup{ComparisonGroup::Kind::Pair, untitled, notes, notes, 0.5f},
              ComparisonGroup{ComparisonGroup::Kind::Pair, pending, a, a, 0.5f}};
  struct Want {
    const char* title;
    bool modified;
  } want[] = {
      {"Untitled\uFF5Ca.md", false},  // a.md is a favourite, the pair still has no star
      {"Untitled\uFF5Cnotes.md", true},
      {"Untitled\uFF5Ca.md", true},  // a pending member's own changed flag
  };
  auto entries = ws->tab_strip_steps().group_entries();
  ASSERT_EQ(entries.size(), std::size(want));
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].title, want[i].title) << i;
    EXPECT_EQ(entries[i].modified, want[i].modified) << i;
    EXPECT_FALSE(entries[i].favorite) << i;
  }
  // The index does not fall back to the second member, although a.md is open.
  EXPECT_EQ(entries[2].first_index, std::nullopt);  // its first member is not an open tab
  i18n::set_interface_language("zh-CN");
  // Titles are made at the time of the call, so a change of language shows without a redraw.
  EXPECT_EQ(ws->tab_strip_steps().group_entries()[1].title, "未命名\uFF5Cnotes.md");
  i18n::set_interface_language("en-US");
  ws->tabs_record().groups = {ComparisonGroup::single(a), ComparisonGroup::single(notes), ComparisonGroup::single(untitled)};
  ws->layout_restore_state().restore_pending.clear();
  ws->redraw();
  settle();
}

// Star and dot come from different places, the library's snapshot and the document, so one tab is
// given each of them alone.
TEST_F(TabMenuTest, AFavouriteSingleHasItsStarAndAModifiedOneItsDot) {
  sessions_->script(dir_ / "b.md", {.dirty = true});
  auto* ws = loaded_window({"a.md", "b.md"});
  const auto entries = ws->tab_strip_steps().group_entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].favorite);
  EXPECT_FALSE(entries[0].modified);
  EXPECT_FALSE(entries[1].favorite);
  EXPECT_TRUE(entries[1].modified);
}

// ---- the hidden-tabs menu ----

TEST_F(TabMenuTest, TheHiddenTabsMenuListsTheTabsOutOfSightAndAClickActivatesThem) {
  std::vector<std::string> names;
  // Twelve tabs do not fit the strip of a window 800 px wide, so some must be out of sight.
  for (int i = 0; i < 12; ++i) names.push_back("t" + std::to_string(i) + ".md");
  sessions_->script(dir_ / "t1.md", {.dirty = true});
  auto* ws = loaded_window(names);

  ws->window_handle()->resize(800, 600);
  test::process_events();
  // The overflow state is checked after a paint at the new width, so the strip is painted at once
  // and the work that follows is let run.
  ws->tab_strip()->repaint();
  settle();
  ASSERT_TRUE(ws->frame_record().strip_overflowed);
  // The last tab is active and in sight; the first ones are not.
  activate(ws, 11);
  // Activating the last tab scrolls it into view, and painting again brings the hidden list in
  // line with that position.
  ws->tab_strip()->repaint();
  const auto hidden = ws->tab_strip()->hidden_entries();
  ASSERT_FALSE(hidden.empty());
  EXPECT_EQ(hidden.front(), 0u);
  EXPECT_EQ(std::count(hidden.begin(), hidden.end(), 11u), 0);
  // A tab cut off by the strip's left edge is listed too.
  const auto viewport = ws->tab_strip()->viewport_bounds();
  const size_t last_hidden = hidden.back();
  // With the last tab in sight the hidden ones lie to the left, so the last of them is the one the
  // left edge may cut through.
  EXPECT_LT(ws->tab_strip()->tab_bounds(last_hidden).left(), viewport.left());
  // Set directly in place of a click on the button that opens the menu.
  ws->frame_record().hidden_tabs_menu_open = true;
  ws->redraw();
  settle();
  ASSERT_TRUE(ws->hidden_tabs_menu());
  auto items = ws->hidden_tabs_menu()->findChildren<QAbstractButton*>("hidden-tab");
  // The rows are found by their object name, one for each hidden entry and in the same order.
  ASSERT_EQ(items.size(), static_cast<qsizetype>(hidden.size()));
  EXPECT_EQ(items[0]->height(), 30);
  EXPECT_EQ(items[1]->text().toStdString(), "t1.md");
  EXPECT_TRUE(items[1]->property("kova-modified").toBool());
  // The two rows differ in the changed flag, so it is taken from the row's own tab.
  EXPECT_FALSE(items[0]->property("kova-modified").toBool());
  // While a drag's suppression lasts a click does nothing; then it activates and closes.
  ws->frame_record().tab_click_suppressed_until = framework::App::get().clock().now() + framework::Millis(500);
  // The arguments are the tab's index and the number of clicks. Tab 0 is asked for while the
  // hold-off still has 500 ms to run.
  ws->tab_strip_steps().on_hidden_tab_click(0, 1);
  settle();
  EXPECT_EQ(ws->tabs_record().active_tab, 11u);
  ws->frame_record().tab_click_suppressed_until.reset();
  // Marked as a preview by hand, so the double click has something to end.
  ws->tabs_record().tabs[1].preview = true;
  ws->tab_strip_steps().on_hidden_tab_click(1, 2);
  settle();
  EXPECT_EQ(ws->tabs_record().active_tab, 1u);
  EXPECT_FALSE(ws->tabs_record().tabs[1].preview);  // a double click ends the preview
  // The menu closes with the click that activated a tab.
  EXPECT_FALSE(ws->frame_record().hidden_tabs_menu_open);
}

// ---- the divider ----

TEST_F(TabMenuTest, TheDividerClampsItsRatioAndTheFirstMoveWithoutTheButtonEndsTheDrag) {
  auto* ws = loaded_window({"a.md", "b.md"});
  ws->window_handle()->resize(1200, 800);
  settle();

  const uint64_t a = ws->tabs_record().tabs[0].tab_id, b = ws->tabs_record().tabs[1].tab_id;
  pair_of(ws, a, b);
  // The ratio is the pointer's distance from the area's left edge over its width, kept within 0.2
  // and 0.8. For an area at 100 that is 400 wide, x = 300 gives 200 / 400 = 0.5 and x = 200 gives
  // 0.25. An area without width still gives a ratio in range: 0.2 at its edge, 0.8 one pixel
  // further.
  struct Case {
    QRect area;
    float x;
    float ratio;
  } cases[] = {
      {QRect(100, 0, 400, 300), 0, 0.2f},   {QRect(100, 0, 400, 300), 5000, 0.8f},
      {QRect(100, 0, 400, 300), 300, 0.5f}, {QRect(100, 0, 400, 300), 200, 0.25f},
      {QRect(100, 0, 0, 300), 100, 0.2f},   {QRect(100, 0, 0, 300), 101, 0.8f},
  };
  ws->frame_record().divider_dragging = true;  // as a press on the divider starts it
  for (const auto& k : cases) {
    ws->frame_record().pair_area_bounds = k.area;
    // The second argument tells whether the button is still held.
    ws->pairs().drag_comparison_divider(k.x, true);
    EXPECT_NEAR(ws->tabs_record().groups[0].ratio, k.ratio, 1e-6) << k.x << " " << k.area.width();
  }
  // Without pane bounds or on the home screen nothing moves.
  ws->frame_record().pair_area_bounds.reset();
  ws->pairs().drag_comparison_divider(300, true);
  // 0.8 is what the last case left, so an ignored move shows as that same value.
  EXPECT_NEAR(ws->tabs_record().groups[0].ratio, 0.8f, 1e-6);
  ws->frame_record().pair_area_bounds = QRect(100, 0, 400, 300);
  ws->tabs_record().home_shown = true;
  ws->pairs().drag_comparison_divider(300, true);
  EXPECT_NEAR(ws->tabs_record().groups[0].ratio, 0.8f, 1e-6);
  ws->tabs_record().home_shown = false;
  // The first move after the button came up ends the drag; later ones change nothing.
  ws->pairs().drag_comparison_divider(300, false);
  EXPECT_FALSE(ws->frame_record().divider_dragging);
  const bool saving = ws->layout_restore_state().layout_save_task.active();
  // Stops the save that ending the drag may have started, so a later one would have to come from
  // the moves that follow.
  ws->layout_restore_state().layout_save_task.stop();
  ws->pairs().drag_comparison_divider(300, false);
  // The button counts as held again here, but the drag is over, so the divider must stay where it
  // is.
  ws->pairs().drag_comparison_divider(200, true);
  EXPECT_NEAR(ws->tabs_record().groups[0].ratio, 0.8f, 1e-6);
  EXPECT_FALSE(ws->layout_restore_state().layout_save_task.active());
  // Ending the drag schedules a layout save when the window has a session, and none otherwise.
  EXPECT_EQ(saving, ws->identity().session != nullptr);
}

// The pair's divider keys: steps of 0.02 (0.1 with Shift), Home and End at exactly 0.2 and 0.8,
// clamped; nothing for a single tab or on the home screen.
TEST_F(TabMenuTest, DividerKeysStepClampAndActOnlyOnAShownPair) {
  auto* ws = loaded_window({"a.md", "b.md", "c.md"});
  // A reference to the live records, so the tabs and the home flag below are the window's own.
  auto& m = ws->tabs_record();
  const uint64_t a = m.tabs[0].tab_id, b = m.tabs[1].tab_id, c = m.tabs[2].tab_id;
  pair_of(ws, a, b);
  // Looks the pair up again on each call, because the keys change the group in the list and a copy
  // would go stale.
  auto ratio = [&] { return comparison::group_containing(m.groups, a)->ratio; };
  // The rows build on one another: from 0.5, Right gives 0.52, Shift+Right 0.62, Shift+Left 0.52
  // and Left 0.5. After End and Home a further step outwards is cut off at 0.8 and 0.2.
  struct Case {
    int key;
    bool shift;
    float ratio;
  } cases[] = {{Qt::Key_Right, false, 0.52f}, {Qt::Key_Right, true, 0.62f}, {Qt::Key_Left, true, 0.52f},
               {Qt::Key_Left, false, 0.5f},   {Qt::Key_End, false, 0.8f},   {Qt::Key_Right, true, 0.8f},
               {Qt::Key_Home, true, 0.2f},    {Qt::Key_Left, false, 0.2f}};
  ASSERT_NEAR(ratio(), 0.5f, 1e-6);
  for (const auto& c : cases) {
    EXPECT_TRUE(ws->pairs().on_divider_key(c.key, c.shift)) << c.key;
    // The tolerance allows for the rounding of repeated float steps.
    EXPECT_NEAR(ratio(), c.ratio, 1e-5) << c.key << " " << c.shift;
  }
  // Compared exactly, because a clamped ratio has to be the limit itself and not a value near it.
  EXPECT_EQ(ratio(), 0.2f);
  EXPECT_TRUE(ws->pairs().on_divider_key(Qt::Key_End, false));
  EXPECT_EQ(ratio(), 0.8f);
  // False tells the caller that the key was not used, so it remains free for others.
  EXPECT_FALSE(ws->pairs().on_divider_key(Qt::Key_Up, false));
  EXPECT_FALSE(ws->pairs().on_divider_key(Qt::Key_A, false));
  // The single tab c active, then the home screen over the pair: the keys are not the divider's.
  ws->activate_tab_by_id(c);
  settle();
  // Makes sure the single tab is really the active one, so that the refusal below has the intended
  // cause.
  ASSERT_EQ(m.tabs[m.active_tab].tab_id, c);
  EXPECT_FALSE(ws->pairs().on_divider_key(Qt::Key_Home, false));
  ws->activate_tab_by_id(a);
  settle();
  // The pair's member is active again, so the home screen alone keeps the key from acting.
  m.home_shown = true;
  EXPECT_FALSE(ws->pairs().on_divider_key(Qt::Key_Home, false));
  m.home_shown = false;
  // Both refused Home presses would have set 0.2; the ratio is still the one End left.
  EXPECT_EQ(ratio(), 0.8f);
}

}  // namespace
