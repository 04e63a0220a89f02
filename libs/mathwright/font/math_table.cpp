// Readers of the OpenType MATH table, straight from its bytes.
#include "font/math_font.h"

namespace kova::mathwright::math_font {

namespace {

// Reads two bytes with the high one first: 0x01 0x2C gives 300. The second test catches p + 2
// wrapping round, which would otherwise pass the size check. The uint8_t casts stop a byte of 0x80
// or more from being sign-extended into the high half.
std::optional<uint16_t> u16(std::string_view b, size_t p) {
  if (p + 2 > b.size() || p + 2 < p) return std::nullopt;
  return static_cast<uint16_t>(static_cast<uint8_t>(b[p]) << 8 | static_cast<uint8_t>(b[p + 1]));
}

// The same two bytes taken as two's complement, so 0xFFFE reads as -2.
std::optional<int16_t> s16(std::string_view b, size_t p) {
  auto v = u16(b, p);
  if (!v) return std::nullopt;
  return static_cast<int16_t>(*v);
}

}  // namespace

std::optional<MathTable> read_math_table(std::string_view bytes) {
  // An unreadable version compares unequal to 1, so data too short for it is refused here as well.
  if (bytes.size() < 2 || u16(bytes, 0) != 1) return std::nullopt;
  MathTable t;
  // Turns a zero offset, which means an absent subtable, and an offset past the end into the same
  // nullopt. The readers below then have one test to make.
  auto offset = [&](size_t at) -> std::optional<uint16_t> {
    auto v = u16(bytes, at);
    if (!v || *v == 0) return std::nullopt;
    return v;
  };
  t.constants_offset = offset(4);
  t.glyph_info_offset = offset(6);
  t.variants_offset = offset(8);
  t.bytes.assign(bytes);
  return t;
}

std::optional<RawMathConstants> read_math_constants(const MathTable& table) {
  if (!table.constants_offset) return std::nullopt;
  // Byte positions inside the constants subtable. From 12 on the steps are mostly 4 because each
  // value is followed by a device offset, which is not read. The gaps at 84, 92 and 100 are filled
  // by read_display_stack_constants.
  static const uint16_t offsets[45] = {0,  2,  6,  12, 16, 20, 24, 28, 32, 36, 40, 44,  48,  52,  56,
                                       60, 64, 68, 72, 76, 80, 88, 96, 120, 124, 128, 132, 136, 140, 144,
                                       148, 152, 164, 168, 172, 176, 180, 184, 188, 192, 196, 200, 204, 208, 212};
  RawMathConstants out{};
  // A value past the end of the data becomes 0, so a short table still yields a full set.
  for (int i = 0; i < 45; ++i) out[i] = s16(table.bytes, size_t(*table.constants_offset) + offsets[i]).value_or(0);
  return out;
}

std::optional<std::array<int16_t, 3>> read_display_stack_constants(const MathTable& table) {
  if (!table.constants_offset) return std::nullopt;
  std::array<int16_t, 3> out{};
  const uint16_t offsets[3] = {84, 92, 100};
  for (int i = 0; i < 3; ++i) out[i] = s16(table.bytes, size_t(*table.constants_offset) + offsets[i]).value_or(0);
  return out;
}

// Finds the position of glyph g in a coverage table by binary search, which relies on the entries
// being sorted by glyph. The position then indexes the arrays that run parallel to the table.
std::optional<uint16_t> coverage_index(std::string_view d, uint16_t g) {
  if (d.size() < 4) return std::nullopt;
  // The size check above covers both reads, so the optionals hold values.
  uint16_t format = *u16(d, 0), count = *u16(d, 2);
  size_t lo = 0, hi = count;
  if (format == 1) {
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      auto e = u16(d, 4 + 2 * mid);
      if (!e) return std::nullopt;
      if (*e == g) return static_cast<uint16_t>(mid);
      if (g < *e) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return std::nullopt;
  }
  if (format == 2) {
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      auto start = u16(d, 4 + 6 * mid), end = u16(d, 4 + 6 * mid + 2);
      if (!start || !end) return std::nullopt;
      if (g < *start) {
        hi = mid;
      } else if (g > *end) {
        lo = mid + 1;
      } else {
        auto first = u16(d, 4 + 6 * mid + 4);
        if (!first) return std::nullopt;
        // A range from glyph 40 with first index 7 maps glyph 43 to 7 + 3 = 10. A sum beyond 65535
        // wraps to something below first, which the next line rejects.
        auto index = static_cast<uint16_t>(*first + (g - *start));
        if (index < *first) return std::nullopt;
        return index;
      }
    }
  }
  return std::nullopt;
}

