// Replace all: preparation and commit, repeats and conflicts, anchors, journal batches and undo.
#include <gtest/gtest.h>

#include <thread>

#include "document_session/history.h"
#include "document_session/search.h"
#include "session_fixture.h"

namespace kova::test {
namespace {

namespace msr = markdown_search;

// Takes a replacement through its two phases: a start that prepares it in the background, and a
// commit that writes it once the phase reads "prepared".
struct ReplaceFixture : SessionFixture {
  // Counts up so that each request carries a higher number than the one before; a find with a
  // lower number is refused as superseded.
  int next_request = 0;

  msr::ReplaceAllRequest request(const std::string& id, const std::string& query, const std::string& replacement,
                                 const std::string& op = "replace-op") {
    auto st = ms::document_status(*svc, owner, id);
    msr::ReplaceAllRequest r;
    r.search = {id, std::to_string(++next_request), query, st.ok() ? st->revision : 0, true, false};
    r.replacement = replacement;
    r.operation_id = op;
    return r;
  }

  // Polls every 2 ms with no time limit. A failed status ends the loop with its error code, so a
  // run that has expired shows up as a readable mismatch with "prepared".
  std::string wait_phase(const std::string& search_id) {
    for (;;) {
      auto st = msr::search_status(*svc, owner, search_id);
      if (!st.ok()) return st.error().code;
      if (st->phase != "queued" && st->phase != "running") return st->phase;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Start, wait for "prepared", commit.
  text_document::Result<msr::ReplaceAllResult> replace_all(const msr::ReplaceAllRequest& r) {
    auto ident = msr::start_replace_all(*svc, owner, r);
    if (!ident.ok()) return ident.error();
    // EXPECT, because gtest's ASSERT macros can't be used in a function that returns a value. The
    // commit is therefore tried even after a wrong phase.
    EXPECT_EQ(wait_phase(ident->search_id), "prepared");
    return msr::commit_replace_all(*svc, owner, r.search.document_id, ident->search_id, r.operation_id);
  }
};

// The matches lie at 2-5, 9-12 and 18-21 of 22 bytes. The anchor at 9, the start of the second
// match, moves to the end of its replacement at 12, while 0 and 22 lie outside the matches and
// stay. The selection 3-4 widens to the whole first replacement, 2-5.
TEST(ReplaceAll, ReplacesEveryMatchAndOneUndoRestoresTheText) {
  ReplaceFixture f;
  const std::string id = f.open_text("a cat, a cat\r\nand cats").document_id;
  auto r = f.request(id, "cat", "dog");
  r.selection = records::MarkdownSelection{3, 4};  // inside the first match
  r.reading_anchors = {0, 9, 22};
  auto res = f.replace_all(r);
  ASSERT_TRUE(res.ok()) << res.error().message;
  EXPECT_EQ(f.text(id), "a dog, a dog\r\nand dogs");
  EXPECT_EQ(res->match_count, 3u);
  EXPECT_EQ(res->replacement_count, 3u);
  EXPECT_EQ(res->status.revision, 1u);
  EXPECT_TRUE(res->status.dirty);
  EXPECT_EQ(res->reading_anchors, (std::vector<uint64_t>{0, 12, 22}));
  ASSERT_TRUE(res->status.selection.has_value());
  EXPECT_EQ(*res->status.selection, (records::MarkdownSelection{2, 5}));
  ASSERT_TRUE(f.step(id, ms::Direction::Undo).ok());
  EXPECT_EQ(f.text(id), "a cat, a cat\r\nand cats");
  ASSERT_TRUE(f.step(id, ms::Direction::Redo).ok());
  EXPECT_EQ(f.text(id), "a dog, a dog\r\nand dogs");
}

TEST(ReplaceAll, TenThousandMatchesAreJournalledInBatchesOf1820) {
  ReplaceFixture f;
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "ab ";
  const std::string id = f.open_text(text).document_id;
  auto res = f.replace_all(f.request(id, "ab", "xyz"));
  ASSERT_TRUE(res.ok()) << res.error().message;
  EXPECT_EQ(res->replacement_count, 10000u);
  auto cell = ms::find_document(*f.svc, id);
  ASSERT_TRUE(cell.ok());
  auto journal = history::HistoryJournal::open(f.folder(id) / "history");
  ASSERT_TRUE(journal.ok());
  std::vector<size_t> sizes;
  // Starts at the newest event and follows previous_event backwards until the group changes. Sizes
  // go in at the front, so they end up in the order of writing.
  std::optional<uint64_t> at = (*cell)->doc.manifest.event;
  std::string group;
  while (at) {
    auto rec = (*journal)->read(*at);
    ASSERT_TRUE(rec.ok());
    if (!group.empty() && rec->group != group) break;
    group = rec->group;
    sizes.insert(sizes.begin(), rec->edits.size());
    at = rec->previous_event;
  }
  EXPECT_EQ(group.rfind("replace-all-", 0), 0u);
  // Five full batches hold 9100 edits and the sixth the remaining 900. They share one group, which
  // lets the single undo below take back all 10000.
  EXPECT_EQ(sizes, (std::vector<size_t>{1820, 1820, 1820, 1820, 1820, 900}));
  ASSERT_TRUE(f.step(id, ms::Direction::Undo).ok());
  EXPECT_EQ(f.text(id), text);
}

TEST(ReplaceAll, RepeatsConflictsAndNothingToReplace) {
  ReplaceFixture f;
  const std::string id = f.open_text("one two one").document_id;
  auto r = f.request(id, "one", "1", "op-a");
  auto ident = msr::start_replace_all(*f.svc, f.owner, r);
  ASSERT_TRUE(ident.ok());
  ASSERT_EQ(f.wait_phase(ident->search_id), "prepared");
  // A refused operation id must not use up the preparation: the commit with the right id still
  // succeeds after it.
  auto wrong_op = msr::commit_replace_all(*f.svc, f.owner, id, ident->search_id, "op-b");
  ASSERT_FALSE(wrong_op.ok());
  EXPECT_EQ(wrong_op.error().message, "替换操作身份不一致");
  auto first = msr::commit_replace_all(*f.svc, f.owner, id, ident->search_id, "op-a");
  ASSERT_TRUE(first.ok());
  // Repeating a commit returns the stored result. The equal revision shows that no second write
  // took place.
  auto again = msr::commit_replace_all(*f.svc, f.owner, id, ident->search_id, "op-a");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->status.revision, first->status.revision);
  EXPECT_EQ(f.text(id), "1 two 1");
  // The receipt answers even after the run is gone and the document was locked.
  msr::cancel_search(*f.svc, f.owner, ident->search_id);
  ASSERT_TRUE(ms::set_read_only(*f.svc, f.owner, id, true).ok());
  EXPECT_TRUE(msr::commit_replace_all(*f.svc, f.owner, id, ident->search_id, "op-a").ok());
  // An operation id is bound to the search it was first committed with, so pairing it with another
  // search is an error and not a repeat.
  auto other = msr::commit_replace_all(*f.svc, f.owner, id, "markdown-search-999999", "op-a");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().message, "同一操作身份用于不同替换");
  ASSERT_TRUE(ms::set_read_only(*f.svc, f.owner, id, false).ok());

