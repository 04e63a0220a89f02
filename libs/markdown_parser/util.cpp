/*
 * Low-level text helpers of the Markdown parser: UTF-8 decoding and encoding, character classes,
 * entity decoding, scanners for raw HTML and autolinks, output escaping, label folding and names
 * for enum values. The scan functions share one contract: the caller passes the index of the
 * opening character and gets back the length matched including the closing one, or 0 for no match,
 * so nothing is consumed on failure. Functions that take an output string append to it, except
 * normalize_label_into, which clears it first. The lookups are binary searches over constant
 * tables, so those tables have to stay sorted.
 */
#include <algorithm>
#include <array>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>

#include "internal.h"
#include "delimiters.h"
#include "markdown_parser.h"

namespace kova::markdown_parser {
namespace detail {
namespace {

struct EntityEntry {
  const char* name;
  const char* value;
};
// lookup_entity searches this table with std::lower_bound, so entries must be in byte order of
// their names. Names are stored without the ampersand and semicolon, since scan_entity passes just
// the letters and digits between them.
const EntityEntry kEntities[] = {
#include "entities.inc"
};

// Both ends are inclusive, so a single code point has lo equal to hi.
struct Range {
  uint32_t lo, hi;
};
#include "unicode_tables.inc"
// Ranges must ascend and not overlap, because in_ranges looks at one candidate range and no other.
const Range kPunct[] = {KOVA_MD_PUNCT_RANGES};

// One case folding: the code point and its UTF-8 replacement, a string so that one character can
// fold to several.
struct Fold {
  uint32_t cp;
  const char* to;
};
// Sorted by cp for the binary search in normalize_label_into.
const Fold kFolds[] = {KOVA_MD_FOLDS};

// upper_bound finds the first range that starts after cp, so the one before it is the last that
// starts at or before cp and the single range that can hold it. If there is none before it, cp
// lies below the whole table.
bool in_ranges(const Range* begin, const Range* end, uint32_t cp) {
  const Range* it = std::upper_bound(begin, end, cp, [](uint32_t v, const Range& r) { return v < r.lo; });
  if (it == begin) return false;
  --it;
  return cp >= it->lo && cp <= it->hi;
}

}  // namespace

// Decodes the code point at i, which must be inside s, and stores its byte count in len. Malformed
// input yields U+FFFD with a length of 1, so a caller that advances by len moves forward on any
// input and resynchronises at the next byte. For example E2 82 AC gives 0x2000 | 0x80 | 0x2C =
// 0x20AC with length 3.
uint32_t decode_utf8(std::string_view s, std::size_t i, std::size_t* len) {
  auto b = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  auto byte = [&](std::size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  if (b < 0x80) {
    *len = 1;
    return b;
  }
  // Lead bytes C0 and C1 are left out: they could only encode values below 0x80, which have a
  // one-byte form.
  if (b >= 0xC2 && b < 0xE0 && cont(1)) {
    *len = 2;
    return ((b & 0x1Fu) << 6) | byte(1);
  }
  if (b >= 0xE0 && b < 0xF0 && cont(1) && cont(2)) {
    uint32_t cp = ((b & 0x0Fu) << 12) | (byte(1) << 6) | byte(2);
    // Rejects values that fit in two bytes, and the surrogates D800 to DFFF, which are not
    // characters in UTF-8.
    if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
      *len = 3;
      return cp;
    }
  }
  if (b >= 0xF0 && b < 0xF5 && cont(1) && cont(2) && cont(3)) {
    uint32_t cp = ((b & 0x07u) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
    // A lead byte of F0 can still carry a value below 0x10000, and F4 one above 0x10FFFF; neither
    // is valid.
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      *len = 4;
      return cp;
    }
  }
  *len = 1;
  return 0xFFFD;
}

// Decodes the code point that ends just before i, which must be at least 1. It steps back over up
// to three continuation bytes to a possible lead byte and decodes forward from there. With C3 A9
// and i = 2, start moves from 1 to 0 and the result is 0xE9.
uint32_t decode_utf8_before(std::string_view s, std::size_t i) {
  std::size_t start = i - 1;
  std::size_t back = 0;
  while (start > 0 && back < 3 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
    --start;
    ++back;
  }
  std::size_t len = 0;
  uint32_t cp = decode_utf8(s, start, &len);
  // The sequence found must end exactly at i. In 'a' followed by a stray 0x80, the walk back
  // reaches 'a', whose length of 1 stops short of i, so the stray byte is reported as U+FFFD and
  // not as 'a'.
  if (start + len != i) return static_cast<unsigned char>(s[i - 1]) < 0x80 ? s[i - 1] : 0xFFFD;
  return cp;
}

// Does not check cp: the caller has to keep out surrogates and values above 0x10FFFF, as
// scan_entity does. For example 0xE9 becomes C3 A9, from 0xC0 | 3 and 0x80 | 0x29.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Vertical tab (0x0B) and the line separator U+2028 do not count as whitespace here, which matters
// for flanking.
bool is_unicode_whitespace(uint32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool is_unicode_punctuation(uint32_t cp) {
  if (cp < 0x80) return is_ascii_punct(static_cast<char>(cp));
  return in_ranges(std::begin(kPunct), std::end(kPunct), cp);
}

}  // namespace detail

// Decides from the code points on either side of a delimiter run whether it can open (left) or
// close (right) emphasis. Punctuation on the inner side blocks a direction unless the outer side
// is whitespace or punctuation. In a*"b the quote follows and a letter precedes, so left is false
// and right is true. There is no value for a missing neighbour: at the edge of the text the caller
// has to choose a code point, and a whitespace one makes the edge act like a space.
Flanking delimiter_flanking(uint32_t before, uint32_t after) {
  const bool after_ws = detail::is_unicode_whitespace(after), before_ws = detail::is_unicode_whitespace(before);
  Flanking f;
  f.after_punct = detail::is_unicode_punctuation(after);
  f.before_punct = detail::is_unicode_punctuation(before);
  f.left = !after_ws && (!f.after_punct || before_ws || f.before_punct);
  f.right = !before_ws && (!f.before_punct || after_ws || f.after_punct);
  return f;
}

namespace detail {

// Exact, case-sensitive match; an unknown name gives an empty view. The view points into the
// constant table, so it stays valid for the life of the program.
std::string_view lookup_entity(std::string_view name) {
  auto it = std::lower_bound(std::begin(kEntities), std::end(kEntities), name,
                             [](const EntityEntry& e, std::string_view n) { return std::string_view(e.name) < n; });
  // lower_bound stops at the first name not less than the key, which may be a different, later
  // name, hence the equality test.
  if (it != std::end(kEntities) && std::string_view(it->name) == name) return it->value;
  return {};
}

}  // namespace detail

std::string_view named_character_reference(std::string_view name) { return detail::lookup_entity(name); }

namespace detail {

// Decodes the reference whose ampersand is at i. A numeric one is encoded into scratch and out
// points there, so out is good only until scratch changes; a named one points into the entity
// table. For &#x41; the value is 4 * 16 + 1 = 65, out is "A" and the return value is 6.
std::size_t scan_entity(std::string_view s, std::size_t i, std::string_view& out, std::string& scratch) {
  std::size_t j = i + 1;
  if (j < s.size() && s[j] == '#') {
    ++j;
    bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
    if (hex) ++j;
    std::size_t digits_start = j;
    uint32_t cp = 0;
    // The digit limit also keeps cp from overflowing: the largest values are 0xFFFFFF and 9999999.
    // One digit more leaves s[j] on a digit where the semicolon should be, and the whole reference
    // is rejected.
    std::size_t max = hex ? 6 : 7;
    while (j < s.size() && j - digits_start < max &&
           (hex ? std::isxdigit(static_cast<unsigned char>(s[j])) != 0 : is_ascii_digit(s[j]))) {
      char c = s[j];
      uint32_t d = is_ascii_digit(c) ? uint32_t(c - '0') : uint32_t(ascii_lower(c) - 'a' + 10);
      cp = cp * (hex ? 16 : 10) + d;
      ++j;
    }
    if (j == digits_start || j >= s.size() || s[j] != ';') return 0;
    // Zero, surrogates and values past the Unicode range still count as a reference, but decode to
    // U+FFFD. This also meets the precondition of append_utf8.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    scratch.clear();
    append_utf8(scratch, cp);
    out = scratch;
    return j + 1 - i;
  }
  std::size_t name_start = j;
  while (j < s.size() && j - name_start < 32 && is_ascii_alnum(s[j])) ++j;
  // The semicolon is required, and a name of more than 32 characters fails here because the loop
  // stopped before its end.
  if (j == name_start || j >= s.size() || s[j] != ';') return 0;
  std::string_view value = lookup_entity(s.substr(name_start, j - name_start));
  if (value.empty()) return 0;
  out = value;
  return j + 1 - i;
}

// Cheap test that lets a caller skip unescape_into. True means there may be work, not that the
// text will change: "a & b" gives true and unescapes to itself.
bool needs_unescape(std::string_view s) {
  // An empty view may have a null data pointer, which must not reach memchr.
  if (s.empty()) return false;
  return std::memchr(s.data(), '\\', s.size()) != nullptr || std::memchr(s.data(), '&', s.size()) != nullptr;
}

// Appends s to out with backslash escapes and character references resolved in a single pass.
// Output is not scanned again, so &amp;lt; becomes &lt; and stops there.
void unescape_into(std::string_view s, std::string& out) {
  std::string scratch;
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    // The escaped character is consumed together with the backslash, so an escaped ampersand
    // cannot start a reference. A backslash at the end or before anything but ASCII punctuation is
    // kept as text.
    if (c == '\\' && i + 1 < s.size() && is_ascii_punct(s[i + 1])) {
      out.push_back(s[i + 1]);
      i += 2;
    } else if (c == '&') {
      std::string_view decoded;
      std::size_t n = scan_entity(s, i, decoded, scratch);
      if (n) {
        // decoded may point into scratch, so it is copied before the next scan_entity call
        // overwrites it.
        out.append(decoded);
        i += n;
      } else {
        out.push_back(c);
        ++i;
      }
    } else {
      out.push_back(c);
      ++i;
    }
  }
}

// ---- raw HTML ----

namespace {

bool is_tag_name_char(char c) { return is_ascii_alnum(c) || c == '-'; }

// Skips whitespace including up to any number of line endings.
std::size_t skip_ws(std::string_view s, std::size_t i) {
  while (i < s.size() && is_md_whitespace(s[i])) ++i;
  return i;
}

}  // namespace

// Matches an open tag whose '<' is at i. Each turn of the loop takes one attribute: j is the end
// of what has been accepted and k is the next character after whitespace. The whole tag must
// match, or the result is 0.
std::size_t scan_open_tag(std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  if (j >= s.size() || !is_ascii_alpha(s[j])) return 0;
  while (j < s.size() && is_tag_name_char(s[j])) ++j;
  for (;;) {
    std::size_t k = skip_ws(s, j);
    if (k >= s.size()) return 0;
    if (s[k] == '>') return k + 1 - i;
    // A slash is accepted only directly before '>', so "<br / >" is not a tag.
    if (s[k] == '/') return (k + 1 < s.size() && s[k + 1] == '>') ? k + 2 - i : 0;
    if (k == j) return 0;  // attributes need leading whitespace
    // attribute name
    char c = s[k];
    if (!(is_ascii_alpha(c) || c == '_' || c == ':')) return 0;
    ++k;
    while (k < s.size() && (is_ascii_alnum(s[k]) || s[k] == '_' || s[k] == '.' || s[k] == ':' || s[k] == '-')) ++k;
    // j stays at the end of the name until a value is found. In "<a b c>" the space after b is
    // then still there to separate c; moving j past it would make the next turn reject the tag.
    j = k;
    // optional value
    std::size_t m = skip_ws(s, k);
    if (m < s.size() && s[m] == '=') {
      m = skip_ws(s, m + 1);
      if (m >= s.size()) return 0;
      char q = s[m];
      if (q == '"' || q == '\'') {
        // A quoted value runs to the same quote character and may contain '>' or line endings.
        // Without a closing quote the tag fails.
        std::size_t close = s.find(q, m + 1);
        if (close == npos) return 0;
        j = close + 1;
      } else {
        std::size_t v = m;
        while (v < s.size() && !is_md_whitespace(s[v]) && s[v] != '"' && s[v] != '\'' && s[v] != '=' &&
               s[v] != '<' && s[v] != '>' && s[v] != '`')
          ++v;
        // An equals sign needs a value, so "<a b=>" is rejected; an empty one has to be quoted.
        if (v == m) return 0;
        j = v;
      }
    }
  }
}

std::size_t scan_closing_tag(std::string_view s, std::size_t i) {
  std::size_t j = i + 2;
  // The bounds test comes first: i + 2 being inside s means s[i + 1] can be read too. No
  // attributes are accepted, so "</a b>" gives 0 while "</a >" gives 5.
  if (j >= s.size() || s[i + 1] != '/' || !is_ascii_alpha(s[j])) return 0;
  while (j < s.size() && is_tag_name_char(s[j])) ++j;
  j = skip_ws(s, j);
  if (j < s.size() && s[j] == '>') return j + 1 - i;
  return 0;
}

// Matches '<', a scheme of 2 to 32 characters, a colon and anything up to '>'. "<ab:c>" gives 6,
// but "<a:b>" gives 0 because its scheme is one letter. The part after the colon may be empty.
std::size_t scan_uri_autolink(std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  std::size_t scheme_start = j;
  if (j >= s.size() || !is_ascii_alpha(s[j])) return 0;
  while (j < s.size() && (is_ascii_alnum(s[j]) || s[j] == '+' || s[j] == '.' || s[j] == '-')) ++j;
  std::size_t scheme_len = j - scheme_start;
  if (scheme_len < 2 || scheme_len > 32 || j >= s.size() || s[j] != ':') return 0;
  ++j;
  while (j < s.size()) {
    auto c = static_cast<unsigned char>(s[j]);
    if (c == '>') return j + 1 - i;
    // Spaces, control characters and '<' end the attempt. Bytes from 0x80 up pass, so non-ASCII
    // text is allowed here.
    if (c <= 0x20 || c == '<' || c == 0x7F) return 0;
    ++j;
  }
  return 0;
}

std::size_t scan_email_autolink(std::string_view s, std::size_t i) {
  std::size_t j = i + 1;
  std::size_t local_start = j;
  // strchr also finds the terminating zero of this string, so the loop below tests for a NUL byte
  // separately; otherwise NUL would count as a valid character.
  static const char* kLocal = ".!#$%&'*+/=?^_`{|}~-";
  while (j < s.size() && (is_ascii_alnum(s[j]) || std::strchr(kLocal, s[j]) != nullptr) && s[j] != '\0') ++j;
  if (j == local_start || j >= s.size() || s[j] != '@') return 0;
  ++j;
  // labels: [a-zA-Z0-9]([a-zA-Z0-9-]{0,61}[a-zA-Z0-9])? separated by dots
  for (;;) {
    std::size_t label_start = j;
    while (j < s.size() && (is_ascii_alnum(s[j]) || s[j] == '-') && j - label_start < 63) ++j;
    std::size_t len = j - label_start;
    // A label must be non-empty and must not begin or end with a hyphen. The length test comes
    // first, so both index reads are valid.
    if (len == 0 || s[label_start] == '-' || s[j - 1] == '-') return 0;
    if (j >= s.size()) return 0;
    if (s[j] == '>') return j + 1 - i;
    // A label that reached 63 characters with more to come is rejected here, since the next
    // character is neither '>' nor a dot. One label is enough: "<a@b>" matches.
    if (s[j] != '.') return 0;
    ++j;
  }
}

namespace {

// Replacement index of each byte in HTML text: 0 keeps it.
constexpr std::array<uint8_t, 256> kHtmlEscape = [] {
  std::array<uint8_t, 256> t{};
  t['&'] = 1;
  t['<'] = 2;
  t['>'] = 3;
  t['"'] = 4;
  t[0] = 5;
  return t;
}();
// Indexed by the values in kHtmlEscape, so the two must change together. Entry 0 is a placeholder,
// as bytes with index 0 are copied in runs. The last entry is U+FFFD in UTF-8, which replaces NUL.
constexpr std::string_view kHtmlReplacement[] = {"", "&amp;", "&lt;", "&gt;", "&quot;", "\xEF\xBF\xBD"};

// Bytes a URL keeps as they are (besides existing %XX escapes).
constexpr std::array<bool, 256> kUrlSafe = [] {
  std::array<bool, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
  // '%' is absent, so append_normalized_url stops at it and decides whether it starts an existing
  // escape.
  for (char c : std::string_view(";/?:@&=+$,-_.!~*'()#")) t[static_cast<unsigned char>(c)] = true;
  return t;
}();

bool is_hex(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

// Copies text in runs: everything from run to p is plain and still unwritten. At a special byte
// the run is flushed, the replacement appended and a new run started after it.
void append_escaped_html(std::string& out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  const unsigned char* run = p;
  for (;;) {
    // Most text has nothing to escape: test sixteen (or four) bytes per step.
#if defined(__SSE2__)
    while (end - p >= 16) {
      // The bytes compared here must be the same set as in kHtmlEscape. A byte added only to the
      // table would be skipped whenever it fell in a full block of sixteen.
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i hit =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_cmpeq_epi8(v, _mm_set1_epi8('<'))),
                       _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')),
                                                 _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))),
                                    _mm_cmpeq_epi8(v, _mm_setzero_si128())));
      const int bits = _mm_movemask_epi8(hit);
      if (bits) {
        // Bit n of the mask stands for byte n, so the count of trailing zeros is the offset of the
        // first hit: a mask of binary 1000 moves p by 3. The scalar loops below then stop at once.
        p += __builtin_ctz(static_cast<unsigned>(bits));
        break;
      }
      p += 16;
    }
