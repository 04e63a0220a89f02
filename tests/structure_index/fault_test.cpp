// Faults: cancellation inside statements, the worker's write batch, broken stored rows, an
// index dropped while its worker runs, and retirement with reclaim. The store must
// pass its integrity check after each.
#include <atomic>
#include <mutex>
#include <thread>

#include "fixture.h"
#include "platform/background_work.h"

namespace kova::structure_index::test {
namespace {

// Whether the worker's batch is open, asked between two of its steps.
bool batch_open(StoreMutex& store_mutex, StructureStore& store) {
  store_mutex.lock_for_step();
  const bool open = !sqlite3_get_autocommit(store.db->handle()) && store.batch;
  store_mutex.unlock();
  return open;
}

std::string big_doc(int paragraphs) {
  std::string text;
  for (int i = 0; i < paragraphs; ++i) {
    if (i % 50 == 0) text += "## Section " + std::to_string(i) + "\n\n";
    text += "Some paragraph text number " + std::to_string(i) + ", long enough to fill pages.\n\n";
  }
  return text;
}

int64_t rows(IndexFixture& f, const std::string& sql) {
  std::lock_guard g(f.index.shared().store_mutex);
  return f.index.shared().store.db->scalar(sql)->value_or(-1);
}

TEST(Faults, TheProgressHandlerInterruptsALongStatementOnceCancelled) {
  IndexFixture f;
  f.build("doc", "# A\n", 1);
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard g(f.index.shared().store_mutex);
  StructureStore& store = f.index.shared().store;
  sqlite3_progress_handler(store.db->handle(), 1000,
                           [](void* p) { return static_cast<std::atomic<bool>*>(p)->load() ? 1 : 0; }, flag.get());
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    flag->store(true);
  });
  auto r = store.db->scalar("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n) SELECT COUNT(*) FROM n");
  canceller.join();
  sqlite3_progress_handler(store.db->handle(), 0, nullptr, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, "structure-storage");
  EXPECT_EQ(r.error().message, "interrupted");
  store.cancel = flag;
  EXPECT_EQ(store.check_cancelled().error().message, "结构构建已取消");
  store.cancel.reset();
}

TEST(Faults, CancellingRunningBuildsLeavesNoFailureMark) {
  IndexFixture f;
  const std::string text = big_doc(3000);
  for (uint64_t rev = 1; rev <= 6; ++rev) {
    ASSERT_TRUE(f.ensure("doc", text, rev).ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * rev));
    f.index.schedule_build("doc", rev + 1, {{10, 12, 2}});
  }
  f.index.wait_idle();
  EXPECT_EQ(rows(f, "SELECT COUNT(*) FROM generations WHERE state='failed' OR failure IS NOT NULL"), 0);
  EXPECT_EQ(rows(f, "SELECT COUNT(*) FROM generations WHERE state='building'"), 0);
  EXPECT_EQ(f.integrity(), "ok");
  auto last = f.build("doc", text, 7);
  EXPECT_EQ(f.state(last), "ready");
  EXPECT_EQ(f.integrity(), "ok");
}

TEST(Faults, PagesBatchedByTheWorkerAreCommittedBeforeAnyoneElseUsesTheStore) {
  IndexFixture f;
  const auto other = f.build("other", "# Other\n\ntext\n", 1);
  // The worker stops before its tenth step, in the middle of a job of many pages.
  StepHold hold(f.index, 10);
  auto id = f.ensure("doc", big_doc(6000), 1);
  ASSERT_TRUE(id.ok());
  hold.wait_reached();
  StoreMutex& store_mutex = f.index.shared().store_mutex;
  StructureStore& store = f.index.shared().store;
  store_mutex.lock_for_step();
  const bool batched = !sqlite3_get_autocommit(store.db->handle());
  store_mutex.unlock();
  EXPECT_TRUE(batched);
  // Another holder of the lock finds the pages committed: another connection reads them.
  {
    std::lock_guard g(store_mutex);
    EXPECT_TRUE(sqlite3_get_autocommit(store.db->handle()));
    EXPECT_FALSE(store.batch);
  }
  EXPECT_GT(Peek(f.index.path()).number("SELECT COUNT(*) FROM blocks WHERE generation=" +
                                        std::to_string(id->index_generation)),
            0);
  // A new revision cancels the job half-way; the store stays whole and the other document ready.
  f.index.schedule_build("doc", 2, {});
  hold.release();
  EXPECT_EQ(rows(f, "SELECT COUNT(*) FROM generations WHERE state='failed'"), 0);
  EXPECT_EQ(f.state(other), "ready");
  EXPECT_EQ(f.headings(other).size(), 1u);
  auto next = f.build("doc", big_doc(6000), 2);
  EXPECT_EQ(f.state(next), "ready");
  EXPECT_EQ(f.headings(next).size(), 120u);
  EXPECT_EQ(f.integrity(), "ok");
}

