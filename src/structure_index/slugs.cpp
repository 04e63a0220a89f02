// Heading slugs: unique per generation and stable across edits. Slug pages of
// older generations are mapped with a byte shift, so an edit renumbers only
// the headings it can affect.
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include <unicode/utf8.h>

#include "common/heading_slug.h"
#include "structure_index/heading_rows.h"
#include "structure_index/store.h"

namespace kova::structure_index {

namespace {
constexpr uint64_t kSlugBatch = 64;
// Must equal the LIMIT 256 of the copy in full_slug_batch, where a shorter batch means the end.
// With exactly 512 headings a third call copies nothing and finishes.
constexpr uint64_t kFullBatch = 256;

// Gives a minus d, which takes a position after the edit back to the reference: byte 120 with a
// delta of 20 was byte 100. INT64_MIN has no positive counterpart, so INT64_MAX stands in for its
// negation.
uint64_t sub_sat(uint64_t a, int64_t d) { return saturating_add(a, d == INT64_MIN ? INT64_MAX : -d); }
}  // namespace

// Joins the title's words with single dashes, however much whitespace lies between or around them.
// Other characters that slug_char refuses are dropped without ending the word. The result can be
// empty, and callers then use a numbered name. Lower-casing uses the root locale so that slugs do
// not depend on the machine's language.
std::string base_slug(std::string_view title) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(title.data(), static_cast<int32_t>(title.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += '-';
    out += word;
    word.clear();
  };
  for (int32_t i = 0; i < u.length();) {
    UChar32 c = u.char32At(i);
    // A code point outside the basic plane takes two UTF-16 units; a step of one would land in its
    // middle.
    i += U16_LENGTH(c);
    if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
      flush();
    } else if (heading_slug::slug_char(c)) {
      icu::UnicodeString one(c);
      one.toUTF8String(word);
    }
  }
  flush();
  return out;
}

Result<std::string> StructureStore::assign_slug(uint64_t generation, uint64_t byte, const std::string& base,
                                                uint64_t level) {
  auto headings = HeadingReader::open(*db, generation, exhaustive_slugs);
  if (!headings) return headings.error();
  return assign_slug(**headings, generation, byte, base, level);
}

Result<std::string> StructureStore::assign_slug(HeadingReader& headings, uint64_t generation, uint64_t byte,
                                                const std::string& base, uint64_t level) {
  std::string key = base;
  if (key.empty()) {
    // The heading's place among the generation's headings.
    auto count = headings.count(0, byte == UINT64_MAX ? byte : byte + 1);
    if (!count) return count.error();
    // The count takes in the heading itself, so the third heading becomes heading-3. At UINT64_MAX
    // the byte + 1 above would wrap to 0, hence the special case.
    key = "heading-" + std::to_string(*count);
  }
  auto candidate = unique_slug("projected_slugs",
                               generation, key);
  if (!candidate) return candidate.error();
  if (auto r = db->run("INSERT INTO heading_slugs(generation,byte,slug,level) VALUES(?1,?2,?3,?4)", generation, byte,
                       *candidate, level);
      !r)
    return r.error();
  return candidate;
}

// Tries the key itself, then key-2, key-3 and so on, starting from the number kept in suffixes. If
// "intro" is taken and has no row there, the result is intro-2 and 3 is stored; the next "intro"
// starts at intro-3 without testing intro-2 again. also_taken adds names that the table does not
// hold. The chosen slug is not recorded here: the caller has to insert it before asking for the
// next.
Result<std::string> StructureStore::unique_slug(std::string_view taken_in, uint64_t generation,
                                               const std::string& key,
                                               const std::unordered_set<std::string>* also_taken) {
  // The rows this writes are no longer the mirror's.
  if (slug_mirror && slug_mirror->generation == generation) slug_mirror.reset();
  const std::string taken_sql = "EXISTS(SELECT 1 FROM " + std::string(taken_in) + " WHERE generation=?1 AND slug=?2)";
  // The next suffix and whether the key itself is taken, read by one statement: most keys are
  // free and need no other.
  uint64_t stored = 2;
  bool key_taken = false;
  {
    auto s = db->prepare("SELECT (SELECT next FROM suffixes WHERE generation=?1 AND base=?2)," + taken_sql);
    if (!s) return s.error();
    s->borrow_texts();
    if (auto b = s->bind_all(generation, key); !b) return b.error();
    auto st = s->step();
    if (!st) return st.error();
    if (!*st) return storage_error("结构块记录无效");
    if (!s->is_null(0)) stored = static_cast<uint64_t>(s->i64(0));
    key_taken = s->i64(1) != 0;
  }
  uint64_t n = stored;
  std::string candidate = key;
  for (bool first = true;; first = false) {
    if (!also_taken || also_taken->count(candidate) == 0) {
      if (first) {
        // The first query already answered for the bare key; only numbered candidates need a query
        // of their own.
        if (!key_taken) break;
      } else {
        auto taken = db->scalar("SELECT " + taken_sql, generation, candidate);
        if (!taken) return taken.error();
        if (taken->value_or(0) == 0) break;
      }
    }
    // A long run of taken names can make this loop long, so each collision gives a chance to
    // cancel, before anything is written to suffixes.
    if (auto c = check_cancelled(); !c) return c.error();
    candidate = key + "-" + std::to_string(n++);
  }
  // A base without a row starts at 2: only a number that moved on is written.
  if (n != stored)
    if (auto r = db->run("INSERT INTO suffixes VALUES(?1,?2,?3) ON CONFLICT(generation,base) DO UPDATE SET next=excluded.next",
                         generation, key, n);
        !r)
      return r.error();
  return candidate;
}

