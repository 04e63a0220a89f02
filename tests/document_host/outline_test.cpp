/*
 * Checks how outline pages are cached, how a page is found for an anchor, and how the host keeps
 * its outline in step with the document. The first tests call outline_queries on hand-made pages,
 * and the anchor tests add a scripted index and a manual clock, so time limits pass without real
 * waiting. The host tests show the outline, let the query run with wait(), and move timers with
 * advance(). There a raised generation means that a query was issued, loading means that one is
 * due or running, and identity tells which revision the rows belong to.
 */
#include <gtest/gtest.h>

#include "document_host/harness.h"
#include "host_fixture.h"
#include "i18n/interface_texts.h"
#include "document_session/structure_calls.h"

namespace kova::host {
namespace {

using testing::HostFile;

// ---- The page cache ----

OutlineHeading outline_row(uint64_t position, std::string title = "t") {
  // Fields are derived from the position, so rows can be told apart: position 3 gets id "b3" and
  // bytes 30 to 40.
  OutlineHeading h;
  h.position = position;
  h.block_id = "b" + std::to_string(position);
  h.byte = position * 10;
  h.to_byte = position * 10 + 10;
  h.level = 1;
  h.title = std::move(title);
  return h;
}

// The large default for visible keeps small pages far from the end of the outline, where an empty
// page would be judged differently.
OutlinePage rows_page(uint64_t from, size_t count, uint64_t visible = 100000) {
  OutlinePage p;
  p.view_id = "v";
  p.visible_count = visible;
  p.from_index = from;
  p.rows.reserve(count);
  for (size_t i = 0; i < count; ++i) p.rows.push_back(outline_row(from + i));
  return p;
}

// One row whose strings make the page cost exactly `cost`.
OutlinePage page_costing(uint64_t from, uint64_t cost) {
  // Takes the cost of a one-row page without its title, then makes the title fill the rest. With a
  // base of 200 and a wanted cost of 1000, the title gets 800 characters. The wanted cost must not
  // be below the base, or the unsigned subtraction wraps.
  OutlinePage p = rows_page(from, 1);
  const uint64_t base = outline_queries::page_cost(p) - p.rows[0].title.capacity();
  p.rows[0].title = std::string(cost - base, 'x');
  // The cost counts the title's capacity, not its length, so spare capacity would push the page
  // past the wanted figure.
  p.rows[0].title.shrink_to_fit();
  return p;
}

TEST(OutlineCache, BudgetBoundsAPage) {
  // The limit is inclusive: a page of exactly the budget is stored, and one byte more is refused.
  struct Case {
    uint64_t cost;
    bool stored;
  } cases[] = {{kOutlineCacheBytes + 1, false}, {kOutlineCacheBytes, true}};
  for (const auto& c : cases) {
    OutlineState s;
    ASSERT_TRUE(outline_queries::store_outline_page(s, rows_page(0, 3)));
    ASSERT_TRUE(outline_queries::store_outline_page(s, rows_page(256, 3)));
    const uint64_t before = s.cached_bytes;
    OutlinePage p = page_costing(512, c.cost);
    // Shrinking a string is just a request to the library, so the exact cost is confirmed before
    // anything rests on it.
    ASSERT_EQ(outline_queries::page_cost(p), c.cost);
    auto r = outline_queries::store_outline_page(s, std::move(p));
    EXPECT_EQ(bool(r), c.stored) << c.cost;
    if (!c.stored) {
      EXPECT_EQ(r.error(), EditWindowError::context(kOutlinePageOverBudget));
      // A refused page must not evict others first; both older pages and their byte count stay as
      // they were.
      EXPECT_EQ(s.pages.size(), 2u);
      EXPECT_EQ(s.cached_bytes, before);
    } else {
      // The older pages make room.
      ASSERT_EQ(s.pages.size(), 1u);
      EXPECT_EQ(s.pages.front().from_index, 512u);
      // With the older pages gone, the count is the new page's cost alone, so evicted bytes were
      // taken off.
      EXPECT_EQ(s.cached_bytes, kOutlineCacheBytes);
    }
  }
}

TEST(OutlineCache, RingEvictionReplacementAndEmptyPages) {
  OutlineState s;
  // Pages start at rows 0, 256 and so on up to 2048, one more than the cache holds, so storing the
  // last drops the oldest.
  for (uint64_t i = 0; i < 9; ++i) ASSERT_TRUE(outline_queries::store_outline_page(s, rows_page(i * 256, 4)));
  ASSERT_EQ(s.pages.size(), kOutlinePages);
  EXPECT_EQ(s.pages.front().from_index, 256u);
  EXPECT_EQ(s.cached_row(0), nullptr);
  ASSERT_NE(s.cached_row(8 * 256 + 3), nullptr);

  // An equal first row replaces the cached page, and its cost.
  const uint64_t before = s.cached_bytes, old_cost = s.pages[2].cost;
  // The first page left starts at 256, so pages[2] starts at 768 = 3 * 256. The new page has the
  // same first row but a single row in place of four, so row 769 disappears with the old page.
  OutlinePage again = rows_page(3 * 256, 1);
  again.rows[0].title = "replaced";
  const uint64_t cost = outline_queries::page_cost(again);
  ASSERT_TRUE(outline_queries::store_outline_page(s, std::move(again)));
  EXPECT_EQ(s.pages.size(), kOutlinePages);
  EXPECT_EQ(s.cached_row(3 * 256)->title, "replaced");
  EXPECT_EQ(s.cached_row(3 * 256 + 1), nullptr);
  // The old cost is taken off and the new one added; leaving out the first would make the budget
  // fill up with pages no longer held.
  EXPECT_EQ(s.cached_bytes, before - old_cost + cost);

  struct Case {
    uint64_t from, visible;
    bool ok;
  } empties[] = {{10, 10, true}, {11, 10, true}, {9, 10, false}, {0, 1, false}};
  // An empty page is valid at or past the end: row 10 of 10 does not exist. Row 9 of 10 does, so a
  // page without it is an error.
  for (const auto& c : empties) {
    OutlineState e;
    OutlinePage p = rows_page(c.from, 0, c.visible);
    p.projection_complete = true;
    auto r = outline_queries::store_outline_page(e, std::move(p));
    EXPECT_EQ(bool(r), c.ok) << c.from;
    if (!c.ok) {
      EXPECT_EQ(r.error(), EditWindowError::context(kOutlinePageEmpty));
    }
    EXPECT_TRUE(e.pages.empty());
    // The counts are taken over even when the page is refused, while an empty page is not cached
    // in either case.
    EXPECT_EQ(e.visible_count, c.visible);
    EXPECT_TRUE(e.projection_complete);
  }
}

// ---- The anchored fetch ----

// An index answering from a script: locate answers in turn (the last repeats), pages by row.
struct ScriptedAnchors final : outline_queries::AnchorSource {
  std::vector<OutlineJson> located;
  std::function<OutlinePage(uint64_t)> pages;
  std::vector<uint64_t> asked;
  size_t locates = 0;
  EditResult<OutlineJson> locate(const std::string&, uint64_t) override {
    // Past the end of the script the last answer repeats. The list must hold at least one answer,
    // since size() - 1 wraps on an empty one.
    const size_t i = std::min(locates++, located.size() - 1);
    return located[i];
  }
  EditResult<FetchedOutlinePage> page(uint64_t from) override {
    // Keeps the first rows in the order asked, so a test can see each fallback and not just the
    // final page.
    asked.push_back(from);
    return FetchedOutlinePage{pages(from), false};
  }
};

TEST(OutlineAnchor, RoundsUntilAPageOrTheLimit) {
  // No rows and no complete projection: more may still come, so the loop has to try again.
  const auto never = [](uint64_t from) { return rows_page(from, 0, 0); };
  // A finished outline of 40 rows: from 7 it gives 33 rows, from 100 none. The comparison keeps
  // the unsigned 40 - from from wrapping.
  const auto complete_at_40 = [](uint64_t from) {
    OutlinePage p = rows_page(from, from < 40 ? 40 - from : 0, 40);
    p.projection_complete = true;
    return p;
  };
  // A position of null together with complete set means that the anchor is gone; null without it
  // means that the index may still find it.
  const auto answer = [](std::optional<uint64_t> position, bool complete) {
    OutlineJson j = OutlineJson::object();
    j["position"] = position ? OutlineJson(*position) : OutlineJson(nullptr);
    j["complete"] = complete;
    return j;
  };
  // Used in the cases below to show that no page is fetched while the anchor's position is still
  // open.
  const OutlineJson pending = answer(std::nullopt, false);
  // From scroll row 100 the finished outline of 40 rows gives an empty page, so the last row, 39,
  // is asked next. In the fourth case a position is used as soon as it is known, though the answer
  // is not complete.
  struct Case {
    const char* name;
    std::vector<OutlineJson> located;
    std::function<OutlinePage(uint64_t)> pages;
    bool with_anchor;
    std::optional<EditWindowError> error;
    std::vector<uint64_t> asked;  // first rows fetched, when checked
  } cases[] = {
      {"anchor placed by the index", {answer(7, true)}, complete_at_40, true, {}, {7}},
      {"complete keeps the scroll row", {answer(std::nullopt, true)}, complete_at_40, true, {}, {100, 39}},
      {"no anchor: the scroll row", {}, complete_at_40, false, {}, {100, 39}},
      {"pending, then placed", {pending, pending, answer(3, false)}, complete_at_40, true, {}, {3}},
      {"never found", {pending}, never, true, EditWindowError::context(kOutlineAnchorTimeout), {}},
      {"empty pages of an unfinished projection", {}, never, false, EditWindowError::context(kOutlineAnchorTimeout), {}},
  };
  for (auto& c : cases) {
    framework::ManualClock clock;
    ScriptedAnchors src;
    // Cases without an anchor give no answers; one placeholder keeps the script from being empty.
    src.located = c.located.empty() ? std::vector<OutlineJson>{OutlineJson()} : c.located;
    src.pages = c.pages;
    // At 50 ms a pause, 600 pauses make exactly 30 s, which is still within the limit; the 601st
    // goes past it and ends the loop.
    uint64_t pauses = 0;
    Token token = new_token();
    auto anchor = c.with_anchor ? std::optional(outline_queries::OutlineAnchor{"b:0", 5}) : std::nullopt;
    auto r = outline_queries::anchored_page(
        src, token, clock, [&] { ++pauses, clock.advance(kOutlineAnchorPause); }, 100, anchor);
    if (c.error) {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error(), *c.error) << c.name;
      // 30 s of 50 ms pauses, and not one round more.
      EXPECT_EQ(pauses, 601u) << c.name;
    } else {
      ASSERT_TRUE(r) << c.name;
      EXPECT_FALSE(r->page.rows.empty()) << c.name;
      EXPECT_EQ(src.asked, c.asked) << c.name;
    }
  }
}

TEST(OutlineAnchor, ASetTokenEndsTheLoopStale) {
  framework::ManualClock clock;
  ScriptedAnchors src;
  // An object without a position is no answer yet, so the loop keeps going until the token stops
  // it.
  src.located = {OutlineJson::object()};
  src.pages = [](uint64_t from) { return rows_page(from, 0, 0); };
  Token token = new_token();
  int rounds = 0;
  // The token is set during the third pause, and the loop must see it before asking a fourth time.
  auto r = outline_queries::anchored_page(
      src, token, clock, [&] { if (++rounds == 3) set_token(token); }, 10, outline_queries::OutlineAnchor{"b:0", 0});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, EditWindowError::Kind::Stale);
  EXPECT_EQ(src.locates, 3u);
}

