/*
 * Checks when the host accepts a request to refresh the table of contents and when the rewrite
 * lands. Each test opens a document through HostFile, asks for an update directly or causes one by
 * typing, then moves the harness clock and compares the source and revision. A rewrite is itself a
 * new revision, so a further round has to find the table current before the host counts it as
 * settled.
 */
#include <gtest/gtest.h>

#include "document_host/harness.h"
#include "host_fixture.h"

namespace kova::host {
namespace {

using testing::HostFile;

constexpr const char* kTocOutdatedDoc = "# A\n\n<!-- toc -->\n<!-- /toc -->\n\n# B\n";

// The return value and the generation go together: an accepted request raises the generation by
// one, and a refused one leaves it alone.
TEST(HostTocSchedule, AnswersWhetherAnUpdateWillCome) {
  struct Case {
    const char* name;
    std::function<void(HostFile&)> setup;
    bool force;
    bool scheduled;
  } cases[] = {
      {"outdated revision", [](HostFile&) {}, false, true},
      {"revision already brought up to date",
       [](HostFile& f) {
         // Lets an unforced update run until its revision is settled. After that even a forced
         // request is refused.
         f.host().schedule_toc_update(0, false);
         ASSERT_TRUE(f->wait());
         ASSERT_TRUE(f->advance(300));
         ASSERT_EQ(f.host().toc_state().toc_settled_revision, f.host().revision());
       },
       true, false},
      {"edit lock", [](HostFile& f) { f.host().session().locked = true; }, true, false},
      {"resetting windows", [](HostFile& f) { f.host().session().resetting = true; }, true, false},
      {"source mode, not forced", [](HostFile& f) { ASSERT_TRUE(f.host().set_source_mode(0)); }, false, false},
      {"source mode, forced", [](HostFile& f) { ASSERT_TRUE(f.host().set_source_mode(0)); }, true, true},
  };
  for (const auto& c : cases) {
    HostFile f(kTocOutdatedDoc);
    ASSERT_TRUE(f->ok()) << f->error();
    // Has to come before the generation is read, because the setup of the settled case schedules
    // an update of its own.
    c.setup(f);
    const uint64_t g = f.host().toc_state().toc_generation;
    EXPECT_EQ(f.host().schedule_toc_update(0, c.force), c.scheduled) << c.name;
    EXPECT_EQ(f.host().toc_state().toc_generation, c.scheduled ? g + 1 : g) << c.name;
    f.host().session().resetting = false;
  }
}

TEST(HostTocSchedule, TypingRewritesTheTableOnce300MsAfterTheLastEdit) {
  HostFile f(kTocOutdatedDoc);
  ASSERT_TRUE(f->ok()) << f->error();
  uint64_t now = 0;
  // Each edit comes before the 300 ms of the one before are over. The last is at 300, so the
  // rewrite is due at 600 and not at 300, 400 or 500.
  for (uint64_t at : {0, 100, 200, 300}) {
    ASSERT_TRUE(f->advance(at - now));
    now = at;
    // Worked out anew each time, as the text grows by a byte per round and the "x" has to land at
    // the end of the heading.
    const uint64_t end = f.source().size() - 1;  // before the final line break
    ASSERT_TRUE(f->view().select(end, end));
    ASSERT_TRUE(f->view().type("x"));
    ASSERT_TRUE(f->wait());
  }
  const uint64_t typed = f.host().revision();
  ASSERT_TRUE(f->advance(299));
  EXPECT_EQ(f.source(), "# A\n\n<!-- toc -->\n<!-- /toc -->\n\n# Bxxxx\n");
  ASSERT_TRUE(f->advance(1));
  EXPECT_EQ(f.source(), "# A\n\n<!-- toc -->\n- [A](#a)\n- [Bxxxx](#bxxxx)\n<!-- /toc -->\n\n# Bxxxx\n");
  EXPECT_EQ(f.host().revision(), typed + 1);
  // The rewrite's own revision finds the table current.
  ASSERT_TRUE(f->advance(600));
  // 600 ms is twice the delay, enough for a second rewrite to show if the table's own change set
  // one off.
  EXPECT_EQ(f.host().revision(), typed + 1);
  EXPECT_EQ(f.host().toc_state().toc_settled_revision, typed + 1);
}

TEST(HostTocSchedule, AForcedUpdateEndsWithTheTableCurrentAndTheEvent) {
  // The table as opened stays until the headings change: "# B" is added after opening.
  HostFile f("# A\n\n<!-- toc -->\n<!-- /toc -->\n");
  ASSERT_TRUE(f->ok()) << f->error();
  // Byte 32 is the end of the text, one past the table's end at 31, so the caret is outside the
  // table and does not hold back the rewrite.
  ASSERT_TRUE(f->view().select(32, 32));
  ASSERT_TRUE(f->view().type("\n# B\n"));
  ASSERT_TRUE(f->wait());
  // Counted before the request, so events from opening and typing do not matter. The index comes
  // from a TocSettled value and so follows the event type if its position changes.
  const size_t settled_events = f.events(HostEvent(hev::TocSettled{}).index()).size();
  ASSERT_TRUE(f.host().schedule_toc_update(0, true));
  ASSERT_TRUE(f->wait());
  // Gives the round after the rewrite time to run. It is that round which finds the table current
  // and settles the revision.
  ASSERT_TRUE(f->advance(300));
  EXPECT_EQ(f.source(), "# A\n\n<!-- toc -->\n- [A](#a)\n- [B](#b)\n<!-- /toc -->\n\n# B\n");
  // The caller waiting for the refreshed table hears of it once it is current.
  EXPECT_EQ(f.events(HostEvent(hev::TocSettled{}).index()).size(), settled_events + 1);
  EXPECT_EQ(f.host().toc_state().toc_settled_revision, f.host().revision());
  EXPECT_FALSE(f.host().schedule_toc_update(0, true));
}

}  // namespace
}  // namespace kova::host
