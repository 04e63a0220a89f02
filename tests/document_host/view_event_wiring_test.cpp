// View events that reach the host's neighbours: the footnote preview of a hover card, and
// the rendered deletion at a window edge through the editing command functions.
#include <gtest/gtest.h>

#include "document_host/cross_window.h"
#include "document_host/footnote_preview.h"
#include "document_host/harness.h"
#include "host_fixture.h"
#include "i18n/interface_texts.h"

namespace kova::host {
namespace {

using testing::Doc;
using testing::paragraphs;
using testing::source_of;
using testing::window_of;

TEST(FootnoteDefinition, TakesTheTextAfterTheMarkerLineByLine) {
  struct Case {
    const char* text;
    const char* label;
    std::optional<std::string> want;
  } cases[] = {
      {"[^1]: One.\n", "1", "One."},
      {"[^a]: first\r\n    second\r\n\r\nafter\r\n", "a", "first\n    second"},
      {"[^a]: x\n\n[^b]: y\n", "b", "y"},
      {"[^a]:\n", "a", ""},
      {"[^A]: upper\n", "a", std::nullopt},
      {"no definition [^a]\n", "a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(footnote_preview::find_definition(c.text, c.label), c.want) << c.text;
}

// A footnote defined in the first window, one defined far below it, one without a definition
// and one with an empty definition.
class FootnoteCards : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string text = "Near[^near], far[^far], lost[^lost], empty[^empty].\n\n[^near]: Close by.\n\n[^empty]:\n\n";
    text += paragraphs(5000);
    far_at_ = text.size();
    text += "[^far]: Far *below*\n    on two lines.\n";
    doc_ = std::make_unique<Doc>(text);
    h_ = std::make_unique<HostHarness>(doc_->path);
    ASSERT_TRUE(h_->ok()) << h_->error();
    ASSERT_GT(far_at_, window_of(*h_).window_end);
  }

  std::shared_ptr<FootnotePreview> ask(HostedView& view, const std::string& label) {
    auto card = std::make_shared<FootnotePreview>("placeholder");
    h_->host().on_view_event(view, ev::DeferredViewRequest{window_of(*h_), label, card});
    return card;
  }

  uint64_t far_at_ = 0;
  std::unique_ptr<Doc> doc_;
  std::unique_ptr<HostHarness> h_;
};

TEST_F(FootnoteCards, EveryCaseReachesItsCard) {
  struct Case {
    std::string label;
    std::string text;
  } cases[] = {
      {"near", "Close by."},
      {"far", "Far *below*\n    on two lines."},
      {"lost", "脚注 lost · 点击查看"},
      {"empty", "脚注 empty · 点击查看"},
  };
  for (const auto& c : cases) {
    auto card = ask(h_->view(), c.label);
    int renders = 0;
    card->changed = [&] { ++renders; };
    ASSERT_TRUE(h_->wait());
    EXPECT_EQ(card->text(), c.text) << c.label;
    EXPECT_EQ(renders, 1) << c.label;
  }
}

TEST_F(FootnoteCards, DroppedWhenTheRequestNoLongerFits) {
  // A newer request stops the older one: its card keeps what it showed.
  auto first = ask(h_->view(), "near");
  auto second = ask(h_->view(), "far");
  EXPECT_TRUE(is_set(first->token()));
  ASSERT_TRUE(h_->wait());
  EXPECT_EQ(first->text(), "placeholder");
  EXPECT_EQ(second->text(), "Far *below*\n    on two lines.");

  // A card that is gone, a window that is not the view's, and source mode ask nothing.
  h_->host().on_view_event(h_->view(), ev::DeferredViewRequest{window_of(*h_), "near", {}});
  WindowIdentity other = window_of(*h_);
  other.window_end += 1;
  auto card = std::make_shared<FootnotePreview>("placeholder");
  h_->host().on_view_event(h_->view(), ev::DeferredViewRequest{other, "near", card});
  EXPECT_EQ(h_->host().outstanding_jobs(), 0u);
  ASSERT_TRUE(h_->host().set_source_mode(0));
  ASSERT_TRUE(h_->wait());
  card = ask(h_->view(), "near");
  EXPECT_EQ(h_->host().outstanding_jobs(), 0u);
  ASSERT_TRUE(h_->wait());
  EXPECT_EQ(card->text(), "placeholder");
}

TEST_F(FootnoteCards, AViewThatMovedOnGetsNothing) {
  auto card = ask(h_->view(), "far");
  // Typing acknowledges a new window identity before the answer is applied.
  ASSERT_TRUE(h_->view().select(0, 0));
  ASSERT_TRUE(h_->view().type("x"));
  ASSERT_TRUE(h_->wait());
  EXPECT_EQ(card->text(), "placeholder");
}

// Records what the edge deletion asks of the editing commands; keeps the first byte of the
// range, as a rendered deletion may keep markup.
class RecordingCommands final : public CommandFunctions {
 public:
  struct Call {
    std::string label;
    size_t command = 0;
    Selection selection;
    bool rendered = false;
  };
  EditResult<keyboard_session::WindowEdit> apply_command(const session_window::SessionWindow& window,
                                                         std::string_view label, const EditorCommand& command,
                                                         Selection selection) override {
    calls.push_back({std::string(label), command.index(), selection,
                     window.metadata && !window.metadata->source_range});
    const uint64_t from = std::min(selection.anchor, selection.head) + 1;
    const uint64_t to = std::max(selection.anchor, selection.head);
    if (from >= to) return CommandFunctions::apply_command(window, label, command, selection);
    return keyboard_session::WindowEdit{{Replacement{"", from, to}}, std::nullopt, {from, from}};
  }
  std::vector<Call> calls;
};

TEST(EdgeDeletion, RenderedWindowsDeleteThroughTheEditingCommands) {
  const std::string text = paragraphs(600);
  Doc d(text);
  RecordingCommands commands;
  HostHarness h(d.path, std::nullopt, HostOptions{.commands = &commands});
  ASSERT_TRUE(h.ok()) << h.error();
  const uint64_t end = window_of(h).window_end;
  ASSERT_TRUE(h.view().select(end, end));
  // Forward word deletion (unit 1) at the window's end.
  h.view().send(ev::ContinueAcrossWindow{window_of(h), 1, 1, 2});
  ASSERT_TRUE(h.wait());
  ASSERT_EQ(commands.calls.size(), 1u);
  const auto& call = commands.calls[0];
  EXPECT_EQ(call.label, "keyboard-delete");
  EXPECT_EQ(call.command, EditorCommand(cmd::DeleteBackward{}).index());
  EXPECT_TRUE(call.rendered);
  ASSERT_EQ(call.selection.anchor, end);
  const uint64_t to = call.selection.head;
  ASSERT_GT(to, end);
  // The word boundary lies where the session's text says it does.
  const size_t word_end = text.find_first_of(" \n", text.find_first_not_of(" \n", end));
  EXPECT_EQ(to, word_end);
  std::string expected = text;
  expected.erase(end + 1, to - end - 1);
  EXPECT_EQ(source_of(h), expected);
  // One undo step.
  h.host().undo_redo(false);
  ASSERT_TRUE(h.wait());
  EXPECT_EQ(source_of(h), text);

  // In a source window the host removes the bytes itself.
  h.view().set_editor_mode(0);
  const uint64_t e2 = window_of(h).window_end;
  ASSERT_TRUE(h.view().select(e2, e2));
  h.view().send(ev::ContinueAcrossWindow{window_of(h), 0, 1, 2});
  ASSERT_TRUE(h.wait());
  EXPECT_EQ(commands.calls.size(), 1u);
  EXPECT_EQ(source_of(h).size(), text.size() - 1);
}

TEST(EdgeDeletion, TheBuiltInCommandRemovesTheCharacterBeforeTheWindow) {
  const std::string text = paragraphs(600);
  Doc d(text);
  HostHarness h(d.path);
  ASSERT_TRUE(h.ok()) << h.error();
  h.host().request_window_at(text.size() - 1, Selection{text.size() - 1, text.size() - 1}, false);
  ASSERT_TRUE(h.wait());
  const uint64_t start = window_of(h).window_start;
  ASSERT_GT(start, 0u);
  ASSERT_TRUE(h.view().select(start, start));
  // Backspace (grapheme) at the window start: the byte before it goes, in one step.
  h.view().send(ev::ContinueAcrossWindow{window_of(h), 0, 0, 2});
  ASSERT_TRUE(h.wait());
  std::string expected = text;
  expected.erase(start - 1, 1);
  EXPECT_EQ(source_of(h), expected);
  EXPECT_EQ(h.view().projection().head, start - 1);
}

}  // namespace
}  // namespace kova::host

