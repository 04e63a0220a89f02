// Outline views: a paged projection of one document's visible headings for
// one outline panel, built by an incremental scan that jumps over collapsed
// sections, shifted to a newer generation when no heading changed.
#include <algorithm>

#include "structure_index/heading_rows.h"
#include "structure_index/store.h"

namespace kova::structure_index {

namespace {
using Kind = StructureQuery::Kind;
// Charged against kPageBudget before the first row is added, so the text of the rows themselves
// may fill only what remains of the budget.
constexpr std::size_t kOutlineStart = 4096;

// Both writers of default_level pass through here. A requested 0 becomes 1, which folds every
// heading that has no override; a 9 becomes 6, which folds only headings of level 6.
uint64_t clamp_level(uint64_t level) { return std::clamp<uint64_t>(level, 1, 6); }

// Key of a heading in outline_folds: block "b7" with index 2 gives "b7:2". An OutlineFold query
// stores its heading id as received, so it has to arrive in exactly this form or collapsed() won't
// find the override.
std::string heading_id(const HeadingRow& h) { return h.block_id + ":" + std::to_string(h.heading_index); }

// A view's fold state and how its headings fold.
struct Folding {
  std::string view;
  // Headings at this level or deeper start folded: with 2, level 1 is open and levels 2 to 6 are
  // collapsed.
  uint64_t default_level = 1;
  // When false, level 1 headings count as expanded whatever outline_folds says about them.
  bool fold_root = true;

