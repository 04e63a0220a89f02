/*
 * Answers lookups of a generation's headings and slugs from SQLite, either through projection
 * views or by asking the sources behind its mapping rows directly. The view form binds the
 * projected range straight into its statements. The per-row form keeps the mapping rows in memory,
 * moves a range into a source's stored coordinates, queries there, adds the row's shift to the
 * answers and merges them by projected byte. A slug held by the slug pages wins over the
 * provisional one stored with the heading. The per-row form must be loaded before its first query.
 */
#include "structure_index/heading_rows.h"

#include "records/engine.h"
#include "structure_index/mapping_rows.h"

#include <algorithm>
#include <limits>
#include <map>

namespace kova::structure_index {

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// SQLite integers are signed 64-bit, so larger values are cut to the maximum instead of turning
// negative. An open end given as UINT64_MAX becomes INT64_MAX and still works as an upper bound.
int64_t clamp(uint64_t v) { return v > static_cast<uint64_t>(kMax) ? kMax : static_cast<int64_t>(v); }


// Reads the columns by position, so a statement that feeds it must select them in the order of
// kColumns. A stored byte 40 with shift 100 comes out as byte 140. The line is held at zero
// because a negative sum would turn into a huge unsigned number.
HeadingRow heading_of(const Stmt& s, int64_t shift, int64_t line_shift) {
  return {static_cast<uint64_t>(s.i64(0) + shift), s.text(1), s.u64(2), s.u64(3), s.text(4), s.text(5),
          static_cast<uint64_t>(std::max<int64_t>(0, s.i64(6) + line_shift)), s.text(7)};
}

// The order is tied to the column numbers in heading_of; by_slug of the view form spells out the
// same order with a joined slug.
constexpr const char* kColumns = "byte,block_id,heading_index,level,title,slug,line,base";

// Through the projection views, as they are defined: the constraints apply to the projected
// byte, so each call reads every heading of each source.
class ViewReader final : public HeadingReader {
 public:
  ViewReader(Db& db, uint64_t generation) : db_(db), g_(generation) {}

  Result<std::vector<HeadingRow>> in_range(uint64_t from, uint64_t to, std::size_t limit) override {
    std::vector<HeadingRow> out;
    auto s = db_.prepare(std::string("SELECT ") + kColumns +
                         " FROM raw_headings WHERE generation=?1 AND byte>=?2 AND byte<?3 ORDER BY byte LIMIT ?4");
    if (!s) return s.error();
    // The bound values are already in generation coordinates, which is why the rows below are read
    // with a shift of zero.
    if (auto b = s->bind_all(g_, clamp(from), clamp(to), clamp(limit)); !b) return b.error();
    for (;;) {
      auto st = s->step();
      if (!st) return st.error();
      if (!*st) return out;
      out.push_back(heading_of(*s, 0, 0));
    }
  }
  Result<uint64_t> count(uint64_t from, uint64_t to) override {
    auto n = db_.scalar("SELECT COUNT(*) FROM raw_headings WHERE generation=?1 AND byte>=?2 AND byte<?3", g_,
                        clamp(from), clamp(to));
    if (!n) return n.error();
    return static_cast<uint64_t>(n->value_or(0));
  }
  Result<std::optional<std::string>> page_slug(uint64_t byte) override {
    return db_.scalar_text("SELECT slug FROM projected_slugs WHERE generation=?1 AND byte=?2", g_, clamp(byte));
  }
  // Goes from the slug to its projected bytes and from there to the headings at those bytes, so a
  // provisional slug alone does not match here.
  Result<std::vector<std::string>> bases_with_slug(const std::string& slug) override {
    std::vector<std::string> out;
    auto s = db_.prepare("SELECT h.base FROM projected_slugs s JOIN raw_headings h ON h.generation=s.generation AND "
                         "h.byte=s.byte WHERE s.generation=?1 AND s.slug=?2");
    if (!s) return s.error();
    if (auto b = s->bind_all(g_, slug); !b) return b.error();
    for (;;) {
      auto st = s->step();
      if (!st) return st.error();
      if (!*st) return out;
      out.push_back(s->text(0));
    }
  }
  // The dirty bases belong to the reading generation, so the same ?1 selects both the headings and
  // the slug_dirty rows.
  Result<std::optional<HeadingRow>> next_dirty(uint64_t from) override {
    auto s = db_.prepare(std::string("SELECT ") + kColumns +
                         " FROM raw_headings WHERE generation=?1 AND byte>=?2 AND base IN (SELECT base FROM "
                         "slug_dirty WHERE generation=?1) ORDER BY byte LIMIT 1");
    if (!s) return s.error();
    if (auto b = s->bind_all(g_, clamp(from)); !b) return b.error();
    auto st = s->step();
    if (!st) return st.error();
    if (!*st) return std::optional<HeadingRow>{};
    return std::optional<HeadingRow>(heading_of(*s, 0, 0));
  }
  Result<std::optional<uint64_t>> next_at_most(uint64_t byte, uint64_t level) override {
    return unsigned_scalar("SELECT MIN(byte) FROM raw_headings WHERE generation=?1 AND byte>?2 AND level<=?3", byte,
                           level);
  }
  Result<std::optional<uint64_t>> previous_below(uint64_t byte, uint64_t level) override {
    return unsigned_scalar("SELECT MAX(byte) FROM raw_headings WHERE generation=?1 AND byte<?2 AND level<?3", byte,
                           level);
  }
  Result<std::optional<HeadingRow>> by_id(const std::string& heading_id) override {
    // Compares the joined text of block id and index, so the key needs no parsing here. The
    // per-row form has to reject malformed indexes itself to give the same answers.
    return first(std::string("SELECT ") + kColumns +
                     " FROM raw_headings WHERE generation=?1 AND block_id||':'||heading_index=?2 LIMIT 1",
                 heading_id);
  }
  Result<std::optional<HeadingRow>> by_slug(const std::string& slug) override {
    // COALESCE puts the slug page's slug in the slug column when there is one, so the filter and
    // the returned row both use the shown slug. With several matches the lowest byte wins.
    return first("SELECT h.byte,h.block_id,h.heading_index,h.level,h.title,COALESCE(s.slug,h.slug),h.line,h.base "
                 "FROM raw_headings h LEFT JOIN projected_slugs s ON s.generation=h.generation AND s.byte=h.byte "
                 "WHERE h.generation=?1 AND COALESCE(s.slug,h.slug)=?2 ORDER BY h.byte LIMIT 1",
                 slug);
  }
  // Nothing is cached between calls, so there is nothing to refresh.
  Result<void> reload_slugs() override { return {}; }

