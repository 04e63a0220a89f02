#include "document_host/open_task.h"

#include <gtest/gtest.h>

#include "document_session/service.h"
#include "session_stand_in.h"
#include "temp_dir.h"

namespace kova::workspace {
namespace {

using stand_in::CountingSessions;

class OpenTaskTest : public ::testing::Test {
 protected:
  // Every outcome left unkept closes its session through the guard.
  void TearDown() override {
    // The order matters: dropping the outcomes lets their guards queue the closes, running the
    // executor carries them out, and only then can opens and closes be equal.
    outcomes_.clear();
    cleanup.run_until_idle();
    EXPECT_EQ(sessions->opens(), sessions->closes());
    EXPECT_TRUE(sessions->open_documents().empty());
  }
  SessionOpenRequest request(const std::string& path) {
    SessionOpenRequest r;
    r.sessions = sessions;
    r.context.owner = "workspace-1";
    r.path = std::filesystem::path(path);
    // The request holds only a pointer to this executor, so the fixture has to outlive each
    // outcome whose guard may still use it.
    r.cleanup = &cleanup;
    return r;
  }
  // Runs the task and keeps the outcome so that its session is closed at the end.
  const OpenOutcome& run(SessionOpenRequest r) {
    outcomes_.push_back(open_session_task(std::move(r)));
    return outcomes_.back();
  }
  std::shared_ptr<CountingSessions> sessions = std::make_shared<CountingSessions>();
  framework::ManualExecutor cleanup;

