// The session's structure calls: revision and owner checks around the index, the service hooks
// that feed it, and the code-block display flags.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "document_session/structure_calls.h"
#include "session_fixture.h"

namespace kova::test {
namespace {

namespace si = structure_index;
using Kind = si::StructureQuery::Kind;

// Follows session calls into the structure index and back: ensure_structure yields an identity of
// document, revision and generation, and query_structure answers for that identity or refuses it.
// The fixture exposes the index itself, so tests can wait for its work and look at its schedule,
// counters and store file. Later tests cover two display flags kept per code-block offset, which
// move with edits, share a budget, and come back both by direct lookup and through a window.
struct StructureSession : SessionFixture {
  si::StructureIndex& index() { return ms::structure_index_of(*svc); }
  si::StructureIdentity ensure(const std::string& id, uint64_t revision) {
    auto r = ms::ensure_structure(*svc, owner, id, revision);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().code + " " + r.error().message);
    return r.ok() ? *r : si::StructureIdentity{};
  }
  si::StructurePage headings(const si::StructureIdentity& id) {
    // Without the wait the query could arrive before the build is done, and the page would not be
    // ready.
    index().wait_idle();
    si::StructureQuery q;
    q.kind = Kind::AllHeadings;
    auto p = ms::query_structure(*svc, owner, id, q);
    EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.error().code + " " + p.error().message);
    return p.ok() ? *p : si::StructurePage{};
  }
};

// A count read from the index's store file over a connection of its own.
int64_t count_rows(const std::filesystem::path& store, const std::string& table) {
  sqlite3* db = nullptr;
  // Stays -1 when the store cannot be opened or the table cannot be read, so a test that expects 0
  // rows is not satisfied by a failed read.
  int64_t n = -1;
  if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    // A table name cannot be bound as an SQL parameter, so it is joined into the statement text.
    if (sqlite3_prepare_v2(db, ("SELECT count(*) FROM " + table).c_str(), -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      n = sqlite3_column_int64(s, 0);
    // Finalizing comes before the close, because sqlite3_close reports busy and keeps the
    // connection while a statement is open. A null statement, left by a failed prepare, is
    // ignored.
    sqlite3_finalize(s);
  }
  // A failed open can still hand back a handle, so the close runs on both paths.
  sqlite3_close(db);
  return n;
}

// Clears the observer when the test's scope ends, including the early return of a failed ASSERT.
// Otherwise a callback holding references to this test's locals would stay installed for later
// tests.
struct ObserverReset {
  ~ObserverReset() { ms::set_structure_query_observer(nullptr); }
};

TEST(StructureCalls, EnsureThenQueryAnswersTheRevisionsHeadings) {
  StructureSession f;
  auto st = f.open_text("# One\n\ntext\n\n## Two\n");
  auto id = f.ensure(st.document_id, st.revision);
  EXPECT_EQ(id.document_id, st.document_id);
  EXPECT_EQ(id.revision, st.revision);
  auto page = f.headings(id);
  EXPECT_EQ(page.state, "ready");
  ASSERT_EQ(page.items.size(), 2u);
  EXPECT_EQ(page.items[1]["title"], "Two");
  // The same revision asked again answers the same generation.
  EXPECT_EQ(f.ensure(st.document_id, st.revision), id);
}

TEST(StructureCalls, RefusalsBeforeTheIndexIsAsked) {
  StructureSession f;
  auto st = f.open_text("# A\n");
  const auto id = f.ensure(st.document_id, st.revision);
  // Opened and closed again to get the id of a document that did exist but is no longer open.
  auto other = f.open_text("# B\n");
  ASSERT_TRUE(ms::close_document(*f.svc, f.owner, other.document_id, true).ok());
  si::StructureIdentity stale = id;
  stale.revision = st.revision + 3;
  // Keeps the open document's revision and generation and swaps only the document id.
  si::StructureIdentity closed = id;
  closed.document_id = other.document_id;
  struct Case {
    const char* name;
    std::string owner;
    si::StructureIdentity request;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"stale request", f.owner, stale, "revision-conflict",
       "文档 revision 已变化：expected=" + std::to_string(stale.revision) + ", actual=" + std::to_string(st.revision)},
      {"other owner", "window-2", id, "document-owner-conflict", ""},
      {"closed document", f.owner, closed, "document-closed", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto q = ms::query_structure(*f.svc, c.owner, c.request, si::StructureQuery{});
    ASSERT_FALSE(q.ok());
    EXPECT_EQ(q.error().code, c.code);
    if (!c.message.empty()) {
      EXPECT_EQ(q.error().message, c.message);
    }
    auto e = ms::ensure_structure(*f.svc, c.owner, c.request.document_id, c.request.revision);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error().code, c.code);
    // This call takes no revision, so the stale case gives it nothing to refuse; only the owner
    // and closed cases are checked.
    auto v = ms::check_outline_view(*f.svc, c.owner, c.request.document_id, "view");
    if (c.code != "revision-conflict") {
      ASSERT_FALSE(v.ok());
      EXPECT_EQ(v.error().code, c.code);
    }
  }
  const auto conflict = ms::ensure_structure(*f.svc, f.owner, st.document_id, stale.revision);
  ASSERT_FALSE(conflict.ok());
  EXPECT_EQ(conflict.error().kind, text_document::SessionError::Kind::RevisionConflict);
}

