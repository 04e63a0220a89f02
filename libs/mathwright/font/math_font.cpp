// Loading the math font through HarfBuzz and answering glyph questions.
#include "font/math_font.h"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>

#include "embedded.h"

namespace kova::mathwright {

// HarfBuzz objects are reference counted: each destroy drops one reference, so an object still
// held by another stays alive.
void HbDeleter::operator()(hb_face_t* f) const { hb_face_destroy(f); }
void HbDeleter::operator()(hb_font_t* f) const { hb_font_destroy(f); }
void HbDeleter::operator()(hb_blob_t* b) const { hb_blob_destroy(b); }

namespace {

// Indexes four characters unchecked, so the tag must have at least four.
hb_tag_t tag_of(std::string_view t) { return HB_TAG(t[0], t[1], t[2], t[3]); }

// Big-endian read without a bounds check; the caller must know that p + 1 is inside. The casts to
// unsigned stop sign extension: bytes 03 E8 give 1000.
uint16_t be16(std::string_view b, size_t p) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[p]) << 8 | static_cast<uint8_t>(b[p + 1]));
}

std::optional<uint16_t> u16_at(std::string_view b, size_t p) {
  if (p + 2 > b.size()) return std::nullopt;
  return be16(b, p);
}

// The lookup type of a GSUB lookup, looking through extension subtables.
std::optional<uint16_t> gsub_lookup_type(std::string_view gsub, unsigned lookup) {
  // Byte 8 of GSUB holds the offset of the lookup list, which starts with a count followed by
  // 16-bit offsets relative to the list itself.
  auto list = u16_at(gsub, 8);
  if (!list) return std::nullopt;
  auto count = u16_at(gsub, *list);
  if (!count || lookup >= *count) return std::nullopt;
  auto off = u16_at(gsub, *list + 2 + 2 * size_t(lookup));
  if (!off) return std::nullopt;
  size_t l = size_t(*list) + *off;
  auto type = u16_at(gsub, l);
  if (!type) return std::nullopt;
  // Type 7 is the extension wrapper; the real type is the second field of its first subtable.
  if (*type != 7) return type;
  auto subtables = u16_at(gsub, l + 4);
  auto first = u16_at(gsub, l + 6);
  if (!subtables || *subtables == 0 || !first) return std::nullopt;
  return u16_at(gsub, l + *first + 2);
}

// Fills script_alternates from the alternate-substitution lookups of each 'ssty' feature. Needs
// f.face to be set. HarfBuzz is asked twice for each list, first for its size and then for its
// contents, with the count updated to what was written.
void collect_alternates(MathFontFace& f) {
  hb_face_t* face = f.face.get();
  std::string gsub = f.table("GSUB");
  if (gsub.empty()) return;
  unsigned total = hb_ot_layout_table_get_feature_tags(face, HB_OT_TAG_GSUB, 0, nullptr, nullptr);
  std::vector<hb_tag_t> tags(total);
  unsigned n = total;
  hb_ot_layout_table_get_feature_tags(face, HB_OT_TAG_GSUB, 0, &n, tags.data());
  for (unsigned fi = 0; fi < n; ++fi) {
    if (tags[fi] != HB_TAG('s', 's', 't', 'y')) continue;
    unsigned lookup_count = hb_ot_layout_feature_get_lookups(face, HB_OT_TAG_GSUB, fi, 0, nullptr, nullptr);
    std::vector<unsigned> lookups(lookup_count);
    hb_ot_layout_feature_get_lookups(face, HB_OT_TAG_GSUB, fi, 0, &lookup_count, lookups.data());
    for (unsigned li = 0; li < lookup_count; ++li) {
      if (gsub_lookup_type(gsub, lookups[li]) != 3) continue;  // alternate substitution only
      hb_set_t* glyphs = hb_set_create();
      // Only the input set is requested, that is, the glyphs the lookup can replace.
      hb_ot_layout_lookup_collect_glyphs(face, HB_OT_TAG_GSUB, lookups[li], nullptr, glyphs, nullptr, nullptr);
      hb_codepoint_t g = HB_SET_VALUE_INVALID;
      while (hb_set_next(glyphs, &g)) {
        hb_codepoint_t alts[2];
        // Two alternates are enough: the first serves script size and the second, if there is one,
        // scriptscript size.
        unsigned count = 2;
        unsigned available = hb_ot_layout_lookup_get_glyph_alternates(face, lookups[li], g, 0, &count, alts);
        if (available == 0 || count == 0) continue;
        ScriptAlternate a{static_cast<uint16_t>(g), static_cast<uint16_t>(alts[0]), std::nullopt};
        if (count >= 2) a.scriptscript = static_cast<uint16_t>(alts[1]);
        // Inserting at the lower bound keeps the vector sorted, as the binary search in alternate
        // requires. For a glyph met twice the first entry stays.
        auto it = std::lower_bound(f.script_alternates.begin(), f.script_alternates.end(), a.glyph,
                                   [](const ScriptAlternate& e, uint16_t v) { return e.glyph < v; });
        if (it == f.script_alternates.end() || it->glyph != a.glyph) f.script_alternates.insert(it, a);
      }
      hb_set_destroy(glyphs);
    }
  }
}

