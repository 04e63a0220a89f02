/*
 * Tests how an export obtains a snapshot of a document, reads it window by window, gives it back
 * and keeps its time limits. ScriptedSnapshots plays the session: it counts the calls and
 * misbehaves at a chosen one. A snapshot goes from request_snapshot to read_export_snapshot, which
 * releases it after a complete read. ExportSnapshotGuard and the drop of the last reference cover
 * the paths where that did not happen. The session must see one successful release per snapshot,
 * whichever path gets there first.
 */
#include <gtest/gtest.h>

#include <thread>

#include "document_export/snapshot.h"

namespace kova::test {
namespace {

namespace de = document_export;
namespace ms = markdown_session;
using text_document::SessionError;

// A session that holds one text and answers as told.
class ScriptedSnapshots : public de::SnapshotSession {
 public:
  explicit ScriptedSnapshots(std::string text, uint64_t revision = 3) : text(std::move(text)), revision(revision) {}
  text_document::Result<ms::SnapshotInfo> take() override {
    ++takes;
    // The length can be claimed apart from the text, so size limits around 1 GiB are tested
    // without holding such a text.
    return ms::SnapshotInfo{"snapshot-1", "doc", revision, length ? *length : text.size()};
  }
  text_document::Result<ms::SourceWindow> read(const std::string&, uint64_t from, uint64_t to) override {
    ++reads;
    // reads was just incremented, so these settings count from 1 and their default of 0 matches no
    // call. The window being served is still delivered; the cancel can only take effect after it.
    if (reads == cancel_at_read && cancel) cancel->store(true);
    ms::SourceWindow w;
    // Serves at most 1000 bytes per call, and never past the requested end.
    uint64_t end = std::min<uint64_t>(to, short_windows ? from + 1000 : to);
    w.from = reads == misplaced_read ? from + 1 : from;
    w.to = end;
    w.revision = reads == stale_read ? revision + 1 : revision;
    w.text = text.substr(w.from, end - w.from);
    return w;
  }
  text_document::Result<void> release(const std::string&) override {
    ++releases;
    // The failed call has been counted already, so releases tells attempts, not successes.
    if (failing_releases > 0) {
      --failing_releases;
      return SessionError::make("owner", "文档属于其他窗口");
    }
    return {};
  }
  std::string text;
  uint64_t revision;
  std::optional<uint64_t> length;
  int takes = 0, reads = 0, releases = 0, failing_releases = 0;
  int stale_read = 0, misplaced_read = 0, cancel_at_read = 0;
  bool short_windows = false;
  // Not owned: the flag has to outlive the reads of this session.
  std::atomic<bool>* cancel = nullptr;
};

TEST(ExportSnapshot, RequestTestsTheRevisionBeforeTheSizeAndReleasesWhatItRefuses) {
  struct Case {
    // 1073741824 bytes, 1 GiB, is the largest accepted length. In the fourth row both length and
    // revision are wrong, and the revision is the one reported.
    uint64_t length;
    uint64_t expected_revision;
    const char* key;  // none: accepted
  } cases[] = {
      {16777217, 3, nullptr},  // past the old 16 MiB: the writers work piece by piece
      {1073741824, 3, nullptr},
      {1073741825, 3, "export.failure.snapshotTooLarge"},
      {1073741825, 4, "export.failure.documentChanged"},
      {10, 4, "export.failure.documentChanged"},
  };
  for (const auto& c : cases) {
    auto session = std::make_shared<ScriptedSnapshots>("");
    session->length = c.length;
    auto snap = de::request_snapshot(session, c.expected_revision, std::nullopt);
    if (!c.key) {
      ASSERT_TRUE(snap.ok()) << c.length;
      EXPECT_EQ((*snap)->length, c.length);
      // An accepted snapshot stays held for as long as snap refers to it.
      EXPECT_EQ(session->releases, 0);
    } else {
      ASSERT_FALSE(snap.ok()) << c.length;
      EXPECT_EQ(snap.error().key(), c.key);
      EXPECT_EQ(session->releases, 1) << "the refused snapshot goes back to the session";
    }
  }
}

TEST(ExportSnapshot, ReadsInWindowsAndReleasesOnce) {
  struct Case {
    std::string text;
    bool short_windows;
    // A window asks for up to 65536 bytes, so one byte more costs a second read. With windows cut
    // to 1000, the 2500 bytes arrive as 1000, 1000 and 500. Empty text needs no read at all.
    int reads;
  } cases[] = {
      {"", false, 0},
      {std::string(65536, 'a'), false, 1},
      {std::string(65537, 'b'), false, 2},
      {std::string(2500, 'c'), true, 3},  // windows shorter than asked: read on from their end
  };
  for (const auto& c : cases) {
    auto session = std::make_shared<ScriptedSnapshots>(c.text);
    session->short_windows = c.short_windows;
    std::atomic<bool> cancel{false};
    {
      auto snap = de::request_snapshot(session, 3, std::nullopt);
      ASSERT_TRUE(snap.ok());
      auto text = de::read_export_snapshot(**snap, cancel, de::Clock::now());
      ASSERT_TRUE(text.ok()) << text.message();
      EXPECT_EQ(*text, c.text);
      EXPECT_EQ(session->reads, c.reads);
      // The complete read has already released the snapshot, before the guard exists.
      EXPECT_EQ(session->releases, 1);
      de::ExportSnapshotGuard guard(*snap, std::make_shared<std::atomic<bool>>(false));
    }
    EXPECT_EQ(session->releases, 1) << "guard and last drop do not call the session again";
  }
}

TEST(ExportSnapshot, AWrongWindowFailsTheReadAsIncomplete) {
  // 70000 bytes need two windows. Case 1 returns the second one with another revision, and case 2
  // returns the first one shifted by a byte.
  for (int which : {1, 2}) {
    auto session = std::make_shared<ScriptedSnapshots>(std::string(70000, 'x'));
    if (which == 1) session->stale_read = 2;
    else session->misplaced_read = 1;
    std::atomic<bool> cancel{false};
    auto snap = de::request_snapshot(session, 3, std::nullopt);
    auto text = de::read_export_snapshot(**snap, cancel, de::Clock::now());
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.message(), de::kSnapshotIncomplete);
    // A failed read leaves the release to whoever still holds the snapshot.
    EXPECT_EQ(session->releases, 0);
  }
}

TEST(ExportSnapshot, CancelBeforeTheFirstWindowLeavesOneReleaseToTheGuard) {
  auto session = std::make_shared<ScriptedSnapshots>("# text\n");
  auto cancel = std::make_shared<std::atomic<bool>>(true);
  auto snap = de::request_snapshot(session, 3, std::nullopt);
  ASSERT_TRUE(snap.ok());
  auto text = de::read_export_snapshot(**snap, *cancel, de::Clock::now());
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.message(), "窗口映射已过期");
  EXPECT_EQ(session->reads, 0);
  EXPECT_EQ(session->releases, 0);
  {
    de::ExportSnapshotGuard guard(*snap, cancel);
  }
  EXPECT_EQ(session->releases, 1);
  // The new request is refused for its revision and releases its own snapshot, the second call.
  // The assignment then drops the first snapshot, which is marked released and adds no third.
  snap = de::request_snapshot(session, 99, std::nullopt);  // drops the last reference of the first
  EXPECT_EQ(session->releases, 2) << "only the refused second snapshot is released again";
}

