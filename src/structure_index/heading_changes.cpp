// The heading phases of a change set without walking the whole document. A heading of one
// generation is surely found in the other when, at its place, both generations take their
// heading rows and slug rows from the same stored rows; only the stretches where the sources
// differ (the edited text, slugs assigned anew) are compared heading by heading.
#include <algorithm>

#include "structure_index/mapping_rows.h"
#include "structure_index/store.h"

namespace kova::structure_index {

namespace {

constexpr std::size_t kHeadingBatch = 64;
// Rows of a source range kept as single points.
constexpr std::size_t kPointLimit = 64;


struct Sources {
  std::vector<SourceRow> headings, slugs;
};

// The (source, shift) pairs of the rows covering all of [a, b), sorted.
using Cover = std::vector<std::pair<uint64_t, int64_t>>;

Cover cover(const std::vector<SourceRow>& rows, int64_t a, int64_t b, int64_t delta = 0) {
  Cover out;
  for (const auto& r : rows)
    if (r.lo() <= a && b <= r.hi()) out.emplace_back(r.source, r.shift + delta);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<int64_t> breakpoints(const Sources& s) {
  std::vector<int64_t> out;
  for (const auto* rows : {&s.headings, &s.slugs})
    for (const auto& r : *rows) {
      out.push_back(r.lo());
      out.push_back(r.hi());
    }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}


Result<Sources> load_sources(Db& db, uint64_t generation) {
  auto h = load_rows(db, "mappings", generation);
  if (!h) return h.error();
  auto s = load_rows(db, "slug_mappings", generation);
  if (!s) return s.error();
  return Sources{std::move(*h), std::move(*s)};
}

// A row only matters where its source holds rows: one with few rows becomes one point per row,
// one with many is narrowed to the span from its first to its last row, and an empty one goes.
Result<std::vector<SourceRow>> narrowed(Db& db, const std::vector<SourceRow>& rows, std::string_view table) {
  std::vector<SourceRow> out;
  const std::string first = "SELECT byte FROM " + std::string(table) +
                            " WHERE generation=?1 AND byte>=?2 AND byte<?3 ORDER BY byte LIMIT ?4";
  const std::string last = "SELECT byte FROM " + std::string(table) +
                           " WHERE generation=?1 AND byte>=?2 AND byte<?3 ORDER BY byte DESC LIMIT 1";
  for (const auto& r : rows) {
    std::vector<int64_t> bytes;
    {
      auto s = db.prepare(first);
      if (!s) return s.error();
      if (auto b = s->bind_all(r.source, r.from, r.to, kPointLimit + 1); !b) return b.error();
      for (;;) {
        auto st = s->step();
        if (!st) return st.error();
        if (!*st) break;
        bytes.push_back(s->i64(0));
      }
    }
    if (bytes.size() <= kPointLimit) {
      for (int64_t b : bytes) out.push_back({r.source, b, b + 1, r.shift});
      continue;
    }
    auto end = db.scalar(last, r.source, r.from, r.to);
    if (!end) return end.error();
    out.push_back({r.source, bytes.front(), end->value_or(bytes.back()) + 1, r.shift});
  }
  return out;
}

Result<Sources> narrowed(Db& db, const Sources& s) {
  auto h = narrowed(db, s.headings, "headings");
  if (!h) return h.error();
  auto sl = narrowed(db, s.slugs, "heading_slugs");
  if (!sl) return sl.error();
  return Sources{std::move(*h), std::move(*sl)};
}

// Stretches of the walked generation holding headings that may not be found in the other one.
std::vector<std::pair<int64_t, int64_t>> suspect_stretches(const Sources& w, const Sources& o) {
  const auto bw = breakpoints(w);
  const auto bo = breakpoints(o);
  std::vector<std::pair<int64_t, int64_t>> out;
  auto add = [&](int64_t a, int64_t b) {
    if (a >= b) return;
    if (!out.empty() && out.back().second == a)
      out.back().second = b;
    else
      out.emplace_back(a, b);
  };
  for (std::size_t i = 0; i + 1 < bw.size(); ++i) {
    const int64_t a = bw[i], b = bw[i + 1];
    const Cover hw = cover(w.headings, a, b);
    if (hw.empty()) continue;  // no heading row can lie here
    const Cover sw = cover(w.slugs, a, b);
    std::vector<std::pair<int64_t, int64_t>> proven;
    const auto [source, shift] = hw.front();
    for (const auto& r : o.headings) {
      if (r.source != source) continue;
      const int64_t c = std::max(a - shift, r.from), d = std::min(b - shift, r.to);
      if (c >= d) continue;
      const int64_t delta = shift - r.shift;  // walked position minus other position
      std::vector<int64_t> cuts{c + shift};
      for (auto it = std::upper_bound(bo.begin(), bo.end(), c + r.shift); it != bo.end() && *it < d + r.shift; ++it)
        cuts.push_back(*it + delta);
      cuts.push_back(d + shift);
      for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        const int64_t u = cuts[k], v = cuts[k + 1];
        if (cover(o.headings, u - delta, v - delta, delta) == hw && cover(o.slugs, u - delta, v - delta, delta) == sw)
          proven.emplace_back(u, v);
      }
    }
    std::sort(proven.begin(), proven.end());
    int64_t pos = a;
    for (const auto& [u, v] : proven) {
      add(pos, u);
      pos = std::max(pos, v);
    }
    add(pos, b);
  }
  return out;
}

// The slugs the projection joins to a heading at `x`; empty when none (the heading's own applies).
Result<std::vector<std::string>> slugs_at(Db& db, const std::vector<SourceRow>& slugs, int64_t x) {
  std::vector<std::string> out;
  for (const auto& r : slugs) {
    if (x < r.lo() || x >= r.hi()) continue;
    auto s = db.scalar_text("SELECT slug FROM heading_slugs WHERE generation=?1 AND byte=?2", r.source, x - r.shift);
    if (!s) return s.error();
    if (*s) out.push_back(std::move(**s));
  }
  return out;
}

struct Heading {
  int64_t x = 0;
  std::string block_id;
  int64_t index = 0, level = 0;
  std::string title, slug;
};

// Whether the generation holds a heading with these values (its position aside).
Result<bool> holds(Db& db, const Sources& gen, const Heading& h, const std::string& slug) {
  for (const auto& r : gen.headings) {
    std::vector<Heading> found;
    {
      auto s = db.prepare(
          "SELECT byte,level,title,slug FROM headings WHERE generation=?1 AND block_id=?2 AND "
          "heading_index=?3");
      if (!s) return s.error();
      if (auto b = s->bind_all(r.source, h.block_id, h.index); !b) return b.error();
      for (;;) {
        auto st = s->step();
        if (!st) return st.error();
        if (!*st) break;
        const int64_t byte = s->i64(0);
        if (byte < r.from || byte >= r.to || s->i64(1) != h.level || s->text(2) != h.title) continue;
        found.push_back({byte + r.shift, {}, 0, 0, {}, s->text(3)});
      }
    }
    for (const auto& f : found) {
      auto slugs = slugs_at(db, gen.slugs, f.x);
      if (!slugs) return slugs.error();
      if (slugs->empty()) slugs->push_back(f.slug);
      if (std::find(slugs->begin(), slugs->end(), slug) != slugs->end()) return true;
    }
  }
  return false;
}

}  // namespace

Result<void> StructureStore::heading_phase_by_sources(uint64_t walked, uint64_t other, ChangeTask& t) {
  auto w = load_sources(*db, walked);
  if (!w) return w.error();
  auto o = load_sources(*db, other);
  if (!o) return o.error();
  if (!t.suspects) {
    auto ws = narrowed(*db, *w);
    if (!ws) return ws.error();
    auto os = narrowed(*db, *o);
    if (!os) return os.error();
    t.suspects = suspect_stretches(*ws, *os);
    t.suspect_index = 0;
    t.byte_cursor = 0;
    return {};
  }
  if (t.suspect_index >= t.suspects->size()) {
    t.next_phase();
    return {};
  }
  const auto [u, v] = (*t.suspects)[t.suspect_index];
  const int64_t lo = std::max(u, static_cast<int64_t>(t.byte_cursor));
  std::vector<Heading> rows;
  std::optional<int64_t> cutoff;  // every row at or before it has been read
  for (const auto& r : w->headings) {
    const int64_t from = std::max(r.from, lo - r.shift), to = std::min(r.to, v - r.shift);
    if (from >= to) continue;
    auto s = db->prepare(
        "SELECT byte,block_id,heading_index,level,title,slug FROM headings WHERE generation=?1 AND "
        "byte>=?2 AND byte<?3 ORDER BY byte LIMIT 64");
    if (!s) return s.error();
    if (auto b = s->bind_all(r.source, from, to); !b) return b.error();
    std::size_t n = 0;
    int64_t last = 0;
    for (;;) {
      auto st = s->step();
      if (!st) return st.error();
      if (!*st) break;
      ++n;
      last = s->i64(0) + r.shift;
      rows.push_back({last, s->text(1), s->i64(2), s->i64(3), s->text(4), s->text(5)});
    }
    if (n == kHeadingBatch) cutoff = cutoff ? std::min(*cutoff, last) : last;
  }
  if (cutoff) std::erase_if(rows, [&](const Heading& h) { return h.x > *cutoff; });
  std::stable_sort(rows.begin(), rows.end(), [](const Heading& a, const Heading& b) { return a.x < b.x; });
  for (const auto& h : rows) {
    if (auto c = check_cancelled(); !c) return c.error();
    auto slugs = slugs_at(*db, w->slugs, h.x);
    if (!slugs) return slugs.error();
    if (slugs->empty()) slugs->push_back(h.slug);
    for (const auto& slug : *slugs) {
      auto found = holds(*db, *o, h, slug);
      if (!found) return found.error();
      if (!*found) {
        t.outline_changed = true;
        t.next_phase();
        return {};
      }
    }
  }
  if (cutoff) {
    t.byte_cursor = static_cast<uint64_t>(*cutoff) + 1;
  } else {
    ++t.suspect_index;
    t.byte_cursor = 0;
  }
  return {};
}

}  // namespace kova::structure_index