// ---- The host's outline ----

// `n` level-1 headings, each with a level-2 child.
std::string outline_doc(int n) {
  // Each block takes 19 bytes while the numbers have one digit: the level-1 heading starts at 0
  // and its child at 12, so the next block's headings are at 19 and 31. The tests below count on
  // these offsets, and on 2n rows.
  std::string text;
  for (int i = 0; i < n; ++i) text += "# H" + std::to_string(i) + "\n\ntext\n\n## S" + std::to_string(i) + "\n\n";
  return text;
}

// Adds up the rows of the cached pages, so a row held by two overlapping pages would count twice.
size_t cached_rows(const OutlineState& s) {
  size_t n = 0;
  for (const auto& p : s.pages) n += p.rows->size();
  return n;
}

// A fatal assertion here leaves this helper but not the calling test, which goes on with the
// failure recorded. Level 6 shows Markdown's full depth of headings.
void show_and_wait(HostFile& f, uint8_t level = 6) {
  f.host().set_outline_visible(true, level);
  ASSERT_TRUE(f->wait());
  const auto& o = f.host().outline_state();
  ASSERT_FALSE(o.error) << *o.error;
  ASSERT_TRUE(o.identity);
  ASSERT_FALSE(o.loading);
}

TEST(HostOutline, ShowingTwiceForOneRevisionQueriesOnce) {
  HostFile f(outline_doc(3));
  ASSERT_TRUE(f->ok()) << f->error();
  const auto& o = f.host().outline_state();
  // Loading is set before the call returns, which is how the second show knows that a query is
  // already out.
  f.host().set_outline_visible(true, 6);
  EXPECT_TRUE(o.loading);
  const uint64_t g = o.generation;
  f.host().set_outline_visible(true, 6);  // still loading: nothing
  EXPECT_EQ(o.generation, g);
  ASSERT_TRUE(f->wait());
  // Three headings and their three children.
  EXPECT_EQ(cached_rows(o), 6u);
  EXPECT_EQ(o.identity->revision, f.host().revision());
  f.host().set_outline_visible(true, 6);  // read already: nothing
  EXPECT_EQ(o.generation, g);
  EXPECT_FALSE(o.loading);
  // A new level after the query went out is sent by the next show, and only that.
  f.host().set_outline_visible(true, 1);
  // One step up and no more: the change of level costs a single query.
  EXPECT_EQ(o.generation, g + 1);
  ASSERT_TRUE(f->wait());
  EXPECT_EQ(cached_rows(o), 3u);
}