 private:
  // Keeps three outcomes apart: a failed statement, no matching heading (an empty optional) and a
  // byte. MIN and MAX over no rows yield NULL, so "none" must not be read as byte 0.
  Result<std::optional<uint64_t>> unsigned_scalar(std::string_view sql, uint64_t byte, uint64_t level) {
    auto v = db_.scalar(sql, g_, clamp(byte), clamp(level));
    if (!v) return v.error();
    if (!*v) return std::optional<uint64_t>{};
    return std::optional<uint64_t>(static_cast<uint64_t>(**v));
  }
  Result<std::optional<HeadingRow>> first(std::string_view sql, const std::string& key) {
    auto s = db_.prepare(sql);
    if (!s) return s.error();
    if (auto b = s->bind_all(g_, key); !b) return b.error();
    auto st = s->step();
    if (!st) return st.error();
    if (!*st) return std::optional<HeadingRow>{};
    return std::optional<HeadingRow>(heading_of(*s, 0, 0));
  }

  Db& db_;
  uint64_t g_;
};

using Mapped = SourceRow;

// Per mapping row: each source is asked for its own rows by an index seek, and the answers are
// merged in the generation's byte order.
class RowReader final : public HeadingReader {
 public:
  RowReader(Db& db, uint64_t generation) : db_(db), g_(generation) {}

  // Must succeed before any query: with empty row lists every lookup would quietly find nothing.
  // HeadingReader::open calls it before handing the reader out.
  Result<void> load() {
    auto h = load_rows(db_, "mappings", g_);
    if (!h) return h.error();
    headings_ = std::move(*h);
    return reload_slugs();
  }
  Result<void> reload_slugs() override {
    auto s = load_rows(db_, "slug_mappings", g_);
    if (!s) return s.error();
    // Assigned only after the load succeeded, so a failed reload leaves the earlier slug rows in
    // use.
    slugs_ = std::move(*s);
    return {};
  }