// A poll for the state alone leaves the worker's batch open and answers what is committed: the
// batch's progress may still be lost, as when its commit fails.
TEST(Faults, AStatePollLeavesTheBatchOpenAndReportsOnlyWhatIsCommitted) {
  IndexFixture f;
  StepHold hold(f.index, 10);
  auto id = f.ensure("doc", big_doc(6000), 1);
  ASSERT_TRUE(id.ok());
  hold.wait_reached();
  StoreMutex& store_mutex = f.index.shared().store_mutex;
  StructureStore& store = f.index.shared().store;
  auto batched = [&] { return batch_open(store_mutex, store); };
  ASSERT_TRUE(batched());
  const std::string g = std::to_string(id->index_generation);
  auto committed = [&](const std::string& column) {
    return Peek(f.index.path()).number("SELECT " + column + " FROM generations WHERE generation=" + g);
  };
  // What the open batch holds is ahead of what another connection reads.
  uint64_t pending = 0;
  {
    store_mutex.lock_for_step();
    pending = static_cast<uint64_t>(
        store.db->scalar("SELECT indexed FROM generations WHERE generation=" + g)->value_or(0));
    store_mutex.unlock();
  }
  ASSERT_GT(pending, static_cast<uint64_t>(committed("indexed")));
  StructureQuery poll;
  poll.state_only = true;
  for (int i = 0; i < 3; ++i) {
    auto page = f.page(*id, poll);
    EXPECT_EQ(page.state, "building");
    EXPECT_EQ(page.indexed, static_cast<uint64_t>(committed("indexed")));
    EXPECT_EQ(page.total, static_cast<uint64_t>(committed("total")));
    EXPECT_TRUE(batched());
  }
  // The batch is lost as a failed commit loses it: the generation fails, and no poll reported
  // a page of it that the store does not hold.
  {
    store_mutex.lock_for_step();
    EXPECT_TRUE(store.db->exec("ROLLBACK").ok());
    store.batch.reset();
    store.lost_batch.emplace(id->index_generation, SessionError::make("structure-storage", "disk I/O error"));
    store_mutex.unlock();
  }
  auto after = f.page(*id, poll);
  EXPECT_LE(after.indexed, static_cast<uint64_t>(committed("indexed")));
  hold.release();
  EXPECT_EQ(f.state(*id), "failed");
  EXPECT_EQ(f.integrity(), "ok");
}

// A listing that follows the build reads its block pages inside the worker's open batch
// without committing it: the pages hold what the same read would after a commit.
TEST(Faults, AListingThatFollowsTheBuildLeavesTheBatchOpenAndReadsWhatACommitWould) {
  const std::string text = big_doc(6000);
  for (const bool summaries : {false, true}) {
    SCOPED_TRACE(summaries ? "summary pages" : "block pages");
    IndexFixture f;
    StepHold hold(f.index, 10);
    auto id = f.ensure("doc", text, 1);
    ASSERT_TRUE(id.ok());
    hold.wait_reached();
    StoreMutex& store_mutex = f.index.shared().store_mutex;
    StructureStore& store = f.index.shared().store;
    // Another holder of the lock commits the first steps; the worker batches the next ones.
    { std::lock_guard g(store_mutex); }
    hold.hold_at(20);
    auto batched = [&] { return batch_open(store_mutex, store); };
    ASSERT_TRUE(batched());
    const std::string g = std::to_string(id->index_generation);
    const auto committed = static_cast<uint64_t>(
        Peek(f.index.path()).number("SELECT indexed FROM generations WHERE generation=" + g));
    ASSERT_GT(committed, 0u);

    auto listing = [&](bool in_open_batch) {
      StructureQuery q;
      q.kind = StructureQuery::Kind::BlocksInRange;
      q.in_open_batch = in_open_batch;
      q.summaries = summaries;
      q.to = text.size();
      std::vector<std::string> items;
      uint64_t indexed = 0;
      for (int pages = 0; pages < 100; ++pages) {
        auto page = f.page(*id, q);
        EXPECT_EQ(page.state, "building");
        indexed = page.indexed;
        for (const Json& item : page.items) items.push_back(item.dump());
        if (!page.cursor || (q.cursor && *page.cursor == *q.cursor)) break;
        q.cursor = page.cursor;
      }
      return std::pair(indexed, items);
    };
    const auto in_batch = listing(true);
    EXPECT_TRUE(batched());
    // The batch's progress, past what was committed, and its blocks.
    EXPECT_GT(in_batch.first, committed);
    const auto after_commit = listing(false);
    EXPECT_FALSE(batched());
    EXPECT_EQ(in_batch, after_commit);
    hold.release();
    EXPECT_EQ(f.state(*id), "ready");
    EXPECT_EQ(f.integrity(), "ok");
  }
}