// The field argument is the byte position, inside the glyph info, of the offset to the wanted
// subtable. From there the lookup goes through its coverage table to a record index.
std::optional<int16_t> glyph_info_value(const MathTable& table, unsigned field, uint16_t glyph) {
  std::string_view b = table.bytes;
  if (!table.glyph_info_offset) return std::nullopt;
  size_t gi = *table.glyph_info_offset;
  auto s = u16(b, gi + field);
  if (!s || *s == 0) return std::nullopt;
  size_t t = gi + *s;
  auto cov = u16(b, t);
  // The coverage offset counts from the subtable, and its start must lie inside the data before
  // substr is called, since substr throws for a position past the end.
  if (!cov || *cov == 0 || t + *cov >= b.size()) return std::nullopt;
  auto index = coverage_index(b.substr(t + *cov), glyph);
  if (!index) return std::nullopt;
  auto count = u16(b, t + 2);
  if (!count || *index >= *count) return std::nullopt;
  // Records are 4 bytes, a value and a device offset, after a 4-byte header: index 3 is read at t
  // + 16.
  return s16(b, t + 4 + 4 * size_t(*index));
}

std::optional<uint16_t> read_min_connector_overlap(const MathTable& table) {
  if (!table.variants_offset) return std::nullopt;
  return u16(table.bytes, *table.variants_offset);
}

std::optional<GlyphConstruction> read_construction(const MathTable& table, uint16_t glyph, bool horizontal) {
  std::string_view b = table.bytes;
  if (!table.variants_offset) return std::nullopt;
  size_t v = *table.variants_offset;
  auto cov = u16(b, v + (horizontal ? 4 : 2));
  auto vert_count = u16(b, v + 6), horiz_count = u16(b, v + 8);
  if (!cov || !vert_count || !horiz_count || *cov == 0) return std::nullopt;
  size_t count = horizontal ? *horiz_count : *vert_count;
  // The horizontal offsets follow the vertical ones, so both counts are needed: with 3 vertical
  // entries they start at v + 16.
  size_t array = horizontal ? v + 10 + 2 * size_t(*vert_count) : v + 10;
  if (v + *cov >= b.size()) return std::nullopt;
  auto index = coverage_index(b.substr(v + *cov), glyph);
  if (!index || *index >= count) return std::nullopt;
  auto offset = u16(b, array + 2 * size_t(*index));
  if (!offset || *offset == 0) return std::nullopt;
  size_t k = v + *offset;
  auto assembly = u16(b, k), variant_count = u16(b, k + 2);
  if (!assembly || !variant_count) return std::nullopt;
  GlyphConstruction c;
  for (size_t i = 0; i < *variant_count; ++i) {
    // Variant records are 4 bytes, and just the leading glyph id is kept. A truncated record
    // discards the whole construction.
    auto g = u16(b, k + 4 + 4 * i);
    if (!g) return std::nullopt;
    c.variants.push_back(*g);
  }
  // A zero offset means there is no assembly, and the variants alone are a complete answer.
  if (*assembly == 0) return c;
  size_t a = k + *assembly;
  // The part count comes after the 4-byte italics correction record.
  auto part_count = u16(b, a + 4);
  if (!part_count) return std::nullopt;
  for (size_t i = 0; i < *part_count; ++i) {
    size_t r = a + 6 + 10 * i;
    // This one check covers the five reads below, which are dereferenced without a test of their
    // own.
    if (r + 10 > b.size()) return std::nullopt;
    c.parts.push_back(GlyphPart{*u16(b, r), *u16(b, r + 2), *u16(b, r + 4), *u16(b, r + 6),
                                (*u16(b, r + 8) & 1) != 0});
  }
  return c;
}

}  // namespace kova::mathwright::math_font
