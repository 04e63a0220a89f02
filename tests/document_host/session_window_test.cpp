/*
 * Builds edit windows from a real session service, which holds the text, and a scripted structure
 * index, which supplies the blocks. The fixture's open() puts the service, the fake index and a
 * fake clock into one context, so it has to run before the calls under test. Tests then change the
 * fake's blocks, state or indexed length between calls and check the window, the error or the
 * queries that were made. Time moves when the code sleeps on the fake clock or not at all, so a 30
 * s wait costs no real time.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "document_host/session_window.h"
#include "temp_dir.h"

namespace kova::session_window {
namespace {

using structure_index::StructurePage;
using structure_index::StructureQuery;
using Json = nlohmann::ordered_json;

// A block covers the bytes from "from" up to but not including "to". Clearing "semantic" makes the
// answer both raw and not semantically complete.
struct FakeBlock {
  uint64_t from, to;
  bool semantic = true;
  std::string kind = "paragraph";
  std::vector<std::string> references;
};

// A structure index that answers from a script and counts what it was asked.
class FakeStructure final : public session_calls::StructureSource {
 public:
  std::vector<FakeBlock> blocks;
  std::string state = "ready";
  uint64_t indexed = 0;
  std::map<std::string, std::string> definitions;  // label -> href
  std::set<std::string> footnotes;                   // labels defined somewhere
  // Grows with each query and is not reset by the fake, so a test that counts queries per call has
  // to clear it first.
  std::vector<StructureQuery::Kind> asked;
  std::optional<std::string> fragment;

  // Succeeds at once whatever the state is, so a state such as "building" or "failed" reaches the
  // caller through the query's page. The 5 has to agree with identity() in the fixture.
  text_document::Result<StructureIdentity> ensure(const SessionContext& ctx, uint64_t revision) override {
    return StructureIdentity{ctx.document_id, revision, 5};
  }
  text_document::Result<StructurePage> query(const SessionContext&, const StructureIdentity& id,
                                             const StructureQuery& q) override {
    asked.push_back(q.kind);
    StructurePage page;
    page.identity = id;
    page.state = state;
    page.indexed = indexed;
    page.total = 1u << 30;
    if (q.kind == StructureQuery::Kind::BlocksInRange) {
      page.fragment = fragment;
      for (const auto& b : blocks) {
        // Both ranges are half-open, so blocks that merely touch the query are left out: a query
        // from byte 100 does not return the block 0 to 100.
        if (b.to <= q.from || b.from >= q.to) continue;
        page.items.push_back(Json{{"fromByte", b.from},
                                  {"toByte", b.to},
                                  {"mode", b.semantic ? "semantic" : "raw"},
                                  {"kind", b.kind},
                                  {"semanticComplete", b.semantic},
                                  {"references", b.references}});
      }
    } else if (q.kind == StructureQuery::Kind::ResolveTarget && q.name_space == "footnote") {
      // A label counts as "missing" only when the index is ready. In other states even a listed
      // label is "incomplete", since an index still at work cannot rule it in or out.
      const bool found = state == "ready" && footnotes.count(q.key);
      page.items.push_back(Json{{"status", found ? "found" : state == "ready" ? "missing" : "incomplete"},
                                {"target", found ? Json{{"fromByte", 0}, {"toByte", 1}} : Json()}});
    } else if (q.kind == StructureQuery::Kind::LinkDefinitions) {
      for (const auto& label : q.labels) {
        // A label without a definition gets no item at all, so the caller has to notice the gap by
        // comparing with the labels it asked for.
        auto it = definitions.find(label);
        if (it != definitions.end())
          page.items.push_back(Json{{"key", label}, {"definition", {{"href", it->second}}}});
      }
    }
    return page;
  }
  size_t count(StructureQuery::Kind k) const { return std::count(asked.begin(), asked.end(), k); }
};

// A clock that moves by exactly the time slept. The hook runs after the counter goes up, so on the
// fifth sleep it reads 5.
class FakeClock final : public session_calls::PollClock {
 public:
  std::chrono::nanoseconds now() const override { return t; }
  void sleep(std::chrono::milliseconds d) override {
    t += d;
    ++sleeps;
    if (on_sleep) on_sleep();
  }
  std::chrono::nanoseconds t{0};
  int sleeps = 0;
  std::function<void()> on_sleep;
};

class SessionWindowTest : public ::testing::Test {
 protected:
  // The context shares the fake index and clock with the fixture, so a test can change them after
  // opening and the next call sees the change.
  void open(std::string text, const std::string& folder = "session") {
    auto svc = markdown_session::service_new(dir.path() / folder);
    ASSERT_TRUE(svc);
    service = std::shared_ptr<markdown_session::MarkdownSessionService>(std::move(*svc));
    auto st = markdown_session::open(*service, "owner", std::nullopt, std::move(text), false);
    ASSERT_TRUE(st);
    revision = st->revision;
    ctx.service = service;
    ctx.owner = "owner";
    ctx.document_id = st->document_id;
    ctx.structure = fake;
    ctx.clock = clock;
  }
  // The same document, revision and 5 that the fake's ensure() answers with, for tests that call
  // build_window without going through ensure() themselves.
  StructureIdentity identity() const { return {ctx.document_id, revision, 5}; }

  test::TempDir dir;
  std::shared_ptr<markdown_session::MarkdownSessionService> service;
  std::shared_ptr<FakeStructure> fake = std::make_shared<FakeStructure>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  SessionContext ctx;
  CancelToken token;
  uint64_t revision = 0;
};

TEST_F(SessionWindowTest, EmptyDocumentAsksTheIndexNothing) {
  open("");
  // With no bytes to show there is no block to find, so the result is the range 0 to 0 without
  // metadata, and not the error for a missing block.
  auto w = build_window(ctx, token, revision, 0, false, 0, identity());
  ASSERT_TRUE(w);
  EXPECT_EQ(w->source.from, 0u);
  EXPECT_EQ(w->source.to, 0u);
  EXPECT_FALSE(w->metadata);
  EXPECT_EQ(w->document_length, 0u);
  EXPECT_TRUE(fake->asked.empty());
}

TEST_F(SessionWindowTest, NonSemanticBlockIsShownInAlignedSlices) {
  open(std::string(100000, 'a'));
  fake->blocks = {{0, 100000, false, "html_block"}};
  struct Case {
    uint64_t start, from, to;
  } cases[] = {{0, 0, 32760}, {40000, 32760, 65520}, {65520, 65520, 98280}, {99999, 98280, 100000}};
  for (const auto& c : cases) {
    auto w = build_window(ctx, token, revision, c.start, false, 0, identity());
    ASSERT_TRUE(w) << c.start;
    EXPECT_EQ(w->source.from, c.from) << c.start;
    EXPECT_EQ(w->source.to, c.to) << c.start;
    EXPECT_TRUE(w->metadata->source_range);
    EXPECT_FALSE(w->metadata->semantic);
  }
}

TEST_F(SessionWindowTest, SliceEdgesMoveBackToCharacterBoundaries) {
  // A three-byte character straddles 32760: the slice ends before it.
  std::string text = std::string(32759, 'a') + "中" + std::string(100, 'b');
  open(text);
  fake->blocks = {{0, text.size(), false, "html_block"}};
  auto w = build_window(ctx, token, revision, 0, false, 0, identity());
  ASSERT_TRUE(w);
  EXPECT_EQ(w->source.to, 32759u);
  // The character takes bytes 32759 to 32761, so 32760 is inside it. The start of this slice moves
  // back just as the end of the first did, and the two meet at 32759 with no byte lost or shown
  // twice.
  auto next = build_window(ctx, token, revision, 32760, false, 0, identity());
  ASSERT_TRUE(next);
  EXPECT_EQ(next->source.from, 32759u);
}

TEST_F(SessionWindowTest, SemanticWindowBudgets) {
  open(std::string(200000, 'a'));
  // 100 blocks of 100 bytes: 64 of them fit.
  for (uint64_t i = 0; i < 100; ++i) fake->blocks.push_back({i * 100, i * 100 + 100});
  // Byte 250 lies in the block 200 to 300, so the window starts at 200. 64 blocks of 100 bytes
  // take it to 6600, and the remaining blocks up to 10000 set more_after.
  auto w = build_window(ctx, token, revision, 250, false, 0, identity());
  ASSERT_TRUE(w);
  EXPECT_EQ(w->source.from, 200u);
  EXPECT_EQ(w->source.to, 200u + 64 * 100);
  EXPECT_TRUE(w->metadata->semantic);
  EXPECT_TRUE(w->metadata->more_after);

  // A later block ending past groupBytes from the start ends the window; a raw one too.
  fake->blocks = {{0, 20000}, {20000, 32768}, {32768, 32769}};
  // The second block ends at 32768 and still fits. The third would end one byte further, at 32769,
  // and is left for another window.
  w = build_window(ctx, token, revision, 0, false, 0, identity());
  ASSERT_TRUE(w);
  EXPECT_EQ(w->source.to, 32768u);
  // The three blocks come to 30 bytes, far below the size limit, so it is the raw block in the
  // middle that stops the window at 10.
  fake->blocks = {{0, 10}, {10, 20, false}, {20, 30}};
  w = build_window(ctx, token, revision, 0, false, 0, identity());
  ASSERT_TRUE(w);
  EXPECT_EQ(w->source.to, 10u);
  // The first block is always taken, up to 1 MiB.
  fake->blocks = {{0, 50000}, {50000, 50010}};
  // A first block of 50000 bytes is over the group limit but is taken whole, since otherwise no
  // window could show it. The ten bytes after it are not added.
  w = build_window(ctx, token, revision, 0, false, 0, identity());
  ASSERT_TRUE(w);
  EXPECT_EQ(w->source.to, 50000u);
}

TEST_F(SessionWindowTest, BuildErrorsTable) {
  // Longer than 1 MiB, so that the block of 1048577 bytes, one more than 1 MiB, lies within the
  // text and fails for its size alone.
  open(std::string(1100000, 'a'));
  struct Case {
    const char* name;
    std::vector<FakeBlock> blocks;
    bool bounded;
    uint64_t bound;
    EditWindowError error;
  } cases[] = {
      {"no block", {}, false, 0, EditWindowError::context(kTargetNotPublished)},
      {"first block past the bound", {{0, 100}, {100, 200}}, true, 50, EditWindowError::context(kBoundOverlap)},
      {"first block over 1 MiB", {{0, 1048577}}, false, 0, EditWindowError::context(kWindowTooLarge)},
  };
  for (const auto& c : cases) {
    fake->blocks = c.blocks;
    auto w = build_window(ctx, token, revision, 0, c.bounded, c.bound, identity());
    ASSERT_FALSE(w) << c.name;
    EXPECT_EQ(w.error(), c.error) << c.name;
  }
  // A later block past the bound ends the window before it.
  fake->blocks = {{0, 100}, {100, 200}};
  // The bound 150 cuts the second block, 100 to 200. One block has been taken by then, so the
  // window ends at 100, where a first block across the bound is an error.
  auto w = build_window(ctx, token, revision, 0, true, 150, identity());
  ASSERT_TRUE(w);
  EXPECT_EQ(w->source.to, 100u);
  fake->fragment = "partial";
  EXPECT_EQ(build_window(ctx, token, revision, 0, false, 0, identity()).error(), EditWindowError::context(kPartialItem));
  fake->fragment.reset();
  // The fragment is cleared first, so the error can come from the revision alone. A revision the
  // session has not reached is stale, just like one it has left behind.
  EXPECT_EQ(build_window(ctx, token, revision + 1, 0, false, 0, identity()).error().kind, EditWindowError::Kind::Stale);
}

TEST_F(SessionWindowTest, DefinitionsGoInBatchesOf64) {
  open(std::string(1000, 'a'));
  for (size_t n : {64u, 65u}) {
    FakeBlock b{0, 100};
    // The labels are all different, l1000 to l1064 at most, so dropping duplicates cannot bring 65
    // labels back under the batch size.
    for (size_t i = 0; i < n; ++i) b.references.push_back("l" + std::to_string(1000 + i));
    fake->blocks = {b};
    fake->definitions = {{"l1000", "https://a"}};
    // Without this the second round would also count the queries of the first.
    fake->asked.clear();
    auto w = build_window(ctx, token, revision, 0, false, 0, identity());
    ASSERT_TRUE(w);
    EXPECT_EQ(fake->count(StructureQuery::Kind::LinkDefinitions), n == 64 ? 1u : 2u);
    EXPECT_EQ(w->metadata->references.size(), n);
    EXPECT_EQ(w->metadata->definitions.at("l1000").href, "https://a");
    EXPECT_FALSE(w->metadata->definitions_incomplete);  // ready: a missing label is just absent
  }
  fake->state = "building";
  // The ready index above let 63 undefined labels pass as absent. While it is building, a label
  // without a definition may still get one, so the result is marked incomplete.
  auto meta = resolve_definitions(ctx, token, revision, identity(), WindowMetadata{{"l1000", "x"}});
  ASSERT_TRUE(meta);
  EXPECT_TRUE(meta->definitions_incomplete);
}

// The footnote labels a window uses but does not define are looked up in the index: those
// defined elsewhere come with the window; while the index builds, a missing one marks the
// definitions incomplete so the window asks again later.
TEST_F(SessionWindowTest, FootnotesDefinedOutsideTheWindowComeWithIt) {
  // "far" is used twice and reported once. "near" is defined in the text itself, so it is not
  // looked up. "gone" is defined nowhere, so it stays among the references but does not appear in
  // the footnotes found.
  const std::string text = "A[^far] B[^near] C[^gone] D[^far].\n\n[^near]: here\n";
  open(text);
  fake->blocks = {FakeBlock{0, text.size()}};
  fake->footnotes = {"far", "near"};
  auto w = build_window(ctx, token, revision, 0, false, 0, identity());
  ASSERT_TRUE(w);
  EXPECT_EQ(w->metadata->footnote_references, (std::vector<std::string>{"far", "gone"}));
  EXPECT_EQ(w->metadata->footnotes, (std::vector<std::string>{"far"}));
  EXPECT_FALSE(w->metadata->definitions_incomplete);

  fake->state = "building";
  // Starts from metadata that already lists "far" as found. The list is made anew from the current
  // answers and not added to, so it comes back empty.
  auto meta = resolve_definitions(ctx, token, revision, identity(), *w->metadata);
  ASSERT_TRUE(meta);
  EXPECT_TRUE(meta->footnotes.empty());
  EXPECT_TRUE(meta->definitions_incomplete);
}

TEST(OutsideFootnoteLabels, ReferencesWithoutADefinitionHere) {
  struct Row {
    const char* text;
    std::vector<std::string> labels;
  };
  // Labels come in order of first use, without repeats. A definition counts at a line start, even
  // when indented, and one in mid-line is taken as a reference. Labels that are empty, unclosed or
  // hold a space or line break give nothing. In the CRLF row "y" is defined before it is used, and
  // that still keeps it out.
  const Row rows[] = {
      {"a[^1] b[^2] c[^1]", {"1", "2"}},
      {"a[^1]\n\n[^1]: defined here\n", {}},
      {"a[^1]\n\n  [^1]: indented definition\n", {}},
      {"x [^1]: not at a line start", {"1"}},
      {"[^] [^a b] [^c\nd] [^unclosed", {}},
      {"a[^x]\r\n[^y]: def\r\n[^y]", {"x"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(outside_footnote_labels(r.text), r.labels);
  }
  // All labels differ, so the limit on lookups, and not the removal of repeats, is what drops the
  // last ten.
  std::string many;
  for (size_t i = 0; i < kFootnoteLookups + 10; ++i) many += "[^n" + std::to_string(1000 + i) + "] ";
  EXPECT_EQ(outside_footnote_labels(many).size(), kFootnoteLookups);
}

// A far jump while the index is short of the target never waits: the whole lines around the
// target come at once as an estimated source window; once the index holds a window from there,
// the jump gets the indexed window.
TEST_F(SessionWindowTest, AJumpAheadOfTheIndexLandsAtOnceOnWholeLines) {
  std::string text;
  // About 3 MiB of short lines, each with a three-byte character, so that a window cut at a fixed
  // distance from the target would often split a line or a character.
  for (int i = 0; text.size() < (3u << 20); ++i) text += "line " + std::to_string(i) + " \xe5\xad\x97 of some text\n";
  {
    open(text);
    const uint64_t length = text.size();
    fake->blocks = {{0, 1000}, {1000, 2000}, {2000, length}};
    fake->state = "building";
    fake->indexed = 1000;
    // The first target lies exactly kEstimateAhead past the 1000 indexed bytes, the nearest
    // distance tried here that gets an estimate. The last is the end of the text, where no byte
    // follows the target.
    for (uint64_t target : {kEstimateAhead + 1000, length / 2, length - 1, length}) {
      SCOPED_TRACE(target);
      // Reset for each target, so a wait during one jump is not blamed on the next.
      clock->sleeps = 0;
      auto w = jump_window(ctx, token, revision, target);
      ASSERT_TRUE(w);
      EXPECT_EQ(clock->sleeps, 0);
      ASSERT_TRUE(w->metadata);
      EXPECT_TRUE(w->metadata->estimated);
      EXPECT_TRUE(w->metadata->source_range);
      const uint64_t from = w->source.from, to = w->source.to;
      EXPECT_LE(from, target);
      EXPECT_LE(target, to);
      EXPECT_LE(to - from, group_bytes());
      EXPECT_EQ(w->source.text, text.substr(from, to - from));
      EXPECT_TRUE(from == 0 || text[from - 1] == '\n');
      EXPECT_TRUE(to == length || text[to - 1] == '\n');
    }
  }
  // A target the index is about to reach, or has reached, gets the indexed window.
  fake->state = "ready";
  // Byte 1000 is where the second scripted block starts, so the index has a window to give from
  // there.
  auto indexed = jump_window(ctx, token, revision, 1000);
  ASSERT_TRUE(indexed);
  ASSERT_TRUE(indexed->metadata);
  EXPECT_FALSE(indexed->metadata->estimated);
  EXPECT_EQ(clock->sleeps, 0);
}

TEST_F(SessionWindowTest, LocateWaitsForTheIndexOnTheInjectedClock) {
  open(std::string(1000, 'a'));
  fake->state = "building";
  fake->indexed = 100;
  // Indexed far enough for a bounded request.
  EXPECT_TRUE(locate_target(ctx, token, revision, true, 50));
  // Below the bound for 30 s: the wait gives up, having slept in 10 ms steps.
  auto timed_out = locate_target(ctx, token, revision, true, 500);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(), EditWindowError::context(kIndexNotReady));
  // 30 s in steps of 10 ms are 3000 sleeps. The upper limit leaves room for a poll or two more
  // around the deadline.
  EXPECT_GE(clock->sleeps, 3000);
  EXPECT_LE(clock->sleeps, 3002);
  // Cancelling ends the wait within one poll.
  clock->sleeps = 0;
  // Cancels from within the fifth sleep. The wait has to see this before it sleeps again, which is
  // why the count below stays at exactly 5.
  clock->on_sleep = [this] {
    if (clock->sleeps == 5) token.cancel();
  };
  auto cancelled = locate_target(ctx, token, revision, false, 0);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, EditWindowError::Kind::Stale);
  EXPECT_EQ(clock->sleeps, 5);

  // The first token stays cancelled and would give Stale by itself. A new one makes sure the
  // errors below come from the state of the index.
  CancelToken fresh;
  fake->state = "failed";
  EXPECT_EQ(locate_target(ctx, fresh, revision, false, 0).error(), host::index_failure("failed"));
  fake->state = "cancelled";
  EXPECT_EQ(locate_target(ctx, fresh, revision, false, 0).error().kind, EditWindowError::Kind::Stale);
}

TEST_F(SessionWindowTest, PlainRanges) {
  // The three-byte character takes bytes 2 to 4, CR is byte 5 and LF byte 6. So 5 is a valid end,
  // 3 is inside the character and 6 splits the line break. The text has 40009 bytes, so 32769 is
  // refused for the size of the range and not for running past the end.
  open("ab中\r\ncd" + std::string(40000, 'x'));
  struct Case {
    uint64_t from, to;
    std::optional<EditWindowError::Kind> error;
  } cases[] = {{0, 5, std::nullopt},
               {0, 3, EditWindowError::Kind::Utf8},
               {0, 6, EditWindowError::Kind::Utf8},  // between CR and LF
               {5, 5, EditWindowError::Kind::Range},
               {0, 32769, EditWindowError::Kind::Range},
               {0, 32768, std::nullopt}};
  for (const auto& c : cases) {
    auto w = read_range_window(ctx, token, revision, c.from, c.to, identity());
    if (c.error) {
      ASSERT_FALSE(w) << c.from << "-" << c.to;
      EXPECT_EQ(w.error().kind, *c.error) << c.from << "-" << c.to;
    } else {
      ASSERT_TRUE(w) << c.from << "-" << c.to;
      EXPECT_TRUE(w->metadata->source_range);
    }
  }
}

TEST_F(SessionWindowTest, StartupWindowFollowsALongFirstLine) {
  open(std::string(100000, 'a') + "\nrest");
  // The line break is byte 100000 and the text ends at 100005. The first line is too long for one
  // raw slice, so a window from byte 0 would not reach its end. The window has to start with the
  // second block instead.
  fake->blocks = {{0, 100000, false, "html_block"}, {100000, 100005}};
  auto s = startup_window(ctx, token, revision);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->first_line_end, 100000u);
  EXPECT_EQ(s->window.source.from, 100000u);  // the block at the line end
}

}  // namespace
}  // namespace kova::session_window
