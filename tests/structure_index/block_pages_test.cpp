// Block pages and block summaries read per mapping row must page exactly as the one query over
// the mappings view does: same items, fragments and cursors, over generations that reuse many
// stretches of earlier ones.
#include <random>

#include "fixture.h"
#include "structure_index/block_payload.h"

namespace kova::structure_index::test {
namespace {

using Kind = StructureQuery::Kind;

// A paragraph of `n` references to distinct labels: its record grows with `n`.
std::string references(std::size_t n, std::size_t label) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string number = std::to_string(i);
    s += "[r][" + std::string(label - number.size(), 'l') + number + "]\n";
  }
  return s;
}

// Random edits of a document of short and long paragraphs, headings, HTML and table-of-contents
// blocks. Long paragraphs (some tens of KiB of record each) end pages on the byte budget; many
// short blocks end them on the item count.
struct BlockEdits {
  std::mt19937 rng{23};
  std::size_t long_paragraphs;  // in 10
  int edits = 0;
  std::vector<std::string> blocks;
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng() % n); }
  std::string block() {
    const std::size_t k = pick(10);
    if (k == 0) return "# Title " + std::to_string(pick(100)) + "\n";
    if (k == 1) return "<div>\nhtml " + std::to_string(pick(100)) + "\n</div>\n";
    if (k == 2) return "<!-- toc -->\n- [Title](#title)\n<!-- /toc -->\n";
    if (k < 3 + long_paragraphs) return references(200 + pick(250), 60);
    return "Words " + std::to_string(pick(1000)) + ".\n";
  }
  BlockEdits(std::size_t count, std::size_t long_paragraphs) : long_paragraphs(long_paragraphs) {
    for (std::size_t i = 0; i < count; ++i) blocks.push_back(block());
  }
  std::string text() const {
    std::string t;
    for (const auto& b : blocks) t += b + "\n";
    return t;
  }
  uint64_t offset(std::size_t i) const {
    uint64_t o = 0;
    for (std::size_t k = 0; k < i; ++k) o += blocks[k].size() + 1;
    return o;
  }
  // One edit: (from, to, inserted length) in the text before it.
  EditSpan edit() {
    const std::size_t i = pick(blocks.size());
    const uint64_t from = offset(i);
    // Many blocks pasted at once: a generation's own rows fill pages ahead of reused ones.
    if (long_paragraphs == 0 && ++edits % 3 == 2) {
      uint64_t length = 0;
      for (int k = 0; k < 300; ++k) {
        blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(i), "Pasted " + std::to_string(k) + ".\n");
        length += blocks[i].size() + 1;
      }
      return {from, from, length};
    }
    switch (pick(3)) {
      case 0: {  // a block goes
        const uint64_t to = from + blocks[i].size() + 1;
        blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(i));
        return {from, to, 0};
      }
      case 1:  // a block is added
        blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(i), block());
        return {from, from, blocks[i].size() + 1};
      default: {  // a block is replaced
        const uint64_t to = from + blocks[i].size() + 1;
        blocks[i] = block();
        return {from, to, blocks[i].size() + 1};
      }
    }
  }
};

std::string cursor_text(const std::optional<PageCursor>& c) {
  if (!c) return "none";
  return std::to_string(c->generation) + "/" + std::to_string(c->start) + "/" + std::to_string(c->offset);
}

// Every page of a query from its first to its last, as text: items, fragment and cursor.
struct Counts {
  int pages = 0, fragments = 0, budget_ends = 0, full_pages = 0, mapping_rows = 0;
};

std::vector<std::string> paging_pass(IndexFixture& f, const StructureIdentity& id, StructureQuery q,
                                     Counts* seen = nullptr) {
  std::vector<std::string> pages;
  for (int n = 0; n < 1000; ++n) {
    auto p = f.index.query(f.owner, id, q);
    if (!p) {
      pages.push_back("error " + p.error().code + " " + p.error().message);
      return pages;
    }
    std::string page;
    for (const auto& item : p->items) page += item.dump() + "\n";
    page += "fragment " + (p->fragment ? std::to_string(p->fragment->size()) + " " + *p->fragment : "none") + "\n";
    page += "cursor " + cursor_text(p->cursor);
    pages.push_back(std::move(page));
    if (seen) {
      ++seen->pages;
      if (p->fragment) ++seen->fragments;
      else if (q.kind == Kind::BlocksInRange && p->cursor && p->items.size() < kPageItems) ++seen->budget_ends;
      else if (p->cursor && p->items.size() >= kPageItems) ++seen->full_pages;
    }
    if (!p->cursor) return pages;
    q.cursor = p->cursor;
  }
  ADD_FAILURE() << "paging does not end";
  return pages;
}