namespace kova::host {
namespace {

TEST(DispatchRender, HandledEventsRenderAndDroppedOnesDoNot) {
  Doc d("# a\n\nbody\n");
  HostHarness h(d.path);
  ASSERT_TRUE(h.ok()) << h.error();
  WindowIdentity gone = window_of(h);
  gone.window_end += 7;
  struct Case {
    const char* name;
    KovaMarkEvent event;
    bool renders;
  } cases[] = {
      {"overlay", ev::BlockStatesChanged{}, true},
      {"select all", ev::SelectAllRequested{}, true},
      {"object draft closed", ev::ObjectEditorChanged{window_of(h), 0}, true},
      {"composition", ev::CompositionChanged{window_of(h), 1}, true},
      {"status text", ev::StatusText{"x"}, true},
      {"selection", ev::SelectionChanged{window_of(h), 1, 1, 0}, true},
      {"adjacent, window gone", ev::DocumentEdgeReached{gone, 1, 0}, true},
      {"window at, window gone", ev::CaretBeyondWindow{gone, 3}, false},
      {"document edge, window gone", ev::DocumentEdgeRequested{gone, 1, 0}, false},
      {"cross-window, window gone", ev::EditBeyondWindow{gone, 0, 1, cmd::InsertText{"x"}, {0, 1}}, false},
  };
  for (auto& c : cases) {
    const uint64_t before = h.host().render_requests();
    h.host().on_view_event(h.view(), std::move(c.event));
    EXPECT_EQ(h.host().render_requests() > before, c.renders) << c.name;
    ASSERT_TRUE(h.wait());
  }
  EXPECT_EQ(h.host().session().status_text, kDemoBoundary);
}

// Where the caret lands after a keyboard step into another window.
TEST(KeyboardObjects, StepsThatNeitherExtendNorDeleteAskForTheObjectEditor) {
  struct Case {
    const char* name;
    uint8_t forward, extend, del;
    std::optional<bool> want;
  } cases[] = {
      {"step forward", 1, 0, 0, true},
      {"extending step", 1, 1, 0, std::nullopt},
      {"deletion", 1, 0, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    Doc d(paragraphs(600));
    HostHarness h(d.path);
    ASSERT_TRUE(h.ok()) << h.error();
    const uint64_t end = window_of(h).window_end;
    ASSERT_TRUE(h.view().select(end, end));
    h.view().send(ev::ContinueAcrossWindow{window_of(h), 0, c.forward, static_cast<uint8_t>((c.del) ? 2 : (c.extend) ? 1 : 0)});
    ASSERT_TRUE(h.wait());
    if (!c.del) {
      EXPECT_NE(window_of(h).window_end, end) << c.name;
    }
    EXPECT_EQ(h.view().object_editor_request(), c.want) << c.name;
  }
  // An arrow down at the window's last line asks for it too, a page move does not.
  Doc d(paragraphs(600));
  HostHarness h(d.path);
  ASSERT_TRUE(h.ok()) << h.error();
  const uint64_t end = window_of(h).window_end;
  ASSERT_TRUE(h.view().select(end, end));
  h.view().key(HeadlessView::Key::Down, false);
  ASSERT_TRUE(h.wait());
  ASSERT_GT(window_of(h).window_end, end);
  EXPECT_EQ(h.view().object_editor_request(), true);
}

TEST(RevealOffset, InTheMountedWindowOrThroughTheWindowThatHoldsIt) {
  const std::string head = "# Title one\n\n";
  const std::string far = "## Far heading\n\nbody\n";
  const std::string text = head + paragraphs(3000) + far;
  const uint64_t far_at = text.size() - far.size();
  Doc d(text);
  HostHarness h(d.path);
  ASSERT_TRUE(h.ok()) << h.error();
  const uint64_t rev = h.host().revision();
  auto selection = [&] { return Selection{h.view().projection().anchor, h.view().projection().head}; };

  // Another revision: nothing.
  h.host().reveal_offset(2, rev + 1);
  EXPECT_EQ(h.host().outstanding_jobs(), 0u);
  EXPECT_NE(selection(), (Selection{2, 2}));

  // Inside the mounted window: no session action.
  const uint64_t reveals = h.view().reveal_requests();
  h.host().reveal_offset(2, rev);
  EXPECT_EQ(h.host().outstanding_jobs(), 0u);
  EXPECT_EQ(selection(), (Selection{2, 2}));
  EXPECT_GT(h.view().reveal_requests(), reveals);

  // Outside it: the window that holds the offset is built and mounted, caret at the offset.
  ASSERT_LT(window_of(h).window_end, far_at);
  h.host().reveal_offset(far_at, rev);
  EXPECT_TRUE(h.host().session().session_busy);
  ASSERT_TRUE(h.wait());
  EXPECT_LE(window_of(h).window_start, far_at);
  EXPECT_GT(window_of(h).window_end, far_at);
  EXPECT_EQ(selection(), (Selection{far_at, far_at}));

  // A source pane selects the heading's line, mounted or not.
  h.view().set_editor_mode(0);
  h.host().reveal_offset(far_at, rev);
  EXPECT_EQ(h.host().outstanding_jobs(), 0u);
  EXPECT_EQ(selection(), (Selection{far_at, far_at + 14}));
  h.host().reveal_offset(0, rev);
  ASSERT_TRUE(h.wait());
  EXPECT_EQ(window_of(h).window_start, 0u);
  EXPECT_EQ(selection(), (Selection{0, 11}));
}

}  // namespace
}  // namespace kova::host

namespace kova::host {
namespace {

TEST(HostTexts, TheDispatchAndItsContinuationsShowTheCatalogueTexts) {
  struct Case {
    const char* language;
    const char* key;
    const char* text;
  } cases[] = {
      {"zh-CN", "host.demoBoundary", "当前演示片段已经到达文档边界"},
      {"zh-CN", "host.objectFinished", "对象编辑已结束"},
      {"zh-CN", "host.localLinkWorkspace", "请在 Workspace 中打开文档以使用本地链接导航"},
      {"zh-CN", "host.emojiLoading", "正在获取 Emoji 词库"},
      {"en-US", "host.emojiLoading", "Loading the emoji catalog"},
      {"zh-CN", "host.emojiReady", "Emoji 词库已就绪 · {count} 项"},
      {"en-US", "host.emojiReady", "Emoji catalog ready · {count} entries"},
      {"zh-CN", "host.emojiFailed", "Emoji 暂不可用：{error}"},
      {"en-US", "host.emojiFailed", "Emoji are currently unavailable: {error}"},
      {"zh-CN", "host.acknowledged", "原版会话已确认 · revision {revision}"},
      {"en-US", "host.acknowledged", "Session acknowledged · revision {revision}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(i18n::app_text(c.language, c.key), c.text) << c.language << " " << c.key;
}

}  // namespace
}  // namespace kova::host
