/*
 * Writes theme files into the user themes folder, scans it and compares the accepted themes and
 * the refusal messages with what is expected. The scan takes the built-in themes as input and
 * returns both lists, so a bad file shows up as a message while its neighbours still load. Files
 * must be in place before the scan call, since each test reads one finished result. The last test
 * leaves the folder alone and measures the contrast of the built-in selection colours.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "temp_dir.h"
#include "themes/catalog.h"
#include "themes/color.h"

namespace kova {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

fs::path themes_dir() { return test::data_dir() / "themes"; }

// Creates the folder on demand, so a test that never calls this can scan with no folder there. The
// temporary stream closes at the end of the statement, which puts the bytes on disk before a scan
// starts.
void put(const std::string& name, const std::string& bytes) {
  fs::create_directories(themes_dir());
  std::ofstream(themes_dir() / name, std::ios::binary) << bytes;
}

// The smallest text these tests expect to be accepted. The file name must be the same id plus the
// extension, or the scan refuses it.
std::string theme_text(const std::string& id) {
  return Json{{"schemaVersion", 1}, {"id", id}, {"localizedNames", {{"en", id}}}}.dump();
}

std::vector<std::string> ids(const ThemeList& list) {
  std::vector<std::string> out;
  for (const auto& t : list) out.push_back(t->id);
  return out;
}

std::vector<std::string> rendered(const std::vector<LocalizedMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.to_zh_cn_text());
  return out;
}

TEST(ThemeScan, NoFolderNoThemesNoMessages) {
  auto r = ThemeCatalog::scan_user_themes(ThemeCatalog::builtin_themes());
  EXPECT_TRUE(r.accepted.empty());
  EXPECT_TRUE(r.messages.empty());
}

TEST(ThemeScan, JsonFilesInByteOrderEachRefusalNamedByItsFile) {
  put("user-a.json", theme_text("user-a"));
  put("B.JSON", theme_text("B"));  // not a user id
  put("user-c.Json", theme_text("user-c"));
  put("notes.txt", "x");
  put(".json", "x");
  put("user-a.b.json", theme_text("user-a"));
  put("user-blue.json", theme_text("user-green"));
  fs::create_directories(themes_dir() / "x.json");
  // Opening a FIFO for reading normally waits for a writer, so the file type has to be checked
  // before the file is opened.
  ASSERT_EQ(mkfifo((themes_dir() / "y.json").c_str(), 0600), 0);  // must not hang the scan
  auto r = ThemeCatalog::scan_user_themes(ThemeCatalog::builtin_themes());
  // The extension is matched in any letter case, which is why user-c.Json loads. The names
  // notes.txt and .json give neither a theme nor a message.
  EXPECT_EQ(ids(r.accepted), (std::vector<std::string>{"user-a", "user-c"}));
  EXPECT_EQ(rendered(r.messages), (std::vector<std::string>{
                                      "B.JSON：ID 必须以 user- 开头，仅含小写字母、数字和单个连字符，最多 64 字符",
                                      "user-a.b.json：主题 ID 与文件名不一致",
                                      "user-blue.json：主题 ID 与文件名不一致",
                                      "x.json：主题必须是普通文件",
                                      "y.json：主题必须是普通文件",
                                  }));
}

TEST(ThemeScan, The33rdThemeIsOverTheCountBudget) {
  for (int i = 0; i < 33; ++i) {
    char id[16];
    // Zero padding makes byte order equal to number order, so t00 to t31 fill the 32 places and
    // t32 is the one refused.
    std::snprintf(id, sizeof id, "user-t%02d", i);
    put(std::string(id) + ".json", theme_text(id));
  }
  auto r = ThemeCatalog::scan_user_themes(ThemeCatalog::builtin_themes());
  EXPECT_EQ(r.accepted.size(), 32u);
  EXPECT_EQ(r.accepted.back()->id, "user-t31");
  ASSERT_EQ(r.messages.size(), 1u);
  // The outer message carries the file name, and its cause holds the reason.
  EXPECT_EQ(r.messages[0].cause()->key(), "theme.countBudget");
  EXPECT_EQ(r.messages[0].to_zh_cn_text(), "user-t32.json：最多安装 32 个用户主题");
}

TEST(ThemeScan, AtMost256ItemsAreExamined) {
  for (int i = 0; i < 300; ++i) put("f" + std::to_string(i) + ".txt", "");
  put("user-a.json", theme_text("user-a"));
  auto r = ThemeCatalog::scan_user_themes(ThemeCatalog::builtin_themes());
  ASSERT_FALSE(r.messages.empty());
  EXPECT_EQ(r.messages.front().key(), "theme.scanBudget");
  // With 301 entries and 256 examined, the order of the directory listing decides whether
  // user-a.json is reached, so both 0 and 1 are valid.
  EXPECT_LE(r.accepted.size(), 1u);
}

TEST(ThemeScan, BudgetMessageComesLastOfTheListing) {
  for (int i = 0; i < 257; ++i) put("user-z" + std::to_string(i) + ".json", "{");
  auto r = ThemeCatalog::scan_user_themes(ThemeCatalog::builtin_themes());
  ASSERT_EQ(r.messages.size(), 257u);  // the budget, then one per collected file
  EXPECT_EQ(r.messages.front().key(), "theme.scanBudget");
  // All causes are the JSON error, none the count budget: 256 broken files never use up the 32
  // places, as only accepted themes count.
  for (size_t i = 1; i < r.messages.size(); ++i) EXPECT_EQ(r.messages[i].cause()->key(), "theme.json");
}

// A selection must show on the page: against the document background, blended over it, at least
// 1.3:1 in every variant, light ones included.
TEST(BuiltinThemes, EverySelectionStandsOutFromThePage) {
  // Relative luminance: each sRGB channel is made linear, then weighted by how bright it looks.
  // Alpha is ignored, so a translucent colour must be blended before it is passed in.
  auto luminance = [](const color::Rgba& c) {
    auto channel = [](float v) { return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    return 0.2126f * channel(c.r) + 0.7152f * channel(c.g) + 0.0722f * channel(c.b);
  };
  for (const auto& theme : ThemeCatalog::builtin_themes()) {
    for (const auto& [name, variant] : theme->variants) {
      const color::Rgba page = color::rgba_from_hsla(ThemeCatalog::checked_color(variant, "documentBackground"));
      const color::Rgba sel = color::rgba_from_hsla(ThemeCatalog::checked_color(variant, "selection"));
      // Blends the selection over an opaque page, channel by channel: page 1.0, selection 0.2 and
      // alpha 0.25 give 1.0 - 0.8 * 0.25 = 0.8.
      const color::Rgba shown{page.r + (sel.r - page.r) * sel.a, page.g + (sel.g - page.g) * sel.a,
                              page.b + (sel.b - page.b) * sel.a, 1};
      const float a = luminance(page) + 0.05f, b = luminance(shown) + 0.05f;
      // Dividing the larger by the smaller lets one check serve selections lighter or darker than
      // the page. On a white page (1.05) the blended luminance may be at most about 0.758.
      EXPECT_GE(std::max(a, b) / std::min(a, b), 1.3f) << theme->id << " " << name;
    }
  }
}

}  // namespace
}  // namespace kova
