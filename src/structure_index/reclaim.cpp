// Reclaim: the bulk rows of retired views and generations go in bounded
// steps on the worker thread, at most 1024 rows of one table per step.
#include <chrono>

#include "structure_index/store.h"

namespace kova::structure_index {

namespace {
using Clock = std::chrono::steady_clock;
// Must equal the LIMIT in the statement below: a batch that deletes fewer rows is taken as the end
// of the matching ones.
constexpr int kReclaimBatch = 128;
constexpr int kStepRows = 1024;
constexpr auto kStepTime = std::chrono::milliseconds(4);

// Table and column names come from the fixed lists below, never from input.
template <class V>
Result<bool> delete_in_batches(Db& db, std::string_view table, std::string_view column, const V& value,
                               Clock::time_point start) {
  std::string t(table), c(column);
  // The block rows have no rowid: their primary key names them.
  const std::string key = t == "blocks" ? "generation,start,ordinal" : "rowid";
  std::string sql =
      "DELETE FROM " + t + " WHERE (" + key + ") IN (SELECT " + key + " FROM " + t + " WHERE " + c + "=?1 LIMIT 128)";
  int total = 0;
  for (;;) {
    if (auto r = db.run(sql, value); !r) return r.error();
    int deleted = db.changes();
    total += deleted;
    // Eight full batches reach kStepRows. The time runs from the start of the whole step, and is
    // looked at only after a batch, so each call deletes at least one batch if rows match.
    if (deleted != kReclaimBatch || total >= kStepRows || Clock::now() - start >= kStepTime) break;
  }
  return total > 0;
}
}  // namespace

Result<bool> StructureStore::reclaim() {
  const auto start = Clock::now();
  bool more = false;
  auto r = in_transaction(*db, [&]() -> Result<void> {
    auto view = db->scalar_text("SELECT view_id FROM retired_views LIMIT 1");
    if (!view) return view.error();
    if (*view) {
      more = true;
      for (const char* table : {"outline_rows", "outline_folds"}) {
        auto d = delete_in_batches(*db, table, "view_id", **view, start);
        if (!d) return d.error();
        // A true result means rows went, not that the table is empty, so the step ends here and
        // the retired row stays to bring a later call back. With 300 rows, one step may delete
        // 128, 128 and 44; a later one finds none and moves on.
        if (*d) return {};
      }
      // Reached only when both tables had nothing left, since this row is what leads reclaim() to
      // the view.
      return db->run("DELETE FROM retired_views WHERE view_id=?1", **view);
    }
    auto source = db->scalar("SELECT generation FROM retired_sources LIMIT 1");
    if (!source) return source.error();
    if (!*source) return {};
    more = true;
    const int64_t g = **source;
    auto s = db->prepare("SELECT EXISTS(SELECT 1 FROM generations WHERE generation=?1), EXISTS(SELECT 1 FROM reuse "
                         "WHERE source_generation=?1), EXISTS(SELECT 1 FROM slug_reuse WHERE source_generation=?1)");
    if (!s) return s.error();
    if (auto b = s->bind_all(g); !b) return b;
    if (auto st = s->step(); !st) return st.error();
    const bool live = s->i64(0) != 0, reused = s->i64(1) != 0, slug_reused = s->i64(2) != 0;
    // Rows that another generation still draws on are kept: heading_slugs while slug_reuse names
    // this source, the block tables while reuse does. A live generation loses only its
    // retired_sources row.
    if (!live) {
      std::vector<const char*> tables{"suffixes", "slug_dirty"};
      if (!slug_reused) tables.push_back("heading_slugs");
      if (!reused)
        for (const char* t : {"blocks", "headings", "definitions", "dependencies"}) tables.push_back(t);
      for (const char* table : tables) {
        auto d = delete_in_batches(*db, table, "generation", g, start);
        if (!d) return d.error();
        if (*d) return {};
      }
    }
    return db->run("DELETE FROM retired_sources WHERE generation=?1", g);
  });
  if (!r) return r.error();
  // True asks for another call; the vacuum waits for a call that finds nothing retired.
  if (more) return true;
  if (auto v = db->exec("PRAGMA incremental_vacuum(256)"); !v) return v.error();
  return false;
}

}  // namespace kova::structure_index