TEST(StructureCalls, AGenerationOfAnotherRequestHasExpired) {
  StructureSession f;
  auto st = f.open_text("# A\n");
  auto id = f.ensure(st.document_id, st.revision);
  f.index().wait_idle();
  si::StructureIdentity forged = id;
  // Document and revision still match, so the generation number alone is what gets this request
  // refused.
  forged.index_generation += 1000;
  auto q = ms::query_structure(*f.svc, f.owner, forged, si::StructureQuery{});
  ASSERT_FALSE(q.ok());
  EXPECT_EQ(q.error().code, "structure-generation-expired");
}

TEST(StructureCalls, AQueryThatRacesWithACommitIsRefusedWithTheNewRevision) {
  StructureSession f;
  ObserverReset reset;
  auto st = f.open_text("# A\n\ntext\n");
  auto id = f.ensure(st.document_id, st.revision);
  f.index().wait_idle();
  uint64_t committed = 0;
  // Runs during query_structure and clears itself first, so it fires once. Its commit moves the
  // document past the revision being asked for. A failed ASSERT in here leaves only the callback,
  // which is why committed is compared with 0 after the query.
  ms::set_structure_query_observer([&] {
    ms::set_structure_query_observer(nullptr);
    auto r = f.edit(st.document_id, 0, 0, "x");
    ASSERT_TRUE(r.ok());
    committed = r->revision;
  });
  si::StructureQuery open;
  // Opening an outline records a view in the store, which gives the row count at the end something
  // to catch.
  open.kind = Kind::OutlineOpen;
  auto q = ms::query_structure(*f.svc, f.owner, id, open);
  ASSERT_FALSE(q.ok());
  EXPECT_EQ(q.error().code, "revision-conflict");
  ASSERT_NE(committed, 0u);
  EXPECT_EQ(q.error().message, "文档 revision 已变化：expected=" + std::to_string(st.revision) +
                                   ", actual=" + std::to_string(committed));
  // The view that answer opened is released, not left behind.
  EXPECT_EQ(count_rows(f.index().path(), "outline_views"), 0);
}

TEST(StructureCalls, OutlineViewsBelongToTheirDocument) {
  StructureSession f;
  auto a = f.open_text("# A\n");
  auto b = f.open_text("# B\n");
  auto id = f.ensure(a.document_id, a.revision);
  f.index().wait_idle();
  si::StructureQuery open;
  open.kind = Kind::OutlineOpen;
  auto page = ms::query_structure(*f.svc, f.owner, id, open);
  ASSERT_TRUE(page.ok());
  const std::string view = page->items.at(0)["viewId"];
  struct Case {
    std::string doc;
    std::string view;
    bool belongs;
  };
  for (const auto& c : {Case{a.document_id, view, true}, Case{b.document_id, view, false},
                        Case{a.document_id, "none", false}}) {
    // An unknown view and another document's view are both a successful answer of false, not an
    // error.
    auto r = ms::check_outline_view(*f.svc, f.owner, c.doc, c.view);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.belongs);
  }
}