  Result<std::vector<HeadingRow>> in_range(uint64_t from, uint64_t to, std::size_t limit) override {
    std::vector<HeadingRow> out;
    const int64_t a = clamp(from), b = clamp(to);
    for (const auto& r : headings_) {
      // The part of the range this row covers, in the source's own coordinates. An empty part
      // means the row has nothing to add, and the query is skipped.
      const auto [c, d] = r.stored(a, b);
      if (c >= d) continue;
      auto s = db_.prepare(std::string("SELECT ") + kColumns +
                           " FROM headings WHERE generation=?1 AND byte>=?2 AND byte<?3 ORDER BY byte LIMIT ?4");
      if (!s) return s.error();
      // The full limit goes to each source because one row alone may supply the whole page. With
      // limit 2, sources answering 10, 40 and 20, 30 merge to 10, 20, 30, 40 and are cut to 10,
      // 20.
      if (auto bound = s->bind_all(r.source, c, d, clamp(limit)); !bound) return bound.error();
      for (;;) {
        auto st = s->step();
        if (!st) return st.error();
        if (!*st) break;
        out.push_back(heading_of(*s, r.shift, r.line_shift));
      }
    }
    // Rows come in mapping order, not byte order, so the sort must precede the cut. Being stable,
    // it leaves headings at an equal byte in mapping row order.
    std::stable_sort(out.begin(), out.end(), [](const HeadingRow& x, const HeadingRow& y) { return x.byte < y.byte; });
    if (out.size() > limit) out.resize(limit);
    return out;
  }

  Result<uint64_t> count(uint64_t from, uint64_t to) override {
    uint64_t n = 0;
    for (const auto& r : headings_) {
      // Counts in stored coordinates and sums over the rows; a count needs no shift back.
      const auto [c, d] = r.stored(clamp(from), clamp(to));
      if (c >= d) continue;
      auto k = db_.scalar("SELECT COUNT(*) FROM headings WHERE generation=?1 AND byte>=?2 AND byte<?3", r.source, c, d);
      if (!k) return k.error();
      n += static_cast<uint64_t>(k->value_or(0));
    }
    return n;
  }

  Result<std::optional<std::string>> page_slug(uint64_t byte) override {
    const int64_t x = clamp(byte);
    for (const auto& r : slugs_) {
      // lo() and hi() bound the row in generation coordinates, with hi() exclusive, so they are
      // compared with the unshifted byte.
      if (x < r.lo() || x >= r.hi()) continue;
      // The source is asked at its stored byte: generation byte 250 under a row with shift 100 is
      // looked up as 150.
      auto s = db_.scalar_text("SELECT slug FROM heading_slugs WHERE generation=?1 AND byte=?2", r.source, x - r.shift);
      if (!s) return s.error();
      // A row that covers the byte but holds no slug there does not end the search; a later slug
      // row may still have one.
      if (*s) return s;
    }
    return std::optional<std::string>{};
  }

  // Needs `rows` in byte order, since the first and last one delimit the stretch that is read. The
  // result has one slug per row, in the same order.
  Result<std::vector<std::string>> shown_slugs(const std::vector<HeadingRow>& rows) override {
    std::vector<std::string> out;
    if (rows.empty()) return out;
    // As page_slug answers each byte: the first slug mapping row that holds a slug there.
    std::map<int64_t, std::string> found;
    // Subtracting -1 adds one with saturation, to include the last heading in the half-open range.
    // Headings at 100 and 300 give the range 100 to 301.
    const int64_t a = clamp(rows.front().byte), b = SourceRow::saturating_minus(clamp(rows.back().byte), -1);
    for (const auto& r : slugs_) {
      const auto [c, d] = r.stored(std::max(a, r.lo()), std::min(b, r.hi()));
      if (c >= d) continue;
      auto s = db_.prepare("SELECT byte,slug FROM heading_slugs WHERE generation=?1 AND byte>=?2 AND byte<?3");
      if (!s) return s.error();
      if (auto bound = s->bind_all(r.source, c, d); !bound) return bound.error();
      for (;;) {
        auto st = s->step();
        if (!st) return st.error();
        if (!*st) break;
        // emplace leaves an existing entry alone, so the earliest slug row keeps its precedence,
        // as in page_slug. Assigning with [] would let the last row win.
        found.emplace(s->i64(0) + r.shift, s->text(1));
      }
    }
    out.reserve(rows.size());
    for (const auto& h : rows) {
      auto it = found.find(clamp(h.byte));
      // A heading without a slug-page slug shows its provisional one, the same fallback as
      // shown_slug.
      out.push_back(it == found.end() ? h.slug : it->second);
    }
    return out;
  }

