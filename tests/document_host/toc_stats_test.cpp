#include <gtest/gtest.h>

#include <cmath>

#include "document_host/harness.h"
#include "host_fixture.h"

namespace kova::host {
namespace {

using testing::HostFile;

constexpr const char* kKept = "光标或选区位于目录内，已保留当前目录内容";

// "# A", an empty table of contents at [5, 31), and a heading added after opening, so the
// table is out of date.
void add_heading(HostFile& f) {
  ASSERT_TRUE(f->view().select(32, 32));
  ASSERT_TRUE(f->view().type("\n# B\n"));
  ASSERT_TRUE(f->wait());
}

TEST(HostToc, ACaretInsideTheTableKeepsIt) {
  struct Case {
    uint64_t caret;
    bool force;
    bool kept;
    std::optional<std::string> message;  // of the TOC event, when one comes
  } cases[] = {
      {31, true, true, kKept},  // the block's end byte
      {5, true, true, kKept},
      {31, false, true, std::nullopt},
      {32, true, false, std::nullopt},
      {2, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    HostFile f("# A\n\n<!-- toc -->\n<!-- /toc -->\n");
    ASSERT_TRUE(f->ok()) << f->error();
    add_heading(f);
    const size_t events = f.events(6).size();
    ASSERT_TRUE(f->view().select(c.caret, c.caret));
    f.host().schedule_toc_update(0, c.force);
    ASSERT_TRUE(f->wait());
    EXPECT_EQ(f.host().toc_state().toc_kept, c.kept) << c.caret;
    auto after = f.events(6);
    if (c.message) {
      ASSERT_EQ(after.size(), events + 1) << c.caret;
      EXPECT_EQ(std::get<hev::TocSettled>(after.back()).warning, c.message);
    }
    if (c.kept) {
      EXPECT_EQ(f.source(), "# A\n\n<!-- toc -->\n<!-- /toc -->\n\n# B\n") << c.caret;
    } else {
      EXPECT_EQ(f.source(), "# A\n\n<!-- toc -->\n- [A](#a)\n- [B](#b)\n<!-- /toc -->\n\n# B\n") << c.caret;
      // The update is a new revision whose next round finds the table current.
      ASSERT_TRUE(f->advance(300));
      EXPECT_EQ(f.host().toc_state().toc_settled_revision, f.host().revision());
    }
  }
}

TEST(HostToc, SettledRevisionsAndSourceModeAndCancellation) {
  HostFile f("# A\n\n<!-- toc -->\n<!-- /toc -->\n");
  ASSERT_TRUE(f->ok()) << f->error();
  f.host().schedule_toc_update(0, false);
  ASSERT_TRUE(f->wait());
  const auto settled = f.host().toc_state().toc_settled_revision;
  ASSERT_EQ(settled, f.host().revision());
  const uint64_t g = f.host().toc_state().toc_generation;
  f.host().schedule_toc_update(0, false);  // settled: nothing
  EXPECT_EQ(f.host().toc_state().toc_generation, g);
  add_heading(f);
  // In source mode only a forced refresh runs, and it survives the query cancellation.
  ASSERT_TRUE(f->view().select(2, 2));
  ASSERT_TRUE(f.host().set_source_mode(0));
  const uint64_t g2 = f.host().toc_state().toc_generation;
  f.host().schedule_toc_update(1000, false);
  EXPECT_EQ(f.host().toc_state().toc_generation, g2);
  f.host().schedule_toc_update(1000, true);
  EXPECT_EQ(f.host().toc_state().toc_generation, g2 + 1);
  f.host().cancel_queries();
  EXPECT_TRUE(f.host().toc_state().toc_forced);
  EXPECT_EQ(f.host().toc_state().toc_generation, g2 + 1);
  ASSERT_TRUE(f->advance(1000));
  EXPECT_EQ(f.source(), "# A\n\n<!-- toc -->\n- [A](#a)\n- [B](#b)\n<!-- /toc -->\n\n# B\n");
}

TEST(HostStats, RequestsInABurstWaitAtMost900MsFromItsStart) {
  HostFile f("one two three\nfour five\n");
  ASSERT_TRUE(f->ok()) << f->error();
  // Each request differs from the one before (another selection) and comes before its job.
  struct Step {
    uint64_t at;
    uint64_t head;
    uint64_t delay;
  } steps[] = {{0, 1, 300}, {200, 2, 300}, {400, 3, 300}, {650, 4, 250}, {850, 5, 50}};
  uint64_t now = 0;
  for (const auto& s : steps) {
    ASSERT_TRUE(f->advance(s.at - now));
    now = s.at;
    ASSERT_TRUE(f->view().select(0, s.head));
    f.host().refresh_writing_stats();
    EXPECT_EQ(f.host().stats_state().last_delay_ms, s.delay) << s.at;
    EXPECT_FALSE(f.host().stats_state().stats_result) << s.at;
  }
  ASSERT_TRUE(f->advance(49));
  EXPECT_FALSE(f.host().stats_state().stats_result);
  ASSERT_TRUE(f->advance(1));
  ASSERT_TRUE(f.host().stats_state().stats_result);
  const auto& r = *f.host().stats_state().stats_result;
  ASSERT_TRUE(r.selection_counts);
  EXPECT_EQ(r.selection_counts->chars, 5u);
  EXPECT_EQ(r.document.words, 5u);
  EXPECT_EQ(r.document.lines, 3u);
  // Collapsing the selection switches back to the whole document after a lone delay.
  ASSERT_TRUE(f->view().select(3, 3));
  f.host().refresh_writing_stats();
  EXPECT_EQ(f.host().stats_state().last_delay_ms, 300u);
  ASSERT_TRUE(f->advance(300));
  EXPECT_FALSE(f.host().stats_state().stats_result->selection_counts);
  EXPECT_EQ(f.host().stats_state().stats_result_scope, StatsScope{});
}

TEST(HostStats, TypingGetsTheCountsOfTheNewestRevision) {
  HostFile f("one\n");
  ASSERT_TRUE(f->ok()) << f->error();
  std::string expected = "one";
  for (int group = 1; group <= 6; ++group) {
    // A burst of keys: the requests made while they arrive are superseded or refused.
    for (const char* key : {"w", " "}) {
      ASSERT_TRUE(f->view().type(key));
      ASSERT_TRUE(f->advance(40));
      const auto& r = f.host().stats_state().stats_result;
      if (r) EXPECT_LE(r->revision, f.host().status().revision);
    }
    ASSERT_TRUE(f->advance(1000));
    const auto& r = f.host().stats_state().stats_result;
    ASSERT_TRUE(r) << group;
    EXPECT_EQ(r->revision, f.host().status().revision) << group;
    EXPECT_EQ(r->document.words, static_cast<uint64_t>(group) + 1) << group;
    EXPECT_EQ(r->document.chars, 4u + 2u * group) << group;
  }
}

TEST(HostStats, HiddenStatisticsDropTheAnswer) {
  HostFile f("words here\n");
  ASSERT_TRUE(f->ok()) << f->error();
  f.host().refresh_writing_stats();
  f->settings().set_value("writingStatsVisible", Json(false), false);
  f.host().refresh_writing_stats();
  ASSERT_TRUE(f->advance(400));
  EXPECT_FALSE(f.host().stats_state().stats_result);
  EXPECT_FALSE(f.host().stats_state().stats_pending_revision);
}

TEST(HostZoom, AZoomSettles900MsAfterItsLastChange) {
  HostFile f("z\n");
  ASSERT_TRUE(f->ok()) << f->error();
  EXPECT_FALSE(f.host().set_zoom_debounced(0, 1.0f));  // the first value counts as settled
  ASSERT_TRUE(f->advance(100));
  EXPECT_TRUE(f.host().set_zoom_debounced(0, 1.1f));
  ASSERT_TRUE(f->advance(400));
  EXPECT_TRUE(f.host().set_zoom_debounced(0, 1.0f));
  ASSERT_TRUE(f->advance(899));
  EXPECT_TRUE(f.host().zoom_settling(0));
  ASSERT_TRUE(f->advance(1));
  EXPECT_FALSE(f.host().zoom_settling(0));
  EXPECT_FALSE(f.host().set_zoom_debounced(0, 1.0f));
}

TEST(HostZoom, PrepaintSettlesOnlyAShownPaneOfSomeSizeOnAFreeHost) {
  struct Case {
    const char* name;
    bool busy, other_view;
    float width, height, scale;
    bool settling;
  } cases[] = {
      {"shown", false, false, 800, 600, 1, true},
      {"busy host", true, false, 800, 600, 1, false},
      {"another view", false, true, 800, 600, 1, false},
      {"no width", false, false, 0, 600, 1, false},
      {"no height", false, false, 800, 0, 1, false},
      {"no scale", false, false, 800, 600, 0, false},
      {"NaN width", false, false, std::nanf(""), 600, 1, false},
  };
  for (const Case& c : cases) {
    HostFile f("z\n");
    ASSERT_TRUE(f->ok()) << f->error();
    auto& ses = f.host().session();
    HostedView* shown = ses.panes[0].view;
    // A change is settling before the prepaint.
    EXPECT_FALSE(f.host().prepaint_zoom(0, shown, 800, 600, 1, 1.0f));
    EXPECT_TRUE(f.host().prepaint_zoom(0, shown, 800, 600, 1, 1.1f));
    ses.session_busy = c.busy;
    int other = 0;
    const HostedView* captured = c.other_view ? reinterpret_cast<HostedView*>(&other) : shown;
    EXPECT_EQ(f.host().prepaint_zoom(0, captured, c.width, c.height, c.scale, 1.2f), c.settling) << c.name;
    EXPECT_EQ(f.host().zoom_settling(0), c.settling) << c.name;
    ses.session_busy = false;
    if (!c.settling) {
      // The pending value went with it: the next value starts afresh, settled.
      EXPECT_FALSE(f.host().prepaint_zoom(0, shown, 800, 600, 1, 1.3f)) << c.name;
      // and the dropped timer never fires into a new settle.
      ASSERT_TRUE(f->advance(1000));
      EXPECT_FALSE(f.host().zoom_settling(0)) << c.name;
    }
  }
  // A pane that does not exist changes nothing.
  HostFile f("z\n");
  ASSERT_TRUE(f->ok()) << f->error();
  EXPECT_FALSE(f.host().prepaint_zoom(5, nullptr, 800, 600, 1, 1.2f));
}

}  // namespace
}  // namespace kova::host