TEST(ExportSnapshot, ACancelBetweenWindowsStopsTheRead) {
  auto session = std::make_shared<ScriptedSnapshots>(std::string(200000, 'x'));
  std::atomic<bool> cancel{false};
  session->cancel = &cancel;
  // 200000 bytes would take four windows. The flag is set during the second, so the third must not
  // be requested.
  session->cancel_at_read = 2;
  auto snap = de::request_snapshot(session, 3, std::nullopt);
  auto text = de::read_export_snapshot(**snap, cancel, de::Clock::now());
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.message(), "窗口映射已过期");
  EXPECT_EQ(session->reads, 2);
}

TEST(ExportSnapshot, AFailedReleaseFailsTheReadAndIsTriedAgainLater) {
  auto session = std::make_shared<ScriptedSnapshots>("text");
  // Three attempts follow: the read's own release fails, guard.reset() fails, and the drop at the
  // end of the block succeeds.
  session->failing_releases = 2;
  std::atomic<bool> cancel{false};
  {
    auto snap = de::request_snapshot(session, 3, std::nullopt);
    auto text = de::read_export_snapshot(**snap, cancel, de::Clock::now());
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.message(), "文档属于其他窗口");
    // The mark stays unset after a failure, which is what allows the later attempts.
    EXPECT_FALSE((*snap)->released.load());
    de::ExportSnapshotGuard guard(*snap, std::make_shared<std::atomic<bool>>(false));
    guard.reset();  // fails again, only logged
    EXPECT_EQ(session->releases, 2);
  }
  EXPECT_EQ(session->releases, 3) << "the last drop tries once more and succeeds";
}

