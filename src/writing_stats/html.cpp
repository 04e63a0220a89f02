/*
 * Turns one HTML block of the source into text on the tape writer, or into nothing when the block
 * is a picture of a known shape. scan_html_block trims the block, parses its first tag and chooses
 * between a literal copy, the walk for a validated wrapper and the walk for the text between tags.
 * Both walks run through write_text_walk, which copies plain runs and hands tags, character
 * references and line ends to helpers. Bytes come from a StatsSource, whose read errors and
 * cancellation travel up through Result, while an empty optional or false means that the input has
 * another shape.
 */
#include "writing_stats/html.h"

#include <fcntl.h>
#include <unistd.h>

#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "common/syntax.h"
#include "common/utf8_char.h"

namespace kova::writing_stats {

namespace {

// The position of a name here is its Attribute value: parse_tag turns the index it finds into a
// slot and ParsedTag::only turns the slot back, so order must match the enum. Names stay in lower
// case because parse_tag folds a name before looking it up.
constexpr std::array<std::string_view, static_cast<size_t>(Attribute::Count)> kAttributeNames{
    "class", "id", "href", "title", "name", "src", "alt", "width", "align",
    "data-kova-break", "data-tex", "data-comment", "data-footnote-id"};

constexpr size_t kValueWhole = 128;
constexpr char kValueReplacement[] = "\xEF\xBF\xBD";

// Vertical tab is left out, whereas is_space_char accepts it. This set separates attributes; the
// wider one trims and classifies value text.
bool html_space(uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\f' || b == '\r'; }
// Changes ASCII letters alone, so bytes of multi-byte characters pass through and the length stays
// the same.
uint8_t lower(uint8_t b) { return b >= 'A' && b <= 'Z' ? static_cast<uint8_t>(b + 32) : b; }

void append(std::string& out, char32_t c) {
  char buf[4];
  out.append(buf, utf8::put(c, buf));
}

// Attribute value text: whole up to 128 bytes, else a summary (the characters starting in the
// first 128 bytes after leading whitespace, U+FFFD, and a NUL when a control character occurs).
class ValueText {
 public:
  // Takes one character with the bytes to keep for it. The bytes may differ from the character, as
  // value_text passes U+FFFD along with the raw byte it stands for.
  void add(char32_t c, std::string_view utf8) {
    const bool space = is_space_char(c);
    // Until the total passes 128 this holds the complete value. One character may overshoot the
    // limit, but then total_ is over it too and finish no longer uses this buffer.
    if (whole_.size() <= kValueWhole) whole_.append(utf8);
    total_ += utf8.size();
    // A tab or line break counts as a control character once text follows it, so those at the very
    // end of the value leave no mark.
    if (!space) {
      if (pending_control_) control_ = true;
      pending_control_ = false;
      seen_text_ = true;
    }
    // Leading whitespace is skipped. The test looks at where a character starts, so a three-byte
    // character starting at offset 127 is kept whole and the head grows to 130 bytes.
    if (seen_text_ || !space) {
      if (after_ < kValueWhole) head_.append(utf8);
      after_ += utf8.size();
    }
    const bool soft = c == '\t' || c == '\n' || c == 0x0B || c == '\f' || c == '\r' || c == 0x85;
    if (soft) pending_control_ = true;
    else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) control_ = true;
  }
  // Consumes the object, since the buffers are moved out. A value of 128 bytes comes back
  // unchanged; one of 129 comes back as the summary.
  std::string finish() && {
    if (total_ <= kValueWhole) return std::move(whole_);
    // More than 128 bytes of nothing but whitespace shrink to a single space, so the value still
    // differs from an empty one.
    if (!seen_text_) return " ";
    std::string out = std::move(head_);
    out += kValueReplacement;
    // The head may end before the control character. The NUL carries the fact along, and
    // is_safe_url then refuses the summary just as it would refuse the full text.
    if (control_) out.push_back('\0');
    return out;
  }

 private:
  std::string whole_, head_;
  uint64_t total_ = 0, after_ = 0;
  bool seen_text_ = false, control_ = false, pending_control_ = false;
};

// The value text of [a, b), references decoded or not.
Result<std::string> value_text(StatsSource& s, uint64_t a, uint64_t b, bool decode) {
  ValueText v;
  for (uint64_t p = a; p < b;) {
    if (decode) {
      const int amp = s.byte(p);
      if (amp < 0) return s.take_failure();
      if (amp == '&') {
        auto ref = decode_char_ref(s, p, b);
        if (!ref) return std::move(ref).error();
        // A reference may expand to several characters, so its text is fed in one at a time. When
        // the ampersand starts no reference, control falls through and it is taken as an ordinary
        // character.
        if (*ref) {
          for (size_t i = 0; i < (*ref)->text.size();) {
            char32_t c = 0;
            const size_t n = utf8::get(reinterpret_cast<const unsigned char*>((*ref)->text.data() + i), &c);
            v.add(c, std::string_view((*ref)->text).substr(i, n));
            i += n;
          }
          p = (*ref)->next;
          continue;
        }
      }
    }
    auto c = lenient_char(s, p, b);
    if (!c) return std::move(c).error();
    char bytes[4];  // lenient_char takes at most a sequence's four bytes
    size_t n = 0;
    for (uint64_t i = p; i < c->next; ++i) {
      const int x = s.byte(i);
      if (x < 0) return s.take_failure();
      bytes[n++] = static_cast<char>(x);
    }
    v.add(c->c, std::string_view(bytes, n));
    p = c->next;
  }
  return std::move(v).finish();
}

// Expects 0x80 to 0x9F, as the table is indexed from 0x80. A zero entry such as 0x81 maps to
// itself; 0x96 reads index 22 and gives U+2013. It never fails, which is why decode_char_ref
// unwraps the result without a check.
Result<std::optional<char32_t>> windows_1252(uint32_t v) {
  static constexpr char16_t kMap[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  const char16_t m = kMap[v - 0x80];
  return std::optional<char32_t>(m ? char32_t{m} : char32_t{v});
}

// Loads the half-open range into memory, so its cost grows with the range. An empty or reversed
// range gives an empty string.
Result<std::string> bytes_of(StatsSource& s, uint64_t a, uint64_t b) {
  std::string out;
  for (uint64_t i = a; i < b; ++i) {
    auto c = s.read_at(i);
    if (!c) return std::move(c).error();
    out.push_back(static_cast<char>(*c));
  }
  return out;
}

}  // namespace

// The ASCII range is answered without ICU and covers space and 0x09 to 0x0D. Above it the Unicode
// White_Space property decides, so a no-break space counts too.
bool is_space_char(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

// Decodes one character without ever failing on malformed bytes: they yield U+FFFD and move on by
// a single byte. The position therefore always advances, which the loop in value_text relies on to
// end.
Result<CharAt> lenient_char(StatsSource& s, uint64_t at, uint64_t limit) {
  const int lead = s.byte(at);
  if (lead < 0) return s.take_failure();
  const auto b = static_cast<uint8_t>(lead);
  if (b < 0x80) return CharAt{b, at + 1};
  const size_t len = utf8::sequence_length(b);
  // The length is checked before the remaining bytes are read, so a sequence cut by the limit is
  // not completed from bytes beyond it.
  if (len == 1 || at + len > limit) return CharAt{0xFFFD, at + 1};
  char bytes[4] = {static_cast<char>(b), 0, 0, 0};
  for (size_t i = 1; i < len; ++i) {
    const int c = s.byte(at + i);
    if (c < 0) return s.take_failure();
    bytes[i] = static_cast<char>(c);
  }
  if (!utf8::is_valid(std::string_view(bytes, len))) return CharAt{0xFFFD, at + 1};
  char32_t cp = 0;
  utf8::get(reinterpret_cast<const unsigned char*>(bytes), &cp);
  return CharAt{cp, at + len};
}

// Stray covers unknown and nameless attributes, which have no slot to test. With an empty list
// this accepts just a tag without attributes.
bool ParsedTag::only(std::initializer_list<Attribute> allowed) const {
  if (stray) return false;
  for (size_t i = 0; i < attributes.size(); ++i)
    if (attributes[i] && std::find(allowed.begin(), allowed.end(), static_cast<Attribute>(i)) == allowed.end())
      return false;
  return true;
}

// Trims whitespace at both ends, then refuses three schemes and any control character. Empty or
// blank text is accepted, so callers that need a real address test for that themselves, as
// is_nonempty_safe_url does.
bool is_safe_url(std::string_view text) {
  // Unicode whitespace at both ends.
  auto space_at = [](std::string_view v, size_t i, size_t& n) {
    char32_t c = 0;
    const auto lead = static_cast<unsigned char>(v[i]);
    if (lead < 0x80) {  // a character of its own, nothing to validate
      n = 1;
      return is_space_char(lead);
    }
    n = utf8::sequence_length(lead);
    // Malformed bytes are not whitespace, so trimming stops at them. The validity check has to
    // come before the decoder is given the bytes.
    if (i + n > v.size() || !utf8::is_valid(v.substr(i, n))) {
      n = 1;
      return false;
    }
    utf8::get(reinterpret_cast<const unsigned char*>(v.data() + i), &c);
    return is_space_char(c);
  };
  size_t n = 0;
  while (!text.empty() && space_at(text, 0, n)) text.remove_prefix(n);
  while (!text.empty()) {
    // Steps back from the last byte over continuation bytes, at most three, to find where the last
    // character starts.
    size_t start = text.size() - 1;
    while (start > 0 && utf8::is_continuation(static_cast<unsigned char>(text[start])) && text.size() - start < 4)
      --start;
    // The decoded character must end exactly at the end of the text. Otherwise the tail is a
    // broken sequence, and cutting n bytes would remove the wrong ones.
    if (!space_at(text, start, n) || start + n != text.size()) break;
    text.remove_suffix(n);
  }
  // Compared in place: lower-casing changes only ASCII letters, which no test below looks at.
  auto starts_folded = [&](std::string_view scheme) {
    if (text.size() < scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i)
      if (lower(static_cast<uint8_t>(text[i])) != static_cast<uint8_t>(scheme[i])) return false;
    return true;
  };
  for (std::string_view scheme : {"javascript:", "vbscript:", "data:"})
    if (starts_folded(scheme)) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return false;
    // The control characters U+0080 to U+009F are encoded as 0xC2 followed by 0x80 to 0x9F. A bare
    // byte in that range may be part of another character, so the lead byte is tested as well.
    if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F)
      return false;
  }
  return true;
}

bool is_block_tag(std::string_view name) {
  static constexpr std::array<std::string_view, 27> kNames{
      "p",      "ul",     "ol",     "li",     "h1",      "h2",      "h3",      "h4",      "h5",
      "h6",     "hr",     "div",    "pre",    "main",    "form",    "style",   "table",   "aside",
      "script", "header", "footer", "iframe", "section", "details", "summary", "article", "blockquote"};
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

// Decides in write_text_between_tags which tags leave the words around them joined; any other
// element writes a line feed. The br element is not listed, so it does separate words. The name
// must already be in lower case.
bool is_phrasing_tag(std::string_view name) {
  static constexpr std::array<std::string_view, 33> kNames{
      "a",    "abbr",  "b",     "bdi",  "bdo",  "big",   "cite", "code",   "data", "del",  "dfn",
      "em",   "font",  "i",     "img",  "ins",  "kbd",   "mark", "q",      "s",    "samp", "small",
      "span", "strike", "strong", "sub", "sup", "time",  "tt",   "u",      "var",  "wbr",  "picture"};
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

bool is_html_element(std::string_view name) {
  // The set is allocated once and never freed, so it stays usable while other static objects are
  // destroyed. Its views point at string literals and need no storage of their own.
  static const auto& kNames = *new std::set<std::string_view>{
      "a",        "abbr",     "acronym",  "address",    "area",     "article", "aside",    "audio",   "b",
      "base",     "bdi",      "bdo",      "big",        "blockquote", "body",  "br",       "button",  "canvas",
      "caption",  "center",   "cite",     "code",       "col",      "colgroup", "data",    "datalist", "dd",
      "del",      "details",  "dfn",      "dialog",     "dir",      "div",     "dl",       "dt",      "em",
      "embed",    "fieldset", "figcaption", "figure",   "font",     "footer",  "form",     "h1",      "h2",
      "h3",       "h4",       "h5",       "h6",         "head",     "header",  "hgroup",   "hr",      "html",
      "i",        "iframe",   "img",      "input",      "ins",      "kbd",     "label",    "legend",  "li",
      "link",     "main",     "map",      "mark",       "math",     "menu",    "meta",     "meter",   "nav",
      "nobr",     "noscript", "object",   "ol",         "optgroup", "option",  "output",   "p",       "param",
      "picture",  "pre",      "progress", "q",          "rp",       "rt",      "ruby",     "s",       "samp",
      "script",   "section",  "select",   "small",      "source",   "span",    "strike",   "strong",  "style",
      "sub",      "summary",  "sup",      "svg",        "table",    "tbody",   "td",       "template", "textarea",
      "tfoot",    "th",       "thead",    "time",       "title",    "tr",      "track",    "tt",      "u",
      "ul",       "var",      "video",    "wbr"};
  return kNames.count(name) != 0;
}

// A stricter test than parse_tag, run on the span parse_tag found: the name must be an HTML
// element and the attributes must be well formed. A false answer leaves the span to be read as
// text. The byte at the start is taken to be the opening bracket and is not checked.
Result<bool> is_markup_tag(StatsSource& s, uint64_t at, uint64_t end) {
  // Longer tags hold no words worth a closer look; they keep being read as text.
  if (end <= at || end - at > 16 * 1024) return false;
  auto bytes = bytes_of(s, at, end);
  if (!bytes) return std::move(bytes).error();
  const std::string_view t = *bytes;
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  size_t i = 1;
  const bool closing = i < t.size() && t[i] == '/';
  if (closing) ++i;
  if (i >= t.size() || !alpha(t[i])) return false;
  const size_t name_start = i;
  while (i < t.size() && (alpha(t[i]) || digit(t[i]) || t[i] == '-')) ++i;
  // Only the elements of HTML: a placeholder such as "<path to file>" is text its author wants read.
  std::string name(t.substr(name_start, i - name_start));
  for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (!is_html_element(name)) return false;
  // A closing tag may hold whitespace after its name but no attributes.
  if (closing) {
    while (i < t.size() && space(t[i])) ++i;
    return i + 1 == t.size() && t[i] == '>';
  }
  for (;;) {
    const size_t before = i;
    while (i < t.size() && space(t[i])) ++i;
    if (i >= t.size()) return false;
    if (t[i] == '>' || t[i] == '/') break;
    // If no whitespace was skipped, this item touches the name or value before it and the span is
    // not markup. Two quoted attributes with no space between them fail here.
    if (i == before || !(alpha(t[i]) || t[i] == '_' || t[i] == ':')) return false;
    while (i < t.size() && (alpha(t[i]) || digit(t[i]) || t[i] == '_' || t[i] == '.' || t[i] == ':' || t[i] == '-'))
      ++i;
    // Looks ahead with a second index. When no equals sign follows, the main index stays right
    // after the name, so the next round still sees the whitespace it requires before another
    // attribute.
    size_t j = i;
    while (j < t.size() && space(t[j])) ++j;
    if (j < t.size() && t[j] == '=') {
      ++j;
      while (j < t.size() && space(t[j])) ++j;
      if (j >= t.size()) return false;
      if (t[j] == '"' || t[j] == '\'') {
        const size_t close = t.find(t[j], j + 1);
        if (close == std::string_view::npos) return false;
        i = close + 1;
      } else {
        // An unquoted value stops at quotes, brackets, equals signs and backticks. If one of those
        // stopped it, the next round finds no whitespace and rejects the span, except for the
        // closing bracket.
        const size_t from = j;
        while (j < t.size() && !space(t[j]) && std::string_view("\"'=<>`").find(t[j]) == std::string_view::npos) ++j;
        if (j == from) return false;
        i = j;
      }
    }
  }
  // The slash must stand directly before the closing bracket; a space between them fails the last
  // test.
  if (t[i] == '/') ++i;
  return i + 1 == t.size() && t[i] == '>';
}

// Works in two passes: the first finds the end of the tag while honouring quotes, the second reads
// attributes within those bounds. An empty result means no tag starts here, while an error means
// the source could not be read. Sloppy attributes do not reject a tag, they set stray.
Result<std::optional<ParsedTag>> parse_tag(StatsSource& s, uint64_t at, uint64_t limit) {
  std::optional<ParsedTag> none;
  ParsedTag tag;
  // Reads as zero from the limit on, so a look ahead needs no bounds check and never touches bytes
  // beyond the range.
  auto byte = [&](uint64_t i) -> Result<uint8_t> { return i < limit ? s.read_at(i) : Result<uint8_t>(uint8_t{0}); };
  uint64_t p = at + 1;
  auto b = byte(p);
  if (!b) return std::move(b).error();
  if (p < limit && *b == '/') {
    tag.closing = true;
    ++p;
  }
  for (; p < limit; ++p) {
    auto c = byte(p);
    if (!c) return std::move(c).error();
    const uint8_t ch = *c;
    if (!std::isalnum(ch) && ch != ':' && ch != '-') break;
    tag.name.push_back(static_cast<char>(lower(ch)));
    // The cap bounds the work on long runs of letters; a name of 64 bytes still passes.
    if (tag.name.size() > 64) return none;
  }
  if (tag.name.empty()) return none;
  const uint64_t name_end = p;
  uint8_t quote = 0, last = 0;
  uint64_t gt = 0;
  for (; p < limit; ++p) {
    auto c = byte(p);
    if (!c) return std::move(c).error();
    const uint8_t ch = *c;
    // Inside quotes a closing bracket is plain data, so a title containing one does not cut the
    // tag short. An opening bracket outside quotes means the tag was never finished.
    if (quote) {
      if (ch == quote) quote = 0;
    } else if (ch == '"' || ch == '\'') {
      if (p + 1 == limit) return none;
      quote = ch;
    } else if (ch == '<') {
      return none;
    } else if (ch == '>') {
      gt = p;
      break;
    }
    last = ch;
  }
  if (p >= limit) return none;
  // The byte before the closing bracket decides, even when that slash ends an unquoted value.
  tag.self_closing = last == '/';
  tag.end = gt + 1;

  // Attributes between the name and ">".
  for (uint64_t q = name_end; q < gt;) {
    auto c = s.read_at(q);
    if (!c) return std::move(c).error();
    if (html_space(*c)) {
      ++q;
      continue;
    }
    // A slash followed by nothing but whitespace ends the attributes. Any other slash falls
    // through to the name loop, which stops at once with an empty name and marks the tag as stray.
    if (*c == '/') {
      uint64_t r = q + 1;
      bool rest_blank = true;
      for (; r < gt; ++r) {
        auto d = s.read_at(r);
        if (!d) return std::move(d).error();
        if (!html_space(*d)) {
          rest_blank = false;
          break;
        }
      }
      if (rest_blank) break;
    }
    std::string name;
    uint64_t r = q;
    for (; r < gt; ++r) {
      auto d = s.read_at(r);
      if (!d) return std::move(d).error();
      if (html_space(*d) || *d == '/' || *d == '=') break;
      name.push_back(static_cast<char>(lower(*d)));
    }
    if (name.empty()) {
      tag.stray = true;
      q = r + 1;
      continue;
    }
    const auto known = std::find(kAttributeNames.begin(), kAttributeNames.end(), name);
    if (known == kAttributeNames.end()) tag.stray = true;
    // "=" and a value, whitespace allowed around it.
    uint64_t v = r;
    auto skip_space = [&](uint64_t from) -> Result<uint64_t> {
      for (; from < gt; ++from) {
        auto d = s.read_at(from);
        if (!d) return std::move(d).error();
        if (!html_space(*d)) break;
      }
      return from;
    };
    auto after_name = skip_space(r);
    if (!after_name) return std::move(after_name).error();
    std::optional<std::pair<uint64_t, uint64_t>> value;
    // Without an equals sign the scan resumes right after the name, so the word after the
    // whitespace becomes an attribute of its own.
    uint64_t next = r;
    if (*after_name < gt) {
      auto eq = s.read_at(*after_name);
      if (!eq) return std::move(eq).error();
      if (*eq == '=') {
        auto vs = skip_space(*after_name + 1);
        if (!vs) return std::move(vs).error();
        v = *vs;
        auto open = byte(v);
        if (!open) return std::move(open).error();
        if (v < gt && (*open == '"' || *open == '\'')) {
          uint64_t e = v + 1;
          for (; e < gt; ++e) {
            auto d = s.read_at(e);
            if (!d) return std::move(d).error();
            if (*d == *open) break;
          }
          value = std::pair{v + 1, e};
          // Steps over the closing quote, but not past the end of the tag when that quote is
          // missing.
          next = std::min(e + 1, gt);
        } else {
          // An unquoted value runs to the next whitespace or the end of the tag, so slashes and
          // quotes inside it belong to the value.
          uint64_t e = v;
          for (; e < gt; ++e) {
            auto d = s.read_at(e);
            if (!d) return std::move(d).error();
            if (html_space(*d)) break;
          }
          value = std::pair{v, e};
          next = e;
        }
      }
    }
    if (known != kAttributeNames.end()) {
      auto& slot = tag.attributes[static_cast<size_t>(known - kAttributeNames.begin())];
      // The first occurrence of a repeated attribute wins: for id=x id=y the value is x. An
      // attribute without a value is stored as an empty string, which keeps it apart from an
      // absent one.
      if (!slot) {
        if (value) {
          auto text = value_text(s, value->first, value->second, true);
          if (!text) return std::move(text).error();
          slot = std::move(*text);
        } else {
          slot = std::string();
        }
      }
    }
    q = std::max(next, q + 1);
  }

  // Also keeps the address with its references undecoded: for href="a&#38;b" the attribute holds
  // a&b while raw_href holds a&#38;b. The search wants the double quote right after the equals
  // sign and stops at its first match. Long values are still summarised by ValueText.
  if (tag.name == "a") {
    static constexpr std::string_view kHref = "href=\"";
    for (uint64_t q = name_end; q + kHref.size() <= gt; ++q) {
      bool hit = true;
      for (size_t k = 0; k < kHref.size() && hit; ++k) {
        auto d = s.read_at(q + k);
        if (!d) return std::move(d).error();
        hit = lower(*d) == static_cast<uint8_t>(kHref[k]);
      }
      if (!hit) continue;
      const uint64_t vs = q + kHref.size();
      auto close = source_find(s, vs, gt, "\"");
      if (!close) return std::move(close).error();
      if (*close) {
        auto text = value_text(s, vs, **close, false);
        if (!text) return std::move(text).error();
        tag.raw_href = std::move(*text);
      }
      break;
    }
  }
  return std::optional<ParsedTag>(std::move(tag));
}

// Expects the ampersand at the given position and requires a closing semicolon. Anything
// unrecognised gives an empty result, so the caller keeps the ampersand as text.
Result<std::optional<CharRef>> decode_char_ref(StatsSource& s, uint64_t at, uint64_t limit) {
  std::optional<CharRef> none;
  uint64_t semi = 0;
  // The semicolon may be at most 33 bytes after the ampersand, so a body has up to 32 bytes.
  // Position 0 can stand for not found because the search starts one past the ampersand.
  for (uint64_t p = at + 1; p < limit && p <= at + 33; ++p) {
    auto c = s.read_at(p);
    if (!c) return std::move(c).error();
    if (*c == ';') {
      semi = p;
      break;
    }
  }
  if (semi == 0 || semi == at + 1) return none;
  auto body = bytes_of(s, at + 1, semi);
  if (!body) return std::move(body).error();
  std::string_view v = *body;
  CharRef out;
  out.next = semi + 1;
  if (v[0] == '#') {
    v.remove_prefix(1);
    const bool hex = !v.empty() && (v[0] == 'x' || v[0] == 'X');
    if (hex) v.remove_prefix(1);
    // One plus sign is accepted before the digits, so &#+65; gives A.
    if (!v.empty() && v[0] == '+') v.remove_prefix(1);
    if (v.empty()) return none;
    uint64_t n = 0;
    for (char ch : v) {
      unsigned d = 0;
      if (ch >= '0' && ch <= '9') d = static_cast<unsigned>(ch - '0');
      else if (hex && ch >= 'a' && ch <= 'f') d = static_cast<unsigned>(ch - 'a' + 10);
      else if (hex && ch >= 'A' && ch <= 'F') d = static_cast<unsigned>(ch - 'A' + 10);
      else return none;
      n = n * (hex ? 16 : 10) + d;
      // Checking after each digit keeps the 64-bit product from overflowing. A number too big for
      // 32 bits is no reference at all, whereas a smaller one beyond Unicode becomes U+FFFD:
      // &#4294967296; stays text and &#1114112; is replaced.
      if (n > UINT32_MAX) return none;
    }
    char32_t c = static_cast<char32_t>(n);
    if (n == 0 || (n >= 0xD800 && n <= 0xDFFF) || n > 0x10FFFF) c = 0xFFFD;
    else if (n >= 0x80 && n <= 0x9F) c = **windows_1252(static_cast<uint32_t>(n));
    append(out.text, c);
    return std::optional<CharRef>(std::move(out));
  }
  const char* named = syntax::named_character_reference(v);
  if (!named) return none;
  out.text = named;
  return std::optional<CharRef>(std::move(out));
}

namespace {

// Element kinds of the editor's own HTML.
enum Kind : uint8_t {
  kDiv, kSection, kSpan, kStrong, kB, kEm, kI, kBr, kImg, kMark, kSup, kSub, kA, kCode, kS, kDel, kStrike, kU,
  kNoKind = 255
};

uint8_t semantic_kind(std::string_view name) {
  static constexpr std::array<std::string_view, 18> kNames{"div",  "section", "span", "strong", "b",   "em",
                                                           "i",    "br",      "img",  "mark",   "sup", "sub",
                                                           "a",    "code",    "s",    "del",    "strike", "u"};
  const auto it = std::find(kNames.begin(), kNames.end(), name);
  return it == kNames.end() ? kNoKind : static_cast<uint8_t>(it - kNames.begin());
}

// An empty string counts as blank because the loop never clears the flag, so it is refused along
// with whitespace.
bool is_nonempty_safe_url(const std::string& v) {
  bool blank = true;
  for (char c : v) blank = blank && html_space(static_cast<uint8_t>(c));
  return !blank && is_safe_url(v);
}

// Images may carry inline data, which is_safe_url refuses by its scheme. The second test lets back
// in just those values whose first 11 bytes read data:image/ in any case.
bool is_image_source(const std::string& v) {
  if (v.empty()) return false;
  if (is_safe_url(v)) return true;
  std::string low = v.substr(0, 11);
  for (char& c : low) c = static_cast<char>(lower(static_cast<uint8_t>(c)));
  return low == "data:image/";
}

bool is_align_value(const std::string& v) { return v.empty() || v == "left" || v == "right" || v == "center"; }
bool is_break_kind(const std::string& v) { return v.empty() || v == "soft" || v == "hard"; }

// The validation's element stack, 2 bytes an entry: the first kHeld in memory, deeper ones in
// "html-stack".
class ElementStack {
 public:
  static constexpr uint64_t kHeld = 4096;
  // Creates no file; the path is merely remembered until an entry no longer fits in memory.
  static Result<ElementStack> create(const std::filesystem::path& path) { return ElementStack(path); }
  // The source gives up its descriptor and is left with -1, so the file is closed once, by the
  // last owner.
  ElementStack(ElementStack&& o) noexcept
      : path_(std::move(o.path_)), fd_(std::exchange(o.fd_, -1)), size_(o.size_), head_(std::move(o.head_)) {}
  ~ElementStack() {
    if (fd_ >= 0) ::close(fd_);
  }
  uint64_t size() const { return size_; }
  Result<void> push(uint8_t kind, bool leaf) {
    const uint8_t e[2] = {kind, static_cast<uint8_t>(leaf)};
    if (size_ < kHeld) {
      head_.resize(2 * (size_ + 1));
      head_[2 * size_] = e[0];
      head_[2 * size_ + 1] = e[1];
    } else {
      if (fd_ < 0) {
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd_ < 0) return SessionError::from_errno(errno);
      }
      // File offsets count from the first entry not held in memory: entry 4096 goes to offset 0
      // and entry 4097 to offset 2.
      if (::pwrite(fd_, e, 2, static_cast<off_t>((size_ - kHeld) * 2)) != 2) return SessionError::from_errno(errno);
    }
    ++size_;
    return {};
  }
  // The stack must not be empty. At exactly 4096 entries the top is still the last one in memory,
  // hence the inclusive comparison, unlike the strict one in push.
  Result<std::pair<uint8_t, bool>> top() {
    uint8_t e[2] = {};
    if (size_ <= kHeld) {
      e[0] = head_[2 * (size_ - 1)];
      e[1] = head_[2 * (size_ - 1) + 1];
    } else if (::pread(fd_, e, 2, static_cast<off_t>((size_ - 1 - kHeld) * 2)) != 2) {
      // A short read does not set errno, so EIO is there for the case where it is zero.
      return SessionError::from_errno(errno ? errno : EIO);
    }
    return std::pair{e[0], e[1] != 0};
  }
  // Lowers the count alone; the next push overwrites the old entry in memory or in the file. The
  // stack must not be empty.
  void pop() { --size_; }

 private:
  explicit ElementStack(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
  int fd_ = -1;
  uint64_t size_ = 0;
  std::vector<uint8_t> head_;
};

// Answers whether the content consists of known elements, properly nested, with permitted
// attributes, and whether the wrapper's own closing tag ends the block. It writes nothing to the
// tape, so after a false answer the caller can still choose another walk.
Result<bool> validate_wrapper(ScanContext& ctx, const ParsedTag& wrapper, uint64_t end) {
  StatsSource& s = ctx.source;
  auto stack = ElementStack::create(ctx.folder / "html-stack");
  if (!stack) return std::move(stack).error();
  if (auto r = stack->push(semantic_kind(wrapper.name), false); !r) return std::move(r).error();
  bool in_a = false;
  for (uint64_t p = wrapper.end;;) {
    auto lt = source_find(s, p, end, "<");
    if (!lt) return std::move(lt).error();
    if (!*lt) return false;  // the content ended with elements open
    if (auto c = check_cancelled(s.cancel()); !c) return std::move(c).error();
    auto parsed = parse_tag(s, **lt, end);
    if (!parsed) return std::move(parsed).error();
    // A bracket that starts no tag, such as one in a comment or in loose text, already fails the
    // whole wrapper.
    if (!*parsed) return false;
    const ParsedTag& t = **parsed;
    const uint8_t kind = semantic_kind(t.name);
    if (kind == kNoKind) return false;
    p = t.end;
    if (t.closing) {
      auto top = stack->top();
      if (!top) return std::move(top).error();
      if (top->first != kind) return false;
      stack->pop();
      if (kind == kA) in_a = false;
      // The wrapper was pushed first, so an empty stack means it has just been closed. Text or a
      // second element after it makes the answer false.
      if (stack->size() == 0) return t.end == end;
      continue;
    }
    auto top = stack->top();
    if (!top) return std::move(top).error();
    // Leaf elements hold text alone, so any tag other than their closing one fails, even a line
    // break.
    if (top->second) return false;
    if (kind == kDiv || kind == kSection) return false;
    if (t.self_closing && kind != kBr && kind != kImg) return false;
    using A = Attribute;
    bool leaf = false;
    switch (kind) {
      case kA:
        if (in_a || !t.only({A::Href, A::Title, A::Id, A::Name})) return false;
        // With an address, the address must be acceptable. Without one the element is still
        // allowed, as a named place in the text.
        if (t.attribute(A::Href) ? !is_nonempty_safe_url(*t.attribute(A::Href)) : t.self_closing) return false;
        in_a = true;
        break;
      case kBr:
        if (!t.only({A::KovaBreak})) return false;
        if (t.attribute(A::KovaBreak) && !is_break_kind(*t.attribute(A::KovaBreak))) return false;
        // Line breaks and images have no closing tag, so they skip the push; on the stack they
        // would never be popped and the next closing tag would not match.
        continue;
      case kImg:
        if (!t.only({A::Src, A::Alt, A::Title, A::Width, A::Align})) return false;
        if (!t.attribute(A::Src) || !is_image_source(*t.attribute(A::Src))) return false;
        if (t.attribute(A::Align) && !is_align_value(*t.attribute(A::Align))) return false;
        continue;
      default: {
        const auto& cls = t.attribute(A::Class);
        // Three marked elements may carry attributes: their class must match exactly, their data
        // attribute must be present, and nothing else may be there. Any other element that reaches
        // this branch has to be free of attributes.
        if (kind == kSup && cls && *cls == "footnote-ref" && t.attribute(A::FootnoteId)) {
          if (!t.only({A::Class, A::FootnoteId})) return false;
          leaf = true;
        } else if (kind == kSpan && cls && *cls == "comment-inline" && t.attribute(A::Comment)) {
          if (!t.only({A::Class, A::Comment})) return false;
          leaf = true;
        } else if (kind == kSpan && cls && *cls == "math-inline" && t.attribute(A::Tex)) {
          if (!t.only({A::Class, A::Tex})) return false;
          leaf = true;
        } else if (!t.only({})) {
          return false;
        }
      }
    }
    if (auto r = stack->push(kind, leaf); !r) return std::move(r).error();
  }
}

// Drops "[ ]", "[x]" or "[X]" and one following space-like byte at `at`; the position after.
Result<uint64_t> skip_html_task_marker(StatsSource& s, uint64_t at, uint64_t end) {
  // A marker needs three bytes. For "[x] done" the answer is four bytes further on, for "[x]done"
  // three, and for any other text the position is unchanged.
  if (at + 3 > end) return at;
  auto head = bytes_of(s, at, at + 3);
  if (!head) return std::move(head).error();
  if (*head != "[ ]" && *head != "[x]" && *head != "[X]") return at;
  uint64_t p = at + 3;
  if (p < end) {
    auto c = s.read_at(p);
    if (!c) return std::move(c).error();
    if (*c == '\t' || *c == '\n' || *c == '\f' || *c == '\r' || *c == ' ') ++p;
  }
  return p;
}


// The two walks share these steps. A character reference at `p` writes its text after what
// `flush` writes before it; the answer is where the walk goes on, nothing when no reference
// starts there (and nothing was written).
template <typename Flush>
Result<std::optional<uint64_t>> write_char_ref(ScanContext& ctx, uint64_t p, uint64_t end, Flush&& flush) {
  auto ref = decode_char_ref(ctx.source, p, end);
  if (!ref) return std::move(ref).error();
  if (!*ref) return std::optional<uint64_t>();
  if (auto f = flush(p); !f) return std::move(f).error();
  // The text is pushed with the source range of the whole reference, from the ampersand through
  // the semicolon, since its length differs from the decoded text.
  if (auto f = ctx.writer.push_text((*ref)->text, p, (*ref)->next); !f) return std::move(f).error();
  return std::optional<uint64_t>((*ref)->next);
}

// A line end at `p` (CR, LF or CRLF) writes one line feed; the answer is the next line's text.
Result<LineText> write_line_end(ScanContext& ctx, uint64_t p, uint64_t end) {
  StatsSource& s = ctx.source;
  auto c = s.read_at(p);
  if (!c) return std::move(c).error();
  uint64_t next = p + 1;
  // A CR and LF pair is taken as one line end, so it writes one line feed. A CR as the last byte
  // of the range stands alone.
  if (*c == '\r' && next < end) {
    auto n = s.read_at(next);
    if (!n) return std::move(n).error();
    if (*n == '\n') ++next;
  }
  if (auto f = ctx.writer.push_text("\n", p, next); !f) return std::move(f).error();
  return line_text_start(s, next, end);
}
// The walk both writers share: text is copied in runs, references decoded and line ends written
// as one line feed. At a '<', `on_tag(p, flush)` answers where the walk goes on after the markup
// there (having written what it writes), nothing when no markup starts there; after a line end,
// `after_line(start)` answers where the next line's text goes on.
template <typename OnTag, typename AfterLine>
Result<void> write_text_walk(ScanContext& ctx, uint64_t start, uint64_t end, OnTag&& on_tag, AfterLine&& after_line) {
  StatsSource& s = ctx.source;
  TapeWriter& w = ctx.writer;
  // Bytes from run up to the current position are read but not yet written. flush copies them
  // without moving run, so whoever flushes must continue from a new position assigned to both, or
  // the bytes would be written twice.
  uint64_t run = start;
  auto flush = [&](uint64_t upto) -> Result<void> {
    if (upto > run) return w.copy_source(s, run, upto);
    return {};
  };
  for (uint64_t p = start; p < end;) {
    // Cancellation is polled at positions divisible by 4096, which keeps the check out of most
    // steps.
    if ((p & 4095) == 0)
      if (auto k = check_cancelled(s.cancel()); !k) return k;
    auto c = s.read_at(p);
    if (!c) return std::move(c).error();
    if (*c == '<') {
      Result<std::optional<uint64_t>> next = on_tag(p, flush);
      if (!next) return std::move(next).error();
      if (*next) {
        p = run = **next;
        continue;
      }
    } else if (*c == '&') {
      auto next = write_char_ref(ctx, p, end, flush);
      if (!next) return std::move(next).error();
      if (*next) {
        p = run = **next;
        continue;
      }
    } else if (*c == '\r' || *c == '\n') {
      if (auto f = flush(p); !f) return f;
      auto line = write_line_end(ctx, p, end);
      if (!line) return std::move(line).error();
      auto next = after_line(line->list_marker, line->start);
      if (!next) return std::move(next).error();
      p = run = *next;
      continue;
    }
    // Brackets and ampersands that began nothing arrive here as well and simply stay in the run.
    ++p;
  }
  // The last run is copied before the flag is cleared, so text in an unclosed code element keeps
  // its flag and whatever is written next does not inherit it.
  auto f = flush(end);
  w.set_code_flag(false);
  return f;
}

// Called once validate_wrapper has accepted the block. Tags write nothing and no line feed, so
// words on both sides of a tag stay joined.
Result<void> write_semantic(ScanContext& ctx, const tape::BlockRecord& r, uint64_t start, uint64_t end) {
  StatsSource& s = ctx.source;
  TapeWriter& w = ctx.writer;
  const bool list = (r.flags & 1) != 0;
  uint64_t code_depth = 0;
  auto on_tag = [&](uint64_t p, auto& flush) -> Result<std::optional<uint64_t>> {
    auto t = parse_tag(s, p, end);
    if (!t) return std::move(t).error();
    if (!*t) return std::optional<uint64_t>();
    // The text before the tag is flushed before the code flag changes, as it belongs to the state
    // in force until then.
    if (auto f = flush(p); !f) return std::move(f).error();
    if ((*t)->name == "code") code_depth = (*t)->closing ? 0 : code_depth + 1;
    w.set_code_flag(code_depth >= 1);
    return std::optional<uint64_t>((*t)->end);
  };
  auto after_line = [&](bool list_marker, uint64_t at) -> Result<uint64_t> {
    // A task marker is dropped in a list block when the line began with a list marker. Inside code
    // the same characters are content and stay.
    if (list && list_marker && code_depth == 0) return skip_html_task_marker(s, at, end);
    return at;
  };
  return write_text_walk(ctx, start, end, on_tag, after_line);
}

// Any other block: the text between its tags. Tags, comments and the content of script and
// style elements write nothing; an element that breaks the text flow writes a line feed so the
// words on both sides stay apart; references are decoded and line ends written as in a wrapper.
Result<void> write_text_between_tags(ScanContext& ctx, uint64_t start, uint64_t end) {
  StatsSource& s = ctx.source;
  TapeWriter& w = ctx.writer;
  uint64_t code_depth = 0;
  auto on_tag = [&](uint64_t p, auto& flush) -> Result<std::optional<uint64_t>> {
    auto comment = source_starts_with(s, p, "<!--");
    if (!comment) return std::move(comment).error();
    // A comment is skipped without a line feed, so text on both sides joins up. One that is never
    // closed takes the rest of the block with it.
    if (*comment) {
      auto close = source_find(s, p + 4, end, "-->");
      if (!close) return std::move(close).error();
      if (auto f = flush(p); !f) return std::move(f).error();
      return std::optional<uint64_t>(*close ? **close + 3 : end);
    }
    auto t = parse_tag(s, p, end);
    if (!t) return std::move(t).error();
    if (!*t) return std::optional<uint64_t>();
    // parse_tag supplies the span and the name; this second test decides whether it is real
    // markup. If not, nothing has been flushed yet and the bracket stays in the run as text.
    auto markup = is_markup_tag(s, p, (*t)->end);
    if (!markup) return std::move(markup).error();
    if (!*markup) return std::optional<uint64_t>();
    const ParsedTag& tag = **t;
    if (auto f = flush(p); !f) return std::move(f).error();
    uint64_t after = tag.end;
    if ((tag.name == "script" || tag.name == "style") && !tag.closing && !tag.self_closing) {
      // The walk resumes at the closing tag, not after it, so that tag is then handled like any
      // other. Without a closing tag the rest of the block is skipped.
      auto close = source_find(s, after, end, "</" + tag.name);
      if (!close) return std::move(close).error();
      after = *close ? **close : end;
    } else if (tag.name == "code" || tag.name == "pre") {
      // Nested code and pre elements are counted. A closing tag without an opening one leaves the
      // depth at zero instead of wrapping the unsigned counter.
      code_depth = tag.closing ? (code_depth ? code_depth - 1 : 0) : code_depth + (tag.self_closing ? 0 : 1);
      w.set_code_flag(code_depth >= 1);
    }
    // Two adjacent table cells would otherwise run together as one word. The line feed is recorded
    // against the source range of the tag, including any script or style content skipped with it.
    if (!is_phrasing_tag(tag.name))
      if (auto f = w.push_text("\n", p, after); !f) return std::move(f).error();
    return std::optional<uint64_t>(after);
  };
  auto after_line = [](bool, uint64_t at) -> Result<uint64_t> { return at; };
  return write_text_walk(ctx, start, end, on_tag, after_line);
}

// The block's lines as they stand, tags and all, each line end a line feed.
Result<void> write_literal(ScanContext& ctx, uint64_t start, uint64_t end) {
  StatsSource& s = ctx.source;
  TapeWriter& w = ctx.writer;
  uint64_t run = start;
  for (uint64_t p = start; p < end;) {
    if ((p & 4095) == 0)
      if (auto k = check_cancelled(s.cancel()); !k) return k;
    auto c = s.read_at(p);
    if (!c) return std::move(c).error();
    if (*c == '\r' || *c == '\n') {
      if (p > run)
        if (auto f = w.copy_source(s, run, p); !f) return f;
      auto line = write_line_end(ctx, p, end);
      if (!line) return std::move(line).error();
      // Copying resumes where write_line_end says the next line's text begins, not simply after
      // the line end.
      p = run = line->start;
      continue;
    }
    ++p;
  }
  if (end > run) return w.copy_source(s, run, end);
  return {};
}

}  // namespace

bool is_raw_text_block_tag(std::string_view name) {
  return name == "script" || name == "pre" || name == "style" || name == "textarea";
}

// Finds the earliest of the four closing tags, whichever element was opened. Each hit becomes the
// limit for the following searches: after a hit at 50, a later one can be found only before it and
// so replaces it.
Result<std::optional<uint64_t>> raw_text_block_close(StatsSource& s, uint64_t from, uint64_t end) {
  std::optional<uint64_t> first;
  for (std::string_view close : {"</script>", "</pre>", "</style>", "</textarea>"}) {
    auto hit = source_find(s, from, first ? *first : end, close);
    if (!hit) return std::move(hit).error();
    if (*hit) first = **hit;
  }
  return first;
}

// The cases are tried in order and the first match decides. Those that return an empty result
// write nothing at all, so such a block adds no text.
Result<void> scan_html_block(ScanContext& ctx, const tape::BlockRecord& r) {
  StatsSource& s = ctx.source;
  auto range = source_trim(s, r.content_start, r.block_end);
  if (!range) return std::move(range).error();
  const auto [start, end] = *range;
  if (start >= end) return {};
  auto first = parse_tag(s, start, end);
  if (!first) return std::move(first).error();
  if (*first) {
    const ParsedTag& t = **first;
    // A script, style, pre or textarea never closed runs to the document end and reads as the
    // source it is, as the page shows it.
    if (!t.closing && is_raw_text_block_tag(t.name)) {
      auto close = raw_text_block_close(s, start, end);
      if (!close) return std::move(close).error();
      if (!*close) return write_literal(ctx, start, end);
    }
    // 1. A lone image.
    if (t.name == "img" && t.attribute(Attribute::Src) && t.end == end) return {};
    // 2. A centred paragraph of text and one image.
    if (t.name == "p" && !t.closing && t.attribute(Attribute::Align)) {
      auto img = source_find(s, start, end, "<img ");
      if (!img) return std::move(img).error();
      if (*img) {
        auto it = parse_tag(s, **img, end);
        if (!it) return std::move(it).error();
        if (*it && (*it)->attribute(Attribute::Src)) {
          auto rest = source_trim(s, (*it)->end, end);
          if (!rest) return std::move(rest).error();
          auto tail = bytes_of(s, rest->first, rest->second);
          if (!tail) return std::move(tail).error();
          if (*tail == "</p>") return {};
        }
      }
    }
    // 3. A wrapper of the editor's own elements.
    if ((t.name == "div" || t.name == "section") && !t.closing && !t.self_closing &&
        t.only({Attribute::Class, Attribute::Id})) {
      // Validation reads the whole wrapper before a byte is written, because text already on the
      // tape could not be taken back if a later tag failed.
      auto valid = validate_wrapper(ctx, t, end);
      if (!valid) return std::move(valid).error();
      if (*valid) return write_semantic(ctx, r, start, end);
    }
  }
  // Reached by blocks that fit no case above, including those that begin with a comment or with
  // plain text.
  return write_text_between_tags(ctx, start, end);
}

}  // namespace kova::writing_stats
