// MD037: whitespace just inside "*" and "_" runs the parser left as text, paired per container.
#include <unicode/uchar.h>

#include <array>

#include "common/utf8_char.h"
#include "markdown_lint/advanced_state.h"
#include "markdown_lint/text.h"
#include "common/syntax.h"

namespace kova::markdown_lint {

using markdown_parser::Event;
using markdown_parser::EventKind;
using markdown_parser::Tag;

namespace {

// Numbers are tested by category because the alphabetic property does not cover decimal digits.
bool spacing_alphanumeric(char32_t c) {
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  const int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool spacing_container(const Event& e) {
  switch (e.tag) {
    case Tag::paragraph:
    case Tag::heading:
    case Tag::table_cell:
    case Tag::emphasis:
    case Tag::strong:
    case Tag::link:
    case Tag::item:  // a tight item's text has no paragraph around it
      return true;
    default:
      return false;
  }
}

// The code point that ends just before byte i.
char32_t spacing_char_before(std::string_view s, size_t i) {
  // Needs i above 0, or i - 1 would wrap; the caller tests p > 0 first.
  return code_point_at(s, utf8::start_at_or_before(s, i - 1), nullptr);
}

// The result is in bytes, so a multi-byte space adds its full length and the sum can be added to
// document offsets.
size_t leading_space_length(std::string_view s) {
  size_t n = 0;
  while (n < s.size()) {
    const size_t k = unicode_space_at(s, n);
    if (k == 0) break;
    n += k;
  }
  return n;
}

size_t trailing_space_length(std::string_view s) {
  return s.size() - trim_end_unicode(s).size();
}

}  // namespace

// Pairs delimiter runs within one container at a time, so a run in a paragraph never pairs with
// one inside a nested link or strong span. Nested elements are jumped over here, and those that
// are containers get their own turn in the outer loop.
text_document::Result<void> check_emphasis_spacing(AdvancedState& st) {
  const LintContext& ctx = st.ctx;
  const std::string_view doc = ctx.text;
  const auto& events = ctx.events;
  for (size_t i = 0; i < events.size(); ++i) {
    if (auto d = st.timer.check(); !d) return d.error();
    if (events[i].kind != EventKind::start || !spacing_container(events[i])) continue;
    // Slots 0 to 2 hold "_" runs of length 1 to 3, and slots 3 to 5 the "*" runs: "**" goes to 3 +
    // 2 - 1 = 4.
    std::array<std::vector<ByteRange>, 6> runs;
    const size_t end = std::min(st.ends[i], events.size());
    for (size_t j = i + 1; j < end; ++j) {
      if (auto d = st.timer.check(); !d) return d.error();
      const Event& e = events[j];
      if (e.kind == EventKind::start) {
        // The max keeps j from moving backwards when the recorded end is smaller.
        j = std::max(j, st.ends[j]);
        continue;
      }
      if (e.kind != EventKind::text) continue;
      for (size_t p = e.start; p < e.end;) {
        const char c = doc[p];
        // An escaped delimiter is passed over as one plain byte. Other text moves on by whole code
        // points, so p does not stop inside one.
        if ((c != '*' && c != '_') || (p != e.start && doc[p - 1] == '\\')) {
          size_t n = 1;
          if (c != '*' && c != '_') code_point_at(doc, p, &n);
          p += n;
          continue;
        }
        size_t r = 0;
        while (p + r < e.end && doc[p + r] == c) ++r;
        const bool prev_alnum = p > 0 && spacing_alphanumeric(spacing_char_before(doc, p));
        const bool next_alnum = p + r < e.end && spacing_alphanumeric(code_point_at(doc, p + r, nullptr));
        // A "_" between letters or digits, as in snake_case, is part of a word. Runs longer than
        // three have no slot, so the length test also guards the index.
        if (!(c == '_' && prev_alnum && next_alnum) && r <= 3)
          runs[(c == '_' ? 0 : 3) + r - 1].emplace_back(p, p + r);
        p += r;
      }
    }
    for (const auto& list : runs) {
      // Runs pair up in order, first with second and third with fourth; an odd last run is
      // ignored.
      for (size_t k = 0; k + 1 < list.size(); k += 2) {
        const ByteRange& o = list[k];
        const ByteRange& c = list[k + 1];
        const ByteRange& open_line = ctx.lines[ctx.lines.line_of(o.second)];
        // The min prevents an unsigned wrap if the run ends beyond its line's end. In "** bold **"
        // the opening run ends at 2 and the space at 2 to 3 is reported; the closing run starts at
        // 8 and gives 7 to 8. A side with nothing but whitespace up to the line's edge is not
        // reported.
        const std::string_view after = doc.substr(o.second, open_line.second - std::min(open_line.second, o.second));
        if (const size_t n = leading_space_length(after); n > 0 && !is_blank_text(after))
          push_issue_str(st.sink, 37, o.second, o.second + n, "");
        const ByteRange& close_line = ctx.lines[ctx.lines.line_of(c.first)];
        const std::string_view before = doc.substr(close_line.first, c.first - close_line.first);
        if (const size_t n = trailing_space_length(before); n > 0 && !is_blank_text(before))
          push_issue_str(st.sink, 37, c.first - n, c.first, "");
      }
    }
  }
  return {};
}

}  // namespace kova::markdown_lint