#endif
    while (end - p >= 4 && !(kHtmlEscape[p[0]] | kHtmlEscape[p[1]] | kHtmlEscape[p[2]] | kHtmlEscape[p[3]])) p += 4;
    while (p < end && !kHtmlEscape[*p]) ++p;
    if (p == end) break;
    out.append(reinterpret_cast<const char*>(run), std::size_t(p - run));
    out.append(kHtmlReplacement[kHtmlEscape[*p]]);
    run = ++p;
  }
  // Writes the tail after the last special byte, or the whole text if there was none.
  out.append(reinterpret_cast<const char*>(run), std::size_t(end - run));
}

// Percent-encodes what a URL may not hold and HTML-escapes the ampersand in the same pass, so the
// result needs no further HTML escaping in a double-quoted attribute. An existing %20 stays as it
// is, while a lone '%' becomes %25.
void append_normalized_url(std::string& out, std::string_view url) {
  static const char* kHex = "0123456789ABCDEF";
  for (std::size_t i = 0; i < url.size();) {
    // '&' is the one safe byte that HTML escapes.
    std::size_t run = i;
    while (i < url.size() && kUrlSafe[static_cast<unsigned char>(url[i])] && url[i] != '&') ++i;
    out.append(url.data() + run, i - run);
    if (i >= url.size()) break;
    auto c = static_cast<unsigned char>(url[i]);
    if (c == '&') {
      out.append("&amp;");
      ++i;
    } else if (c == '%' && i + 2 < url.size() && is_hex(url[i + 1]) && is_hex(url[i + 2])) {
      out.append(url.data() + i, 3);
      i += 3;
    } else {
      // Works byte by byte, so a multi-byte character gives several escapes: C3 A9 becomes %C3%A9.
      char esc[3] = {'%', kHex[c >> 4], kHex[c & 15]};
      out.append(esc, 3);
      ++i;
    }
  }
}

}  // namespace detail

