// A worker thread that ends with an exception: its job's generation fails instead of staying
// "building", the end is reported when the thread is joined, and the next revision builds again.
#include <stdexcept>

#include "fixture.h"

namespace kova::structure_index::test {
namespace {

TEST(WorkerFailure, AnExceptionInAStepFailsItsGenerationAndANewThreadBuildsTheNextRequest) {
  std::atomic<int> steps{0};
  IndexFixture f;
  // The second step fails half-way through a transaction of its own.
  f.index.shared().step_probe = [&] {
    if (steps.fetch_add(1) != 1) return;
    std::lock_guard store_guard(f.index.shared().store_mutex);
    Db& db = *f.index.shared().store.db;
    ASSERT_TRUE(db.exec("BEGIN").ok());
    ASSERT_TRUE(db.run("INSERT INTO toc_baselines VALUES('doc','half-written')").ok());
    throw std::runtime_error("step failed");
  };
  const std::string text = "# One\n\ntext\n\n## Two\n";
  testing::internal::CaptureStderr();
  auto id = f.ensure("doc", text, 1);
  ASSERT_TRUE(id.ok());
  f.index.wait_idle();
  auto status = f.page(*id, {});
  EXPECT_EQ(status.state, "failed");
  EXPECT_EQ(status.failure, "step failed");
  EXPECT_EQ(f.index.shared().stats.threads_started.load(), 1u);

  // The failed generation answers its revision until the document changes.
  auto same = f.ensure("doc", text, 1);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->index_generation, id->index_generation);
  f.index.schedule_build("doc", 2, {});
  auto again = f.build("doc", text, 2);
  EXPECT_NE(again.index_generation, id->index_generation);
  EXPECT_EQ(f.state(again), "ready");
  EXPECT_EQ(f.headings(again).size(), 2u);
  EXPECT_EQ(f.index.shared().stats.threads_started.load(), 2u);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[StructureIndex] 索引线程异常退出"), std::string::npos) << err;
  EXPECT_EQ(Peek(f.index.path()).number("SELECT COUNT(*) FROM toc_baselines"), 0);
  EXPECT_EQ(f.integrity(), "ok");
}

}  // namespace
}  // namespace kova::structure_index::test
