/*
 * Checks the settings store, the session directory lock and document naming against real files.
 * Most settings tests put a text in config.json, build a Settings from it, change it through
 * set_value, then compare typed fields, raw JSON values, the bytes on disk and the text on
 * standard error. The tests share process-wide state: the config path, the settings hooks, the
 * installed store, the interface language and an environment variable. Several tests load defaults
 * or create a FIFO without clearing the path first, so config.json must be absent when they start,
 * and tests that replace hooks or globals have to put them back.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sys/wait.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <thread>
#include <tuple>

#include "platform/files.h"
#include "app/settings.h"
#include "framework/app.h"
#include "i18n/interface_texts.h"
#include "temp_dir.h"

using namespace kova;
using kova::test::read_file;
namespace fs = std::filesystem;

namespace {
fs::path config() { return kova::test::data_dir() / "config.json"; }

// Replaces the whole file, creating the data folder if needed. The stream is a temporary, so it is
// flushed and closed at the end of the statement and a following load sees the complete text.
// Binary mode keeps the bytes exact for the later comparisons.
void write_config_text(const std::string& text) {
  fs::create_directories(config().parent_path());
  std::ofstream(config(), std::ios::binary) << text;
}

// A config.json holding the given settings entries (key → compact value text).
std::string config_with(const std::vector<std::pair<std::string, std::string>>& entries) {
  // Starts as an explicit object so that an empty entry list still gives "settings": {} and not
  // null, which is what a default Json would be.
  Json st = Json::object();
  // The value goes in as a string of JSON text, not as nested JSON. A string setting therefore
  // carries its own quotes: "\"dark\"" means the string dark, while "125" means a number. A
  // repeated key keeps the last value.
  for (const auto& [k, v] : entries) st[k] = {{"key", k}, {"value_json", v}, {"updated_at", 1}};
  Json root = {{"app", {{"settings", st}}}};
  return root.dump(2);
}

// Each call overwrites config.json, so entries from an earlier call do not carry over to the next
// Settings.
Settings loaded(const std::vector<std::pair<std::string, std::string>>& entries) {
  write_config_text(config_with(entries));
  return Settings::load();
}
}  // namespace

TEST(Settings, DefaultsWithoutAFile) {
  Settings s = Settings::load();
  // Pins the number of known keys; adding or removing a default means changing this count as well.
  EXPECT_EQ(settings::default_keys().size(), 57u);
  for (const auto& key : settings::default_keys()) {
    EXPECT_EQ(s.value(key), settings::default_value(key)) << key;
  }
  EXPECT_TRUE(s.zoom_control_visible);
  EXPECT_EQ(s.zoom, 1.0f);
  EXPECT_EQ(s.code_indent, "  ");
  EXPECT_EQ(s.default_code_language, "ts");
  EXPECT_FALSE(s.auto_save_delay.has_value());
  // A dotted key reads a member inside a stored object. The line after it shows that an unknown
  // key yields null instead of an error.
  EXPECT_EQ(s.value("imageHandlingSettings.picgoServerUrl"), "http://127.0.0.1:36677/upload");
  EXPECT_TRUE(s.value("noSuchKey").is_null());
  EXPECT_FALSE(s.load_remote_images);
  // This leaves a config.json behind, so it has to come after the checks that need the file to be
  // missing.
  EXPECT_TRUE(loaded({{"loadRemoteImages", "true"}}).load_remote_images);
}

TEST(Settings, TypedValuesUnderClamps) {
  struct Case {
    const char* key;
    const char* json;
    // Receives the loaded store and tests one typed field. The floats are compared exactly, so the
    // conversion must produce the same float as the literal, such as 1.25f for 125 percent.
    std::function<bool(const Settings&)> check;
  };
  // Numbers outside a range are clamped: zoom 50 becomes 0.6 and 250 becomes 2.0. Fractions are
  // cut, so level 2.7 gives 2. A value of the wrong type or spelling falls back: font size "20" as
  // a string gives 16, and "Dark" with a capital gives System. The code language differs, since
  // the number 5 gives an empty text and not the default "ts". Keys ending in Hidden are inverted
  // in the typed field, so the non-boolean "yes" leaves the sidebar visible.
  const Case cases[] = {
      {"zoomPercent", "50", [](const Settings& s) { return s.zoom == 0.6f; }},
      {"zoomPercent", "250", [](const Settings& s) { return s.zoom == 2.0f; }},
      {"zoomPercent", "125", [](const Settings& s) { return s.zoom == 1.25f; }},
      {"fontSize", "\"20\"", [](const Settings& s) { return s.font_size == 16.0f; }},
      {"fontSize", "40", [](const Settings& s) { return s.font_size == 28.0f; }},
      {"lineHeight", "1", [](const Settings& s) { return s.line_height == 1.2f; }},
      {"contentWidthPercent", "10", [](const Settings& s) { return s.content_width == 0.3f; }},
      {"outlineDefaultExpandLevel", "0", [](const Settings& s) { return s.outline_expand_level == 1; }},
      {"outlineDefaultExpandLevel", "9", [](const Settings& s) { return s.outline_expand_level == 6; }},
      {"outlineDefaultExpandLevel", "2.7", [](const Settings& s) { return s.outline_expand_level == 2; }},
      {"outlineDefaultExpandLevel", "-3", [](const Settings& s) { return s.outline_expand_level == 1; }},
      {"autoSaveEnabled", "\"true\"", [](const Settings& s) { return !s.auto_save_delay; }},
      {"themeMode", "\"Dark\"", [](const Settings& s) { return s.theme_mode == ThemeMode::System; }},
      {"themeMode", "\"dark\"", [](const Settings& s) { return s.theme_mode == ThemeMode::Dark; }},
      {"codeBlockIndent", "\"spaces-8\"", [](const Settings& s) { return s.code_indent == "  "; }},
      {"codeBlockIndent", "\"tab\"", [](const Settings& s) { return s.code_indent == "\t"; }},
      {"editorMode", "\"split\"", [](const Settings& s) { return s.editor_mode == EditorMode::Split; }},
      {"splitViewLayout", "\"source-semantic\"", [](const Settings& s) { return s.source_first; }},
      {"documentNavigationLayout", "\"left-tabs\"",
       [](const Settings& s) { return s.navigation_layout == NavigationLayout::LeftTabs; }},
      {"writingStatsMetric", "\"visibleChars\"",
       [](const Settings& s) { return s.statistics_metric == StatsMetric::VisibleChars; }},
      {"homeSidebarHidden", "\"yes\"", [](const Settings& s) { return s.home_sidebar_visible; }},
      {"toolbarHidden", "true", [](const Settings& s) { return !s.toolbar_visible; }},
      {"defaultCodeBlockLanguage", "5", [](const Settings& s) { return s.default_code_language.empty(); }},
      {"markdownLintIndicatorVisible", "true", [](const Settings& s) { return !s.lint_indicator_visible; }},
  };
  // One entry per load keeps the cases independent; settings that act together are checked after
  // the loop.
  for (const auto& c : cases) {
    Settings s = loaded({{c.key, c.json}});
    EXPECT_TRUE(c.check(s)) << c.key << " = " << c.json;
  }
  // The delay has a value only while auto save is enabled, so both entries are needed here. The
  // requested 100 ms is raised to the minimum of 300.
  Settings s = loaded({{"autoSaveEnabled", "true"}, {"autoSaveDelayMs", "100"}});
  EXPECT_EQ(s.auto_save_delay, std::chrono::milliseconds(300));
  s = loaded({{"autoSaveEnabled", "true"}, {"autoSaveDelayMs", "1234.9"}});
  EXPECT_EQ(s.auto_save_delay, std::chrono::milliseconds(1234));
  // The indicator shows only when linting itself is enabled; the last table row stores the
  // indicator flag alone and gets false.
  s = loaded({{"markdownLintEnabled", "true"}, {"markdownLintIndicatorVisible", "true"}});
  EXPECT_TRUE(s.lint_indicator_visible);
}

TEST(Settings, BrokenEntriesAndUnknownKeysAreSkippedAtLoad) {
  // The first three entries fail in different ways: text that does not parse, an entry that is not
  // an object, and a value_json that is a number instead of a string. The last entry comes after
  // them and must still load, and it also shows that "key" and "updated_at" are not needed for
  // reading.
  write_config_text(R"({"app":{"settings":{
    "themeMode":{"value_json":"{not json"},
    "fontSize":20,
    "zoomPercent":{"value_json":150},
    "mystery":{"value_json":"1"},
    "lineHeight":{"value_json":"2"}}}})");
  Settings s = Settings::load();
  EXPECT_EQ(s.value("themeMode"), "system");
  EXPECT_EQ(s.font_size, 16.0f);
  EXPECT_EQ(s.zoom, 1.0f);
  // The unknown key has a perfectly readable value, yet it stays out of the in-memory values.
  EXPECT_FALSE(s.values().count("mystery"));
  EXPECT_EQ(s.line_height, 2.0f);
}

TEST(Settings, ZoomControlFollowsWritingStatsUntilStored) {
  // No zoomControlVisible entry exists here, so the field takes its value from
  // writingStatsVisible.
  Settings s = loaded({{"writingStatsVisible", "false"}});
  EXPECT_FALSE(s.writing_stats_visible);
  EXPECT_FALSE(s.zoom_control_visible);
  // The third argument asks for the change to be written to the file. Before writingStatsVisible
  // changes, the derived zoom value, still false, must be stored too. Otherwise the next load
  // would derive true and the zoom control would appear by itself.
  s.set_value("writingStatsVisible", Json(true), true);
  Settings again = Settings::load();
  EXPECT_TRUE(again.writing_stats_visible);
  EXPECT_FALSE(again.zoom_control_visible);
  auto root = Json::parse(read_file(config()));
  auto& st = root["app"]["settings"];
  EXPECT_EQ(st["zoomControlVisible"]["value_json"], "false");
  // The derived entry goes in before the key that was written.
  std::vector<std::string> order;
  for (auto it = st.begin(); it != st.end(); ++it) order.push_back(it.key());
  // writingStatsVisible was already in the file and keeps its place when overwritten, so the new
  // derived entry is appended after it. The comparison depends on Json keeping insertion order.
  EXPECT_EQ(order, (std::vector<std::string>{"writingStatsVisible", "zoomControlVisible"}));
}

TEST(Settings, WritesPrettyJsonAndKeepsUnknownMembersInPlace) {
  // Mixes members the store does not know with one it does. "other" lacks a value_json, and the
  // "settings" under "window" must not be mistaken for the one under "app".
  write_config_text(
      "{\"first\":[1,{}],\"app\":{\"x\":[],\"settings\":{\"other\":{\"key\":\"other\"},"
      "\"themeMode\":{\"key\":\"themeMode\",\"value_json\":\"\\\"light\\\"\",\"updated_at\":5}}},"
      "\"window\":{\"settings\":{}}}");
  Settings s = Settings::load();
  s.set_value("themeMode", Json("dark"), true);
  s.set_value("colorThemeId", Json("墨"), true);
  std::string text = read_file(config());
  auto root = Json::parse(text);
  // The timestamps come from the clock, so they are read back from the file and inserted into the
  // expected text; the rest is compared byte for byte.
  auto t1 = root["app"]["settings"]["themeMode"]["updated_at"].get<uint64_t>();
  auto t2 = root["app"]["settings"]["colorThemeId"]["updated_at"].get<uint64_t>();
  // The layout fixed here is two-space indentation, empty arrays and objects kept on one line,
  // non-ASCII characters written unescaped, and no newline at the end. An updated entry stays
  // where it was and a new one goes last.
  std::string expected =
      "{\n"
      "  \"first\": [\n"
      "    1,\n"
      "    {}\n"
      "  ],\n"
      "  \"app\": {\n"
      "    \"x\": [],\n"
      "    \"settings\": {\n"
      "      \"other\": {\n"
      "        \"key\": \"other\"\n"
      "      },\n"
      "      \"themeMode\": {\n"
      "        \"key\": \"themeMode\",\n"
      "        \"value_json\": \"\\\"dark\\\"\",\n"
      "        \"updated_at\": " + std::to_string(t1) + "\n"
      "      },\n"
      "      \"colorThemeId\": {\n"
      "        \"key\": \"colorThemeId\",\n"
      "        \"value_json\": \"\\\"墨\\\"\",\n"
      "        \"updated_at\": " + std::to_string(t2) + "\n"
      "      }\n"
      "    }\n"
      "  },\n"
      "  \"window\": {\n"
      "    \"settings\": {}\n"
      "  }\n"
      "}";
  EXPECT_EQ(text, expected);
  // The old stamp was 5, so a large value proves that the overwrite also refreshed updated_at.
  EXPECT_GT(t1, 1700000000u);
}

TEST(Settings, RefusedWritesLeaveTheFileAndLogTheReason) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Covers a wrong root, a wrong "app" and a wrong "settings". The last two share one message
  // because either way app.settings cannot be reached as an object.
  const Case cases[] = {
      {"[1, 2, 3]", "配置根节点不是对象"},
      {"{\"app\": 3}", "配置 app.settings 不是对象"},
      {"{\"app\": {\"settings\": []}}", "配置 app.settings 不是对象"},
  };
  for (const auto& c : cases) {
    write_config_text(c.text);
    Settings s = Settings::load();
    // Capturing starts after the load, so that only output from the save is compared.
    testing::internal::CaptureStderr();
    s.set_value("themeMode", Json("dark"), true);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string("保存设置 themeMode 失败：") + c.error + "\n") << c.text;
    EXPECT_EQ(read_file(config()), c.text);
    EXPECT_EQ(s.theme_mode, ThemeMode::Dark);  // the change still applies in memory
  }
  // For text that does not parse, the message continues after the colon with further detail, so
  // only its fixed beginning is compared.
  write_config_text("{\"app\": ");
  Settings s = Settings::load();
  testing::internal::CaptureStderr();
  s.set_value("fontSize", Json(20), true);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("保存设置 fontSize 失败：配置文件格式错误，未写入：")) << err;
  EXPECT_EQ(read_file(config()), "{\"app\": ");
}

// A settings file that cannot be used: the defaults are in use and the start says so with the
// file's path; the first failed write is told once, every change stays for the session, and the
// file keeps every byte.
TEST(Settings, UnusableFileIsToldAtStartAndOnTheFirstFailedWrite) {
  const std::string full = config_with({{"themeMode", "\"light\""}, {"autoSaveEnabled", "false"},
                                        {"fontSize", "18"}, {"lineHeight", "1.8"}});
  // Guarantees that the cut below really removes something. Without the closing braces the text
  // cannot parse; if the whole text fitted, the case would be a usable file.
  ASSERT_GT(full.size(), 154u);
  const std::string cases[] = {full.substr(0, 154), "[1, 2, 3]", R"({"app": {"settings": []}})"};
  const std::string path = config().string();
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    write_config_text(text);
    // A fresh store per case also starts the one-time notice afresh, which is why every round
    // expects exactly one.
    Settings s = Settings::load();
    ASSERT_TRUE(s.kept_file().has_value());
    auto notice = settings::kept_file_notice(s);
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(i18n_message::render(*notice, "en-US"),
              "Settings could not be read; defaults are in use. Your file was kept: " + path);
    std::vector<std::string> shown;
    // The hook is global but captures the local list by reference. It is cleared before the next
    // ASSERT, which could leave the test early and keep a dangling reference in place.
    settings::hooks().show_notice = [&](const LocalizedMessage& m) { shown.push_back(i18n_message::render(m, "en-US")); };
    testing::internal::CaptureStderr();
    s.set_value("themeMode", Json("dark"), true);
    s.set_value("autoSaveEnabled", Json(true), true);
    (void)testing::internal::GetCapturedStderr();
    settings::hooks().show_notice = nullptr;
    // Two writes were refused, but only the first may raise the notice.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Settings could not be saved because the settings file could not be read; your changes "
                        "apply until Kova quits. Your file was kept: " + path);
    EXPECT_EQ(s.theme_mode, ThemeMode::Dark);
    EXPECT_TRUE(s.auto_save_delay.has_value());
    EXPECT_EQ(read_file(config()), text);
  }
  // A file that reads well, and no file at all: nothing to tell.
  write_config_text(full);
  EXPECT_FALSE(settings::kept_file_notice(Settings::load()).has_value());
  fs::remove(config());
  EXPECT_FALSE(settings::kept_file_notice(Settings::load()).has_value());
}

TEST(Settings, ByteOrderMarkedConfigIsReadAndKept) {
  // The three bytes in front are the UTF-8 byte order mark, which must not make the file count as
  // malformed.
  write_config_text("\xEF\xBB\xBF" + config_with({{"fontSize", "20"}, {"unknownKeep", "1"}}));
  Settings s = Settings::load();
  EXPECT_EQ(s.font_size, 20.0f);
  s.set_value("lineHeight", Json(2), true);
  auto root = Json::parse(read_file(config()));
  // The store does not know this key, so its survival shows that a save edits the file's own
  // content rather than writing out the known values.
  EXPECT_TRUE(root["app"]["settings"].contains("unknownKeep"));
  EXPECT_EQ(root["app"]["settings"]["fontSize"]["value_json"], "20");
}

TEST(Settings, ConfigThatIsNotARegularFileIsRefusedWithoutBlocking) {
  fs::create_directories(config().parent_path());
  // mkfifo fails if the path already exists, so nothing may have created config.json before this
  // point.
  ASSERT_EQ(mkfifo(config().c_str(), 0600), 0);
  testing::internal::CaptureStderr();
  Settings s = Settings::load();  // would block forever if it opened the FIFO for reading
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "读取设置失败：配置不是普通文件\n");
  testing::internal::CaptureStderr();
  // Saving has to check the file type as well, since it reads the existing content before writing.
  s.set_value("fontSize", Json(20), true);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "保存设置 fontSize 失败：配置不是普通文件\n");
  struct stat st;
  // lstat looks at the path itself without following a link. A FIFO here means the refused save
  // did not put a regular file in its place.
  ASSERT_EQ(lstat(config().c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(Settings, EqualValuesAndSideEffects) {
  int refreshes = 0, themes = 0, menus = 0, bindings = 0;
  auto& h = settings::hooks();
  // The hooks capture local counters by reference and outlive this function unless they are reset
  // at the end. The checks in between are EXPECTs, which do not return early, so the reset is
  // reached.
  h.refresh_windows = [&] { ++refreshes; };
  h.resolve_theme = [&] { ++themes; };
  h.rebuild_menus = [&] { ++menus; };
  h.register_key_bindings = [&] { ++bindings; };
  Settings s = Settings::load();
  s.set_value("themeMode", Json("system"), false);  // equal, not persisted: nothing at all
  EXPECT_FALSE(fs::exists(config()));
  EXPECT_EQ(refreshes, 0);
  s.set_value("themeMode", Json("system"), true);  // equal, persisted: written, no side effect
  EXPECT_TRUE(fs::exists(config()));
  // Counters only go up, so a sum of zero means that neither hook ran.
  EXPECT_EQ(refreshes + themes, 0);
  s.set_value("themeMode", Json("dark"), false);
  EXPECT_EQ(themes, 1);
  EXPECT_EQ(refreshes, 1);
  // 1 and 1.0 are different values.
  s.set_value("zoomPercent", Json(100.0), false);
  // The zoom is numerically unchanged, but 100.0 is a floating-point value and the default is an
  // integer, so it counts as a change and refreshes the windows a second time.
  EXPECT_EQ(refreshes, 2);
  // The generation is process-wide and may have been raised earlier, so only the difference is
  // checked.
  auto gen = settings::render_style_generation();
  s.set_value("monoFontFamily", Json("Fira Code"), false);
  EXPECT_EQ(settings::render_style_generation(), gen + 1);
  s.set_value("shortcutPreferences", Json::object({{"a", 1}}), false);
  // These are totals for the whole test: the theme, zoom and font changes above must not have
  // touched bindings or menus.
  EXPECT_EQ(bindings, 1);
  EXPECT_EQ(menus, 1);
  h = {};
}

TEST(Settings, NestedShortcutAndImageKeys) {
  write_config_text(config_with({{"shortcutPreferences", R"({"__windows":{"a":"1","b":"2"}})"}}));
  Settings s = Settings::load();
  // An object written to __windows is merged member by member: "b" goes from 2 to 3, "c" is added
  // and "a" stays.
  s.set_value("shortcutPreferences.__windows", Json::object({{"b", "3"}, {"c", "4"}}), true);
  EXPECT_EQ(s.value("shortcutPreferences").dump(), R"({"__windows":{"a":"1","b":"3","c":"4"}})");
  // The "editor" object does not exist yet and is created on the way to "save".
  s.set_value("shortcutPreferences.editor.save", Json("ctrl-s"), true);
  EXPECT_EQ(s.value("shortcutPreferences")["editor"]["save"], "ctrl-s");

  s.set_value("imageHandlingSettings.picgoCoreCommand", Json("picgo-x"), true);
  Json img = s.value("imageHandlingSettings");
  // Nothing is stored for image handling, so a nested write starts from the complete default
  // object and changes one member. Comparing dumps also checks the member order.
  Json expected = settings::default_image_handling();
  expected["picgoCoreCommand"] = "picgo-x";
  EXPECT_EQ(img.dump(), expected.dump());
  EXPECT_EQ(s.value("imageHandlingSettings.picgoCoreCommand"), "picgo-x");
  // The file wins over memory when persisting.
  write_config_text(config_with({{"imageHandlingSettings", R"({"only":"file"})"}}));
  // The file was replaced after the store loaded. The write takes {"only":"file"} as its base, so
  // the picgo-x value held in memory is dropped and memory ends up with the merged object from the
  // file.
  s.set_value("imageHandlingSettings.defaultImageAlign", Json("left"), true);
  EXPECT_EQ(s.value("imageHandlingSettings").dump(), R"({"only":"file","defaultImageAlign":"left"})");
}

TEST(Settings, TogglesNegateTheCurrentValue) {
  Settings s = Settings::load();
  // The result tells whether the action name was recognised; an unknown name returns false, as the
  // last line checks.
  EXPECT_TRUE(settings::run_toggle("workspace::ToggleTypography", s));
  EXPECT_TRUE(s.typography_enabled);
  // A value that is not a boolean counts as off, so toggling it gives true.
  s.set_value("editLockButtonVisible", Json("weird"), false);
  settings::toggle_edit_lock_button(s);
  EXPECT_EQ(s.value("editLockButtonVisible"), true);
  s.set_value("themeMode", Json("dark"), false);
  // Despite going through run_toggle, this action sets a fixed value instead of negating one.
  settings::run_toggle("workspace::FollowSystemTheme", s);
  EXPECT_EQ(s.value("themeMode"), "system");
  EXPECT_FALSE(settings::run_toggle("workspace::Nope", s));
}

TEST(Settings, RecordAndEquality) {
  // The caller supplies the time, which makes the record fully predictable. The value is stored as
  // compact JSON text, so false becomes the string "false".
  auto r = settings::setting_record("zoomControlVisible", Json(false), 1700000000);
  EXPECT_EQ(r.dump(), R"({"key":"zoomControlVisible","value_json":"false","updated_at":1700000000})");
  EXPECT_EQ(settings::setting_record("k", Json("a b"), 0)["value_json"], "\"a b\"");
  // Integer and floating-point numbers differ even when numerically equal, while the order of
  // object members is ignored, although Json itself keeps that order.
  EXPECT_FALSE(settings::json_equal(Json(1), Json(1.0)));
  EXPECT_TRUE(settings::json_equal(Json::parse(R"({"a":1,"b":[2]})"), Json::parse(R"({"b":[2],"a":1})")));
  EXPECT_FALSE(settings::json_equal(Json("1"), Json(1)));
}

TEST(Settings, ConfigPathTreatsAnEmptyDataDirAsUnset) {
  // KOVA_DATA_DIR must be set when this runs: getenv returns null for an unset variable, and a
  // std::string cannot be built from null.
  std::string saved = getenv("KOVA_DATA_DIR");
  setenv("KOVA_DATA_DIR", "", 1);
  auto p = settings::config_path();
  // Restored before the first assertion, so a failed ASSERT cannot leave later tests with an empty
  // data folder.
  setenv("KOVA_DATA_DIR", saved.c_str(), 1);
  ASSERT_TRUE(p.has_value());
  EXPECT_TRUE(p->is_absolute());
  EXPECT_EQ(p->parent_path().filename(), "com.kova.desktop");
  EXPECT_EQ(settings::snapshots_dir(), fs::path(saved) / "kova-snapshots");
}

TEST(SessionLock, SecondLockFailsUntilTheFirstIsClosed) {
  kova::test::TempDir dir;
  // Neither level exists yet; locking has to create the folders as well as the .active file.
  auto folder = dir / "kova-sessions" / "123-456";
  auto first = lock_session_directory(folder);
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_TRUE(fs::is_regular_file(folder / ".active"));
  // Both attempts come from the same process, so the lock must conflict between separate opens.
  // Classic fcntl record locks would not, since they belong to the process as a whole.
  auto second = lock_session_directory(folder);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().code, "session-active");
  EXPECT_EQ(second.error().message, "lock acquisition failed because the operation would block");
  // Dropping the held handle releases the lock; the .active file may stay behind without blocking
  // the next attempt.
  first.value().reset();
  EXPECT_TRUE(lock_session_directory(folder).ok());
}

TEST(SessionLock, RefusesLinksAndFoldersAndKeepsContent) {
  kova::test::TempDir dir;
  fs::create_directories(dir / "real");
  // The link leads to a real directory, so the refusal must come from examining the link itself
  // rather than its target.
  fs::create_directory_symlink(dir / "real", dir / "link");
  auto r = settings::check_session_directory(dir / "link");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "session-root");
  EXPECT_EQ(r.error().message, "会话目录不是普通目录");
  fs::create_directories(dir / "s" / ".active");
  r = settings::check_session_directory(dir / "s");
  EXPECT_EQ(r.error().code, "session-lock");
  EXPECT_EQ(r.error().message, "会话锁不是普通文件");
  // An existing lock file is opened without truncating it, so its content survives the check.
  dir.write("t/.active", "content");
  EXPECT_TRUE(settings::check_session_directory(dir / "t").ok());
  EXPECT_EQ(read_file(dir / "t" / ".active"), "content");
  EXPECT_EQ(settings::session_active_error(platform::SysError::from_errno(EIO)).message,
            "lock acquisition failed due to I/O error");
}

TEST(SessionLock, HeldByAnotherProcess) {
  kova::test::TempDir dir;
  auto folder = dir / "s";
  // "ready" carries the child's result to the parent. "release" carries no data: closing its write
  // end is the signal for the child to finish.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // The child inherits this end too. If it stayed open here, the child's own read would not see
    // end of file when the parent closes its copy.
    close(release[1]);
    auto held = settings::check_session_directory(folder);
    char c = held.ok() ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    // Ends the child without running destructors or the rest of the test program. The lock is
    // still held at this point, and the kernel frees it with the process.
    _exit(0);
  }
  char c = 0;
  // Waits until the child has tried the lock, so the attempt below cannot get there first.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  auto mine = settings::check_session_directory(folder);
  ASSERT_FALSE(mine.ok());
  EXPECT_EQ(mine.error().code, "session-active");
  close(release[1]);
  // The lock is certain to be free only once the child has ended, so this must come before the
  // last attempt.
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(settings::check_session_directory(folder).ok());
  close(ready[0]);
  close(ready[1]);
  close(release[0]);
}

TEST(DocumentName, FileNameOrUntitled) {
  EXPECT_EQ(settings::document_display_name(fs::path("/a/b/notes.md")), "notes.md");
  // The byte 0xFF is not valid UTF-8 and is shown as the replacement character U+FFFD, which is EF
  // BF BD.
  EXPECT_EQ(settings::document_display_name(fs::path("/a/\xff.md")), "\xEF\xBF\xBD.md");
  auto untitled = settings::document_display_name(std::nullopt);
  EXPECT_FALSE(untitled.empty());
  // A failed lookup could return the catalogue key itself, so the name must differ from it.
  EXPECT_NE(untitled, "document.untitled");
}

// The store of built-in values the lookups fall back on is default-built, not loaded: it must
// read exactly as a load without a file does, in every key and every typed field.
TEST(Settings, BuiltStoreReadsAsALoadWithoutAFile) {
  const Settings built;
  const Settings loaded = Settings::from_document(std::nullopt);
  for (const auto& key : settings::default_keys()) EXPECT_EQ(built.value(key), loaded.value(key)) << key;
  // These take other paths than a plain key: two nested members and one unknown name.
  for (const char* key : {"imageHandlingSettings.picgoServerUrl", "shortcutPreferences.__windows", "noSuchKey"}) {
    EXPECT_EQ(built.value(key), loaded.value(key)) << key;
  }
  // Gathers the typed fields so that both stores are compared in one step. A new typed field is
  // covered only once it is added here. The indent is turned into a std::string so that its
  // characters are compared.
  auto typed = [](const Settings& s) {
    return std::tuple(s.theme_mode, s.zoom, s.font_size, s.line_height, s.typography_enabled, s.content_width,
                      s.editor_mode, s.source_first, s.outline_visible, s.navigation_layout, s.home_sidebar_visible,
                      s.sidebar_visible, s.toolbar_visible, s.auto_save_delay, s.snapshot_before_save,
                      s.ctrl_wheel_zoom, s.zoom_control_visible, s.writing_stats_visible, s.lint_enabled,
                      s.lint_indicator_visible, s.edit_lock_button_visible, s.statistics_metric,
                      s.reading_time_visible, s.outline_expand_level, s.code_line_numbers_visible,
                      std::string(s.code_indent), s.inline_code_rendering, s.copy_markdown_syntax,
                      s.load_remote_images, s.default_code_language);
  };
  EXPECT_TRUE(typed(built) == typed(loaded));
}

// The one lookup: the installed store, else the built-in values, which leave the interface
// language alone (a loaded store would set it back to the system's).
TEST(Settings, LookupFallsBackWithoutTouchingTheLanguage) {
  auto& app = framework::App::get();
  // An installed store would hide the fallback, so it is removed first.
  app.remove_global<Settings>();
  i18n::set_interface_language("ja-JP");
  EXPECT_EQ(installed_settings(), nullptr);
  EXPECT_EQ(settings_or_defaults().value("fontSize"), settings::default_value("fontSize"));
  EXPECT_EQ(i18n::interface_language(), "ja-JP");
  // The returned reference points to the store the app holds, so changing it is visible to later
  // lookups; it becomes invalid when the global is removed below.
  Settings& installed = app.set_global<Settings>(Settings::from_document(std::nullopt));
  installed.set_value("fontSize", Json(21), false);
  EXPECT_EQ(installed_settings(), &installed);
  EXPECT_EQ(&settings_or_defaults(), &installed);
  EXPECT_EQ(settings_or_defaults().font_size, 21.0f);
  app.remove_global<Settings>();
  i18n::set_interface_language("");
}

// A refused write carries its catalogue key, so it reads in every interface language; the line
// on standard error stays the Chinese text.
TEST(Settings, RefusedWritesAreRaisedByKeyInEveryLanguage) {
  struct Case {
    const char* text;  // nullptr: a FIFO in the file's place
    std::string_view key;
  };
  const Case cases[] = {
      {"[1, 2, 3]", "app.configRootNotObject"},
      {"{\"app\": 3}", "app.configAppSettingsNotObject"},
      {"{\"app\": {\"settings\": []}}", "app.configAppSettingsNotObject"},
      {"{\"app\": ", "app.configMalformed"},
      {nullptr, "app.configNotFile"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // Clears what the previous case left. mkfifo needs a free path, and opening a leftover FIFO
    // for writing would block.
    fs::remove(config());
    if (c.text) {
      write_config_text(c.text);
    } else {
      fs::create_directories(config().parent_path());
      ASSERT_EQ(mkfifo(config().c_str(), 0600), 0);
    }
    // Calls the write directly to get the failure as a message object; set_value further down
    // reports the same failure as text.
    const auto failure = settings::write_config("themeMode", Json("dark"), true);
    ASSERT_TRUE(failure.has_value());
    ASSERT_EQ(failure->key(), c.key);
    for (std::string_view language : i18n::kLanguages) {
      const std::string shown = i18n_message::render(*failure, language);
      const std::string_view tmpl = i18n::app_text(language, c.key);
      // The template up to its first placeholder is the part that does not depend on arguments.
      // Without a placeholder, find returns npos and substr keeps the whole template.
      const std::string_view fixed = tmpl.substr(0, tmpl.find('{'));
      EXPECT_TRUE(shown.starts_with(fixed)) << language << ": " << shown;
      // Every string starts with an empty prefix, so an empty one would make the check above
      // meaningless.
      EXPECT_FALSE(fixed.empty());
    }
    EXPECT_NE(i18n_message::render(*failure, "en-US"), i18n_message::render(*failure, "zh-CN"));
    // Built without reading the broken file, so the failure below comes from the save alone.
    Settings s = Settings::from_document(std::nullopt);
    testing::internal::CaptureStderr();
    s.set_value("themeMode", Json("dark"), true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "保存设置 themeMode 失败：" + i18n_message::render(*failure, "zh-CN") + "\n");
  }
  // The last case leaves a FIFO, which would block a later test that opens the path to write its
  // own config.
  fs::remove(config());
}
