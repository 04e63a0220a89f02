// The library entity: its one queue of requests, the drain task and what an outcome
// publishes. Jobs run on manual pools with a scripted runner, so every step is in the test's hand.
#include <gtest/gtest.h>

#include <mutex>

#include "framework/app.h"
#include "framework/executor.h"
#include "library/library.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;
using library::Library;
using library::LibraryRequest;
using library::LibrarySnapshot;
using library::RequestOutcome;
using Kind = LibraryRequest::Kind;

LibraryRequest req(Kind kind, fs::path path = {}) {
  return LibraryRequest{.kind = kind, .path = std::move(path)};
}

LibrarySnapshot listing(std::vector<std::string> recent, library::TreeOrder order = {}) {
  LibrarySnapshot s;
  for (auto& p : recent) s.recent.push_back({fs::path(p), 1});
  s.tree_order = std::make_shared<const library::TreeOrder>(std::move(order));
  return s;
}

// A library whose runner logs each request and answers the next scripted outcome (a success
// with an empty snapshot when the script is used up).
class Queue : public ::testing::Test {
 protected:
  Library lib{[this](LibraryRequest r) {
                std::lock_guard lock(mutex_);
                ran.push_back(r);
                if (script.empty()) return RequestOutcome{};
                RequestOutcome next = std::move(script.front());
                script.erase(script.begin());
                return next;
              },
              pool, fg};

  // Runs jobs and their continuations until nothing is left; at most one job ever waits.
  void settle() {
    while (pool.pending() || fg.pending()) {
      EXPECT_LE(pool.pending(), 1u);
      pool.run_until_idle();
      fg.run_until_idle();
    }
  }
  // Starts the drain task, so the first request is taken and its job waits on the pool.
  void start_first() {
    fg.run_until_idle();
    ASSERT_EQ(pool.pending(), 1u);
  }
  std::vector<std::string> ran_paths() {
    std::vector<std::string> out;
    for (const auto& r : ran) out.push_back(r.kind == Kind::Refresh ? "refresh" : r.path.native());
    return out;
  }
  // Observers were told since the last call.
  bool told() {
    const bool was = lib.sync_pending();
    lib.sync_now();
    return was;
  }

  framework::ManualExecutor pool, fg;
  std::mutex mutex_;
  std::vector<LibraryRequest> ran;
  std::vector<RequestOutcome> script;
};

TEST_F(Queue, ANewLibraryIsEmptyAndIdle) {
  EXPECT_TRUE(lib.idle());
  EXPECT_FALSE(lib.loaded());
  EXPECT_FALSE(lib.message());
  EXPECT_EQ(lib.generation(), 0u);
  ASSERT_TRUE(lib.snapshot());
  EXPECT_TRUE(lib.snapshot()->recent.empty());
  EXPECT_TRUE(lib.snapshot()->order().empty());
  EXPECT_FALSE(lib.snapshot()->home_order_saved());
}

TEST_F(Queue, RequestsOfTwoWindowsRunInArrivalOrderOneAtATime) {
  Library& window_a = lib;
  Library& window_b = lib;  // every window holds the one shared entity
  window_a.enqueue_request(req(Kind::RecordOpened, "/a.md"));
  window_b.enqueue_request(req(Kind::AddFolderShortcut, "/b"));
  window_a.enqueue_request(req(Kind::RecordSaved, "/c.md"));
  EXPECT_FALSE(lib.idle());
  settle();
  EXPECT_EQ(ran_paths(), (std::vector<std::string>{"/a.md", "/b", "/c.md"}));
  EXPECT_EQ(lib.generation(), 3u);
  EXPECT_TRUE(lib.loaded());
  EXPECT_TRUE(lib.idle());
  EXPECT_TRUE(told());
}

