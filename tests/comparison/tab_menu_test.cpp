// The tab menu and the strip's entries against a stand-in window: the rows each kind of group
// gets (open, still to be restored, not Markdown, a pair) with their conditions and the pages a
// row opens, the commands, which act only while the group still stands as the menu found it,
// and each group's entry: title, changes, star.
#include <gtest/gtest.h>

#include <QWidget>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "app/settings.h"
#include "comparison/pair_steps.h"
#include "comparison/strip_entries.h"
#include "comparison/tab_menu.h"
#include "document_host/background_tasks.h"
#include "document_host/harness.h"
#include "fake_window_services.h"
#include "i18n/interface_texts.h"
#include "library/entries.h"
#include "pair_window_stand_in.h"

namespace kova::comparison {
namespace {

namespace fs = std::filesystem;
using test::PairWindowStandIn;

// The menu's side of the window: records the closes and moves its commands ask for.
class MenuHostStandIn final : public TabMenuHost {
 public:
  QWidget* root() override { return &root_; }
  bool menu_blocked() const override { return blocked; }
  library::Library* library() const override { return nullptr; }
  void close_group(const ComparisonGroup& snapshot) override { closed.push_back(snapshot); }
  void close_groups(std::vector<uint64_t> first_tabs) override { queued = std::move(first_tabs); }
  void move_to_new_window(const ComparisonGroup& group) override { moved.push_back(group); }
  void forget() {
    closed.clear();
    moved.clear();
    queued.reset();
  }

  std::optional<TabMenu> menu_;
  bool hidden_tabs_open = false;
  const bool reduced_motion = true;
  QWidget root_;
  bool blocked = false;
  std::vector<ComparisonGroup> closed, moved;
  std::optional<std::vector<uint64_t>> queued;
};

std::string menu_label(const char* key) { return std::string(i18n::ui_text(key, i18n::Catalogue::Toolbar)); }

// Open a.md (1), c.md still to be restored (3), open notes.txt (4) and the pair of open b.md and
// e.md (2, 5), in that strip order.
class TabMenuTest : public ::testing::Test {
 protected:
  static constexpr uint64_t kOpen = 1, kPending = 3, kText = 4, kLeft = 2, kRight = 5;
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("kova-tab-menu-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    window_.paths_from_hosts = true;
    for (auto [id, name] : {std::pair{kOpen, "a.md"}, std::pair{kText, "notes.txt"}, std::pair{kLeft, "b.md"},
                            std::pair{kRight, "e.md"}}) {
      std::ofstream(folder_ / name) << "# " << name << "\n";
      docs_.push_back(std::make_unique<host::HostHarness>(folder_ / name));
      ASSERT_TRUE(docs_.back()->ok()) << docs_.back()->error();
      window_.hosts[id] = &docs_.back()->host();
    }
    window_.pending[kPending] = folder_ / "c.md";
    window_.groups_ = {ComparisonGroup::single(kOpen), ComparisonGroup::single(kPending),
                       ComparisonGroup::single(kText), pair()};
  }
  void TearDown() override {
    menu_.close();
    while (!docs_.empty()) docs_.pop_back();  // the last harness first
    fs::remove_all(folder_);
  }
  static ComparisonGroup pair() { return {ComparisonGroup::Kind::Pair, kLeft, kRight, kRight, 0.5f}; }