TEST(StructureCalls, AnEditSchedulesAnIncrementalBuildOfTheNewRevision) {
  StructureSession f;
  std::string text;
  for (int i = 0; i < 400; ++i) text += "## Heading " + std::to_string(i) + "\n\nSome paragraph text.\n\n";
  auto st = f.open_text(text);
  // Finishes a generation of the unedited text first, so the edit has something to build on.
  f.headings(f.ensure(st.document_id, st.revision));
  const uint64_t at = text.find("## Heading 200");
  auto edited = f.edit(st.document_id, at + 3, at + 3, "New ");
  ASSERT_TRUE(edited.ok());
  {
    auto& sched = f.index().shared().schedule;
    // The schedule is shared with the index's own work, so it is read under its mutex. The braces
    // drop the lock before the test waits for the index, which could otherwise stall on it.
    std::lock_guard g(f.index().shared().schedule_mutex);
    ASSERT_TRUE(sched.pending.count(st.document_id));
    // The edit replaced nothing, so the old range is empty at at + 3, and 4 is the length of the
    // inserted "New ".
    EXPECT_EQ(sched.pending[st.document_id], (si::DirtyRange{at + 3, at + 3, 4}));
  }
  // Taken after the first build, so the difference below counts only the pages scanned for the new
  // revision.
  const uint64_t pages = f.index().shared().stats.pages_scanned;
  auto page = f.headings(f.ensure(st.document_id, edited->revision));
  ASSERT_EQ(page.items.size(), 256u);  // first page of 400
  // Only the edited stretch was scanned again (the whole text is several pages).
  EXPECT_LE(f.index().shared().stats.pages_scanned - pages, 2u);
  si::StructureQuery q;
  q.kind = Kind::HeadingsInRange;
  // The insertion came after the heading's first byte, so the heading still starts at this offset
  // and a one-byte range finds it.
  q.from = at;
  q.to = at + 1;
  auto in_range = ms::query_structure(*f.svc, f.owner, f.ensure(st.document_id, edited->revision), q);
  ASSERT_TRUE(in_range.ok());
  ASSERT_EQ(in_range->items.size(), 1u);
  EXPECT_EQ(in_range->items[0]["title"], "New Heading 200");
}

TEST(StructureCalls, ClosingForgetsTheDocument) {
  StructureSession f;
  auto st = f.open_text("# A\n");
  auto id = f.ensure(st.document_id, st.revision);
  f.index().wait_idle();
  ASSERT_TRUE(ms::close_document(*f.svc, f.owner, st.document_id, true).ok());
  // Waits again so that work started by the close is finished before the schedule and the store
  // are read.
  f.index().wait_idle();
  {
    auto& sched = f.index().shared().schedule;
    std::lock_guard g(f.index().shared().schedule_mutex);
    EXPECT_EQ(sched.reference.count(st.document_id), 0u);
    EXPECT_EQ(sched.latest_revision.count(st.document_id), 0u);
  }
  EXPECT_EQ(count_rows(f.index().path(), "generations"), 0);
  // Asks the index directly, since the session would refuse with document-closed before the index
  // had a say.
  auto q = f.index().query(f.owner, id, si::StructureQuery{});
  ASSERT_FALSE(q.ok());
  EXPECT_EQ(q.error().code, "structure-generation-expired");
}

// Code-block flags.

