// Outline views: a paged projection of one document's visible headings for
// one outline panel, built by an incremental scan that jumps over collapsed
// sections, shifted to a newer generation when no heading changed.
#include <algorithm>

#include "structure_index/store.h"

namespace kova::structure_index {

namespace {
using Kind = StructureQuery::Kind;
// Bytes charged to a page before its first row, so the rows together get kPageBudget minus 4096.
constexpr std::size_t kOutlineStart = 4096;

// Heading levels run from 1 to 6: a requested 0 becomes 1 and a 9 becomes 6.
uint64_t clamp_level(uint64_t level) { return std::clamp<uint64_t>(level, 1, 6); }

// End of the section opened by the heading at ?2 with level ?3: the next heading of the same or a
// shallower level, else ?4, the text length. With a level 2 heading at 100, a level 3 at 150 and a
// level 2 at 300, the first section ends at 300.
const char* const kSectionEnd =
    "SELECT COALESCE(MIN(byte),?4) FROM raw_headings WHERE generation=?1 AND byte>?2 AND level<=?3";
}  // namespace

// A position request first runs an ordinary page request for its side effects, then looks up the
// row that shows the wanted heading. The other kinds go straight to outline_page.
Result<void> StructureStore::outline_request(const StructureIdentity& id, const StructureQuery& q,
                                             StructurePage& page) {
  if (q.kind == Kind::OutlinePosition) {
    StructureQuery scan;
    scan.kind = Kind::OutlinePage;
    scan.view_id = q.view_id;
    const std::size_t before = page.items.size();
    // Brings the view to this generation and extends its scan by one step. The item it appends is
    // cut off again below, since the caller wants the position alone.
    if (auto r = outline_page(id, scan, page); !r) return r;
    page.items.resize(before);
    const uint64_t g = id.index_generation;
    // Stays the target when the heading is not in this generation, or when its parent is asked for
    // and it has none.
    uint64_t target = q.fallback_byte;
    {
      auto s = db->prepare("SELECT byte,level FROM raw_headings WHERE generation=?1 AND "
                           "block_id||':'||heading_index=?2 LIMIT 1");
      if (!s) return s.error();
      if (auto b = s->bind_all(g, q.heading_id); !b) return b;
      auto st = s->step();
      if (!st) return st.error();
      if (*st) {
        if (!q.parent) {
          target = s->u64(0);
        } else {
          // The parent is the nearest earlier heading with a smaller level. MAX over no rows is
          // NULL, which leaves the fallback in place.
          auto p = db->scalar("SELECT MAX(byte) FROM raw_headings WHERE generation=?1 AND byte<?2 AND level<?3", g,
                              s->u64(0), s->u64(1));
          if (!p) return p.error();
          if (*p) target = static_cast<uint64_t>(**p);
        }
      }
    }
    auto s = db->prepare("SELECT scan_byte,complete FROM outline_views WHERE view_id=?1");
    if (!s) return s.error();
    if (auto b = s->bind_all(q.view_id); !b) return b;
    if (auto st = s->step(); !st) return st.error();
    const uint64_t scan_byte = s->u64(0);
    // Later scan steps add rows only at or after scan_byte, so the answer for an earlier target is
    // already final. With scan_byte 301, target 300 can be answered, while target 301 must wait
    // for more scanning unless the view is complete.
    const bool complete = s->i64(1) != 0 || target < scan_byte;
    Json item = Json::object();
    item["position"] = nullptr;
    if (complete) {
      // The last row at or before the target also serves headings hidden by a fold: if the section
      // 100 to 300 is collapsed, a target of 150 finds the row at 100. With no such row the
      // position stays null.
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

// Empties the projection so that the next page request scans from byte 0. The higher
// view_generation makes outline_page refuse cursors from before the reset. Explicit folds are
// kept.
Result<void> StructureStore::reset_outline_view(const std::string& view, uint64_t generation) {
  if (auto r = db->run("DELETE FROM outline_rows WHERE view_id=?1", view); !r) return r;
  return db->run("UPDATE outline_views SET generation=?2,view_generation=view_generation+1,scan_byte=0,"
                 "visible_count=0,complete=0 WHERE view_id=?1",
                 view, generation);
}

// The view's own row goes last, so that after a failure part way outline_view_belongs can still
// find the view and a repeated release can finish.
Result<void> StructureStore::delete_outline_view(const std::string& view) {
  for (const char* sql : {"DELETE FROM outline_rows WHERE view_id=?1", "DELETE FROM outline_folds WHERE view_id=?1",
                          "DELETE FROM outline_views WHERE view_id=?1"})
    if (auto r = db->run(sql, view); !r) return r;
  return {};
}

// Releasing a view that is already gone, or that belongs to another document, succeeds and changes
// nothing.
Result<void> StructureStore::release_outline_view(const std::string& document, const std::string& view) {
  auto mine = outline_view_belongs(document, view);
  if (!mine) return mine.error();
  if (!*mine) return {};
  return delete_outline_view(view);
}

Result<bool> StructureStore::outline_view_belongs(const std::string& document, const std::string& view) {
  // Without an open database there can be no views, which is an answer and not an error.
  if (!db) return false;
  auto mine = db->scalar("SELECT EXISTS(SELECT 1 FROM outline_views WHERE document=?1 AND view_id=?2)", document, view);
  if (!mine) return mine.error();
  return mine->value_or(0) != 0;
}

// Carries the rows over to generation `to` by moving their bytes instead of scanning again.
// Returns false, with nothing written, when the changes do not prove that the same headings stand
// in the same order; outline_page then resets the view.
Result<bool> StructureStore::shift_outline_rows(const std::string& view, uint64_t from, uint64_t to, uint64_t total) {
  auto set = changes_payload(to, from);
  if (!set) return set.error();
  const Json& j = *set;
  // Any heading change rules out shifting. The limit of 16 also bounds the mapping list that the
  // SQL below walks for each heading and row.
  if (!j["invalidateAll"].is_boolean() || j["invalidateAll"].get<bool>() || !j["outlineChanged"].is_boolean() ||
      j["outlineChanged"].get<bool>() || !j["mappings"].is_array() || j["mappings"].size() > 16)
    return false;
  // A half-open range of unmoved text, in the bytes of the old generation and of the new one.
  struct Range {
    int64_t old_from, old_to, new_from, new_to;
  };
  std::vector<Range> ranges;
  for (const auto& m : j["mappings"]) {
    if (!m.is_object() || !m.contains("fromByte") || !m.contains("toByte") || !m.contains("byteDelta")) return false;
    const Json &f = m["fromByte"], &t = m["toByte"], &d = m["byteDelta"];
    if (!f.is_number_integer() || !t.is_number_integer() || !d.is_number_integer()) return false;
    // Only values held as unsigned can exceed INT64_MAX; they would turn negative in the int64_t
    // conversion below.
    if (f.is_number_unsigned() && f.get<uint64_t>() > INT64_MAX) return false;
    if (t.is_number_unsigned() && t.get<uint64_t>() > INT64_MAX) return false;
    if (d.is_number_unsigned() && d.get<uint64_t>() > INT64_MAX) return false;
    int64_t fb = f.get<int64_t>(), tb = t.get<int64_t>(), db_ = d.get<int64_t>(), nf = 0, nt = 0;
    if (fb < 0 || fb >= tb) return false;
    if (__builtin_add_overflow(fb, db_, &nf) || __builtin_add_overflow(tb, db_, &nt)) return false;
    // The moved range must lie within the new text: 200 to 500 with delta 20 becomes 220 to 520,
    // which needs a total of at least 520.
    if (nf < 0 || total > static_cast<uint64_t>(INT64_MAX) || nt > static_cast<int64_t>(total)) return false;
    ranges.push_back({fb, tb, nf, nt});
  }
  std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
    return std::tie(a.old_from, a.old_to, a.new_from, a.new_to) < std::tie(b.old_from, b.old_to, b.new_from, b.new_to);
  });
  // Sorted by old start, the ranges must not overlap and must keep their order in the new text.
  // Otherwise a byte could match two ranges, or rows could change order while their positions
  // stayed as they were.
  for (std::size_t i = 1; i < ranges.size(); ++i)
    if (ranges[i].old_from < ranges[i - 1].old_to || ranges[i].new_from < ranges[i - 1].new_to) return false;
  const std::string mappings = j["mappings"].dump();
  // Checks both sides: each heading of the new generation must lie in a moved range, or it could
  // be one that the rows lack, and each stored row must lie in an old range, or the UPDATE below
  // would set its byte to NULL.
  auto uncovered = db->scalar(
      "SELECT EXISTS(SELECT 1 FROM raw_headings h WHERE h.generation=?1 AND NOT EXISTS(SELECT 1 FROM json_each(?2) m "
      "WHERE h.byte>=json_extract(m.value,'$.fromByte')+json_extract(m.value,'$.byteDelta') AND "
      "h.byte<json_extract(m.value,'$.toByte')+json_extract(m.value,'$.byteDelta'))) OR EXISTS(SELECT 1 FROM "
      "outline_rows r WHERE r.view_id=?3 AND NOT EXISTS(SELECT 1 FROM json_each(?2) m WHERE "
      "r.byte>=json_extract(m.value,'$.fromByte') AND r.byte<json_extract(m.value,'$.toByte')))",
      to, mappings, view);
  if (!uncovered) return uncovered.error();
  if (uncovered->value_or(0) != 0) return false;
  // Row bytes and the view's generation change together; rows moved without the new generation
  // would be moved a second time by the next request.
  auto r = in_transaction(*db, [&]() -> Result<void> {
    // A row at 250 inside 200 to 500 with delta 20 moves to 270. The ranges are disjoint, so LIMIT
    // 1 has a single candidate.
    if (auto u = db->run("UPDATE outline_rows AS r SET byte=(SELECT r.byte+json_extract(m.value,'$.byteDelta') FROM "
                         "json_each(?2) m WHERE r.byte>=json_extract(m.value,'$.fromByte') AND "
                         "r.byte<json_extract(m.value,'$.toByte') LIMIT 1) WHERE r.view_id=?1",
                         view, mappings);
        !u)
      return u;
    // The scan point is derived anew from the last row, because the old one may lie in text that
    // no mapping covers. Without rows it is 0.
    uint64_t scan = 0;
    {
      // Whether the last row is collapsed, by the same rule as in outline_page: an explicit fold
      // wins over the default level, and a level 1 heading can collapse only when fold_root is
      // set.
      auto s = db->prepare(
          "SELECT h.byte,h.level,(v.fold_root OR h.level>1) AND COALESCE(f.collapsed,h.level>=v.default_level) FROM "
          "outline_rows r JOIN outline_views v ON v.view_id=r.view_id JOIN raw_headings h ON h.generation=?2 AND "
          "h.byte=r.byte LEFT JOIN outline_folds f ON f.view_id=r.view_id AND "
          "f.heading_id=h.block_id||':'||h.heading_index WHERE r.view_id=?1 ORDER BY r.position DESC LIMIT 1");
      if (!s) return s.error();
      if (auto b = s->bind_all(view, to); !b) return b;
      auto st = s->step();
      if (!st) return st.error();
      if (*st) {
        const uint64_t byte = s->u64(0), level = s->u64(1);
        scan = byte + 1;
        if (s->i64(2) != 0) {
          auto end = db->scalar(kSectionEnd, to, byte, level, total);
          if (!end) return end.error();
          scan = std::max<uint64_t>(scan, static_cast<uint64_t>(end->value_or(0)));
        }
      }
    }
    // view_generation, visible_count and complete are left alone: positions did not change, so a
    // client's cursor stays valid.
    return db->run("UPDATE outline_views SET generation=?2,scan_byte=?3 WHERE view_id=?1", view, to, scan);
  });
  if (!r) return r.error();
  return true;
}

// Opens a view, changes its folds, releases it or reads a page of it. Fold changes only reset the
// projection; the rows are rebuilt by later page requests, which first catch up with the
// generation, then extend the scan, then read.
Result<void> StructureStore::outline_page(const StructureIdentity& id, const StructureQuery& q, StructurePage& page) {
  const uint64_t g = id.index_generation;
  if (q.kind == Kind::OutlineOpen) {
    auto view = db->scalar_text("SELECT lower(hex(randomblob(16)))");
    if (!view) return view.error();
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
  // An unknown view and one of another document get the same error.
  auto owned = db->scalar("SELECT EXISTS(SELECT 1 FROM outline_views WHERE view_id=?1 AND document=?2)", q.view_id,
                          id.document_id);
  if (!owned) return owned.error();
  if (owned->value_or(0) == 0)
    return SessionError::make("outline-view-expired", "大纲视图已释放或不属于当前文档");
  switch (q.kind) {
    case Kind::OutlineFold:
      // A fold shows or hides rows and so renumbers those after it, hence the full reset.
      if (auto r = db->run("INSERT OR REPLACE INTO outline_folds VALUES(?1,?2,?3)", q.view_id, q.heading_id,
                           int64_t{q.collapsed ? 1 : 0});
          !r)
        return r;
      return reset_outline_view(q.view_id, g);
    case Kind::OutlineLevel:
      // Explicit folds would win over the new default level, so they are dropped first.
      if (auto r = db->run("DELETE FROM outline_folds WHERE view_id=?1", q.view_id); !r) return r;
      if (auto r = db->run("UPDATE outline_views SET default_level=?2 WHERE view_id=?1", q.view_id,
                           clamp_level(q.level));
          !r)
        return r;
      return reset_outline_view(q.view_id, g);
    case Kind::OutlineFoldRoot:
      return in_transaction(*db, [&]() -> Result<void> {
        // Applies only a serial newer than the stored one: with 5 stored, a repeated 5 or a late 4
        // finds no row and succeeds without effect, while 6 is applied.
        auto old = db->scalar("SELECT fold_root FROM outline_views WHERE view_id=?1 AND fold_policy_serial<?2",
                              q.view_id, q.serial);
        if (!old) return old.error();
        if (!*old) return {};
        if (auto r = db->run("UPDATE outline_views SET fold_root=?2,fold_policy_serial=?3 WHERE view_id=?1",
                             q.view_id, int64_t{q.fold_root ? 1 : 0}, q.serial);
            !r)
          return r;
        // When the value is unchanged only the serial advances, which keeps the rows and the
        // client's cursors.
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
    auto shifted = shift_outline_rows(q.view_id, view_gen_at, g, page.total);
    if (!shifted) return shifted.error();
    if (!*shifted)
      if (auto r = reset_outline_view(q.view_id, g); !r) return r;
  }
  uint64_t view_generation, scan_byte, visible, default_level;
  bool complete, fold_root;
  {
    // Read after the catch-up, since a reset there changes these fields; a cursor from before the
    // reset then fails the check below.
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
  if (q.view_generation && *q.view_generation != view_generation)
    return SessionError::make("outline-cursor-expired", "折叠投影已变化，请重新定位当前视图");
  // Running out of headings means the end of the document only once the generation is ready, so
  // the scan waits for that.
  if (!complete && page.state == "ready") {
    auto r = in_transaction(*db, [&]() -> Result<void> {
      // Adds at most 256 visible headings per request; scan_byte lets the next request go on from
      // there.
      for (int i = 0; i < 256; ++i) {
        uint64_t byte, level;
        bool collapsed;
        {
          auto s = db->prepare(
              "SELECT h.byte,h.level,(?5 OR h.level>1) AND COALESCE(f.collapsed,h.level>=?4) FROM raw_headings h "
              "LEFT JOIN outline_folds f ON f.view_id=?3 AND f.heading_id=h.block_id||':'||h.heading_index WHERE "
              "h.generation=?1 AND h.byte>=?2 ORDER BY h.byte LIMIT 1");
          if (!s) return s.error();
          if (auto b = s->bind_all(g, scan_byte, q.view_id, default_level, int64_t{fold_root ? 1 : 0}); !b) return b;
          auto st = s->step();
          if (!st) return st.error();
          // Leaves the loop, not the transaction: the UPDATE after it still records the
          // completion.
          if (!*st) {
            complete = true;
            break;
          }
          byte = s->u64(0);
          level = s->u64(1);
          collapsed = s->i64(2) != 0;
        }
        // `visible` is both the row count and the next position, so positions run from 0 without
        // gaps.
        if (auto w = db->run("INSERT INTO outline_rows VALUES(?1,?2,?3)", q.view_id, visible, byte); !w) return w;
        ++visible;
        scan_byte = byte + 1;
        // Jumps over the hidden section: a collapsed level 2 heading at 100, with its next peer at
        // 300, moves scan_byte from 101 to 300, and a level 3 heading at 150 gets no row.
        if (collapsed) {
          auto end = db->scalar(kSectionEnd, g, byte, level, page.total);
          if (!end) return end.error();
          scan_byte = std::max<uint64_t>(scan_byte, static_cast<uint64_t>(end->value_or(0)));
        }
      }
      // Saved in the same transaction as the rows, or a failure in between would make the next
      // request insert the same positions again.
      return db->run("UPDATE outline_views SET scan_byte=?2,visible_count=?3,complete=?4 WHERE view_id=?1", q.view_id,
                     scan_byte, visible, int64_t{complete ? 1 : 0});
    });
    if (!r) return r;
  }
  Json rows = Json::array();
  {
    // A heading has children when the very next heading is deeper. The parent and the section end
    // come from all headings, not just visible rows, so folds do not alter them.
    auto s = db->prepare(
        "SELECT r.position,h.block_id,h.heading_index,h.level,h.title,h.slug,h.byte,h.line,(?6 OR h.level>1) AND "
        "COALESCE(f.collapsed,h.level>=?4),(SELECT MAX(p.byte) FROM raw_headings p WHERE p.generation=h.generation "
        "AND p.byte<h.byte AND p.level<h.level),COALESCE((SELECT n.level>h.level FROM raw_headings n WHERE "
        "n.generation=h.generation AND n.byte>h.byte ORDER BY n.byte LIMIT 1),0),COALESCE((SELECT MIN(n.byte) FROM "
        "raw_headings n WHERE n.generation=h.generation AND n.byte>h.byte AND n.level<=h.level),?5) FROM "
        "outline_rows r JOIN projected_headings h ON h.generation=?1 AND h.byte=r.byte LEFT JOIN outline_folds f ON "
        "f.view_id=r.view_id AND f.heading_id=h.block_id||':'||h.heading_index WHERE r.view_id=?2 AND "
        "r.position>=?3 ORDER BY r.position LIMIT 256");
    if (!s) return s.error();
    if (auto b = s->bind_all(g, q.view_id, q.from, default_level, page.total, int64_t{fold_root ? 1 : 0}); !b)
      return b;
    std::size_t used = kOutlineStart;
    for (;;) {
      auto st = s->step();
      if (!st) return st.error();
      if (!*st) break;
      Json row = Json::object();
      row["position"] = s->u64(0);
      row["blockId"] = s->text(1);
      row["blockHeadingIndex"] = s->u64(2);
      row["level"] = s->u64(3);
      row["title"] = s->text(4);
      row["id"] = s->text(5);
      row["byte"] = s->u64(6);
      row["line"] = s->u64(7);
      row["collapsed"] = s->i64(8) != 0;
      row["parentByte"] = s->is_null(9) ? Json(nullptr) : Json(s->u64(9));
      row["hasChildren"] = s->i64(10) != 0;
      row["toByte"] = s->u64(11);
      used += row.dump().size();
      // The row that would exceed the budget is left for the next page. If it is the first one, an
      // empty page would make the client ask for the same position forever, so it is an error.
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
  item["visibleCount"] = visible;
  item["projectionComplete"] = complete;
  item["fromIndex"] = q.from;
  item["hasCollapsed"] = nullptr;
  item["hasExpandable"] = nullptr;
  // These two answers look through the headings of the whole generation, so only the first page
  // pays for them; later pages carry null.
  if (q.from == 0) {
    // Counts headings hidden inside other folds too, but not a collapsed heading without children,
    // which hides nothing.
    auto collapsed = db->scalar(
        "SELECT EXISTS(SELECT 1 FROM raw_headings h LEFT JOIN outline_folds f ON f.view_id=?2 AND "
        "f.heading_id=h.block_id||':'||h.heading_index WHERE h.generation=?1 AND (?4 OR h.level>1) AND "
        "COALESCE(f.collapsed,h.level>=?3) AND COALESCE((SELECT n.level>h.level FROM raw_headings n WHERE "
        "n.generation=h.generation AND n.byte>h.byte ORDER BY n.byte LIMIT 1),0))",
        g, q.view_id, default_level, int64_t{fold_root ? 1 : 0});
    if (!collapsed) return collapsed.error();
    auto expandable = db->scalar(
        "SELECT EXISTS(SELECT 1 FROM raw_headings h WHERE h.generation=?1 AND (?2 OR h.level>1) AND "
        "COALESCE((SELECT n.level>h.level FROM raw_headings n WHERE n.generation=h.generation AND n.byte>h.byte "
        "ORDER BY n.byte LIMIT 1),0))",
        g, int64_t{fold_root ? 1 : 0});
    if (!expandable) return expandable.error();
    item["hasCollapsed"] = collapsed->value_or(0) != 0;
    item["hasExpandable"] = expandable->value_or(0) != 0;
  }
  item["rows"] = std::move(rows);
  page.items.push_back(std::move(item));
  return {};
}

}  // namespace kova::structure_index
