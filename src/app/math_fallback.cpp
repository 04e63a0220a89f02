/*
 * Finds a glyph in the system fonts for a character that math text needs, and hands it over as an
 * outline path with em-based metrics. `fallback_glyph` calls `resolve_fonts`, which answers from
 * the context's cache or ranks candidate faces and tries `extract` on each until one has the
 * character. Misses are cached like hits, so a failed search is not repeated. The context also
 * carries the limits on keys, loaded bytes and served bytes; passing one gives an error string,
 * which is distinct from finding no glyph.
 */
#include "app/math_fallback.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>

namespace kova::math_fallback {

namespace {

constexpr std::array<std::string_view, 7> kFamilies = {
    "SimSun", "Songti SC", "Noto Serif CJK SC", "Microsoft YaHei", "Hiragino Sans GB", "Noto Sans CJK SC",
    "sans-serif"};
constexpr size_t kMaxWalked = 64;

// Clamps at the maximum instead of wrapping, so a huge size cannot turn into a small total that
// passes a budget check.
uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

class FreeType {
 public:
  FreeType() { ok_ = FT_Init_FreeType(&lib_) == 0; }
  ~FreeType() {
    if (ok_) FT_Done_FreeType(lib_);
  }
  FT_Library get() const { return ok_ ? lib_ : nullptr; }

 private:
  FT_Library lib_ = nullptr;
  bool ok_ = false;
};

FT_Library freetype() {
  // One library per thread, because FreeType does not allow an `FT_Library` to be used from
  // several threads at once without locking. It is released when the thread ends.
  thread_local FreeType ft;
  return ft.get();
}

// Builds path text from integer font units, such as "M10 20", leaving FreeType's upward y axis as
// it is.
struct PathWriter {
  std::string out;
  void point(char op, const FT_Vector* p) {
    out += op;
    out += std::to_string(p->x);
    out += ' ';
    out += std::to_string(p->y);
  }
};

int move_to(const FT_Vector* to, void* user) {
  auto* w = static_cast<PathWriter*>(user);
  // FreeType reports no end of contour, so each new contour closes the one before it; `extract`
  // closes the last. The callbacks return 0 because any other value aborts the decomposition.
  if (!w->out.empty()) w->out += 'Z';
  w->point('M', to);
  return 0;
}
int line_to(const FT_Vector* to, void* user) {
  static_cast<PathWriter*>(user)->point('L', to);
  return 0;
}
int conic_to(const FT_Vector* c, const FT_Vector* to, void* user) {
  auto* w = static_cast<PathWriter*>(user);
  w->point('Q', c);
  // The control point comes first, then the end point: "Q10 20 30 40".
  w->out += ' ' + std::to_string(to->x) + ' ' + std::to_string(to->y);
  return 0;
}
int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* w = static_cast<PathWriter*>(user);
  w->point('C', c1);
  w->out += ' ' + std::to_string(c2->x) + ' ' + std::to_string(c2->y) + ' ' + std::to_string(to->x) + ' ' +
            std::to_string(to->y);
  return 0;
}

// The glyph of a character in one face, or nothing when the face cannot be read or parsed
// or has no usable glyph for it. FreeType maps the file only for this attempt.
std::optional<FallbackGlyph> extract(const fonts::FaceInfo& info, uint32_t ch) {
  FT_Library lib = freetype();
  if (!lib) return std::nullopt;
  FT_Face face = nullptr;
  if (FT_New_Face(lib, info.file.c_str(), info.index, &face) != 0) return std::nullopt;
  std::optional<FallbackGlyph> out;
  const FT_UInt gid = FT_Get_Char_Index(face, ch);
  // Index 0 is the missing-glyph box, so it counts as not found. `FT_LOAD_NO_SCALE` keeps outline
  // and metrics in font units, which the caller later divides by `units_per_em`.
  if (gid != 0 && FT_Load_Glyph(face, gid, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0 &&
      face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    PathWriter writer;
    FT_Outline_Funcs funcs{move_to, line_to, conic_to, cubic_to, 0, 0};
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &writer) == 0) {
      // A blank glyph such as a space has no contours; its path stays empty, but it is still
      // returned for its advance.
      if (!writer.out.empty()) writer.out += 'Z';
      FallbackGlyph g;
      g.outline_path = std::make_shared<const std::string>(std::move(writer.out));
      const FT_Glyph_Metrics& m = face->glyph->metrics;
      g.advance = static_cast<int32_t>(m.horiAdvance);
      g.height = static_cast<int32_t>(std::max<FT_Pos>(0, m.horiBearingY));
      // A glyph 900 units tall with its top 700 above the baseline has height 700 and depth 200.
      // The clamps cover glyphs lying wholly above or below the baseline.
      g.depth = static_cast<int32_t>(std::max<FT_Pos>(0, m.height - m.horiBearingY));
      g.units_per_em = face->units_per_EM;
      out = std::move(g);
    }
  }
  FT_Done_Face(face);
  return out;
}

// The Last Resort font maps characters to placeholder boxes, so accepting it would end the search
// with a box instead of a real glyph.
bool last_resort(const fonts::FaceInfo& f) {
  auto has = [](std::string s) {
    for (char& c : s) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s.find("lastresort") != std::string::npos;
  };
  if (has(f.postscript_name)) return true;
  return std::any_of(f.families.begin(), f.families.end(), has);
}

