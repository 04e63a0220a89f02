/*
 * Drives Download over a scripted transport on a manual clock, so the times can be checked to the
 * millisecond. A test fills the scripts by URL, calls Net::go, then reads the result, the clock
 * and the transport's record of starts and cancels. Scripts must be in place before go, because
 * the transport copies a script when its request starts and lets an unscripted URL hang. The
 * expected times rest on mirrors of one file starting 1500 ms apart and on a 12 s limit for the
 * download.
 */
#include <gtest/gtest.h>

#include "fake_transport.h"
#include "fixtures.h"
#include "kova_mark/native_emoji/download.h"

namespace kova::native_emoji {
namespace {

using namespace std::chrono_literals;
using testing::data_files;
using testing::FakeTransport;
using testing::hang;
using testing::serve;
using std::chrono::milliseconds;

const std::vector<std::string> kMirrors{"m0/", "m1/", "m2/"};
// The order is that of data_files(), because the tests pair url(m, f) with data_files()[f];
// swapped entries would fail the integrity check.
const std::string kPaths[3] = {"en/compact.json", "zh/compact.json", "en/shortcodes/github.json"};

std::string url(int mirror, int file) { return kMirrors[mirror] + kPaths[file]; }

// transport and origin are initialised from clock, so clock has to stay declared first.
struct Net {
  framework::ManualClock clock;
  FakeTransport transport{clock};
  Instant origin = clock.now();
  // The budget becomes an absolute instant counted from origin. The default of 60 s lies beyond
  // the 12 s download limit, so that limit would end a stalled run first.
  Expected<std::array<std::string, 3>> go(milliseconds budget = 60s) {
    Download d(transport, clock, kMirrors);
    return d.run(origin + budget);
  }
  milliseconds now() const { return std::chrono::duration_cast<milliseconds>(clock.now() - origin); }
  // Every file served whole by mirror 0 at `at`.
  void all_from_mirror0(milliseconds at) {
    for (int f = 0; f < 3; ++f) transport.scripts[url(0, f)] = serve(data_files()[f], at);
  }
};

TEST(EmojiDownload, AMirrorThatAnswersWithinTheStepIsTheOnlyOneAsked) {
  Net r;
  r.all_from_mirror0(1400ms);
  auto files = r.go();
  ASSERT_TRUE(files.ok()) << files.message();
  for (int f = 0; f < 3; ++f) EXPECT_EQ((*files)[f], data_files()[f]);
  EXPECT_EQ(r.transport.seen.size(), 3u);
  EXPECT_EQ(r.now(), 1400ms);
}

TEST(EmojiDownload, AnEarlyFailureDoesNotStartTheNextMirrorSooner) {
  Net r;
  r.all_from_mirror0(100ms);
  // This replaces mirror 0's script for file 1. It fails at 200 ms, mirror 1 still waits for 1500
  // ms and delivers at 1600 ms, before mirror 2 would start at 3000 ms.
  r.transport.scripts[url(0, 1)] = testing::fail("connection reset", 200ms);
  r.transport.scripts[url(1, 1)] = serve(data_files()[1], 100ms);
  auto files = r.go();
  ASSERT_TRUE(files.ok()) << files.message();
  const auto* m1 = r.transport.find(url(1, 1));
  ASSERT_NE(m1, nullptr);
  EXPECT_EQ(m1->started, 1500ms);
  EXPECT_EQ(r.transport.find(url(2, 1)), nullptr) << "mirror 2 is cancelled before its start";
  EXPECT_EQ(r.transport.find(url(1, 0)), nullptr);
}

TEST(EmojiDownload, TheFirstSuccessCancelsItsSiblings) {
  Net r;
  r.all_from_mirror0(100ms);
  r.transport.scripts[url(0, 2)] = hang();
  r.transport.scripts[url(1, 2)] = serve(data_files()[2], 500ms);  // at 2 s
  auto files = r.go();
  ASSERT_TRUE(files.ok()) << files.message();
  const auto* m0 = r.transport.find(url(0, 2));
  ASSERT_NE(m0, nullptr);
  // Mirror 1 starts at 1500 ms and finishes 500 ms later, which is when the hanging request is
  // dropped. The fake records a cancel only for a request still live.
  EXPECT_EQ(m0->cancelled, 2000ms);
  EXPECT_EQ(r.transport.find(url(2, 2)), nullptr);
}

TEST(EmojiDownload, EveryMirrorFailingGivesThePathAndTheErrorsInFinishingOrder) {
  Net r;
  // Files 0 and 2 must still be in flight when file 1 runs out of mirrors, or there would be
  // nothing to cancel.
  r.transport.scripts[url(0, 0)] = hang();
  r.transport.scripts[url(0, 2)] = hang();
  r.transport.scripts[url(0, 1)] = testing::fail("e0", 4000ms);            // at 4 s
  r.transport.scripts[url(1, 1)] = testing::status(404, 100ms);            // at 1.6 s
  r.transport.scripts[url(2, 1)] = serve(data_files()[0], 200ms);          // at 3.2 s: wrong bytes
  auto files = r.go();
  ASSERT_FALSE(files.ok());
  EXPECT_EQ(files.message(),
            "Cannot load zh/compact.json: HTTP status 404 for url (m1/zh/compact.json); "
            "Emoji data integrity check failed; e0");
  EXPECT_EQ(r.now(), 4000ms);
  // The other files' downloads are cancelled with it.
  for (const auto& s : r.transport.seen)
    if (s.url.find("zh/") == std::string::npos) EXPECT_EQ(s.cancelled, 4000ms) << s.url;
}

TEST(EmojiDownload, DeadlinesAndBudgets) {
  struct Case {
    const char* name;
    milliseconds arrives;  // of file 2 on mirror 0; the others come at once
    milliseconds budget;
    std::string error;  // empty: success
    milliseconds ends;
  } cases[] = {
      {"all within the deadline", 11999ms, 60s, "", 11999ms},
      // What has finished is taken before the deadline is looked at.
      {"arriving at the deadline", 12000ms, 60s, "", 12000ms},
      {"too late", 12001ms, 60s, "Emoji download timed out", 12000ms},
      {"the load's budget ends first", 12001ms, 7s, "Emoji load timed out", 7000ms},
  };
  for (const auto& c : cases) {
    Net r;
    r.all_from_mirror0(10ms);
    r.transport.scripts[url(0, 2)] = serve(data_files()[2], c.arrives);
    for (int m = 1; m < 3; ++m) r.transport.scripts[url(m, 2)] = hang();
    auto files = r.go(c.budget);
    EXPECT_EQ(files.ok(), c.error.empty()) << c.name;
    if (!files.ok()) EXPECT_EQ(files.message(), c.error) << c.name;
    // For the 12001 ms arrival nothing more is due by the limit, so the fake moves the clock to
    // exactly 12000 ms and that body is not delivered.
    EXPECT_EQ(r.now(), c.ends) << c.name;
    if (!c.error.empty())
      for (const auto& s : r.transport.seen)
        if (s.url.find("github") != std::string::npos) EXPECT_TRUE(s.cancelled) << c.name << " " << s.url;
  }
}

TEST(EmojiDownload, ResponsesAreBoundedBeforeTheyAreBuffered) {
  using testing::Step;
  // Two pieces make 2,097,152 bytes, exactly the limit, so one more byte crosses it.
  const std::string piece(1'048'576, 'x');
  struct Case {
    const char* name;
    testing::Script script;
    // The refused step counts as well: a declared size over the limit stops at the head (1), and
    // the undeclared body stops after head, two pieces and "x" (4), leaving Done undelivered.
    std::size_t delivered;  // steps the transport handed over before the attempt stopped
  } cases[] = {
      {"declared 2,097,153", {{Step::Head, 10ms, 200, 2'097'153, {}, {}}, {Step::Body, 10ms, 0, {}, "x", {}}}, 1},
      {"undeclared, crossing on the third piece",
       {{Step::Head, 10ms, 200, std::nullopt, {}, {}},
        {Step::Body, 10ms, 0, {}, piece, {}},
        {Step::Body, 10ms, 0, {}, piece, {}},
        {Step::Body, 10ms, 0, {}, "x", {}},
        {Step::Done, 10ms, 0, {}, {}, {}}},
       4},
  };
  for (const auto& c : cases) {
    Net r;
    r.all_from_mirror0(10ms);
    r.transport.scripts[url(0, 1)] = c.script;
    r.transport.scripts[url(1, 1)] = testing::fail("second", 10ms);
    r.transport.scripts[url(2, 1)] = testing::fail("third", 10ms);
    auto files = r.go();
    ASSERT_FALSE(files.ok()) << c.name;
    EXPECT_EQ(files.message(), "Cannot load zh/compact.json: Emoji response exceeds budget; second; third") << c.name;
    EXPECT_EQ(r.transport.find(url(0, 1))->delivered, c.delivered) << c.name;
  }
  // Exactly 2 MiB is received and then fails only its digest.
  Net r;
  r.all_from_mirror0(10ms);
  // No size is declared, so only the received bytes are measured against the limit.
  r.transport.scripts[url(0, 1)] = serve(piece + piece, 10ms, false);
  r.transport.scripts[url(1, 1)] = testing::fail("second", 10ms);
  r.transport.scripts[url(2, 1)] = testing::fail("third", 10ms);
  auto files = r.go();
  ASSERT_FALSE(files.ok());
  EXPECT_EQ(files.message(), "Cannot load zh/compact.json: Emoji data integrity check failed; second; third");
}

}  // namespace
}  // namespace kova::native_emoji
