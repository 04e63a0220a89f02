// The recovery scan's sweep of rebuildable caches in the session folders it claims.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "document_session/cache_sweep.h"
#include "document_session/recovery_catalogue.h"
#include "app/settings.h"
#include "temp_dir.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;

// A name matches only when the prefix is followed by exactly `count` groups of digits joined by
// single hyphens, with nothing left over. With an empty prefix and a count of 2, "12-34" passes,
// "12-34-56" has a group too many and "12--34" has an empty one. A trailing hyphen, as in
// "md-1-2-", fails too.
TEST(CacheSweep, CacheNames) {
  struct Case {
    const char* name;
    const char* prefix;
    size_t count;
    bool matches;
  };
  const Case cases[] = {
      {"12-34", "", 2, true},       {"12-34-56", "", 2, false}, {"12-ab", "", 2, false}, {"123", "", 2, false},
      {"12--34", "", 2, false},     {"-12", "", 1, false},      {"md-1-2-3", "md-", 3, true},
      {"md-abc", "md-", 3, false},  {"md-1-2-", "md-", 3, false}, {"structure-1-2", "structure-", 3, false},
      {"structure-1-2-3", "structure-", 3, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app_cache::matches_cache_name(c.name, c.prefix, c.count), c.matches) << c.name;
  }
}

// Mixes files the sweep takes with near misses it must leave. Six of the ten go:
// "structure-1-2-3.sqlite" with its three side files, and the two under "md-1-2-3/writing-stats".
// `session` is built from `dir`, so `dir` has to stay declared first.
struct SweepFolder {
  TempDir dir{"kova-sweep"};
  fs::path session = dir / "77-1";
  SweepFolder() {
    for (const char* name : {"structure-1-2-3.sqlite", "structure-1-2-3.sqlite-wal", "structure-1-2-3.sqlite-shm",
                             "structure-1-2-3.sqlite-journal", "structure-1-2.sqlite", "structure-1-2-3.db",
                             "md-1-2-3/writing-stats/a", "md-1-2-3/writing-stats/sub/b", "md-1-2-3/manifest.json",
                             "md-abc/writing-stats/a"}) {
      dir.write("77-1/" + std::string(name), "x");
    }
  }
};

TEST(CacheSweep, RemovesOnlyStructureFilesAndStatisticsOfDocumentFolders) {
  SweepFolder f;
  TempDir outside("kova-outside");
  const auto kept = outside.write("keep", "mine");
  // The link's name fits the pattern, yet it has to survive: only the file type tells it from a
  // stale index, and its target lies outside the session.
  fs::create_symlink(kept, f.session / "structure-9-9-9.sqlite");
  uint64_t budget = app_cache::kSweepBudget;
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(app_cache::sweep_stale_indexes(f.session, budget, cancel).ok());
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(f.session)) {
    left.push_back(e.path().lexically_relative(f.session).string());
  }
  // Directory iteration has no fixed order, so the list is sorted before the comparison.
  std::sort(left.begin(), left.end());
  // The emptied "writing-stats" folder goes as well, while "md-1-2-3" stays for its manifest.
  // "md-abc" keeps its statistics because its name has no digit groups.
  EXPECT_EQ(left, (std::vector<std::string>{"md-1-2-3", "md-1-2-3/manifest.json", "md-abc", "md-abc/writing-stats",
                                            "md-abc/writing-stats/a", "structure-1-2-3.db", "structure-1-2.sqlite",
                                            "structure-9-9-9.sqlite"}));
  EXPECT_EQ(test::read_file(kept), "mine");
  EXPECT_LT(budget, app_cache::kSweepBudget);
}