TEST(CodeBlockViews, AFlagFollowsItsBlockAcrossAnInsertBefore) {
  StructureSession f;
  auto st = f.open_text("intro\n\n```\ncode\n```\n");
  // "intro\n\n" takes 7 bytes, so the opening fence starts at 7; the 5 bytes inserted later move
  // it to 12.
  const uint64_t block = 7;
  ASSERT_TRUE(ms::set_code_block_view_state(*f.svc, f.owner, st.document_id, st.revision, block, true).ok());
  auto edited = f.edit(st.document_id, 0, 0, "more ");
  ASSERT_TRUE(edited.ok());
  // Asks for the old and the new offset at once; an offset without flags is left out of the
  // answer, so one entry proves that the flag moved rather than being copied.
  auto flags = ms::code_block_view_states(*f.svc, f.owner, st.document_id, edited->revision, {block, block + 5});
  ASSERT_TRUE(flags.ok());
  ASSERT_EQ(flags->size(), 1u);
  EXPECT_EQ(flags->at(block + 5), (ms::CodeBlockView{true, false}));
  // The old revision is refused.
  auto old = ms::code_block_view_states(*f.svc, f.owner, st.document_id, st.revision, {block});
  ASSERT_FALSE(old.ok());
  EXPECT_EQ(old.error().code, "revision-conflict");
}

TEST(CodeBlockViews, BothFlagsOffRemovesTheEntryAndFreesTheBudget) {
  StructureSession f;
  // Plain text without a single code block: the setters accept any offset inside the text. Two
  // bytes beyond the budget keep the extra offset below the end, so the budget is what refuses it.
  auto st = f.open_text(std::string(ms::kCodeBlockViewBudget + 2, 'x'));
  const auto& doc = st.document_id;
  const uint64_t rev = st.revision;
  for (uint64_t i = 0; i < ms::kCodeBlockViewBudget; ++i)
    ASSERT_TRUE(ms::set_code_block_view_state(*f.svc, f.owner, doc, rev, i, true).ok());
  const uint64_t extra = ms::kCodeBlockViewBudget;
  auto refused = ms::set_code_block_view_state_other(*f.svc, f.owner, doc, rev, extra, true);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code, "view-state-budget");
  EXPECT_EQ(refused.error().message, "当前会话的代码块显示状态已达上限，请先将部分代码块收起并关闭自动换行");
  // An existing entry still changes; turning both of its flags off frees its place.
  ASSERT_TRUE(ms::set_code_block_view_state_other(*f.svc, f.owner, doc, rev, 5, true).ok());
  // Entry 5 goes from both flags on to only the second one on. It still holds its place, so the
  // extra entry is refused once more; clearing the second flag removes the entry and lets the
  // extra one in.
  ASSERT_TRUE(ms::set_code_block_view_state(*f.svc, f.owner, doc, rev, 5, false).ok());
  EXPECT_FALSE(ms::set_code_block_view_state_other(*f.svc, f.owner, doc, rev, extra, true).ok());
  ASSERT_TRUE(ms::set_code_block_view_state_other(*f.svc, f.owner, doc, rev, 5, false).ok());
  ASSERT_TRUE(ms::set_code_block_view_state_other(*f.svc, f.owner, doc, rev, extra, true).ok());
  // Offset 5 no longer has an entry and is absent from the result, and the repeated 3 gives a
  // single entry.
  auto flags = ms::code_block_view_states(*f.svc, f.owner, doc, rev, {extra, 5, 3, 3});
  ASSERT_TRUE(flags.ok());
  const std::map<uint64_t, ms::CodeBlockView> expected = {{3, {true, false}}, {extra, {false, true}}};
  EXPECT_EQ(*flags, expected);
}

TEST(CodeBlockViews, OffsetsAtOrPastTheEndAreRefused) {
  StructureSession f;
  auto st = f.open_text("```\na\n```\n");
  auto empty = f.open_text("");
  const uint64_t len = st.length;
  struct Case {
    std::string doc;
    uint64_t rev;
    uint64_t offset;
  };
  // The text is 10 bytes long, so offsets 10 and 19 are refused. In the empty document even 0 is
  // already the end.
  for (const Case& c : {Case{st.document_id, st.revision, len}, Case{st.document_id, st.revision, len + 9},
                        Case{empty.document_id, empty.revision, 0}}) {
    SCOPED_TRACE(c.offset);
    auto set = ms::set_code_block_view_state(*f.svc, f.owner, c.doc, c.rev, c.offset, true);
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error().code, "invalid-range");
    EXPECT_EQ(set.error().message, "代码块位置已失效");
  }
  // Nothing recorded: the read answers at once, even for an offset past the end.
  EXPECT_TRUE(ms::code_block_view_states(*f.svc, f.owner, st.document_id, st.revision, {len}).ok());
  // With one flag recorded, the read does check its offsets: the valid 0 does not save a request
  // that also names the end.
  ASSERT_TRUE(ms::set_code_block_view_state(*f.svc, f.owner, st.document_id, st.revision, 0, true).ok());
  auto read = ms::code_block_view_states(*f.svc, f.owner, st.document_id, st.revision, {0, len});
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().code, "invalid-range");
}

}  // namespace
}  // namespace kova::test