  fs::path folder_;
  std::vector<std::unique_ptr<host::HostHarness>> docs_;
  kova::test::FakeWindowServices services_;
  PairWindowStandIn window_;
  MenuHostStandIn host_;
  PairSteps pairs_{services_, window_, window_.divider()};
  TabMenuSteps menu_{
      services_, window_, pairs_, host_, {host_.menu_, host_.hidden_tabs_open, host_.reduced_motion}};
};

TEST_F(TabMenuTest, EachKindOfGroupGetsItsRowsAndEachPageItsMembers) {
  struct Row {
    TabMenuCommand command;
    bool enabled;
  };
  // The close rows: close, others, to the right (none right of the pair), all.
  auto closes = [](bool right) {
    return std::vector<Row>{{{5, 0, 0}, true}, {{6, 0, 0}, true}, {{7, 0, 0}, right}, {{8, 0, 0}, true}};
  };
  // Without a library that has read its marks the favourite row is shown dimmed.
  auto favourite = [](uint64_t tab) { return Row{{10, 1, tab}, false}; };
  auto join = [](std::vector<Row> a, const std::vector<Row>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    ComparisonGroup group;
    uint8_t page;
    std::vector<Row> rows;
  };
  const std::vector<Case> cases = {
      {"an open Markdown tab", ComparisonGroup::single(kOpen), 0,
       join(join({{{0, 1, 0}, true}, {{4, 0, 0}, true}}, closes(true)),
            {favourite(kOpen), {{9, 0, kOpen}, true}, {{9, 1, kOpen}, true}})},
      // No path to copy or reveal before it is open.
      {"a tab still to be restored", ComparisonGroup::single(kPending), 0,
       join(join({{{0, 1, 0}, true}, {{4, 0, 0}, true}}, closes(true)), {favourite(kPending)})},
      // Neither combined nor moved.
      {"a text file", ComparisonGroup::single(kText), 0,
       join(closes(true), {favourite(kText), {{9, 0, kText}, true}, {{9, 1, kText}, true}})},
      {"a pair", pair(), 0,
       join(join({{{2, 0, 0}, true}, {{3, 0, 0}, true}, {{4, 0, 0}, true}}, closes(false)),
            {{{0, 4, 0}, true}, {{0, 2, 0}, true}, {{0, 3, 0}, true}})},
      // The other Markdown singles; the pair and the text file are no partners.
      {"the combine page", ComparisonGroup::single(kOpen), 1, {{{1, 0, kPending}, true}}},
      {"the pair's copy page", pair(), 2, {{{9, 0, kLeft}, true}, {{9, 0, kRight}, true}}},
      {"the pair's reveal page", pair(), 3, {{{9, 1, kLeft}, true}, {{9, 1, kRight}, true}}},
      {"the pair's favourites", pair(), 4, {favourite(kLeft), favourite(kRight)}},
  };
  for (const auto& c : cases) {
    menu_.open(c.group, QPointF(40, 60));
    ASSERT_TRUE(host_.menu_) << c.name;
    if (c.page) menu_.run({0, c.page, 0});
    const auto items = menu_.items();
    ASSERT_EQ(items.size(), c.rows.size()) << c.name;
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].command, c.rows[i].command) << c.name << " row " << i;
      EXPECT_EQ(items[i].enabled, c.rows[i].enabled) << c.name << " row " << i;
    }
    menu_.close();
  }
  // The labels: a page's row ends in its arrow, a combine candidate is named by its saved file, a
  // pair's favourite row by the member's.
  menu_.open(ComparisonGroup::single(kOpen), QPointF(40, 60));
  auto items = menu_.items();
  EXPECT_EQ(items[0].label, menu_label("tab_combine") + "  \u203A");
  EXPECT_EQ(items[2].label, menu_label("tab_close"));
  menu_.run({0, 1, 0});
  EXPECT_EQ(menu_.items()[0].label, settings::document_display_name(folder_ / "c.md"));
  menu_.open(pair(), QPointF(40, 60));
  menu_.run({0, 4, 0});
  EXPECT_EQ(menu_.items()[1].label, std::string(i18n::ui_text("home.favorite")) + " \u00B7 " +
                                        settings::document_display_name(folder_ / "e.md"));
  // Moving is offered, dimmed, while the tab operations wait.
  window_.allowed = false;
  menu_.open(ComparisonGroup::single(kOpen), QPointF(40, 60));
  EXPECT_FALSE(menu_.items()[1].enabled);
}

