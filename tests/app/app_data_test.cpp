/*
 * Checks how application data is cleared: which parts of the configuration and data folder each
 * clean-up scope removes, what makes a clean-up refuse, and how a start treats a pending one. The
 * AppData tests call the functions in process; the KovaCleanup tests run the built program with a
 * switch and judge its exit code, error output and the files left behind. Both kinds lay out files
 * with put(), act, then inspect the folder. A marker file and a lock file beside the data folder
 * are the shared state: the marker records an unfinished clean-up, the lock keeps clean-ups and
 * running instances apart. Folder locations come from environment variables, so tests that change
 * them affect every later path lookup in the process.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sys/wait.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "app/app_data.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/process.h"
#include <csignal>
#include "app/settings.h"
#include "i18n/failure_text.h"
#include "i18n/interface_texts.h"
#include "subprocess.h"
#include "temp_dir.h"

using namespace kova;
using app_data::CleanupScope;
using app_data::Refusal;
using kova::test::read_file;
namespace fs = std::filesystem;

namespace {
fs::path data() { return kova::test::data_dir(); }
// The marker and the lock file sit next to the data folder, not inside it, so they can outlive the
// removal of the whole folder and are not listed among its entries.
fs::path marker() { return app_data::sibling_path(data(), "reset-pending"); }
fs::path lock_file() { return app_data::sibling_path(data(), "data.lock"); }

// Missing parent folders are created and an existing file is replaced. Binary mode keeps bytes
// such as "\r\n" exact, which the marker test depends on. The stream is a temporary, so the file
// is flushed and closed before the next statement reads it.
void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Mixes both kinds of data at each level. In app.settings, themeMode is a setting while the tab
// and reading position keys are usage; window.settings has one of each. At the top level, "editor"
// goes with the settings, "recent" and "snapshots" go with the usage data, and app.other survives
// either rewrite.
const char* kConfig = R"({
  "app": {"settings": {
    "themeMode": {"key": "themeMode", "value_json": "\"dark\"", "updated_at": 1},
    "workspaceTabs:42": {"key": "workspaceTabs:42", "value_json": "[]", "updated_at": 1},
    "readingPositions": {"key": "readingPositions", "value_json": "{}", "updated_at": 1}
  }, "other": "kept"},
  "editor": {"x": 1},
  "recent": [1],
  "window": {"settings": {"nativeReleaseNotesVersion": {"value_json": "\"1.0\""}, "fontSize": {"value_json": "20"}}},
  "snapshots": {}
})";

}  // namespace

TEST(AppData, FolderAndSiblings) {
  auto dir = app_data::data_dir();
  ASSERT_TRUE(dir.ok()) << dir.message();
  // The expected side is made canonical because data_dir() returns the resolved path, which
  // differs from the configured one when a parent folder is a link.
  EXPECT_EQ(*dir, fs::canonical(data()));
  EXPECT_EQ(app_data::sibling_path(*dir, "data.lock"), dir->parent_path() / ".com.kova.desktop-data.lock");
  EXPECT_EQ(app_data::sibling_path("/x/com.kova.desktop", "reset-pending"), "/x/.com.kova.desktop-reset-pending");
}

// A key counts as usage by exact name or by a prefix that includes its colon.
// "pendingExternalOpen:" passes with nothing after the colon, while "pendingFolder" without one
// does not. workspaceTabs is accepted both bare and as "workspaceTabs:1", but not as
// "workspaceTabsX", and case matters.
TEST(AppData, UsageKeys) {
  for (const char* k : {"workspaceTabs", "readingPositions", "nativeReleaseNotesVersion",
                        "softwareUpdateDismissedVersion", "workspaceTabs:1", "pendingFolder:x",
                        "pendingExternalOpen:"}) {
    EXPECT_TRUE(app_data::is_usage_key(k)) << k;
  }
  for (const char* k : {"themeMode", "WorkspaceTabs", "workspaceTabsX", "pendingFolder"}) {
    EXPECT_FALSE(app_data::is_usage_key(k)) << k;
  }
}

TEST(AppData, RewriteSplitsSettingsFromUsage) {
  put(data() / "config.json", kConfig);
  auto settings_only = app_data::rewrite_config(data(), CleanupScope::Settings);
  ASSERT_TRUE(settings_only.ok()) << settings_only.message();
  // The first star unwraps the result, the second the optional text inside it. The comparison is
  // on the exact string, so it also fixes the member order and the compact form without spaces.
  EXPECT_EQ(**settings_only,
            R"({"app":{"settings":{"workspaceTabs:42":{"key":"workspaceTabs:42","value_json":"[]","updated_at":1},)"
            R"("readingPositions":{"key":"readingPositions","value_json":"{}","updated_at":1}},"other":"kept"},)"
            R"("recent":[1],"window":{"settings":{"nativeReleaseNotesVersion":{"value_json":"\"1.0\""}}},"snapshots":{}})");
  // No file is written between the two calls, yet themeMode is still found here: rewrite_config
  // returns the new text and leaves config.json as it was.
  auto usage = app_data::rewrite_config(data(), CleanupScope::UsageData);
  ASSERT_TRUE(usage.ok());
  EXPECT_EQ(**usage,
            R"({"app":{"settings":{"themeMode":{"key":"themeMode","value_json":"\"dark\"","updated_at":1}},"other":"kept"},)"
            R"("editor":{"x":1},"window":{"settings":{"fontSize":{"value_json":"20"}}}})");
  // For the AppData scope the call succeeds but yields no text, as the configuration goes away
  // with the folder and there is nothing to rewrite.
  EXPECT_FALSE(app_data::rewrite_config(data(), CleanupScope::AppData)->has_value());
}

TEST(AppData, RewriteRefusals) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"[]", "配置不是对象，未清理"},
      {R"({"app": 1})", "配置 app 不是对象，未清理"},
      {R"({"app": {"settings": 1}})", "配置 app.settings 不是对象，未清理"},
      {R"({"window": []})", "配置 window 不是对象，未清理"},
      {R"({"window": {"settings": "x"}})", "配置 window.settings 不是对象，未清理"},
  };
  // Each text is valid JSON with the wrong type at one level, so the message must name the level
  // at which the check stopped. A missing level is no error, since the "window" cases have no
  // "app" at all.
  for (const auto& c : cases) {
    put(data() / "config.json", c.text);
    EXPECT_EQ(app_data::rewrite_config(data(), CleanupScope::Settings).message(), c.message) << c.text;
  }
  // The parser's own detail follows the colon, so the test compares just the fixed beginning of
  // the message.
  put(data() / "config.json", "{nope");
  EXPECT_TRUE(app_data::rewrite_config(data(), CleanupScope::Settings).message().starts_with("配置无法读取，未清理："));
  // A byte-order mark does not make the file unreadable.
  put(data() / "config.json", "\xEF\xBB\xBF{}");
  // The mark is dropped as well as tolerated: the output is the two characters "{}" without the
  // three leading bytes.
  EXPECT_EQ(**app_data::rewrite_config(data(), CleanupScope::Settings), "{}");
  // 16 MiB is accepted, one byte more refused.
  std::string big = "{\"a\":\"" + std::string(16 * 1024 * 1024 - 8, 'x') + "\"}";
  // The characters around the value, {"a":" and "}, take 6 + 2 = 8 bytes, so 16777208 letters
  // bring the file to exactly 16777216.
  ASSERT_EQ(big.size(), 16u * 1024 * 1024);
  put(data() / "config.json", big);
  EXPECT_TRUE(app_data::rewrite_config(data(), CleanupScope::Settings).ok());
  // A trailing space is still valid JSON, so the size limit alone can cause this refusal.
  put(data() / "config.json", big + " ");
  EXPECT_EQ(app_data::rewrite_config(data(), CleanupScope::Settings).message(),
            "配置超过 16 MiB，无法安全分离设置与使用数据。");
  fs::remove(data() / "config.json");
  // A link at the configuration's path is refused for not being a plain file. The old file has to
  // go first, because a link cannot be created over an existing name.
  fs::create_directory_symlink(data(), data() / "config.json");
  EXPECT_EQ(app_data::rewrite_config(data(), CleanupScope::UsageData).message(), "配置不是普通文件，未清理");
}

// A missing marker is a success holding no scope, which callers must keep apart from an error. A
// marker that is present but not byte for byte a known text is an error, so a carriage return
// before the newline is enough to stop the clean-up.
TEST(AppData, MarkerIsReadExactly) {
  EXPECT_FALSE(app_data::read_reset_marker(data())->has_value());
  put(marker(), "Kova user-confirmed reset v2: settings\n");
  EXPECT_EQ(**app_data::read_reset_marker(data()), CleanupScope::Settings);
  put(marker(), "Kova user-confirmed reset v2: settings\r\n");
  EXPECT_EQ(app_data::read_reset_marker(data()).message(), "无法识别清理范围，未清除任何资料");
  fs::remove(marker());
  fs::create_directory(marker());
  EXPECT_EQ(app_data::read_reset_marker(data()).message(), "清理标记不是普通文件");
}

// The window placement file belongs to the settings and disappears, while themes stays although it
// holds user files. The marker must be gone once the clean-up succeeds, or the next start would
// run it again.
TEST(AppData, ResetSettingsKeepsUsageAndOtherFiles) {
  put(data() / "config.json", kConfig);
  put(data() / "kova-window-placement-v1.json", "{}");
  put(data() / "themes" / "user-x.json", "{}");
  auto r = app_data::run_cleanup(CleanupScope::Settings, false);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(test::names_in(data()), (std::set<std::string>{"config.json", "themes"}));
  auto root = Json::parse(read_file(data() / "config.json"));
  EXPECT_FALSE(root["app"]["settings"].contains("themeMode"));
  EXPECT_TRUE(root["app"]["settings"].contains("workspaceTabs:42"));
  EXPECT_FALSE(root.contains("editor"));
  EXPECT_FALSE(fs::exists(marker()));
}

TEST(AppData, UsageDataKeepsThreeEntriesAndNeverFollowsLinks) {
  kova::test::TempDir outside;
  auto precious = outside.write("precious/keep.txt", "keep");
  put(data() / "config.json", kConfig);
  put(data() / "kova-window-placement-v1.json", "{}");
  put(data() / "themes" / "t.json", "{}");
  put(data() / "document-library.sqlite3", "db");
  put(data() / "kova-sessions" / "1-2" / "x" / "deep.txt", "x");
  // One link lies deep inside a folder that is deleted recursively, the other directly in the data
  // folder. Both must be removed as links; descending into either would delete keep.txt outside.
  fs::create_directory_symlink(outside / "precious", data() / "kova-sessions" / "1-2" / "x" / "link");
  fs::create_directory_symlink(outside / "precious", data() / "linked-folder");
  // Without write permission on this folder an ordinary user cannot unlink its entries, so the
  // clean-up has to cope with a read-only folder to finish.
  chmod((data() / "kova-sessions" / "1-2" / "x").c_str(), 0500);
  auto r = app_data::run_cleanup(CleanupScope::UsageData, false);
  ASSERT_TRUE(r.ok()) << r.message();
  // The reverse of the settings scope: here the window placement file is kept, and the database,
  // the sessions and the unknown linked folder go.
  EXPECT_EQ(test::names_in(data()),
            (std::set<std::string>{"config.json", "kova-window-placement-v1.json", "themes"}));
  EXPECT_EQ(read_file(precious), "keep");
  auto root = Json::parse(read_file(data() / "config.json"));
  EXPECT_FALSE(root.contains("recent"));
  EXPECT_FALSE(root["app"]["settings"].contains("workspaceTabs:42"));
}

// The folder itself disappears, not just its contents. The link inside points to a file this time,
// and its target must survive.
TEST(AppData, AppDataRemovesTheFolderButNotWhatLinksPointAt) {
  kova::test::TempDir outside;
  auto precious = outside.write("keep.txt", "keep");
  put(data() / "config.json", "{}");
  fs::create_symlink(precious, data() / "link.txt");
  ASSERT_TRUE(app_data::run_cleanup(CleanupScope::AppData, false).ok());
  EXPECT_FALSE(fs::exists(data()));
  EXPECT_EQ(read_file(precious), "keep");
}

TEST(AppData, CleanupRefusals) {
  // Another scope is pending.
  put(marker(), std::string(app_data::marker_text(CleanupScope::Settings)));
  // The same pending marker gives a different message depending on whether the clean-up is run now
  // or requested for after exit.
  EXPECT_EQ(app_data::run_cleanup(CleanupScope::AppData, false).message(), "上次清理尚未完成，不能更改清理范围。");
  EXPECT_EQ(app_data::request_cleanup_after_exit(CleanupScope::Settings).message(),
            "上次清理尚未完成，请重新打开 Kova 后重试。");
  // Each refusal is set up alone: the marker is removed here and the session released below, so
  // that the next message comes from the cause under test.
  fs::remove(marker());
  // A session in use.
  auto held = settings::check_session_directory(data() / "kova-sessions" / "9-9");
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(app_data::run_cleanup(CleanupScope::UsageData, false).message(),
            "仍有 Kova 会话正在使用数据，请退出所有版本后重试。");
  // A refused clean-up must leave no marker, because the next start would otherwise carry out what
  // the user was told did not happen.
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_TRUE(fs::exists(data() / "kova-sessions" / "9-9"));
  held.value().reset();
  // A running instance holds the data lock.
  auto guard = app_data::startup_guard();
  // The guard stays in scope during the next call, which keeps the data lock held. The expected
  // message is the catalogue sentence followed directly by the lock error, with no separator.
  ASSERT_TRUE(guard.ok()) << guard.message();
  EXPECT_EQ(app_data::run_cleanup(CleanupScope::Settings, false).message(),
            "请先退出所有 Kova 窗口和托盘进程，再重试。lock acquisition failed because the operation would block");
}

TEST(AppData, AtMost4096SessionEntries) {
  fs::create_directories(data() / "kova-sessions");
  // Plain mkdir creates one level and no parents, hence the call before the loop. The names 0 to
  // 4095 make exactly 4096 entries, which is accepted; the folder named "4096" is the one too
  // many.
  for (int i = 0; i < 4096; ++i) ::mkdir((data() / "kova-sessions" / std::to_string(i)).c_str(), 0755);
  EXPECT_TRUE(app_data::lock_sessions(data()).ok());
  fs::create_directories(data() / "kova-sessions" / "4096");
  EXPECT_EQ(app_data::lock_sessions(data()).message(), "会话目录过多，请先备份并手动检查");
}

// The link leads to a folder inside the data folder itself, so it is refused for being a link, not
// for where it points.
TEST(AppData, LinkedSessionFolderIsRefused) {
  fs::create_directories(data() / "real");
  fs::create_directories(data() / "kova-sessions");
  fs::create_directory_symlink(data() / "real", data() / "kova-sessions" / "l");
  EXPECT_EQ(app_data::lock_sessions(data()).message(), "会话目录包含链接，未执行清理");
}

TEST(AppData, OnlyTheDedicatedFolderNameIsCleared) {
  kova::test::TempDir dir;
  setenv("KOVA_DATA_DIR", (dir / "mine").c_str(), 1);
  // The folder "mine" is never created, so the refusal rests on its name and not on its contents.
  EXPECT_EQ(app_data::validate_cleanup(CleanupScope::Settings).message(),
            "完全清除仅支持名为 com.kova.desktop 的专属数据目录。自定义数据目录请自行备份和管理。");
  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "com.kova.desktop");
  setenv("KOVA_DATA_DIR", (dir / "com.kova.desktop").c_str(), 1);
  // The name is right this time but the entry is a link. The expected path resolves the parent and
  // appends the name unresolved; resolving all of it would report "elsewhere" instead.
  EXPECT_EQ(app_data::validate_cleanup(CleanupScope::Settings).message(),
            "拒绝清除非普通目录：" + (fs::canonical(dir.path()) / "com.kova.desktop").string());
}

TEST(AppData, StartupGuardCompletesAPendingCleanup) {
  put(data() / "config.json", kConfig);
  put(marker(), std::string(app_data::marker_text(CleanupScope::Settings)));
  // Taking the guard finishes the pending clean-up before it returns, so the caller never reads
  // the old settings. The guard is still held when a second one is taken below.
  auto guard = app_data::startup_guard();
  ASSERT_TRUE(guard.ok()) << guard.message();
  EXPECT_FALSE(fs::exists(marker()));
  auto root = Json::parse(read_file(data() / "config.json"));
  EXPECT_FALSE(root["app"]["settings"].contains("themeMode"));
  // A second instance shares the lock.
  EXPECT_TRUE(app_data::startup_guard().ok());
}

TEST(AppData, StartupGuardRefusals) {
  auto lock = platform::open_file(lock_file(), O_RDWR | O_CREAT);
  ASSERT_TRUE(lock.ok());
  // The test plays the cleaning process itself. This relies on a lock held through one open file
  // blocking another open of the same file within one process.
  ASSERT_TRUE(platform::try_lock(lock->get(), platform::LockMode::Exclusive).ok());
  EXPECT_EQ(app_data::startup_guard().message(), "Kova 正在清除应用数据，请稍后重新打开。");
  // Dropping the descriptor releases the lock, so the next start gets as far as reading the marker
  // and fails there.
  lock->reset();
  put(marker(), "garbage");
  EXPECT_EQ(app_data::startup_guard().message(), "无法识别清理范围，未清除任何资料");
}

TEST(AppData, StartupGuardRefusesWhileARequestedCleanupWaitsForExit) {
  // The running instance writes its marker after this start read none: the start must not run.
  fs::remove(marker());
  // The hook runs inside startup_guard(), between its first look at the marker and its final
  // decision, which makes the race repeatable without a second process.
  app_data::set_guard_pause_for_testing(
      [] { put(marker(), std::string(app_data::marker_text(CleanupScope::UsageData))); });
  auto guard = app_data::startup_guard();
  // The hook outlives the call that set it, so it is cleared before the checks and cannot write a
  // marker in a later test.
  app_data::set_guard_pause_for_testing(nullptr);
  EXPECT_EQ(guard.message(), "Kova 正在退出并清除应用数据，请稍后重新打开。");
  // The refused start must leave the marker in place, since the requested clean-up has not run
  // yet.
  EXPECT_EQ(read_file(marker()), app_data::marker_text(CleanupScope::UsageData));
  fs::remove(marker());
}

TEST(AppData, CommandSwitches) {
  EXPECT_FALSE(app_data::handle_cleanup_command(std::vector<std::string>{}).handled);
  // The switch counts in first place and in its exact spelling; otherwise handled stays false and
  // the arguments are left for a normal start.
  EXPECT_FALSE(app_data::handle_cleanup_command({"a.md", "--reset-settings"}).handled);
  EXPECT_FALSE(app_data::handle_cleanup_command({"--Reset-Settings"}).handled);
  testing::internal::CaptureStderr();
  // A known switch with an extra argument is still handled, with exit code 1. Treating it as not
  // handled would let the program start normally after a failed clean-up request.
  auto r = app_data::handle_cleanup_command({"--clear-usage-data", "x"});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(r.handled);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(err.find("清理未完成：清理命令不接受目录或额外参数"), std::string::npos) << err;
}

// ---- the real program ----------------------------------------------------------------

TEST(KovaCleanup, ResetSettingsLeavesOnlyUsageKeysCompact) {
  put(data() / "config.json", kConfig);
  auto r = kova::test::run_kova({"--reset-settings"}, data());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string text = read_file(data() / "config.json");
  // No string in kConfig contains a newline or a colon followed by a space, so finding either
  // would mean the file was written in an indented form.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find(": "), std::string::npos);
  auto root = Json::parse(text);
  std::vector<std::string> keys;
  for (auto it = root["app"]["settings"].begin(); it != root["app"]["settings"].end(); ++it) keys.push_back(it.key());
  // The order is that of the original file. A parser that sorts its keys would put
  // readingPositions first and fail here.
  EXPECT_EQ(keys, (std::vector<std::string>{"workspaceTabs:42", "readingPositions"}));
  EXPECT_FALSE(fs::exists(marker()));
}

TEST(KovaCleanup, SwitchWithAPathFails) {
  put(data() / "config.json", kConfig);
  auto r = kova::test::run_kova({"--reset-settings", "a.md"}, data());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("清理未完成：清理命令不接受目录或额外参数"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(data() / "config.json"), kConfig);
}

// The second start must see the same refusal as the first, which proves that a start neither
// removes nor rewrites a marker it cannot read. The exit code is 0 although nothing was started,
// so the error output is what tells the outcome.
TEST(KovaCleanup, GarbageMarkerStopsEveryStart) {
  put(marker(), "rm -rf /\n");
  for (int i = 0; i < 2; ++i) {
    auto r = kova::test::run_kova({}, data());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("无法识别清理范围，未清除任何资料"), std::string::npos) << r.err;
  }
  EXPECT_EQ(read_file(marker()), "rm -rf /\n");
}

TEST(KovaCleanup, InterruptedCleanupIsCompletedByTheNextStart) {
  // What a clean-up killed right after writing its marker leaves behind.
  put(data() / "config.json", kConfig);
  put(data() / "kova-window-placement-v1.json", "{}");
  put(marker(), std::string(app_data::marker_text(CleanupScope::Settings)));
  // The next start completes it, then goes on to open a window; stop it after a moment.
  kova::test::ProcessOptions options;
  // The limit ends the window's run. The result is ignored because the exit code of a stopped
  // program says nothing about the clean-up; the files do.
  options.timeout = std::chrono::seconds(5);
  kova::test::run_kova({}, data(), options);
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_FALSE(fs::exists(data() / "kova-window-placement-v1.json"));
  auto root = Json::parse(read_file(data() / "config.json"));
  EXPECT_FALSE(root["app"]["settings"].contains("themeMode"));
}

// The lock is held by the test process and the program runs as a child, so this covers the refusal
// between real processes.
TEST(KovaCleanup, StartDuringACleanupIsRefused) {
  auto lock = platform::open_file(lock_file(), O_RDWR | O_CREAT);
  ASSERT_TRUE(lock.ok());
  ASSERT_TRUE(platform::try_lock(lock->get(), platform::LockMode::Exclusive).ok());
  auto r = kova::test::run_kova({}, data());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.err.find("Kova 正在清除应用数据，请稍后重新打开。"), std::string::npos) << r.err;
}

TEST(KovaCleanup, AfterExitWaitsForTheRunningInstance) {
  put(data() / "config.json", kConfig);
  auto lock = platform::open_file(lock_file(), O_RDWR | O_CREAT);
  ASSERT_TRUE(lock.ok());
  // Shared mode stands for a running instance, since instances share the lock with each other
  // while a clean-up needs it alone.
  ASSERT_TRUE(platform::try_lock(lock->get(), platform::LockMode::Shared).ok());
  // Started after the last ASSERT, because an early return with an unjoined thread would end the
  // whole test program. The child has to wait through these 700 ms instead of refusing.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    lock->reset();
  });
  auto r = kova::test::run_kova({"--reset-settings-after-exit"}, data());
  release.join();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  auto root = Json::parse(read_file(data() / "config.json"));
  EXPECT_FALSE(root["app"]["settings"].contains("themeMode"));
}

namespace {
// Runs with the default data folder under a temporary roaming and local folder.
class DefaultFolders {
 public:
  DefaultFolders() {
    // KOVA_DATA_DIR is expected to be set already, as its value is copied straight into a string.
    // The two XDG variables may be absent, which is remembered as nullopt.
    saved_ = getenv("KOVA_DATA_DIR");
    for (const char* n : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
      const char* v = getenv(n);
      xdg_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
    }
    // This variable has to go, or it would keep naming the data folder and the XDG folders would
    // not be used.
    unsetenv("KOVA_DATA_DIR");
    setenv("XDG_CONFIG_HOME", (dir_ / "roaming").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir_ / "local").c_str(), 1);
  }
  ~DefaultFolders() {
    setenv("KOVA_DATA_DIR", saved_.c_str(), 1);
    // A variable that was absent is unset again instead of being set to an empty string, which
    // programs can tell apart.
    for (const auto& [n, v] : xdg_) {
      if (v) setenv(n.c_str(), v->c_str(), 1);
      else unsetenv(n.c_str());
    }
  }
  // The local folder named through another spelling of the roaming folder.
  void local_is(const std::string& spelling) { setenv("XDG_CACHE_HOME", spelling.c_str(), 1); }
  fs::path base() const { return dir_.path(); }
  fs::path roaming() const { return dir_ / "roaming" / "com.kova.desktop"; }
  fs::path local() const { return dir_ / "local" / "com.kova.desktop"; }

 private:
  // The constructor body needs this folder for its paths, and the destructor body restores the
  // environment before the folder is destroyed.
  kova::test::TempDir dir_;
  std::string saved_;
  std::vector<std::pair<std::string, std::optional<std::string>>> xdg_;
};
}  // namespace

// The real program as a separate file under a name no other process has, so copies that
// other runs on this machine start cannot make its clean-up refuse.
class PrivateKova {
 public:
  PrivateKova()
      : path_(fs::path(kova::test::kova_binary()).parent_path() / ("kova-cleanup-probe-" + std::to_string(getpid()))) {
    // A file left by an earlier run with the same process number would make copy_file fail, as it
    // does not overwrite by default.
    fs::remove(path_);
    fs::copy_file(kova::test::kova_binary(), path_);
  }
  ~PrivateKova() { fs::remove(path_); }
  // Runs it with the default folders: roaming and local under the given XDG folders.
  kova::test::ProcessResult run(const std::string& arg, const fs::path& roaming, const fs::path& local) {
    // The folders are passed to the child explicitly, so the result does not depend on what this
    // process has set.
    kova::test::ProcessOptions options;
    options.unset_env = {"KOVA_DATA_DIR"};
    options.env["XDG_CONFIG_HOME"] = roaming.string();
    options.env["XDG_CACHE_HOME"] = local.string();
    return kova::test::run_process(path_.string(), {arg}, options);
  }

 private:
  fs::path path_;
};

// One pair of folders goes through all three scopes in turn, each step starting from what the
// previous one left. Settings ignore the local folder, usage data removes it whole, and app data
// removes both.
TEST(KovaCleanup, DefaultFolderScopesReachTheLocalFolder) {
  DefaultFolders folders;
  PrivateKova kova;
  auto run = [&](const char* arg) { return kova.run(arg, folders.base() / "roaming", folders.base() / "local"); };
  put(folders.roaming() / "config.json", kConfig);
  put(folders.roaming() / "kova-sessions" / "1-1" / "x", "x");
  put(folders.local() / "cache.bin", "x");
  auto r = run("--reset-settings");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::exists(folders.local() / "cache.bin"));  // settings leave the local folder alone
  r = run("--clear-usage-data");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(fs::exists(folders.local()));
  EXPECT_EQ(test::names_in(folders.roaming()), std::set<std::string>{"config.json"});
  // The previous step deleted the local folder, so it is created again; otherwise its absence at
  // the end would prove nothing.
  put(folders.local() / "again", "x");
  r = run("--clear-app-data");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(fs::exists(folders.roaming()));
  EXPECT_FALSE(fs::exists(folders.local()));
}

TEST(KovaCleanup, AnotherCopyOfTheProgramBlocksTheDefaultFolder) {
  kova::test::TempDir bin;
  DefaultFolders folders;
  put(folders.roaming() / "config.json", kConfig);
  // Any running program named like this one counts, wherever it is installed.
  auto other = bin / fs::path(kova::test::kova_binary()).filename().string();
  // The copied program is just a sleeper under the name of the real one, which shows that the
  // check goes by file name and not by content.
  fs::copy_file("/bin/sleep", other);
  auto child = platform::spawn({other.string(), "30"});
  ASSERT_TRUE(child.ok());
  kova::test::ProcessOptions options;
  // The XDG variables are inherited from the DefaultFolders object, so the child looks at the
  // temporary folders.
  options.unset_env = {"KOVA_DATA_DIR"};
  auto r = kova::test::run_process(kova::test::kova_binary(), {"--reset-settings"}, options);
  // The sleeper is killed and reaped before the checks, so a failing check cannot leave it running
  // for its 30 seconds and block other clean-ups.
  platform::kill_process_group(*child, SIGKILL);
  platform::wait_child(*child);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("清理未完成：请先退出其他版本或其他安装目录中的 Kova（包括托盘），再重试。"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read_file(folders.roaming() / "config.json"), kConfig);
}

// A refusal carries its catalogue key and arguments: the settings window shows it in each
// interface language exactly as the catalogue words it, and its Chinese text is the catalogue's.
TEST(AppData, RefusalsAreRaisedByKeyInEveryLanguage) {
  kova::test::TempDir other;
  put(other / "com.kova.desktop", "a file, not a folder");
  const fs::path not_folder = other / "com.kova.desktop";
  const std::string not_folder_text = not_folder.string();
  struct Case {
    std::function<Refusal()> raise;
    std::string_view key;
    std::vector<i18n::Arg> args;
  };
  // The text is captured by value because the returned function runs long after this call has
  // ended. It does its own setup when raised, and a rewrite that unexpectedly succeeds becomes an
  // empty Refusal, which the loop reports as a failure.
  auto config_is = [](std::string text) {
    return [text]() -> Refusal {
      put(data() / "config.json", text);
      auto r = app_data::rewrite_config(data(), CleanupScope::Settings);
      return r ? Refusal() : Refusal(r.error());
    };
  };
  // Takes any result type, since the functions under test return different values and just their
  // error matters here.
  auto first_failure = [](auto result) -> Refusal { return result ? Refusal() : Refusal(std::move(result).error()); };
  const Case cases[] = {
      {config_is("[]"), "app.configNotObjectKept", {}},
      {config_is(R"({"app": 1})"), "app.configAppNotObject", {}},
      {config_is(R"({"app": {"settings": 1}})"), "app.configAppSettingsNotObjectKept", {}},
      {config_is(R"({"window": []})"), "app.configWindowNotObject", {}},
      {config_is(R"({"window": {"settings": "x"}})"), "app.configWindowSettingsNotObject", {}},
      {[&]() -> Refusal { return first_failure(app_data::cleanup_targets(other / "mine", CleanupScope::Settings)); },
       "app.fullClearOwnFolder", {}},
      {[&]() -> Refusal { return first_failure(app_data::cleanup_targets(not_folder, CleanupScope::Settings)); },
       "app.notPlainFolder", {{"path", not_folder_text}}},
      {[&]() -> Refusal {
         put(marker(), "Kova user-confirmed reset v9\n");
         return first_failure(app_data::read_reset_marker(data()));
       },
       "app.cleanupScopeUnknown", {}},
      {[&]() -> Refusal {
         // Clears the file written by the case before. The order of these two matters: with a
         // folder already at this path, put() could not write the garbage text and the earlier
         // case would see the wrong refusal.
         fs::remove(marker());
         fs::create_directory(marker());
         return first_failure(app_data::read_reset_marker(data()));
       },
       "app.cleanupMarkerNotFile", {}},
      {[&]() -> Refusal {
         fs::create_directories(data() / "real");
         fs::create_directories(data() / "kova-sessions");
         fs::create_directory_symlink(data() / "real", data() / "kova-sessions" / "l");
         return first_failure(app_data::lock_sessions(data()));
       },
       "app.sessionFolderLinks", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Raised once per case, then the same error is rendered in each language, so the setup does
    // not run again for every language.
    const Refusal r = c.raise();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().key(), c.key);
    for (std::string_view language : i18n::kLanguages) {
      EXPECT_EQ(i18n::message_text(language, r.error()), i18n::fill_placeholders(i18n::app_text(language, c.key), c.args))
          << language;
    }
    // message() takes no language and must equal the zh-CN catalogue text with the arguments
    // filled in.
    EXPECT_EQ(r.message(), i18n::fill_placeholders(i18n::app_text("zh-CN", c.key), c.args));
  }
}

TEST(AppData, OneFolderUnderTwoSpellingsIsClearedOnce) {
  for (std::string spelling : {"link", "/", "/."}) {
    DefaultFolders folders;
    if (spelling == "link") {
      // The link is created before the roaming folder exists, which is allowed; put() below
      // creates the target.
      fs::create_symlink(folders.base() / "roaming", folders.base() / "cache-link");
      folders.local_is((folders.base() / "cache-link").string());
    } else {
      // Adding "/" or "/." gives a different string for the same folder, so comparing the paths as
      // text would list it twice.
      folders.local_is((folders.base() / "roaming").string() + spelling);
    }
    put(folders.roaming() / "config.json", kConfig);
    auto targets = app_data::cleanup_targets(folders.roaming(), CleanupScope::UsageData);
    ASSERT_TRUE(targets.ok()) << targets.message();
    EXPECT_EQ(*targets, std::vector<fs::path>{folders.roaming()}) << spelling;
  }
}

// Clearing usage data removes the local folder whole. If the link were taken for a separate
// folder, that removal would reach the roaming folder and delete the settings and themes that this
// scope must keep.
TEST(KovaCleanup, UsageDataWithTheLocalFolderLinkedToTheRoamingFolderKeepsSettings) {
  DefaultFolders folders;
  fs::create_symlink(folders.base() / "roaming", folders.base() / "cache-link");
  put(folders.roaming() / "config.json", kConfig);
  put(folders.roaming() / "themes" / "user-a.json", "{}");
  put(folders.roaming() / "kova-window-placement-v1.json", "{}");
  put(folders.roaming() / "document-library.sqlite3", "x");
  PrivateKova kova;
  auto r = kova.run("--clear-usage-data", folders.base() / "roaming", folders.base() / "cache-link");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The database is gone, so the clean-up did run; the three kept entries show that it treated the
  // folder as the roaming one.
  EXPECT_EQ(test::names_in(folders.roaming()),
            (std::set<std::string>{"config.json", "themes", "kova-window-placement-v1.json"}));
  EXPECT_TRUE(fs::exists(folders.roaming() / "themes" / "user-a.json"));
}
