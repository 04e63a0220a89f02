// scripts/check-messages.py on a small tree: every Chinese literal a view holds must be a
// catalogue text with its four languages.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "subprocess.h"
#include "temp_dir.h"

namespace {

using kova::test::TempDir;

// The four languages hold the same keys and placeholders. pane.language has CJK characters even in
// en-US and passes, its text being the same in all four, unlike the "好 Good" case further down.
constexpr const char* kCatalogue = R"({
  "zh-CN": {"pane.language": "日本語", "pane.retry": "重新加载", "pane.failed": "此处内容加载失败：{error}"},
  "zh-TW": {"pane.language": "日本語", "pane.retry": "重新載入", "pane.failed": "此處內容載入失敗：{error}"},
  "en-US": {"pane.language": "日本語", "pane.retry": "Reload", "pane.failed": "Could not load this part: {error}"},
  "ja-JP": {"pane.language": "日本語", "pane.retry": "再読み込み", "pane.failed": "この部分を読み込めませんでした：{error}"}
})";

// A clean view: catalogue texts, comments, stderr diagnostics, marked data and plain English.
constexpr const char* kView = R"(#include <iostream>
// 注释里的中文不算
/* 多行
   注释 */
const char* kRetry = "重新加载";
const char* kJapanese = "日本語";  // a name in its own script, the same in every language
std::string failed(const std::string& e) { return "此处内容加载失败：" + e; }
void log(int n) {
  std::cerr << "[Pane] 读取失败：" << n << "\n";
  std::fprintf(stderr, "窗口未就绪\n");
}
void report(const char* what) { std::fprintf(stderr, "%s\n", what); }
void draw() { report("绘制失败"); }
const std::string kLine = "[Files] 无法同步目录 ";
void warn() {
  std::string line = "关闭设置窗口失败\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}
const char* kRaw = R"x(plain "text")x";
char kQuote = '"';
int kBig = 1'000;
const char* kFont = "<w:rFonts w:eastAsia=\"宋体\"/>";  // not a message: a font's name
// not a message: a shaping sample, never shown
const char* kSample = R"y(中文
样例)y";
)";

struct CheckRun {
  int exit_code;
  std::string err;
};

// The script comes from the source tree, but --root points it at the temporary tree, so the
// project's own views and catalogues do not affect the result.
CheckRun check(const TempDir& tree) {
  const auto script = std::filesystem::path(KOVA_SOURCE_DIR) / "scripts" / "check-messages.py";
  auto r = kova::test::run_process("/usr/bin/python3", {script.string(), "--root", tree.path().string()});
  return {r.exit_code, r.err};
}

TEST(MessageCheck, CleanTreePasses) {
  TempDir tree;
  tree.write("resources/translations/application.json", kCatalogue);
  tree.write("src/pane_view/pane.cpp", kView);
  const CheckRun r = check(tree);
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

// Each case brings one kind of fault into the passing tree. The marker cases fix where "not a
// message:" counts: on the literal's own line or on a comment line directly above, and with a
// reason after the colon. Being the same in every language is refused as a reason, in either
// place.
TEST(MessageCheck, FaultsAreNamed) {
  struct Case {
    const char* name;
    const char* file;
    const char* text;       // appended to the file (or replacing the catalogue)
    const char* reported;   // part of the report
  };
  const Case cases[] = {
      {"Chinese literal in a view", "src/pane_view/pane.cpp", "const char* kBusy = \"正在读取文档…\";\n",
       "src/pane_view/pane.cpp:26: not a catalogue text: \"正在读取文档…\""},
      {"literal split over lines", "src/pane_view/pane.cpp", "const char* kLong = \"正在\"\n    \"读取\";\n",
       "not a catalogue text: \"正在读取\""},
      {"kana in a raw literal", "src/editor_view/view.h", "auto s = R\"(ひらがな)\";\n", "ひらがな"},
      {"escaped newline kept", "src/editor_view/view.h", "auto s = \"> [!WARNING]\\n> 警告内容\";\n",
       "\"> [!WARNING]\\n> 警告内容\""},
      {"marker without a reason", "src/pane_view/pane.cpp", "const char* kA = \"未说明\";  // not a message:\n",
       "not a catalogue text: \"未说明\""},
      {"marker two lines above", "src/pane_view/pane.cpp", "// not a message: a sample\n\nconst char* kB = \"隔行\";\n",
       "not a catalogue text: \"隔行\""},
      {"marker behind code above", "src/pane_view/pane.cpp",
       "int x = 0;  // not a message: a sample\nconst char* kC = \"上一行\";\n", "not a catalogue text: \"上一行\""},
      {"the same in every language is no reason", "src/pane_view/pane.cpp",
       "const char* kE = \"刚刚\";  // not a message: the label is the same in every language\n",
       "not a catalogue text: \"刚刚\""},
      {"nor above the literal", "src/pane_view/pane.cpp",
       "// not a message: the service text, shown unchanged in every interface language\nconst char* kF = \"缓存\";\n",
       "not a catalogue text: \"缓存\""},
      {"marker on the line below", "src/pane_view/pane.cpp", "const char* kD = \"下一行\";\n// not a message: a sample\n",
       "not a catalogue text: \"下一行\""},
      {"missing language", "resources/translations/application.json",
       R"({"zh-CN": {"a.b": "好"}, "zh-TW": {"a.b": "好"}, "en-US": {"a.b": "Good"}})",
       "application.json: a.b: missing ja-JP"},
      {"placeholders differ", "resources/translations/application.json",
       R"({"zh-CN": {"a.b": "{n} 字"}, "zh-TW": {"a.b": "{n} 字"}, "en-US": {"a.b": "{count} words"},
           "ja-JP": {"a.b": "{n} 文字"}})",
       "application.json: a.b: placeholders differ"},
      {"Chinese in English", "resources/translations/application.json",
       R"({"zh-CN": {"a.b": "好"}, "zh-TW": {"a.b": "好"}, "en-US": {"a.b": "好 Good"}, "ja-JP": {"a.b": "良い"}})",
       "application.json: a.b: en-US text holds CJK characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case keeps one case's fault from showing up in the next one's report.
    TempDir tree;
    tree.write("resources/translations/application.json", kCatalogue);
    tree.write("src/pane_view/pane.cpp", kView);
    const std::string file = c.file;
    // A catalogue case replaces the whole file, so the view's literals lose their entries too. The
    // report may then hold more than the expected fault.
    if (file.starts_with("resources/")) {
      tree.write(file, c.text);
    } else {
      // The earlier write is repeated with the text added at the end. Only pane.cpp has content to
      // keep; view.h starts empty.
      const std::string before = file == "src/pane_view/pane.cpp" ? kView : "";
      tree.write(file, before + c.text);
    }
    const CheckRun r = check(tree);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    // The report is searched for a part, not compared whole, so cases can leave out the file and
    // line.
    EXPECT_NE(r.err.find(c.reported), std::string::npos) << r.err;
  }
}

}  // namespace
