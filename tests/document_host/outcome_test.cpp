// How failed and slow session actions end: the view stays editable, every outcome repaints,
// and what was committed is reported as committed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host_fixture.h"

namespace kova::host {
namespace {

using testing::HostFile;
using testing::window_of;

TEST(SessionOutcome, AFailedActionAfterTypingLeavesTheViewEditable) {
  HostFile f("alpha paragraph\n\nbeta paragraph\n\n[^a]: note\n");
  ASSERT_TRUE(f->ok()) << f->error();
  ASSERT_TRUE(f->view().select(5, 5));
  ASSERT_TRUE(f->view().type("a"));
  ASSERT_TRUE(f->wait());
  // The window was cut at revision 0; the confirmed typing moved it to revision 1.
  ASSERT_EQ(window_of(*f).revision, 1u);
  ASSERT_EQ(f->view().projection().base_revision, 1u);
  struct Case {
    const char* name;
    std::function<void()> fail;
  } cases[] = {
      {"missing anchor", [&] { f.host().jump_to_link_target("no-such-anchor"); }},
      {"host error", [&] { f.host().apply_session_outcome(EditWindowError::host("x")); }},
      {"stale", [&] { f.host().apply_session_outcome(EditWindowError::stale()); }},
  };
  for (const auto& c : cases) {
    c.fail();
    ASSERT_TRUE(f->wait()) << c.name;
    EXPECT_FALSE(f.host().active_pane().stale) << c.name;
    EXPECT_FALSE(f->view().host_busy()) << c.name;
    ASSERT_TRUE(f->view().select(0, 0)) << c.name;
    EXPECT_TRUE(f->view().type("z")) << c.name;
    ASSERT_TRUE(f->wait()) << c.name;
  }
  EXPECT_EQ(f.source(), "zzzalphaa paragraph\n\nbeta paragraph\n\n[^a]: note\n");
}

}  // namespace
}  // namespace kova::host

namespace kova::host {
namespace {

using testing::HostFile;

// Each session action's end repaints, whatever became of it: the start's repaint shows only
// "preparing", so the continuation's own request is what shows the outcome.
TEST(SessionOutcome, EveryOutcomeAndNoticeRepaints) {
  HostFile f(testing::paragraphs(30) + "omega here\n");
  ASSERT_TRUE(f->ok()) << f->error();
  f.host().start_find("omega", true, false);
  ASSERT_TRUE(f->wait());
  struct Case {
    const char* name;
    std::function<void()> start;
    std::string status;  // the status text afterwards (empty: not checked)
  } cases[] = {
      {"window request", [&] { f.host().request_window_at(40, Selection{40, 40}, true); }, ""},
      {"failed jump", [&] { f.host().jump_to_link_target("no-such-anchor"); },
       "窗口上下文未就绪: 未找到锚点 no-such-anchor"},
      {"replace-all without a match", [&] {
         f.host().start_find("nowhere", true, false);
         ASSERT_TRUE(f->wait());
         f.host().replace_all_matches("x");
       }, ""},
      {"replace-all", [&] {
         f.host().start_find("omega", true, false);
         ASSERT_TRUE(f->wait());
         f.host().replace_all_matches("Ω!");
       }, "已替换 1 处"},
      {"commit refused", [&] {
         // A commit at a revision the session has left is refused; the view shows it.
         EditGroup e;
         e.host_label = e.group_label = "test-op";
         e.base_revision = 99;
         e.edits = {{"x", 0, 0}};
         f.host().on_view_event(f->view(), ev::HandoverGroupReady{std::move(e)});
       }, ""},
  };
  for (const auto& c : cases) {
    c.start();
    const uint64_t started = f.host().render_requests();
    ASSERT_TRUE(f->wait()) << c.name;
    EXPECT_GT(f.host().render_requests(), started) << c.name;
    if (!c.status.empty()) EXPECT_EQ(f.host().session().status_text, c.status) << c.name;
  }
  // Notices repaint on their own.
  for (const auto& error : {EditWindowError::host("x"), EditWindowError::stale()}) {
    const uint64_t before = f.host().render_requests();
    f.host().apply_session_outcome(error);
    EXPECT_GT(f.host().render_requests(), before);
  }
  const uint64_t before = f.host().render_requests();
  f.host().show_notice(EditWindowError::context("x"));
  EXPECT_GT(f.host().render_requests(), before);
}

}  // namespace
}  // namespace kova::host