Result<void> StructureStore::mark_slugs_dirty(uint64_t generation, uint64_t reference, const std::string& slug) {
  auto headings = HeadingReader::open(*db, reference, exhaustive_slugs);
  if (!headings) return headings.error();
  return mark_slugs_dirty(generation, **headings, slug);
}

// Records a name whose owner may change, together with the bases of the reference headings that
// held it. If the reference gave intro-2 to a heading with base "intro", both names are marked.
// Marking a name twice does no harm.
Result<void> StructureStore::mark_slugs_dirty(uint64_t generation, HeadingReader& reference, const std::string& slug) {
  if (auto r = db->run("INSERT OR IGNORE INTO slug_dirty VALUES(?1,?2)", generation, slug); !r) return r;
  // The bases of the reference headings whose slug is this one.
  auto bases = reference.bases_with_slug(slug);
  if (!bases) return bases.error();
  for (const auto& base : *bases)
    if (auto r = db->run("INSERT OR IGNORE INTO slug_dirty VALUES(?1,?2)", generation, base); !r) return r;
  // Headings with an empty base get names with this prefix, so they may compete for this one. The
  // empty string marks them.
  if (slug.rfind("heading-", 0) == 0) return db->run("INSERT OR IGNORE INTO slug_dirty VALUES(?1,'')", generation);
  return {};
}

// Takes over the reference's slugs in [from, to), shifted by delta. Each mapping is clipped and
// the shifts are added, so the new row names the original source and not the reference. A mapping
// of source bytes 0 to 500 with shift 10, reused for 100 to 300 with delta 5, becomes source 90 to
// 290 with shift 15.
Result<void> StructureStore::reuse_slugs(uint64_t generation, uint64_t reference, uint64_t from, uint64_t to,
                                         int64_t delta) {
  if (from >= to) return {};
  return db->run(
      "INSERT OR IGNORE INTO slug_reuse SELECT ?1,source_generation,MAX(source_from,?3-byte_delta),"
      "MIN(source_to,?4-byte_delta),byte_delta+?5 FROM slug_mappings WHERE generation=?2 AND "
      "source_from+byte_delta<?4 AND source_to+byte_delta>?3",
      generation, reference, from, to, delta);
}

