// How much the store takes: blocks kept compact, a size cap that follows the documents' text
// and the free disk, and a store that really is full.
#include "fixture.h"

namespace kova::structure_index::test {
namespace {

// Markdown as documentation reads: sections of prose, lists, code, quotes and short lines.
std::string capacity_doc(std::size_t target) {
  const std::string prose =
      "The option `--level` sets how much is logged; see [the manual](https://example.com/manual) for the values "
      "it takes and what each one means. Messages below the level are dropped before they are formatted, so a "
      "quiet level costs nothing, and the level can be changed while the program runs by sending it a signal or "
      "by writing a new value into the settings file, which the program reads again when it changes.\n\n";
  std::string text;
  for (std::size_t i = 0; text.size() < target; ++i) {
    if (i % 12 == 0) text += "## Section " + std::to_string(i) + "\n\n";
    switch (i % 6) {
      case 0:
      case 3:
        text += prose;
        break;
      case 1:
        text += "- first item of the list\n- second item with *emphasis* in it\n- third item, the last one\n\n";
        break;
      case 2:
        text += "Short line.\n\n";
        break;
      case 4:
        text += "```sh\n./configure --prefix=/usr\nmake\nmake install DESTDIR=/tmp/stage\n```\n\n";
        break;
      default:
        text += "> A quoted remark that goes on\n> over two lines of the text.\n\n";
    }
  }
  return text;
}

int64_t used_bytes(IndexFixture& f) {
  Peek peek(f.index.path());
  return (peek.number("PRAGMA page_count") - peek.number("PRAGMA freelist_count")) * 4096;
}

TEST(Capacity, TheStoreOfADocumentIsSmallerThanItsText) {
  IndexFixture f;
  f.build("empty", "x\n", 1);
  const int64_t empty = used_bytes(f);
  const std::string text = capacity_doc(1 << 20);
  auto id = f.build("doc", text, 1);
  ASSERT_EQ(f.state(id), "ready");
  const double ratio = double(used_bytes(f) - empty) / double(text.size());
  EXPECT_LT(ratio, 2.0) << "store bytes per text byte";
}

TEST(Capacity, TheCapFollowsTheTextOfTheStoredGenerations) {
  IndexFixture f;
  f.index.shared().store.floor_pages = 64;
  const std::string text = capacity_doc(1 << 20);
  auto id = f.build("doc", text, 1);
  EXPECT_EQ(f.state(id), "ready") << f.page(id, {}).failure.value_or("");
  EXPECT_GE(Peek(f.index.path()).number("PRAGMA max_page_count"),
            int64_t(64 + (text.size() + 2) / 4096 * kStoreBytesPerTextByte));
}

TEST(Capacity, AFullStoreFailsItsGenerationKeepsTheHeadingsWrittenAndLeavesOtherDocumentsBuilding) {
  IndexFixture f;
  StructureStore& store = f.index.shared().store;
  store.floor_pages = 64;
  store.free_disk_bytes = kStoreDiskReserve + (256 << 10);
  f.build("small", "# Small\n", 1);
  auto id = f.build("doc", capacity_doc(4 << 20), 1);
  const auto status = f.page(id, {});
  ASSERT_EQ(status.state, "failed");
  EXPECT_EQ(status.failure->rfind("结构索引存储已满（上限 ", 0), 0u) << *status.failure;
  EXPECT_NE(status.failure->find("database or disk is full"), std::string::npos) << *status.failure;
  const auto headings = f.headings(id);
  ASSERT_FALSE(headings.empty());
  EXPECT_EQ(headings.front()["title"], "Section 0");
  EXPECT_LT(headings.back()["byte"].get<uint64_t>(), status.indexed);

  // The same revision is answered by the failed generation, not built into the store again.
  const uint64_t pages = f.index.shared().stats.pages_scanned.load();
  auto again = f.ensure("doc", capacity_doc(4 << 20), 1);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->index_generation, id.index_generation);
  f.index.wait_idle();
  EXPECT_EQ(f.index.shared().stats.pages_scanned.load(), pages);

  auto other = f.build("other", "# Other\n\ntext\n", 1);
  EXPECT_EQ(f.state(other), "ready");
  EXPECT_EQ(f.headings(other).size(), 1u);
  EXPECT_EQ(f.integrity(), "ok");
}

// A store that fills because the data disk has no room left moves, once, into the spare folder:
// the next request builds there, old requests are answered as expired, the old file goes and the
// move is told once with the failure's text.
TEST(Capacity, AStoreTheDataDiskCannotTakeMovesToTheSpareFolderOnce) {
  IndexFixture f;
  StructureStore& store = f.index.shared().store;
  store.floor_pages = 64;
  store.free_disk_bytes = kStoreDiskReserve + (256 << 10);
  kova::test::TempDir spare{"kova-spare-index"};
  std::vector<std::string> told;
  f.index.shared().spare_folder = [&]() -> std::optional<fs::path> { return spare.path(); };
  f.index.shared().moved = [&](const std::string& reason) { told.push_back(reason); };
  const fs::path first_path = f.index.path();
  const std::string text = capacity_doc(4 << 20);
  auto failed = f.build("doc", text, 1);
  ASSERT_EQ(f.state(failed), "failed");
  EXPECT_TRUE(told.empty());

  auto again = f.build("doc", text, 1);
  EXPECT_NE(again.index_generation, failed.index_generation);
  EXPECT_EQ(f.state(again), "ready") << f.page(again, {}).failure.value_or("");
  EXPECT_EQ(f.index.path().parent_path(), spare.path());
  EXPECT_FALSE(fs::exists(first_path));
  auto old = f.index.query(f.owner, failed, StructureQuery{});
  ASSERT_FALSE(old.ok());
  EXPECT_EQ(old.error().code, "structure-generation-expired");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("database or disk is full"), std::string::npos) << told[0];
  EXPECT_EQ(f.integrity(), "ok");

  // Once only: the spare folder is where the store stays.
  auto other = f.build("other", "# Other\n\ntext\n", 1);
  EXPECT_EQ(f.state(other), "ready");
  EXPECT_EQ(told.size(), 1u);
}

}  // namespace
}  // namespace kova::structure_index::test