  // Every match already equal: counted, nothing written, revision kept.
  auto same = f.replace_all(f.request(id, "two", "two", "op-c"));
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->match_count, 1u);
  EXPECT_EQ(same->replacement_count, 0u);
  EXPECT_EQ(same->status.revision, first->status.revision);
  // An empty query still goes through preparation and commit, and ends with zero matches instead
  // of an error.
  auto empty = f.replace_all(f.request(id, "", "x", "op-d"));
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->match_count, 0u);
}

TEST(ReplaceAll, StartChecksAndAnEditBeforeTheCommit) {
  ReplaceFixture f;
  const std::string id = f.open_text("héllo héllo").document_id;
  struct Case {
    std::vector<uint64_t> anchors;
    std::optional<records::MarkdownSelection> selection;
    std::string op;
    std::string message;  // empty: accepted
  };
  // Each "héllo" takes 6 bytes because é takes two, so the text is 13 bytes long: an anchor at 13
  // is the end and allowed, 14 is past it. Offset 2 falls between the two bytes of é. The anchor
  // count is accepted up to 64.
  const std::vector<Case> cases = {
      {std::vector<uint64_t>(64, 0), std::nullopt, "op", ""},
      {std::vector<uint64_t>(65, 0), std::nullopt, "op", "替换操作身份或阅读锚点无效"},
      {{}, std::nullopt, "", "替换操作身份或阅读锚点无效"},
      {{13}, std::nullopt, "op", ""},
      {{14}, std::nullopt, "op", "阅读位置超出文档范围"},
      {{}, records::MarkdownSelection{2, 0}, "op", "选区不是完整字符边界"},
  };
  for (const auto& c : cases) {
    auto r = f.request(id, "héllo", "hi", c.op);
    r.reading_anchors = c.anchors;
    r.selection = c.selection;
    auto ident = msr::start_replace_all(*f.svc, f.owner, r);
    if (c.message.empty()) {
      ASSERT_TRUE(ident.ok()) << ident.error().message;
      EXPECT_EQ(f.wait_phase(ident->search_id), "prepared");
    } else {
      ASSERT_FALSE(ident.ok());
      EXPECT_EQ(ident.error().message, c.message);
    }
  }
  auto r = f.request(id, "héllo", "hi", "op-edit");
  auto ident = msr::start_replace_all(*f.svc, f.owner, r);
  ASSERT_TRUE(ident.ok());
  ASSERT_EQ(f.wait_phase(ident->search_id), "prepared");
  // The replace requests have reached number 7 by now, yet a find numbered 1 must be accepted: the
  // two kinds don't supersede each other by number.
  auto find = msr::start_search(*f.svc, f.owner, {id, "1", "h", r.search.revision, false, false});
  ASSERT_TRUE(find.ok());
  // The insertion shifts every prepared offset by one, so the commit has to fail and leave the
  // edited text alone. The find started at the old revision expires as well.
  ASSERT_TRUE(f.edit(id, 0, 0, "!").ok());
  auto late = msr::commit_replace_all(*f.svc, f.owner, id, ident->search_id, "op-edit");
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(f.text(id), "!héllo héllo");
  EXPECT_EQ(msr::search_status(*f.svc, f.owner, find->search_id).error().code, "search-expired");
}