  // Slugs and headings are mapped by separate row lists, possibly from different sources. The
  // generation byte is the common ground: slug_places yields it, and each heading row that covers
  // it turns it back into its own stored byte.
  Result<std::vector<std::string>> bases_with_slug(const std::string& slug) override {
    std::vector<std::string> out;
    auto places = slug_places(slug);
    if (!places) return places.error();
    for (const int64_t x : *places) {
      for (const auto& h : headings_) {
        if (x < h.lo() || x >= h.hi()) continue;
        auto s = db_.prepare("SELECT base FROM headings WHERE generation=?1 AND byte=?2");
        if (!s) return s.error();
        if (auto bound = s->bind_all(h.source, x - h.shift); !bound) return bound.error();
        for (;;) {
          auto st = s->step();
          if (!st) return st.error();
          if (!*st) break;
          out.push_back(s->text(0));
        }
      }
    }
    return out;
  }

  Result<std::optional<uint64_t>> next_at_most(uint64_t byte, uint64_t level) override {
    // nearest compares with a strict "below", so "at most level" is passed as level plus one:
    // level 2 becomes below 3 and finds levels 1 and 2.
    return nearest(byte, SourceRow::saturating_minus(clamp(level), -1), true);
  }
  Result<std::optional<uint64_t>> previous_below(uint64_t byte, uint64_t level) override {
    return nearest(byte, clamp(level), false);
  }

  Result<std::optional<HeadingRow>> by_id(const std::string& heading_id) override {
    // "block:index" with the index as SQLite writes an integer.
    const auto colon = heading_id.rfind(':');
    if (colon == std::string::npos) return std::optional<HeadingRow>{};
    const std::string block = heading_id.substr(0, colon), index = heading_id.substr(colon + 1);
    // At most 18 digits always fit in a signed 64-bit value, so std::stoll below cannot throw.
    // "07" is turned away because SQLite writes 7 as "7", and the view form compares that text.
    if (index.empty() || index.size() > 18 || index.find_first_not_of("0123456789") != std::string::npos ||
        (index.size() > 1 && index[0] == '0'))
      return std::optional<HeadingRow>{};
    std::optional<HeadingRow> best;
    for (const auto& r : headings_) {
      auto s = db_.prepare(std::string("SELECT ") + kColumns +
                           " FROM headings WHERE generation=?1 AND block_id=?2 AND heading_index=?3");
      if (!s) return s.error();
      if (auto b = s->bind_all(r.source, block, std::stoll(index)); !b) return b.error();
      for (;;) {
        auto st = s->step();
        if (!st) return st.error();
        if (!*st) break;
        // The lookup by block searches the whole source, while the row maps only a slice of it.
        // Headings outside from and to are not part of this generation through this row.
        if (s->i64(0) < r.from || s->i64(0) >= r.to) continue;
        HeadingRow h = heading_of(*s, r.shift, r.line_shift);
        // A source may be mapped by several rows, so the same heading can turn up at different
        // places; the lowest generation byte is kept.
        if (!best || h.byte < best->byte) best = std::move(h);
      }
    }
    return best;
  }

  // Works in two passes, first over headings whose slug page gives this slug, then over headings
  // whose provisional slug matches and has not been replaced. Both feed `consider`, which keeps
  // the lowest byte, so the order of the passes does not affect the result.
  Result<std::optional<HeadingRow>> by_slug(const std::string& slug) override {
    std::optional<HeadingRow> best;
    auto consider = [&](HeadingRow h) {
      if (!best || h.byte < best->byte) best = std::move(h);
    };
    // Headings the slug pages give this slug.
    auto places = slug_places(slug);
    if (!places) return places.error();
    for (const int64_t x : *places) {
      auto h = at(static_cast<uint64_t>(x));
      if (!h) return h.error();
      // The slug pages can hold a slug at a byte where no heading is mapped; such a place is
      // passed over.
      if (!*h) continue;
      auto shown = page_slug(static_cast<uint64_t>(x));  // an earlier page may hold this byte
      if (!shown) return shown.error();
      if (*shown != slug) continue;
      (*h)->slug = slug;
      consider(std::move(**h));
    }
    // Headings without a slug-page slug keep their provisional one.
    for (const auto& r : headings_) {
      auto s = db_.prepare(std::string("SELECT ") + kColumns + " FROM headings WHERE generation=?1 AND slug=?2");
      if (!s) return s.error();
      if (auto b = s->bind_all(r.source, slug); !b) return b.error();
      auto st = s->step();
      if (!st) return st.error();
      if (!*st || s->i64(0) < r.from || s->i64(0) >= r.to) continue;
      HeadingRow h = heading_of(*s, r.shift, r.line_shift);
      auto page = page_slug(h.byte);
      if (!page) return page.error();
      // A heading with a slug-page slug is left out here: if that slug is the one sought, the
      // first pass has dealt with it, and otherwise its provisional slug is no longer shown.
      if (!*page) consider(std::move(h));
    }
    return best;
  }