TEST(HostOutline, ALevelChangeDuringAQueryIsSentByItsResult) {
  HostFile f(outline_doc(3));
  ASSERT_TRUE(f->ok()) << f->error();
  const auto& o = f.host().outline_state();
  f.host().set_outline_visible(true, 6);
  // The running query is not joined by a second one; the new level is noted and sent when the
  // result comes in.
  f.host().set_outline_visible(true, 1);
  EXPECT_TRUE(o.level_change_pending);
  // Covers both queries, the one at level 6 and the one its result sends at level 1.
  ASSERT_TRUE(f->wait());
  EXPECT_FALSE(o.level_change_pending);
  EXPECT_FALSE(o.loading);
  EXPECT_EQ(cached_rows(o), 3u);  // the children are folded away
}

TEST(HostOutline, RefreshesAfterEditsAreDebounced) {
  struct Case {
    std::vector<uint64_t> edits_at;  // ms
    uint64_t query_at;               // ms from the first edit
  } cases[] = {{{0}, 300}, {{0, 200, 400, 600, 800}, 900}};
  // A refresh waits for 300 ms without edits, but no longer than 900 ms from the first. Edits 200
  // ms apart keep restarting the short wait, which would run to 800 + 300 = 1100, so the upper
  // bound fires at 900.
  for (const auto& c : cases) {
    HostFile f(outline_doc(2));
    ASSERT_TRUE(f->ok()) << f->error();
    show_and_wait(f);
    const auto& o = f.host().outline_state();
    uint64_t now = 0;
    for (uint64_t at : c.edits_at) {
      ASSERT_TRUE(f->advance(at - now));
      now = at;
      // The caret goes right after "# " each time, so the typed letters pile up in front of "H0"
      // and the title shows how many edits the query saw.
      ASSERT_TRUE(f->view().select(2, 2));
      ASSERT_TRUE(f->view().type("x"));
      ASSERT_TRUE(f->wait());
    }
    const uint64_t last = f.host().revision();
    // Stops 1 ms short: 299 ms in the first case, 899 - 800 = 99 ms in the second. One more
    // millisecond must start the refresh.
    ASSERT_TRUE(f->advance(c.query_at - 1 - now));
    EXPECT_NE(o.identity->revision, last) << c.query_at;
    ASSERT_TRUE(f->advance(1));
    EXPECT_EQ(o.identity->revision, last) << c.query_at;
    EXPECT_FALSE(o.loading);
    EXPECT_EQ(o.cached_row(0)->title, std::string(c.edits_at.size(), 'x') + "H0");
  }
}

