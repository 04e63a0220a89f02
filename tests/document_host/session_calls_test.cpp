/*
 * Runs the session calls against a real markdown session service. SetUp opens "hello world" and
 * keeps the service, owner and document id in the context that the calls take, along with the
 * opening revision. The tests use that revision as the base of their first edit. A successful
 * commit moves the document on by one, so the same number then stands for a stale revision.
 */
#include <gtest/gtest.h>

#include "document_host/session_calls.h"
#include "temp_dir.h"

namespace kova::session_calls {
namespace {

class SessionCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto svc = markdown_session::service_new(dir.path() / "session");
    ASSERT_TRUE(svc);
    ctx.service = std::shared_ptr<markdown_session::MarkdownSessionService>(std::move(*svc));
    ctx.owner = "owner";
    auto st = markdown_session::open(*ctx.service, ctx.owner, std::nullopt, std::string("hello world"), false);
    ASSERT_TRUE(st);
    ctx.document_id = st->document_id;
    revision = st->revision;
  }
  // Inserts "X" at byte 0 and replaces nothing, as the range 0 to 0 is empty. The caret goes from
  // 0 to 1, just past the new character.
  host::EditGroup edit(std::string id, uint64_t base) {
    return {std::move(id), "group", {{"X", 0, 0}}, std::nullopt, base, {0, 0}, {1, 1}};
  }

  test::TempDir dir;
  SessionContext ctx;
  uint64_t revision = 0;
};

TEST_F(SessionCallsTest, CommitAndStaleReads) {
  auto rev = commit(ctx, edit("op-1", revision), false);
  ASSERT_TRUE(rev);
  EXPECT_EQ(*rev, revision + 1);
  // A moved revision: classified reads are Stale, commits report the session's text.
  EXPECT_EQ(window_query(ctx, revision, 0, 3).error().kind, EditWindowError::Kind::Stale);
  auto refused = commit(ctx, edit("op-2", revision), false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, EditWindowError::Kind::Host);
  EXPECT_NE(refused.error().detail.find("expected="), std::string::npos);
  EXPECT_EQ(snapshot_at_revision(ctx, revision).error().kind, EditWindowError::Kind::Stale);
  auto snap = snapshot_at_revision(ctx, *rev);
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->revision, *rev);
  EXPECT_TRUE(markdown_session::release_snapshot(*ctx.service, ctx.owner, snap->snapshot_id));
  auto w = window_query(ctx, *rev, 0, 100);
  ASSERT_FALSE(w);  // past the end
  EXPECT_EQ(w.error().kind, EditWindowError::Kind::Host);
  // The inserted "X" makes the 11 bytes of "hello world" 12, so 12 is the exact end and still
  // allowed, while 100 above is refused.
  EXPECT_EQ(window_query(ctx, *rev, 0, 12)->text, "Xhello world");
}

TEST_F(SessionCallsTest, ClosingAModifiedDocumentDetachesIt) {
  ASSERT_TRUE(commit(ctx, edit("op-1", revision), false));
  EXPECT_TRUE(close_document(ctx));
  EXPECT_EQ(snapshot(ctx).error().kind, EditWindowError::Kind::Host);
  // Already closed: nothing to do.
  EXPECT_TRUE(close_document(ctx));
}

TEST_F(SessionCallsTest, TransactionIsBuiltFieldByField) {
  // The group puts the text before the range and SourceEdit puts it after. The template list is
  // present but empty, and that still has to count as a template update.
  host::EditGroup e{"op", "grp", {{"a", 1, 2}}, std::vector<records::InlineTemplate>{}, 7, {1, 2}, {3, 4}};
  auto tx = transaction_of("doc", e, true);
  EXPECT_TRUE(tx.derived);
  EXPECT_EQ(tx.document_id, "doc");
  EXPECT_EQ(tx.base_revision, 7u);
  EXPECT_EQ(tx.operation_id, "op");
  EXPECT_EQ(tx.history_group_id, "grp");
  ASSERT_EQ(tx.edits.size(), 1u);
  EXPECT_EQ(tx.edits[0], (records::SourceEdit{1, 2, "a"}));
  EXPECT_EQ(tx.selection_before, (records::MarkdownSelection{1, 2}));
  EXPECT_EQ(tx.selection_after, (records::MarkdownSelection{3, 4}));
  EXPECT_TRUE(tx.template_update);
}

}  // namespace
}  // namespace kova::session_calls
