// Keys in code blocks, details and after an object ending the window, in a real editor view over
// a hosted document: what the session holds after them.
#include "hosted_keys.h"

#include <string>
#include <vector>

namespace kova::editor_view {
namespace {

struct CodeRuleKeys : LaunchKeys {};

TEST_F(CodeRuleKeys, KeysKeepCodeBlocksAndLeaveObjects) {
  struct Case {
    const char* text;
    uint64_t anchor, head;
    const char* keys;  // key names, or text typed after "type:"
    const char* want;
  };
  const Case cases[] = {
      {"> ```\n> a\n> ```\n", 9, 9, "enter", "> ```\n> a\n> \n> ```\n"},
      {"```\n\n```\n\nb\n", 4, 4, "backspace", "\n\nb\n"},
      {"```\nab\n```\n", 5, 5, "backspace", "```\nb\n```\n"},
      {"```\na\n```\n", 4, 6, "tab", "```\n  a\n```\n"},
      {"```\n    a\n```\n", 8, 8, "shift-tab", "```\n  a\n```\n"},
      {"```\na\n```\n", 5, 5, "type:\n```", "````\na\n```\n````\n"},
      {"## a\nb\n", 0, 6, "ctrl-=", "# a\n# b\n"},
      {"## a\nb\n", 0, 6, "ctrl--", "### a\nb\n"},
      // The end of the document, two blank lines below a lone image, is reached by Ctrl+End.
      {"a\n\n![i](p.png)\n\n", 0, 0, "ctrl-end backspace", "a\n\n\n\n"},
  };
  for (const Case& c : cases) {
    HostedDoc doc(dir, c.text, c.anchor, c.head);
    const std::string keys = c.keys;
    if (keys.starts_with("type:"))
      test::type_text(&doc.view, QString::fromStdString(keys.substr(5)));
    else
      test::press(&doc.view, keys);
    EXPECT_EQ(doc.text(), c.want) << c.keys << " on " << c.text;
  }
}

TEST_F(CodeRuleKeys, TheCaretLandsInsideTheNewBlockAndTheDetailsBody) {
  {
    HostedDoc doc(dir, "x\n\ny\n", 3, 3);
    test::type_text(&doc.view, "```");
    EXPECT_EQ(doc.text(), "x\n\n```ts\n\n```\ny\n");
    EXPECT_EQ(doc.view.record().projection.head, 9u);  // on the empty content line
  }
  {
    HostedDoc doc(dir, "<details>\n<summary>s</summary>\n\nbody\n\n</details>\n", 20, 20);
    test::press(&doc.view, "enter");
    EXPECT_EQ(doc.text(), "<details>\n<summary>s</summary>\n\nbody\n\n</details>\n");
    EXPECT_EQ(doc.view.record().projection.head, 32u);  // the start of "body"
    // The folded block opens, so laying it out keeps the caret in the body.
    doc.view.ensure_layout();
    EXPECT_EQ(doc.view.record().projection.head, 32u);
    EXPECT_EQ(doc.view.record().projection.block_open_states, (std::map<uint64_t, uint8_t>{{0, 1}}));
  }
  {
    // A details block written by a command opens with the caret in its summary.
    HostedDoc doc(dir, "a\n", 2, 2);
    doc.view.run_edit_command(host::cmd::InsertDetails{});
    EXPECT_NE(doc.text().find("<details>"), std::string::npos);
    const uint64_t at = doc.text().find("<details>");
    EXPECT_EQ(doc.view.record().projection.block_open_states, (std::map<uint64_t, uint8_t>{{at, 1}}));
  }
}

// Keys typed right after the third backtick: letters name the language, the first Enter only
// leaves the opening line, anything else is code.
TEST_F(CodeRuleKeys, KeysAfterATypedFenceNameItsLanguageOrStartItsCode) {
  struct Case {
    const char* text;
    uint64_t at;
    std::vector<const char*> steps;  // key names, or text typed after "type:"
    const char* want;
  };
  const Case cases[] = {
      {"x\n\ny\n", 3, {"type:```", "enter", "type:abc"}, "x\n\n```ts\nabc\n```\ny\n"},
      {"x\n\ny\n", 3, {"type:```py", "enter", "type:abc"}, "x\n\n```py\nabc\n```\ny\n"},
      {"", 0, {"type:```c++", "enter", "type:a", "enter", "type:b"}, "```c++\na\nb\n```"},
      {"", 0, {"type:```pyt", "backspace", "enter", "type:x"}, "```py\nx\n```"},
      // A blank is no language: it and what follows are code, and Enter breaks the code's line.
      {"", 0, {"type:``` a", "enter", "type:b"}, "```ts\n a\n b\n```"},
      // The second Enter is an ordinary one.
      {"", 0, {"type:```", "enter", "enter", "type:abc"}, "```ts\n\nabc\n```"},
      // A caret moved away and back no longer names the language.
      {"x\n\ny\n", 3, {"type:```", "up", "down", "type:abc"}, "x\n\n```ts\nabc\n```\ny\n"},
      // Inside a list item the content line carries the item's indentation.
      {"- ", 2, {"type:```js", "enter", "type:a"}, "- ```js\n  a\n  ```"},
  };
  for (const Case& c : cases) {
    HostedDoc doc(dir, c.text, c.at, c.at);
    for (const std::string step : c.steps) {
      if (step.starts_with("type:"))
        test::type_text(&doc.view, QString::fromStdString(step.substr(5)));
      else
        test::press(&doc.view, step);
    }
    std::string keys;
    for (const char* step : c.steps) keys += std::string(step) + " ";
    EXPECT_EQ(doc.text(), c.want) << keys << "on " << c.text;
  }
}

}  // namespace
}  // namespace kova::editor_view