namespace kova::host {
namespace {

using structure_index::StructureIdentity;
using structure_index::StructurePage;
using structure_index::StructureQuery;
using testing::HostFile;

// The session's index, shown as still building while `hold` is set.
class HeldIndex final : public session_calls::StructureSource {
 public:
  std::atomic<bool> hold{false};
  text_document::Result<StructureIdentity> ensure(const session_calls::SessionContext& ctx,
                                                  uint64_t revision) override {
    return real_->ensure(ctx, revision);
  }
  text_document::Result<StructurePage> query(const session_calls::SessionContext& ctx, const StructureIdentity& id,
                                             const StructureQuery& q) override {
    auto page = real_->query(ctx, id, q);
    if (page && hold && q.kind == StructureQuery::Kind::GenerationStatus) {
      page->state = "building";
      page->indexed = 0;
    }
    return page;
  }

 private:
  std::shared_ptr<session_calls::StructureSource> real_ = session_calls::session_structure_source();
};

// Each poll of the window builders counts ten seconds: their waits run out at once.
class HurriedClock final : public session_calls::PollClock {
 public:
  std::chrono::nanoseconds now() const override { return std::chrono::nanoseconds(t.load()); }
  void sleep(std::chrono::milliseconds) override {
    t += std::chrono::nanoseconds(std::chrono::seconds(10)).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::atomic<int64_t> t{0};
};

TEST(ReplaceAll, ACommittedReplaceAllReportsItsCountWhileTheIndexIsStillBuilding) {
  HostFile f(testing::paragraphs(20) + "omega one\n\nomega two\n\nomega three\n");
  ASSERT_TRUE(f->ok()) << f->error();
  f.host().start_find("omega", true, false);
  ASSERT_TRUE(f->wait());
  auto index = std::make_shared<HeldIndex>();
  f.host().session().context.structure = index;
  f.host().session().context.clock = std::make_shared<HurriedClock>();
  index->hold = true;
  f.host().replace_all_matches("Ω!");
  const std::string replaced = "已替换 3 处";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!f.host().session().status_text.starts_with(replaced) && std::chrono::steady_clock::now() < until) {
    f->pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Committed and reported as such, with the wait named; no failure notice.
  EXPECT_EQ(f.host().session().status_text, replaced + " · " + kAwaitingIndex);
  EXPECT_TRUE(f.events(8).empty());
  EXPECT_EQ(f.source().find("omega"), std::string::npos);
  // Keys typed during the wait are kept for the new window.
  ASSERT_TRUE(f->view().type("X"));
  index->hold = false;
  ASSERT_TRUE(f->wait());
  // The new window is mounted and took the key at its caret (the document start).
  EXPECT_EQ(f->view().projection().base_revision, f.host().revision());
  EXPECT_FALSE(f->view().host_busy());
  EXPECT_EQ(f->view().queued_input(), 0u);
  EXPECT_TRUE(f.source().starts_with("Xparagraph 0"));
  EXPECT_NE(f.source().find("Ω! three"), std::string::npos);
  EXPECT_TRUE(f.events(8).empty());
}

}  // namespace
}  // namespace kova::host

namespace kova::host {
namespace {

using testing::Doc;

// The one-pane driver, remembering the heights it was given.
class RecordingPanes final : public PaneDriver {
 public:
  void apply_measured_heights(DocumentHost& host, size_t pane, const session_window::HeightPatch& patch) override {
    patches.push_back(patch);
    PaneDriver::apply_measured_heights(host, pane, patch);
  }
  std::vector<session_window::HeightPatch> patches;
};

TEST(UndoHeights, OnlyTheChangedRangeIsMeasuredAndTheWindowsAfterItMove) {
  const std::string text = testing::paragraphs(3000);
  Doc d(text);
  RecordingPanes panes;
  HostHarness h(d.path, std::nullopt, HostOptions{.panes = &panes});
  ASSERT_TRUE(h.ok()) << h.error();
  const uint64_t at = text.find("paragraph 1332");  // a block in a window in the middle
  h.host().request_window_at(at, Selection{at, at}, true);
  ASSERT_TRUE(h.wait());
  ASSERT_TRUE(h.view().select(at + 4, at + 4));
  ASSERT_TRUE(h.view().type("XY"));
  ASSERT_TRUE(h.wait());
  const uint64_t length = h.host().session().document_length;
  for (bool redo : {false, true}) {
    SCOPED_TRACE(redo ? "redo" : "undo");
    // The pane lists its own window and one after the change, in the text before the step.
    const WindowIdentity own = window_of(h);
    const uint64_t later = own.window_end + 100;
    WindowPane& pane = h.host().active_pane();
    pane.slots = {viewport::WindowSlot{"own", 0, own.window_start, own.window_end, 1, 300.0f, 1},
                  viewport::WindowSlot{"later", 0, later, later + 50, 1, 40.0f, 1}};
    pane.model = viewport_model::ViewportModel::from_heights(std::vector<float>{300.0f, 40.0f});
    panes.patches.clear();
    h.host().undo_redo(redo);
    ASSERT_TRUE(h.wait());
    ASSERT_EQ(panes.patches.size(), 1u);
    const auto& p = panes.patches.front();
    const int64_t delta = redo ? 2 : -2;
    EXPECT_EQ(p.delta(), delta);
    // The block of the edit alone ("paragraph 1332\n\n", 16 bytes, 18 with the typing).
    EXPECT_LE(p.from, at);
    EXPECT_GE(p.new_to, at + 6);
    EXPECT_LE(p.new_to - p.from, 18u);
    ASSERT_FALSE(p.entries.empty());
    EXPECT_EQ(p.entries.front().start, p.from);
    EXPECT_EQ(p.entries.back().end, p.new_to);
    EXPECT_LT(p.entries.size(), 3u);
    const auto& slots = h.host().active_pane().slots;
    ASSERT_GE(slots.size(), 2u);
    EXPECT_EQ(slots.back().key, "later");
    EXPECT_EQ(slots.back().start, static_cast<uint64_t>(static_cast<int64_t>(later) + delta));
    EXPECT_EQ(slots.back().end, static_cast<uint64_t>(static_cast<int64_t>(later + 50) + delta));
    EXPECT_EQ(slots.back().estimated_height, 40.0f);
    // The changed block's measured entries stand where it was; the model follows the slots.
    EXPECT_TRUE(std::any_of(slots.begin(), slots.end(), [&](const auto& s) { return s.start == p.from; }));
    EXPECT_EQ(h.host().active_pane().model.count(), slots.size());
    EXPECT_EQ(h.host().session().document_length, redo ? length : length - 2);
    h.host().active_pane().slots.clear();
    h.host().active_pane().model = {};
  }
}

TEST(UndoHeights, KeysTypedWhileAnUndoRunsAreAppliedAfterIt) {
  Doc d("alpha\n\nbeta\n\ngamma\n");
  HostHarness h(d.path);
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.view().select(7, 7));
  ASSERT_TRUE(h.view().type("new "));
  ASSERT_TRUE(h.wait());
  h.host().undo_redo(false);
  ASSERT_TRUE(h.view().host_busy());
  // Typed during the step: kept, then applied at the restored caret.
  EXPECT_TRUE(h.view().type("b"));
  EXPECT_TRUE(h.view().type("c"));
  ASSERT_TRUE(h.wait());
  EXPECT_EQ(h.view().queued_input(), 0u);
  EXPECT_FALSE(h.view().host_busy());
  ASSERT_TRUE(h.wait());
  EXPECT_EQ(testing::source_of(h), "alpha\n\nbcbeta\n\ngamma\n");
}

}  // namespace
}  // namespace kova::host

