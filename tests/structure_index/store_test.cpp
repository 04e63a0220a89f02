// The store file, the service's generation choice and the widening of pending edits.
#include "fixture.h"

namespace kova::structure_index::test {
namespace {

TEST(StoreFile, CreatedWithFirstGenerationWithItsPragmasAndRemovedAtTheEnd) {
  kova::test::TempDir dir{"kova-structure-store"};
  fs::path path;
  {
    IndexFixture f;
    path = f.index.path();
    EXPECT_FALSE(fs::exists(path.parent_path())) << "creating the service touches no file";
    const std::string name = path.filename().string();
    EXPECT_EQ(name.rfind("structure-" + std::to_string(::getpid()) + "-", 0), 0u) << name;
    EXPECT_EQ(path.extension(), ".sqlite");
    f.build("doc", "# Title\n\ntext\n", 1);
    ASSERT_TRUE(fs::exists(path));
    // Read while the fixture is alive, because the file is gone once this scope ends.
    Peek peek(path);
    EXPECT_EQ(peek.number("PRAGMA page_size"), 4096);
    // Mode 2 is SQLite's incremental auto-vacuum.
    EXPECT_EQ(peek.number("PRAGMA auto_vacuum"), 2);
    EXPECT_EQ(peek.number("PRAGMA user_version"), 2) << "the store's layout";
    EXPECT_EQ(peek.number("SELECT COUNT(*) FROM sqlite_master WHERE type='view'"), 9);
    EXPECT_EQ(f.integrity(), "ok");
  }
  EXPECT_FALSE(fs::exists(path)) << "the file goes with its index";
}

TEST(StoreFile, TwoServicesTakeDifferentCountersAndGenerationsContinueTheSequence) {
  IndexFixture a, b;
  // Takes the digits after the last dash of the file's stem: "structure-123-7" gives 7.
  auto counter = [](const fs::path& p) {
    std::string n = p.stem().string();
    return std::stoull(n.substr(n.rfind('-') + 1));
  };
  EXPECT_LT(counter(a.index.path()), counter(b.index.path()));
  auto g1 = a.build("d", "x\n", 1);
  auto g2 = b.build("d", "x\n", 1);
  // File counters and generation numbers share one sequence across services. With files 7 and 8,
  // the first generation is above 8 even though it belongs to the service of file 7, and the other
  // service's generation comes after that.
  EXPECT_GT(g1.index_generation, counter(b.index.path()));
  EXPECT_GT(g2.index_generation, g1.index_generation);
}

TEST(StoreFile, AnOpeningThatFailedHalfWayStartsAgainOnAFreshFile) {
  IndexFixture f;
  // The service has not made its directory yet, so the planted file needs it created first.
  fs::create_directories(f.index.path().parent_path());
  {  // A file whose tables already exist, as a failed earlier attempt leaves it.
    sqlite3* db = nullptr;
    sqlite3_open(f.index.path().c_str(), &db);
    // The name clashes with a table the service creates itself, which makes its first opening fail
    // with "already exists".
    sqlite3_exec(db, "CREATE TABLE generations(x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  auto first = f.ensure("doc", "# A\n", 1);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().code, "structure-storage");
  EXPECT_NE(first.error().message.find("already exists"), std::string::npos) << first.error().message;
  // The same service is asked again, so the failure must not stick to it.
  auto second = f.build("doc", "# A\n", 1);
  EXPECT_EQ(f.state(second), "ready");
  EXPECT_EQ(f.integrity(), "ok");
}

TEST(Service, SameRevisionAndOwnerShareAGenerationAnotherOwnerGetsItsOwn) {
  IndexFixture f;
  auto a = f.ensure("doc", "# A\n", 1);
  // Asked again without waiting, so the first build may still be running; the call after wait_idle
  // covers the finished one.
  auto b = f.ensure("doc", "# A\n", 1);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->index_generation, b->index_generation);
  f.index.wait_idle();
  auto c = f.ensure("doc", "# A\n", 1);
  EXPECT_EQ(c->index_generation, a->index_generation) << "the ready generation answers again";
  auto other = f.ensure("doc", "# A\n", 1, "owner-b");
  ASSERT_TRUE(other.ok());
  EXPECT_NE(other->index_generation, a->index_generation);
  // Comparing the dumped text pins the order of the members as well as their values.
  EXPECT_EQ(a->to_json().dump(),
            "{\"documentId\":\"doc\",\"revision\":1,\"indexGeneration\":" + std::to_string(a->index_generation) +
                ",\"syntaxVersion\":\"kova-markdown-v1\"}");
}

TEST(Service, AnOlderRevisionThanOneAlreadyNamedIsAConflict) {
  IndexFixture f;
  // Nothing waits for the build here: naming revision 6 is enough to make 5 too old.
  ASSERT_TRUE(f.ensure("doc", "six\n", 6).ok());
  auto old = f.ensure("doc", "five\n", 5);
  ASSERT_FALSE(old.ok());
  EXPECT_EQ(old.error().code, "revision-conflict");
  EXPECT_EQ(old.error().message, "文档 revision 已变化：expected=5, actual=6");
  EXPECT_EQ(old.error().actual_revision, 6u);
}

TEST(Service, ExpiredOwnerTokenAndStaleIdentitiesAreRefused) {
  IndexFixture f;
  auto id = f.build("doc", "# A\n", 1);
  // A weak_ptr that never had an owner counts as expired, just as one whose owner is gone.
  std::weak_ptr<void> gone;
  auto r = f.index.ensure_generation("owner-a", "doc", snapshot_of(text_ptr("x"), 2), nullptr, gone);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "结构请求的文档归属已失效");

  // Only the syntax version differs from a valid identity, so the refusal can come from nothing
  // else.
  auto wrong = id;
  wrong.syntax_version = "other";
  auto q = f.index.query("owner-a", wrong, {});
  ASSERT_FALSE(q.ok());
  EXPECT_EQ(q.error().code, "structure-generation-expired");
  EXPECT_EQ(f.index.query("owner-b", id, {}).error().message, "结构生成版本已失效或归属已改变");

  // A commit leaves the reference generation readable.
  f.index.schedule_build("doc", 2, {{0, 1, 1}});
  // Revision 2 is already scheduled, yet the identity of revision 1 must still answer.
  EXPECT_TRUE(f.index.query("owner-a", id, {}).ok());
}

TEST(Service, TocBaselineNeedsAValidIdentity) {
  IndexFixture f;
  auto id = f.build("doc", "# A\n", 1);
  // The outer star opens the result and leaves an optional: no baseline yet is a success holding
  // nullopt, not an error. Passing a string stores and returns it, and passing nullopt reads the
  // last one stored.
  EXPECT_EQ(*f.index.toc_baseline("owner-a", id, std::nullopt), std::nullopt);
  EXPECT_EQ(*f.index.toc_baseline("owner-a", id, std::string("one")), "one");
  EXPECT_EQ(*f.index.toc_baseline("owner-a", id, std::string("two")), "two");
  EXPECT_EQ(*f.index.toc_baseline("owner-a", id, std::nullopt), "two");
  auto other = f.index.toc_baseline("owner-b", id, std::nullopt);
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().message, "目录索引版本已失效");
}

// Start and end are offsets in the text before the pending edits, while each new edit is given in
// the text after them. Replacing 10..20 by 5 bytes gives a delta of 5 - 10 = -5. An insertion of 3
// bytes at 50 then lies at 50 + 5 = 55 in the older text, so the range ends at 55 and the delta
// becomes -2. Deleting 12..14 falls inside the range and only lowers the delta to -4.
TEST(DirtyRange, WideningMapsLaterEditsBackThroughThePendingDelta) {
  auto r1 = widen_dirty_range(std::nullopt, {{10, 20, 5}});
  EXPECT_EQ(r1, (DirtyRange{10, 20, -5}));
  auto r2 = widen_dirty_range(r1, {{50, 50, 3}});
  EXPECT_EQ(r2, (DirtyRange{10, 55, -2}));
  auto r3 = widen_dirty_range(r2, {{12, 14, 0}});
  EXPECT_EQ(r3, (DirtyRange{10, 55, -4}));
  // An empty list of edits leaves the range as it was.
  EXPECT_EQ(widen_dirty_range(r3, {}), r3);
}

TEST(Offsets, ShiftingSaturatesAtZero) {
  records::Block b;
  b.from_byte = 4;
  b.to_byte = 20;
  b.headings.push_back({1, "", "t", 4, 1});
  // Moving back by 10 takes 20 to 10, but 4 would go below zero and wrap round to a huge unsigned
  // offset, so it stops at 0. The heading's own offset follows the same rule, and the block takes
  // the version passed in.
  auto moved = shift_offsets(b, 9, -10, 0);
  EXPECT_EQ(moved.from_byte, 0u);
  EXPECT_EQ(moved.to_byte, 10u);
  EXPECT_EQ(moved.headings[0].byte, 0u);
  EXPECT_EQ(moved.version, 9u);
}

}  // namespace
}  // namespace kova::structure_index::test