TEST(ExportSnapshot, ReadingPastSixtySecondsTimesOut) {
  auto session = std::make_shared<ScriptedSnapshots>(std::string(10, 'x'));
  std::atomic<bool> cancel{false};
  const auto started = de::Clock::now();
  for (auto [elapsed, ok] : {std::pair{std::chrono::nanoseconds(std::chrono::seconds(60)), true},
                             std::pair{std::chrono::seconds(60) + std::chrono::nanoseconds(1), false}}) {
    auto snap = de::request_snapshot(session, 3, std::nullopt);
    // The last argument replaces the clock, so the sixty seconds pass without waiting. Exactly 60
    // s is still in time, one nanosecond more is not.
    auto text = de::read_export_snapshot(**snap, cancel, started, [&] { return started + elapsed; });
    EXPECT_EQ(text.ok(), ok);
    if (!ok) EXPECT_EQ(text.message(), de::kReadTimeout);
  }
}

TEST(ExportDeadline, OneHundredTwentySecondsPassAndOneNanosecondMoreFails) {
  std::atomic<bool> cancel{false};
  const auto started = de::Clock::now();
  const de::ExportDeadline d{&cancel, started};
  EXPECT_EQ(de::check_export_deadline(d, started), std::nullopt);
  EXPECT_EQ(de::check_export_deadline(d, started + std::chrono::seconds(120)), std::nullopt);
  EXPECT_EQ(de::check_export_deadline(d, started + std::chrono::seconds(120) + std::chrono::nanoseconds(1)),
            std::optional<std::string>(de::kExportTimeout));
  cancel = true;
  EXPECT_EQ(de::check_export_deadline(d, started + std::chrono::hours(1)), std::optional<std::string>("窗口映射已过期"))
      << "the cancel flag wins over the time";
}

TEST(ExportDeadline, TheLimitGrowsPerSixteenMebibytesOfDocument) {
  EXPECT_EQ(de::time_limit_scale(0), 1u);
  EXPECT_EQ(de::time_limit_scale(16777216), 1u);
  EXPECT_EQ(de::time_limit_scale(16777217), 2u);
  EXPECT_EQ(de::time_limit_scale(100000000), 6u);
  std::atomic<bool> cancel{false};
  const auto started = de::Clock::now();
  // The scale is the length divided by 16 MiB, rounded up and at least 1. 100000000 / 16777216 is
  // about 5.96, so it is 6, and the limit becomes 6 × 120 s = 720 s.
  const de::ExportDeadline d{&cancel, started, de::time_limit_scale(100000000)};
  EXPECT_EQ(de::check_export_deadline(d, started + std::chrono::seconds(720)), std::nullopt);
  EXPECT_EQ(de::check_export_deadline(d, started + std::chrono::seconds(721)), std::optional<std::string>(de::kExportTimeout));
}

TEST(ExportSnapshot, ConcurrentReleasesReachTheSessionOnce) {
  auto session = std::make_shared<ScriptedSnapshots>("x");
  auto snap = de::request_snapshot(session, 3, std::nullopt);
  std::vector<std::thread> threads;
  // All threads release the same snapshot, and just one call may get through to the session.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { (void)de::release_snapshot(**snap); });
  // Joined before the count is read, since releases is a plain int.
  for (auto& t : threads) t.join();
  EXPECT_EQ(session->releases, 1);
}

}  // namespace
}  // namespace kova::test
