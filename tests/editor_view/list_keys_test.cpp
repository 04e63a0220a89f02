// List keys in a real editor view over a hosted document: what the session holds after the
// keys, and after one Ctrl+Z.
#include "hosted_keys.h"

namespace kova::editor_view {
namespace {

struct ListKeys : LaunchKeys {};

TEST_F(ListKeys, TypingBuildsANestedListAndLeavesIt) {
  HostedDoc doc(dir, "\n", 0);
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
    HostedDoc doc(dir, c.text, c.caret);
    EXPECT_EQ(doc.keys(c.key), c.want) << c.key << " on " << c.text;
    EXPECT_EQ(doc.keys("ctrl-z"), c.text) << c.key << " on " << c.text;
  }
}

// A marker and its space typed before the host has taken the marker: the space is never lost,
// whether the marker is normalised or stays as typed.
TEST_F(ListKeys, ASpaceTypedRightAfterAMarkerIsKept) {
  HostedDoc doc(dir, "\n", 0);
  const std::string text = doc.typed("* a");
  EXPECT_TRUE(text == "- a\n" || text == "* a\n") << text;
}

}  // namespace
}  // namespace kova::editor_view