TEST(HostOutline, ScrollReportsFetchNearTheKnownEnd) {
  HostFile f(outline_doc(400));  // 800 rows: the projection grows 256 rows a page
  ASSERT_TRUE(f->ok()) << f->error();
  show_and_wait(f);
  const auto& o = f.host().outline_state();
  ASSERT_EQ(o.visible_count, 256u);
  ASSERT_FALSE(o.projection_complete);
  struct Case {
    uint64_t row;
    bool fetches;
    std::optional<uint64_t> cached_from;  // the page cached by the fetch
  } cases[] = {
      {10, false, {}},         // well inside what is known
      {235, false, {}},        // 255 < 256
      {236, true, 256},        // within 20 rows of the end: from the end
      {700, true, 700},        // not cached: from the row itself
  };
  // The cases share one host and build on each other: each fetch leaves its page cached for the
  // rows that follow.
  for (const auto& c : cases) {
    // Taken before the report, so the page fetched by this row alone makes the difference.
    const uint64_t pages = o.pages.size();
    f.host().outline_scrolled_to(c.row);
    EXPECT_EQ(o.scroll_row, c.row);
    EXPECT_EQ(o.loading, c.fetches) << c.row;
    ASSERT_TRUE(f->wait());
    if (c.cached_from) {
      ASSERT_EQ(o.pages.size(), pages + 1) << c.row;
      EXPECT_EQ(o.pages.back().from_index, *c.cached_from);
    } else {
      EXPECT_EQ(o.pages.size(), pages) << c.row;
    }
  }
  // While loading or failed, a report only records the row.
  f.host().outline_scrolled_to(100);
  ASSERT_TRUE(o.loading == false);
  // A failed outline is not asked again by scrolling; the row is still recorded, for whichever
  // query comes next.
  f.host().outline_state().error = "failed";
  const uint64_t g = o.generation;
  f.host().outline_scrolled_to(780);
  EXPECT_EQ(o.scroll_row, 780u);
  EXPECT_FALSE(o.loading);
  EXPECT_EQ(o.generation, g);
}

