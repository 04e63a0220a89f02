// The link and table popovers' flow over a stand-in window: where a popover opened from the
// toolbar anchors, a second click closing it, refusals, and events heard only from the shown
// popover on the document it was opened on.
#include <gtest/gtest.h>

#include <QWidget>

#include "document_host/harness.h"
#include "fake_window_services.h"
#include "popovers/editor_popover_flow.h"
#include "temp_dir.h"

using namespace kova;
using editor_popovers::BoundsCell;
using editor_popovers::EditorPopoverState;
using editor_popovers::PopoverKind;

namespace {

TEST(PopoverAnchors, ToolbarSlotByInlineCount) {
  struct Case {
    PopoverKind kind;
    size_t inline_count;
    size_t slot;
  } cases[] = {
      {PopoverKind::Link, 8, editor_popovers::kToolbarMoreSlot},   {PopoverKind::Link, 9, editor_popovers::kToolbarLinkSlot},
      {PopoverKind::Link, 0, editor_popovers::kToolbarMoreSlot},   {PopoverKind::Table, 15, editor_popovers::kToolbarMoreSlot},
      {PopoverKind::Table, 16, editor_popovers::kToolbarTableSlot}, {PopoverKind::Table, 9, editor_popovers::kToolbarMoreSlot},
  };
  for (const auto& c : cases) EXPECT_EQ(editor_popovers::toolbar_anchor_slot(c.kind, c.inline_count), c.slot) << c.inline_count;
}

// A window that records what the flow asks of it.
class StandInWindow final : public editor_popovers::EditorPopoverHost {
 public:
  StandInWindow() {
    owner.resize(600, 400);
    owner.show();
    steps = editor_popovers::default_popover_steps();
    steps.caret_anchor = [](host::DocumentHost&, QWidget*) { return std::optional<QRectF>(QRectF(10, 20, 1, 16)); };
    steps.insert_table = [this](host::DocumentHost&, const host::RequestIdentity&, uint64_t rows,
                                uint64_t columns) -> host::EditStatus {
      tables.push_back(rows * 100 + columns);
      return {};
    };
  }
  ~StandInWindow() override { state.reset(); }

  std::unique_ptr<EditorPopoverState>& popover_state() override { return state; }
  const editor_popovers::PopoverSteps& popover_steps() override { return steps; }
  QWidget* popover_owner() override { return &owner; }
  framework::WindowServices& services() override { return window_services; }
  bool document_shown() override { return window_services.shown != nullptr; }
  void focus_document() override { ++focused; }
  void show_refusal(const EditWindowError& error) override { refusals.push_back(error.kind); }
  BoundsCell popover_anchor() override { return anchor; }
  BoundsCell toolbar_anchor(PopoverKind) override { return button; }
  void popover_shown() override { ++shown; }

  QWidget owner;
  std::unique_ptr<EditorPopoverState> state;
  editor_popovers::PopoverSteps steps;
  test::FakeWindowServices window_services;  // the active document is its `shown`
  int focused = 0, shown = 0;
  std::vector<EditWindowError::Kind> refusals;
  std::vector<uint64_t> tables;
  BoundsCell anchor = std::make_shared<std::optional<QRectF>>(QRectF(1, 1, 1, 1));
  BoundsCell button = std::make_shared<std::optional<QRectF>>(QRectF(100, 40, 28, 28));
};

struct Document {
  test::TempDir dir{"kova-popover-flow"};
  host::HostHarness h{dir.write("doc.md", "# Title\n\ntext\n")};
};

TEST(EditorPopoverFlow, TheSameButtonAgainClosesItAndARefusalOpensNothing) {
  Document doc;
  ASSERT_TRUE(doc.h.ok()) << doc.h.error();
  StandInWindow w;
  w.window_services.shown = &doc.h.host();
  editor_popovers::show_editor_popover(w, true, QPointF(7, 8));
  ASSERT_TRUE(w.state);
  EXPECT_EQ(w.state->kind, PopoverKind::Table);
  EXPECT_EQ(*w.anchor, *w.button);  // the popover tracks the button's cell
  EXPECT_EQ(w.shown, 1);
  editor_popovers::show_editor_popover(w, true, QPointF(7, 8));
  EXPECT_FALSE(w.state);
  EXPECT_EQ(w.focused, 1);
  // Opened from a key: at the caret, the toolbar's cell let go.
  editor_popovers::show_editor_popover(w, true, std::nullopt);
  ASSERT_TRUE(w.state);
  EXPECT_FALSE(*w.anchor);
  // A link context the document refuses: the notice says why and the open one stays.
  w.steps.link_at_selection = [](host::DocumentHost&) -> host::EditResult<host::LinkContext> {
    return EditWindowError::unsupported("link");
  };
  auto* table = w.state->popover.data();
  editor_popovers::show_editor_popover(w, false, std::nullopt);
  ASSERT_EQ(w.refusals.size(), 1u);
  EXPECT_EQ(w.refusals[0], EditWindowError::Kind::Unsupported);
  ASSERT_TRUE(w.state);
  EXPECT_EQ(w.state->popover.data(), table);
  // Without a document nothing opens.
  w.state.reset();
  w.window_services.shown = nullptr;
  editor_popovers::show_editor_popover(w, true, std::nullopt);
  EXPECT_FALSE(w.state);
  doc.h.wait();
}

TEST(EditorPopoverFlow, AnEventIsHeardOnlyFromTheShownPopoverOnItsOwnDocument) {
  Document doc;
  Document other;
  ASSERT_TRUE(doc.h.ok()) << doc.h.error();
  ASSERT_TRUE(other.h.ok()) << other.h.error();
  StandInWindow w;
  w.window_services.shown = &doc.h.host();
  editor_popovers::show_editor_popover(w, true, std::nullopt);
  ASSERT_TRUE(w.state);
  QPointer<editor_popovers::EditorPopover> first = w.state->popover;
  // Another document became the active one: nothing is written, the popover says why.
  w.window_services.shown = &other.h.host();
  first->events.send(editor_popovers::InsertTable{2, 3});
  EXPECT_TRUE(w.tables.empty());
  ASSERT_TRUE(w.state);
  EXPECT_TRUE(first->error().has_value());
  // Back on its document the size is inserted, the popover closes and the keys go back.
  w.window_services.shown = &doc.h.host();
  const int focused = w.focused;
  first->events.send(editor_popovers::InsertTable{2, 3});
  EXPECT_EQ(w.tables, (std::vector<uint64_t>{203}));
  EXPECT_FALSE(w.state);
  EXPECT_EQ(w.focused, focused + 1);
  // A replaced popover is not heard any more.
  editor_popovers::show_editor_popover(w, true, std::nullopt);
  ASSERT_TRUE(w.state);
  QPointer<editor_popovers::EditorPopover> second = w.state->popover;
  editor_popovers::show_editor_popover(w, true, std::nullopt);
  ASSERT_TRUE(w.state);
  if (second) second->events.send(editor_popovers::InsertTable{1, 1});
  EXPECT_EQ(w.tables.size(), 1u);
  EXPECT_TRUE(w.state);
  doc.h.wait();
  other.h.wait();
}

}  // namespace