 private:
  // A deque keeps the references returned by `run` valid while more outcomes are added at the end;
  // a vector could move them. As the last member it is destroyed first, while the executor and the
  // sessions still exist.
  std::deque<OpenOutcome> outcomes_;
};

TEST_F(OpenTaskTest, CancelledBeforeStartIsStaleAndTouchesNothing) {
  auto r = request("/docs/a.md");
  // The flag is raised before the task starts, so even the open call must be missing from the log.
  r.cancel->store(true);
  const auto& out = run(std::move(r));
  ASSERT_FALSE(out.window.ok());
  EXPECT_EQ(out.window.error(), EditWindowError::stale());
  EXPECT_FALSE(out.session);
  EXPECT_FALSE(out.window_kind);
  EXPECT_TRUE(sessions->calls().empty());
}

struct OpenWayCase {
  const char* name;
  bool recovery;
  bool direct;
  const char* open_call;
};

TEST_F(OpenTaskTest, OpensInTheWayTheRequestSelects) {
  const OpenWayCase cases[] = {
      {"editor adapter", false, false, "open_checked:/docs/a.md"},
      {"direct open", false, true, "open_direct:/docs/a.md"},
      {"draft", true, false, "open_recovery:/docs/a.md"},
      {"draft wins over direct", true, true, "open_recovery:/docs/a.md"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The log keeps growing over the rows, so each row remembers where it began and looks at its
    // own first call.
    auto before = sessions->calls().size();
    auto r = request("/docs/a.md");
    r.direct_open = c.direct;
    if (c.recovery) {
      markdown_session::RecoveryEntry entry;
      entry.document_path = "/docs/a.md";
      // A recovery entry decides the way by itself: in the last row `direct_open` is set too, and
      // the draft is still what gets opened.
      r.recovery = RecoveryOpen{entry, false};
    }
    const auto& out = run(std::move(r));
    ASSERT_TRUE(out.window.ok());
    EXPECT_EQ(out.window_kind, OpenWindowKind::Target);
    ASSERT_TRUE(out.session);
    EXPECT_EQ(out.session->path, std::filesystem::path("/docs/a.md"));
    EXPECT_EQ(sessions->calls().at(before), c.open_call);
  }
}

// Offset 0 locates the target and then builds, in two calls; offset 30 does both in one call, up
// to 100. For a start-up window the outcome reports 7 as its start-up offset, not the 30 that was
// requested.
TEST_F(OpenTaskTest, FirstWindowFollowsTheRequest) {
  struct Case {
    const char* name;
    bool startup;
    uint64_t offset;
    std::vector<std::string> window_calls;
    OpenWindowKind kind;
    uint64_t startup_offset;
  };
  // Taken from the code's own constant, so the expected call text follows when the group size
  // changes.
  const std::string bytes = std::to_string(session_window::group_bytes());
  const Case cases[] = {
      {"default start accepts a partial index", false, 0, {"locate_target:1:" + bytes, "build_window:0"},
       OpenWindowKind::Target, 0},
      {"target bounded by the snapshot", false, 30, {"locate_and_build:30:1:100"}, OpenWindowKind::Target, 0},
      {"start-up window", true, 30, {"startup_window"}, OpenWindowKind::Startup, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = request("/docs/a.md");
    r.startup_window = c.startup;
    r.position.offset = c.offset;
    auto before = sessions->calls().size();
    const auto& out = run(std::move(r));
    ASSERT_TRUE(out.window.ok());
    EXPECT_EQ(out.window_kind, c.kind);
    EXPECT_EQ(out.startup_offset, c.startup_offset);
    auto calls = sessions->calls();
    // Skips the open and the snapshot. If the row began with an empty log, four calls leave the
    // last two: `locate_target` and `build_window`.
    std::vector<std::string> after(calls.begin() + static_cast<long>(before) + 2, calls.end());  // open, snapshot
    EXPECT_EQ(after, c.window_calls);
  }
}

// A failure after the open differs from a failed open: the outcome carries the session, so that
// its guard can close it, and its window kind is `None` instead of unset.
TEST_F(OpenTaskTest, FailuresAfterTheOpenHandTheSessionBack) {
  struct Case {
    const char* name;
    CountingSessions::Script script;
    bool legacy;
    bool startup;
    EditWindowError error;
  };
  CountingSessions::Script no_window;
  no_window.window_error = EditWindowError::context("index not ready");
  CountingSessions::Script no_snapshot;
  no_snapshot.snapshot_error = EditWindowError::host("snapshot failed");
  CountingSessions::Script no_position;
  no_position.read_position_error = "position cancelled";
  const Case cases[] = {
      {"window", no_window, false, false, EditWindowError::context("index not ready")},
      {"start-up window", no_window, false, true, EditWindowError::context("index not ready")},
      {"snapshot", no_snapshot, false, false, EditWindowError::host("snapshot failed")},
      {"read position", no_position, true, false, EditWindowError::host("position cancelled")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sessions->script("/docs/b.md", c.script);
    auto r = request("/docs/b.md");
    r.startup_window = c.startup;
    r.position.offset = 0;
    // The reading position is asked for only when a legacy line is set, so only that row needs one
    // for its scripted error to appear.
    if (c.legacy) r.legacy_read_line = 12;
    const auto& out = run(std::move(r));
    ASSERT_FALSE(out.window.ok());
    EXPECT_EQ(out.window.error(), c.error);
    EXPECT_EQ(out.window_kind, OpenWindowKind::None);
    EXPECT_TRUE(out.session);
  }
}

TEST_F(OpenTaskTest, AFailedOpenIsHostWithTheServiceText) {
  CountingSessions::Script s;
  s.open_error = "文件不存在";
  // Both ways of opening must give the same error kind with the service's text unchanged. No
  // session exists at this point, so the outcome has neither a session nor a window kind.
  for (bool direct : {false, true}) {
    sessions->script("/docs/missing.md", s);
    auto r = request("/docs/missing.md");
    r.direct_open = direct;
    const auto& out = run(std::move(r));
    ASSERT_FALSE(out.window.ok());
    EXPECT_EQ(out.window.error(), EditWindowError::host("文件不存在"));
    EXPECT_FALSE(out.session);
    EXPECT_FALSE(out.window_kind);
  }
}

// The restored position, 57, always replaces the offset, but replaces the other two values only if
// they mark no selection. So {0, 0, 0} becomes {57, 57, 57}, while {0, 3, 9} becomes {57, 3, 9}.
TEST_F(OpenTaskTest, RememberedReadingPositionMovesTheTarget) {
  struct Case {
    const char* name;
    OpenPosition given;
    OpenPosition expected;
  };
  const Case cases[] = {
      {"empty selection takes the position", {0, 0, 0}, {57, 57, 57}},
      {"a selection stays", {0, 3, 9}, {57, 3, 9}},
      {"an anchor alone stays", {5, 4, 0}, {57, 4, 0}},
  };
  CountingSessions::Script s;
  s.read_position = 57;
  sessions->script("/docs/c.md", s);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = request("/docs/c.md");
    r.position = c.given;
    r.legacy_read_line = 4;
    auto before = sessions->calls().size();
    const auto& out = run(std::move(r));
    ASSERT_TRUE(out.window.ok());
    EXPECT_EQ(out.position, c.expected);
    // The restore comes straight after the open and before the window is built, because the window
    // is placed by the offset it yields.
    EXPECT_EQ(sessions->calls().at(before + 1), "restore_read_position:4");
    // The window is built at the restored position.
    EXPECT_EQ(sessions->calls().back(), "locate_and_build:57:1:100");
  }
}

// Measurements are added as the open gets further, so a failure leaves the earlier ones in place.
// A failed status query costs only the two byte counts, not the window.
TEST_F(OpenTaskTest, ProfileRecordsWhatTheOpenReached) {
  struct Case {
    const char* name;
    CountingSessions::Script script;
    std::vector<std::string> keys;
  };
  CountingSessions::Script fine;
  fine.length = 500;
  fine.indexed = 120;
  CountingSessions::Script no_window;
  no_window.window_error = EditWindowError::context("index not ready");
  CountingSessions::Script no_status;
  no_status.status_error = "structure-storage";
  const Case cases[] = {
      {"whole open", fine, {"session_ready_ms", "window_ready_ms", "indexed_bytes_at_window", "document_bytes"}},
      {"no window", no_window, {"session_ready_ms"}},
      {"status query failed", no_status, {"session_ready_ms", "window_ready_ms"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sessions->script("/docs/p.md", c.script);
    auto r = request("/docs/p.md");
    auto profile = std::make_shared<open_profile::Record>();
    profile->start = std::chrono::steady_clock::now();
    // The record is shared, so the test can still read it after the request has been moved into
    // the task.
    r.profile = profile;
    run(std::move(r));
    std::vector<std::string> keys;
    // The comparison includes the order, so the measurements must come out in the order they were
    // written. Sorted by key, `document_bytes` would come first and the check would fail.
    for (auto& [key, value] : profile->measurements.items()) keys.push_back(key);
    EXPECT_EQ(keys, c.keys);
    if (c.keys.size() == 4) {
      EXPECT_EQ(profile->measurements["indexed_bytes_at_window"], 120);
      EXPECT_EQ(profile->measurements["document_bytes"], 500);
      EXPECT_TRUE(profile->measurements["window_ready_ms"].is_number_float());
    }
  }
}

TEST_F(OpenTaskTest, RunsOnThePoolAndAnswersOnTheForeground) {
  framework::ManualExecutor pool;
  framework::ManualExecutor fg;
  QObject owner;
  std::vector<OpenOutcome> got;
  auto cancelled = request("/docs/a.md");
  // Copies the shared flag before the request is moved away, since it is raised only after the
  // task has started.
  auto flag = cancelled.cancel;
  auto t1 = start_open_session_task(std::move(cancelled), pool, fg);
  t1.then_on(&owner, [&](OpenOutcome o) { got.push_back(std::move(o)); });
  auto second = request("/docs/b.md");
  second.cleanup = nullptr;  // closes on the task's pool
  auto t2 = start_open_session_task(std::move(second), pool, fg);
  t2.then_on(&owner, [&](OpenOutcome o) { got.push_back(std::move(o)); });
  flag->store(true);  // after the start, before the pool ran it
  pool.run_until_idle();
  // The pool has finished both tasks by now, but their answers wait for the foreground executor.
  EXPECT_TRUE(got.empty());
  fg.run_until_idle();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].window.error(), EditWindowError::stale());
  EXPECT_FALSE(got[0].session);
  ASSERT_TRUE(got[1].session);
  // The cancelled task opened nothing, so the single open belongs to b.md. Its guard is armed,
  // while the cancelled outcome has nothing to guard.
  EXPECT_EQ(sessions->opens(), 1);
  EXPECT_TRUE(got[1].session_guard.armed());
  EXPECT_FALSE(got[0].session_guard.armed());
  got.clear();
  pool.run_until_idle();  // the unkept session closes on the task's pool
  EXPECT_EQ(sessions->closes(), 1);
}

TEST_F(OpenTaskTest, ADroppedLoadClosesItsSession) {
  framework::ManualExecutor pool;
  framework::ManualExecutor fg;
  QObject owner;
  int delivered = 0;
  {
    auto r = request("/docs/a.md");
    r.cleanup = nullptr;
    // The handle lives only inside this block. Leaving the block destroys it after the session was
    // opened but before the callback ran.
    auto task = start_open_session_task(std::move(r), pool, fg);
    task.then_on(&owner, [&](OpenOutcome) { ++delivered; });
    pool.run_until_idle();  // opened
    EXPECT_EQ(sessions->opens(), 1);
  }  // the load is dropped before its answer reached the UI thread
  // The foreground runs first, so that a close queued while the undelivered answer is dropped
  // there is still carried out by the pool run that follows.
  fg.run_until_idle();
  pool.run_until_idle();
  EXPECT_EQ(delivered, 0);
  EXPECT_EQ(sessions->closes(), 1);
}

TEST_F(OpenTaskTest, AKeptSessionStaysOpen) {
  auto out = open_session_task(request("/docs/a.md"));
  out.session_guard.keep();
  // Built before the outcome is moved away, because the document id is read through it.
  auto ctx = SessionContext{nullptr, "workspace-1", out.session->status.document_id};
  { OpenOutcome dropped = std::move(out); }
  cleanup.run_until_idle();
  EXPECT_EQ(sessions->closes(), 0);
  // Closing by hand also brings closes level with opens, which `TearDown` checks.
  EXPECT_TRUE(sessions->close_document(ctx).ok());  // the tab closes it later
}

TEST(OpenTaskServiceTest, OpensARealDocumentWithItsMeasurements) {
  kova::test::TempDir dir;
  // The text is 20 bytes long: 8 for the title line, 1 for the empty line and 11 for the last one.
  // The length checks below rest on this.
  auto path = dir.write("notes.md", "# Title\n\nSome text.\n");
  auto service = markdown_session::service_new(dir.path() / "session");
  ASSERT_TRUE(service.ok());
  std::shared_ptr<markdown_session::MarkdownSessionService> svc = std::move(*service);
  SessionOpenRequest r;
  r.sessions = service_sessions();
  r.context.service = svc;
  r.context.owner = "workspace-1";
  r.path = path;
  auto profile = std::make_shared<open_profile::Record>();
  profile->start = std::chrono::steady_clock::now();
  r.profile = profile;
  // Declared before the outcome, so it is destroyed after it and the guard's pointer stays valid
  // to the end.
  framework::ManualExecutor cleanup;
  r.cleanup = &cleanup;
  auto out = open_session_task(std::move(r));
  ASSERT_TRUE(out.window.ok()) << static_cast<int>(out.window.error().kind) << out.window.error().detail;
  EXPECT_EQ(out.window_kind, OpenWindowKind::Target);
  EXPECT_EQ(out.window->document_length, 20u);
  EXPECT_EQ(profile->measurements["document_bytes"], 20);
  EXPECT_EQ(profile->measurements.size(), 4u);
  ASSERT_TRUE(out.session);
  // A copy of the id, because the outcome that holds it is replaced before the last query.
  const std::string id = out.session->status.document_id;
  EXPECT_TRUE(markdown_session::document_status(*svc, "workspace-1", id).ok());
  // Assigning an empty outcome drops the old one with its guard still armed. That queues the
  // close, and after the executor has run the service no longer knows the document.
  out = OpenOutcome{};
  cleanup.run_until_idle();
  EXPECT_FALSE(markdown_session::document_status(*svc, "workspace-1", id).ok());
}

}  // namespace
}  // namespace kova::workspace