namespace kova::test {
namespace {

// Flags read back through a window: offset -> (first, second).
std::string window_flags(StructureSession& f, const std::string& doc, uint64_t rev, uint64_t from, uint64_t to) {
  // A failed read is reported here and gives an empty string, the same as a window without flags,
  // so the reported failure is what tells them apart.
  auto w = ms::read_window(*f.svc, f.owner, doc, rev, from, to);
  EXPECT_TRUE(w.ok()) << (w.ok() ? "" : w.error().message);
  std::string out;
  if (!w.ok()) return out;
  for (const auto& [offset, v] : w->code_block_views)
    out += std::to_string(offset) + ":" + (v.first ? "1" : "0") + (v.second ? "1" : "0") + " ";
  return out;
}

}  // namespace

TEST(CodeBlockViews, AWindowCarriesTheFlagsOfTheBlocksStartingInsideIt) {
  StructureSession f;
  const std::string text = "intro\n\n```\na\n```\n\npara\n\n```\nb\n```\n";
  auto st = f.open_text(text);
  const std::string& doc = st.document_id;
  // The fences open at 7 and 24. Searching for the fence together with its "b" line skips the
  // closing fences.
  const uint64_t a = text.find("```"), b = text.rfind("```\nb");
  ASSERT_TRUE(ms::set_code_block_view_state(*f.svc, f.owner, doc, st.revision, a, true).ok());
  ASSERT_TRUE(ms::set_code_block_view_state_other(*f.svc, f.owner, doc, st.revision, b, true).ok());
  const std::string both = std::to_string(a) + ":10 " + std::to_string(b) + ":01 ";
  // Windows include from and exclude to: 7-8 carries the first block, while 0-7 and 8-24 carry
  // none, although 8 lies inside the first block.
  struct Case {
    uint64_t from, to;
    std::string want;
  } cases[] = {
      {0, text.size(), both},
      {a, a + 1, std::to_string(a) + ":10 "},  // the first byte alone
      {0, a, ""},                              // ends right before the block
      {a + 1, b, ""},                          // inside the first block, before the second
      {a + 1, text.size(), std::to_string(b) + ":01 "},
      {b, b, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(window_flags(f, doc, st.revision, c.from, c.to), c.want) << c.from << "-" << c.to;

  // Text inserted before the first block moves both flags with their blocks.
  auto moved = f.edit(doc, 0, 0, "more ");
  ASSERT_TRUE(moved.ok());
  // The window's end grows by the 5 inserted bytes to reach the new end of the text, and the
  // blocks are now at 12 and 29.
  EXPECT_EQ(window_flags(f, doc, moved->revision, 0, text.size() + 5),
            std::to_string(a + 5) + ":10 " + std::to_string(b + 5) + ":01 ");
  EXPECT_EQ(window_flags(f, doc, moved->revision, a + 5, a + 6), std::to_string(a + 5) + ":10 ");

  // A deleted block takes its flags out of every window; the other keeps its own.
  const uint64_t block_end = text.find("```\n\npara") + 4;
  auto deleted = f.edit(doc, a + 5, block_end + 5, "");
  ASSERT_TRUE(deleted.ok());
  // 24 + 5 - 10 = 19: the second block keeps the shift of the insertion and loses the length of
  // the deleted block.
  const uint64_t b_now = b + 5 - (block_end - a);
  EXPECT_EQ(window_flags(f, doc, deleted->revision, 0, deleted->length), std::to_string(b_now) + ":01 ");
}

}  // namespace kova::test