  // Three rules in order of strength: the root exemption, then a stored override, then the default
  // level. A stored 0 is an answer of its own and opens a heading that default_level would fold.
  // Past the root exemption, each call costs one query.
  Result<bool> collapsed(Db& db, const HeadingRow& h) const {
    if (!fold_root && h.level <= 1) return false;
    auto f = db.scalar("SELECT collapsed FROM outline_folds WHERE view_id=?1 AND heading_id=?2", view, heading_id(h));
    if (!f) return f.error();
    return *f ? **f != 0 : h.level >= default_level;
  }
};

// Where a scan goes on after a row at `h`: past it, and past its section when it is collapsed.
Result<uint64_t> scan_after(HeadingReader& headings, const HeadingRow& h, bool collapsed, uint64_t total) {
  // Searches include their start byte, so the scan must step one past this heading or it would
  // find it again.
  if (!collapsed) return h.byte + 1;
  // The section ends at the next heading of the same or a smaller level. A collapsed level 2
  // heading at byte 100 with the next level 1 or 2 heading at 900 sends the scan to 900, leaving
  // out deeper ones between; with no such heading the scan goes to the document's end.
  auto end = headings.next_at_most(h.byte, h.level);
  if (!end) return end.error();
  // At least one byte further on, so a scan loop makes progress whatever end was found.
  return std::max<uint64_t>(h.byte + 1, end->value_or(total));
}
}  // namespace

// Answers OutlinePosition here and hands all other outline queries to outline_page. A position
// query first runs an ordinary page query for its side effects: the ownership check, the catch-up
// with the generation and one more stretch of the scan.
Result<void> StructureStore::outline_request(const StructureIdentity& id, const StructureQuery& q,
                                             StructurePage& page) {
  if (q.kind == Kind::OutlinePosition) {
    StructureQuery scan;
    scan.kind = Kind::OutlinePage;
    scan.view_id = q.view_id;
    const std::size_t before = page.items.size();
    if (auto r = outline_page(id, scan, page); !r) return r;
    // The scan's own page item isn't part of the answer; the caller gets only the position item.
    page.items.resize(before);
    const uint64_t g = id.index_generation;
    // Stays the target when the heading id is no longer found, and also when the parent is asked
    // for but no shallower heading comes before it.
    uint64_t target = q.fallback_byte;
    {
      auto headings = HeadingReader::open(*db, g, exhaustive_slugs);
      if (!headings) return headings.error();
      auto found = (*headings)->by_id(q.heading_id);
      if (!found) return found.error();
      if (*found) {
        if (!q.parent) {
          target = (*found)->byte;
        } else {
          auto p = (*headings)->previous_below((*found)->byte, (*found)->level);
          if (!p) return p.error();
          if (*p) target = **p;
        }
      }
    }
    // Has to follow the outline_page call, which may have reset or shifted the view and moved
    // scan_byte. That call has also established that the view's row exists.
    auto s = db->prepare("SELECT scan_byte,complete FROM outline_views WHERE view_id=?1");
    if (!s) return s.error();
    if (auto b = s->bind_all(q.view_id); !b) return b;
    if (auto st = s->step(); !st) return st.error();
    const uint64_t scan_byte = s->u64(0);
    // Whether the answer is settled for this target, which can be sooner than the whole scan. Rows
    // are added in byte order, so with scan_byte 5000 nothing new can appear at or before 4200; a
    // target of 5000 is itself still unscanned and has to wait.
    const bool complete = s->i64(1) != 0 || target < scan_byte;
    Json item = Json::object();
    item["position"] = nullptr;
    if (complete) {
      // The last visible row at or before the target, so a heading hidden in a collapsed section
      // resolves to the visible heading that hides it. With rows at 0, 100 and 900, target 450
      // gives the row at 100. The position stays null when the target lies before the first row.
      auto pos = db->scalar("SELECT position FROM outline_rows WHERE view_id=?1 AND byte<=?2 ORDER BY byte DESC "
                            "LIMIT 1",
                            q.view_id, target);
      if (!pos) return pos.error();
      if (*pos) item["position"] = static_cast<uint64_t>(**pos);
    }
    item["complete"] = complete;
    page.items.push_back(std::move(item));
    return {};
  }
  return outline_page(id, q, page);
}

// Starts the projection over while keeping the folds. The rows must go because the scan numbers
// positions from 0 again, and the raised view_generation makes page queries that still carry the
// old number fail with outline-cursor-expired.
Result<void> StructureStore::reset_outline_view(const std::string& view, uint64_t generation) {
  if (auto r = db->run("DELETE FROM outline_rows WHERE view_id=?1", view); !r) return r;
  return db->run("UPDATE outline_views SET generation=?2,view_generation=view_generation+1,scan_byte=0,"
                 "visible_count=0,complete=0 WHERE view_id=?1",
                 view, generation);
}

Result<void> StructureStore::delete_outline_view(const std::string& view) {
  // The outline_views row goes last: ownership is read from it, so after a failure in an earlier
  // statement the view can still be found and released again.
  for (const char* sql : {"DELETE FROM outline_rows WHERE view_id=?1", "DELETE FROM outline_folds WHERE view_id=?1",
                          "DELETE FROM outline_views WHERE view_id=?1"})
    if (auto r = db->run(sql, view); !r) return r;
  return {};
}

// A view that is unknown, already released or owned by another document is left alone and reported
// as success, so releasing twice is no error.
Result<void> StructureStore::release_outline_view(const std::string& document, const std::string& view) {
  auto mine = outline_view_belongs(document, view);
  if (!mine) return mine.error();
  if (!*mine) return {};
  return delete_outline_view(view);
}

Result<bool> StructureStore::outline_view_belongs(const std::string& document, const std::string& view) {
  // Without a database there are no views, which is an answer and not an error.
  if (!db) return false;
  auto mine = db->scalar("SELECT EXISTS(SELECT 1 FROM outline_views WHERE document=?1 AND view_id=?2)", document, view);
  if (!mine) return mine.error();
  return mine->value_or(0) != 0;
}

// Moves the rows of a view to generation `to` without a new scan. True means they were moved;
// false means the change can't be carried over and the caller has to reset the view. No row of the
// view is written until every check has passed, so false leaves the projection as it was.
Result<bool> StructureStore::shift_outline_rows(const std::string& view, uint64_t from, uint64_t to, uint64_t total) {
  // The newer generation comes first, the one the changes are counted from second.
  auto set = changes_payload(to, from);
  if (!set) return set.error();
  const Json& j = *set;
  if (!j["invalidateAll"].is_boolean() || j["invalidateAll"].get<bool>() || !j["outlineChanged"].is_boolean() ||
      j["outlineChanged"].get<bool>() || !j["mappings"].is_array() || j["mappings"].size() > 16)
    return false;
  // Half-open byte ranges: the same stretch of text in the old and in the new generation.
  struct Range {
    int64_t old_from, old_to, new_from, new_to;
  };
  std::vector<Range> ranges;
  for (const auto& m : j["mappings"]) {
    if (!m.is_object() || !m.contains("fromByte") || !m.contains("toByte") || !m.contains("byteDelta")) return false;
    const Json &f = m["fromByte"], &t = m["toByte"], &d = m["byteDelta"];
    if (!f.is_number_integer() || !t.is_number_integer() || !d.is_number_integer()) return false;
    // An unsigned value above INT64_MAX would turn negative in the get<int64_t> below and pass as
    // a different offset.
    if (f.is_number_unsigned() && f.get<uint64_t>() > INT64_MAX) return false;
    if (t.is_number_unsigned() && t.get<uint64_t>() > INT64_MAX) return false;
    if (d.is_number_unsigned() && d.get<uint64_t>() > INT64_MAX) return false;
    int64_t fb = f.get<int64_t>(), tb = t.get<int64_t>(), db_ = d.get<int64_t>(), nf = 0, nt = 0;
    // Rejects negative, empty and reversed ranges.
    if (fb < 0 || fb >= tb) return false;
    // Range 100 to 400 with delta -30 becomes 70 to 370. The sums are checked because an overflow
    // of signed integers is undefined.
    if (__builtin_add_overflow(fb, db_, &nf) || __builtin_add_overflow(tb, db_, &nt)) return false;
    // The new range has to lie within 0 to total; testing total against INT64_MAX first keeps its
    // cast from changing the value.
    if (nf < 0 || total > static_cast<uint64_t>(INT64_MAX) || nt > static_cast<int64_t>(total)) return false;
    ranges.push_back({fb, tb, nf, nt});
  }
  // Once sorted by old start, comparing neighbours is enough to find an overlap.
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
    return std::tie(a.old_from, a.old_to, a.new_from, a.new_to) < std::tie(b.old_from, b.old_to, b.new_from, b.new_to);
  });
  // Besides overlaps this refuses ranges that changed places: 0-100 moved to 200-300 and 100-200
  // moved to 0-100 fail, since 0 is below 300. The update below changes only bytes, so positions
  // stay right only if the order of the text is kept.
  for (std::size_t i = 1; i < ranges.size(); ++i)
    if (ranges[i].old_from < ranges[i - 1].old_to || ranges[i].new_from < ranges[i - 1].new_to) return false;
  // The unsorted array will do for SQL: the ranges are disjoint by now, so a byte falls into one
  // of them at most.
  const std::string mappings = j["mappings"].dump();
  auto headings = HeadingReader::open(*db, to, exhaustive_slugs);
  if (!headings) return headings.error();
  // Every heading of the new generation must lie in a new range: none in the gaps between them.
  {
    std::vector<std::pair<int64_t, int64_t>> taken;
    for (const auto& m : ranges) taken.emplace_back(m.new_from, m.new_to);
    std::sort(taken.begin(), taken.end());
    int64_t gap = 0;
    // An end marker that makes the loop also test the stretch after the last range. With ranges
    // 0-500 and 700-900 it looks at 500-700 and at everything from 900 on.
    taken.emplace_back(INT64_MAX, INT64_MAX);
    for (const auto& [lo, hi] : taken) {
      if (gap < lo) {
        // A single heading is enough to refuse the shift, hence the limit of 1.
        auto in_gap = (*headings)->in_range(static_cast<uint64_t>(gap), static_cast<uint64_t>(lo), 1);
        if (!in_gap) return in_gap.error();
        if (!in_gap->empty()) return false;
      }
      gap = std::max(gap, hi);
    }
  }
  // And every row of the view in an old range.
  auto uncovered = db->scalar(
      "SELECT EXISTS(SELECT 1 FROM outline_rows r WHERE r.view_id=?2 AND NOT EXISTS(SELECT 1 FROM json_each(?1) m "
      "WHERE r.byte>=json_extract(m.value,'$.fromByte') AND r.byte<json_extract(m.value,'$.toByte')))",
      mappings, view);
  if (!uncovered) return uncovered.error();
  // For a row outside all ranges the subquery of the update would find no mapping and set its byte
  // to NULL.
  if (uncovered->value_or(0) != 0) return false;
  // Row bytes, generation and scan_byte change together; a view marked with the new generation but
  // holding old bytes would never be shifted again. Folds need no change, being keyed by heading
  // id and not by byte.
  auto r = in_transaction(*db, [&]() -> Result<void> {
    if (auto u = db->run("UPDATE outline_rows AS r SET byte=(SELECT r.byte+json_extract(m.value,'$.byteDelta') FROM "
                         "json_each(?2) m WHERE r.byte>=json_extract(m.value,'$.fromByte') AND "
                         "r.byte<json_extract(m.value,'$.toByte') LIMIT 1) WHERE r.view_id=?1",
                         view, mappings);
        !u)
      return u;
    // A view without rows scans from the beginning.
    uint64_t scan = 0;
    Folding folding{view};
    std::optional<uint64_t> last;
    {
      // The old scan_byte isn't moved by a delta. It is worked out again from the last row by the
      // same rule the page scan applies after inserting a row.
      auto s = db->prepare("SELECT r.byte,v.default_level,v.fold_root FROM outline_rows r JOIN outline_views v ON "
                           "v.view_id=r.view_id WHERE r.view_id=?1 ORDER BY r.position DESC LIMIT 1");
      if (!s) return s.error();
      if (auto b = s->bind_all(view); !b) return b;
      auto st = s->step();
      if (!st) return st.error();
      if (*st) {
        last = s->u64(0);
        folding.default_level = s->u64(1);
        folding.fold_root = s->i64(2) != 0;
      }
    }
    if (last) {
      auto h = (*headings)->at(*last);
      if (!h) return h.error();
      if (*h) {
        auto collapsed = folding.collapsed(*db, **h);
        if (!collapsed) return collapsed.error();
        auto next = scan_after(**headings, **h, *collapsed, total);
        if (!next) return next.error();
        scan = *next;
      }
    }
    // view_generation, visible_count and complete are kept, so the positions a caller holds stay
    // valid across a shift.
    return db->run("UPDATE outline_views SET generation=?2,scan_byte=?3 WHERE view_id=?1", view, to, scan);
  });
  if (!r) return r.error();
  return true;
}