TEST(HostOutline, ScrollingDuringAQueryReQueriesOnTheNewRow) {
  HostFile f(outline_doc(400));
  ASSERT_TRUE(f->ok()) << f->error();
  show_and_wait(f);
  const auto& o = f.host().outline_state();
  // Without this reset the revision counts as already read, and the refresh would have nothing to
  // do.
  f.host().outline_state().refreshed_revision.reset();
  f.host().refresh_outline(true);
  ASSERT_TRUE(o.loading);
  // Moves the row while the query made for row 0 is still running.
  f.host().outline_scrolled_to(300);
  ASSERT_TRUE(f->wait());
  // The answer was for row 0: rejected, and a debounced query for row 300 follows.
  EXPECT_TRUE(o.loading);
  // The wait ended with the new query still behind its 300 ms delay, so loading was set although
  // no answer was due.
  ASSERT_TRUE(f->advance(300));
  EXPECT_FALSE(o.loading);
  EXPECT_FALSE(o.error);
  // The first page ends at row 255, so finding row 300 shows that the second query used the new
  // scroll position.
  ASSERT_NE(o.cached_row(300), nullptr);
}

TEST(HostOutline, TheSidebarNeverFoldsItsTopLevel) {
  HostFile f(outline_doc(2));
  ASSERT_TRUE(f->ok()) << f->error();
  // Set before the outline is shown, so that the first query is already made for the sidebar.
  f->settings().set_value("documentNavigationLayout", Json("left-tabs"), false);
  show_and_wait(f);
  const auto& o = f.host().outline_state();
  ASSERT_TRUE(o.in_sidebar);
  // Copies, not pointers, because a later query may replace the pages that these rows live in.
  const OutlineHeading top = *o.cached_row(0), child = *o.cached_row(1);
  ASSERT_EQ(top.level, 1);
  ASSERT_EQ(child.level, 2);
  struct Case {
    OutlineHeading heading;
    bool sent;
  } cases[] = {{top, false}, {child, true}};
  for (const auto& c : cases) {
    const uint64_t g = o.generation;
    f.host().toggle_outline_fold(c.heading);
    // A refused fold must not even start a query, which is why the generation is compared and not
    // just the rows.
    EXPECT_EQ(o.generation, c.sent ? g + 1 : g) << c.heading.level;
    ASSERT_TRUE(f->wait());
  }
  EXPECT_FALSE(o.error);
}

