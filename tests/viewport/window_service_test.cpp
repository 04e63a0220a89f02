#include <gtest/gtest.h>

#include <vector>

#include "window_panes/window_service.h"

namespace kova::viewport {
namespace {

using session_window::GeometryEntry;

GeometryEntry block_entry(uint64_t start, uint64_t end, bool source = false, uint64_t blocks = 1) {
  GeometryEntry g;
  g.id = "b" + std::to_string(start);
  g.start = start;
  g.end = end;
  g.source = source;
  g.mergeable = !source;
  g.summaries = blocks;
  g.height = 20.0f;
  return g;
}

// Windows as the builder cuts them: the range and whether it is a full editable window.
std::vector<std::tuple<uint64_t, uint64_t, uint8_t>> cut(const std::vector<GeometryEntry>& entries) {
  std::vector<std::tuple<uint64_t, uint64_t, uint8_t>> out;
  for (const auto& w : group_windows(entries)) out.emplace_back(w.start, w.end, w.flag);
  return out;
}

TEST(TailWindows, BlocksGroupLikeTheWindowBuilder) {
  // Semantic blocks join; a source slice stands alone and ends the run before it.
  EXPECT_EQ(cut({block_entry(0, 100), block_entry(100, 200), block_entry(200, 300, true), block_entry(300, 400)}),
            (std::vector<std::tuple<uint64_t, uint64_t, uint8_t>>{{0, 200, 1}, {200, 300, 0}, {300, 400, 1}}));
  // No more than 64 blocks a window.
  std::vector<GeometryEntry> small;
  for (uint64_t i = 0; i < 70; ++i) small.push_back(block_entry(i * 10, i * 10 + 10));
  EXPECT_EQ(cut(small), (std::vector<std::tuple<uint64_t, uint64_t, uint8_t>>{{0, 640, 1}, {640, 700, 1}}));
  // No more than 32768 bytes a window, except a single larger block.
  EXPECT_EQ(cut({block_entry(0, 20000), block_entry(20000, 32768), block_entry(32768, 40000),
                 block_entry(40000, 90000), block_entry(90000, 90001)}),
            (std::vector<std::tuple<uint64_t, uint64_t, uint8_t>>{
                {0, 32768, 1}, {32768, 40000, 1}, {40000, 90000, 1}, {90000, 90001, 1}}));
  // Entries that are already paging groups count as all their blocks, as the builder counts them.
  EXPECT_EQ(cut({block_entry(0, 600, false, 60), block_entry(600, 700, false, 10), block_entry(700, 720, false, 4)}),
            (std::vector<std::tuple<uint64_t, uint64_t, uint8_t>>{{0, 600, 1}, {600, 720, 1}}));
  // A block that is not complete semantic text starts its own window.
  GeometryEntry partial = block_entry(100, 200);
  partial.mergeable = false;
  EXPECT_EQ(cut({block_entry(0, 100), partial}),
            (std::vector<std::tuple<uint64_t, uint64_t, uint8_t>>{{0, 100, 1}, {100, 200, 1}}));
  // A mounted window's edges stay edges, as a window a jump built ends and starts where it does.
  std::vector<std::tuple<uint64_t, uint64_t, uint8_t>> grouped;
  for (const auto& w : group_windows({block_entry(0, 100), block_entry(100, 200), block_entry(200, 300),
                                      block_entry(300, 400)},
                                     {{100, 300}}))
    grouped.emplace_back(w.start, w.end, w.flag);
  EXPECT_EQ(grouped, (std::vector<std::tuple<uint64_t, uint64_t, uint8_t>>{{0, 100, 1}, {100, 300, 1}, {300, 400, 1}}));
  const auto heights = group_windows({block_entry(0, 100), block_entry(100, 200)});
  ASSERT_EQ(heights.size(), 1u);
  EXPECT_FLOAT_EQ(heights[0].estimated_height, 40.0f);
  EXPECT_EQ(heights[0].loaded, 1u);
}

}  // namespace
}  // namespace kova::viewport

#include "document_host/harness.h"
#include "temp_dir.h"

