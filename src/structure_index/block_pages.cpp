// The blocks behind block pages and block summaries. Each mapping row's blocks are read by a
// seek in its source's rows (kept in start order), already in start order, and the rows are merged;
// ordering by the projected start across the mappings view instead makes SQLite sort every
// block from the cursor to the end of the range for each page.
#include <algorithm>
#include <limits>
#include <string>

#include "structure_index/mapping_rows.h"
#include "structure_index/store.h"

namespace kova::structure_index {

namespace {

// The blocks of one mapping row that a page may show, with the row's columns named by the
// caller: the range moved into the row's stored coordinates so that it seeks in the index.
// Blocks of a source do not overlap, so the only one starting before `from` that reaches past it
// is the last one starting at or before it. ?2 cursor, ?3 from, ?4 to, ?5 limit.
std::string page_sql(PageRead what, bool per_row) {
  const std::string source = per_row ? "?1" : "m.source_generation";
  const std::string lo = per_row ? "?6" : "m.source_from";
  const std::string hi = per_row ? "?7" : "m.source_to";
  const std::string delta = per_row ? "?8" : "m.byte_delta";
  const std::string lines = per_row ? "?9" : "m.line_delta";
  std::string sql = "SELECT b.start+" + delta + ",b.end+" + delta + "," + delta + "," + lines;
  sql += what == PageRead::Summaries ? ",b.layout,b.enhancements,b.complete" : ",b.payload,b.id";
  sql += per_row ? " FROM blocks b" : " FROM mappings m CROSS JOIN blocks b";
  sql += per_row ? " WHERE " : " WHERE m.generation=?1 AND ";
  sql += "b.generation=" + source + " AND b.start>=MAX(" + lo + ",?2-" + delta +
         ",COALESCE((SELECT p.start FROM blocks p WHERE p.generation=" + source + " AND p.start<=?3-" + delta +
         " ORDER BY p.start DESC LIMIT 1)," + lo + ")) AND b.start<?4-" + delta + " AND b.end<=" + hi +
         " AND b.end>?3-" + delta;
  if (what == PageRead::TocBlocks) sql += " AND json_extract(b.payload,'$[0]') IN ('toc_block','html_block')";
  sql += per_row ? " ORDER BY b.start" : " ORDER BY b.start+" + delta;
  return sql + " LIMIT ?5";
}

}  // namespace

Result<std::vector<PageBlock>> StructureStore::page_blocks(uint64_t generation, PageRead what, uint64_t cursor,
                                                           uint64_t from, uint64_t to, uint64_t limit) {
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (cursor > kMax || from > kMax || to > kMax || limit > kMax)
    return storage_error("integer value out of range for SQLite");
  std::vector<PageBlock> out;
  auto read = [&](Stmt& s) -> Result<void> {
    for (;;) {
      auto st = s.step();
      if (!st) return st.error();
      if (!*st) return {};
      PageBlock b{s.u64(0), s.u64(1), s.i64(2), s.i64(3)};
      if (what == PageRead::Summaries) {
        b.layout = s.u64(4);
        b.enhancements = s.text(5);
        b.complete = s.i64(6) != 0;
      } else {
        b.payload = s.text(4);
        b.id = s.text(5);
      }
      out.push_back(std::move(b));
    }
  };
  if (exhaustive_block_pages) {
    auto s = db->prepare(page_sql(what, false));
    if (!s) return s.error();
    if (auto b = s->bind_all(generation, cursor, from, to, limit); !b) return b.error();
    if (auto r = read(*s); !r) return r.error();
    return out;
  }

  auto loaded = load_rows(*db, "mappings", generation);
  if (!loaded) return loaded.error();
  std::vector<SourceRow> rows = std::move(*loaded);
  // Blocks of a row start at or after its lo(), so once a full page ends before a row's start
  // no later row can add to it.
  std::stable_sort(rows.begin(), rows.end(), [](const SourceRow& a, const SourceRow& b) { return a.lo() < b.lo(); });
  const auto c = static_cast<int64_t>(cursor), f = static_cast<int64_t>(from), t = static_cast<int64_t>(to);
  const std::string sql = page_sql(what, true);
  for (const SourceRow& r : rows) {
    if (r.hi() < c || r.hi() <= f || r.lo() >= t) continue;
    if (out.size() >= limit && static_cast<int64_t>(out.back().start) < std::max(r.lo(), c)) break;
    auto s = db->prepare(sql);
    if (!s) return s.error();
    if (auto b = s->bind_all(r.source, cursor, from, to, limit, r.from, r.to, r.shift, r.line_shift); !b) return b.error();
    const auto mid = static_cast<std::ptrdiff_t>(out.size());
    if (auto rd = read(*s); !rd) return rd.error();
    std::inplace_merge(out.begin(), out.begin() + mid, out.end(),
                       [](const PageBlock& a, const PageBlock& b) { return a.start < b.start; });
    if (out.size() > limit) out.resize(limit);
  }
  return out;
}

}  // namespace kova::structure_index