std::string normalize_label(std::string_view label) {
  std::string out;
  detail::normalize_label_into(label, out);
  return out;
}

// Builds the key under which link labels compare equal: outer whitespace removed, inner runs
// reduced to one space, case folded. "  Foo \n bar " becomes "FOO BAR". ASCII folds to upper case,
// so a kFolds replacement holding lower-case ASCII would not match the same letters typed
// directly.
void detail::normalize_label_into(std::string_view label, std::string& out) {
  out.clear();
  bool pending_space = false;
  for (std::size_t i = 0; i < label.size();) {
    char c = label[i];
    if (is_md_whitespace(c)) {
      // A space is noted here and written when the next visible character arrives. Leading
      // whitespace is dropped because out is still empty, trailing whitespace because nothing
      // follows it.
      pending_space = !out.empty();
      ++i;
      continue;
    }
    if (pending_space) {
      out.push_back(' ');
      pending_space = false;
    }
    if (static_cast<unsigned char>(c) < 0x80) {
      out.push_back((c >= 'a' && c <= 'z') ? char(c - 32) : c);
      ++i;
      continue;
    }
    std::size_t len = 0;
    uint32_t cp = decode_utf8(label, i, &len);
    auto it = std::lower_bound(std::begin(kFolds), std::end(kFolds), cp,
                               [](const Fold& f, uint32_t v) { return f.cp < v; });
    if (it != std::end(kFolds) && it->cp == cp) {
      out.append(it->to);
    } else {
      // Copies the source bytes and not cp, so a malformed byte stays distinct instead of becoming
      // U+FFFD.
      out.append(label.substr(i, len));
    }
    i += len;
  }
}