// Whether the result is dirty has to be settled at the commit, against the save point of that
// moment. The save in between must also leave the preparation usable.
TEST(ReplaceAll, ASaveBetweenPreparationAndCommitDecidesTheDirtyFlag) {
  for (bool save_between : {false, true}) {
    ReplaceFixture f;
    const std::string id = f.open_text("abc").document_id;
    ASSERT_TRUE(f.save(id, {"", f.dir / "a.md", false, false, std::nullopt}).ok());
    ASSERT_TRUE(f.edit(id, 0, 3, "xyz").ok());
    auto r = f.request(id, "xyz", "abc", "op-back");
    auto ident = msr::start_replace_all(*f.svc, f.owner, r);
    ASSERT_TRUE(ident.ok());
    ASSERT_EQ(f.wait_phase(ident->search_id), "prepared");
    if (save_between) {
      ASSERT_TRUE(f.save(id).ok());
    }
    auto res = msr::commit_replace_all(*f.svc, f.owner, id, ident->search_id, "op-back");
    ASSERT_TRUE(res.ok()) << res.error().message;
    EXPECT_EQ(f.text(id), "abc");
    // Back to the saved text is clean; against a save of "xyz" it is not.
    EXPECT_EQ(res->status.dirty, save_between);
  }
}

}  // namespace
}  // namespace kova::test