namespace kova::host {
namespace {

using structure_index::StructureIdentity;
using structure_index::StructurePage;
using structure_index::StructureQuery;

// The session's index, failed once `fail` is set (as a full store leaves it).
class FailedIndex final : public session_calls::StructureSource {
 public:
  bool fail = false;
  text_document::Result<StructureIdentity> ensure(const session_calls::SessionContext& ctx,
                                                  uint64_t revision) override {
    return real_->ensure(ctx, revision);
  }
  text_document::Result<StructurePage> query(const session_calls::SessionContext& ctx, const StructureIdentity& id,
                                             const StructureQuery& q) override {
    auto page = real_->query(ctx, id, q);
    if (page && fail && q.kind == StructureQuery::Kind::GenerationStatus) {
      page->state = "failed";
      page->failure = "database or disk is full";
    }
    return page;
  }

 private:
  std::shared_ptr<session_calls::StructureSource> real_ = session_calls::session_structure_source();
};

TEST(IndexFailure, AFailedIndexIsNamedAndTheMountedWindowStaysEditable) {
  const std::string text = testing::paragraphs(3000);
  testing::HostFile f(text);
  ASSERT_TRUE(f->ok()) << f->error();
  auto index = std::make_shared<FailedIndex>();
  f.host().session().context.structure = index;
  ASSERT_TRUE(f->view().select(3, 3));
  ASSERT_TRUE(f->view().type("t"));
  ASSERT_TRUE(f->wait());
  index->fail = true;
  f.host().request_window_at(text.size() / 2, Selection{text.size() / 2, text.size() / 2}, true);
  ASSERT_TRUE(f->wait());
  const std::string expected = "窗口上下文未就绪: 结构索引失败：磁盘空间已满。";
  EXPECT_EQ(f.host().session().status_text, expected);
  auto notices = f.events(8);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(std::get<hev::Notice>(notices.front()).text, expected);
  // The window the view has is still the document's, and takes typing.
  EXPECT_EQ(testing::window_of(*f).window_start, 0u);
  EXPECT_FALSE(f->view().host_busy());
  ASSERT_TRUE(f->view().select(0, 0));
  EXPECT_TRUE(f->view().type("s"));
  ASSERT_TRUE(f->wait());
  EXPECT_EQ(f.source().substr(0, 6), "sparta");
}

}  // namespace
}  // namespace kova::host