MathError invalid_face() { return MathError::from_font(FontError{FontError::Kind::InvalidFace, 0}); }

}  // namespace

// Copies the table so that the blob reference can be dropped at once. Each call copies the whole
// table, so it is better suited to loading than to work done per glyph.
std::string MathFontFace::table(std::string_view tag) const {
  hb_blob_t* blob = hb_face_reference_table(face.get(), tag_of(tag));
  unsigned len = 0;
  const char* data = hb_blob_get_data(blob, &len);
  std::string out(data ? data : "", data ? len : 0);
  hb_blob_destroy(blob);
  return out;
}

// The pointer refers into script_alternates and is valid only while that vector is unchanged.
const ScriptAlternate* MathFontFace::alternate(uint16_t glyph) const {
  auto it = std::lower_bound(script_alternates.begin(), script_alternates.end(), glyph,
                             [](const ScriptAlternate& e, uint16_t v) { return e.glyph < v; });
  return it != script_alternates.end() && it->glyph == glyph ? &*it : nullptr;
}

namespace math_font {

// Builds the face first, since the table reads go through it, then units_per_em, which the font
// scale needs. Missing or short head, hhea or maxp tables fail the load, while OS/2, MATH and
// unreadable advances merely leave their fields empty. The bytes are borrowed, not copied, and
// must outlive the face.
Result<MathFontFace, MathError> load_face(std::string_view bytes) {
  MathFontFace f;
  f.bytes = bytes;
  std::unique_ptr<hb_blob_t, HbDeleter> blob(
      hb_blob_create(bytes.data(), static_cast<unsigned>(bytes.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  if (hb_face_count(blob.get()) == 0) return invalid_face();
  f.face.reset(hb_face_create(blob.get(), 0));
  // hb_face_create returns an empty face rather than null on failure, so a face without tables is
  // the sign of bad data.
  if (hb_face_get_table_tags(f.face.get(), 0, nullptr, nullptr) == 0) return invalid_face();
  std::string head = f.table("head");
  // Bytes 18 and 19 hold units per em. Zero is refused because glyph_metrics divides by this
  // value.
  if (head.size() < 54 || be16(head, 18) == 0) return invalid_face();
  f.units_per_em = be16(head, 18);
  if (f.table("hhea").size() < 36) return invalid_face();
  std::string os2 = f.table("OS/2");
  // The x-height sits at byte 86 and exists only from table version 2 on.
  if (os2.size() >= 88 && be16(os2, 0) >= 2) f.x_height = static_cast<int16_t>(be16(os2, 86));
  std::string maxp = f.table("maxp");
  if (maxp.size() < 6) return invalid_face();
  f.glyph_count = be16(maxp, 4);
  std::string math = f.table("MATH");
  if (!math.empty()) f.math = read_math_table(math);
  collect_alternates(f);
  // Read once: every glyph box needs one advance, and decoding hmtx per glyph
  // made long formulas quadratic in the font's glyph count.
  if (auto advances = horizontal_metrics(f)) f.advances = std::move(advances.value());
  f.font.reset(hb_font_create(f.face.get()));
  // With the scale equal to units per em, HarfBuzz reports extents directly in font units.
  hb_font_set_scale(f.font.get(), f.units_per_em, f.units_per_em);
  return f;
}

Result<std::vector<uint16_t>, std::string> horizontal_metrics(const MathFontFace& face) {
  std::string hhea = face.table("hhea");
  if (hhea.size() < 36) return std::string("hhea");
  size_t n = be16(hhea, 34);
  std::string hmtx = face.table("hmtx");
  if (hmtx.size() < 4 * n) return std::string("hmtx");
  std::vector<uint16_t> advances(n);
  // Each hmtx record is four bytes, the advance followed by the side bearing, so 4 * i lands on
  // the advance.
  for (size_t i = 0; i < n; ++i) advances[i] = be16(hmtx, 4 * i);
  return advances;
}

std::optional<std::array<float, 4>> glyph_bounds(const MathFontFace& face, uint16_t glyph) {
  hb_glyph_extents_t e;
  if (!hb_font_get_glyph_extents(face.font.get(), glyph, &e)) return std::nullopt;
  float x_min = static_cast<float>(e.x_bearing), y_max = static_cast<float>(e.y_bearing);
  // HarfBuzz measures height downward from the top bearing, so it is normally negative: a top of
  // 700 and a height of -900 give y-min -200.
  return std::array<float, 4>{x_min, y_max + static_cast<float>(e.height), x_min + static_cast<float>(e.width), y_max};
}

// Depth is the distance below the baseline: y-min -200 gives 200, while a glyph floating at y-min
// 50 gives -50, clamped to 0.
std::pair<int64_t, int64_t> vertical_extent(std::optional<std::array<float, 4>> bounds) {
  if (!bounds) return {0, 0};
  float y_min = (*bounds)[1], y_max = (*bounds)[3];
  int64_t height = std::isfinite(y_max) ? static_cast<int64_t>(std::trunc(y_max)) : 0;
  int64_t depth = std::isfinite(y_min) ? -static_cast<int64_t>(std::trunc(y_min)) : 0;
  return {std::max<int64_t>(height, 0), std::max<int64_t>(depth, 0)};
}

Result<GlyphMetrics, MathError> glyph_metrics(const MathFontFace& face, char32_t ch, uint32_t glyph) {
  MathError missing = MathError::from_font(FontError{FontError::Kind::MissingGlyph, ch});
  if (glyph > 65535 || glyph >= face.glyph_count) return missing;
  const std::vector<uint16_t>& advances = face.advances;
  if (advances.empty()) return missing;
  // By the hmtx convention, glyphs beyond the last record share its advance, as in monospaced
  // runs.
  uint16_t advance = glyph < advances.size() ? advances[glyph] : advances.back();
  auto [height, depth] = vertical_extent(glyph_bounds(face, static_cast<uint16_t>(glyph)));
  GlyphMetrics m;
  // Division by units per em stays exact: an advance of 500 at 1000 units is 1/2 em.
  m.width = dim::normalise(advance, face.units_per_em);
  m.height = dim::normalise(height, face.units_per_em);
  m.depth = dim::normalise(depth, face.units_per_em);
  m.ch = ch;
  m.glyph = static_cast<uint16_t>(glyph);
  m.advance = advance;
  return m;
}

// The glyph itself comes first, so the result is never empty, even without a MATH table or a
// construction for it.
std::vector<uint16_t> glyph_variants(const MathFontFace& face, uint16_t glyph, Direction direction) {
  std::vector<uint16_t> out{glyph};
  if (!face.math) return out;
  auto c = read_construction(*face.math, glyph, direction == Direction::horizontal);
  if (c) out.insert(out.end(), c->variants.begin(), c->variants.end());
  return out;
}

// Passes true for horizontal, so these are the parts for stretching in width; an empty result
// means there is no assembly.
std::vector<GlyphPart> glyph_construction(const MathFontFace& face, uint16_t glyph) {
  if (!face.math) return {};
  auto c = read_construction(*face.math, glyph, true);
  return c ? std::move(c->parts) : std::vector<GlyphPart>{};
}

}  // namespace math_font

const Result<MathFontFace, std::string>& math_font_face() {
  // The static initialiser runs once, even with concurrent callers, and a failed load is kept
  // rather than retried. The object is deliberately never deleted, so references to it stay valid
  // during program exit.
  static const auto& face = *new Result<MathFontFace, std::string>([]() -> Result<MathFontFace, std::string> {
    auto f = math_font::load_face(embedded::math_font_bytes());
    if (!f) return f.error().fmt_display();
    return std::move(*f);
  }());
  return face;
}

}  // namespace kova::mathwright