// Combines comma-separated names into one flag set; names are case-sensitive and may have spaces
// around them. Empty words and "none" add nothing and clear nothing, so "tables,none" still
// enables tables. The first unknown word ends parsing with nullopt.
std::optional<Extension> parse_extension_list(std::string_view list, std::string* bad) {
  Extension ext = Extension::none;
  std::size_t i = 0;
  // The last word has no comma, so comma becomes list.size() and i ends one past it, which stops
  // the loop. An empty list runs once with an empty word and returns none.
  while (i <= list.size()) {
    std::size_t comma = list.find(',', i);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view word = list.substr(i, comma - i);
    while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
    while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
    i = comma + 1;
    if (word.empty() || word == "none") continue;
    // "old-footnotes" turns on the plain footnotes flag as well, while "all" leaves old_footnotes
    // off.
    if (word == "tables") ext = ext | Extension::tables;
    else if (word == "footnotes") ext = ext | Extension::footnotes;
    else if (word == "old-footnotes") ext = ext | Extension::footnotes | Extension::old_footnotes;
    else if (word == "strikethrough") ext = ext | Extension::strikethrough;
    else if (word == "tasklists") ext = ext | Extension::tasklists;
    else if (word == "math") ext = ext | Extension::math;
    else if (word == "alerts") ext = ext | Extension::alerts;
    else if (word == "superscript") ext = ext | Extension::superscript;
    else if (word == "subscript") ext = ext | Extension::subscript;
    else if (word == "wikilinks") ext = ext | Extension::wikilinks;
    else if (word == "gfm")
      ext = ext | Extension::tables | Extension::strikethrough | Extension::tasklists | Extension::footnotes;
    else if (word == "all")
      ext = ext | Extension::tables | Extension::footnotes | Extension::strikethrough | Extension::tasklists |
            Extension::math | Extension::alerts | Extension::superscript | Extension::subscript |
            Extension::wikilinks;
    else {
      // Receives the trimmed word for an error message; bad may be null.
      if (bad) *bad = std::string(word);
      return std::nullopt;
    }
  }
  return ext;
}

