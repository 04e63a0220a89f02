// List keys in a real editor view over a hosted document: what the session holds after the
// keys, and after one Ctrl+Z.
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

struct ListKeys : ::testing::Test {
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

struct ListKeysDoc {
  KovaMark view;
  std::unique_ptr<host::HostHarness> h;
  ListKeysDoc(test::TempDir& dir, const std::string& text, uint64_t caret) {
    const auto path = dir.write("doc.md", text);
    view.resize(640, 480);
    view.show();
    h = std::make_unique<host::HostHarness>(path, std::nullopt, host::HostOptions{}, &view);
    EXPECT_TRUE(h->ok()) << h->error();
    view.setFocus();
    view.ensure_layout();
    view.set_selection_from_host(caret, caret);
  }
  std::string text() {
    EXPECT_TRUE(h->wait());
    return *h->source(0, UINT64_MAX);
  }
  std::string keys(const std::string& keystrokes) {
    test::press(&view, keystrokes);
    return text();
  }
  std::string typed(const QString& s) {
    test::type_text(&view, s);
    return text();
  }
};

TEST_F(ListKeys, TypingBuildsANestedListAndLeavesIt) {
  ListKeysDoc doc(dir, "\n", 0);
  EXPECT_EQ(doc.typed("*"), "*\n");
  EXPECT_EQ(doc.typed(" "), "- \n");
  EXPECT_EQ(doc.typed("a"), "- a\n");
  EXPECT_EQ(doc.keys("enter"), "- a\n- \n");
  EXPECT_EQ(doc.keys("tab"), "- a\n  - \n");
  EXPECT_EQ(doc.typed("b"), "- a\n  - b\n");
  EXPECT_EQ(doc.keys("enter"), "- a\n  - b\n  - \n");
  EXPECT_EQ(doc.keys("enter"), "- a\n  - b\n- \n");
  EXPECT_EQ(doc.keys("enter"), "- a\n  - b\n\n\n");
  EXPECT_EQ(doc.typed("p"), "- a\n  - b\n\np\n");
}

TEST_F(ListKeys, EachKeyEditsTheListAndUndoesAtOnce) {
  struct Case {
    const char* text;
    uint64_t caret;
    const char* key;
    const char* want;
  };
  const Case cases[] = {
      {"- a\n- b\n- c\n", 1, "ctrl-shift-[", "1. a\n2. b\n3. c\n"},
      {"1. a\n2. b\n3. c\n", 1, "ctrl-shift-]", "- a\n- b\n- c\n"},
      {"- a\n- b\n- c\n", 1, "ctrl-shift-x", "- [ ] a\n- [ ] b\n- [ ] c\n"},
      {"- a\n  - b\n", 9, "shift-tab", "- a\n- b\n"},
      {"- a\n- b\n", 6, "backspace", "- ab\n"},
      {"- a\n- b\n", 3, "delete", "- ab\n"},
  };
  for (const Case& c : cases) {
    ListKeysDoc doc(dir, c.text, c.caret);
    EXPECT_EQ(doc.keys(c.key), c.want) << c.key << " on " << c.text;
    EXPECT_EQ(doc.keys("ctrl-z"), c.text) << c.key << " on " << c.text;
  }
}

// A marker and its space typed before the host has taken the marker: the space is never lost,
// whether the marker is normalised or stays as typed.
TEST_F(ListKeys, ASpaceTypedRightAfterAMarkerIsKept) {
  ListKeysDoc doc(dir, "\n", 0);
  const std::string text = doc.typed("* a");
  EXPECT_TRUE(text == "- a\n" || text == "* a\n") << text;
}

}  // namespace
}  // namespace kova::editor_view
