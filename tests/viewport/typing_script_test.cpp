// Typing as people type, through kova-tool view --script with one key event per character:
// every typed character is kept, Enter then Backspace gives the text back, a double click beside
// a line never selects its break, leaving a quote or a list leaves the structure the user made,
// and a key that arrives while an edit is still being confirmed waits for it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "view_script.h"

namespace kova::window_panes {
namespace {

std::string typing_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::vector<std::string> kSource{"--mode", "source"};

TEST(TypingScript, TheSavedBytesAreWhatWasTyped) {
  const std::string zwnj = "\u200C", zwj = "\u200D", rlm = "\u200F", shy = "\u00AD";
  const std::string family = "\U0001F468" + zwj + "\U0001F469" + zwj + "\U0001F467";
  const std::string lines = "Alpha beta gamma\ndelta epsilon.\n\nNext para.\n";
  struct Case {
    const char* name;
    std::string text;
    std::string script;
    std::string want;
    std::vector<std::string> extra = {};
  } cases[] = {
      // Format characters are text: Persian needs the non-joiner, emoji the joiner.
      {"a zero-width non-joiner", "", "type \"mi" + zwnj + "ravam\"\n", "mi" + zwnj + "ravam"},
      {"a family joined by zero-width joiners", "", "type \"" + family + "\"\n", family},
      {"a right-to-left mark and a soft hyphen", "", "type \"a" + rlm + "b" + shy + "c\"\n",
       "a" + rlm + "b" + shy + "c"},
      {"source mode: format characters", "", "type \"mi" + zwnj + "ravam " + family + "\"\n",
       "mi" + zwnj + "ravam " + family, kSource},
      {"an input method's commit with a non-joiner", "", "compose \"m\" \"mi" + zwnj + "\"\ntype ravam\n",
       "mi" + zwnj + "ravam"},
      // A control character a key sends (Ctrl+A's ^A reaching the text path) is no text.
      {"a control character is refused", "ab\n", "press ctrl-end\ntype \"\\u0001\"\ntype c\n", "abc\n"},
      // Enter before a blank, then Backspace: the original bytes, never two words glued.
      {"Enter and Backspace before a blank", "One two, three four.\n",
       "goto 8\npress enter\npress backspace\n", "One two, three four.\n"},
      {"Enter before a blank starts the paragraph at its text", "One two, three four.\n",
       "goto 8\npress enter\ntype X\n", "One two, \n\nXthree four.\n"},
      {"Enter and undo before a blank", "One two, three four.\n", "goto 8\npress enter\npress ctrl-z\n",
       "One two, three four.\n"},
      {"Enter and Backspace in a list item before a blank", "- One two, three four.\n",
       "goto 10\npress enter\npress backspace\n", "- One two, three four.\n"},
      // A double click right of a line's end selects the word before it; bold writes no tags.
      {"double click right of a line's end, then bold", lines, "dblclick 500 40\npress ctrl-b\n",
       "Alpha beta **gamma**\ndelta epsilon.\n\nNext para.\n"},
      {"bold over a selected line break does nothing", lines, "goto 16\npress shift-right\npress ctrl-b\n", lines},
      {"bold over a selected blank does nothing", lines, "goto 5\npress shift-right\npress ctrl-b\n", lines},
      // Leaving a quote or a list by Enter on an empty line.
      {"leaving a quote", "> Eat well.\n", "press ctrl-end\npress enter\npress enter\ntype After.\n",
       "> Eat well.\n\nAfter.\n"},
      {"source mode: leaving a list", "", "type \"- apples\"\npress enter\ntype pears\npress enter\npress enter\n"
       "type \"After the list.\"\n", "- apples\n- pears\n\nAfter the list.", kSource},
      // A list typed from empty: a marker typed as the whole first nested item replaces its
      // number, Shift+Tab goes on with the parent's numbers, Enter on the empty item leaves.
      {"a README's steps typed from empty", "",
       "type \"1. Download\"\npress enter\ntype \"Unpack it:\"\npress enter\npress tab\ntype \"- on Linux\"\n"
       "press enter\ntype \"on macOS\"\npress enter\npress shift-tab\ntype Start.\npress enter\npress enter\n"
       "type After.\n",
       "1. Download\n2. Unpack it:\n   - on Linux\n   - on macOS\n3. Start.\n\nAfter."},
      {"a number typed as the first nested item of a bullet", "",
       "type \"- a\"\npress enter\npress tab\ntype \"1. b\"\npress enter\ntype c\npress shift-tab\npress enter\n"
       "press enter\ntype d\n",
       "- a\n  1. b\n- c\n\nd"},
      {"Shift+Tab out of a nested numbered list", "1. Download\n2. Unpack it:\n   1. on Linux\n",
       "press ctrl-end\npress shift-tab\n", "1. Download\n2. Unpack it:\n3. on Linux\n"},
      // The source text's Tab on a list line gives the rendered view's bytes; elsewhere an indent.
      {"source mode: Tab nests a numbered item and renumbers it", "1. Download\n2. Unpack it:\n3. on Linux\n",
       "goto 27\npress tab\n", "1. Download\n2. Unpack it:\n   1. on Linux\n", kSource},
      {"source mode: Tab then Shift+Tab on a numbered item", "1. Download\n2. Unpack it:\n3. on Linux\n",
       "goto 27\npress tab\npress shift-tab\n", "1. Download\n2. Unpack it:\n3. on Linux\n", kSource},
      {"source mode: Tab on a bullet under a numbered item", "1. Download\n- on Linux\n",
       "goto 14\npress tab\n", "1. Download\n   - on Linux\n", kSource},
      {"source mode: Tab on the first item changes nothing", "1. Download\n2. Unpack it:\n",
       "goto 3\npress tab\n", "1. Download\n2. Unpack it:\n", kSource},
      {"source mode: Tab in a paragraph indents", "Some text\n", "goto 0\npress tab\n", "  Some text\n", kSource},
      // Nothing to choose in the emoji list: Enter breaks the line.
      {"Enter while the emoji list has no candidate", "", "type \"Happy :smile\"\npress enter\ntype day.\n",
       "Happy :smile\n\nday."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kova::test::TempDir dir;
    const auto file = dir.write("doc.md", c.text);
    const auto out = run_view_script(file.string(), "wait 200\n" + c.script + "save\n", c.extra);
    ASSERT_FALSE(out.empty());
    for (const auto& l : out) EXPECT_TRUE(l["ok"].get<bool>()) << l.dump();
    EXPECT_FALSE(out.back().contains("status")) << out.back().dump();
    // Text typed into an empty file is saved ending with a line break, as a new document's is.
    EXPECT_EQ(typing_bytes(file), c.text.empty() && !c.want.empty() && c.want.back() != '\n' ? c.want + "\n" : c.want);
  }
}

// The list typed from empty reads, for another Markdown reader, with the nesting the view draws.
TEST(TypingScript, ATypedListReadsElsewhereAsDrawn) {
  kova::test::TempDir dir;
  const auto file = dir.write("doc.md", "");
  const auto out = run_view_script(
      file.string(),
      "wait 200\ntype \"1. Download\"\npress enter\ntype \"Unpack it:\"\npress enter\npress tab\n"
      "type \"- on Linux\"\npress enter\ntype \"on macOS\"\npress enter\npress shift-tab\ntype Start.\n"
      "press enter\npress enter\ntype After.\nsave\n");
  for (const auto& l : out) EXPECT_FALSE(l.contains("status")) << l.dump();
  kova::test::ProcessOptions options;
  options.stdin_data = typing_bytes(file);
  const auto html = kova::test::run_process("/usr/bin/cmark-gfm", {}, options);
  ASSERT_EQ(html.exit_code, 0) << html.err;
  EXPECT_EQ(html.out,
            "<ol>\n<li>Download</li>\n<li>Unpack it:\n<ul>\n<li>on Linux</li>\n<li>on macOS</li>\n</ul>\n</li>\n"
            "<li>Start.</li>\n</ol>\n<p>After.</p>\n");
}

// Tab right after Enter, before the host has confirmed the Enter's edit: the key waits for the
// edit and runs in order with the letters after it, with no refusal.
TEST(TypingScript, AKeyDuringAnUnconfirmedEditWaitsForIt) {
  struct Case {
    const char* name;
    std::string script;
    std::string want;
  } cases[] = {
      {"Tab after Enter in a list", "quick press enter\nquick press tab\ntype x\n", "- apples\n- pears\n  - x\n"},
      {"Shift+Tab after Tab in a list", "quick press enter\nquick press tab\nquick press shift-tab\ntype x\n",
       "- apples\n- pears\n- x\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kova::test::TempDir dir;
    const auto file = dir.write("doc.md", "- apples\n- pears\n");
    const auto out = run_view_script(file.string(), "wait 200\ngoto 16\n" + c.script + "save\n");
    ASSERT_FALSE(out.empty());
    for (const auto& l : out) {
      EXPECT_TRUE(l["ok"].get<bool>()) << l.dump();
      EXPECT_FALSE(l.contains("status")) << l.dump();
    }
    EXPECT_EQ(typing_bytes(file), c.want);
  }
}

}  // namespace
}  // namespace kova::window_panes
