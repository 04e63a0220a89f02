// Everyday editing through kova-tool view --script, as a user drives the document area: the
// bytes saved after Enter, paste, clicks anywhere in a pane and keys in source mode, and a
// property run of seeded random scripts (no keystroke lost or doubled, saving keeps the text
// shown, undo to the start gives the original bytes back).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "temp_dir.h"
#include "view_script.h"

namespace kova::window_panes {
namespace {

using Json = nlohmann::json;

std::vector<Json> editing_script_run(const std::string& file, const std::string& script,
                                     std::vector<std::string> extra = {}) {
  return run_view_script(file, script, std::move(extra), std::chrono::seconds(600));
}

std::string editing_script_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bytes a save writes for what a case meant: text typed into an empty file is saved ending
// with a line break, as a new document's is.
std::string saved_form(const std::string& start, const std::string& want) {
  return start.empty() && !want.empty() && want.back() != '\n' ? want + "\n" : want;
}

// Runs a case's keys on a file holding its text and saves: every answer is ok and the saved
// bytes are what the case meant. `after` goes after the save; `quiet` also asks that the last
// answer carries no notice.
template <class Case>
void expect_saved(const Case& c, const std::string& after = "", bool quiet = false) {
  SCOPED_TRACE(c.name);
  kova::test::TempDir dir;
  const auto file = dir.write("doc.md", c.text);
  std::vector<std::string> extra;
  if constexpr (requires { c.extra; }) extra = c.extra;
  const std::string script = "wait 200\n" + c.script + "save\n" + after;
  const std::vector<Json> lines = editing_script_run(file.string(), script, extra);
  ASSERT_FALSE(lines.empty());
  for (const auto& l : lines) EXPECT_TRUE(l["ok"].get<bool>()) << l.dump();
  if (quiet) EXPECT_FALSE(lines.back().contains("status")) << lines.back().dump();
  EXPECT_EQ(editing_script_bytes(file), saved_form(c.text, c.want));
}

TEST(EditingScript, TheSavedBytesAreWhatTheUserTyped) {
  struct Case {
    const char* name;
    std::string text;
    std::string script;
    std::string want;
    std::vector<std::string> extra = {};
  } cases[] = {
      {"Enter starts a paragraph", "",
       "type Alpha\npress enter\ntype Beta\npress enter\ntype Gamma\n", "Alpha\n\nBeta\n\nGamma"},
      {"Enter in a CR LF document", "Alpha\r\n", "press ctrl-end\npress enter\ntype Beta\n",
       "Alpha\r\n\r\nBeta\r\n"},
      {"Ctrl+End at a final line feed types into the last line", "Hi\n", "press ctrl-end\ntype !\n", "Hi!\n"},
      {"Enter on an empty middle item ends the list there", "- one\n- new item\n- \n- two\n",
       "press ctrl-home\npress down\npress down\npress enter\ntype after\n", "- one\n- new item\n\nafter\n\n- two\n"},
      {"Ctrl+V pastes lines in the document's line endings", "x\r\ny\r\n",
       "press ctrl-home\npress right\nclip \"a\\nb\"\npress ctrl-v\n", "xa\r\nb\r\ny\r\n"},
      {"Ctrl+V in a table cell escapes a pipe", "| A | B |\n| --- | --- |\n| x1 | y1 |\n",
       "press ctrl-end\npress left\nclip \"|z\"\npress ctrl-v\n",
       "| A | B |\n| --- | --- |\n| x1 | y1\\|z |\n"},
      {"a click in the top padding keeps the keyboard", "Hi\n\nSecond\n",
       "click 500 40\ntype A\nclick 500 3\ntype BBB\n", "BBBHiA\n\nSecond\n"},
      {"a click below the last line keeps the keyboard", "Hi\n\nSecond\n", "click 500 880\ntype Z\n",
       "Hi\n\nSecondZ\n"},
      // A press while the host still answers the keys before it waits for that answer; it is
      // never dropped, wherever it lands.
      {"a quick click below the last line after typing", "Hi\n\nSecond\n",
       "goto 2\nquick type D\nclick 500 880\ntype E\n", "HiD\n\nSecondE\n"},
      {"a quick click on a line after typing", "Hi\n\nSecond\n", "goto 2\nquick type D\nclick 40 100\ntype E\n",
       "HiD\n\nESecond\n"},
      {"a quick click in the top padding after typing", "Hi\n\nSecond\n",
       "goto 2\nquick type D\nquick click 500 3\ntype E\n", "EHiD\n\nSecond\n"},
      {"blanks typed before a nested list stay where the caret is", "* item\n  * sub\n",
       "goto 6\npress end\ntype a\ntype \" \"\ntype b\ntype \" \"\ntype c\n", "* itema b c\n  * sub\n"},
      {"blanks typed before a nested numbered list stay where the caret is", "1. item\n   1. sub\n",
       "goto 7\npress end\ntype \" x \"\ntype y\n", "1. item x y\n   1. sub\n"},
      {"source mode: Tab, bold and a heading", "line\n", "press ctrl-home\npress tab\npress shift-end\npress ctrl-b\n",
       "  **line**\n", {"--mode", "source"}},
      {"source mode: Enter in a CR LF document", "a\r\nb\r\n", "press ctrl-home\npress end\npress enter\ntype c\n",
       "a\r\nc\r\nb\r\n", {"--mode", "source"}},
      // Keys that arrive while the host still answers the first one wait in the second pane's
      // view; the host's answers must reach that view, not the first pane's.
      {"split mode: quick keys after a source edit", "# Title\n\nFirst paragraph of words.\n\nLast line.\n",
       "mode source\ntype abc\nmode split\ntype xyz\n", "# abcxyzTitle\n\nFirst paragraph of words.\n\nLast line.\n"},
      // Enter over a selected paragraph break writes the same bytes: nothing to commit, and the
      // keys after it still edit.
      {"Enter over a selected paragraph break", "para\n\naaa\nbbb\n",
       "press ctrl-end\npress home\npress enter\npress backspace\npress shift-left\npress enter\ntype X\n",
       "para\n\naaa\n\nXbbb\n"},
      // Leaving split mode hides the divider; the keyboard must not stay with it.
      {"command keys after source, split and source again", "# Title\n",
       "mode source\nmode split\nmode source\npress right\npress enter\nclip \"P\"\npress ctrl-v\n",
       "# T\nPitle\n"},
      // The divider keeps its arrow keys; text typed after a press on it goes to the caret.
      {"split mode: text typed after a press on the divider", "Hi\n", "mode split\nclick 490 300\ntype abc\n",
       "abcHi\n"},
      // Shift+Left from the stop after a table or code block that ends the document selects
      // only the row's last pipe or the closing fence: typing, pasting or deleting keeps them.
      {"typing over the stop after a closing table", "| A |\n| --- |\n| x |\n",
       "press ctrl-end\npress shift-left\ntype ab\n", "| A |\n| --- |\n| xab |\n"},
      {"Backspace over the stop after a closing table", "| A |\n| --- |\n| x |\n",
       "press ctrl-end\npress shift-left\npress backspace\ntype q\n", "| A |\n| --- |\n| xq |\n"},
      {"typing over the stop after a closing code block", "```\ncode\n```\n",
       "press ctrl-end\npress shift-left\ntype ab\n", "```\ncodeab\n```\n"},
      {"Ctrl+V over the stop after a closing code block", "```\ncode\n```\n",
       "press ctrl-end\npress shift-left\nclip \"P\"\npress ctrl-v\n", "```\ncodeP\n```\n"},
      {"typing over all of a document that ends with a table", "| A |\n| --- |\n| x |\n", "press ctrl-a\ntype a\n",
       "a"},
      // Keys the divider does not take itself go to the caret too: Ctrl+V, Enter, Backspace.
      // After undo and redo the caret and what is typed go where the redone document puts them.
      {"typing after a redo goes to the caret", "AAA first\n\nBBB second\n",
       "press ctrl-end\ntype \" ccc\"\npress ctrl-z\npress ctrl-y\npress up\ntype wxyz\n",
       "AAA firstwxyz\n\nBBB second ccc\n"},
      {"Shift+Up after a redo selects from the caret", "AAA first\n\nBBB second\n",
       "press ctrl-end\ntype \" ccc\"\npress ctrl-z\npress ctrl-y\npress shift-up\ntype x\n",
       "AAA firstx\n"},
      // A drag from the page's left padding selects from the line beside it.
      {"a drag from the left padding selects", "First paragraph with words.\n\nSecond paragraph here.\n",
       "drag 4 40 900 40\ntype X\n", "X\n\nSecond paragraph here.\n"},
      // Spaces typed at the end of an item's line that a nested list follows stay where typed.
      {"spaces typed in an item above a nested list", "* item\n  * sub\n",
       "press ctrl-home\npress end\ntype \"a b c\"\n", "* itema b c\n  * sub\n"},
      {"spaces typed in a numbered item above a nested list", "1. item\n   1. sub\n",
       "press ctrl-home\npress end\ntype \"a b c\"\n", "1. itema b c\n   1. sub\n"},
      {"split mode: keys pressed after a press on the divider", "Hi\n",
       "mode split\nclick 503 298\nclip \"P\"\npress ctrl-v\nclick 503 298\npress enter\nclick 503 298\npress backspace\n"
       "click 503 298\npress ctrl-v\n",
       "PPHi\n"},
  };
  for (const auto& c : cases) expect_saved(c, "source\n", true);
}

// Format keys over a selection: the selected text is never lost, and a line break at the
// selection's end stays outside the markers.
TEST(EditingScript, FormatKeysOverASelectionKeepItsText) {
  const std::string five_right = "press shift-right\npress shift-right\npress shift-right\npress shift-right\n"
                                 "press shift-right\n";
  struct Case {
    const char* name;
    std::string text;
    std::string script;
    std::string want;
  } cases[] = {
      {"rule over a selected word", "Hello world here.\n", "goto 6\n" + five_right + "press ctrl-shift-h\ntype x\n",
       "Hello world here.\n\n---\n\nx\n\n"},
      {"rule over the whole document", "One here.\n\nTwo here.\n", "press ctrl-a\npress ctrl-shift-h\n",
       "One here.\n\nTwo here.\n\n---\n\n"},
      {"rule over words in a quote", "> quoted words\n\nafter\n", "goto 3\npress shift-right\npress ctrl-shift-h\n",
       "> quoted words\n\n---\n\nafter\n"},
      {"inline code over a line and its line feed", "Hello world here.\n", "press ctrl-a\npress ctrl-`\n",
       "`Hello world here.`\n"},
      {"inline code over a line of two", "Hello world here.\nSecond line.\n",
       "press ctrl-home\npress shift-down\npress ctrl-`\n", "`Hello world here.`\nSecond line.\n"},
      {"bold over a line of two", "Hello world here.\nSecond line.\n",
       "press ctrl-home\npress shift-down\npress ctrl-b\n", "**Hello world here.**\nSecond line.\n"},
      {"italic over a line of two", "Hello world here.\nSecond line.\n",
       "press ctrl-home\npress shift-down\npress ctrl-i\n", "*Hello world here.*\nSecond line.\n"},
      {"strike over a line of two", "Hello world here.\nSecond line.\n",
       "press ctrl-home\npress shift-down\npress alt-shift-5\n", "~~Hello world here.~~\nSecond line.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kova::test::TempDir dir;
    const auto file = dir.write("doc.md", c.text);
    const auto lines = editing_script_run(file.string(), "wait 200\n" + c.script + "save\nsource\n");
    ASSERT_FALSE(lines.empty());
    for (const auto& l : lines) EXPECT_TRUE(l["ok"].get<bool>()) << l.dump();
    EXPECT_EQ(editing_script_bytes(file), c.want);
  }
}

// Keys at a block's edge keep the blocks around it: Enter leaves a list that link definitions
// follow, Delete and Backspace between a paragraph and a table, list, code block, rule, heading,
// definition or formula never make the block's syntax text, Enter inside a formula adds one line
// of it, Enter at a first sub-item keeps the item's text a text, and spaces typed at a cell's
// end stay.
TEST(EditingScript, KeysAtABlocksEdgeKeepItsSyntax) {
  const std::string table = "| A | B |\n|---|---|\n| 1 | 2 |\n";
  const std::string cells = "| A | B |\n| --- | --- |\n| one | two |\n";
  const std::string end_of_one = "goto " + std::to_string(cells.find("one") + 3) + "\n";
  struct Case {
    const char* name;
    std::string text;
    std::string script;
    std::string want;
  } cases[] = {
      {"Enter twice leaves a list that definitions follow",
       "Options:\n\n* First item\n* Second item\n\n[x]: https://example.com\n",
       "press ctrl-end\npress enter\npress enter\ntype Para\n",
       "Options:\n\n* First item\n* Second item\n\nPara\n\n[x]: https://example.com\n"},
      {"Enter twice leaves a numbered list that definitions follow",
       "1. one\n2. two\n\n[x]: https://example.com\n[y]: https://example.org\n",
       "press ctrl-end\npress enter\npress enter\ntype Para\n",
       "1. one\n2. two\n\nPara\n\n[x]: https://example.com\n[y]: https://example.org\n"},
      {"Delete before a table keeps it", "Alpha para.\n\n" + table, "press ctrl-home\npress end\npress delete\ntype X\n",
       "Alpha para.X\n\n" + table},
      {"Delete before a code block keeps it", "Alpha para.\n\n```\ncode\n```\n",
       "press ctrl-home\npress end\npress delete\ntype X\n", "Alpha para.X\n\n```\ncode\n```\n"},
      {"Delete before a list joins its first item", "Alpha para.\n\n- item one\n- item two\n",
       "press ctrl-home\npress end\npress delete\ntype X\n", "Alpha para.Xitem one\n\n- item two\n"},
      {"Delete before a one-item list joins the item", "Alpha para.\n\n1. item one\n\nOmega.\n",
       "press ctrl-home\npress end\npress delete\ntype X\n", "Alpha para.Xitem one\n\nOmega.\n"},
      {"Backspace after a table goes into its last cell", table + "\nOmega para.\n",
       "press ctrl-end\npress home\npress backspace\ntype X\n", "| A | B |\n|---|---|\n| 1 | 2X |\n\nOmega para.\n"},
      {"Backspace after a code block goes into its last line", "```\ncode\n```\n\nOmega para.\n",
       "press ctrl-end\npress home\npress backspace\ntype X\n", "```\ncodeX\n```\n\nOmega para.\n"},
      {"Delete before a rule keeps it", "Before para.\n\n---\n\nAfter para.\n",
       "press ctrl-home\npress end\npress delete\ntype X\n", "Before para.X\n\n---\n\nAfter para.\n"},
      {"Delete before a heading joins its text", "Before para.\n\n## Heading two\n",
       "press ctrl-home\npress end\npress delete\ntype X\n", "Before para.XHeading two\n"},
      {"Delete before a definition keeps it", "Before para.\n\n[r]: https://example.com/r\n\nSee [the link][r].\n",
       "press ctrl-home\npress end\npress delete\ntype X\n",
       "Before para.X\n\n[r]: https://example.com/r\n\nSee [the link][r].\n"},
      {"Delete before a formula keeps it", "Before para.\n\n$$\na+b\n$$\n",
       "press ctrl-home\npress end\npress delete\ntype X\n", "Before para.X\n\n$$\na+b\n$$\n"},
      {"Enter inside a formula adds one line", "$$\na+b\n$$\n", "goto 4\npress enter\ntype c\n", "$$\na\nc+b\n$$\n"},
      {"Shift+Enter inside a formula adds one line", "$$\na+b\n$$\n", "goto 4\npress shift-enter\ntype c\n",
       "$$\na\nc+b\n$$\n"},
      {"a letter after a rule starts a paragraph of its own", "Before para.\n\n---\n\nAfter para.\n",
       "goto 17\ntype q\ntype r\n", "Before para.\n\n---\n\nqr\n\nAfter para.\n"},
      {"a letter before a comment starts a paragraph of its own", "Before para.\n\n<!-- note -->\n\nAfter para.\n",
       "goto 14\ntype q\n", "Before para.\n\nq\n\n<!-- note -->\n\nAfter para.\n"},
      {"a letter after a comment starts a paragraph of its own", "Before para.\n\n<!-- note -->\n\nAfter para.\n",
       "goto 27\ntype q\ntype r\n", "Before para.\n\n<!-- note -->\n\nqr\n\nAfter para.\n"},
      {"a comment deleted whole leaves one blank line", "Plain words here.\n\n<!-- My note -->\n\nAfter words.\n",
       "goto 19\npress delete\n", "Plain words here.\n\nAfter words.\n"},
      {"a comment deleted whole by Backspace leaves one blank line",
       "Plain words here.\n\n<!-- My note -->\n\nAfter words.\n", "goto 35\npress backspace\n",
       "Plain words here.\n\nAfter words.\n"},
      {"Enter after a picture typed as a paragraph adds one blank line", "",
       "type \"![s](../pics/small.png)\"\npress enter\ntype x\n", "![s](../pics/small.png)\n\nx"},
      {"Enter right after a typed rule adds nothing", "Intro.\n",
       "press ctrl-end\npress enter\ntype -\ntype -\ntype -\npress enter\ntype After\n", "Intro.\n\n---\n\nAfter\n"},
      {"Enter at a formula's last line end adds the line the next letter goes on", "$$\na+b\n$$\n",
       "goto 6\npress enter\ntype c\n", "$$\na+b\nc\n$$\n"},
      {"Shift+Enter at a formula's last line end adds the line the next letter goes on", "$$\na+b\n$$\n\nAfter.\n",
       "goto 6\npress shift-enter\ntype c\n", "$$\na+b\nc\n$$\n\nAfter.\n"},
      {"Enter at a formula's middle line end", "$$\na+b\nc+d\n$$\n", "goto 6\npress enter\ntype x\n",
       "$$\na+b\nx\nc+d\n$$\n"},
      {"Backspace takes back the formula line Enter opened", "$$\na+b\n$$\n",
       "goto 6\npress enter\npress backspace\ntype c\n", "$$\na+bc\n$$\n"},
      {"Enter at a first sub-item's start keeps the item above", "Before para.\n\n- outer\n  - inner\n\nAfter para.\n",
       "goto 26\npress enter\ntype X\n", "Before para.\n\n- outer\n  - Xinner\n\nAfter para.\n"},
      {"spaces typed at a cell's end stay", cells,
       end_of_one + "type \" \"\ntype dakamo\ntype \" \"\ntype lekimu\n",
       "| A | B |\n| --- | --- |\n| one dakamo lekimu | two |\n"},
      {"spaces typed at once at a cell's end stay", cells, end_of_one + "press end\ntype \" dakamo lekimu\"\n",
       "| A | B |\n| --- | --- |\n| one dakamo lekimu | two |\n"},
      // Delete at a cell's end would only eat the padding before the pipe, then the pipe.
      {"Delete at a cell's end keeps the pipes", cells, end_of_one + "press delete\npress delete\ntype X\n",
       "| A | B |\n| --- | --- |\n| oneX | two |\n"},
      // Tab leaves a cell whatever was typed last; a blank typed after the text goes with it.
      {"Tab after a blank typed at a cell's end", cells, end_of_one + "type x\ntype \" \"\npress tab\ntype y\n",
       "| A | B |\n| --- | --- |\n| onex | ytwo |\n"},
      {"Tab after a letter typed at a cell's end", cells, end_of_one + "type x\npress tab\ntype y\n",
       "| A | B |\n| --- | --- |\n| onex | ytwo |\n"},
      {"Shift+Tab after a blank typed at a cell's end", cells,
       "goto " + std::to_string(cells.find("two") + 3) + "\ntype \" \"\npress shift-tab\ntype y\n",
       "| A | B |\n| --- | --- |\n| yone | two |\n"},
  };
  for (const auto& c : cases) expect_saved(c);
}

// A fence typed key by key takes the letters typed after it as its language; pasted blocks at
// a list item's end stay in the item; plain text pasted into a cell carries no line-start
// escapes or hard-break blanks.
TEST(EditingScript, TypedFencesAndPastedBlocksWriteWhatTheUserMeant) {
  const std::string clip_plain = "Fruit list:\n\n- Apples\n- Pears\n\nSee the shop.";
  const std::string clip_html =
      "<p>Fruit list:</p><ul><li>Apples</li><li>Pears</li></ul>"
      "<p>See <a href=\"https://example.com/shop\">the shop</a>.</p>";
  const std::string set_clip = "clipboard-set " + Json(clip_plain).dump() + " " + Json(clip_html).dump() + "\n";
  const std::string cells = "| A | B |\n| --- | --- |\n| x1 | y1 |\n";
  struct Case {
    const char* name;
    std::string text;
    std::string script;
    std::string want;
  } cases[] = {
      {"a fence, Enter and code", "", "type ```\npress enter\ntype abc\n", "```ts\nabc\n```"},
      {"a fence with its language, Enter and code", "", "type ```py\npress enter\ntype abc\n", "```py\nabc\n```"},
      {"a fence between paragraphs", "Before.\n\nAfter.\n",
       "press ctrl-home\npress end\npress enter\ntype ```sh\npress enter\ntype ls\npress enter\ntype pwd\n",
       "Before.\n\n```sh\nls\npwd\n```\n\nAfter.\n"},
      {"HTML paste at an item's end", "- item one\n- item two\n", "press ctrl-home\npress end\n" + set_clip + "press ctrl-v\n",
       "- item oneFruit list:\n\n  - Apples\n  - Pears\n\n  See [the shop](https://example.com/shop).\n- item two\n"},
      {"plain paste at an item's end", "- item one\n- item two\n",
       "press ctrl-home\npress end\n" + set_clip + "press ctrl-shift-v\n",
       "- item oneFruit list:\n\n  \\- Apples  \n  \\- Pears\n\n  See the shop\\.\n- item two\n"},
      {"HTML paste in a quote", "> quoted\n", "press ctrl-home\npress end\n" + set_clip + "press ctrl-v\n",
       "> quotedFruit list:\n>\n> - Apples\n> - Pears\n>\n> See [the shop](https://example.com/shop).\n"},
      {"plain paste in a cell", cells, "press ctrl-end\npress left\nclip \"- Apples\\n- Pears #1.\"\npress ctrl-shift-v\n",
       "| A | B |\n| --- | --- |\n| x1 | y1- Apples<br>- Pears #1. |\n"},
  };
  for (const auto& c : cases) expect_saved(c);
}

// The first key after opening a file or Ctrl+Home types into the first text the view draws,
// never into the front matter, task box, rule or comment before it; Tab where a paragraph
// starts leaves it a paragraph.
TEST(EditingScript, TheFirstKeyTypesWhereTheCaretIsDrawn) {
  const std::string fm = "---\ntitle: Front matter\ntags: [a, b]\n---\n\n";
  struct Case {
    const char* name;
    std::string text;
    std::string script;
    std::string want;
  } cases[] = {
      {"typed at open after front matter", fm + "# Heading one\n\nText.\n", "type X\n",
       fm + "# XHeading one\n\nText.\n"},
      {"Delete and Tab after Ctrl+Home below front matter", fm + "# Heading one\n\nText.\n",
       "press ctrl-end\npress ctrl-home\npress delete\npress tab\n", fm + "# eading one\n\nText.\n"},
      {"typed at open in a task list", "- [ ] first task\n", "type X\n", "- [ ] Xfirst task\n"},
      {"typed at open after a rule", "***\n\nText.\n", "type X\n", "***\n\nXText.\n"},
      {"Delete after Ctrl+Home below a comment", "<!-- note -->\n\nText.\n", "press ctrl-home\npress delete\n",
       "<!-- note -->\n\next.\n"},
      {"Tab where a paragraph starts", "Before.\n\nPara text.\n", "press ctrl-end\npress home\npress tab\ntype X\n",
       "Before.\n\nXPara text.\n"},
  };
  for (const auto& c : cases) expect_saved(c);
}

// Blanks typed at the end of an HTML block's text stay where they were typed, in every kind of
// element that shows its text, as they do in a table cell.
TEST(EditingScript, BlanksTypedInAnHtmlBlockStayWhereTyped) {
  const std::string words = "type \" \"\ntype m\ntype o\ntype \" \"\ntype w\n";
  struct Case {
    const char* name;
    std::string text;
    std::string at;  // the text the caret goes after
    std::string want;
  } cases[] = {
      {"a centred paragraph", "<p align=\"center\">Centered</p>\n\nAfter para.\n", "Centered",
       "<p align=\"center\">Centered mo w</p>\n\nAfter para.\n"},
      {"a summary", "<summary>Sum</summary>\n\nAfter para.\n", "Sum", "<summary>Sum mo w</summary>\n\nAfter para.\n"},
      {"a div's own text", "<div>Para</div>\n\nAfter para.\n", "Para", "<div>Para mo w</div>\n\nAfter para.\n"},
      {"a paragraph in a div", "<div>\n<p>Para</p>\n</div>\n\nAfter para.\n", "Para",
       "<div>\n<p>Para mo w</p>\n</div>\n\nAfter para.\n"},
      {"a details' summary", "<details>\n<summary>Sum</summary>\n\nBody text.\n\n</details>\n\nAfter para.\n", "Sum",
       "<details>\n<summary>Sum mo w</summary>\n\nBody text.\n\n</details>\n\nAfter para.\n"},
      {"bold text at a paragraph's end", "<p>Cen <b>bold</b></p>\n\nAfter para.\n", "bold",
       "<p>Cen <b>bold mo w</b></p>\n\nAfter para.\n"},
      {"text before a line break", "<p>One<br>Two</p>\n\nAfter para.\n", "One",
       "<p>One mo w<br>Two</p>\n\nAfter para.\n"},
      {"a cell of an HTML table", "<table><tr><td>one</td></tr></table>\n\nAfter para.\n", "one",
       "<table><tr><td>one mo w</td></tr></table>\n\nAfter para.\n"},
      {"a heading", "<h2>Title</h2>\n\nAfter para.\n", "Title", "<h2>Title mo w</h2>\n\nAfter para.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kova::test::TempDir dir;
    const auto file = dir.write("doc.md", c.text);
    const std::string go = "goto " + std::to_string(c.text.find(c.at) + c.at.size()) + "\n";
    const auto lines = editing_script_run(file.string(), "wait 200\n" + go + words + "save\n");
    ASSERT_FALSE(lines.empty());
    for (const auto& l : lines) EXPECT_TRUE(l["ok"].get<bool>()) << l.dump();
    EXPECT_EQ(editing_script_bytes(file), saved_form(c.text, c.want));
  }
}

// A reference link whose label is a code span is a link also when its definition lies outside
// the pane's window: its context menu copies the definition's address, pasted at the start.
TEST(EditingScript, ACodeLabelledReferenceFindsAFarDefinition) {
  for (const int paragraphs : {3, 120}) {
    SCOPED_TRACE(paragraphs);
    std::string text = "Run [`corepack pack`][] here and [plain ref][] too.\n\n";
    for (int i = 0; i < paragraphs; ++i) text += "Paragraph " + std::to_string(i) + " of filler words.\n\n";
    text += "[`corepack pack`]: https://example.com/corepack\n[plain ref]: https://example.com/plain\n";
    kova::test::TempDir dir;
    const auto file = dir.write("doc.md", text);
    const auto at = run_view_script(file.string(), "wait 200\npoint " + std::to_string(text.find("corepack") + 2) + "\n");
    ASSERT_EQ(at.size(), 2u);
    ASSERT_TRUE(at[1].contains("rect")) << at[1].dump();
    const double x = at[1]["rect"][0].get<double>() + 1, y = at[1]["rect"][1].get<double>() + at[1]["rect"][3].get<double>() / 2;
    const auto lines = run_view_script(file.string(), "wait 200\nright " + std::to_string(x) + " " + std::to_string(y) +
                                                          "\nelement editor-context-root 2\npress ctrl-home\n"
                                                          "press ctrl-v\nsave\n");
    for (const auto& l : lines) EXPECT_TRUE(l["ok"].get<bool>()) << l.dump();
    EXPECT_EQ(editing_script_bytes(file), "https://example.com/corepack" + text);
  }
}

// "$$" alone on a line, then Enter, opens a display formula's editor where the next keys go (Down
// past its last line leaves it); "$$" after text, with text after it or in code is typed text.
TEST(EditingScript, DollarsAloneOnALineThenEnterOpenAFormula) {
  struct Case {
    const char* name;
    std::string text;
    std::string script;
    std::string want;
  } cases[] = {
      {"on an empty line after a paragraph", "Intro.\n",
       "press ctrl-end\npress enter\ntype $\ntype $\npress enter\ntype x\ntype ^\ntype 2\npress down\n",
       "Intro.\n\n$$\nx^2\n$$\n\n"},
      {"after other text on the line", "x", "press ctrl-end\ntype \" $$\"\npress enter\ntype y\n", "x $$\n\ny"},
      {"with text after it on the line", "", "type $\ntype $\ntype y\npress left\npress enter\ntype z\n", "$$\n\nzy"},
      {"inside a code block", "```\n$$\n```\n", "goto 6\npress enter\ntype y\n", "```\n$$\ny\n```\n"},
  };
  for (const auto& c : cases) expect_saved(c);
}

// The view draws a reference as a link only while the text defines it: once an edit takes the
// definition out of the window, the link is gone from the view as from the file.
TEST(EditingScript, ADefinitionEditedAwayNoLongerDrawsItsLinks) {
  const std::string text = "Before para.\n\n[r]: https://example.com/r\n\nSee [the link][r].\n";
  struct Case {
    const char* name;
    std::string keys;
    size_t links;
  } cases[] = {
      {"the definition selected away", "goto 12\npress shift-down\npress shift-home\ntype x\n", 0},
      {"an edit elsewhere", "press ctrl-home\ntype x\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kova::test::TempDir dir;
    const auto file = dir.write("doc.md", text);
    const auto lines = run_view_script(file.string(), "wait 200\n" + c.keys + "elements link-hover\nsave\n");
    ASSERT_GE(lines.size(), 3u);
    for (const auto& l : lines) EXPECT_TRUE(l["ok"].get<bool>()) << l.dump();
    const auto& shown = lines[lines.size() - 2];
    ASSERT_TRUE(shown.contains("elements")) << shown.dump();
    EXPECT_EQ(shown["elements"].size(), c.links) << shown.dump() << "\n" << editing_script_bytes(file);
  }
}

// A footnote reference and a reference link at the top of a document long enough that the first
// window is cut while the index still builds are drawn as a footnote mark and a link, with their
// definitions at the document's end.
TEST(EditingScript, FarFootnoteAndLinkDefinitionsDrawTheirReferences) {
  std::string text = "Intro with a note[^1] and a link [home][h].\n\n";
  for (int i = 0; i < 3000; ++i) text += "Paragraph " + std::to_string(i) + " of filler words for a long document.\n\n";
  text += "[^1]: The note text.\n\n[h]: https://example.com\n";
  kova::test::TempDir dir;
  const auto file = dir.write("doc.md", text);
  const auto lines = run_view_script(file.string(), "wait 200\nelements footnote-\nelements link-hover\n");
  ASSERT_EQ(lines.size(), 3u);
  ASSERT_EQ(lines[1]["elements"].size(), 1u) << lines[1].dump();
  EXPECT_EQ(lines[1]["elements"][0]["id"], "footnote-" + std::to_string(text.find("[^1]")) + "-0");
  EXPECT_EQ(lines[2]["elements"].size(), 2u) << lines[2].dump();  // the footnote mark's and the link's
}

// A picture's right edge dragged sets its width as a share of the column, written as the width
// bar writes it: to the column's middle gives 50 %, past the column's end 100 %; a press on the
// edge without a move writes nothing.
TEST(EditingScript, DraggingAPicturesRightEdgeSetsItsWidth) {
  struct Row {
    double to_share;  // where the edge is let go, as a share of the column from its left
    const char* written;
  };
  const Row rows[] = {{0.5, "{width=50%}"}, {1.4, "{width=100%}"}, {-1, ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.to_share);
    kova::test::TempDir dir;
    QImage picture(400, 200, QImage::Format_RGB32);
    picture.fill(QColor(40, 90, 160));
    std::filesystem::create_directories(dir.path() / "pics");
    ASSERT_TRUE(picture.save(QString::fromStdString((dir.path() / "pics" / "wide.png").string())));
    const std::string text = "Intro.\n\n![s](pics/wide.png)\n\nAfter.\n";
    const auto file = dir.write("doc.md", text);
    const std::string hover = "wait 300\npoint " + std::to_string(text.find("![s]")) + "\nwait 300\n";
    const auto seen = run_view_script(file.string(), hover + "elements image-resize\nelements kova-mark\n");
    ASSERT_EQ(seen.size(), 5u);
    ASSERT_EQ(seen[3]["elements"].size(), 1u) << seen[3].dump();
    const auto& edge = seen[3]["elements"][0]["rect"];
    const auto& column = seen[4]["elements"][0]["rect"];
    const double x = edge[0].get<double>() + 4, y = edge[1].get<double>() + edge[3].get<double>() / 2;
    const double right = edge[0].get<double>() + 8;
    const double to = r.to_share < 0 ? x : x + column[0].get<double>() + r.to_share * column[2].get<double>() - right;
    const auto lines = run_view_script(file.string(), hover + "drag " + std::to_string(x) + " " + std::to_string(y) +
                                                          " " + std::to_string(to) + " " + std::to_string(y) +
                                                          "\nsave\n");
    for (const auto& l : lines) EXPECT_TRUE(l["ok"].get<bool>()) << l.dump();
    EXPECT_EQ(editing_script_bytes(file), "Intro.\n\n![s](pics/wide.png)" + std::string(r.written) + "\n\nAfter.\n");
  }
}

// In source mode a reference definition with an address far longer than the column wraps inside
// it: the line's end is drawn within the pane, a click at the start of the second drawn line and
// Down from the first put the caret inside the address, where the typed letters land.
TEST(EditingScript, SourceModeWrapsALongAddressInsideThePane) {
  const std::string first = "[x]: https://example.com/" + std::string(400, 'a');
  const std::string text = first + "\nnext\n";
  kova::test::TempDir dir;
  const auto file = dir.write("doc.md", text);
  const auto at = run_view_script(file.string(), "wait 200\npoint 0\npoint " + std::to_string(first.size()) + "\n",
                                  {"--mode", "source"});
  ASSERT_EQ(at.size(), 3u);
  ASSERT_TRUE(at[1].contains("rect") && at[2].contains("rect")) << at[1].dump() << at[2].dump();
  const double x0 = at[1]["rect"][0].get<double>(), y0 = at[1]["rect"][1].get<double>();
  const double h = at[1]["rect"][3].get<double>();
  const double end_x = at[2]["rect"][0].get<double>(), end_y = at[2]["rect"][1].get<double>();
  EXPECT_LE(end_x, 1000) << at[2].dump();
  EXPECT_GE(end_y, y0 + 2 * h) << at[2].dump();

  const auto lines = run_view_script(file.string(),
                                     "wait 200\nclick " + std::to_string(x0 + 1) + " " + std::to_string(y0 + 1.5 * h) +
                                         "\ntype Z\npress ctrl-home\npress down\ntype Q\nsave\n",
                                     {"--mode", "source"});
  for (const auto& l : lines) EXPECT_TRUE(l["ok"].get<bool>()) << l.dump();
  const std::string saved = editing_script_bytes(file);
  const size_t z = saved.find('Z'), q = saved.find('Q');
  ASSERT_NE(z, std::string::npos) << saved;
  ASSERT_NE(q, std::string::npos) << saved;
  std::string rest = saved;
  rest.erase(std::max(z, q), 1);
  rest.erase(std::min(z, q), 1);
  EXPECT_EQ(rest, text);
  const size_t address = first.size() - 400;  // the first of the address's last part
  for (const size_t letter : {z, q}) {
    EXPECT_GT(letter, address) << saved.substr(0, 60);
    EXPECT_LT(letter, first.size() + 2) << saved.substr(0, 60);
  }
}

// Keys sent as fast as a user types them in a document of many windows: text typed just before a
// move is still on its way to the host when the move reaches the window's edge. The move must not
// be dropped nor run against the window it left, and every letter typed after it lands at the
// caret the move left, in order. The document has none of the token's letters.
TEST(EditingScript, TypedLettersAfterAMoveLandAtTheCaret) {
  std::string text;
  for (int i = 0; text.size() < 600 * 1024; ++i)
    text += "paragraph " + std::to_string(i) + " holds a few more words of plain lower case text.\n\n";
  const std::string token = "QZXJQW";
  auto keys = [](const std::string& key, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += "quick press " + key + "\n";
    return out;
  };
  struct Case {
    const char* name;
    std::string moves;
    bool far;  // the move leaves the window it starts in
  } cases[] = {
      {"Shift+Home", keys("shift-home", 1), false},
      {"Page Up twice and Down twelve times", keys("pageup", 2) + keys("down", 12), false},
      {"Shift+Up four times", keys("shift-up", 4), false},
      {"Page Down forty times", keys("pagedown", 40), true},
      {"Ctrl+End", keys("ctrl-end", 1), true},
      {"Ctrl+End and Ctrl+Home", keys("ctrl-end", 1) + keys("ctrl-home", 1), false},
  };
  for (const char* mode : {"source", "semantic"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(mode) + ": " + c.name);
      kova::test::TempDir dir;
      const auto file = dir.write("doc.md", text);
      std::string script = "wait 200\npress ctrl-home\n" + keys("pagedown", 3) + "wait 1000\n";
      for (const char letter : std::string("hello")) script += std::string("quick type ") + letter + "\n";
      script += c.moves;
      for (const char letter : token) script += std::string("quick type ") + letter + "\n";
      script += "wait 1500\ncaret\nsave\n";
      const auto lines = editing_script_run(file.string(), script, {"--mode", mode});
      ASSERT_GE(lines.size(), 2u);
      for (const auto& l : lines) EXPECT_TRUE(l["ok"].get<bool>()) << l.dump();
      const std::string saved = editing_script_bytes(file);
      const Json& caret = lines[lines.size() - 2];
      ASSERT_EQ(caret["cmd"], "caret");
      const uint64_t head = caret["head"].get<uint64_t>();
      ASSERT_GE(head, token.size());
      EXPECT_EQ(saved.substr(head - token.size(), token.size()), token) << "caret " << head;
      // No stray letter of the token anywhere else.
      for (const char letter : token)
        EXPECT_EQ(std::count(saved.begin(), saved.end(), letter), std::count(token.begin(), token.end(), letter))
            << letter;
      if (c.far) {
        EXPECT_GT(head, 20 * 1024u);
        EXPECT_NE(saved.find("hello"), std::string::npos);
      }
    }
  }
}

// Page Down and Up move by what the pane shows less a line, never to the document's end: 60 short
// paragraphs, one page at a time from the top, and Shift+Page Down selects that page only.
TEST(EditingScript, PageDownMovesOnePage) {
  std::string text;
  for (int i = 1; i <= 60; ++i) text += "Word" + std::to_string(i) + "\n\n";
  kova::test::TempDir dir;
  const auto file = dir.write("doc.md", text);
  const auto lines = editing_script_run(
      file.string(), "wait 200\npress ctrl-home\npress pagedown\ncaret\npress pagedown\ncaret\npress pageup\ncaret\n"
                     "press ctrl-home\npress shift-pagedown\ncaret\npanes\n");
  ASSERT_EQ(lines.size(), 12u);
  const double height = lines[11]["panes"][0]["height"].get<double>();
  const double pitch = lines[11]["panes"][0]["content"].get<double>() / 60;
  ASSERT_GT(height, 200);
  // The paragraph a caret lies in, and the one a page below the first.
  auto paragraph = [&](const Json& l) {
    const uint64_t head = l["head"].get<uint64_t>();
    int n = 0;
    for (uint64_t at = 0; at <= head && at < text.size(); at = text.find("Word", at + 1)) ++n;
    return n;
  };
  const double page = height / pitch;
  const int first = paragraph(lines[3]), second = paragraph(lines[5]), back = paragraph(lines[7]);
  EXPECT_NEAR(first, 1 + page, 2.5) << lines[3].dump();
  EXPECT_NEAR(second, 1 + 2 * page, 3.5) << lines[5].dump();
  EXPECT_NEAR(back, first, 2.5) << lines[7].dump();
  EXPECT_EQ(lines[10]["anchor"], 0) << lines[10].dump();
  EXPECT_EQ(paragraph(lines[10]), first) << lines[10].dump();
}

// A footnote definition appended at the document's end, a table of contents put before a block:
// the edit changes the block structure outside the window it was made in. The pane must show the
// edited document (no failed window) and the text typed next must go where the command left the
// caret, also when the definition lands in another window than the selection.
TEST(EditingScript, StructureInsertsKeepThePaneAndTheCaret) {
  std::string filler;
  for (int i = 0; filler.size() < 300 * 1024; ++i)
    filler += "Paragraph " + std::to_string(i) + " holds a few more words of plain text.\n\n";
  filler.pop_back();
  const std::string select_words = "press ctrl-home\npress right right right right right\n"
                                   "press shift-right shift-right shift-right shift-right shift-right\n";
  const std::string select_para = "press ctrl-home\npress down\npress right right right right right\n"
                                  "press shift-right shift-right shift-right shift-right\n";
  const std::string toc = "<!-- toc -->\n- [A](#a)\n  - [B](#b)\n<!-- /toc -->\n\n";
  struct Case {
    const char* name;
    std::string text;
    std::string script;
    std::string want;
  } cases[] = {
      // A file that ends with a line ending keeps it after the new definition.
      {"footnote", "Some words here.\n", select_words + "footnote\n", "Some words[^1] here.\n\n[^1]: note\n"},
      {"footnote after the next label", "Some words[^4] here.\n\n[^4]: old\n", select_words + "footnote\n",
       "Some words[^5][^4] here.\n\n[^4]: old\n\n[^5]: note\n"},
      {"footnote in a long document", "Some words here.\n\n" + filler, select_words + "footnote\n",
       "Some words[^1] here.\n\n" + filler + "\n[^1]: note\n"},
      {"table of contents", "# A\n\npara text\n\n## B\n\nmore\n", select_para + "toc\n",
       "# A\n\n" + toc + "notepara text\n\n## B\n\nmore\n"},
      {"table of contents in a long document", "# A\n\npara text\n\n## B\n\n" + filler, select_para + "toc\n",
       "# A\n\n" + toc + "notepara text\n\n## B\n\n" + filler},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kova::test::TempDir dir;
    const auto file = dir.write("doc.md", c.text);
    const auto lines = editing_script_run(
        file.string(), "wait 200\n" + c.script + "wait 1000\npanes\ntype note\nwait 500\npanes\nsave\n");
    ASSERT_GE(lines.size(), 4u);
    for (const auto& l : lines) {
      EXPECT_TRUE(l["ok"].get<bool>()) << l.dump();
      if (l["cmd"] == "panes")
        for (const auto& pane : l["panes"]) {
          EXPECT_TRUE(pane["errors"].empty()) << pane.dump();
          EXPECT_FALSE(pane["windows"].empty()) << pane.dump();
        }
    }
    EXPECT_EQ(editing_script_bytes(file), saved_form(c.text, c.want));
  }
}

// A display formula shown as its typeset box: the keys typed at it go into its source, in the
// order typed, while the formula is redrawn between them or not yet. A click opens the object
// editor at the side clicked; leaving it by Down (its editor has no buttons) writes what was
// typed there.
TEST(EditingScript, TypingAtATypesetFormulaKeepsTheKeysInOrder) {
  const std::string text = "a\n\n$$\nx^2\n$$\n\nb\n";
  struct Case {
    const char* name;
    std::string script;
    std::string want;
  } cases[] = {
      {"Down from the paragraph above", "press ctrl-home\npress down\ntype +\ntype 1\n", "a\n\n$$\n+1x^2\n$$\n\nb\n"},
      {"Down, the formula redrawn between keys", "press ctrl-home\npress down\ntype +\nwait 800\ntype 1\n",
       "a\n\n$$\n+1x^2\n$$\n\nb\n"},
      {"a click on the box's right half", "click 505 92\ntype +\ntype 1\npress down\npress down\n", "a\n\n$$\nx^2+1\n$$\n\nb\n"},
      {"a click on the right half, redrawn between keys", "click 505 92\ntype +\nwait 800\ntype 1\npress down\npress down\n",
       "a\n\n$$\nx^2+1\n$$\n\nb\n"},
      {"a click on the box's left half", "click 494 92\ntype +\ntype 1\npress down\npress down\n", "a\n\n$$\n+1x^2\n$$\n\nb\n"},
      {"Up from the paragraph below", "press ctrl-end\npress up\ntype 1\ntype 2\n", "a\n\n$$\n12x^2\n$$\n\nb\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kova::test::TempDir dir;
    const auto file = dir.write("doc.md", text);
    // The first wait lets the formula be typeset before the script acts on it.
    const auto lines = editing_script_run(file.string(), "wait 1500\n" + c.script + "save\nsource\n", {"--embeds"});
    ASSERT_FALSE(lines.empty());
    for (const auto& l : lines) EXPECT_TRUE(l["ok"].get<bool>()) << l.dump();
    EXPECT_EQ(editing_script_bytes(file), c.want);
  }
}

// A diagram drawn in place of its source: keys typed at it go into its source in the order
// typed, while its new picture is still being drawn (a placeholder card), drawn between keys,
// or refused as not a diagram.
TEST(EditingScript, TypingAtADiagramKeepsTheKeysInOrder) {
  const std::string text = "a\n\n```mermaid\ngraph LR\n  A --> B\n```\n\nb\n";
  auto with = [](const char* source) { return "a\n\n```mermaid\n" + std::string(source) + "\n```\n\nb\n"; };
  struct Case {
    const char* name;
    std::string script;
    std::string want;
  } cases[] = {
      {"a click on the picture's right half", "click 555 148\ntype C\ntype D\npress down\npress down\n",
       with("graph LR\n  A --> BCD")},
      {"the right half, redrawn between keys", "click 555 148\ntype C\nwait 800\ntype D\npress down\npress down\n",
       with("graph LR\n  A --> BCD")},
      {"the right half, through sources that are no diagram",
       "click 555 148\ntype \" \"\ntype &\nwait 800\ntype \" \"\ntype C\nwait 800\ntype \" \"\ntype x\npress down\npress down\n",
       with("graph LR\n  A --> B & C x")},
      {"a click on the left half", "click 440 148\ntype X\ntype Y\npress down\npress down\n", with("XYgraph LR\n  A --> B")},
      {"Down from the paragraph above", "press ctrl-home\npress down\ntype X\ntype Y\n",
       with("XYgraph LR\n  A --> B")},
      {"Down, redrawn between keys", "press ctrl-home\npress down\ntype X\nwait 800\ntype Y\n",
       with("XYgraph LR\n  A --> B")},
      {"Up from the paragraph below", "press ctrl-end\npress up\ntype C\ntype D\n",
       with("CDgraph LR\n  A --> B")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kova::test::TempDir dir;
    const auto file = dir.write("doc.md", text);
    // The first wait lets the diagram be drawn before the script acts on it.
    const auto lines =
        editing_script_run(file.string(), "wait 1500\n" + c.script + "save\nsource\n", {"--embeds"});
    ASSERT_FALSE(lines.empty());
    for (const auto& l : lines) EXPECT_TRUE(l["ok"].get<bool>()) << l.dump();
    EXPECT_EQ(editing_script_bytes(file), c.want);
  }
}

// One seeded script: unique tokens typed and pasted, Enter, Backspace, arrows, Home/End, clicks
// anywhere in the area (padding and margins too), undo, redo and mode switches.
struct EditingScript {
  std::string text;
  std::vector<std::string> tokens;  // typed or pasted, in order
  // What each "source" line of the script checks: the token just typed or pasted, "=" after a
  // step that edits nothing (a move, a click, a mode switch): the text stays as it was, or
  // nothing after a key that edits.
  std::vector<std::string> checks;
  size_t steps = 0;
};

EditingScript editing_script_make(uint32_t seed, size_t steps) {
  std::mt19937 rng(seed);
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  EditingScript s;
  static const char* const kKeys[] = {"enter",  "backspace", "left",     "right",         "up",
                                      "down",   "home",      "end",      "ctrl-z",        "ctrl-y",
                                      "delete", "shift-left", "pagedown", "shift-pagedown", "pageup"};
  static const std::string kEdits = " enter backspace ctrl-z ctrl-y delete ";
  s.text = "source\n";
  s.checks.push_back("");
  static const char* const kModes[] = {"semantic", "source", "split"};
  for (size_t i = 0; i < steps; ++i) {
    const uint32_t kind = pick(10);
    // One width for every step number: a deleted character can never leave another token.
    std::string step = std::to_string(i);
    step.insert(0, std::to_string(steps).size() - step.size(), '0');
    const std::string token = "k" + std::to_string(seed) + "x" + step + "q";
    if (kind < 3) {
      // Now and then a click follows the typing at once, before anything else settles.
      const std::string click =
          pick(3) == 0 ? "click " + std::to_string(pick(1000)) + " " + std::to_string(pick(900)) + "\n" : "";
      s.text += (click.empty() ? "type " : "quick type ") + token + "\n" + click + "source\n";
      s.tokens.push_back(token);
      s.checks.push_back(token);
    } else if (kind < 7) {
      const std::string key = kKeys[pick(std::size(kKeys))];
      s.text += "press " + key + "\nsource\n";
      s.checks.push_back(kEdits.find(" " + key + " ") == std::string::npos ? "=" : "");
    } else if (kind < 9) {
      s.text += "click " + std::to_string(pick(1000)) + " " + std::to_string(pick(900)) + "\nsource\n";
      s.checks.push_back("=");
    } else if (pick(4) == 0) {
      s.text += std::string("mode ") + kModes[pick(3)] + "\nsource\n";
      s.checks.push_back("=");
    } else {
      s.text += "clip \"" + token + "\\n\"\npress ctrl-v\nsource\n";
      s.tokens.push_back(token);
      s.checks.push_back(token);
    }
  }
  s.steps = steps;
  return s;
}

size_t editing_script_count(const std::string& text, const std::string& token) {
  size_t n = 0;
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + 1)) ++n;
  return n;
}

bool editing_script_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

TEST(EditingScript, RandomScriptsLoseNothingAndUndoToTheOriginal) {
  const std::string original =
      "# Title\n\nFirst paragraph of words.\n\n- one\n- two\n\n> a quote\n\n| A | B |\n| --- | --- |\n| x | y |\n\n"
      "Last line.\n";
  // The suite runs a few short scripts; KOVA_SCRIPT_RUNS="20x300" runs the long check, and
  // "20x300+20" the next twenty seeds (21 to 40).
  uint32_t kScripts = 4;
  size_t kSteps = 100;
  uint32_t kFirstSeed = 1;
  if (const char* runs = std::getenv("KOVA_SCRIPT_RUNS")) {
    unsigned n = 0, steps = 0, skip = 0;
    const int read = std::sscanf(runs, "%ux%u+%u", &n, &steps, &skip);
    if (read >= 2 && n > 0 && steps > 0) kScripts = n, kSteps = steps, kFirstSeed = 1 + (read == 3 ? skip : 0);
  }
  // The scripts run four at a time; each in its own process over its own file.
  std::vector<kova::test::TempDir> dirs(kScripts);
  std::vector<EditingScript> scripts;
  std::vector<std::future<std::vector<Json>>> runs;
  for (uint32_t k = 0; k < kScripts; ++k) {
    scripts.push_back(editing_script_make(kFirstSeed + k, kSteps));
    const auto file = dirs[k].write("doc.md", original);
    std::string undo;
    for (size_t i = 0; i < kSteps + 50; ++i) undo += "press ctrl-z\n";
    runs.push_back(std::async(std::launch::deferred, [file, undo, text = scripts.back().text] {
      return editing_script_run(file.string(),
                                "wait 200\n" + text + "source\nsave\nmode semantic\nclick 500 300\n" + undo + "source\n");
    }));
  }
  std::vector<std::vector<Json>> outputs(kScripts);
  for (uint32_t from = 0; from < kScripts; from += 4) {
    std::vector<std::thread> batch;
    for (uint32_t k = from; k < std::min(from + 4, kScripts); ++k)
      batch.emplace_back([&, k] { outputs[k] = runs[k].get(); });
    for (auto& t : batch) t.join();
  }
  for (uint32_t k = 0; k < kScripts; ++k) {
    SCOPED_TRACE("seed " + std::to_string(kFirstSeed + k));
    const EditingScript& s = scripts[k];
    const auto file = dirs[k].path() / "doc.md";
    const std::vector<Json>& lines = outputs[k];
    ASSERT_GT(lines.size(), 4u);
    // Right after it is typed or pasted a token stands in the text exactly once, a step that
    // edits nothing leaves the text as it was, and no token is ever doubled.
    size_t next = 0;
    std::string live;
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto& l = lines[i];
      if (l["cmd"] != "source" || !l.contains("source")) continue;
      const std::string before = std::exchange(live, l["source"].get<std::string>());
      if (next < s.checks.size()) {
        const std::string& check = s.checks[next++];
        if (check == "=") EXPECT_EQ(live, before) << "after " << lines[i - 1].dump();
        else if (!check.empty()) EXPECT_EQ(editing_script_count(live, check), 1u) << check;
      }
      for (const auto& t : s.tokens) ASSERT_LE(editing_script_count(live, t), 1u) << t;
    }
    EXPECT_EQ(next, s.checks.size());
    // The file saved holds the text shown before the save, and it is well-formed UTF-8.
    const std::string saved = editing_script_bytes(file);
    const std::string before_save = lines[lines.size() - 5 - (s.steps + 50)]["source"].get<std::string>();
    EXPECT_TRUE(editing_script_utf8(saved));
    EXPECT_EQ(saved, before_save);
    for (const auto& t : s.tokens) EXPECT_EQ(editing_script_count(saved, t), editing_script_count(before_save, t));
    // Undo all the way gives the original bytes.
    EXPECT_EQ(lines.back()["source"].get<std::string>(), original);
  }
}

}  // namespace
}  // namespace kova::window_panes
