// Block-command keys in a real editor view over a hosted document: what the session holds
// after the key, and after one Ctrl+Z.
#include <gtest/gtest.h>

#include "document_host/harness.h"
#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "shortcuts/shortcut_registry.h"
#include "temp_dir.h"
#include "ui/key_bindings.h"

namespace kova::editor_view {
namespace {

struct BlockKeys : ::testing::Test {
  framework::Keymap saved_keys = framework::App::get().keymap();
  test::TempDir dir;
  void SetUp() override {
    ui::set_user_shortcut_loader(
        [](framework::Keymap& k) { shortcuts::load_preferences(k, nlohmann::ordered_json::object()); });
    ui::register_builtin_key_bindings();
  }
  void TearDown() override {
    ui::set_user_shortcut_loader(nullptr);
    framework::App::get().keymap() = saved_keys;
  }
};

// One document in a fresh view: the caret at `caret`, then the keys; the view and host stay
// alive for the caller's further keys.
struct BlockKeysDoc {
  KovaMark view;
  std::unique_ptr<host::HostHarness> h;
  BlockKeysDoc(test::TempDir& dir, const std::string& text, uint64_t caret) {
    const auto path = dir.write("doc.md", text);
    view.resize(640, 480);
    view.show();
    h = std::make_unique<host::HostHarness>(path, std::nullopt, host::HostOptions{}, &view);
    EXPECT_TRUE(h->ok()) << h->error();
    view.setFocus();
    view.ensure_layout();
    view.set_selection_from_host(caret, caret);
  }
  std::string keys(const std::string& keystrokes) {
    test::press(&view, keystrokes);
    EXPECT_TRUE(h->wait());
    return *h->source(0, UINT64_MAX);
  }
};

TEST_F(BlockKeys, EachKeyEditsTheSessionAndUndoesAtOnce) {
  struct Case {
    const char* text;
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
    BlockKeysDoc doc(dir, c.text, c.caret);
    EXPECT_EQ(doc.keys(c.key), c.want) << c.key << " on " << c.text;
    EXPECT_EQ(doc.keys("ctrl-z"), c.text) << c.key << " on " << c.text;
  }
}

TEST_F(BlockKeys, HeadingKeysLeaveCodeAndTableRowsAlone) {
  const std::pair<const char*, uint64_t> cases[] = {
      {"```\nx\n```\n", 5},
      {"| a | b |\n| - | - |\n| c | d |\n", 22},
  };
  for (const auto& [text, caret] : cases) {
    BlockKeysDoc doc(dir, text, caret);
    EXPECT_EQ(doc.keys("ctrl-2"), text);
  }
}

TEST_F(BlockKeys, EnterTwiceOnAQuoteLineLeavesTheQuote) {
  BlockKeysDoc doc(dir, "> a\n", 3);
  EXPECT_EQ(doc.keys("enter"), "> a\n> \n> \n");
  EXPECT_EQ(doc.keys("enter"), "> a\n> \n\n\n");
  doc.keys("x");
  EXPECT_EQ(*doc.h->source(0, UINT64_MAX), "> a\n> \n\nx\n");
}

TEST_F(BlockKeys, InsertedFencedBlocksTakeTheCaretInside) {
  {
    BlockKeysDoc doc(dir, "a\n", 1);
    doc.keys("ctrl-shift-k");
    test::type_text(&doc.view, "x");
    ASSERT_TRUE(doc.h->wait());
    EXPECT_EQ(*doc.h->source(0, UINT64_MAX), "a\n\n```ts\nx\n```\n\n");
  }
  {
    BlockKeysDoc doc(dir, "a\n", 1);
    doc.keys("ctrl-shift-m");
    test::type_text(&doc.view, "x");
    ASSERT_TRUE(doc.h->wait());
    EXPECT_EQ(*doc.h->source(0, UINT64_MAX), "a\n\n$$\nx$$\n\n");
  }
}

}  // namespace
}  // namespace kova::editor_view