void set_exhaustive(IndexFixture& f, bool on) {
  std::lock_guard lock(f.index.shared().store_mutex);
  f.index.shared().store.exhaustive_block_pages = on;
}

// Both reads of every paging pass of a generation; counts what the passes went through.
void expect_pages_agree(IndexFixture& f, const StructureIdentity& id, uint64_t total, Counts& seen) {
  std::vector<StructureQuery> queries;
  StructureQuery toc;
  toc.kind = Kind::TocBlocks;
  queries.push_back(toc);
  // Whole text, ranges starting and ending inside blocks, an empty one, one past the end.
  const std::vector<std::pair<uint64_t, uint64_t>> ranges = {
      {0, total}, {total / 3 + 7, 2 * total / 3 + 11}, {total / 2 + 1, total / 2 + 1}, {total - 5, total + 100}};
  for (const auto& [from, to] : ranges) {
    StructureQuery q;
    q.kind = Kind::BlocksInRange;
    q.from = from;
    q.to = to;
    queries.push_back(q);
    q.kind = Kind::BlockSummaries;
    for (uint64_t group : {1, 3}) {
      q.group = group;
      queries.push_back(q);
    }
  }
  for (const auto& q : queries) {
    set_exhaustive(f, true);
    const auto view = paging_pass(f, id, q);
    set_exhaustive(f, false);
    const auto rows = paging_pass(f, id, q, &seen);
    ASSERT_EQ(rows, view) << "kind " << int(q.kind) << " range " << q.from << "-" << q.to << " group " << q.group;
  }
  seen.mapping_rows = std::max<int>(
      seen.mapping_rows,
      static_cast<int>(Peek(f.index.path())
                           .number("SELECT COUNT(*) FROM mappings WHERE generation=" + std::to_string(id.index_generation))));
}

// Makes one stored heading's record larger than a page holds, so that pages reach it in fragments.
void enlarge_a_block(IndexFixture& f, uint64_t generation) {
  std::lock_guard lock(f.index.shared().store_mutex);
  Db& db = *f.index.shared().store.db;
  auto s = db.prepare("SELECT ordinal,id,start,end,payload FROM blocks WHERE generation=?1 AND "
                      "json_extract(payload,'$[0]')='heading_open' ORDER BY start LIMIT 1 OFFSET 2");
  ASSERT_TRUE(s.ok() && s->bind_all(generation).ok());
  auto st = s->step();
  ASSERT_TRUE(st.ok() && *st);
  const int64_t ordinal = s->i64(0);
  const int64_t start = s->i64(2);
  auto block = decode_block_payload(s->text(4), s->text(1), s->u64(2), s->u64(3));
  ASSERT_TRUE(block.ok()) << block.error().message;
  for (int i = 0; i < 3000; ++i) block->references.push_back(std::string(90, 'x') + std::to_string(i));
  auto r = db.run("UPDATE blocks SET payload=?4 WHERE generation=?1 AND start=?2 AND ordinal=?3", generation, start,
                  ordinal, encode_block_payload(*block));
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_EQ(db.changes(), 1);
}

TEST(BlockPages, PagesReadPerMappingRowAgreeWithTheQueryOverTheMappingsView) {
  struct Case {
    std::size_t blocks, long_paragraphs;
  };
  for (const Case c : {Case{70, 3}, Case{700, 0}}) {
    SCOPED_TRACE(std::to_string(c.blocks) + " blocks");
    IndexFixture f;
    BlockEdits edits(c.blocks, c.long_paragraphs);
    std::string text = edits.text();
    uint64_t revision = 1;
    auto id = f.build("doc", text, revision);
    enlarge_a_block(f, id.index_generation);
    Counts seen;
    expect_pages_agree(f, id, text.size(), seen);
    for (int step = 0; step < 6 && !testing::Test::HasFatalFailure(); ++step) {
      const EditSpan span = edits.edit();
      text = edits.text();
      ++revision;
      f.index.schedule_build("doc", revision, {span});
      id = f.build("doc", text, revision);
      ASSERT_EQ(f.state(id), "ready");
      expect_pages_agree(f, id, text.size(), seen);
    }
    // The passes went through fragments, pages ended by the byte budget or the item count, and
    // generations of many mapping rows.
    EXPECT_GT(seen.fragments, 0);
    EXPECT_GT(c.long_paragraphs ? seen.budget_ends : seen.full_pages, 0);
    EXPECT_GT(seen.mapping_rows, 3);
    EXPECT_EQ(f.integrity(), "ok");
  }
}

}  // namespace
}  // namespace kova::structure_index::test