TEST(CacheSweep, LinksInsideStatisticsStayAndKeepTheFolder) {
  SweepFolder f;
  TempDir outside("kova-outside");
  const auto target = outside.write("inner/file", "mine");
  // Following this link would delete files outside the session. The link stays and so keeps its
  // folder, but the plain file "a" beside it is still removed and the sweep still succeeds.
  fs::create_directory_symlink(target.parent_path(), f.session / "md-1-2-3" / "writing-stats" / "link");
  uint64_t budget = app_cache::kSweepBudget;
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(app_cache::sweep_stale_indexes(f.session, budget, cancel).ok());
  EXPECT_TRUE(fs::is_symlink(f.session / "md-1-2-3" / "writing-stats" / "link"));
  EXPECT_FALSE(fs::exists(f.session / "md-1-2-3" / "writing-stats" / "a"));
  EXPECT_EQ(test::read_file(target), "mine");
}

TEST(CacheSweep, BudgetDepthAndCancel) {
  std::atomic<bool> cancel{false};
  {
    SweepFolder f;
    // Two is less than the six removable files, so the sweep stops early, reports the rest as left
    // for the next start and hands back a budget of 0.
    uint64_t budget = 2;
    EXPECT_EQ(app_cache::sweep_stale_indexes(f.session, budget, cancel).message(),
              "旧索引清理达到本次扫描上限，剩余文件留待下次启动");
    EXPECT_EQ(budget, 0u);
  }
  {
    TempDir d("kova-sweep");
    std::string deep = "writing-stats";
    // Builds d1 to d8 below the statistics folder, which is itself passed as depth 0. The eighth
    // level is one too deep and gives the message.
    for (int i = 1; i <= 8; ++i) deep += "/d" + std::to_string(i);
    d.write(deep + "/f", "x");
    uint64_t budget = app_cache::kSweepBudget;
    EXPECT_EQ(app_cache::sweep_stats_dir(d / "writing-stats", 0, budget, cancel).message(), "统计缓存目录过深，已保留");
    // Seven levels below are fine.
    fs::remove_all(d / "writing-stats/d1/d2/d3/d4/d5/d6/d7/d8");
    EXPECT_TRUE(app_cache::sweep_stats_dir(d / "writing-stats", 0, budget, cancel).ok());
    EXPECT_FALSE(fs::exists(d / "writing-stats"));
  }
  {
    SweepFolder f;
    uint64_t budget = app_cache::kSweepBudget;
    // The flag is shared by the three blocks and never reset, so this one has to run last.
    cancel = true;
    EXPECT_EQ(app_cache::sweep_stale_indexes(f.session, budget, cancel).message(), "旧索引清理已取消");
  }
}

// Gives a process id that no longer answers. The wait matters: an ended child that has not been
// reaped keeps its id. `_exit` keeps the child from running the test program's exit handlers.
pid_t ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// Only a folder whose process has ended and whose lock is free gets swept: `stale` meets both,
// `own` is the caller's session, and `locked` has an ended process but a held lock.
TEST(CacheSweep, TheScanSweepsClaimedSessionsOnly) {
  TempDir d("kova-sweep");
  const fs::path root = d / "kova-sessions";
  const fs::path stale = root / (std::to_string(ended_process()) + "-1");
  const fs::path own = root / (std::to_string(::getpid()) + "-2");
  const fs::path locked = root / (std::to_string(ended_process()) + "-3");
  for (const auto& folder : {stale, own, locked}) d.write(fs::relative(folder, d.path()) / "structure-1-2-3.sqlite", "x");
  // `held` must live until the scan has returned, as it stands for a session still in use.
  auto held = settings::check_session_directory(locked);
  ASSERT_TRUE(held.ok());
  std::atomic<bool> cancel{false};
  auto found = legacy_records::scan_recovery_root(root, own, cancel);
  ASSERT_TRUE(found.ok());
  EXPECT_FALSE(fs::exists(stale / "structure-1-2-3.sqlite"));
  EXPECT_TRUE(fs::exists(own / "structure-1-2-3.sqlite"));
  EXPECT_TRUE(fs::exists(locked / "structure-1-2-3.sqlite"));
}

}  // namespace
}  // namespace kova::test