// The switch has no default, so a compiler can warn when a new enumerator lacks a name. A value
// outside the enum falls through to "?".
std::string_view to_string(EventKind k) {
  switch (k) {
    case EventKind::start: return "start";
    case EventKind::end: return "end";
    case EventKind::text: return "text";
    case EventKind::code: return "code";
    case EventKind::inline_math: return "inline_math";
    case EventKind::display_math: return "display_math";
    case EventKind::html: return "html";
    case EventKind::inline_html: return "inline_html";
    case EventKind::footnote_reference: return "footnote_reference";
    case EventKind::soft_break: return "soft_break";
    case EventKind::hard_break: return "hard_break";
    case EventKind::rule: return "rule";
    case EventKind::task_list_marker: return "task_list_marker";
  }
  return "?";
}

std::string_view to_string(Tag t) {
  switch (t) {
    case Tag::paragraph: return "paragraph";
    case Tag::heading: return "heading";
    case Tag::block_quote: return "block_quote";
    case Tag::code_block: return "code_block";
    case Tag::html_block: return "html_block";
    case Tag::list: return "list";
    case Tag::item: return "item";
    case Tag::footnote_definition: return "footnote_definition";
    case Tag::table: return "table";
    case Tag::table_head: return "table_head";
    case Tag::table_row: return "table_row";
    case Tag::table_cell: return "table_cell";
    case Tag::emphasis: return "emphasis";
    case Tag::strong: return "strong";
    case Tag::strikethrough: return "strikethrough";
    case Tag::superscript: return "superscript";
    case Tag::subscript: return "subscript";
    case Tag::link: return "link";
    case Tag::image: return "image";
  }
  return "?";
}

std::string_view to_string(Alignment a) {
  switch (a) {
    case Alignment::none: return "none";
    case Alignment::left: return "left";
    case Alignment::center: return "center";
    case Alignment::right: return "right";
  }
  return "?";
}

std::string_view to_string(AlertKind a) {
  switch (a) {
    case AlertKind::none: return "none";
    case AlertKind::note: return "note";
    case AlertKind::tip: return "tip";
    case AlertKind::important: return "important";
    case AlertKind::warning: return "warning";
    case AlertKind::caution: return "caution";
  }
  return "?";
}

// These names are shorter than the enumerators: full_reference, for one, is written as
// "reference".
std::string_view to_string(LinkForm f) {
  switch (f) {
    case LinkForm::inline_link: return "inline";
    case LinkForm::full_reference: return "reference";
    case LinkForm::collapsed_reference: return "collapsed";
    case LinkForm::shortcut_reference: return "shortcut";
    case LinkForm::autolink: return "autolink";
    case LinkForm::email: return "email";
    case LinkForm::wiki: return "wiki";
  }
  return "?";
}

}  // namespace kova::markdown_parser