// Names one batch of headings from byte cursor on. Returns the cursor for the next call, or
// nullopt when the generation is finished; the first call must pass 0.
Result<std::optional<uint64_t>> StructureStore::full_slug_batch(uint64_t generation, uint64_t cursor) {
  forget_written(generation);
  auto reused = db->scalar("SELECT EXISTS(SELECT 1 FROM reuse WHERE generation=?1)", generation);
  if (!reused) return reused.error();
  if (reused->value_or(0) == 0) {
    // Every heading is the generation's own: its provisional slugs are final.
    if (auto c = check_cancelled(); !c) return c.error();
    if (auto r = db->run("INSERT INTO heading_slugs(generation,byte,slug,level) SELECT generation,byte,slug,level FROM "
                         "headings WHERE generation=?1 AND byte>=?2 ORDER BY byte LIMIT 256",
                         generation, cursor);
        !r)
      return r.error();
    // The batch's last byte is the greatest the slugs hold: the copy runs in byte order.
    if (static_cast<uint64_t>(db->changes()) < kFullBatch) return std::optional<uint64_t>{};
    auto last = db->scalar("SELECT MAX(byte) FROM heading_slugs WHERE generation=?1", generation);
    if (!last) return last.error();
    return std::optional<uint64_t>(static_cast<uint64_t>(last->value_or(0)) + 1);
  }
  // Only the first batch clears the numbers; later ones must go on from those the earlier batches
  // stored.
  if (cursor == 0) {
    if (auto r = db->run("DELETE FROM suffixes WHERE generation=?1", generation); !r) return r.error();
  }
  auto counted = db->scalar("SELECT COUNT(*) FROM heading_slugs WHERE generation=?1", generation);
  if (!counted) return counted.error();
  // Continues the numbering over batches: after 256 written rows the next heading counts as 257.
  uint64_t count = static_cast<uint64_t>(counted->value_or(0));
  auto headings = HeadingReader::open(*db, generation, exhaustive_slugs);
  if (!headings) return headings.error();
  auto read = (*headings)->in_range(cursor, UINT64_MAX, kFullBatch);
  if (!read) return read.error();
  const std::vector<HeadingRow>& rows = *read;
  for (const auto& row : rows) {
    ++count;
    std::string base = base_slug(row.title);
    if (base.empty()) base = "heading-" + std::to_string(count);
    // Tested against heading_slugs itself, which works because each row is inserted before the
    // next heading is named.
    auto candidate = unique_slug("heading_slugs",
                                 generation, base);
    if (!candidate) return candidate.error();
    // Rows without an end_byte are the sections still open. A heading closes those of its own
    // level or deeper, and the last open shallower one is its parent. With level 1 at byte 0 and
    // level 2 at 50, a level 2 at 90 ends the second there and gets parent 0. This must run before
    // the insert, or the new row would close itself.
    if (auto r = db->run("UPDATE heading_slugs SET end_byte=?2 WHERE generation=?1 AND end_byte IS NULL AND level>=?3",
                         generation, row.byte, row.level);
        !r)
      return r.error();
    auto parent = db->scalar("SELECT byte FROM heading_slugs WHERE generation=?1 AND end_byte IS NULL AND level<?2 "
                             "ORDER BY byte DESC LIMIT 1",
                             generation, row.level);
    if (!parent) return parent.error();
    std::optional<uint64_t> parent_byte;
    if (*parent) parent_byte = static_cast<uint64_t>(**parent);
    if (auto r = db->run("INSERT INTO heading_slugs(generation,byte,slug,level,parent_byte) VALUES(?1,?2,?3,?4,?5)",
                         generation, row.byte, *candidate, row.level, parent_byte);
        !r)
      return r.error();
  }
  if (rows.size() == kFullBatch) return std::optional<uint64_t>(rows.back().byte + 1);
  // No later heading will close the sections still open, so they end where the text does.
  if (auto r = db->run("UPDATE heading_slugs SET end_byte=(SELECT total FROM generations WHERE generation=?1) WHERE "
                       "generation=?1 AND end_byte IS NULL",
                       generation);
      !r)
    return r.error();
  return std::optional<uint64_t>{};
}

