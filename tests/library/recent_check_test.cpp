// The recent list's files found gone: when a look runs (a new list, an open menu once the last
// look is 2 s old, never two at once), what it finds, and when the window hears of it.
#include <gtest/gtest.h>

#include <QObject>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "drivers.h"
#include "library/recent_check.h"
#include "temp_dir.h"

namespace kova::library {
namespace {

using framework::Millis;

TEST(RecentPaths, TheFirstTenOfTheRecentListNewestFirst) {
  LibrarySnapshot snapshot;
  for (int i = 0; i < 12; ++i) snapshot.recent.push_back(LibraryEntry{"/d/" + std::to_string(i) + ".md"});
  const auto paths = recent_paths(snapshot);
  ASSERT_EQ(paths.size(), 10u);
  EXPECT_EQ(paths.front(), "/d/0.md");
  EXPECT_EQ(paths.back(), "/d/9.md");
}

TEST(RecentCheck, ALookRunsForANewListOrAnOpenMenuAfterTwoSecondsOneAtATime) {
  test::TestApp app;
  test::TempDir dir;
  const std::string a = dir.write("a.md", "a").string();
  const std::string b = (dir / "b.md").string();
  QObject owner;
  RecentCheck check;
  int changes = 0;
  const auto t0 = app.clock().now();
  auto look = [&](const std::vector<std::string>& paths, bool menu, Millis at) {
    check.look(paths, menu, t0 + at, &owner, [&] { ++changes; });
  };
  auto answer = [&] {
    app.blocking().run_until_idle();
    app.foreground().run_until_idle();
  };

  look({a, b}, false, Millis(0));
  // A second look while the first runs starts nothing, even for another list.
  look({b}, true, Millis(5000));
  EXPECT_EQ(app.blocking().pending(), 1u);
  answer();
  EXPECT_EQ(check.gone(), (std::set<std::string>{b}));
  EXPECT_EQ(changes, 1);

  struct Step {
    const char* name;
    bool menu;
    Millis at;
    bool looks;
  };
  // The last look was at 0 for {a, b}.
  const Step steps[] = {
      {"same list, no menu, much later", false, Millis(60000), false},
      {"menu open before two seconds", true, Millis(1999), false},
      {"menu open at two seconds", true, Millis(2000), true},
      {"menu open again at once", true, Millis(2001), false},
      {"menu open two seconds later", true, Millis(4000), true},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    const auto before = app.blocking().posted();
    look({a, b}, s.menu, s.at);
    EXPECT_EQ(app.blocking().posted() - before, s.looks ? 1u : 0u);
    answer();
  }
  // The same answer again tells nobody.
  EXPECT_EQ(changes, 1);

  // A file that went is found at the next look, and the window hears of it.
  std::filesystem::remove(a);
  look({a, b}, true, Millis(6000));
  answer();
  EXPECT_EQ(check.gone(), (std::set<std::string>{a, b}));
  EXPECT_EQ(changes, 2);

  // An empty list is none gone at once, with no look.
  const auto before = app.blocking().posted();
  look({}, false, Millis(7000));
  EXPECT_EQ(app.blocking().posted(), before);
  EXPECT_TRUE(check.gone().empty());
}

TEST(RecentCheck, AnAnswerAfterTheCheckOrItsOwnerIsGoneIsDropped) {
  test::TestApp app;
  int changes = 0;
  {
    QObject owner;
    auto check = std::make_unique<RecentCheck>();
    check->look({"/nowhere/x.md"}, false, app.clock().now(), &owner, [&] { ++changes; });
    check.reset();
    app.blocking().run_until_idle();
    app.foreground().run_until_idle();
  }
  {
    RecentCheck check;
    auto owner = std::make_unique<QObject>();
    check.look({"/nowhere/x.md"}, false, app.clock().now(), owner.get(), [&] { ++changes; });
    owner.reset();
    app.blocking().run_until_idle();
    app.foreground().run_until_idle();
    EXPECT_TRUE(check.gone().empty());
  }
  EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace kova::library
