// Structure changes between a generation and its reference generation,
// computed in bounded steps and stored as one JSON text per generation.
#include "records/change_set.h"
#include "structure_index/store.h"

namespace kova::structure_index {

namespace {
// Must equal the `LIMIT 64` in the paged queries below. A page with fewer rows than this is taken
// as the last, so raising the constant alone would end a phase after its first full page.
constexpr uint64_t kChangeBatch = 64;

Json range_item(uint64_t from, uint64_t to) {
  Json j = Json::object();
  j["fromByte"] = from;
  j["toByte"] = to;
  return j;
}
}  // namespace

// Once a list has too many entries or the three together serialize too large, the detail is
// dropped for a plain "invalidate all". The flag is sticky: later calls clear again whatever has
// been added since.
void ChangeTask::enforce_budget() {
  bool keep = !invalidate_all && ranges.size() <= records::kChangeEntryLimit &&
              mappings.size() <= records::kChangeEntryLimit && references.size() <= records::kChangeEntryLimit;
  // The counts are checked first, so the lists are serialized only when their lengths are within
  // the limit.
  if (keep) {
    Json lists = Json::array({Json(ranges), Json(mappings), Json(references)});
    keep = lists.dump().size() <= records::kChangeBudgetBytes;
  }
  if (keep) return;
  invalidate_all = true;
  ranges.clear();
  mappings.clear();
  references.clear();
}

// Runs one step; false means call again with the same task, true means finished. Without a
// reference generation it finishes at once and stores nothing, and changes_payload then answers
// with its full invalidation.
Result<bool> StructureStore::compute_changes(uint64_t generation, std::optional<uint64_t> reference,
                                             ChangeTask& task) {
  if (auto c = check_cancelled(); !c) return c.error();
  if (!reference) return true;
  return change_phase(generation, *reference, task);
}

// The phases run in order: changed blocks, shared mappings, definitions walked from both sides,
// headings walked from both sides, blocks depending on changed definitions, and last the write.
// Progress lives in the task, so the order matters: phase 6 needs the references gathered in 2 and
// 3, and the write needs every flag.
Result<bool> StructureStore::change_phase(uint64_t g, uint64_t ref, ChangeTask& t) {
  switch (t.phase) {
    case 0: {
      struct Row {
        uint64_t start, end;
        std::string id;
        std::optional<int64_t> hash;
        std::string kind;
      };
      // The page is read out in full and its statement closed before the lookups for its rows
      // begin.
      std::vector<Row> rows;
      {
        auto s = db->prepare("SELECT start,end,id,json_extract(payload,'$[3]'),json_extract(payload,'$[0]') "
                             "FROM blocks WHERE generation=?1 AND start>=?2 ORDER BY start LIMIT 64");
        if (!s) return s.error();
        if (auto b = s->bind_all(g, t.byte_cursor); !b) return b.error();
        for (;;) {
          auto st = s->step();
          if (!st) return st.error();
          if (!*st) break;
          Row row{s->u64(0), s->u64(1), s->text(2), std::nullopt, s->text(4)};
          if (!s->is_null(3)) row.hash = s->i64(3);
          rows.push_back(std::move(row));
        }
      }
      for (const auto& row : rows) {
        // A block counts as unchanged if the reference generation shows the same id, source hash
        // and kind. Position is not compared, since the mappings report shifts. A block without a
        // hash cannot be matched and is reported as changed.
        bool unchanged = false;
        if (row.hash) {
          auto found = db->scalar("SELECT EXISTS(SELECT 1 FROM projected_blocks WHERE generation=?1 AND id=?2 AND "
                                  "json_extract(payload,'$[3]') IS ?3 AND json_extract(payload,'$[0]')=?4)",
                                  ref, row.id, *row.hash, row.kind);
          if (!found) return found.error();
          unchanged = found->value_or(0) != 0;
        }
        if (!unchanged) t.ranges.push_back(range_item(row.start, row.end));
        // Takes at least one byte past the start, so an empty block cannot stall the walk: 10..50
        // moves the cursor to 50, 10..10 to 11.
        t.byte_cursor = std::max(row.start + 1, row.end);
      }
      t.enforce_budget();
      // If the last page is exactly full, one more step reads no rows and ends the phase.
      if (rows.size() < kChangeBatch || t.invalidate_all) t.next_phase();
      return false;
    }
    case 1: {
      // Pairs the mapping rows of both generations that share a source and overlap, and gives the
      // overlap in the reference generation's positions. Source 100..500 with delta 30 now,
      // against 200..600 with delta 10 before, overlaps in 200..500 and gives fromByte 210, toByte
      // 510 and byteDelta 20. Ranges that merely touch do not match.
      auto s = db->prepare(
          "SELECT MAX(n.source_from,o.source_from)+o.byte_delta,MIN(n.source_to,o.source_to)+o.byte_delta,"
          "n.byte_delta-o.byte_delta,n.line_delta-o.line_delta FROM mappings n JOIN mappings o ON o.generation=?2 AND "
          "o.source_generation=n.source_generation WHERE n.generation=?1 AND n.source_from<o.source_to AND "
          "n.source_to>o.source_from LIMIT 257");
      if (!s) return s.error();
      if (auto b = s->bind_all(g, ref); !b) return b.error();
      for (;;) {
        auto st = s->step();
        if (!st) return st.error();
        if (!*st) break;
        Json m = Json::object();
        m["fromByte"] = s->u64(0);
        m["toByte"] = s->u64(1);
        m["byteDelta"] = s->i64(2);
        m["lineDelta"] = s->i64(3);
        t.mappings.push_back(std::move(m));
      }
      t.enforce_budget();
      t.next_phase();
      return false;
    }
    case 2:
    case 3: {
      // Phase 2 walks the new generation's keys and finds added or altered definitions; phase 3
      // walks the reference's and finds removed ones.
      uint64_t walked = t.phase == 2 ? g : ref, other = t.phase == 2 ? ref : g;
      std::vector<std::pair<std::string, std::string>> keys;
      if (exhaustive_definition_changes) {
        auto all = definition_keys_exhaustive(walked, t);
        if (!all) return all.error();
        keys = std::move(*all);
      } else {
        auto some = definition_keys_by_sources(walked, other, t);
        if (!some) return some.error();
        if (!*some) return false;  // still gathering the keys
        keys = std::move(**some);
      }
      for (const auto& [ns, key] : keys) {
        auto a = projected_definition(walked, ns, key);
        if (!a) return a.error();
        auto b = projected_definition(other, ns, key);
        if (!b) return b.error();
        // A key only defined in the other generation is the other phase's to report.
        if (*a && *a != *b) {
          // Recorded even after the lists are given up, because the last phase chooses
          // referenceVersion by it.
          t.definitions_changed = true;
          if (!t.invalidate_all) {
            Json entry = Json::object();
            entry["namespace"] = ns;
            entry["key"] = key;
            // A definition altered between the generations exists in both, so both walks meet it;
            // the second must not list it again.
            if (std::find(t.references.begin(), t.references.end(), entry) == t.references.end())
              t.references.push_back(std::move(entry));
            t.enforce_budget();
          }
        }
        t.definition_cursor = std::make_pair(ns, key);
      }
      // After invalidation the walk goes on only until one changed definition is found, since the
      // flag is all it can still contribute.
      if (keys.size() < kChangeBatch || (t.invalidate_all && t.definitions_changed)) t.next_phase();
      return false;
    }
    case 4:
    case 5: {
      const uint64_t walked = t.phase == 4 ? g : ref, other = t.phase == 4 ? ref : g;
      // heading_phase_exhaustive moves the task to the next phase itself, so nothing here does.
      auto r = exhaustive_heading_changes ? heading_phase_exhaustive(walked, other, t)
                                          : heading_phase_by_sources(walked, other, t);
      if (!r) return r.error();
      return false;
    }
    // Handles one changed key per step and adds the blocks of the new generation that depend on
    // it, whose own text may be unchanged.
    case 6: {
      if (t.invalidate_all || t.reference_index >= t.references.size()) {
        t.next_phase();
        return false;
      }
      // Refers into the list that enforce_budget may clear, so it must not be used after that
      // call.
      const Json& entry = t.references[t.reference_index];
      auto s = db->prepare("SELECT b.start,b.end FROM projected_blocks b JOIN dependencies d ON "
                           "d.generation=b.source_generation AND d.block_id=b.id WHERE b.generation=?1 AND "
                           "d.namespace=?2 AND d.key=?3 LIMIT 257");
      if (!s) return s.error();
      if (auto b = s->bind_all(g, entry["namespace"].get<std::string>(), entry["key"].get<std::string>()); !b)
        return b.error();
      for (;;) {
        auto st = s->step();
        if (!st) return st.error();
        if (!*st) break;
        t.ranges.push_back(range_item(s->u64(0), s->u64(1)));
      }
      ++t.reference_index;
      t.enforce_budget();
      if (t.invalidate_all || t.reference_index == t.references.size()) t.next_phase();
      return false;
    }
    default: {
      // The generation in which definitions last changed. If they differ now it is this one;
      // otherwise the reference's stored value is carried on, or the reference itself if it has no
      // stored set. If 5 changed definitions, then 6 against 5 and 7 against 6, both without such
      // changes, keep 5.
      uint64_t reference_version = g;
      if (!t.definitions_changed) {
        auto s = db->prepare("SELECT json_extract(payload,'$.referenceVersion') FROM structure_changes WHERE "
                             "generation=?1");
        if (!s) return s.error();
        if (auto b = s->bind_all(ref); !b) return b.error();
        auto st = s->step();
        if (!st) return st.error();
        if (!*st) {
          reference_version = ref;
        } else {
          // json_extract gives NULL when the member is missing, which is an error here rather than
          // version 0.
          if (s->is_null(0)) return storage_error("referenceVersion is not an integer");
          reference_version = s->u64(0);
        }
      }
      Json payload = Json::object();
      payload["fromGeneration"] = ref;
      payload["invalidateAll"] = t.invalidate_all;
      payload["ranges"] = Json(t.ranges);
      payload["mappings"] = Json(t.mappings);
      payload["references"] = Json(t.references);
      payload["referenceVersion"] = reference_version;
      payload["outlineChanged"] = t.outline_changed;
      if (auto r = db->run("INSERT OR REPLACE INTO structure_changes VALUES(?1,?2)", g, payload.dump()); !r)
        return r.error();
      return true;
    }
  }
}

// Checks one page of headings for a match in the other generation by block, index, level, title
// and slug. The byte is left out, so a heading that only moved is no change. The first miss
// settles the outline flag and ends the phase.
Result<void> StructureStore::heading_phase_exhaustive(uint64_t walked, uint64_t other, ChangeTask& t) {
  struct Row {
    uint64_t byte;
    std::string block_id;
    uint64_t index, level;
    std::string title, slug;
  };
  std::vector<Row> rows;
  {
    auto s = db->prepare("SELECT byte,block_id,heading_index,level,title,slug FROM projected_headings WHERE "
                         "generation=?1 AND byte>=?2 ORDER BY byte LIMIT 64");
    if (!s) return s.error();
    if (auto b = s->bind_all(walked, t.byte_cursor); !b) return b.error();
    for (;;) {
      auto st = s->step();
      if (!st) return st.error();
      if (!*st) break;
      rows.push_back({s->u64(0), s->text(1), s->u64(2), s->u64(3), s->text(4), s->text(5)});
    }
  }
  for (const auto& row : rows) {
    auto found = db->scalar("SELECT EXISTS(SELECT 1 FROM projected_headings WHERE generation=?1 AND block_id=?2 "
                            "AND heading_index=?3 AND level=?4 AND title=?5 AND slug=?6)",
                            other, row.block_id, row.index, row.level, row.title, row.slug);
    if (!found) return found.error();
    t.byte_cursor = row.byte + 1;
    if (found->value_or(0) == 0) {
      t.outline_changed = true;
      t.next_phase();
      return {};
    }
  }
  // A flag already set by the earlier walk ends this one after its first page.
  if (rows.size() < kChangeBatch || t.outline_changed) t.next_phase();
  return {};
}

// Returns the stored set only if it was computed against the generation asked for. With none
// stored, or one made against another generation, the answer tells the reader to invalidate
// everything.
Result<Json> StructureStore::changes_payload(uint64_t generation, uint64_t from_generation) {
  auto text = db->scalar_text("SELECT payload FROM structure_changes WHERE generation=?1", generation);
  if (!text) return text.error();
  if (*text) {
    Json j = Json::parse(**text, nullptr, false);
    if (j.is_discarded()) return storage_error("stored change set is not valid JSON");
    // Both branches yield a temporary that the reference keeps alive, so this is a copy. A missing
    // member becomes null, matches neither test and leads to the fallback.
    const Json& from = j.contains("fromGeneration") ? j["fromGeneration"] : Json();
    if (from.is_number_unsigned() && from.get<uint64_t>() == from_generation) return j;
    if (from.is_number_integer() && from.get<int64_t>() >= 0 &&
        static_cast<uint64_t>(from.get<int64_t>()) == from_generation)
      return j;
  }
  Json j = Json::object();
  j["fromGeneration"] = from_generation;
  j["invalidateAll"] = true;
  j["ranges"] = Json::array();
  j["mappings"] = Json::array();
  j["references"] = Json::array();
  j["referenceVersion"] = generation;
  j["outlineChanged"] = true;
  return j;
}

}  // namespace kova::structure_index