// OutlineOpen creates a view; every other kind first has to name a view of this document. Fold,
// level and root changes record the new state and reset the projection, release deletes it, and a
// page query runs on through catch-up, scan, row listing and the summary flags.
Result<void> StructureStore::outline_page(const StructureIdentity& id, const StructureQuery& q, StructurePage& page) {
  const uint64_t g = id.index_generation;
  if (q.kind == Kind::OutlineOpen) {
    auto view = db->scalar_text("SELECT lower(hex(randomblob(16)))");
    if (!view) return view.error();
    // Opening scans nothing; rows appear with the first page or position query on a generation
    // that is ready.
    if (auto r = db->run("INSERT INTO outline_views(view_id,document,default_level,generation,view_generation) "
                         "VALUES(?1,?2,?3,?4,0)",
                         **view, id.document_id, clamp_level(q.level), g);
        !r)
      return r;
    Json item = Json::object();
    item["viewId"] = **view;
    item["viewGeneration"] = 0;
    page.items.push_back(std::move(item));
    return {};
  }
  // The document is part of the test, so a view of another document gets the same answer as a
  // released one.
  auto owned = db->scalar("SELECT EXISTS(SELECT 1 FROM outline_views WHERE view_id=?1 AND document=?2)", q.view_id,
                          id.document_id);
  if (!owned) return owned.error();
  if (owned->value_or(0) == 0)
    return SessionError::make("outline-view-expired", "大纲视图已释放或不属于当前文档");
  switch (q.kind) {
    case Kind::OutlineFold:
      // An expanded heading is stored as 0 rather than having its override deleted, since it must
      // stay open even where the default level would fold it.
      if (auto r = db->run("INSERT OR REPLACE INTO outline_folds VALUES(?1,?2,?3)", q.view_id, q.heading_id,
                           int64_t{q.collapsed ? 1 : 0});
          !r)
        return r;
      return reset_outline_view(q.view_id, g);
    case Kind::OutlineLevel:
      // A new default level discards the folds of single headings, so the whole view follows the
      // new level.
      if (auto r = db->run("DELETE FROM outline_folds WHERE view_id=?1", q.view_id); !r) return r;
      if (auto r = db->run("UPDATE outline_views SET default_level=?2 WHERE view_id=?1", q.view_id,
                           clamp_level(q.level));
          !r)
        return r;
      return reset_outline_view(q.view_id, g);
    case Kind::OutlineFoldRoot:
      return in_transaction(*db, [&]() -> Result<void> {
        // The row is found only if the stored serial is lower than the query's: with 5 stored, 4
        // and 5 are ignored as late or repeated requests and 6 is applied. Ignored requests still
        // report success.
        auto old = db->scalar("SELECT fold_root FROM outline_views WHERE view_id=?1 AND fold_policy_serial<?2",
                              q.view_id, q.serial);
        if (!old) return old.error();
        if (!*old) return {};
        // The serial is saved even when fold_root stays the same, so requests with a lower serial
        // remain ignored.
        if (auto r = db->run("UPDATE outline_views SET fold_root=?2,fold_policy_serial=?3 WHERE view_id=?1",
                             q.view_id, int64_t{q.fold_root ? 1 : 0}, q.serial);
            !r)
          return r;
        // Resetting only on a real change keeps the caller's positions and view_generation usable.
        if ((**old != 0) != q.fold_root) return reset_outline_view(q.view_id, g);
        return {};
      });
    case Kind::OutlineRelease:
      return delete_outline_view(q.view_id);
    default:
      break;
  }

  // OutlinePage: catch up with the generation first.
  auto at = db->scalar("SELECT generation FROM outline_views WHERE view_id=?1", q.view_id);
  if (!at) return at.error();
  const uint64_t view_gen_at = static_cast<uint64_t>(at->value_or(0));
  if (view_gen_at != g) {
    // A shift keeps view_generation; the reset raises it, so a query carrying the old number then
    // fails the check below.
    auto shifted = shift_outline_rows(q.view_id, view_gen_at, g, page.total);
    if (!shifted) return shifted.error();
    if (!*shifted)
      if (auto r = reset_outline_view(q.view_id, g); !r) return r;
  }
  uint64_t view_generation, scan_byte, visible, default_level;
  bool complete, fold_root;
  {
    // Read after the catch-up, which may have changed any of these columns.
    auto s = db->prepare("SELECT view_generation,scan_byte,visible_count,complete,default_level,fold_root FROM "
                         "outline_views WHERE view_id=?1");
    if (!s) return s.error();
    if (auto b = s->bind_all(q.view_id); !b) return b;
    if (auto st = s->step(); !st) return st.error();
    view_generation = s->u64(0);
    scan_byte = s->u64(1);
    visible = s->u64(2);
    complete = s->i64(3) != 0;
    default_level = s->u64(4);
    fold_root = s->i64(5) != 0;
  }
  // Positions counted in an older projection would name other headings now. A query without a
  // number skips the check.
  if (q.view_generation && *q.view_generation != view_generation)
    return SessionError::make("outline-cursor-expired", "折叠投影已变化，请重新定位当前视图");
  auto opened = HeadingReader::open(*db, g, exhaustive_slugs);
  if (!opened) return opened.error();
  HeadingReader& headings = **opened;
  const Folding folding{q.view_id, default_level, fold_root};
  // A generation that isn't ready adds no rows, though rows already stored are still listed below.
  if (!complete && page.state == "ready") {
    auto r = in_transaction(*db, [&]() -> Result<void> {
      // Each query adds up to 256 rows, whatever position it asks for, so a long outline completes
      // over several queries. With exactly 256 visible headings the loop ends before it sees that
      // none is left, and `complete` follows with the next query.
      for (int i = 0; i < 256; ++i) {
        auto next = headings.in_range(scan_byte, UINT64_MAX, 1);
        if (!next) return next.error();
        if (next->empty()) {
          complete = true;
          break;
        }
        const HeadingRow& h = next->front();
        auto collapsed = folding.collapsed(*db, h);
        if (!collapsed) return collapsed.error();
        // `visible` is also the next position, which keeps positions without gaps from 0 in byte
        // order.
        if (auto w = db->run("INSERT INTO outline_rows VALUES(?1,?2,?3)", q.view_id, visible, h.byte); !w) return w;
        ++visible;
        auto after = scan_after(headings, h, *collapsed, page.total);
        if (!after) return after.error();
        scan_byte = *after;
      }
      // Belongs in the transaction of the inserts: if the rows were kept but scan_byte was not,
      // the next query would add the same headings again.
      return db->run("UPDATE outline_views SET scan_byte=?2,visible_count=?3,complete=?4 WHERE view_id=?1", q.view_id,
                     scan_byte, visible, int64_t{complete ? 1 : 0});
    });
    if (!r) return r;
  }
  Json rows = Json::array();
  {
    std::vector<std::pair<uint64_t, uint64_t>> listed;  // (position, byte)
    {
      auto s = db->prepare("SELECT position,byte FROM outline_rows WHERE view_id=?1 AND position>=?2 ORDER BY "
                           "position LIMIT 256");
      if (!s) return s.error();
      if (auto b = s->bind_all(q.view_id, q.from); !b) return b;
      for (;;) {
        auto st = s->step();
        if (!st) return st.error();
        if (!*st) break;
        listed.emplace_back(s->u64(0), s->u64(1));
      }
    }
    std::size_t used = kOutlineStart;
    for (const auto& [position, byte] : listed) {
      auto found = headings.at(byte);
      if (!found) return found.error();
      if (!*found) continue;  // a row whose byte names no heading is left out
      const HeadingRow& h = **found;
      auto slug = headings.shown_slug(h);
      if (!slug) return slug.error();
      auto collapsed = folding.collapsed(*db, h);
      if (!collapsed) return collapsed.error();
      auto parent = headings.previous_below(h.byte, h.level);
      if (!parent) return parent.error();
      auto next = headings.after(h.byte);
      if (!next) return next.error();
      auto end = headings.next_at_most(h.byte, h.level);
      if (!end) return end.error();
      Json row = Json::object();
      row["position"] = position;
      put_heading(row, h, std::move(*slug));
      row["collapsed"] = *collapsed;
      row["parentByte"] = *parent ? Json(**parent) : Json(nullptr);
      // Looks at the next heading of the document, not the next row, so a collapsed heading still
      // reports its children.
      row["hasChildren"] = *next && (*next)->level > h.level;
      row["toByte"] = end->value_or(page.total);
      used += row.dump().size();
      // The row that goes over budget is dropped and begins the caller's next page. As the first
      // row it has to be an error, because a page without rows would never let the caller get past
      // it.
      if (used > kPageBudget) {
        if (rows.empty())
          return SessionError::make("outline-item-too-large", "大纲标题超过单页预算，无法安全显示此项");
        break;
      }
      rows.push_back(std::move(row));
    }
  }
  Json item = Json::object();
  item["viewId"] = q.view_id;
  item["viewGeneration"] = view_generation;
  // Counts the rows scanned so far; it is final only when projectionComplete is true.
  item["visibleCount"] = visible;
  item["projectionComplete"] = complete;
  item["fromIndex"] = q.from;
  // Null means not worked out: only a page that starts at 0 pays for the walk below.
  item["hasCollapsed"] = nullptr;
  item["hasExpandable"] = nullptr;
  if (q.from == 0) {
    // One walk over the headings in order: a heading has children when the next one is deeper.
    bool has_collapsed = false, has_expandable = false;
    std::optional<HeadingRow> prev;
    uint64_t from = 0;
    for (bool more = true; more && !(has_collapsed && has_expandable);) {
      auto batch = headings.in_range(from, UINT64_MAX, 512);
      if (!batch) return batch.error();
      // A full batch may have more behind it; a short one is the last.
      more = batch->size() == 512;
      if (!batch->empty()) from = batch->back().byte + 1;
      for (auto& h : *batch) {
        // `prev` outlives the batch, so a parent that ends one batch and its child that begins the
        // next are still compared. With fold_root off, a level 1 parent can't be folded and
        // doesn't count.
        if (prev && h.level > prev->level && (fold_root || prev->level > 1)) {
          has_expandable = true;
          if (!has_collapsed) {
            // Only headings with children are asked, so a folded heading without any doesn't
            // count. Levels 1, 2, 2 with default level 2 give hasExpandable true but hasCollapsed
            // false.
            auto c = folding.collapsed(*db, *prev);
            if (!c) return c.error();
            has_collapsed = *c;
          }
        }
        prev = std::move(h);
      }
    }
    item["hasCollapsed"] = has_collapsed;
    item["hasExpandable"] = has_expandable;
  }
  item["rows"] = std::move(rows);
  page.items.push_back(std::move(item));
  return {};
}

}  // namespace kova::structure_index