// Charges an answer to the served bytes; false (nothing kept) when it would pass the budget.
bool charge_served(MathFallbackContext& c, const std::optional<FallbackGlyph>& answer) {
  if (!answer) return true;
  // The 128 is a flat charge per answer, so even an empty outline uses up budget.
  const uint64_t total = saturating_add(c.served_bytes, answer->outline_length() + 128);
  if (total > Limits::max_served_bytes) return false;
  c.served_bytes = total;
  return true;
}

Answer to_answer(const std::optional<FallbackGlyph>& g) {
  if (g) return *g;
  return None{};
}

}  // namespace

VariantStyle variant_style(uint8_t variant) {
  // Indexed by variant - 1, so variants 1, 9 and 10 are bold; values outside 1 to 10 get weight
  // 400, upright and serif.
  static constexpr std::array<uint16_t, 10> kWeights = {700, 400, 400, 400, 400, 400, 400, 400, 700, 700};
  VariantStyle s;
  s.weight = variant >= 1 && variant <= 10 ? kWeights[variant - 1] : 400;
  s.italic = variant == 2;
  s.generic = variant == 3 ? "sans-serif" : variant == 4 ? "monospace" : "serif";
  return s;
}

Answer resolve_fonts(MathFallbackContext& c, uint32_t ch, uint8_t variant) {
  // The variant fills the low 8 bits: U+4E2D with variant 1 gives 0x4E2D01, so no two pairs share
  // a key.
  const uint64_t key = (static_cast<uint64_t>(ch) << 8) | variant;
  if (auto it = c.cache.find(key); it != c.cache.end()) {
    // Cache hits are charged as well, so repeating one character many times still counts towards
    // the served limit.
    if (!charge_served(c, it->second)) return std::string(kBudgetError);
    return to_answer(it->second);
  }
  // A full cache refuses new keys only; those already stored were answered above.
  if (c.cache.size() > Limits::max_keys - 1) return std::string(kBudgetError);
  // The font database is fetched on the first miss and then kept in the context.
  if (!c.database) c.database = c.database_source ? c.database_source() : fonts::shared_system_font_database();
  const fonts::SystemFontDatabase& db = *c.database;
  ++c.searches;

  const VariantStyle style = variant_style(variant);
  std::vector<uint32_t> candidates;
  auto add = [&](uint32_t id) {
    if (std::find(candidates.begin(), candidates.end(), id) == candidates.end()) candidates.push_back(id);
  };
  if (auto id = db.query(style.generic, style.weight, style.italic)) add(*id);
  for (std::string_view family : kFamilies) {
    if (auto id = db.query(family, style.weight, style.italic)) add(*id);
  }
  for (const fonts::FaceInfo& f : db.faces()) {
    // The cap counts the named families too, so at most 64 faces are tried for one key.
    if (candidates.size() >= kMaxWalked) break;
    if (f.weight == style.weight && f.italic == style.italic) add(f.id);
  }
  auto rank = [&](uint32_t id) {
    const fonts::FaceInfo* f = db.face(id);
    if (!f) return 4;  // unknown faces last
    // Weight outweighs slant: 0 when both match, 1 for weight only, 2 for slant only, 3 for
    // neither. The stable sort keeps the order of preference within each rank.
    return (f->weight == style.weight ? 0 : 2) + (f->italic == style.italic ? 0 : 1);
  };
  std::stable_sort(candidates.begin(), candidates.end(), [&](uint32_t a, uint32_t b) { return rank(a) < rank(b); });

  std::optional<FallbackGlyph> found;
  for (uint32_t id : candidates) {
    const fonts::FaceInfo* f = db.face(id);
    if (!f || last_resort(*f)) continue;
    found = extract(*f, ch);
    if (!found) continue;
    found->face = id;
    const uint64_t total = saturating_add(c.loaded_bytes, found->outline_length() + 240);
    // Returns before the glyph is cached or the total updated, so a refused glyph leaves the
    // counters unchanged.
    if (total > Limits::max_loaded_bytes) return std::string(kBudgetError);
    c.loaded_bytes = total;
    break;
  }
  // Stored before the served charge, so the search result is kept even when that charge fails. An
  // empty result is stored too.
  c.cache[key] = found;
  if (!charge_served(c, found)) return std::string(kBudgetError);
  return to_answer(found);
}

mathwright::Result<std::optional<mathwright::FallbackGlyph>, mathwright::MathError> FallbackGlyphCache::fallback_glyph(
    char32_t ch, uint8_t font_style) {
  namespace mw = mathwright;
  Answer answer = resolve_fonts(context_, static_cast<uint32_t>(ch), font_style);
  if (auto* error = std::get_if<std::string>(&answer)) return mw::MathError::malformed(std::move(*error));
  auto* g = std::get_if<FallbackGlyph>(&answer);
  // No glyph is a successful, empty result; only an exceeded budget is an error.
  if (!g) return std::optional<mw::FallbackGlyph>{};
  mw::FallbackGlyph out;
  out.units_per_em = g->units_per_em;
  // Guards the divisions; a face that reports 0 units per em leaves the metrics at their defaults.
  if (g->units_per_em != 0) {
    // Font units to em, exactly.
    out.advance = mw::dim::normalise(g->advance, g->units_per_em);
    out.height = mw::dim::normalise(g->height, g->units_per_em);
    out.depth = mw::dim::normalise(g->depth, g->units_per_em);
  }
  out.outline_path = std::move(g->outline_path);
  return std::optional<mw::FallbackGlyph>{std::move(out)};
}

}  // namespace kova::math_fallback