// A page whose rows the store refuses half-way, inside the batch of pages the worker keeps open,
// fails its generation with the refusal; the store keeps every whole page before it (their
// blocks and headings, up to the progress it records) and nothing of the page that failed.
TEST(Faults, APageThatFailsInsideTheBatchKeepsThePagesBeforeItAndNoPartOfItself) {
  IndexFixture f;
  const auto other = f.build("other", "# Other\n\ntext\n", 1);
  {
    std::lock_guard g(f.index.shared().store_mutex);
    ASSERT_TRUE(f.index.shared().store.db
                    ->exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.headings WHEN NEW.title='Refused' "
                           "BEGIN SELECT RAISE(ABORT,'refused heading'); END")
                    .ok());
  }
  // Many pages before the refused heading, all within the first batch.
  std::string text = big_doc(3000);
  const uint64_t refused = text.size();
  text += "## Refused\n\n" + big_doc(3000);
  const auto id = f.build("doc", text, 1);
  const auto status = f.page(id, {});
  ASSERT_EQ(status.state, "failed");
  EXPECT_NE(status.failure.value_or("").find("refused heading"), std::string::npos) << status.failure.value_or("");
  EXPECT_LE(status.indexed, refused);
  // The pages before the one that failed are kept: the progress stops within two pages of it.
  EXPECT_GT(status.indexed + 2 * kMaxPage, refused);
  const std::string g = std::to_string(id.index_generation);
  Peek peek(f.index.path());
  EXPECT_EQ(peek.number("SELECT COUNT(*) FROM blocks WHERE generation=" + g + " AND end>" +
                        std::to_string(status.indexed)),
            0);
  EXPECT_EQ(peek.number("SELECT MAX(end) FROM blocks WHERE generation=" + g), int64_t(status.indexed));
  int64_t sections = 0;
  for (std::size_t at = text.find("## "); at < status.indexed; at = text.find("## ", at + 1)) ++sections;
  EXPECT_GT(sections, 1);
  EXPECT_EQ(peek.number("SELECT COUNT(*) FROM headings WHERE generation=" + g), sections);
  EXPECT_EQ(f.headings(id).size(), std::size_t(sections));
  EXPECT_EQ(f.state(other), "ready");
  EXPECT_EQ(f.integrity(), "ok");
}

TEST(Faults, AGenerationWhoseStartFailsIsRemovedNotLeftBuilding) {
  IndexFixture f;
  auto first = f.build("doc", "# A\n\ntext\n\nmore\n", 1);
  {
    std::lock_guard g(f.index.shared().store_mutex);
    // JSON (the store indexes a member of every payload) that is no block record.
    ASSERT_TRUE(f.index.shared().store.db->run("UPDATE blocks SET payload='[]'").ok());
  }
  f.index.schedule_build("doc", 2, {{8, 9, 1}});
  auto second = f.ensure("doc", "# A\n\ntexts\n\nmore\n", 2);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().code, "structure-storage");
  EXPECT_EQ(rows(f, "SELECT COUNT(*) FROM generations WHERE revision=2"), 0);
  EXPECT_EQ(rows(f, "SELECT COUNT(*) FROM reuse"), 0);
  EXPECT_EQ(f.integrity(), "ok");
  (void)first;
}