TEST(HostOutline, ARefreshThatStartsNothingLeavesTheOutlineIdle) {
  HostFile f(outline_doc(2));
  ASSERT_TRUE(f->ok()) << f->error();
  auto& o = f.host().outline_state();
  // Shown while suspended: nothing was ever read.
  f.host().session().outline_suspended = true;
  // Showing the outline while it is suspended starts no query, so there is still no identity
  // afterwards.
  f.host().set_outline_visible(true, 6);
  f.host().session().outline_suspended = false;
  ASSERT_FALSE(o.identity);
  // A view with unfinished input and no outline yet: the refresh waits.
  f->view().set_composing(true);
  f.host().refresh_outline(false);
  EXPECT_FALSE(o.loading);
  // The revision must stay unmarked, because no query went out for it; a mark could make the show
  // below take it as read.
  EXPECT_FALSE(o.refreshed_revision);
  // The renders meanwhile show it again: while the input is unfinished, nothing starts.
  for (int i = 0; i < 3; ++i) {
    f.host().set_outline_visible(true, 6);
    EXPECT_FALSE(o.loading) << "a query for input still coming";
  }
  f->view().set_composing(false);
  // Showing it again queries at once.
  const uint64_t g = o.generation;
  f.host().set_outline_visible(true, 6);
  EXPECT_TRUE(o.loading);
  // The shows refused during the composition left nothing queued, so this one issues a single
  // query.
  EXPECT_EQ(o.generation, g + 1);
  ASSERT_TRUE(f->wait());
  EXPECT_TRUE(o.identity);
  EXPECT_EQ(cached_rows(o), 4u);
}

TEST(HostOutline, SourceModeReleasesTheViewAndLeavingItReadsANewOne) {
  HostFile f(outline_doc(2));
  ASSERT_TRUE(f->ok()) << f->error();
  show_and_wait(f);
  const auto& o = f.host().outline_state();
  // Copied, since the id in the state is cleared by the switch and is needed below to ask the
  // index about the old view.
  const std::string first = *o.view_id;
  ASSERT_TRUE(f.host().set_source_mode(0));
  // The host's own state is emptied at once; the release in the index is a job, checked after the
  // wait.
  EXPECT_FALSE(o.view_id);
  EXPECT_FALSE(o.identity);
  EXPECT_TRUE(o.pages.empty());
  ASSERT_TRUE(f->wait());
  auto belongs = markdown_session::check_outline_view(*f->context().service, f->context().owner,
                                                      f->context().document_id, first);
  ASSERT_TRUE(belongs);
  EXPECT_FALSE(*belongs);  // released in the index
  ASSERT_TRUE(f.host().set_source_mode(1));
  EXPECT_TRUE(o.loading);
  ASSERT_TRUE(f->wait());
  ASSERT_TRUE(o.view_id);
  // The old id names a view that the index has released, so a fresh one is needed.
  EXPECT_NE(*o.view_id, first);
  EXPECT_EQ(cached_rows(o), 4u);
}

// ---- Jumps, tracking and moves ----