  Result<std::optional<HeadingRow>> next_dirty(uint64_t from) override {
    // Per row and dirty base one seek for the first heading of that base; the earliest wins.
    std::optional<std::pair<int64_t, const Mapped*>> best;
    for (const auto& r : headings_) {
      // The best byte so far is the upper end for later rows, so they can only answer with
      // something earlier. With a best of 500, a row that starts at 600 is skipped without a
      // query.
      const auto [c, d] = r.stored(clamp(from), best ? best->first : kMax);
      if (c >= d) continue;
      // Two generations are bound: slug_dirty is keyed by the reading generation, headings by the
      // row's source. A base without a heading in the range gives NULL, which MIN ignores.
      auto b = db_.scalar(
          "SELECT MIN((SELECT h.byte FROM headings h WHERE h.generation=?2 AND h.base=d.base AND h.byte>=?3 AND "
          "h.byte<?4 ORDER BY h.byte LIMIT 1)) FROM slug_dirty d WHERE d.generation=?1",
          g_, r.source, c, d);
      if (!b) return b.error();
      // Also keeps the row that answered, since its shift is needed to get back to the stored
      // byte. The pointer stays valid because headings_ is not changed during the call.
      if (*b && (!best || **b + r.shift < best->first)) best = std::pair{**b + r.shift, &r};
    }
    if (!best) return std::optional<HeadingRow>{};
    const Mapped& r = *best->second;
    auto s = db_.prepare(std::string("SELECT ") + kColumns +
                         " FROM headings WHERE generation=?1 AND byte=?2 AND base IN (SELECT base FROM slug_dirty "
                         "WHERE generation=?3) LIMIT 1");
    if (!s) return s.error();
    if (auto bound = s->bind_all(r.source, best->first - r.shift, g_); !bound) return bound.error();
    auto st = s->step();
    if (!st) return st.error();
    if (!*st) return storage_error("dirty heading vanished");
    return std::optional<HeadingRow>(heading_of(*s, r.shift, r.line_shift));
  }

 private:
  // The nearest heading after (forward) or before `byte` whose level is below `below`. Each row's
  // walk stops at the best answer found so far.
  Result<std::optional<uint64_t>> nearest(uint64_t byte, int64_t below, bool forward) {
    std::optional<int64_t> best;
    for (const auto& r : headings_) {
      // Forward searches from byte + 1 up to the best answer, backward from just after the best
      // answer up to `byte`. Going forward from 100 with a best of 180, the next row is asked for
      // 101 to 180, the end excluded.
      const auto [c, d] = forward ? r.stored(SourceRow::saturating_minus(clamp(byte), -1), best ? *best : kMax)
                                  : r.stored(best ? *best + 1 : 0, clamp(byte));
      if (c >= d) continue;
      auto b = db_.scalar(forward ? "SELECT byte FROM headings WHERE generation=?1 AND byte>=?2 AND byte<?3 AND "
                                    "level<?4 ORDER BY byte LIMIT 1"
                                  : "SELECT byte FROM headings WHERE generation=?1 AND byte>=?2 AND byte<?3 AND "
                                    "level<?4 ORDER BY byte DESC LIMIT 1",
                          r.source, c, d, below);
      if (!b) return b.error();
      // Needs no comparison: the narrowed range already excludes anything that is not nearer than
      // the previous best.
      if (*b) best = **b + r.shift;
    }
    if (!best) return std::optional<uint64_t>{};
    return std::optional<uint64_t>(static_cast<uint64_t>(*best));
  }

