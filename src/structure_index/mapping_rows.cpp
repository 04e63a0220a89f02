/*
 * Reads one generation's rows from a mapping view into memory, in whatever order SQLite returns
 * them; a generation without rows gives an empty list.
 */
#include "structure_index/mapping_rows.h"

#include <string>

namespace kova::structure_index {

Result<std::vector<SourceRow>> load_rows(Db& db, std::string_view view, uint64_t generation) {
  std::vector<SourceRow> rows;
  const char* lines = view == "mappings" ? "line_delta" : "0";
  // A table name cannot be bound, so `view` goes into the SQL text itself.
  auto s = db.prepare("SELECT source_generation,source_from,source_to,byte_delta," + std::string(lines) + " FROM " +
                      std::string(view) + " WHERE generation=?1");
  if (!s) return s.error();
  if (auto b = s->bind_all(generation); !b) return b.error();
  for (;;) {
    auto st = s->step();
    if (!st) return st.error();
    if (!*st) break;
    rows.push_back({s->u64(0), s->i64(1), s->i64(2), s->i64(3), s->i64(4)});
  }
  return rows;
}

}  // namespace kova::structure_index