// Does one bounded piece of the renumbering after an edit; true means finished, false asks for
// another call with the same task. Phases 0 and 1 mark the names touched in the old and new
// window, 2 takes over the slugs before the window, 3 names the headings inside it, and the last
// walks the dirty headings behind it. Progress lives in t and the tables, so the phases must run
// in this order.
Result<bool> StructureStore::incremental_slug_step(uint64_t g, SlugTask& t) {
  forget_written(g);
  const uint64_t r = t.reference;
  // The shift of the text behind the window: an old end of 300 and a new end of 320 give 20.
  const int64_t delta = static_cast<int64_t>(t.new_window_end) - static_cast<int64_t>(t.old_window_end);
  auto opened_new = HeadingReader::open(*db, g, exhaustive_slugs);
  if (!opened_new) return opened_new.error();
  auto opened_ref = HeadingReader::open(*db, r, exhaustive_slugs);
  if (!opened_ref) return opened_ref.error();
  HeadingReader& fresh = **opened_new;
  HeadingReader& ref = **opened_ref;
  auto slug_of = [&](uint64_t byte) -> Result<std::string> {
    auto s = ref.page_slug(byte);
    if (!s) return s.error();
    if (!*s) return storage_error("no slug for heading at byte " + std::to_string(byte));
    return **s;
  };
  switch (t.phase) {
    case 0:
    case 1: {
      const bool old_side = t.phase == 0;
      auto rows = (old_side ? ref : fresh).in_range(t.cursor, old_side ? t.old_window_end : t.new_window_end,
                                                    kSlugBatch);
      if (!rows) return rows.error();
      for (const auto& row : *rows) {
        if (auto m = mark_slugs_dirty(g, ref, row.base); !m) return m.error();
        // Old headings also give up the slug they had, which another heading may now get. The new
        // ones have no slug yet; phase 3 marks theirs.
        if (old_side) {
          auto slug = slug_of(row.byte);
          if (!slug) return slug.error();
          if (auto m = mark_slugs_dirty(g, ref, *slug); !m) return m.error();
        }
        t.cursor = row.byte + 1;
      }
      // A short batch means the window is used up. Both the next phase and phase 3, which follows
      // 2, start again at the window's first byte.
      if (rows->size() < kSlugBatch) {
        ++t.phase;
        t.cursor = t.window_start;
      }
      return false;
    }
    case 2: {
      if (auto m = reuse_slugs(g, r, 0, t.window_start, 0); !m) return m.error();
      // Has to come before phase 3, whose assign_slug calls start filling suffixes again.
      if (auto m = db->run("DELETE FROM suffixes WHERE generation=?1", g); !m) return m.error();
      auto now = fresh.count(t.window_start, t.new_window_end);
      if (!now) return now.error();
      auto before = ref.count(t.window_start, t.old_window_end);
      if (!before) return before.error();
      // With two headings in the window before and three now, a later heading-5 would have to
      // become heading-6, so headings with an empty base need another look.
      if (*now != *before) {
        // The fallback numbers after the window shift.
        if (auto m = db->run("INSERT OR IGNORE INTO slug_dirty VALUES(?1,'')", g); !m) return m.error();
      }
      t.phase = 3;
      return false;
    }
    case 3: {
      auto rows = fresh.in_range(t.cursor, t.new_window_end, kSlugBatch);
      if (!rows) return rows.error();
      for (const auto& row : *rows) {
        auto slug = assign_slug(fresh, g, row.byte, row.base, row.level);
        if (!slug) return slug.error();
        // A heading behind the window may have held this name in the reference and must then be
        // named again.
        if (auto m = mark_slugs_dirty(g, ref, *slug); !m) return m.error();
        ++t.counter;
        t.cursor = row.byte + 1;
      }
      if (rows->size() < kSlugBatch) {
        t.phase = 4;
        t.cursor = t.new_window_end;
      }
      return false;
    }
    default: {
      for (uint64_t i = 0; i < kSlugBatch; ++i) {
        if (auto c = check_cancelled(); !c) return c.error();
        auto found = fresh.next_dirty(t.cursor);
        if (!found) return found.error();
        if (!*found) {
          auto total = db->scalar("SELECT total FROM generations WHERE generation=?1", g);
          if (!total) return total.error();
          uint64_t tot = static_cast<uint64_t>(total->value_or(0));
          // No dirty heading is left, so the rest is taken over in one piece. The end is
          // exclusive; the + 1 makes it cover the position at the total itself.
          if (auto m = reuse_slugs(g, r, sub_sat(t.cursor, delta), sub_sat(tot, delta) + 1, delta); !m)
            return m.error();
          return true;
        }
        const uint64_t b = (*found)->byte;
        // The untouched stretch up to the dirty heading keeps its slugs. The heading itself lies
        // outside the range, since it gets a row of its own below.
        if (auto m = reuse_slugs(g, r, sub_sat(t.cursor, delta), sub_sat(b, delta), delta); !m) return m.error();
        auto old_slug = slug_of(sub_sat(b, delta));
        if (!old_slug) return old_slug.error();
        auto new_slug = assign_slug(fresh, g, b, (*found)->base, (*found)->level);
        if (!new_slug) return new_slug.error();
        // A changed slug frees one name and takes another, and both can affect later headings. The
        // next turn asks next_dirty again and so can meet them; an unchanged slug spreads no
        // further.
        if (*new_slug != *old_slug) {
          if (auto m = mark_slugs_dirty(g, ref, *old_slug); !m) return m.error();
          if (auto m = mark_slugs_dirty(g, ref, *new_slug); !m) return m.error();
        }
        ++t.counter;
        t.cursor = b + 1;
      }
      return false;
    }
  }
}

}  // namespace kova::structure_index