  // Where the slug pages hold `slug`, in slug mapping row order. A slug is unique within its
  // page, so each source is asked once however many rows map it.
  Result<std::vector<int64_t>> slug_places(const std::string& slug) {
    std::vector<int64_t> out;
    // Also remembers sources that do not hold the slug, as an empty optional, so they are not
    // asked again either.
    std::map<uint64_t, std::optional<int64_t>> found;
    for (const auto& r : slugs_) {
      auto it = found.find(r.source);
      if (it == found.end()) {
        auto b = db_.scalar("SELECT byte FROM heading_slugs WHERE generation=?1 AND slug=?2", r.source, slug);
        if (!b) return b.error();
        it = found.emplace(r.source, *b).first;
      }
      const auto& b = it->second;
      // One stored byte can appear at several places. A slug at stored byte 40, with two rows
      // mapping 0 to 100 at shifts 0 and 500, yields 40 and 540.
      if (b && *b >= r.from && *b < r.to) out.push_back(*b + r.shift);
    }
    return out;
  }

  Db& db_;
  uint64_t g_;
  std::vector<Mapped> headings_, slugs_;
};

}  // namespace

// A per-row reader whose mapping rows fail to load is not handed out; the caller gets the error
// instead of a reader that would find nothing.
Result<std::unique_ptr<HeadingReader>> HeadingReader::open(Db& db, uint64_t generation, bool exhaustive) {
  if (exhaustive) return std::unique_ptr<HeadingReader>(std::make_unique<ViewReader>(db, generation));
  auto rows = std::make_unique<RowReader>(db, generation);
  if (auto r = rows->load(); !r) return r.error();
  return std::unique_ptr<HeadingReader>(std::move(rows));
}

// The keys are written in the order they appear in the text. heading_item_size counts the same
// keys, so a key added or renamed here has to be changed there too.
void put_heading(nlohmann::ordered_json& item, const HeadingRow& h, std::string slug) {
  item["blockId"] = h.block_id;
  item["blockHeadingIndex"] = h.heading_index;
  item["level"] = h.level;
  item["title"] = h.title;
  item["id"] = std::move(slug);
  item["byte"] = h.byte;
  item["line"] = h.line;
}

namespace {
// Counts decimal digits by dividing until one is left: 1234 goes through 123 and 12 to 1 and gives
// 4, and 0 gives 1.
std::size_t decimal_size(uint64_t v) {
  std::size_t n = 1;
  for (; v >= 10; v /= 10) ++n;
  return n;
}
}  // namespace

std::optional<std::size_t> heading_item_size(const HeadingRow& h, const std::string& slug) {
  using records::engine::escaped_size;
  using records::engine::valid_utf8;
  if (!valid_utf8(h.block_id) || !valid_utf8(h.title) || !valid_utf8(slug)) return std::nullopt;
  // The fixed text of an item without its values, 73 bytes. It has no quotes around the three
  // texts, so escaped_size has to account for them.
  constexpr std::size_t kFrame =
      std::string_view(R"({"blockId":,"blockHeadingIndex":,"level":,"title":,"id":,"byte":,"line":})").size();
  return kFrame + escaped_size(h.block_id) + escaped_size(h.title) + escaped_size(slug) +
         decimal_size(h.heading_index) + decimal_size(h.level) + decimal_size(h.byte) + decimal_size(h.line);
}

Result<std::optional<HeadingRow>> HeadingReader::at(uint64_t byte) {
  // Asks for a range one byte wide. At UINT64_MAX adding one would wrap to 0, so the range is left
  // empty and nothing is found.
  auto rows = in_range(byte, byte == UINT64_MAX ? byte : byte + 1, 1);
  if (!rows) return rows.error();
  if (rows->empty()) return std::optional<HeadingRow>{};
  return std::optional<HeadingRow>(std::move(rows->front()));
}

Result<std::optional<HeadingRow>> HeadingReader::after(uint64_t byte) {
  // Nothing can follow the largest offset, and byte + 1 would wrap to 0 and return the first
  // heading of the generation.
  if (byte == UINT64_MAX) return std::optional<HeadingRow>{};
  auto rows = in_range(byte + 1, UINT64_MAX, 1);
  if (!rows) return rows.error();
  if (rows->empty()) return std::optional<HeadingRow>{};
  return std::optional<HeadingRow>(std::move(rows->front()));
}

Result<std::string> HeadingReader::shown_slug(const HeadingRow& h) {
  auto s = page_slug(h.byte);
  if (!s) return s.error();
  return s->value_or(h.slug);
}

// The plain form with one slug lookup per heading. A reader that can fetch a whole stretch
// overrides it and must return the same slugs in the same order; the first failure discards the
// partial list.
Result<std::vector<std::string>> HeadingReader::shown_slugs(const std::vector<HeadingRow>& rows) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const auto& h : rows) {
    auto s = shown_slug(h);
    if (!s) return s.error();
    out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace kova::structure_index
