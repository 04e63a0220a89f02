// The link and table popovers: toggling from the toolbar, replacing from keys, their anchors,
// and applying them to the document they were opened on.
#include <gtest/gtest.h>

#include "document_host/document_host.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "i18n/interface_texts.h"
#include "temp_dir.h"
#include "workspace/workspace.h"
#include "workspace_fixture.h"

using namespace kova;
using editor_popovers::PopoverAnchor;
using workspace::PopoverKind;
using workspace::Workspace;

namespace {

// Opens workspace windows on temporary Markdown files and checks how the link and table popovers
// open, toggle, apply and close. window_with replaces two popover steps with stubs: one answers
// with caret_, the other records table sizes in tables_, so a test steers the anchor and sees what
// was applied without editing a document. A point passed to show_editor_popover stands for a
// toolbar click, nullopt for a key. The result is read through popover(), which is null when
// nothing is open.
class PopoversTest : public test::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    framework::App::get().start();
    i18n::set_interface_language("en-US");
  }
  void TearDown() override {
    i18n::set_interface_language("zh-CN");
    WorkspaceFixture::TearDown();
  }
  Workspace* window_with(std::vector<std::string> names) {
    std::vector<std::filesystem::path> paths;
    for (const auto& n : names) paths.push_back(dir_.write(n, "# " + n + "\n\ntext\n"));
    auto* ws = open(paths);
    settle();
    EXPECT_EQ(ws->tabs_record().tabs.size(), names.size());
    // Host steps that record what was applied; no caret position unless a test gives one.
    workspace::PopoverSteps steps = workspace::default_popover_steps();
    // The lambda reads caret_ at each call, so a test can still set it after the window is open.
    steps.caret_anchor = [this](host::DocumentHost&, QWidget*) { return caret_; };
    steps.insert_table = [this](host::DocumentHost&, const host::RequestIdentity&, uint64_t rows,
                                uint64_t columns) -> host::EditStatus {
      // Packs both numbers into one, rows first: 4 rows by 2 columns is stored as 402.
      tables_.push_back(static_cast<uint32_t>(rows * 100 + columns));
      return {};
    };
    ws->set_popover_steps(steps);
    i18n::set_interface_language("en-US");  // the window's settings may have reset it
    // Each slot gets its own rectangle, 28 wide at steps of 30, so the bounds tell which slot was
    // used: slot 3 starts at x 190, slot 5 at 250.
    for (size_t i = 0; i < workspace::kToolbarAnchorSlots; ++i) {
      ws->popovers_record().toolbar_anchors[i] = std::make_shared<std::optional<QRectF>>(QRectF(100.0 + i * 30, 40, 28, 28));
    }
    return ws;
  }
  workspace::EditorPopover* popover(Workspace* ws) {
    return ws->popovers_record().editor_popover ? ws->popovers_record().editor_popover->popover.data() : nullptr;
  }

  test::TempDir dir_{"kova-popovers"};
  std::optional<QRectF> caret_;
  std::vector<uint32_t> tables_;
};

// The cases sit on both sides of each button's threshold. Link has slot 4 once 9 buttons are
// inline, table has slot 3 once 16 are; with one fewer, both fall back to slot 5, the More tools
// button.
TEST_F(PopoversTest, ToolbarOpensAtItsButtonOrTheMoreToolsButton) {
  struct Case {
    bool table;
    size_t inline_count;
    size_t slot;
  } cases[] = {{false, 8, 5}, {false, 9, 4}, {true, 15, 5}, {true, 16, 3}};
  for (const auto& c : cases) {
    auto* ws = window_with({"a.md"});
    ws->popovers_record().toolbar_inline_count = c.inline_count;
    ws->show_editor_popover(c.table, QPointF(7, 8));
    ASSERT_TRUE(popover(ws)) << c.inline_count;
    const PopoverAnchor& anchor = popover(ws)->anchor();
    ASSERT_EQ(anchor.variant, PopoverAnchor::Variant::Tracked);
    EXPECT_EQ(anchor.fallback, QPointF(7, 8));
    // Compares the shared pointers, not the rectangles: the popover must hold the toolbar's own
    // cell, not a copy of its bounds.
    EXPECT_EQ(anchor.cell, ws->popovers_record().toolbar_anchors[c.slot]) << c.inline_count;
    EXPECT_EQ(*ws->popovers_record().popover_anchor, **ws->popovers_record().toolbar_anchors[c.slot]) << c.inline_count;
    close_all();
  }
}

