/*
 * Computes how many terminal columns a UTF-8 text takes. display_width cuts out the escape
 * sequences, converts the rest to UTF-16, and lets an ICU iterator split it into grapheme
 * clusters. cluster_width then measures each cluster as a unit, with char_width and its range
 * table as the fallback for single code points. Measuring by cluster is what keeps a joined emoji
 * or a letter with combining marks from being counted once per code point.
 */
#include "markdown_lint/display_width.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/patterns.h"
#include "common/utf8_char.h"

namespace kova::width {

namespace {

// Both ends are inclusive. The table must stay ascending and free of overlaps, because char_width
// finds its range by binary search.
struct WideRange {
  char32_t first, last;
};

// East Asian Width Wide and Fullwidth, fixed here so widths do not move with the ICU version.
constexpr std::array<WideRange, 123> kWideRanges = {{
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2630, 0x2637},   {0x2648, 0x2653},
    {0x267F, 0x267F},   {0x268A, 0x268F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},
    {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},
    {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},
    {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},
    {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x2E99},   {0x2E9B, 0x2EF3},   {0x2F00, 0x2FD5},
    {0x2FF0, 0x303E},   {0x3041, 0x3096},   {0x3099, 0x30FF},   {0x3105, 0x312F},   {0x3131, 0x318E},
    {0x3190, 0x31E5},   {0x31EF, 0x321E},   {0x3220, 0x3247},   {0x3250, 0xA48C},   {0xA490, 0xA4C6},
    {0xA960, 0xA97C},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE52},
    {0xFE54, 0xFE66},   {0xFE68, 0xFE6B},   {0xFF01, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x16FF0, 0x16FF6}, {0x17000, 0x18CD5}, {0x18CFF, 0x18D1E}, {0x18D80, 0x18DF2}, {0x1AFF0, 0x1AFF3},
    {0x1AFF5, 0x1AFFB}, {0x1AFFD, 0x1AFFE}, {0x1B000, 0x1B122}, {0x1B132, 0x1B132}, {0x1B150, 0x1B152},
    {0x1B155, 0x1B155}, {0x1B164, 0x1B167}, {0x1B170, 0x1B2FB}, {0x1D300, 0x1D356}, {0x1D360, 0x1D376},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F202},
    {0x1F210, 0x1F23B}, {0x1F240, 0x1F248}, {0x1F250, 0x1F251}, {0x1F260, 0x1F265}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
    {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D8}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FA7C},
    {0x1FA80, 0x1FA8A}, {0x1FA8E, 0x1FAC6}, {0x1FAC8, 0x1FAC8}, {0x1FACD, 0x1FADC}, {0x1FADF, 0x1FAEA},
    {0x1FAEF, 0x1FAF8}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
}};

// The pattern works on text, so the code point is first encoded; four bytes are enough for any
// UTF-8 character.
bool width_invisible(char32_t c) {
  char buf[4];
  const size_t n = utf8::put(c, buf);
  return patterns::invisible_only(std::string_view(buf, n));
}

size_t width_utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

bool regional_indicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool leading_jamo(char32_t c) { return (c >= 0x1100 && c <= 0x115F) || (c >= 0xA960 && c <= 0xA97C); }
bool vowel_jamo(char32_t c) { return (c >= 0x1160 && c <= 0x11A7) || (c >= 0xD7B0 && c <= 0xD7C6); }
bool trailing_jamo(char32_t c) { return (c >= 0x11A8 && c <= 0x11FF) || (c >= 0xD7CB && c <= 0xD7FB); }