namespace kova::viewport {
namespace {

TEST(TailWindows, ChunksOfARealDocumentEndOnBlocksAndLoadExactly) {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text += "## Part " + std::to_string(i) + "\n\nparagraph " + std::to_string(i) + "\n\n";
    if (i % 7 == 3) {
      // Blocks longer than a chunk: a paragraph of many lines and a fenced block.
      for (int k = 0; k < 30; ++k) text += "a line of a long paragraph " + std::to_string(k) + "\n";
      text += "\n```\n";
      for (int k = 0; k < 30; ++k) text += "code " + std::to_string(k) + "\n";
      text += "```\n\n";
    }
  }
  test::TempDir dir;
  host::HostHarness h(dir.write("doc.md", text));
  ASSERT_TRUE(h.ok()) << h.error();
  const uint64_t revision = h.host().revision();
  SessionWindowService service(500);
  framework::CancelToken token;
  uint64_t from = 0;
  int requests = 0;
  for (bool done = false; !done; ++requests) {
    ASSERT_LT(requests, 200);
    auto tail = service.extend_tail(TailLoad{h.context(), revision, from, {}}, token);
    ASSERT_TRUE(tail) << host::display_text(tail.error());
    EXPECT_EQ(tail->document_length, text.size());
    for (const auto& w : tail->windows) {
      ASSERT_EQ(w.start, from);
      ASSERT_GT(w.end, w.start);
      auto loaded = service.load_window(WindowLoad{h.context(), revision, w.start, w.end, w.flag != 0}, token);
      ASSERT_TRUE(loaded) << w.start << ": " << host::display_text(loaded.error());
      EXPECT_EQ(std::pair(loaded->source.from, loaded->source.to), std::pair(w.start, w.end));
      from = w.end;
    }
    done = tail->end_reached;
  }
  EXPECT_EQ(from, text.size());
  EXPECT_GT(requests, 5);  // the listing came in chunks
}

// The structure reads of a request, passed on to the session's index.
class RecordingSource : public session_calls::StructureSource {
 public:
  struct Read {
    structure_index::StructureQuery::Kind kind;
    bool in_open_batch;
  };
  std::vector<Read> reads;
  text_document::Result<structure_index::StructureIdentity> ensure(const session_calls::SessionContext& ctx,
                                                                   uint64_t expected_revision) override {
    return inner_->ensure(ctx, expected_revision);
  }
  text_document::Result<structure_index::StructurePage> query(const session_calls::SessionContext& ctx,
                                                              const structure_index::StructureIdentity& identity,
                                                              const structure_index::StructureQuery& query) override {
    reads.push_back({query.kind, query.in_open_batch});
    return inner_->query(ctx, identity, query);
  }

 private:
  std::shared_ptr<session_calls::StructureSource> inner_ = session_calls::session_structure_source();
};

// The tail listing reads its block pages inside the index writer's open batch, so that they
// never make it commit the batch; loading a window makes it commit first.
TEST(TailWindows, TheListingReadsInsideTheIndexBatchAndAWindowLoadMakesItCommit) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "## Part " + std::to_string(i) + "\n\nparagraph " + std::to_string(i) + "\n\n";
  test::TempDir dir;
  host::HostHarness h(dir.write("doc.md", text));
  ASSERT_TRUE(h.ok()) << h.error();
  const uint64_t revision = h.host().revision();
  SessionWindowService service(200);
  framework::CancelToken token;
  struct Case {
    const char* name;
    bool listing;
  };
  for (const Case c : {Case{"tail listing", true}, Case{"window load", false}}) {
    SCOPED_TRACE(c.name);
    auto source = std::make_shared<RecordingSource>();
    session_calls::SessionContext ctx = h.context();
    ctx.structure = source;
    if (c.listing) {
      auto tail = service.extend_tail(TailLoad{ctx, revision, 0, {}}, token);
      ASSERT_TRUE(tail) << host::display_text(tail.error());
      ASSERT_FALSE(tail->windows.empty());
    } else {
      auto w = service.load_window(WindowLoad{ctx, revision, 0, 40, true}, token);
      ASSERT_TRUE(w) << host::display_text(w.error());
    }
    ASSERT_FALSE(source->reads.empty());
    for (const auto& r : source->reads) EXPECT_EQ(r.in_open_batch, c.listing) << static_cast<int>(r.kind);
  }
}

}  // namespace
}  // namespace kova::viewport
