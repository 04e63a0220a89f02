// Quick insert in a window: the trigger typed after a block that closes the window, and the
// Link option, which hands the trigger to the link popover.
#include <gtest/gtest.h>

#include <QApplication>

#include "components/text_field_view.h"
#include "drivers.h"
#include "editor_window_fixture.h"
#include "framework/element.h"
#include "editor_view/object_editor.h"
#include "workspace/popovers.h"

namespace kova::workspace {
namespace {

class QuickInsertWindowTest : public test::EditorWindowFixture {
 protected:
  EditorPopover* popover(Workspace* ws) {
    const auto& state = ws->popovers_record().editor_popover;
    return state ? state->popover.data() : nullptr;
  }
  // The panel open on the trigger typed at the caret, moved down to the link row.
  void open_link(Workspace* ws) {
    test::type_text(editor(ws), "/");
    settle();
    ASSERT_TRUE(editor(ws)->record().quick_insert);
    keys(ws, "down down down down down down down down");
    ASSERT_EQ(editor(ws)->record().quick_insert->selected_group, 8u);
    keys(ws, "enter");
  }
};

TEST_F(QuickInsertWindowTest, TheTriggerAfterAClosingBlockOpensThePanel) {
  struct Case {
    const char* name;
    const char* text;
    const char* want;  // after "/" and Enter (the heading option); the file keeps its final line break
  } cases[] = {
      {"after a divider", "a\n\n---\n", "a\n\n---\n\n# \n"},
      {"after a fenced block", "```\nx\n```\n", "```\nx\n```\n\n# \n"},
  };
  for (const auto& c : cases) {
    const std::string before = c.text;
    auto* ws = window_with(before, before.size());
    ws->window_handle()->show();
    test::type_text(editor(ws), "/");
    settle();
    ASSERT_TRUE(editor(ws)->record().quick_insert) << c.name << ": " << text(ws);
    keys(ws, "enter");
    EXPECT_EQ(text(ws), c.want) << c.name;
    EXPECT_FALSE(editor(ws)->record().quick_insert) << c.name;
    close_all();
  }
}

TEST_F(QuickInsertWindowTest, LinkTypedInThePopoverReplacesTheTrigger) {
  auto* ws = window_with("see \n", 4);
  ws->window_handle()->show();
  open_link(ws);
  auto* pop = popover(ws);
  ASSERT_NE(pop, nullptr);
  EXPECT_FALSE(editor(ws)->record().quick_insert);
  // The focus is in the popover's text field; the trigger is still in the text.
  ASSERT_TRUE(pop->link_text_field()->isAncestorOf(QApplication::focusWidget()) ||
              QApplication::focusWidget() == pop->link_text_field());
  EXPECT_EQ(text(ws), "see /\n");
  test::type_text(QApplication::focusWidget(), "docs");
  pop->url_field()->setFocus();
  pop->url_field()->field().set_text("");
  test::type_text(QApplication::focusWidget(), "https://example.org");
  test::press(QApplication::focusWidget(), "enter");
  settle();
  EXPECT_EQ(text(ws), "see [docs](https://example.org)\n");
  EXPECT_EQ(popover(ws), nullptr);
  EXPECT_TRUE(editor(ws)->hasFocus());
  // One undo brings the trigger back.
  keys(ws, "ctrl-z");
  EXPECT_EQ(text(ws), "see /\n");
}

TEST_F(QuickInsertWindowTest, EscapeInTheLinkPopoverLeavesTheTrigger) {
  auto* ws = window_with("see \n", 4);
  ws->window_handle()->show();
  open_link(ws);
  ASSERT_NE(popover(ws), nullptr);
  test::type_text(QApplication::focusWidget(), "abc");
  test::press(QApplication::focusWidget(), "escape");
  settle();
  EXPECT_EQ(popover(ws), nullptr);
  EXPECT_EQ(text(ws), "see /\n");
  EXPECT_TRUE(editor(ws)->hasFocus());
}

TEST_F(QuickInsertWindowTest, SourceModeClosesTheLinkPopover) {
  auto* ws = window_with("see \n", 4);
  ws->window_handle()->show();
  open_link(ws);
  ASSERT_NE(popover(ws), nullptr);
  ws->editor_modes().set_editor_mode(1);
  settle();
  EXPECT_EQ(popover(ws), nullptr);
  EXPECT_EQ(text(ws), "see /\n");
}

// Formula and Comment hand the trigger to a new object, whose editor opens with the focus.
TEST_F(QuickInsertWindowTest, FormulaAndCommentOpenTheirObjectOverTheTrigger) {
  struct Case {
    const char* name;
    const char* keys;  // from the panel's first row to the option
    ObjectKind kind;
    const char* want;  // the text once the editor is open
  } cases[] = {
      {"display formula", "down down down down down down down down down", ObjectKind::MathBlock, "see \n\n$$\n$$\n\n"},
      // The new inline formula replaces the trigger when its editor is confirmed.
      {"inline formula", "down down down down down down down down down right", ObjectKind::NewInlineMath,
       "see /\n"},
      {"inline comment", "down down down down down down down down down down down", ObjectKind::InlineComment,
       "see <!--  -->\n"},
  };
  for (const auto& c : cases) {
    auto* ws = window_with("see \n", 4);
    ws->window_handle()->show();
    test::type_text(editor(ws), "/");
    settle();
    ASSERT_TRUE(editor(ws)->record().quick_insert) << c.name;
    keys(ws, c.keys);
    keys(ws, "enter");
    settle();
    settle();
    EXPECT_FALSE(editor(ws)->record().quick_insert) << c.name;
    EXPECT_EQ(text(ws), c.want) << c.name;
    const auto* open = editor(ws)->object_editor();
    ASSERT_NE(open, nullptr) << c.name;
    EXPECT_EQ(open->kind(), c.kind) << c.name;
    close_all();
  }
}

}  // namespace
}  // namespace kova::workspace
