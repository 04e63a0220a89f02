/*
 * Loads the embedded math font and compares what the face, the dimension constants and the MATH
 * table readers report with numbers fixed for that one font, so replacing the font means replacing
 * those numbers. Damaged fonts are made by copying the embedded bytes and overwriting a directory
 * tag or a few table bytes, which leaves the shared stored face untouched. The reader tests cut
 * the table short or pass hand-written bytes, then compare the results with HarfBuzz over the
 * whole glyph range. Expected dimensions are exact fractions of an em, not floating-point values.
 */
#include <gtest/gtest.h>
#include <hb-ot.h>
#include <hb.h>

#include <cmath>

#include "mathwright/dim/constants.h"
#include "mathwright/embedded.h"
#include "mathwright/font/math_font.h"

namespace kova::mathwright {
namespace {

// EXPECT is used because ASSERT returns without a value and so works just in void functions. A
// failed load is therefore recorded here, but value() is still called.
const MathFontFace& stored() {
  const auto& f = math_font_face();
  EXPECT_TRUE(f.ok());
  return f.value();
}

// Offset of a table in a font file's directory, or npos.
size_t table_entry(const std::string& font, std::string_view tag) {
  // Font files store numbers with the high byte first. The table count sits in bytes 4 and 5, and
  // the 16-byte directory records start at byte 12, so the third record begins at 12 + 16 * 2 =
  // 44.
  size_t n = static_cast<uint8_t>(font[4]) << 8 | static_cast<uint8_t>(font[5]);
  for (size_t i = 0; i < n; ++i)
    if (font.compare(12 + 16 * i, 4, tag) == 0) return 12 + 16 * i;
  return std::string::npos;
}

// Reads the four-byte position kept 8 bytes into the table's directory record, after the tag and
// checksum. The tag has to be in the directory, since the result of table_entry is used as an
// index directly.
size_t table_offset(const std::string& font, std::string_view tag) {
  size_t e = table_entry(font, tag);
  size_t off = 0;
  for (int k = 0; k < 4; ++k) off = off << 8 | static_cast<uint8_t>(font[e + 8 + k]);
  return off;
}

// Hides a table by changing its name in the directory, so a lookup by the old tag finds nothing.
// The new tag must also have four characters: any other length would move the bytes behind it and
// spoil the offsets of all tables.
std::string renamed(std::string_view tag, std::string_view to) {
  std::string font(embedded::math_font_bytes());
  font.replace(table_entry(font, tag), 4, to);
  return font;
}

// Overwrites bytes in place, counting from the start of the table. The file keeps its length, so
// the directory offsets still hold.
std::string patched(std::string_view tag, size_t at, std::initializer_list<uint8_t> bytes) {
  std::string font(embedded::math_font_bytes());
  size_t p = table_offset(font, tag) + at;
  for (uint8_t b : bytes) font[p++] = static_cast<char>(b);
  return font;
}

Result<MathFontFace, MathError> load(const std::string& bytes) { return math_font::load_face(bytes); }

TEST(MathFont, StoredFontLoads) {
  const MathFontFace& f = stored();
  EXPECT_EQ(f.units_per_em, 1000);
  EXPECT_EQ(f.x_height, 473);
  EXPECT_EQ(f.glyph_count, 6760);
  ASSERT_TRUE(f.math);
  // These offsets count from the start of the MATH table. Its header takes 10 bytes, so the
  // constants follow at once, and their 214 bytes bring the glyph information to 10 + 214 = 224.
  EXPECT_EQ(f.math->constants_offset, 10);
  EXPECT_EQ(f.math->glyph_info_offset, 224);
  EXPECT_EQ(f.math->variants_offset, 21340);
  EXPECT_EQ(f.math->bytes.size(), 27408u);
  ASSERT_EQ(f.script_alternates.size(), 529u);
  EXPECT_EQ(f.script_alternates.front().glyph, 3);
  EXPECT_EQ(f.script_alternates.front().script, 4290);
  EXPECT_EQ(f.script_alternates.front().scriptscript, 4539);
  EXPECT_EQ(f.script_alternates.back().glyph, 6022);
  EXPECT_EQ(f.script_alternates.back().script, 6247);
  EXPECT_EQ(f.script_alternates.back().scriptscript, 6580);
  // The argument is a glyph id, not a position in the list: glyph 3 happens to be the first entry.
  EXPECT_EQ(f.alternate(3)->script, 4290);
}

TEST(MathFont, BrokenFontsAreInvalid) {
  // Without head, hhea or maxp a face is refused. Bytes 18 and 19 of head hold the units per em,
  // and zero there must be refused too because font units are divided by it.
  std::vector<std::string> broken = {renamed("head", "heac"), renamed("hhea", "hhe_"), renamed("maxp", "maxo"),
                                     patched("head", 18, {0, 0}), "not a font at all"};
  std::string first4(embedded::math_font_bytes());
  // The first four bytes identify the kind of font file, so one wrong byte makes the whole file
  // unrecognisable even though its tables are intact.
  first4[0] = 'X';
  broken.push_back(first4);
  for (auto& b : broken) {
    auto r = load(b);
    // Stops the test on an unexpected success, because the next line needs an error to read.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().fmt_display(), "invalid OpenType face");
  }
}

TEST(MathFont, OptionalTablesMayBeMissing) {
  auto no_os2 = load(renamed("OS/2", "OS/1"));
  ASSERT_TRUE(no_os2.ok());
  EXPECT_FALSE(no_os2->x_height);
  // With no x-height in the font, the constants use half an em instead.
  EXPECT_EQ(dim::math_constants(*no_os2)->x_height, dim::normalise(1, 2));
  // A missing MATH table and one whose major version is 2 have the same outcome: the face loads,
  // asking for constants is an error, and a glyph's variants shrink to the glyph itself.
  for (auto& font : {renamed("MATH", "MATG"), patched("MATH", 0, {0, 2})}) {
    auto r = load(font);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->math);
    EXPECT_EQ(dim::math_constants(*r).error().fmt_display(), "unsupported: OpenType MATH table");
    EXPECT_EQ(math_font::glyph_variants(*r, 1060, Direction::vertical), std::vector<uint16_t>{1060});
  }
  // Bytes 4 and 5 of the MATH header point to the constants. Zero means no such subtable, so the
  // table itself is still accepted and the failure comes when the constants are requested.
  auto zero_constants = load(patched("MATH", 4, {0, 0}));
  ASSERT_TRUE(zero_constants.ok());
  EXPECT_FALSE(zero_constants->math->constants_offset);
  EXPECT_FALSE(dim::math_constants(*zero_constants).ok());
  // The script alternates come from GSUB; without it the list is empty and loading still succeeds.
  auto no_gsub = load(renamed("GSUB", "GSUA"));
  ASSERT_TRUE(no_gsub.ok());
  EXPECT_TRUE(no_gsub->script_alternates.empty());
  // Loading does not depend on these tables. A lack of advances shows up later, when metrics are
  // requested, as the hmtx case below demonstrates.
  for (auto& font : {renamed("hmtx", "hmtw"), renamed("cmap", "cmao"), renamed("CFF ", "CFF!")})
    EXPECT_TRUE(load(font).ok());
  auto no_hmtx = load(renamed("hmtx", "hmtw"));
  EXPECT_EQ(math_font::glyph_metrics(*no_hmtx, U'x', 100).error().fmt_display(), "missing glyph for x");
  // Bytes 86 and 87 of OS/2 hold the x-height. A stored zero counts as a value and stays zero,
  // unlike the missing table above, which gives one half.
  auto zero_x = load(patched("OS/2", 86, {0, 0}));
  EXPECT_EQ(dim::math_constants(*zero_x)->x_height, dim::from_integer(0));
}

TEST(MathFont, GlyphMetrics) {
  const MathFontFace& f = stored();
  // The glyph id decides the width, while the character serves to name the glyph in an error. The
  // same letter with three ids therefore gives three widths, such as 605 units of 1000 = 121/200.
  EXPECT_EQ(math_font::glyph_metrics(f, U'a', 100)->width, dim::normalise(777, 1000));
  EXPECT_EQ(math_font::glyph_metrics(f, U'a', 0)->width, dim::normalise(121, 200));
  EXPECT_EQ(math_font::glyph_metrics(f, U'a', 6759)->width, dim::normalise(3, 5));
  // With 6760 glyphs the last valid id is 6759, so 6760 is the first one out of range.
  EXPECT_EQ(math_font::glyph_metrics(f, U'\u00e9', 6760).error().fmt_display(), "missing glyph for \u00e9");
  // The range check has to see the full number: cut to 16 bits, 70000 would become 4464, which is
  // a valid glyph here.
  EXPECT_EQ(math_font::glyph_metrics(f, U'z', 70000).error().fmt_display(), "missing glyph for z");
  // The box holds the bottom edge at index 1 and the top at index 3; the result is height, then
  // depth. Fractions are dropped, so 600.9 gives 600 and -10.7 gives a depth of 10.
  EXPECT_EQ(math_font::vertical_extent(std::array<float, 4>{0, -10.7f, 5, 600.9f}), (std::pair<int64_t, int64_t>{600, 10}));
  // A bottom edge above the baseline gives no depth, and a top edge below it gives no height;
  // neither turns negative.
  EXPECT_EQ(math_font::vertical_extent(std::array<float, 4>{0, 12, 5, -5}), (std::pair<int64_t, int64_t>{0, 0}));
  EXPECT_EQ(math_font::vertical_extent(std::nullopt), (std::pair<int64_t, int64_t>{0, 0}));
  // NaN and infinity have no integer value, and converting them would be undefined behaviour, so
  // each counts as zero.
  EXPECT_EQ(math_font::vertical_extent(std::array<float, 4>{0, NAN, 5, INFINITY}), (std::pair<int64_t, int64_t>{0, 0}));
}

TEST(MathFont, VariantsAndAssemblies) {
  const MathFontFace& f = stored();
  // The doubled 1060 is expected: the requested glyph comes first, the font's own variants follow,
  // and repeats are kept.
  EXPECT_EQ(math_font::glyph_variants(f, 1060, Direction::vertical),
            (std::vector<uint16_t>{1060, 1060, 1381, 1382, 1383, 1384}));
  EXPECT_EQ(math_font::glyph_variants(f, 1060, Direction::horizontal), std::vector<uint16_t>{1060});
  EXPECT_EQ(math_font::glyph_variants(f, 5, Direction::horizontal), std::vector<uint16_t>{5});
  EXPECT_EQ(math_font::glyph_variants(f, 5, Direction::vertical), std::vector<uint16_t>{5});
  auto parts = math_font::glyph_construction(f, 746);
  ASSERT_EQ(parts.size(), 2u);
  // The fields are glyph, start connector, end connector, full advance and extender flag.
  // Connectors of 1000 units are reported as stored although the part is just 451 units long.
  EXPECT_EQ(parts[0], (GlyphPart{1425, 1000, 1000, 451, true}));
  EXPECT_EQ(parts[1], (GlyphPart{1425, 1000, 1000, 451, false}));
  EXPECT_TRUE(math_font::glyph_construction(f, 1060).empty());
}

TEST(MathFont, Constants) {
  auto c = dim::math_constants(stored());
  ASSERT_TRUE(c.ok());
  // Font units are divided by 1000 and reduced: 258/1000 becomes 129/500. Percentages further down
  // stay plain integers.
  EXPECT_EQ(c->axisHeight, dim::normalise(129, 500));
  EXPECT_EQ(c->accentBaseHeight, dim::normalise(12, 25));
  EXPECT_EQ(c->fractionRuleThickness, dim::normalise(17, 250));
  EXPECT_EQ(c->radicalKernAfterDegree, dim::normalise(-67, 200));
  EXPECT_EQ(c->displayOperatorMinHeight, dim::normalise(9, 5));
  EXPECT_EQ(c->x_height, dim::normalise(473, 1000));
  EXPECT_EQ(c->quad, dim::from_integer(1));
  EXPECT_EQ(c->radicalDegreeBottomRaisePercent, 55);
  EXPECT_EQ(c->scriptPercentScaleDown, 70);
  EXPECT_EQ(c->scriptScriptPercentScaleDown, 55);
  EXPECT_EQ(c->units_per_em, 1000);
  EXPECT_EQ(c->lowerLimitBaselineDropMin, dim::normalise(670, 1000));
  // Styles 0 to 3 are full size, 4 and 5 take the script percentage, and from 6 upwards the
  // smaller one applies, even for 9, which lies beyond the eight styles.
  for (MathStyle s : {0, 1, 2, 3}) EXPECT_EQ(dim::style_scale(*c, s), dim::from_integer(1));
  EXPECT_EQ(dim::style_scale(*c, 4), dim::normalise(7, 10));
  EXPECT_EQ(dim::style_em(*c, 5), dim::normalise(7, 10));
  EXPECT_EQ(dim::style_scale(*c, 7), dim::normalise(11, 20));
  EXPECT_EQ(dim::style_scale(*c, 9), dim::normalise(11, 20));
  // A mu is 1/18 of the em of the current style, so style 4 gives 7/10 * 1/18 = 7/180.
  EXPECT_EQ(dim::mu_to_em(*c, 0), dim::normalise(1, 18));
  EXPECT_EQ(dim::mu_to_em(*c, 4), dim::normalise(7, 180));
  EXPECT_EQ(dim::mu_to_em(*c, 6), dim::normalise(11, 360));
  MathConstants z = *c;
  // Percentages are used as they stand: zero gives a zero scale instead of a default, and -30
  // gives -3/10 without clamping.
  z.scriptPercentScaleDown = 0;
  z.scriptScriptPercentScaleDown = 0;
  EXPECT_EQ(dim::mu_to_em(z, 4), dim::from_integer(0));
  z.scriptPercentScaleDown = -30;
  EXPECT_EQ(dim::style_scale(z, 4), dim::normalise(-3, 10));
}

TEST(MathTableReaders, CutAndOddTables) {
  const std::string& whole = stored().math->bytes;
  EXPECT_FALSE(math_font::read_math_table(whole.substr(0, 1)));
  // The three offsets occupy bytes 4-5, 6-7 and 8-9. Nine bytes hold the first two whole and half
  // of the third, which must then count as absent.
  auto header9 = math_font::read_math_table(whole.substr(0, 9));
  ASSERT_TRUE(header9);
  EXPECT_TRUE(header9->constants_offset && header9->glyph_info_offset);
  EXPECT_FALSE(header9->variants_offset);
  // Constants cut after 100 bytes of their subtable: 23 values, then zeros.
  auto cut = *math_font::read_math_table(whole.substr(0, 10 + 100));
  auto full = *math_font::read_math_constants(*stored().math);
  auto part = *math_font::read_math_constants(cut);
  // Index 22, the stack gap, fills bytes 96 to 99 of the subtable and is the last value to fit;
  // index 23 starts beyond the cut.
  for (int i = 0; i < 45; ++i) EXPECT_EQ(part[i], i < 23 ? full[i] : 0) << i;
  // A construction whose last part record is cut short is absent.
  auto c = math_font::read_construction(*stored().math, 746, true);
  ASSERT_TRUE(c);
  MathTable t = *stored().math;
  bool found_cut = false;
  // Takes one byte at a time off the end until the construction disappears. Up to that point both
  // parts must be reported, so a list with one part fails the test. The offsets in the copy stay
  // unchanged, and 21340 is where the variants begin.
  for (size_t len = t.bytes.size(); len > 21340 && !found_cut; --len) {
    MathTable shorter = t;
    shorter.bytes.resize(len);
    auto r = math_font::read_construction(shorter, 746, true);
    if (!r) found_cut = true;
    else EXPECT_EQ(r->parts.size(), 2u);
  }
  // Guards against the loop running out without having reached the part records.
  EXPECT_TRUE(found_cut);
  // Coverage format 2: ranges (30..40 from 0) and (50..50 from 11); format 3 covers nothing.
  std::string cov = {0, 2, 0, 2, 0, 30, 0, 40, 0, 0, 0, 50, 0, 50, 0, 11};
  // A range maps a glyph to its start index plus its distance from the range start: 0 + (35 - 30)
  // = 5.
  EXPECT_EQ(math_font::coverage_index(cov, 35), 5);
  EXPECT_EQ(math_font::coverage_index(cov, 50), 11);
  // 41 falls between the ranges and 51 after the last, so both ends of a range are inclusive and
  // nothing beyond matches.
  EXPECT_FALSE(math_font::coverage_index(cov, 41));
  EXPECT_FALSE(math_font::coverage_index(cov, 51));
  // Apart from its format number this is a valid one-glyph list for glyph 35, so only the format
  // can cause the rejection. The brace list keeps zero bytes that would end a string literal.
  std::string format3 = {0, 3, 0, 1, 0, 35};
  EXPECT_FALSE(math_font::coverage_index(format3, 35));
}

// The readers agree with HarfBuzz's own MATH support on every glyph of the stored font.
TEST(MathTableReaders, AgreeWithHarfBuzz) {
  const MathFontFace& f = stored();
  hb_font_t* font = f.font.get();
  // Without MATH data HarfBuzz answers with zeros and empty lists, which would make the comparison
  // meaningless.
  ASSERT_TRUE(hb_ot_math_has_data(f.face.get()));
  // Position i names the constant that read_math_constants puts in slot i, so both orders must
  // change together. Some HarfBuzz constants, such as the math leading, have no slot.
  static const hb_ot_math_constant_t order[45] = {
      HB_OT_MATH_CONSTANT_SCRIPT_PERCENT_SCALE_DOWN, HB_OT_MATH_CONSTANT_SCRIPT_SCRIPT_PERCENT_SCALE_DOWN,
      HB_OT_MATH_CONSTANT_DISPLAY_OPERATOR_MIN_HEIGHT, HB_OT_MATH_CONSTANT_AXIS_HEIGHT,
      HB_OT_MATH_CONSTANT_ACCENT_BASE_HEIGHT, HB_OT_MATH_CONSTANT_FLATTENED_ACCENT_BASE_HEIGHT,
      HB_OT_MATH_CONSTANT_SUBSCRIPT_SHIFT_DOWN, HB_OT_MATH_CONSTANT_SUBSCRIPT_TOP_MAX,
      HB_OT_MATH_CONSTANT_SUBSCRIPT_BASELINE_DROP_MIN, HB_OT_MATH_CONSTANT_SUPERSCRIPT_SHIFT_UP,
      HB_OT_MATH_CONSTANT_SUPERSCRIPT_SHIFT_UP_CRAMPED, HB_OT_MATH_CONSTANT_SUPERSCRIPT_BOTTOM_MIN,
      HB_OT_MATH_CONSTANT_SUPERSCRIPT_BASELINE_DROP_MAX, HB_OT_MATH_CONSTANT_SUB_SUPERSCRIPT_GAP_MIN,
      HB_OT_MATH_CONSTANT_SUPERSCRIPT_BOTTOM_MAX_WITH_SUBSCRIPT, HB_OT_MATH_CONSTANT_SPACE_AFTER_SCRIPT,
      HB_OT_MATH_CONSTANT_UPPER_LIMIT_GAP_MIN, HB_OT_MATH_CONSTANT_UPPER_LIMIT_BASELINE_RISE_MIN,
      HB_OT_MATH_CONSTANT_LOWER_LIMIT_GAP_MIN, HB_OT_MATH_CONSTANT_LOWER_LIMIT_BASELINE_DROP_MIN,
      HB_OT_MATH_CONSTANT_STACK_TOP_SHIFT_UP, HB_OT_MATH_CONSTANT_STACK_BOTTOM_SHIFT_DOWN,
      HB_OT_MATH_CONSTANT_STACK_GAP_MIN, HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_SHIFT_UP,
      HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_DISPLAY_STYLE_SHIFT_UP, HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_SHIFT_DOWN,
      HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_DISPLAY_STYLE_SHIFT_DOWN, HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_GAP_MIN,
      HB_OT_MATH_CONSTANT_FRACTION_NUM_DISPLAY_STYLE_GAP_MIN, HB_OT_MATH_CONSTANT_FRACTION_RULE_THICKNESS,
      HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_GAP_MIN, HB_OT_MATH_CONSTANT_FRACTION_DENOM_DISPLAY_STYLE_GAP_MIN,
      HB_OT_MATH_CONSTANT_OVERBAR_VERTICAL_GAP, HB_OT_MATH_CONSTANT_OVERBAR_RULE_THICKNESS,
      HB_OT_MATH_CONSTANT_OVERBAR_EXTRA_ASCENDER, HB_OT_MATH_CONSTANT_UNDERBAR_VERTICAL_GAP,
      HB_OT_MATH_CONSTANT_UNDERBAR_RULE_THICKNESS, HB_OT_MATH_CONSTANT_UNDERBAR_EXTRA_DESCENDER,
      HB_OT_MATH_CONSTANT_RADICAL_VERTICAL_GAP, HB_OT_MATH_CONSTANT_RADICAL_DISPLAY_STYLE_VERTICAL_GAP,
      HB_OT_MATH_CONSTANT_RADICAL_RULE_THICKNESS, HB_OT_MATH_CONSTANT_RADICAL_EXTRA_ASCENDER,
      HB_OT_MATH_CONSTANT_RADICAL_KERN_BEFORE_DEGREE, HB_OT_MATH_CONSTANT_RADICAL_KERN_AFTER_DEGREE,
      HB_OT_MATH_CONSTANT_RADICAL_DEGREE_BOTTOM_RAISE_PERCENT};
  auto raw = *math_font::read_math_constants(*f.math);
  for (int i = 0; i < 45; ++i) EXPECT_EQ(raw[i], hb_ot_math_get_constant(font, order[i])) << i;
  int italics = 0, accents = 0, variants = 0, assemblies = 0;
  for (uint16_t g = 0; g < f.glyph_count; ++g) {
    auto it = math_font::glyph_info_value(*f.math, 0, g);
    // HarfBuzz returns zero for a glyph without an italic correction, so an absent value is
    // compared as zero. The count below still tells absent from stored.
    EXPECT_EQ(it.value_or(0), hb_ot_math_get_glyph_italics_correction(font, g)) << g;
    italics += it.has_value();
    auto top = math_font::glyph_info_value(*f.math, 2, g);
    // For a glyph without an attachment point HarfBuzz substitutes half the advance, so just
    // stored values can be compared.
    if (top) {
      EXPECT_EQ(*top, hb_ot_math_get_glyph_top_accent_attachment(font, g)) << g;
      ++accents;
    }
    for (auto dir : {Direction::vertical, Direction::horizontal}) {
      hb_direction_t hd = dir == Direction::vertical ? HB_DIRECTION_TTB : HB_DIRECTION_LTR;
      hb_ot_math_glyph_variant_t hv[64];
      // This is the array capacity on entry and the number of entries written on return, so it
      // must be set anew for each call.
      unsigned nv = 64;
      hb_ot_math_get_glyph_variants(font, g, hd, 0, &nv, hv);
      auto ours = math_font::read_construction(*f.math, g, dir == Direction::horizontal);
      std::vector<uint16_t> expected;
      for (unsigned i = 0; i < nv; ++i) expected.push_back(static_cast<uint16_t>(hv[i].glyph));
      // A missing construction and an empty HarfBuzz list mean the same. The reader gives the
      // table's own list, without the requested glyph that glyph_variants puts in front.
      EXPECT_EQ(ours ? ours->variants : std::vector<uint16_t>{}, expected) << g;
      variants += !expected.empty();
      hb_ot_math_glyph_part_t hp[64];
      unsigned np = 64;
      hb_position_t italic = 0;
      hb_ot_math_get_glyph_assembly(font, g, hd, 0, &np, hp, &italic);
      std::vector<GlyphPart> parts;
      for (unsigned i = 0; i < np; ++i)
        parts.push_back(GlyphPart{static_cast<uint16_t>(hp[i].glyph), static_cast<uint16_t>(hp[i].start_connector_length),
                                  static_cast<uint16_t>(hp[i].end_connector_length), static_cast<uint16_t>(hp[i].full_advance),
                                  (hp[i].flags & HB_OT_MATH_GLYPH_PART_FLAG_EXTENDER) != 0});
      EXPECT_EQ(ours ? ours->parts : std::vector<GlyphPart>{}, parts) << g;
      assemblies += !parts.empty();
    }
  }
  // The comparison covered real data, not just absent entries.
  EXPECT_GT(italics, 100);
  EXPECT_GT(accents, 100);
  EXPECT_GT(variants, 100);
  EXPECT_GT(assemblies, 10);
}

TEST(MathFont, BoundsMatchHarfBuzzExtents) {
  const MathFontFace& f = stored();
  for (uint16_t g : {0, 3, 100, 1060, 6759}) {
    hb_glyph_extents_t e;
    ASSERT_TRUE(hb_font_get_glyph_extents(f.font.get(), g, &e));
    auto b = math_font::glyph_bounds(f, g);
    ASSERT_TRUE(b);
    // HarfBuzz measures from the top edge with a height that is negative for a downward extent: a
    // bearing of 700 and a height of -710 put the bottom at -10.
    EXPECT_EQ((*b)[3], e.y_bearing);
    EXPECT_EQ((*b)[1], e.y_bearing + e.height);
  }
}

}  // namespace
}  // namespace kova::mathwright
