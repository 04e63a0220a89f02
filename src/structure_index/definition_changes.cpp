// Definition lookups and the definition phases of a change set without reading every
// definition of the document. A key resolves to its first definition by place; when every
// definition of a key lies in stored rows that both generations map, in the same order, both
// resolve it alike. Only the keys defined where the generations' stored rows differ are compared.
#include <algorithm>

#include "structure_index/mapping_rows.h"
#include "structure_index/store.h"

namespace kova::structure_index {

namespace {

constexpr std::size_t kKeyBatch = 64;
constexpr std::size_t kPlaceRows = 256;

// Non-empty stored ranges that a generation maps.
Result<std::vector<SourceRow>> mapped_ranges(Db& db, uint64_t generation) {
  auto rows = load_rows(db, "mappings", generation);
  if (!rows) return rows.error();
  std::erase_if(*rows, [](const SourceRow& r) { return r.from >= r.to; });
  return rows;
}

// The start and end of the last stored block of `source` starting at or before `byte`.
Result<std::optional<std::pair<int64_t, int64_t>>> block_before(Db& db, uint64_t source, int64_t byte) {
  auto s = db.prepare("SELECT start,end FROM blocks WHERE generation=?1 AND start<=?2 ORDER BY start DESC LIMIT 1");
  if (!s) return s.error();
  if (auto b = s->bind_all(source, byte); !b) return b.error();
  auto st = s->step();
  if (!st) return st.error();
  if (!*st) return std::optional<std::pair<int64_t, int64_t>>{};
  return std::optional<std::pair<int64_t, int64_t>>(std::pair{s->i64(0), s->i64(1)});
}

// Places of the walked generation whose blocks the other may not map: the parts of each mapped
// range that no range of the other with the same source covers, and the points where the other's
// ranges start or end (a block across such a point lies in neither range). Each place is widened
// to the whole blocks at its ends, since a definition travels with its block.
Result<std::vector<DefinitionPlace>> unshared_places(Db& db, uint64_t walked, uint64_t other) {
  auto w = mapped_ranges(db, walked);
  if (!w) return w.error();
  auto o = mapped_ranges(db, other);
  if (!o) return o.error();
  std::vector<DefinitionPlace> out;
  for (const auto& r : *w) {
    std::vector<std::pair<int64_t, int64_t>> shared;
    for (const auto& q : *o)
      if (q.source == r.source && q.from < r.to && q.to > r.from)
        shared.emplace_back(std::max(q.from, r.from), std::min(q.to, r.to));
    std::sort(shared.begin(), shared.end());
    std::vector<std::pair<int64_t, int64_t>> places;
    int64_t pos = r.from;
    for (const auto& [a, b] : shared) {
      if (a > pos) places.emplace_back(pos, a);
      places.emplace_back(a, a);
      places.emplace_back(b, b);
      pos = std::max(pos, b);
    }
    if (pos < r.to) places.emplace_back(pos, r.to);
    for (auto [a, b] : places) {
      auto first = block_before(db, r.source, a);
      if (!first) return first.error();
      if (*first) a = std::min(a, (*first)->first);
      auto last = block_before(db, r.source, b);
      if (!last) return last.error();
      if (*last) b = std::max(b, (*last)->second);
      if (!out.empty() && out.back().source == r.source && out.back().to >= a && out.back().from <= b) {
        out.back().from = std::min(out.back().from, a);
        out.back().to = std::max(out.back().to, b);
      } else {
        out.push_back({r.source, a, b});
      }
    }
  }
  return out;
}

}  // namespace

Result<std::optional<ProjectedDefinition>> StructureStore::first_definition(uint64_t generation, std::string_view ns,
                                                                            std::string_view key) {
  // Per mapping row: the key's stored definitions, each kept when its block lies in the row.
  auto s = db->prepare(
      "SELECT d.byte+m.byte_delta,d.end+m.byte_delta,d.payload FROM mappings m CROSS JOIN definitions d CROSS JOIN "
      "blocks b WHERE m.generation=?1 AND d.generation=m.source_generation AND d.namespace=?2 AND d.key=?3 AND "
      "b.generation=d.generation AND b.id=d.block_id AND b.start>=m.source_from AND b.end<=m.source_to ORDER BY "
      "d.byte+m.byte_delta LIMIT 1");
  if (!s) return s.error();
  if (auto b = s->bind_all(generation, ns, key); !b) return b.error();
  auto st = s->step();
  if (!st) return st.error();
  if (!*st) return std::optional<ProjectedDefinition>{};
  return std::optional<ProjectedDefinition>(ProjectedDefinition{s->u64(0), s->u64(1), s->text(2)});
}

Result<std::optional<std::string>> StructureStore::projected_definition(uint64_t generation, std::string_view ns,
                                                                        std::string_view key) {
  auto found = first_definition(generation, ns, key);
  if (!found) return found.error();
  if (!*found) return std::optional<std::string>{};
  return std::optional<std::string>(std::move((*found)->payload));
}

Result<std::vector<std::pair<std::string, std::string>>> StructureStore::definition_keys_exhaustive(uint64_t walked,
                                                                                                    ChangeTask& t) {
  std::vector<std::pair<std::string, std::string>> keys;
  auto s = db->prepare("SELECT namespace,key FROM projected_definitions WHERE generation=?1 AND (?2=0 OR "
                       "(namespace,key)>(?3,?4)) GROUP BY namespace,key ORDER BY namespace,key LIMIT 64");
  if (!s) return s.error();
  std::string ns = t.definition_cursor ? t.definition_cursor->first : std::string();
  std::string key = t.definition_cursor ? t.definition_cursor->second : std::string();
  if (auto b = s->bind_all(walked, int64_t{t.definition_cursor ? 1 : 0}, ns, key); !b) return b.error();
  for (;;) {
    auto st = s->step();
    if (!st) return st.error();
    if (!*st) break;
    keys.emplace_back(s->text(0), s->text(1));
  }
  return keys;
}

Result<std::optional<std::vector<std::pair<std::string, std::string>>>> StructureStore::definition_keys_by_sources(
    uint64_t walked, uint64_t other, ChangeTask& t) {
  using Keys = std::vector<std::pair<std::string, std::string>>;
  if (!t.places) {
    auto places = unshared_places(*db, walked, other);
    if (!places) return places.error();
    t.places = std::move(*places);
    t.place_index = 0;
    t.byte_cursor = 0;
    return std::optional<Keys>{};
  }
  if (t.place_index < t.places->size()) {
    // The keys defined in the current place, a bounded number of rows per call.
    const DefinitionPlace& p = (*t.places)[t.place_index];
    const int64_t from = std::max(p.from, static_cast<int64_t>(t.byte_cursor));
    std::vector<int64_t> bytes;
    auto read = [&](std::string_view sql, int64_t lo, int64_t hi) -> Result<void> {
      auto s = db->prepare(sql);
      if (!s) return s.error();
      if (auto b = s->bind_all(p.source, lo, hi); !b) return b;
      for (;;) {
        auto st = s->step();
        if (!st) return st.error();
        if (!*st) return {};
        t.place_keys.emplace(s->text(0), s->text(1));
        bytes.push_back(s->i64(2));
      }
    };
    if (auto r = read("SELECT namespace,key,byte FROM definitions WHERE generation=?1 AND byte>=?2 AND byte<=?3 "
                      "ORDER BY byte LIMIT 256",
                      from, p.to);
        !r)
      return r.error();
    if (bytes.size() < kPlaceRows) {
      ++t.place_index;
      t.byte_cursor = 0;
    } else if (bytes.front() != bytes.back()) {
      t.byte_cursor = static_cast<uint64_t>(bytes.back());  // its other rows come next time
    } else {
      // One block's definitions share its first byte: take all of them at once.
      if (auto r = read("SELECT namespace,key,byte FROM definitions WHERE generation=?1 AND byte>=?2 AND byte<=?3",
                        bytes.front(), bytes.front());
          !r)
        return r.error();
      t.byte_cursor = static_cast<uint64_t>(bytes.front()) + 1;
    }
    return std::optional<Keys>{};
  }
  Keys keys;
  auto it = t.definition_cursor ? t.place_keys.upper_bound(*t.definition_cursor) : t.place_keys.begin();
  for (; it != t.place_keys.end() && keys.size() < kKeyBatch; ++it) keys.push_back(*it);
  return std::optional<Keys>(std::move(keys));
}

}  // namespace kova::structure_index