// The first opening has no caret and lands on a fixed point with an empty size; the second, with
// caret_ set, takes the caret's rectangle.
TEST_F(PopoversTest, KeysOpenAtTheCaretOrTheFallbackPoint) {
  auto* ws = window_with({"a.md"});
  ws->show_editor_popover(false, std::nullopt);
  ASSERT_TRUE(popover(ws));
  EXPECT_EQ(popover(ws)->anchor().variant, PopoverAnchor::Variant::Fixed);
  EXPECT_EQ(popover(ws)->anchor().bounds, QRectF(24, 110, 0, 0));
  EXPECT_FALSE(*ws->popovers_record().popover_anchor);
  caret_ = QRectF(300, 220, 1, 18);
  ws->show_editor_popover(false, std::nullopt);
  EXPECT_EQ(popover(ws)->anchor().bounds, QRectF(300, 220, 1, 18));
}

TEST_F(PopoversTest, ToolbarClicksToggleAndKeysReplace) {
  auto* ws = window_with({"a.md"});
  ws->show_editor_popover(false, QPointF(1, 1));
  ASSERT_TRUE(popover(ws));
  ws->show_editor_popover(false, QPointF(1, 1));  // the same button again closes it
  EXPECT_FALSE(popover(ws));
  ws->show_editor_popover(false, std::nullopt);
  const auto* first = popover(ws);
  ws->show_editor_popover(false, std::nullopt);  // the Link key again replaces it
  ASSERT_TRUE(popover(ws));
  EXPECT_NE(popover(ws), first);
  ws->show_editor_popover(true, QPointF(1, 1));  // the table button replaces the link popover
  ASSERT_TRUE(popover(ws));
  EXPECT_EQ(popover(ws)->kind(), PopoverKind::Table);
}

TEST_F(PopoversTest, ApplyingAfterATabSwitchShowsTheStaleError) {
  auto* ws = window_with({"a.md", "b.md"});
  ws->show_editor_popover(true, std::nullopt);
  ASSERT_TRUE(popover(ws));
  // Another tab became the active one under the open popover.
  ws->tabs_record().active_tab = 0;
  // Writing active_tab directly bypasses activate_tab, which would have closed the popover before
  // Enter could meet the stale check.
  popover(ws)->on_key_down("enter", false);
  ASSERT_TRUE(popover(ws));  // it stays open
  EXPECT_EQ(popover(ws)->error(), "Document or selection changed; try again");
  EXPECT_TRUE(tables_.empty());
  // An activation closes the popover of the document it leaves.
  ws->tabs_record().active_tab = 1;
  ws->activate_tab(0, ++ws->tabs_record().activation_generation, workspace::ActivateOptions{});
  settle();
  EXPECT_FALSE(popover(ws));
}

TEST_F(PopoversTest, ApplyingOnItsDocumentClosesItAndFocusesTheEditor) {
  auto* ws = window_with({"a.md"});
  ws->show_editor_popover(true, std::nullopt);
  popover(ws)->on_cell_hover(4, 2);
  // Space applies the hovered size, which the stub stores as 4 * 100 + 2.
  popover(ws)->on_key_down("space", false);
  settle();
  EXPECT_FALSE(popover(ws));
  EXPECT_EQ(tables_, (std::vector<uint32_t>{402}));
  EXPECT_EQ(ws->window_handle()->focusWidget(), static_cast<QWidget*>(ws->tabs_record().tabs[0].view.get()));
}

TEST_F(PopoversTest, AFailedApplyKeepsThePopoverWithTheLocalizedError) {
  auto* ws = window_with({"a.md"});
  // Starts again from the defaults, so both stubs of window_with are replaced and this insert
  // fails instead of recording.
  workspace::PopoverSteps steps = workspace::default_popover_steps();
  steps.caret_anchor = [](host::DocumentHost&, QWidget*) { return std::nullopt; };
  steps.insert_table = [](host::DocumentHost&, const host::RequestIdentity&, uint64_t, uint64_t) -> host::EditStatus {
    return EditWindowError::read_only();
  };
  ws->set_popover_steps(steps);
  ws->show_editor_popover(true, std::nullopt);
  popover(ws)->on_key_down("enter", false);
  ASSERT_TRUE(popover(ws));
  EXPECT_EQ(popover(ws)->error(), i18n::edit_error_text("en-US", EditWindowError::read_only()));
}

TEST_F(PopoversTest, NothingOpensOnTheHomeScreenAndDismissCloses) {
  auto* ws = window_with({"a.md"});
  ws->show_editor_popover(false, std::nullopt);
  popover(ws)->events.send(editor_popovers::Dismiss{});
  settle();
  EXPECT_FALSE(popover(ws));
  ws->show_home();
  // The home screen has no document to apply to, so the request opens nothing.
  ws->show_editor_popover(false, std::nullopt);
  EXPECT_FALSE(popover(ws));
}

}  // namespace