TEST(HostOutline, JumpsToRowsOfOlderRevisions) {
  // Typing 5 bytes at the start moves "## S0" from 12 to 17, where the jump must land. A deleted
  // heading gives a notice and leaves the caret alone. Scrolling during the lookup drops the jump
  // without a word, since the user has moved on.
  struct Case {
    const char* name;
    std::string edit;  // typed at the document start after the outline was read
    bool delete_heading;
    bool scroll_meanwhile;
    std::optional<uint64_t> caret;  // where the jump puts the caret
    bool notice;
  } cases[] = {
      {"moved heading", "abc\n\n", false, false, 5 + 12, false},
      {"deleted heading", "", true, false, std::nullopt, true},
      {"scrolled during the lookup", "abc\n\n", false, true, std::nullopt, false},
  };
  for (const auto& c : cases) {
    HostFile f(outline_doc(2));
    ASSERT_TRUE(f->ok()) << f->error();
    show_and_wait(f);
    const auto& o = f.host().outline_state();
    const OutlineHeading row = *o.cached_row(1);  // "## S0" at byte 12
    ASSERT_EQ(row.byte, 12u) << c.name;
    const uint64_t read_at = o.identity->revision;
    if (c.delete_heading) {
      // Selects "## S0" and its line break, 6 bytes; typing the empty text then removes them.
      ASSERT_TRUE(f->view().select(12, 18));
    } else {
      ASSERT_TRUE(f->view().select(0, 0));
    }
    ASSERT_TRUE(f->view().type(c.edit));
    ASSERT_TRUE(f->wait());
    ASSERT_NE(f.host().revision(), read_at);
    const Selection before = f.host().primary_selection();
    // The row carries the revision it was read at, which tells the host that the byte may have
    // moved and must be looked up first.
    f.host().go_to_outline_heading(row, read_at);
    if (c.scroll_meanwhile) f.host().active_pane().scroll_handle.offset -= 40.0f;
    ASSERT_TRUE(f->wait()) << c.name;
    if (c.caret) {
      EXPECT_EQ(f.host().primary_selection().head, *c.caret) << c.name;
    } else {
      EXPECT_EQ(f.host().primary_selection(), before) << c.name;
    }
    const bool said = f.host().session().status_text.find(kOutlineHeadingChanged) != std::string::npos;
    EXPECT_EQ(said, c.notice) << c.name;
  }
}

TEST(HostOutline, AJumpToARowOfThisRevisionRevealsAtOnce) {
  HostFile f(outline_doc(2));
  ASSERT_TRUE(f->ok()) << f->error();
  show_and_wait(f);
  const auto& o = f.host().outline_state();
  // The copy shares its flag with the token in the state, so it still shows the cancellation after
  // the jump has put in a new token.
  const Token before = o.jump_token;
  f.host().go_to_outline_heading(*o.cached_row(2), f.host().revision());  // "# H1" at 19
  EXPECT_TRUE(is_set(before));  // a jump in flight is abandoned
  // The byte is valid for the current revision, so the jump needs no lookup job.
  EXPECT_EQ(f.host().outstanding_jobs(), 0u);
  ASSERT_TRUE(f->wait());
  EXPECT_EQ(f.host().primary_selection().head, 19u);
}

TEST(HostOutline, TrackingFollowsTheFloatingOutlineOnly) {
  HostFile f(outline_doc(3));
  ASSERT_TRUE(f->ok()) << f->error();
  show_and_wait(f);
  const auto& o = f.host().outline_state();
  ASSERT_FALSE(o.in_sidebar);
  f.host().track_current_heading(15);  // inside "## S0" (12)
  EXPECT_FALSE(o.current_heading_byte);
  // The lookup is held back for 30 ms, so moving the caret quickly does not query at each step.
  ASSERT_TRUE(f->advance(30));
  EXPECT_EQ(o.current_heading_byte, 12u);
  // The same byte again issues nothing.
  const uint64_t g = o.track_generation;
  f.host().track_current_heading(15);
  EXPECT_EQ(o.track_generation, g);
  // Steps closer than 30 ms end in one lookup, for the last byte.
  f.host().track_current_heading(2);
  ASSERT_TRUE(f->advance(10));
  // Restarts the delay 10 ms after the first step, so the lookup is due 30 ms from here and the
  // one for byte 2 is dropped.
  f.host().track_current_heading(25);
  // 39 ms after the first step but 29 after the second: the old heading must still stand.
  ASSERT_TRUE(f->advance(29));
  EXPECT_EQ(o.current_heading_byte, 12u);
  ASSERT_TRUE(f->advance(1));
  EXPECT_EQ(o.current_heading_byte, 19u);  // "# H1"

  HostFile side(outline_doc(3));
  ASSERT_TRUE(side->ok()) << side->error();
  side->settings().set_value("documentNavigationLayout", Json("left-split"), false);
  show_and_wait(side);
  side.host().track_current_heading(15);
  // In the sidebar layout the byte is not even recorded, so no lookup can follow from it.
  EXPECT_FALSE(side.host().outline_state().tracked_byte);
}

