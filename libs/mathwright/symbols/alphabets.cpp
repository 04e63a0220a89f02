/*
 * Maps plain characters to their styled mathematical forms in Unicode, and symbol names to single
 * characters. A style selects a row of run starts, and a letter or digit is moved by its offset
 * within its run. Characters that the Unicode block leaves out are looked up first in small
 * exception tables, and nine Greek symbols go through parallel arrays. Whatever a style does not
 * cover comes back unchanged, so callers need no check beforehand.
 */
#include "symbols/symbols.h"
#include "text.h"

namespace kova::mathwright::symbols {
namespace {

// The nine Greek symbols in the order the styled forms are listed.
constexpr char32_t kGreekSymbols[9] = {0x03D1, 0x03D5, 0x03D6, 0x03F0, 0x03F1, 0x03F4, 0x03F5, 0x2202, 0x2207};
// Index i here styles kGreekSymbols[i], as in the two arrays below, so the order must stay in
// step: entry 0 turns U+03D1 into U+1D6DD.
constexpr char32_t kBoldSymbols[9] = {0x1D6DD, 0x1D6DF, 0x1D6E1, 0x1D6DE, 0x1D6E0, 0x1D6B9, 0x1D6DC, 0x1D6DB, 0x1D6C1};
constexpr char32_t kItalicSymbols[9] = {0x1D717, 0x1D719, 0x1D71B, 0x1D718, 0x1D71A, 0x1D6F3, 0x1D716, 0x1D715, 0x1D6FB};
constexpr char32_t kBoldItalicSymbols[9] = {0x1D751, 0x1D753, 0x1D755, 0x1D752, 0x1D754,
                                            0x1D72D, 0x1D750, 0x1D74F, 0x1D735};

// Start code points of one style's runs; 0 leaves the set unchanged.
struct Runs {
  char32_t digits, capitals, smalls, greek_capitals, greek_smalls;
  const char32_t* symbols;
};

struct Hole {
  char32_t from, to;
};

// Plain offsetting would send h to 0x1D44E + 7 = U+1D455, which Unicode leaves unassigned.
constexpr Hole kItalicHoles[] = {{U'h', 0x210E}};
constexpr Hole kDoubleStruckHoles[] = {{U'C', 0x2102}, {U'H', 0x210D}, {U'N', 0x2115}, {U'P', 0x2119},
                                       {U'Q', 0x211A}, {U'R', 0x211D}, {U'Z', 0x2124}};
constexpr Hole kScriptHoles[] = {{U'B', 0x212C}, {U'E', 0x2130}, {U'F', 0x2131}, {U'H', 0x210B},
                                 {U'I', 0x2110}, {U'L', 0x2112}, {U'M', 0x2133}, {U'R', 0x211B},
                                 {U'e', 0x212F}, {U'g', 0x210A}, {U'o', 0x2134}};
constexpr Hole kFrakturHoles[] = {{U'C', 0x212D}, {U'H', 0x210C}, {U'I', 0x2111}, {U'R', 0x211C}, {U'Z', 0x2128}};

template <size_t N>
std::optional<char32_t> hole(const Hole (&holes)[N], char32_t ch) {
  for (const Hole& h : holes)
    if (h.from == ch) return h.to;
  return std::nullopt;
}

}  // namespace

char32_t styled_char(char32_t ch, FontStyle style) {
  Runs r{};
  std::optional<char32_t> exception;
  switch (style) {
    case FontStyle::bf: r = {0x1D7CE, 0x1D400, 0x1D41A, 0x1D6A8, 0x1D6C2, kBoldSymbols}; break;
    case FontStyle::it:
      r = {0, 0x1D434, 0x1D44E, 0x1D6E2, 0x1D6FC, kItalicSymbols};
      exception = hole(kItalicHoles, ch);
      break;
    case FontStyle::sf: r = {0x1D7E2, 0x1D5A0, 0x1D5BA, 0, 0, nullptr}; break;
    case FontStyle::tt: r = {0x1D7F6, 0x1D670, 0x1D68A, 0, 0, nullptr}; break;
    case FontStyle::bb:
      r = {0x1D7D8, 0x1D538, 0x1D552, 0, 0, nullptr};
      exception = hole(kDoubleStruckHoles, ch);
      break;
    // Both names share one script alphabet.
    case FontStyle::cal: case FontStyle::scr:
      r = {0, 0x1D49C, 0x1D4B6, 0, 0, nullptr};
      exception = hole(kScriptHoles, ch);
      break;
    case FontStyle::frak:
      r = {0, 0x1D504, 0x1D51E, 0, 0, nullptr};
      exception = hole(kFrakturHoles, ch);
      break;
    case FontStyle::boldsymbol: r = {0x1D7CE, 0x1D468, 0x1D482, 0x1D71C, 0x1D736, kBoldItalicSymbols}; break;
    default: return ch;
  }
  // Must precede the range checks, which would otherwise compute a code point inside a hole.
  if (exception) return *exception;
  if (ch >= U'0' && ch <= U'9') return r.digits ? r.digits + (ch - U'0') : ch;
  // For bold C the offset is 2, so the result is 0x1D400 + 2 = U+1D402.
  if (ch >= U'A' && ch <= U'Z') return r.capitals ? r.capitals + (ch - U'A') : ch;
  if (ch >= U'a' && ch <= U'z') return r.smalls ? r.smalls + (ch - U'a') : ch;
  // U+03A2 is unassigned. Its slot in the styled run belongs to U+03F4, which the symbol arrays
  // handle: 0x1D6A8 + 17 = U+1D6B9.
  if (ch >= 0x0391 && ch <= 0x03A9 && ch != 0x03A2) return r.greek_capitals ? r.greek_capitals + (ch - 0x0391) : ch;
  if (ch >= 0x03B1 && ch <= 0x03C9) return r.greek_smalls ? r.greek_smalls + (ch - 0x03B1) : ch;
  if (r.symbols)
    for (int i = 0; i < 9; ++i)
      if (kGreekSymbols[i] == ch) return r.symbols[i];
  return ch;
}

// Leaves out U+03F4, U+2202 and U+2207, so math_italic keeps them as they are although the italic
// array has forms for them.
bool is_math_letter(char32_t ch) {
  return (ch >= U'a' && ch <= U'z') || (ch >= U'A' && ch <= U'Z') || (ch >= 0x03B1 && ch <= 0x03C9) ||
         ch == 0x03D1 || ch == 0x03D5 || ch == 0x03D6 || ch == 0x03F0 || ch == 0x03F1 || ch == 0x03F5;
}

char32_t math_italic(char32_t ch) { return is_math_letter(ch) ? styled_char(ch, FontStyle::it) : ch; }

Result<char32_t, MathError> symbol_char(std::string_view name) {
  if (const SymbolEntry* e = lookup(name)) {
    size_t pos = 0;
    if (!e->glyph.empty()) {
      const char32_t ch = text_util::decode(e->glyph, pos);
      // Only a glyph of exactly one code point is accepted. Longer and empty glyphs end in the
      // same error as an unknown name.
      if (pos == e->glyph.size()) return ch;
    }
  }
  return MathError::unsupported("symbol \\" + std::string(name));
}

}  // namespace kova::mathwright::symbols