// The tests run from the most specific to the most general, and the first that fits decides. Flags
// are gathered over the whole cluster, invisible code points included, while widths are taken from
// the visible ones. A cluster with nothing visible takes no column.
uint64_t cluster_width(const std::vector<char32_t>& cluster) {
  std::vector<char32_t> visible;
  size_t bytes = 0;
  bool zwj = false, keycap = false, fe0f = false;
  for (char32_t c : cluster) {
    bytes += width_utf8_length(c);
    zwj = zwj || c == 0x200D;
    keycap = keycap || c == 0x20E3;
    fe0f = fe0f || c == 0xFE0F;
    if (!width_invisible(c)) visible.push_back(c);
  }
  if (visible.empty()) return 0;
  const char32_t c0 = visible.front();
  // A digit, "*" or "#" is special only with the keycap mark U+20E3; any other first character
  // only as a pair of regional indicators, which forms a flag.
  const bool special = ((c0 >= '0' && c0 <= '9') || c0 == '*' || c0 == '#') ? keycap
                       : (visible.size() == 2 && regional_indicator(visible[0]) && regional_indicator(visible[1]));
  // A joined sequence counts as one picture. Man, joiner, woman, joiner, girl is 4 + 3 + 4 + 3 + 4
  // = 18 bytes with three emoji, and gives 2. Above 200 bytes this emoji count is skipped.
  if (bytes <= 200 && zwj) {
    size_t emoji = 0;
    // ASCII digits, "#" and "*" carry the Unicode Emoji property, so the lower bound keeps them
    // out of the count.
    for (char32_t c : visible) emoji += c >= 0x80 && patterns::has_emoji(c);
    if (special || emoji >= 2) return 2;
  } else if (special) {
    return 2;
  }
  // U+FE0F asks for the emoji form. U+2764 lies outside the wide table and alone would fall to 1;
  // with U+FE0F it gives 2.
  if (patterns::has_emoji(c0) && fe0f) return 2;
  // A lone regional indicator is excluded here and falls through to char_width, which gives 1.
  if (!regional_indicator(c0) && patterns::has_emoji_presentation(c0)) return 2;
  if (leading_jamo(c0) || vowel_jamo(c0) || trailing_jamo(c0)) {
    uint64_t w = 0;
    for (size_t i = 0; i < visible.size(); ++i) {
      // A leading and a vowel jamo, with an optional trailing one, are drawn as one syllable of 2
      // columns. U+1100 U+1161 U+11A8 gives 2, where the sum of the single widths would be 2 + 1 +
      // 1 = 4.
      if (leading_jamo(visible[i]) && i + 1 < visible.size() && vowel_jamo(visible[i + 1])) {
        w += 2;
        i += 1;
        if (i + 1 < visible.size() && trailing_jamo(visible[i + 1])) i += 1;
      } else {
        w += char_width(visible[i]);
      }
    }
    return w;
  }
  // The first visible character sets the width, and combining marks after it add nothing.
  // Halfwidth and fullwidth forms do take space: U+FF76 with the halfwidth voiced mark U+FF9E is 1
  // + 1 = 2.
  uint64_t w = char_width(c0);
  for (size_t i = 1; i < visible.size(); ++i)
    if (visible[i] >= 0xFF00 && visible[i] <= 0xFFEF) w += char_width(visible[i]);
  return w;
}

}  // namespace

unsigned char_width(char32_t c) {
  // upper_bound gives the first range that starts after c, so only the range before it can hold c.
  // U+3097 lands after 0x3041 to 0x3096, exceeds its end and gives 1. For ASCII there is no range
  // before, which also gives 1.
  const auto it = std::upper_bound(kWideRanges.begin(), kWideRanges.end(), c,
                                   [](char32_t v, const WideRange& r) { return v < r.first; });
  return it != kWideRanges.begin() && c <= std::prev(it)->last ? 2 : 1;
}

uint64_t display_width(std::string_view text) {
  std::string clean;
  // End of the last escape cut out. Each step copies the gap up to the next match, and the append
  // after the loop copies the tail.
  size_t kept = 0;
  for (const auto& [b, e] : patterns::find_all(patterns::Id::TerminalEscape, text)) {
    clean.append(text.substr(kept, b - kept));
    kept = e;
  }
  clean.append(text.substr(kept));
  if (clean.empty()) return 0;
  const icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(clean.data(), static_cast<int32_t>(clean.size())));
  UErrorCode status = U_ZERO_ERROR;
  // One character iterator per thread: creating it is the costly part.
  thread_local std::unique_ptr<icu::BreakIterator> clusters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without an iterator no clusters can be found, and the width is reported as 0.
  if (!clusters) return 0;
  // The iterator is reused between calls and refers to u without owning it, so u has to live until
  // the loop below is done.
  clusters->setText(u);
  uint64_t total = 0;
  std::vector<char32_t> cluster;
  for (int32_t start = clusters->first(), end = clusters->next(); end != icu::BreakIterator::DONE;
       start = end, end = clusters->next()) {
    cluster.clear();
    for (int32_t i = start; i < end;) {
      const UChar32 c = u.char32At(i);
      cluster.push_back(static_cast<char32_t>(c));
      // Cluster bounds are in UTF-16 units, so a code point above U+FFFF advances by 2.
      i += U16_LENGTH(c);
    }
    total += cluster_width(cluster);
  }
  return total;
}

}  // namespace kova::width