TEST_F(Queue, RefreshCoalescing) {
  struct Case {
    const char* name;
    bool refresh_runs;  // the running request is itself a Refresh
    int refreshes_sent;
    size_t pending_after;
    std::vector<std::string> ran;
  };
  const Case cases[] = {
      {"two while another request runs: one queued, one dropped", false, 2, 1, {"/busy.md", "refresh"}},
      {"one while a Refresh runs: queued behind it", true, 1, 1, {"refresh", "refresh"}},
      {"three while a Refresh runs", true, 3, 1, {"refresh", "refresh"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    framework::ManualExecutor p, f;
    std::vector<std::string> log;
    Library one(
        [&log](LibraryRequest r) {
          log.push_back(r.kind == Kind::Refresh ? "refresh" : r.path.native());
          return RequestOutcome{};
        },
        p, f);
    one.enqueue_request(c.refresh_runs ? req(Kind::Refresh) : req(Kind::RecordOpened, "/busy.md"));
    f.run_until_idle();  // taken: no longer pending
    EXPECT_EQ(one.pending(), 0u);
    for (int i = 0; i < c.refreshes_sent; ++i) one.enqueue_request(req(Kind::Refresh));
    EXPECT_EQ(one.pending(), c.pending_after);
    EXPECT_FALSE(one.message());
    while (p.pending() || f.pending()) {
      p.run_until_idle();
      f.run_until_idle();
    }
    EXPECT_EQ(log, c.ran);
    EXPECT_EQ(one.generation(), c.ran.size());  // exactly one outcome per run
  }
}

TEST_F(Queue, TheBoundIs256Pending) {
  lib.enqueue_request(req(Kind::RecordOpened, "/busy.md"));
  start_first();
  for (int i = 0; i < 255; ++i) lib.enqueue_request(req(Kind::RecordOpened, "/" + std::to_string(i)));
  ASSERT_EQ(lib.pending(), 255u);
  told();
  // The 256th is still taken.
  lib.enqueue_request(req(Kind::RecordOpened, "/last-taken"));
  EXPECT_EQ(lib.pending(), 256u);
  EXPECT_FALSE(lib.message());
  EXPECT_FALSE(told());

  struct Case {
    const char* name;
    LibraryRequest request;
    bool refused;
  };
  const Case cases[] = {
      {"a RecordOpened is refused", req(Kind::RecordOpened, "/one-too-many"), true},
      {"a Refresh with none pending is refused too", req(Kind::Refresh), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lib.enqueue_request(c.request);
    EXPECT_EQ(lib.pending(), 256u);
    ASSERT_TRUE(lib.message());
    EXPECT_EQ(lib.message()->key(), "home.queueFull");
    EXPECT_TRUE(told());
  }
  EXPECT_EQ(lib.generation(), 0u);
  // The next applied outcome replaces the message; the 256 kept requests all run.
  pool.run_until_idle();
  fg.run_until_idle();
  EXPECT_EQ(lib.generation(), 1u);
  EXPECT_FALSE(lib.message());
  settle();
  ASSERT_EQ(ran.size(), 257u);
  EXPECT_EQ(ran.back().path, "/last-taken");
  EXPECT_TRUE(lib.idle());
}

TEST_F(Queue, AFullQueueHoldingARefreshDropsAnotherSilently) {
  lib.enqueue_request(req(Kind::RecordOpened, "/busy.md"));
  start_first();
  lib.enqueue_request(req(Kind::Refresh));
  for (int i = 0; i < 255; ++i) lib.enqueue_request(req(Kind::RecordOpened, "/" + std::to_string(i)));
  ASSERT_EQ(lib.pending(), 256u);
  told();
  lib.enqueue_request(req(Kind::Refresh));
  EXPECT_EQ(lib.pending(), 256u);
  EXPECT_FALSE(lib.message());
  EXPECT_FALSE(told());
}

TEST_F(Queue, ARequestRacingTheEndOfTheDrainIsNeverStranded) {
  // Queued while the last job's outcome is on its way: the same drain takes it.
  lib.enqueue_request(req(Kind::RecordOpened, "/a.md"));
  start_first();
  pool.run_until_idle();  // done; its outcome waits on the UI thread
  lib.enqueue_request(req(Kind::RecordOpened, "/b.md"));
  EXPECT_EQ(fg.pending(), 1u);  // no second drain task
  fg.run_until_idle();
  EXPECT_EQ(pool.pending(), 1u);
  settle();
  EXPECT_TRUE(lib.idle());
  EXPECT_TRUE(told());  // becoming idle is announced
  // Queued right after the drain found the queue empty: a new drain starts for it.
  lib.enqueue_request(req(Kind::RecordOpened, "/c.md"));
  EXPECT_FALSE(lib.idle());
  settle();
  EXPECT_EQ(ran_paths(), (std::vector<std::string>{"/a.md", "/b.md", "/c.md"}));
  EXPECT_TRUE(lib.idle());
}

TEST_F(Queue, AFailurePublishesHomeFailedAndKeepsTheSnapshot) {
  script.push_back(RequestOutcome{.snapshot = listing({"/kept.md"})});
  script.push_back(RequestOutcome::failed(LocalizedMessage::raw("disk I/O error")));
  lib.enqueue_request(req(Kind::RecordOpened, "/kept.md"));
  settle();
  const auto before = lib.snapshot();
  told();
  lib.enqueue_request(req(Kind::RecordOpened, "/x.md"));
  ::testing::internal::CaptureStderr();
  settle();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[Home] 主页记录保存或读取失败：disk I/O error\n");
  ASSERT_TRUE(lib.message());
  EXPECT_EQ(lib.message()->key(), "home.failed");
  EXPECT_EQ(lib.message()->to_zh_cn_text(), "主页记录保存或读取失败：disk I/O error");
  EXPECT_EQ(lib.snapshot(), before);
  EXPECT_EQ(lib.generation(), 2u);
  EXPECT_TRUE(lib.loaded());
  EXPECT_TRUE(told());
  // A success clears it; a legacy warning takes its place when there is one.
  script.push_back(RequestOutcome{
      .warning = LocalizedMessage::with_cause("home.legacyFailed", LocalizedMessage::raw("bad"))});
  lib.enqueue_request(req(Kind::Refresh));
  settle();
  ASSERT_TRUE(lib.message());
  EXPECT_EQ(lib.message()->key(), "home.legacyFailed");
  lib.enqueue_request(req(Kind::Refresh));
  settle();
  EXPECT_FALSE(lib.message());
}

TEST_F(Queue, AFailedRequestOnAFileThatCanBeReadShowsWhatItHolds) {
  RequestOutcome readonly = RequestOutcome::failed(LocalizedMessage::raw("attempt to write a readonly database"));
  readonly.readable = listing({"/stored/a.md", "/stored/b.md"});
  script.push_back(std::move(readonly));
  lib.enqueue_request(req(Kind::Refresh));
  ::testing::internal::CaptureStderr();
  settle();
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_EQ(lib.snapshot()->recent.size(), 2u);
  EXPECT_EQ(lib.snapshot()->recent[0].path, "/stored/a.md");
  ASSERT_TRUE(lib.message());
  EXPECT_EQ(lib.message()->to_zh_cn_text(), "主页记录保存或读取失败：attempt to write a readonly database");
}

TEST_F(Queue, TheNoticeOfADamagedFileSetAsideStaysOverLaterSuccesses) {
  RequestOutcome renewed{.snapshot = listing({"/new.md"}),
                         .warning = LocalizedMessage::make("home.setAside").with_arg("path", "/d/kept"),
                         .set_aside = fs::path("/d/kept")};
  script.push_back(std::move(renewed));
  script.push_back(RequestOutcome{.snapshot = listing({"/new.md", "/b.md"})});
  lib.enqueue_request(req(Kind::Refresh));
  lib.enqueue_request(req(Kind::RecordOpened, "/b.md"));
  settle();
  EXPECT_EQ(lib.snapshot()->recent.size(), 2u);
  ASSERT_TRUE(lib.message());
  EXPECT_EQ(lib.message()->key(), "home.setAside");
  EXPECT_NE(lib.message()->to_zh_cn_text().find("/d/kept"), std::string::npos);
  // A message of its own still takes its place while it lasts.
  script.push_back(RequestOutcome::failed(LocalizedMessage::raw("disk I/O error")));
  lib.enqueue_request(req(Kind::RecordOpened, "/c.md"));
  ::testing::internal::CaptureStderr();
  settle();
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(lib.message()->key(), "home.failed");
}

TEST_F(Queue, AThrowingRunnerIsAFailedRequest) {
  framework::ManualExecutor p, f;
  Library one([](LibraryRequest) -> RequestOutcome { throw std::runtime_error("boom"); }, p, f);
  one.enqueue_request(req(Kind::Refresh));
  ::testing::internal::CaptureStderr();
  while (p.pending() || f.pending()) {
    p.run_until_idle();
    f.run_until_idle();
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[Home] 主页记录保存或读取失败：boom\n"), std::string::npos) << err;
  ASSERT_TRUE(one.message());
  EXPECT_EQ(one.message()->key(), "home.failed");
  EXPECT_TRUE(one.idle());
}

TEST_F(Queue, EverySuccessIsANewHandleTheTreeOrderOnlyWhenItChanged) {
  const library::TreeOrder order{{"/w", {"/w/a.md", "/w/b.md"}}, {"", {"/w"}}};
  script.push_back(RequestOutcome{.snapshot = listing({"/w/a.md"}, order)});
  script.push_back(RequestOutcome{.snapshot = listing({"/w/a.md"}, order)});
  // The same content written differently: a trailing separator and a doubled one.
  script.push_back(
      RequestOutcome{.snapshot = listing({}, {{"/w/", {"/w//a.md", "/w/b.md"}}, {"", {"/w/"}}})});
  script.push_back(RequestOutcome{.snapshot = listing({}, {{"/w", {"/w/b.md", "/w/a.md"}}, {"", {"/w"}}})});
  script.push_back(RequestOutcome{.snapshot = listing({}, {{"/w", {"/w/b.md", "/w/a.md"}}})});
  std::vector<std::shared_ptr<const LibrarySnapshot>> seen;
  for (int i = 0; i < 5; ++i) {
    lib.enqueue_request(req(Kind::Refresh));
    settle();
    seen.push_back(lib.snapshot());
  }
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]) << i;
  EXPECT_EQ(seen[1]->tree_order, seen[0]->tree_order);  // nothing changed
  EXPECT_EQ(seen[2]->tree_order, seen[1]->tree_order);  // compared by components
  EXPECT_NE(seen[3]->tree_order, seen[2]->tree_order);  // another order of children
  EXPECT_NE(seen[4]->tree_order, seen[3]->tree_order);  // a parent fewer
}

TEST_F(Queue, OnlyAnAppliedSaveRaisesARevision) {
  struct Step {
    LibraryRequest request;
    std::vector<std::string> listed;
    std::vector<uint64_t> revisions;
  };
  const Step steps[] = {
      {req(Kind::RecordOpened, "/a/b.md"), {"/a/b.md", "/c.md"}, {0, 0}},
      // Saved as written with a doubled separator, listed under its key.
      {req(Kind::RecordSaved, "/a//b.md"), {"/a/b.md", "/c.md"}, {2, 0}},
      {req(Kind::RecordOpened, "/a/b.md"), {"/a/b.md", "/c.md"}, {2, 0}},
      {req(Kind::RecordSaved, "/c.md"), {"/c.md", "/a/b.md"}, {4, 2}},
      // Gone from one snapshot, back in the next: its revision starts again.
      {req(Kind::RemoveEntry, "/c.md"), {"/a/b.md"}, {2}},
      {req(Kind::RecordOpened, "/c.md"), {"/c.md", "/a/b.md"}, {0, 2}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.request.path.native());
    script.push_back(RequestOutcome{.snapshot = listing(s.listed)});
    lib.enqueue_request(s.request);
    settle();
    std::vector<uint64_t> got;
    for (const auto& e : lib.snapshot()->recent) got.push_back(e.revision);
    EXPECT_EQ(got, s.revisions);
  }
}

TEST(SharedLibrary, EveryCallerGetsTheOneLibraryWithOneRefreshQueued) {
  auto& app = framework::App::get();
  app.remove_global<std::shared_ptr<Library>>();
  auto first = library::shared_library();
  auto second = library::shared_library();
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->pending(), 1u);
  EXPECT_FALSE(first->idle());
  first.reset();
  second.reset();
  app.remove_global<std::shared_ptr<Library>>();
}

}  // namespace
}  // namespace kova::test
