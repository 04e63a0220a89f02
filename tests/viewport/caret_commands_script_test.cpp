// The Paragraph and Format menus' and the toolbar's editing steps at a bare caret, through
// kova-tool view --script: a new block goes beside the caret's heading, paragraph or item and
// never cuts its word, and every command either acts or says why it cannot.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "view_script.h"

namespace kova::window_panes {
namespace {

const std::string kCaretDoc =
    "# Garden notes\n\nSome text here.\n\n- apples and pears\n- plums\n\n| a | b |\n|---|---|\n| one | two |\n";
// Bare carets inside a word of the heading ("no|tes"), of a list item ("app|les") and of a
// table cell ("o|ne").
constexpr uint64_t kCaretInHeading = 11, kCaretInItem = 38, kCaretInCell = 84;

std::string caret_saved_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each run of ASCII letters and how often it occurs.
std::map<std::string, int> caret_words_of(const std::string& text) {
  std::map<std::string, int> out;
  std::string word;
  for (char c : text + " ") {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      word += c;
    } else if (!word.empty()) {
      ++out[word];
      word.clear();
    }
  }
  return out;
}

struct CaretStepRun {
  std::string saved;
  nlohmann::json step;  // the step's answer line
  uint64_t caret = 0;
  bool draft_open = false;
};

CaretStepRun run_caret_step(const std::string& step, uint64_t at) {
  kova::test::TempDir dir;
  const auto file = dir.write("doc.md", kCaretDoc);
  const auto out = run_view_script(file.string(), "wait 200\ngoto " + std::to_string(at) + "\nstep " + step +
                                                      "\nwait 100\ncaret\nsave\n");
  CaretStepRun r;
  for (const auto& l : out) {
    // A formula's editor opened at the caret holds the save until it closes.
    if (l["cmd"] == "save" && !l["ok"].get<bool>()) {
      r.draft_open = true;
      continue;
    }
    EXPECT_TRUE(l["ok"].get<bool>()) << l.dump();
    if (l["cmd"] == "step") r.step = l;
    if (l["cmd"] == "caret") r.caret = l["head"].get<uint64_t>();
  }
  r.saved = caret_saved_bytes(file);
  return r;
}

TEST(CaretCommands, ABlockGoesBesideTheCaretsBlock) {
  const std::string head = "# Garden notes\n\n", para = "Some text here.\n\n", items = "- apples and pears\n- plums\n";
  const std::string table = "\n| a | b |\n|---|---|\n| one | two |\n";
  struct Case {
    const char* step;
    uint64_t at;
    std::string want;
  } cases[] = {
      {"code-block", kCaretInHeading, head + "```ts\n\n```\n\n" + para + items + table},
      {"details", kCaretInHeading, head + "<details>\n<summary></summary>\n\n\n</details>\n\n" + para + items + table},
      {"toc", kCaretInHeading, head + "<!-- toc -->\n- [Garden notes](#garden-notes)\n<!-- /toc -->\n\n" + para + items + table},
      // At the start of a block's text the block goes before it.
      {"code-block", 2, "```ts\n\n```\n\n" + head + para + items + table},
      {"code-block", 16, head + "```ts\n\n```\n\n" + para + items + table},
      // In an item the block follows the item's text; the item keeps its word.
      {"callout", kCaretInItem, head + para + "- apples and pears\n\n> [!NOTE]\n> \n\n- plums\n" + table},
      {"code-block", kCaretInItem, head + para + "- apples and pears\n  \n  ```ts\n  \n  ```\n\n- plums\n" + table},
      // A footnote's reference follows the caret's word.
      {"footnote", kCaretInItem, head + para + "- apples[^1] and pears\n- plums\n" + table + "\n[^1]: \n"},
      {"footnote", kCaretInHeading, "# Garden notes[^1]\n\n" + para + items + table + "\n[^1]: \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.step) + " at " + std::to_string(c.at));
    const CaretStepRun r = run_caret_step(c.step, c.at);
    EXPECT_FALSE(r.draft_open);
    EXPECT_EQ(r.saved, c.want);
  }
}

// Every step at the three carets: no word of the document is cut, and the step changes the
// text, moves the caret (a format waiting for the first letter, an object's editor) or says why.
TEST(CaretCommands, EveryCommandActsOrSaysWhyAndKeepsWordsWhole) {
  const char* steps[] = {"bold",          "italic",        "inline-code",     "strike",         "underline",
                         "highlight",     "superscript",   "subscript",       "clear-formatting", "paragraph",
                         "heading-1",     "heading-2",     "heading-3",       "heading-4",      "heading-5",
                         "heading-6",     "promote-heading", "demote-heading", "quote",          "bullet-list",
                         "task-list",     "ordered-list",  "callout",         "details",        "rule",
                         "code-block",    "display-math",  "footnote",        "toc"};
  const auto before = caret_words_of(kCaretDoc);
  for (const uint64_t at : {kCaretInHeading, kCaretInItem, kCaretInCell}) {
    for (const char* step : steps) {
      SCOPED_TRACE(std::string(step) + " at " + std::to_string(at));
      const CaretStepRun r = run_caret_step(step, at);
      const auto after = caret_words_of(r.saved);
      for (const auto& [word, n] : before) EXPECT_GE(after.count(word) ? after.at(word) : 0, n) << word;
      const bool said = r.step.contains("status") || r.step.contains("notice");
      EXPECT_TRUE(r.saved != kCaretDoc || r.caret != at || said || (r.draft_open && std::string(step) == "display-math"))
          << r.step.dump();
    }
  }
}

// In a table cell the commands that cannot act there say so in plain words.
TEST(CaretCommands, ATableCellSaysWhy) {
  struct Case {
    const char* step;
    const char* why;
  } cases[] = {
      {"heading-2", "表格单元格内不能使用标题"},
      {"promote-heading", "表格单元格内不能使用标题"},
      {"bullet-list", "表格单元格内不能使用列表"},
      {"ordered-list", "表格单元格内不能使用列表"},
      {"task-list", "表格单元格内不能使用列表"},
      {"toc", "表格单元格内不能插入脚注或目录"},
      {"footnote", "表格单元格内不能插入脚注或目录"},
      {"code-block", "当前格式或容器内不能安全插入此块；原文已保留"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    const CaretStepRun r = run_caret_step(c.step, kCaretInCell);
    EXPECT_FALSE(r.draft_open);
    EXPECT_EQ(r.saved, kCaretDoc);
    const std::string shown = r.step.dump();
    EXPECT_NE(shown.find(c.why), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace kova::window_panes