TEST_F(TabMenuTest, ACommandActsOnlyOnTheGroupAsTheMenuFoundIt) {
  struct Case {
    const char* name;
    ComparisonGroup group;
    TabMenuCommand command;
    std::vector<uint64_t> queued;  // the groups to close, by their first tab
    bool closes = false, moves = false;
  };
  const std::vector<Case> cases = {
      {"close others", ComparisonGroup::single(kPending), {6, 0, 0}, {kOpen, kText, kLeft}},
      {"close to the right", ComparisonGroup::single(kPending), {7, 0, 0}, {kText, kLeft}},
      {"close all", ComparisonGroup::single(kPending), {8, 0, 0}, {kOpen, kPending, kText, kLeft}},
      {"close", pair(), {5, 0, 0}, {}, true},
      {"move to a new window", pair(), {4, 0, 0}, {}, false, true},
  };
  for (const auto& c : cases) {
    host_.forget();
    services_.focus_moves = 0;
    menu_.open(c.group, QPointF(40, 60));
    menu_.run(c.command);
    EXPECT_FALSE(host_.menu_) << c.name << ": a command closes the menu";
    EXPECT_EQ(services_.focus_moves, 1) << c.name;
    EXPECT_EQ(host_.queued.value_or(std::vector<uint64_t>{}), c.queued) << c.name;
    EXPECT_EQ(host_.closed, c.closes ? std::vector{c.group} : std::vector<ComparisonGroup>{}) << c.name;
    EXPECT_EQ(host_.moved, c.moves ? std::vector{c.group} : std::vector<ComparisonGroup>{}) << c.name;
    // The same command once the group changed under the open menu: nothing.
    host_.forget();
    services_.focus_moves = 0;
    menu_.open(c.group, QPointF(40, 60));
    const GroupList before = window_.groups_;
    window_.groups_[3].focused = kLeft;                                          // the pair's other side
    window_.groups_[1] = {ComparisonGroup::Kind::Pair, kPending, 99, 99, 0.5f};  // the single paired

    menu_.run(c.command);
    window_.groups_ = before;
    EXPECT_FALSE(host_.queued || !host_.closed.empty() || !host_.moved.empty()) << c.name << " after a change";
  }
  // Nothing opens while the window says something is in the way.
  host_.blocked = true;
  menu_.open(pair(), QPointF(40, 60));
  EXPECT_FALSE(host_.menu_);
}

TEST_F(TabMenuTest, EachGroupsEntryIsTitledByItsMembersAndShowsTheirChangesAndTheSinglesStar) {
  // e.md edited (the last harness drives the foreground), c.md left unsaved by the session it
  // comes back from; a.md, c.md and both of the pair starred.
  docs_.back()->view().type("x");
  ASSERT_TRUE(docs_.back()->wait());
  std::map<uint64_t, records::SavedDocument> pending;
  pending[kPending].path = folder_ / "c.md";
  pending[kPending].dirty = true;
  library::LibrarySnapshot snapshot;
  for (const char* name : {"a.md", "c.md", "b.md", "e.md"}) snapshot.favorites.push_back({folder_ / name, 0, false});
  // A tab without a host yet (7), and a group whose tab is found nowhere (42).
  const std::vector<StripTab> tabs = {{kOpen, window_.hosts[kOpen]}, {kText, window_.hosts[kText]},
                                      {kLeft, window_.hosts[kLeft]}, {kRight, window_.hosts[kRight]}, {7, nullptr}};
  window_.groups_.push_back(ComparisonGroup::single(7));
  window_.groups_.push_back(ComparisonGroup::single(42));
  auto title = [&](uint64_t id) { return window_.hosts[id]->display_title(); };
  struct Expected {
    std::string title;
    std::optional<size_t> first_index;
    bool modified, favorite;
  };
  const std::vector<Expected> expected = {
      {title(kOpen), 0, false, true},
      {settings::document_display_name(folder_ / "c.md"), std::nullopt, true, true},
      {title(kText), 1, false, false},
      // Changed by either member; never starred.
      {title(kLeft) + "\uFF5C" + title(kRight), 2, true, false},
      {"", 4, false, false},
      {"", std::nullopt, false, false},
  };
  const library::LibrarySnapshot* starred = &snapshot;
  const library::LibrarySnapshot* none = nullptr;
  for (const library::LibrarySnapshot* favorites : {starred, none}) {
    const auto entries = strip_entries(window_.groups_, tabs, pending, favorites);
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].group, window_.groups_[i]) << i;
      EXPECT_EQ(entries[i].title, expected[i].title) << i;
      EXPECT_EQ(entries[i].first_index, expected[i].first_index) << i;
      EXPECT_EQ(entries[i].modified, expected[i].modified) << i;
      EXPECT_EQ(entries[i].favorite, favorites && expected[i].favorite) << i;
    }
  }
}

}  // namespace
}  // namespace kova::comparison