TEST(Faults, DroppingTheIndexWhileItsWorkerRunsEndsTheThread) {
  const std::string text = big_doc(2000);
  for (int delay : {0, 1, 3, 7}) {
    kova::test::TempDir dir{"kova-structure-drop"};
    std::weak_ptr<IndexShared> weak;
    fs::path path;
    {
      auto index = StructureIndex::create(dir.path());
      auto token = std::make_shared<int>(0);
      weak = index.handle();
      path = index.path();
      ASSERT_TRUE(index.ensure_generation("o", "d", snapshot_of(text_ptr(text), 1), nullptr, token).ok());
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }
    for (int i = 0; i < 2000 && !weak.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(weak.expired());
    for (int i = 0; i < 2000 && fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(fs::exists(path));
  }
}

// The worker never holds the index itself: the holder that lets go last stops it and tears the
// store down on its own thread, so nothing of the index is left running once the release returns
// (at exit, a worker tearing it down later ran under the process's static destructors).
TEST(Faults, TheLastHolderLettingGoMidStepEndsTheIndexBeforeItsReleaseReturns) {
  const std::string text = big_doc(2000);
  for (int pause_ms : {0, 5}) {
    kova::test::TempDir dir{"kova-structure-release"};
    fs::path path;
    std::atomic<bool> stepping{false};  // outlives the index, whose worker reads it
    {
      auto index = StructureIndex::create(dir.path());
      index.shared().step_probe = [&stepping, pause_ms] {
        stepping.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
      };
      auto token = std::make_shared<int>(0);
      path = index.path();
      ASSERT_TRUE(index.ensure_generation("o", "d", snapshot_of(text_ptr(text), 1), nullptr, token).ok());
      while (!stepping.load()) std::this_thread::yield();
    }
    EXPECT_EQ(platform::background_work_held(), 0) << pause_ms;
    EXPECT_FALSE(fs::exists(path)) << pause_ms;
  }
}

TEST(Retirement, ForgettingADocumentRetiresItsGenerationsAndReclaimEmptiesTheStore) {
  IndexFixture f;
  auto id = f.build("doc", big_doc(400), 1);
  auto other = f.build("other", "# Kept\n", 1);
  ASSERT_TRUE(f.index.toc_baseline(f.owner, id, std::string("toc")).ok());
  f.index.forget_document("doc", true);
  EXPECT_EQ(f.index.query(f.owner, id, {}).error().code, "structure-generation-expired");
  f.index.wait_idle();
  EXPECT_EQ(rows(f, "SELECT COUNT(*) FROM retired_sources"), 0);
  EXPECT_EQ(rows(f, "SELECT COUNT(*) FROM toc_baselines"), 0);
  const std::string own = std::to_string(id.index_generation);
  EXPECT_EQ(rows(f, "SELECT COUNT(*) FROM blocks WHERE generation=" + own), 0);
  EXPECT_EQ(rows(f, "SELECT COUNT(*) FROM headings WHERE generation=" + own), 0);
  EXPECT_EQ(rows(f, "SELECT COUNT(*) FROM heading_slugs WHERE generation=" + own), 0);
  EXPECT_EQ(f.state(other), "ready");
  EXPECT_EQ(f.headings(other).size(), 1u);
  EXPECT_EQ(f.integrity(), "ok");
  // Retiring twice finds nothing more to do.
  f.index.forget_document("doc", true);
  EXPECT_EQ(f.integrity(), "ok");
}

TEST(Worker, TheThreadEndsWhenTheQueueDrainsAndANewRequestStartsAnother) {
  IndexFixture f;
  f.build("a", "# A\n", 1);
  const uint64_t started = f.index.shared().stats.threads_started.load();
  f.build("b", "# B\n", 1);
  EXPECT_EQ(f.index.shared().stats.threads_started.load(), started + 1);
}

TEST(Worker, TwoDocumentsQueuedAtOnceBothBecomeReady) {
  IndexFixture f;
  auto a = f.ensure("a", big_doc(300), 1);
  auto b = f.ensure("b", big_doc(200), 1);
  ASSERT_TRUE(a.ok() && b.ok());
  f.index.wait_idle();
  EXPECT_EQ(f.state(*a), "ready");
  EXPECT_EQ(f.state(*b), "ready");
}

}  // namespace
}  // namespace kova::structure_index::test