TEST(HostOutline, SectionMoves) {
  struct Case {
    const char* name;
    bool pending_edit;
    bool edit_after_read;
    const char* status;  // the status text afterwards (empty: the Stale text)
    bool moved;
  } cases[] = {
      {"real move", false, false, kOutlineSectionMoved, true},
      {"uncommitted edit", true, false, kOutlineMoveBusy, false},
      {"rows of an older revision", false, true, "", false},
  };
  for (const auto& c : cases) {
    HostFile f("# A\n\na\n\n# B\n\nb\n");
    ASSERT_TRUE(f->ok()) << f->error();
    show_and_wait(f);
    const auto& o = f.host().outline_state();
    const OutlineHeading a = *o.cached_row(0), b = *o.cached_row(1);
    const uint64_t read_at = o.identity->revision;
    if (c.edit_after_read) {
      // Byte 15 is the end of the text, so the headings keep their offsets and the refusal comes
      // from the old revision alone.
      ASSERT_TRUE(f->view().select(15, 15));
      ASSERT_TRUE(f->view().type("!"));
      ASSERT_TRUE(f->wait());
    }
    // An open composition stands for an uncommitted edit; a move now would work on text that is
    // about to change.
    if (c.pending_edit) f->view().set_composing(true);
    const std::string before = f.source();
    // The third argument places the section: 0 before the target, 1 inside it, 2 after it.
    f.host().move_outline_section(b, a, 0, c.edit_after_read ? read_at : f.host().revision());
    ASSERT_TRUE(f->wait()) << c.name;
    const std::string& status = f.host().session().status_text;
    const std::string want =
        *c.status ? std::string(c.status) : i18n::edit_error_text("zh-CN", EditWindowError::stale());
    EXPECT_NE(status.find(want), std::string::npos) << c.name << ": " << status;
    if (c.moved) {
      // The sections are moved byte for byte: B had no blank line at its end, so none appears
      // before "# A", and A's now ends the text.
      EXPECT_EQ(f.source(), "# B\n\nb\n# A\n\na\n\n") << c.name;
      EXPECT_FALSE(f.host().session().session_busy);
      EXPECT_EQ(f.host().primary_selection().head, 0u);
    } else {
      EXPECT_EQ(f.source(), before) << c.name;
    }
  }
}

TEST(HostOutline, AMoveThatChangesNothingSaysNothing) {
  HostFile f("# A\n\n## B\n\n# C\n");
  ASSERT_TRUE(f->ok()) << f->error();
  show_and_wait(f);
  const auto& o = f.host().outline_state();
  const OutlineHeading a = *o.cached_row(0), b = *o.cached_row(1), c = *o.cached_row(2);
  // Kept for comparison, because a move without effect must leave the earlier status text in
  // place.
  const std::string status = f.host().session().status_text;
  // "after" a heading whose section ends where the dragged one starts, and "inside" a
  // heading whose last child it already is.
  f.host().move_outline_section(c, a, 2, f.host().revision());
  f.host().move_outline_section(b, a, 1, f.host().revision());
  ASSERT_TRUE(f->wait());
  EXPECT_EQ(f.host().session().status_text, status);
  // The session must be free again, though nothing was committed that could have ended the action.
  EXPECT_FALSE(f.host().session().session_busy);
  EXPECT_EQ(f.source(), "# A\n\n## B\n\n# C\n");
}

}  // namespace
}  // namespace kova::host
