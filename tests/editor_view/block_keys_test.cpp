// Block-command keys in a real editor view over a hosted document: what the session holds
// after the key, and after one Ctrl+Z.
#include "hosted_keys.h"

namespace kova::editor_view {
namespace {

struct BlockKeys : LaunchKeys {};

TEST_F(BlockKeys, EachKeyEditsTheSessionAndUndoesAtOnce) {
  struct Case {
    const char* text;
    // Offset into `text` before the key: 1 in "ab\n" lies between the letters, and 3 in "a\n\nb\n"
    // is just before the b.
    uint64_t caret;
    const char* key;
    const char* want;
  };
  const Case cases[] = {
      {"a\n", 1, "ctrl-2", "## a\n"},
      {"## a\n", 4, "ctrl-0", "a\n"},
      {"a\n", 1, "ctrl-shift-q", "> a\n"},
      {"ab\n", 1, "shift-enter", "a<br>b\n"},
      {"a\n\nb\n", 3, "backspace", "ab\n"},
      {"a\n", 1, "ctrl-shift-k", "a\n\n```ts\n\n```\n\n"},
      {"a\n", 1, "ctrl-shift-m", "a\n\n$$\n$$\n\n"},
      {"a\n", 1, "ctrl-enter", "a\n\n\n"},
      {"a\n", 1, "ctrl-shift-enter", "\n\na\n"},
  };
  for (const Case& c : cases) {
    // A new document for each row, so the undo below has only that row's key to take back.
    HostedDoc doc(dir, c.text, c.caret);
    EXPECT_EQ(doc.keys(c.key), c.want) << c.key << " on " << c.text;
    // One undo must restore the whole text, even where the key changed several characters, as
    // Backspace does in joining "a\n\nb\n" to "ab\n".
    EXPECT_EQ(doc.keys("ctrl-z"), c.text) << c.key << " on " << c.text;
  }
}

TEST_F(BlockKeys, HeadingKeysLeaveCodeAndTableRowsAlone) {
  // Offset 5 follows the x inside the fence; 22 is just before the c, since the two rows above
  // take 20 characters.
  const std::pair<const char*, uint64_t> cases[] = {
      {"```\nx\n```\n", 5},
      {"| a | b |\n| - | - |\n| c | d |\n", 22},
  };
  for (const auto& [text, caret] : cases) {
    HostedDoc doc(dir, text, caret);
    EXPECT_EQ(doc.keys("ctrl-2"), text);
  }
}

TEST_F(BlockKeys, EnterTwiceOnAQuoteLineLeavesTheQuote) {
  HostedDoc doc(dir, "> a\n", 3);
  EXPECT_EQ(doc.keys("enter"), "> a\n> \n> \n");
  // The empty quote line the first Enter left goes with the quote's end.
  EXPECT_EQ(doc.keys("enter"), "> a\n\n\n");
  // The x lands at offset 5, after a blank line; directly under "> a" Markdown would read it as
  // continuing the quote's paragraph.
  doc.keys("x");
  EXPECT_EQ(*doc.h->source(0, UINT64_MAX), "> a\n\nx\n");
}

TEST_F(BlockKeys, InsertedFencedBlocksTakeTheCaretInside) {
  {
    HostedDoc doc(dir, "a\n", 1);
    doc.keys("ctrl-shift-k");
    test::type_text(&doc.view, "x");
    ASSERT_TRUE(doc.h->wait());
    EXPECT_EQ(*doc.h->source(0, UINT64_MAX), "a\n\n```ts\nx\n```\n\n");
  }
  {
    HostedDoc doc(dir, "a\n", 1);
    doc.keys("ctrl-shift-m");
    test::type_text(&doc.view, "x");
    ASSERT_TRUE(doc.h->wait());
    // The inserted block has no empty line between its markers, so the caret at offset 6 puts x
    // directly before the closing $$.
    EXPECT_EQ(*doc.h->source(0, UINT64_MAX), "a\n\n$$\nx$$\n\n");
  }
}

}  // namespace
}  // namespace kova::editor_view
