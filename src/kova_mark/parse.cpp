/*
 * Parses one window of a Markdown document into events, nodes, marks, tables and caret lines, and
 * turns that model into the events to draw. parse_window masks templates, runs the parser and then
 * reworks the event list in steps that build on one another: merging text, restoring template
 * markers, splitting out scripts and cutting the lead. Nodes, marks and tables are read from the
 * finished events. parse_block can then add source markers that are to be shown, and parse_lines
 * the empty lines and typed blanks. Offsets are bytes from the window's start, except while a lead
 * still stands in front.
 */
#include "kova_mark/parse.h"

#include <optional>
#include <algorithm>
#include <cassert>
#include <map>
#include <set>
#include <type_traits>
#include <variant>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "common/utf8_char.h"
#include "common/syntax.h"

namespace kova {

namespace md = markdown_parser;
using records::InlineTemplate;

namespace {

struct Delimiters {
  std::string_view open, close;
};

// Underline and highlight have no Markdown marker here, so they give their HTML tags whatever
// `html` says. A link has no fixed pair of delimiters and gives none, which makes
// delimiters_present refuse a link template.
std::optional<Delimiters> delimiters_of(InlineFormat f, bool html) {
  switch (f) {
    case InlineFormat::Strong: return html ? Delimiters{"<strong>", "</strong>"} : Delimiters{"**", "**"};
    case InlineFormat::Emphasis: return html ? Delimiters{"<em>", "</em>"} : Delimiters{"*", "*"};
    case InlineFormat::Code: return html ? Delimiters{"<code>", "</code>"} : Delimiters{"`", "`"};
    case InlineFormat::Strike: return html ? Delimiters{"<s>", "</s>"} : Delimiters{"~~", "~~"};
    case InlineFormat::Underline: return Delimiters{"<u>", "</u>"};
    case InlineFormat::Highlight: return Delimiters{"<mark>", "</mark>"};
    case InlineFormat::Superscript: return html ? Delimiters{"<sup>", "</sup>"} : Delimiters{"^", "^"};
    case InlineFormat::Subscript: return html ? Delimiters{"<sub>", "</sub>"} : Delimiters{"~", "~"};
    case InlineFormat::Link: return std::nullopt;
  }
  return std::nullopt;
}

// The end of the text counts as a boundary; an offset past it does not, so callers may pass one
// unchecked.
bool is_boundary(std::string_view text, uint64_t at) {
  return at == text.size() ||
         (at < text.size() && !utf8::is_continuation(static_cast<unsigned char>(text[at])));
}

std::string_view node_kind(md::Tag tag) {
  switch (tag) {
    case md::Tag::paragraph: return "paragraph";
    case md::Tag::heading: return "heading";
    case md::Tag::block_quote: return "quote";
    case md::Tag::code_block: return "code";
    case md::Tag::html_block: return "html";
    case md::Tag::list: return "list";
    case md::Tag::item: return "item";
    case md::Tag::footnote_definition: return "footnote";
    case md::Tag::table: return "table";
    case md::Tag::table_head: return "table-head";
    case md::Tag::table_row: return "table-row";
    case md::Tag::table_cell: return "table-cell";
    case md::Tag::link: return "link";
    case md::Tag::image: return "image";
    default: return "inline";
  }
}

// One delimiter of a template, to be put back as the HTML tag `tag` after parsing. The offsets
// count from the start of the parsed source, lead included, not from the document's start.
struct TemplateMarker {
  std::string_view tag;
  uint64_t start, end;
  bool closing;
};

// Joins text events that touch, so "a" at 0-1 and "b" at 1-2 become "ab" at 0-2. Only text equal
// to its own source bytes takes part, because only then does an offset in the text map straight to
// one in the source. A decoded entity, "&" standing for "&amp;", stays an event of its own and
// ends the run before it.
std::vector<WindowEvent> merge_text(std::vector<WindowEvent> events, std::string_view parsed) {
  std::vector<WindowEvent> out;
  out.reserve(events.size());
  std::optional<WindowEvent> pending;
  auto flush = [&] {
    if (pending) out.push_back(std::move(*pending));
    pending.reset();
  };
  for (WindowEvent& w : events) {
    bool mergeable = w.kind == md::EventKind::text && w.end <= parsed.size() && w.start <= w.end &&
                     is_boundary(parsed, w.start) && is_boundary(parsed, w.end) &&
                     parsed.substr(w.start, w.end - w.start) == w.text;
    if (!mergeable) {
      flush();
      out.push_back(std::move(w));
    } else if (pending && pending->end == w.start) {
      pending->text += w.text;
      pending->end = w.end;
    } else {
      flush();
      pending = std::move(w);
    }
  }
  flush();
  return out;
}

// The mask made the delimiters plain text, so they lie inside text events, which are split here.
// For "a**b**" with a strong template, the event 0-6 becomes text 0-1, "<strong>" at 1-3, text 3-4
// and "</strong>" at 4-6. The pieces are copied from the unmasked text, so none of the mask's "x"
// bytes get out.
std::vector<WindowEvent> restore_templates(std::vector<WindowEvent> events, std::string_view text,
                                           std::vector<TemplateMarker> markers) {
  // The markers arrive in open and close pairs, one template after another. The split walks
  // forward through an event and would lose its place if a nested template's opening came after
  // the outer closing.
  std::stable_sort(markers.begin(), markers.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  std::vector<WindowEvent> out;
  out.reserve(events.size() + markers.size() * 3);
  for (WindowEvent& w : events) {
    bool overlaps = false;
    if (w.kind == md::EventKind::text) {
      for (const auto& m : markers) overlaps = overlaps || (m.start < w.end && m.end > w.start);
    }
    if (!overlaps) {
      out.push_back(std::move(w));
      continue;
    }
    uint64_t c = w.start;
    for (const auto& m : markers) {
      // A marker that does not lie wholly inside this event is not restored from it.
      if (m.start < w.start || m.end > w.end) continue;
      if (c < m.start) {
        out.push_back(WindowEvent::make(md::EventKind::text, c, m.start, std::string(text.substr(c, m.start - c))));
      } else if (m.closing) {
        // A closing marker straight after the previous marker gets an empty text event before it,
        // so an empty template still has a text position between its two tags.
        out.push_back(WindowEvent::make(md::EventKind::text, c, c));
      }
      out.push_back(WindowEvent::make(md::EventKind::inline_html, m.start, m.end, std::string(m.tag)));
      c = m.end;
    }
    if (c < w.end) out.push_back(WindowEvent::make(md::EventKind::text, c, w.end, std::string(text.substr(c, w.end - c))));
  }
  return out;
}

// Looks for "^" and "~" pairs in text outside code blocks. The scan works on source offsets, so
// text that differs from its source bytes, such as a decoded entity, passes through untouched. A
// pair is found only within one event, which is why merge_text has to run first.
std::vector<WindowEvent> super_sub_scripts(std::vector<WindowEvent> events, std::string_view text) {
  std::vector<WindowEvent> out;
  out.reserve(events.size());
  bool in_code = false;
  for (WindowEvent& w : events) {
    if (w.is_start(md::Tag::code_block)) in_code = true;
    if (w.is_end(md::Tag::code_block)) in_code = false;
    if (w.kind == md::EventKind::text && !in_code && !w.text.empty() && w.end <= text.size() &&
        text.substr(w.start, w.end - w.start) == w.text) {
      parse::scan_super_sub_scripts(text, w.start, w.end, out);
    } else {
      out.push_back(std::move(w));
    }
  }
  return out;
}

// Builds the node tree and the format marks in one pass. `stack` holds the indices of the open
// nodes, so a new node's parent is the top of the stack, or none at top level. Marks come in the
// order they are completed, not in document order; parse_window sorts them later.
void nodes_and_marks(const std::vector<WindowEvent>& events, std::string_view text, std::vector<WindowNode>& nodes,
                     std::vector<InlineMark>& marks) {
  std::vector<uint64_t> stack;
  std::vector<std::pair<InlineFormat, std::pair<uint64_t, uint64_t>>> tags;
  for (const WindowEvent& w : events) {
    const uint64_t s = w.start, e = w.end;
    if (w.kind == md::EventKind::start) {
      nodes.push_back({stack.empty() ? std::nullopt : std::optional<uint64_t>(stack.back()), node_kind(w.tag), s, e});
      stack.push_back(nodes.size() - 1);
      std::optional<std::pair<InlineFormat, uint64_t>> span;
      switch (w.tag) {
        case md::Tag::emphasis: span = {{InlineFormat::Emphasis, 1}}; break;
        case md::Tag::strong: span = {{InlineFormat::Strong, 2}}; break;
        case md::Tag::strikethrough: span = {{InlineFormat::Strike, 2}}; break;
        case md::Tag::superscript: span = {{InlineFormat::Superscript, 1}}; break;
        case md::Tag::subscript: span = {{InlineFormat::Subscript, 1}}; break;
        default: break;
      }
      // The range must hold both delimiters without overlap, which for strong means at least four
      // bytes. "**b**" at 0-5 gives the opening 0-2, the content 2-3 and the closing 3-5.
      if (span && e - s >= 2 * span->second) {
        uint64_t d = span->second;
        marks.push_back({s, s + d, s + d, e - d, e - d, e, span->first});
      }
      if (w.tag == md::Tag::link && e <= text.size()) {
        // Only a link written with a bracketed text followed by "(" or "[" gets a mark. "[a](u)"
        // at 0-6 has its "]" at 2, so the opening is 0-1, the content 1-2 and the closing, address
        // included, 2-6. An autolink does not begin with "[" and gets none.
        auto k = commands::link_text_end(text.substr(s, e - s));
        if (k && *k + 1 < e - s && (text[s + *k + 1] == '[' || text[s + *k + 1] == '(')) {
          marks.push_back({s, s + 1, s + 1, s + *k, s + *k, e, InlineFormat::Link});
        }
      }
    } else if (w.kind == md::EventKind::end) {
      if (!stack.empty()) stack.pop_back();
    } else if (w.kind == md::EventKind::code && e <= text.size()) {
      // The delimiter's length is read from the source, as a code span may use several backticks:
      // "``a``" gives n = 2 and the content 2-3. The length test keeps the two delimiters from
      // overlapping.
      uint64_t n = 0;
      while (s + n < e && text[s + n] == '`') ++n;
      if (n >= 1 && e - s >= 2 * n) marks.push_back({s, s + n, s + n, e - n, e - n, e, InlineFormat::Code});
    } else if (w.kind == md::EventKind::inline_html) {
      auto [format, role] = parse::html_tag_kind(w.text);
      if (role == parse::TagRole::opening) {
        tags.push_back({format, {s, e}});
      } else if (role == parse::TagRole::closing) {
        // A closing tag pairs with the nearest open tag of the same format and leaves others open,
        // so "<b><i></b></i>" yields both marks although they cross. A closing tag without a
        // partner, or an opening one never closed, gives no mark.
        for (auto it = tags.rbegin(); it != tags.rend(); ++it) {
          if (it->first != format) continue;
          auto [os, oe] = it->second;
          marks.push_back({os, oe, oe, s, s, e, format});
          // erase wants a forward iterator, and a reverse iterator's base() points one element
          // further on; stepping once before the conversion makes it name the matched tag itself.
          tags.erase(std::next(it).base());
          break;
        }
      }
    }
  }
}

// Returns the offset after each line break, that is where the next line starts. Breaks at 2, 3 and
// 4 give 3, 4 and 5, so the last value may equal `to`.
std::vector<uint64_t> line_feeds_after(std::string_view text, uint64_t from, uint64_t to) {
  std::vector<uint64_t> out;
  for (uint64_t i = from; i < to; ++i) {
    if (text[i] == '\n') out.push_back(i + 1);
  }
  return out;
}

// Finds the offsets of blank lines where the caret may stand. It first collects the ranges of the
// top-level blocks, then adds lines with text that no event covers, and at last applies a spacing
// rule to the gaps between those ranges, before the first and after the last. Gaps between list
// items and lines of spaces or tabs are added on the way. The result is sorted and without
// repeats.
std::vector<uint64_t> empty_lines(const std::vector<WindowEvent>& events, std::string_view text, bool trailing_separator) {
  // A list's (or item's) range runs over the blank lines after it: it ends after the line break
  // of its last line with text.
  auto end_of_last_line = [&](const WindowEvent& w) -> uint64_t {
    // Steps back over trailing blanks and then forward past one line break. For "- a" followed by
    // two line breaks, a list range of 0-5 is cut to 0-4, which leaves the blank line to the gap
    // after it.
    const uint64_t end = std::min<uint64_t>(w.end, text.size());
    uint64_t p = end;
    while (p > w.start && (text[p - 1] == ' ' || text[p - 1] == '\t' || text[p - 1] == '\r' || text[p - 1] == '\n')) --p;
    const std::size_t lf = text.find('\n', p);
    return lf != std::string_view::npos && lf < end ? lf + 1 : end;
  };
  std::vector<std::pair<uint64_t, uint64_t>> top;
  int depth = 0;
  // A top-level list's range also runs over link definitions after it: it ends with the line of
  // the last thing inside it.
  std::optional<uint64_t> list_inner;
  for (const WindowEvent& w : events) {
    if (depth > 0 && list_inner) {
      const bool container = (w.kind == md::EventKind::start || w.kind == md::EventKind::end) &&
                             (w.tag == md::Tag::list || w.tag == md::Tag::item);
      // A nested list or item counts by its start alone, as its own end may run on over blank
      // lines just like the outer one's; anything else counts by its end.
      list_inner = std::max(*list_inner, std::min<uint64_t>(container ? w.start : w.end, text.size()));
      // `depth` is lowered further down, so 1 here means that the outermost list is closing. Its
      // range can only shrink: the end moves to the line after the furthest inner content if that
      // comes earlier.
      if (depth == 1 && w.is_end(md::Tag::list) && !top.empty()) {
        const std::size_t lf = text.find('\n', *list_inner);
        const uint64_t line = lf == std::string_view::npos ? text.size() : lf + 1;
        if (line < top.back().second && top.back().first <= *list_inner) top.back().second = line;
        list_inner.reset();
      }
    }
    if (w.kind == md::EventKind::start &&
        (w.tag == md::Tag::code_block || w.tag == md::Tag::html_block) && !top.empty()) {
      top.back().second = std::max(top.back().second, w.end);
    }
    if (depth == 0 && (w.kind == md::EventKind::start || w.kind == md::EventKind::display_math ||
                       w.kind == md::EventKind::rule)) {
      const uint64_t end = w.is_start(md::Tag::list) ? end_of_last_line(w) : std::min<uint64_t>(w.end, text.size());
      // Any other block keeps its closing line break: the gap after it starts on the next line,
      // so an empty line stands where typed text makes a paragraph of its own.
      if (top.empty() || w.start >= top.back().second) {
        top.push_back({w.start, end});
        if (w.is_start(md::Tag::list)) list_inner = w.start;
      } else {
        // A block that starts inside the range already listed is joined to it, so that the ranges
        // in `top` do not overlap.
        top.back().second = std::max(top.back().second, end);
      }
    }
    if (w.kind == md::EventKind::start) ++depth;
    if (w.kind == md::EventKind::end && depth > 0) --depth;
  }
  // Lines with text that no event covers (link reference definitions) stand between the gaps
  // like blocks, so the blank lines before and after them are caret places too.
  {
    std::vector<std::pair<uint64_t, uint64_t>> blocks;
    uint64_t at = 0;
    // Adds each run of lines with text between two offsets as one block: two 7-byte definition
    // lines from 0 become the block 0-14, not two. The test against `from` keeps such a run from
    // being joined to the event block in front of it.
    auto uncovered = [&](uint64_t from, uint64_t to) {
      for (uint64_t ls = from; ls < to;) {
        const std::size_t lf = text.find('\n', ls);
        const uint64_t next = lf == std::string_view::npos || lf >= to ? to : lf + 1;
        if (!syntax::is_blank(text.substr(ls, next - ls))) {
          if (!blocks.empty() && blocks.back().second == ls && blocks.back().first >= from) blocks.back().second = next;
          else blocks.push_back({ls, next});
        }
        ls = next;
      }
    };
    for (auto [s, e] : top) {
      if (s > at) uncovered(at, s);
      blocks.push_back({s, e});
      at = std::max(at, e);
    }
    if (at < text.size()) uncovered(at, text.size());
    top = std::move(blocks);
  }
  std::vector<uint64_t> out;
  // Picks every second line of a gap, keeping a blank line on both sides. After "a" and its line
  // break, blank lines starting at 2, 3 and 4 give L = 3, 4, 5, of which only 3, the middle line,
  // is taken; one or two blank lines give nothing. At the start of the text no line is needed
  // above, so L = 1, 2, 3, 4 gives 0 and 2.
  auto gap_rule = [&](const std::vector<uint64_t>& L, bool at_start) {
    const std::size_t m = L.size();
    if (!at_start) {
      for (std::size_t i = 0; i + 2 < m; i += 2) out.push_back(L[i]);
    } else {
      if (m >= 2) out.push_back(0);
      for (std::size_t i = 1; i + 3 <= m; i += 2) out.push_back(L[i]);
    }
  };
  // Blank lines between two items of one list are caret positions too: a run of them wide
  // enough for a paragraph of its own (a blank line on each side) gets one, where typed text
  // ends the list.
  {
    // One open container. For a list, item_end holds the trimmed end of its latest item, and the
    // gap to the next item is measured from there.
    struct Open {
      bool list = false;
      std::optional<uint64_t> item_end;
    };
    std::vector<Open> open;
    for (const WindowEvent& w : events) {
      if (w.kind == md::EventKind::start) {
        if (w.tag == md::Tag::item && !open.empty() && open.back().list) {
          auto& last = open.back().item_end;
          if (last && *last <= w.start && syntax::is_blank(text.substr(*last, w.start - *last)))
            gap_rule(line_feeds_after(text, *last, w.start), false);
          // `last` refers into `open`, so it has to be written before the push below, which may
          // move the elements.
          last = end_of_last_line(w);
        }
        open.push_back({w.tag == md::Tag::list, std::nullopt});
      } else if (w.kind == md::EventKind::end && !open.empty()) {
        open.pop_back();
      }
    }
  }
  uint64_t p = 0;
  for (auto [s, e] : top) {
    if (s >= p && syntax::is_blank(text.substr(p, s - p))) {
      gap_rule(line_feeds_after(text, p, s), p == 0);
      // A line holding spaces or tabs is a caret place whatever the spacing rule says, since
      // something was typed on it.
      whitespace_line_starts(text, p, s, out);
    }
    p = std::max(p, e);
  }
  // Handles what follows the last block. A text without blocks has at least the place 0. With
  // trailing_separator the lines are treated like a gap in front of another block; without it
  // every second line counts up to the end. After a block that ends at 2, one more line break
  // gives L = 3, which is taken only without the separator.
  if (p <= text.size() && syntax::is_blank(text.substr(p))) {
    auto L = line_feeds_after(text, p, text.size());
    if (top.empty()) out.push_back(0);
    if (trailing_separator) {
      gap_rule(L, top.empty());
    } else {
      for (std::size_t i = top.empty() ? 1 : 0; i < L.size(); i += 2) out.push_back(L[i]);
    }
    whitespace_line_starts(text, p, text.size(), out);
  }
  // Item gaps were added before the gaps between blocks, and both rules can name one line.
  // parse_lines walks the list forward once and relies on rising offsets.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

namespace inline_marks {

// Tells whether the text still holds the template's delimiters at the recorded places, so that
// parse_window does not mask other bytes. Template offsets count from the document's start: with
// window_start 8, an opening at 10-12 is looked up at 2-4. The range tests come before the
// subtractions, because the offsets are unsigned and would wrap around.
bool delimiters_present(const InlineTemplate& t, std::string_view window, uint64_t window_start) {
  auto d = delimiters_of(t.format, t.html);
  if (!d) return false;
  if (t.open_end_byte != t.from_byte + d->open.size() || t.to_byte != t.close_start_byte + d->close.size()) return false;
  if (t.from_byte < window_start || t.close_start_byte < t.open_end_byte) return false;
  const uint64_t os = t.from_byte - window_start, cs = t.close_start_byte - window_start;
  const uint64_t ce = t.to_byte - window_start;
  if (ce > window.size()) return false;
  for (uint64_t b : {os, os + d->open.size(), cs, ce}) {
    if (!is_boundary(window, b)) return false;
  }
  return window.substr(os, d->open.size()) == d->open && window.substr(cs, d->close.size()) == d->close;
}

}  // namespace inline_marks

namespace commands {

// Returns the offset of the "]" that closes the "[" at 0, or nothing when there is none. Nested
// brackets are counted, an escaped character is stepped over and a code span is skipped whole, so
// in "[a`]`b](u)" the answer is 6 and not the bracket at 3.
std::optional<uint64_t> link_text_end(std::string_view s) {
  if (s.empty() || s[0] != '[') return std::nullopt;
  int depth = 0;
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '\\') {
      i += 2;
    } else if (c == '[') {
      ++depth;
      ++i;
    } else if (c == ']') {
      if (depth == 0) return std::nullopt;
      if (--depth == 0) return i;
      ++i;
    } else if (c == '`') {
      std::size_t n = 0;
      while (i + n < s.size() && s[i + n] == '`') ++n;
      std::size_t j = i + n;
      // Looks for a closing run of exactly as many backticks as the opening one; shorter or longer
      // runs belong to the code's content. Without such a run there is no link text end at all.
      for (;;) {
        std::size_t b = s.find('`', j);
        if (b == std::string_view::npos) return std::nullopt;
        std::size_t e = b;
        while (e < s.size() && s[e] == '`') ++e;
        if (e - b == n) {
          i = e;
          break;
        }
        j = e;
      }
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

}  // namespace commands

// Adds the starts of lines made up of spaces and tabs only; a line with nothing on it is left to
// the spacing rule in empty_lines. For "a", a break, two spaces, a break and "b", the range 2-5
// gives 2. A carriage return at the line's end is not counted as content. A piece cut off by
// `from` or `to` does not count unless it begins at a line start and ends with the line or the
// text.
void whitespace_line_starts(std::string_view text, uint64_t from, uint64_t to, std::vector<uint64_t>& out) {
  if (from > to || to > text.size()) return;  // a caller's fault; nothing is read past the text
  uint64_t ls = from;
  while (ls < to) {
    std::size_t lf = text.find('\n', ls);
    bool has_lf = lf != std::string_view::npos && lf < to;
    uint64_t le = has_lf ? lf : to;
    uint64_t content_end = le;
    while (content_end > ls && text[content_end - 1] == '\r') --content_end;
    bool at_line_start = ls == 0 || text[ls - 1] == '\n';
    std::string_view line = text.substr(ls, content_end - ls);
    bool counts = has_lf || to == text.size();
    if (at_line_start && counts && !line.empty() && line.find_first_not_of(" \t") == std::string_view::npos) {
      out.push_back(ls);
    }
    if (!has_lf) break;
    ls = lf + 1;
  }
}

namespace link_display {

// Finds the address inside a link marker, as offsets into `t`. The marker is either an opening
// anchor tag or the tail of a Markdown link from "](" to ")". In `](u "t")` the address ends at
// the first blank, giving 2-3. In "](<a b>)" the angle brackets allow blanks, giving 3-6.
std::optional<std::pair<uint64_t, uint64_t>> address_span(std::string_view t) {
  const uint64_t n = t.size();
  if (n >= 2 && t[0] == '<' && (t[1] == 'a' || t[1] == 'A')) {
    auto tag = syntax::parse_html_tag(t, 0);
    if (!tag || !tag->href_span) return std::nullopt;
    return std::pair<uint64_t, uint64_t>(tag->href_span->first, tag->href_span->second);
  }
  if (n <= 2 || !t.starts_with("](") || t.back() != ')') return std::nullopt;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  const uint64_t last = n - 1;  // the final ")"
  uint64_t i = 2;
  while (i < last && blank(t[i])) ++i;
  if (i < last && t[i] == '<') {
    for (uint64_t j = i + 1; j < last; ++j) {
      // The character after a backslash is stepped over, so an escaped ">" does not end the
      // address.
      if (t[j] == '\\') {
        ++j;
        continue;
      }
      if (t[j] == '>') return std::pair<uint64_t, uint64_t>(i + 1, j);
    }
    return std::nullopt;
  }
  uint64_t j = i;
  while (j < last && !blank(t[j])) ++j;
  return std::pair<uint64_t, uint64_t>(i, j);
}

// Splits a source range into pieces that cover it without gaps, with percent escapes decoded in
// the link address only; a "%" elsewhere stays as typed. Each piece keeps its source offsets, as
// decoded text is shorter than its source. A range that is reversed, too long or cuts a character
// gives no pieces, whereas a valid empty range gives one empty piece.
std::vector<PercentSegment> visible_range(std::string_view text, uint64_t from, uint64_t to) {
  auto boundary = [&](uint64_t at) {
    return at == text.size() || !utf8::is_continuation(static_cast<unsigned char>(text[at]));
  };
  if (from > to || to > text.size() || !boundary(from) || !boundary(to)) return {};
  const std::string_view range = text.substr(from, to - from);
  if (range.find('%') == std::string_view::npos) return {{std::string(range), from, to, false}};
  const auto address = address_span(range).value_or(std::pair<uint64_t, uint64_t>(0, 0));
  std::vector<PercentSegment> out;
  // Plain text runs up to the next decoded character as one segment.
  uint64_t plain = from;
  auto flush = [&](uint64_t until) {
    if (plain < until) out.push_back({std::string(text.substr(plain, until - plain)), plain, until, false});
  };
  for (uint64_t at = address.first; at < address.second; ++at) {
    if (range[at] != '%') continue;
    std::optional<PercentChar> c = decode_escape_at(range, address.first, address.second, at);
    if (!c) continue;
    const uint64_t s = from + at, e = s + c->length;
    flush(s);
    out.push_back({std::move(c->text), s, e, true});
    plain = e;
    // The loop adds one more, so `at` goes on with the first byte after the escape.
    at += c->length - 1;
  }
  flush(to);
  return out;
}

}  // namespace link_display

namespace parse {

// Reads the tag's name and ignores its attributes and letter case: "<B class=x>" is an opening
// strong tag. The name runs to a blank or ">", so "<b/>" is read as "b/" and is not known. For an
// unknown tag the role is none and the format means nothing, so callers have to test the role
// first.
std::pair<InlineFormat, TagRole> html_tag_kind(std::string_view tag) {
  std::string t = syntax::ascii_lowercase(syntax::trim_unicode_space(tag));
  bool closing = t.rfind("</", 0) == 0;
  std::size_t i = 0;
  while (i < t.size() && t[i] == '<') ++i;
  while (i < t.size() && t[i] == '/') ++i;
  std::size_t e = t.find_first_of(" \t>", i);
  std::string name = t.substr(i, e == std::string::npos ? std::string::npos : e - i);
  static const auto& kNames = *new std::map<std::string, InlineFormat>{
      {"a", InlineFormat::Link},        {"b", InlineFormat::Strong},         {"strong", InlineFormat::Strong},
      {"i", InlineFormat::Emphasis},    {"em", InlineFormat::Emphasis},      {"s", InlineFormat::Strike},
      {"del", InlineFormat::Strike},    {"strike", InlineFormat::Strike},    {"u", InlineFormat::Underline},
      {"code", InlineFormat::Code},     {"mark", InlineFormat::Highlight},   {"sup", InlineFormat::Superscript},
      {"sub", InlineFormat::Subscript},
  };
  auto it = kNames.find(name);
  if (it == kNames.end()) return {InlineFormat::Strong, TagRole::none};
  return {it->second, closing ? TagRole::closing : TagRole::opening};
}

namespace {

// Whether the content between two markers holds a backslash or any Unicode white space.
bool script_content_breaks(std::string_view content) {
  int32_t i = 0;
  const auto n = static_cast<int32_t>(content.size());
  while (i < n) {
    UChar32 c;
    U8_NEXT(content.data(), i, n, c);
    // A malformed sequence gives a negative code point; it is passed over and does not break the
    // content.
    if (c == '\\' || (c >= 0 && u_isUWhiteSpace(c))) return true;
  }
  return false;
}

}  // namespace

// Cuts text[from, to) into plain text and script spans. "x^2^ y" gives text 0-1, a superscript
// start for 1-4, text 2-3, the matching end, and text 4-6. The start and end events both carry the
// whole range with its markers, from which nodes_and_marks later takes the marks.
void scan_super_sub_scripts(std::string_view text, uint64_t from, uint64_t to, std::vector<WindowEvent>& out) {
  to = std::min<uint64_t>(to, text.size());
  if (from >= to) return;
  uint64_t piece = from;
  // An escape may begin before the range: backslashes are counted back to the text's start.
  auto escaped = [&](uint64_t i) {
    uint64_t n = 0;
    while (i > n && text[i - 1 - n] == '\\') ++n;
    // Two backslashes escape each other, so only an odd number of them in front escapes the
    // marker.
    return n % 2 == 1;
  };
  for (uint64_t i = from; i + 1 < to; ++i) {
    const char m = text[i];
    if ((m != '^' && m != '~') || escaped(i)) continue;
    // "~~" is strikethrough, never a pair of subscript markers.
    if (text[i + 1] == m || (i > from && text[i - 1] == m)) continue;
    // The first matching character is the only candidate. It needs no escape test of its own: a
    // backslash in front of it is part of the content, which the next check refuses. After a
    // refusal the scan moves on by one byte, so that character may still open a pair itself.
    const std::size_t j = text.find(m, i + 1);
    if (j == std::string_view::npos || j >= to || j == i + 1) continue;
    if (script_content_breaks(text.substr(i + 1, j - i - 1))) continue;
    if (j + 1 < to && text[j + 1] == m) continue;
    if (piece < i) out.push_back(WindowEvent::make(md::EventKind::text, piece, i, std::string(text.substr(piece, i - piece))));
    const md::Tag tag = m == '^' ? md::Tag::superscript : md::Tag::subscript;
    out.push_back(WindowEvent::tagged(md::EventKind::start, tag, i, j + 1));
    out.push_back(WindowEvent::make(md::EventKind::text, i + 1, j, std::string(text.substr(i + 1, j - i - 1))));
    out.push_back(WindowEvent::tagged(md::EventKind::end, tag, i, j + 1));
    piece = j + 1;
    // Resumes after the closing marker, which therefore cannot open another pair.
    i = j;
  }
  if (piece < to) out.push_back(WindowEvent::make(md::EventKind::text, piece, to, std::string(text.substr(piece, to - piece))));
}

namespace {

// The table is indexed by the numeric value of `mark`, so its order has to follow that enum, and a
// value added there needs an entry here.
InlineMark window_mark(const html_table::FormatSpan& s) {
  static constexpr InlineFormat kFormats[] = {InlineFormat::Strong,    InlineFormat::Emphasis,    InlineFormat::Code,
                                              InlineFormat::Strike,    InlineFormat::Underline,   InlineFormat::Highlight,
                                              InlineFormat::Superscript, InlineFormat::Subscript, InlineFormat::Link};
  return {s.open_start, s.open_end, s.content_start, s.content_end, s.close_start, s.close_end,
          kFormats[static_cast<int>(s.mark)]};
}

void append_marks(const std::vector<html_table::SemanticCell>& cells, std::vector<InlineMark>& marks) {
  for (const auto& cell : cells) {
    for (const auto& span : cell.spans) marks.push_back(window_mark(span));
  }
}

// Semantic tables standing as HTML blocks, and the HTML blocks of block
// elements with the tables inside them; a block inside one already listed is
// the same source read again and is dropped.
void html_tables(const std::vector<WindowEvent>& events, std::string_view text,
                 std::vector<html_table::SemanticTable>& grids, std::vector<html_table::HtmlBlock>& blocks,
                 std::vector<InlineMark>& marks) {
  // A block lies inside its event's range, and events nest or follow one another, so only
  // the blocks listed since the outermost HTML block still open can hold a new one.
  uint64_t open_end = 0;
  std::size_t open_first = 0;
  for (const WindowEvent& w : events) {
    const bool block_start = w.is_start(md::Tag::html_block);
    if (!block_start && w.kind != md::EventKind::html) continue;
    // An event starting at or past open_end lies outside the earlier HTML block, so the comparison
    // begins again with the blocks still to be added. An event that is not a block start sets the
    // end to 0, so the event after it starts afresh too.
    if (w.start >= open_end) {
      open_first = blocks.size();
      open_end = block_start ? w.end : 0;
    }
    if (block_start) {
      if (auto grid = html_table::read_html_table_attributes(text, w.start, w.end)) {
        append_marks(grid->cells, marks);
        grids.push_back(std::move(*grid));
      }
    }
    auto run = html_table::parse_tag_run(text, w.start, w.end);
    if (!run) continue;
    for (html_table::HtmlBlock& b : *run) {
      // Compares by range: a block of the run is dropped if one listed since open_first has the
      // same range or encloses it.
      if (std::any_of(blocks.begin() + static_cast<std::ptrdiff_t>(open_first), blocks.end(),
                      [&](const html_table::HtmlBlock& o) { return o.start <= b.start && b.end <= o.end; })) {
        continue;
      }
      append_marks(b.items, marks);
      for (html_table::SemanticTable& t : b.tables) {
        append_marks(t.cells, marks);
        grids.push_back(std::move(t));
      }
      // The tables now belong to `grids`; clearing removes the moved-from shells before the block
      // is stored.
      b.tables.clear();
      blocks.push_back(std::move(b));
    }
  }
}

// The caret line `parse_lines` gives at the end of the quote that starts at events[at]: after
// its last line when that is a blank quoted line, or after a callout's last content.
std::optional<uint64_t> quote_end_caret(const std::vector<WindowEvent>& events, std::size_t at, std::string_view text) {
  // Follows the rule of parse_lines for a quote whose start will be cut away with the lead; the
  // two have to agree, or the caret line would depend on where the window starts. For "> a" and a
  // line of ">" the caret is 5, right after the second ">". `offset` ends up as the end of the
  // last direct child, and `alert` survives only if there is no child.
  const WindowEvent& quote = events[at];
  uint64_t offset = quote.start;
  bool alert = quote.alert != md::AlertKind::none;
  int depth = 0;
  for (std::size_t j = at + 1; j < events.size(); ++j) {
    const WindowEvent& e = events[j];
    if (depth == 0 && e.kind == md::EventKind::end) break;  // the quote's own end
    if (depth == 0) {
      offset = e.end;
      alert = false;
    }
    if (e.kind == md::EventKind::start) ++depth;
    if (e.kind == md::EventKind::end) --depth;
  }
  const uint64_t end = std::min<uint64_t>(quote.end, text.size());
  std::string_view rest = text.substr(std::min(offset, end), end - std::min(offset, end));
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
  const std::size_t lf = rest.rfind('\n');
  const std::string_view last = lf == std::string_view::npos ? rest : rest.substr(lf + 1);
  if (alert || (last.find('>') != std::string_view::npos && last.find_first_not_of("> \t") == std::string_view::npos))
    return std::min(offset, end) + rest.size();
  return std::nullopt;
}

// Drops the events of the lead in front of a window (the first `lead` bytes of the parsed
// text) and moves the rest to window offsets. The containers open across the window start
// become the prefix; their own events go. A list whose earlier items end before the window
// keeps its start (at its first item in the window, numbered on from the items before it).
// False when no container is open across the window start, or the window starts inside a leaf
// block: the window's own parse is then the one to give.
bool cut_window_lead(std::vector<WindowEvent>& events, uint64_t lead, std::string_view text,
                     const std::vector<dialect::DetailsRecord>& details, std::vector<WindowContainer>& prefix,
                     std::vector<uint64_t>& carets) {
  // An event opened but not yet ended: `kept` is remembered from its start, so that its end event
  // shares the same fate and the pairs stay balanced.
  struct Open {
    std::size_t index;
    bool kept;
    uint64_t items = 0;  // items of a list that begin before the window
  };
  std::vector<Open> stack;
  std::vector<std::size_t> crossing;  // event indices, outermost first
  std::vector<uint64_t> items_before(events.size(), 0);
  std::vector<bool> keep(events.size(), false);
  for (std::size_t i = 0; i < events.size(); ++i) {
    const WindowEvent& e = events[i];
    if (e.kind == md::EventKind::start) {
      if (e.tag == md::Tag::item && e.start < lead && !stack.empty() && events[stack.back().index].is_start(md::Tag::list))
        ++stack.back().items;
      // Only containers may stretch across the window's start. A paragraph or code block doing so
      // makes the cut impossible, since half a leaf cannot stand alone. An HTML block passes only
      // if it is a details element whose body holds the cut.
      if (e.start < lead && e.end > lead) {
        const bool details_block =
            e.tag == md::Tag::html_block && std::any_of(details.begin(), details.end(), [&](const auto& d) {
              return d.start == e.start && d.body_start <= lead && lead <= d.body_end;
            });
        if (e.tag != md::Tag::block_quote && e.tag != md::Tag::list && e.tag != md::Tag::item &&
            e.tag != md::Tag::footnote_definition && !details_block)
          return false;
        crossing.push_back(i);
      }
      keep[i] = e.start >= lead;
      stack.push_back({i, keep[i]});
    } else if (e.kind == md::EventKind::end) {
      if (stack.empty()) continue;
      const Open o = stack.back();
      stack.pop_back();
      keep[i] = o.kept;
      items_before[o.index] = o.items;
    } else {
      // An event without a start and end pair, such as text or code, cannot be split either.
      if (e.start < lead && e.end > lead) return false;
      keep[i] = e.start >= lead;
    }
  }
  // Only the innermost crossing container can be a list without a crossing item.
  std::optional<std::size_t> open_list;
  if (!crossing.empty() && events[crossing.back()].is_start(md::Tag::list)) {
    open_list = crossing.back();
    crossing.pop_back();
  }
  for (std::size_t k = 0; k < crossing.size(); ++k) {
    const WindowEvent& e = events[crossing[k]];
    WindowContainer c;
    if (e.tag == md::Tag::block_quote) {
      c.kind = WindowContainer::Kind::Quote;
      // Its end, and the caret line there, lie in the window.
      if (auto at = quote_end_caret(events, crossing[k], text); at && *at >= lead) carets.push_back(*at - lead);
    } else if (e.tag == md::Tag::item && k > 0 && events[crossing[k - 1]].is_start(md::Tag::list)) {
      const WindowEvent& list = events[crossing[k - 1]];
      c.kind = WindowContainer::Kind::ListItem;
      c.ordered = list.flag;
      // items_before includes the crossing item itself, hence the minus one: in a list numbered
      // from 1 with three items begun before the window, the crossing one is 1 + 3 - 1 = 3.
      c.number = list.flag ? list.number + items_before[crossing[k - 1]] - 1 : 0;
    } else if (e.tag == md::Tag::list) {
      continue;  // its crossing item stands for it
    }
    prefix.push_back(c);
  }
  // Also the outcome when the only thing crossing is a list between two of its items, because that
  // list was taken off `crossing` above and adds nothing to the prefix.
  if (prefix.empty()) return false;
  const std::pair<uint64_t, uint64_t> list_range =
      open_list ? std::pair{events[*open_list].start, events[*open_list].end} : std::pair<uint64_t, uint64_t>{};
  const uint64_t list_items = open_list ? items_before[*open_list] : 0;
  // The list then begins with its first item in the window.
  uint64_t list_start = lead;
  for (std::size_t i = open_list.value_or(events.size()); i < events.size(); ++i) {
    if (events[i].is_start(md::Tag::item) && events[i].start >= lead) {
      list_start = events[i].start;
      break;
    }
  }
  std::vector<WindowEvent> out;
  out.reserve(events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    WindowEvent& e = events[i];
    // Both events of the open list are kept, though it starts before the window; its end event is
    // recognised by carrying the same range. A list numbered from 1 with two items before the
    // window begins here at 3.
    if (open_list && e.tag == md::Tag::list && std::pair{e.start, e.end} == list_range &&
        (i == *open_list || e.kind == md::EventKind::end)) {
      if (e.flag) e.number += list_items;
      e.start = list_start - lead;
      e.end -= lead;
      out.push_back(std::move(e));
      continue;
    }
    // Events that are kept start at or after the lead, so the unsigned subtractions below cannot
    // wrap.
    if (!keep[i]) continue;
    e.start -= lead;
    e.end -= lead;
    out.push_back(std::move(e));
  }
  events = std::move(out);
  return true;
}

// Estimates the memory of the nodes and their strings by capacity, which is what is really
// reserved. An object type not named below falls to the last branch and must have an `id`.
uint64_t node_heap_bytes(const std::vector<html_table::InlineNode>& nodes) {
  uint64_t n = 0;
  for (const auto& node : nodes) {
    n += sizeof(node) + node.text.capacity() + (node.link ? node.link->capacity() : 0);
    if (!node.object) continue;
    std::visit(
        [&](const auto& o) {
          using T = std::decay_t<decltype(o)>;
          if constexpr (std::is_same_v<T, inline_object::Image>) {
            n += o.src.capacity() + o.alt.capacity() + (o.align ? o.align->capacity() : 0);
          } else if constexpr (std::is_same_v<T, inline_object::MathInline>) {
            n += o.tex.capacity();
          } else if constexpr (std::is_same_v<T, inline_object::Comment>) {
            n += o.text.capacity();
          } else {
            n += o.id.capacity();
          }
        },
        *node.object);
  }
  return n;
}

uint64_t cell_heap_bytes(const html_table::SemanticCell& c) {
  return sizeof(c) + c.spans.capacity() * sizeof(html_table::FormatSpan) + node_heap_bytes(c.nodes);
}

}  // namespace

ParsedWindow parse_window(WindowIdentity identity, std::shared_ptr<const std::string> text_ptr, ParseContext context) {
  return parse_window(std::move(identity), std::move(text_ptr), std::move(context), {});
}

// The lead is earlier text parsed along with the window, so that a window starting inside a quote
// or list is read in its context. It is used only if it fits before window_start, ends with a line
// break and does not split a CRLF pair; otherwise the window is parsed alone. A null text is
// treated as an empty one. With skip_parse the result holds just the identity, the text and the
// context.
ParsedWindow parse_window(WindowIdentity identity, std::shared_ptr<const std::string> text_ptr, ParseContext context,
                          std::string_view lead) {
  if (!text_ptr) text_ptr = std::make_shared<const std::string>();
  const std::string_view text = *text_ptr;
  // The lead is the document in front of the window and ends at a line start.
  if (!lead.empty() && (lead.size() > identity.window_start || (lead.back() != '\n' && lead.back() != '\r') ||
                        (lead.back() == '\r' && !text.empty() && text.front() == '\n')))
    lead = {};
  // A copy of the context as given, kept for parsing again without the lead: by then `context`
  // itself has been changed.
  std::optional<ParseContext> plain;
  if (!lead.empty()) plain = context;
  ParsedWindow out;
  out.identity = std::move(identity);
  out.text = text_ptr;
  context.unresolved_links.clear();
  if (context.skip_parse) {
    out.context = std::move(context);
    return out;
  }
  const uint64_t lead_size = lead.size();
  // `source` may be a view into this string, so it has to live until the last step that reads the
  // source.
  std::string joined;
  if (lead_size > 0) {
    joined.reserve(lead_size + text.size());
    joined.append(lead).append(text);
  }
  const std::string_view source = lead_size > 0 ? std::string_view(joined) : text;
  // The document offset of the source's first byte. The lead was checked against window_start, so
  // this cannot go below zero.
  const uint64_t start = out.identity.window_start - lead_size;
  std::string masked;
  std::vector<TemplateMarker> markers;
  for (const InlineTemplate& t : context.templates) {
    if (!inline_marks::delimiters_present(t, source, start)) continue;
    if (masked.empty()) masked.assign(source);
    // Each delimiter byte becomes one "x", so "a**b**" is parsed as "axxbxx": the parser sees
    // plain text and every offset stays where it was.
    for (uint64_t i = t.from_byte; i < t.open_end_byte; ++i) masked[i - start] = 'x';
    for (uint64_t i = t.close_start_byte; i < t.to_byte; ++i) masked[i - start] = 'x';
    static constexpr std::pair<std::string_view, std::string_view> kTags[] = {
        {"<strong>", "</strong>"}, {"<em>", "</em>"}, {"<code>", "</code>"}, {"<s>", "</s>"}, {"<u>", "</u>"},
        {"<mark>", "</mark>"},     {"<sup>", "</sup>"}, {"<sub>", "</sub>"}};
    // The table is indexed by the format's numeric value and has no entry for a link;
    // delimiters_present has already turned such a template away.
    auto [open_tag, close_tag] = kTags[static_cast<int>(t.format)];
    markers.push_back({open_tag, t.from_byte - start, t.open_end_byte - start, false});
    markers.push_back({close_tag, t.close_start_byte - start, t.to_byte - start, true});
  }
  assert(utf8::is_valid(masked) && "ASCII template markers");
  const std::string_view parsed = markers.empty() ? source : std::string_view(masked);

  std::vector<dialect::Range> unresolved;
  std::set<std::string> labels;
  auto events = dialect::parse_container(parsed, 0, start == 0, dialect::kEditorOptions, context, out.details,
                                         unresolved, labels);
  // The order is fixed by which text the events match. Merging compares them with the parsed,
  // possibly masked, text. Restoring the markers brings them back to the source, and the script
  // scan compares with that source.
  events = merge_text(std::move(events), parsed);
  if (!markers.empty()) events = restore_templates(std::move(events), source, std::move(markers));
  events = super_sub_scripts(std::move(events), source);
  std::vector<uint64_t> lines;
  if (lead_size > 0) {
    // Blank lines count as the whole document's parse counts them.
    for (uint64_t at : empty_lines(events, source, context.trailing_separator))
      if (at >= lead_size) lines.push_back(at - lead_size);
    // If the cut fails, everything gathered with the lead is dropped and the window is parsed
    // alone. The identity had been moved into `out`, so it is taken back from there. The empty
    // lead on this second call rules out further repetition.
    if (!cut_window_lead(events, lead_size, source, out.details, out.container_prefix, lines)) {
      WindowIdentity id = std::move(out.identity);
      return parse_window(std::move(id), std::move(text_ptr), std::move(*plain), {});
    }
    // Records starting in the lead must go before the rest are shifted, since their unsigned
    // offsets would wrap around.
    std::erase_if(out.details, [&](const dialect::DetailsRecord& d) { return d.start < lead_size; });
    for (dialect::DetailsRecord& d : out.details) {
      for (uint64_t* x : {&d.start, &d.end, &d.summary_start, &d.summary_end, &d.body_start, &d.body_end})
        *x -= lead_size;
    }
    std::erase_if(unresolved, [&](const dialect::Range& r) { return r.first < lead_size; });
    for (dialect::Range& r : unresolved) r = {r.first - lead_size, r.second - lead_size};
  }
  std::sort(unresolved.begin(), unresolved.end());
  unresolved.erase(std::unique(unresolved.begin(), unresolved.end()), unresolved.end());
  context.unresolved_links = std::move(unresolved);
  context.labels.assign(labels.begin(), labels.end());
  out.events = std::move(events);
  // From here on the events hold window offsets, so they are read against `text` and no longer
  // against the joined source.
  nodes_and_marks(out.events, text, out.nodes, out.marks);
  html_tables(out.events, text, out.html_grids, out.html_tables, out.marks);
  // Document order, which the renderer searches by start.
  auto by_start = [](const auto& a, const auto& b) { return a.start < b.start; };
  std::stable_sort(out.html_grids.begin(), out.html_grids.end(), by_start);
  std::stable_sort(out.html_tables.begin(), out.html_tables.end(), by_start);
  std::stable_sort(out.marks.begin(), out.marks.end(), [](const InlineMark& a, const InlineMark& b) {
    // At equal starts the longer mark comes first, 0-9 before 0-5, so an outer mark precedes the
    // one inside it.
    return a.open_start != b.open_start ? a.open_start < b.open_start : a.close_end > b.close_end;
  });
  if (lead_size > 0) {
    // The cut may have added caret lines of quotes behind the ones found earlier, so the order and
    // the uniqueness that parse_lines needs are restored.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    out.empty_lines = std::move(lines);
  } else {
    out.empty_lines = empty_lines(out.events, text, context.trailing_separator);
  }
  out.context = std::move(context);
  return out;
}

// Returns the window's events with the markers listed in `reveal` added as text. For "**b**" with
// 0-2 and 3-5 revealed, one "**" goes before the strong start event and the other before its end
// event. A range that matches no marker adds nothing. R holds the ranges asked for, D those
// already written, so no range appears twice, and M finds marks by their whole source range.
std::vector<WindowEvent> parse_block(const ParsedWindow& window, const std::vector<std::pair<uint64_t, uint64_t>>& reveal) {
  if (reveal.empty()) return window.events;
  const std::string_view text = *window.text;
  std::set<std::pair<uint64_t, uint64_t>> R(reveal.begin(), reveal.end()), D;
  std::map<std::pair<uint64_t, uint64_t>, std::vector<const InlineMark*>> M;
  for (const InlineMark& m : window.marks) M[{m.open_start, m.close_end}].push_back(&m);
  std::vector<WindowEvent> out;
  out.reserve(window.events.size() + reveal.size());
  auto show = [&](std::pair<uint64_t, uint64_t> r) {
    if (!R.count(r) || D.count(r)) return;
    D.insert(r);
    // Goes through visible_range so that escapes in a link's address are shown decoded, each piece
    // keeping its source offsets.
    for (auto& piece : link_display::visible_range(text, r.first, r.second)) {
      out.push_back(WindowEvent::make(md::EventKind::text, piece.start, piece.end, std::move(piece.text)));
    }
  };
  auto format_of = [](md::Tag t) -> std::optional<InlineFormat> {
    switch (t) {
      case md::Tag::emphasis: return InlineFormat::Emphasis;
      case md::Tag::strong: return InlineFormat::Strong;
      case md::Tag::strikethrough: return InlineFormat::Strike;
      case md::Tag::superscript: return InlineFormat::Superscript;
      case md::Tag::subscript: return InlineFormat::Subscript;
      case md::Tag::link: return InlineFormat::Link;
      default: return std::nullopt;
    }
  };
  for (const WindowEvent& w : window.events) {
    if (w.kind == md::EventKind::inline_html) show({w.start, w.end});
    std::vector<const InlineMark*> codes;
    auto found = M.find({w.start, w.end});
    if (found != M.end()) {
      std::optional<InlineFormat> f;
      if (w.kind == md::EventKind::start || w.kind == md::EventKind::end) f = format_of(w.tag);
      if (w.kind == md::EventKind::code) f = InlineFormat::Code;
      if (f) {
        for (const InlineMark* m : found->second) {
          // Several marks can share one range, so the format decides which of them belongs to this
          // event; the first match is enough.
          if (m->format != *f) continue;
          if (w.kind == md::EventKind::end) {
            show({m->close_start, m->close_end});
          } else {
            show({m->open_start, m->open_end});
          }
          break;
        }
        if (w.kind == md::EventKind::code) {
          for (const InlineMark* m : found->second) {
            if (m->format == InlineFormat::Code) codes.push_back(m);
          }
        }
      }
    }
    out.push_back(w);
    // Code is a single event without an end event, so its closing marker can only be added after
    // the event itself.
    for (const InlineMark* m : codes) {
      std::pair<uint64_t, uint64_t> r{m->close_start, m->close_end};
      if (R.count(r) && !D.count(r)) {
        D.insert(r);
        out.push_back(WindowEvent::make(md::EventKind::text, r.first, r.second,
                                        std::string(text.substr(r.first, r.second - r.first))));
      }
    }
  }
  return out;
}

// Writes an empty line as a paragraph of zero width at p. Blanks typed on that line go inside it
// as text, but only when nothing else follows on the line; a p at the end of the text gives the
// bare paragraph.
void push_line_span(std::string_view text, uint64_t p, std::vector<WindowEvent>& out) {
  out.push_back(WindowEvent::tagged(md::EventKind::start, md::Tag::paragraph, p, p));
  if (p < text.size()) {
    uint64_t e = p;
    while (e < text.size() && (text[e] == ' ' || text[e] == '\t')) ++e;
    if (e > p && (e == text.size() || text[e] == '\n' || text[e] == '\r')) {
      out.push_back(WindowEvent::make(md::EventKind::text, p, e, std::string(text.substr(p, e - p))));
    }
  }
  out.push_back(WindowEvent::tagged(md::EventKind::end, md::Tag::paragraph, p, p));
}

// Adds what the parser leaves out but the caret needs: the window's empty lines, blanks at the end
// of lines and cells, the open line at the end of a quote, and one in a blank details body. `f` is
// the furthest source offset already written, from which skipped blanks are picked up. Empty lines
// still unused after the last event are put at the end.
std::vector<WindowEvent> parse_lines(const ParsedWindow& window, std::vector<WindowEvent> events) {
  const std::string_view text = *window.text;
  // An open quote: `depth` is the depth at which its direct children start, `offset` the end of
  // the latest such child, and `alert` stays true only until the first child.
  struct Quote {
    int depth;
    uint64_t offset;
    bool alert;
  };
  std::vector<WindowEvent> out;
  out.reserve(events.size() + 3 * window.empty_lines.size());
  int depth = 0;
  uint64_t f = 0;
  std::vector<Quote> quotes;
  std::size_t next_empty = 0;
  for (WindowEvent& w : events) {
    const uint64_t s = w.start, t = w.end;
    if (w.is_end(md::Tag::block_quote) && !quotes.empty()) {
      Quote q = quotes.back();
      quotes.pop_back();
      std::string_view T = text.substr(q.offset, t - std::min(t, q.offset));
      while (!T.empty() && (T.back() == '\n' || T.back() == '\r')) T.remove_suffix(1);
      uint64_t c = q.offset + T.size();
      std::size_t lf = T.rfind('\n');
      std::string_view last = lf == std::string_view::npos ? T : T.substr(lf + 1);
      // The quote gets a caret line if its last line holds nothing but ">" and blanks, or if it is
      // a callout without content. The line goes in before the quote's end event and so stands
      // inside the quote.
      if (q.alert || (last.find('>') != std::string_view::npos && last.find_first_not_of("> \t") == std::string_view::npos)) {
        push_line_span(text, c, out);
      }
    } else if (!quotes.empty() && depth == quotes.back().depth) {
      quotes.back().offset = t;
      quotes.back().alert = false;
    }
    // Comes after the child test above, so a quote's own start does not count as its child.
    if (w.is_start(md::Tag::block_quote)) quotes.push_back({depth + 1, s, w.alert != md::AlertKind::none});
    // Top-level gaps, and gaps between the items of a list, take their empty lines in place.
    if (depth == 0 || w.is_start(md::Tag::item)) {
      while (next_empty < window.empty_lines.size() && window.empty_lines[next_empty] <= s) {
        push_line_span(text, window.empty_lines[next_empty++], out);
      }
    }
    // A tight item's text runs straight into its nested list: the blanks typed after that
    // text are its caret places too.
    const bool nested_after_text = w.is_start(md::Tag::list) && !out.empty() &&
                                   (out.back().kind == md::EventKind::text || out.back().kind == md::EventKind::code ||
                                    ((out.back().kind == md::EventKind::end) && out.back().tag >= md::Tag::emphasis));
    if (w.is_end(md::Tag::paragraph) || w.is_end(md::Tag::heading) || w.is_end(md::Tag::item) ||
        w.kind == md::EventKind::soft_break || nested_after_text) {
      // Picks up blanks between the text already written and the line's end. With "a" written to 1
      // and a paragraph ending at 3, two trailing spaces become the text 1-3. Blanks with other
      // content behind them are left alone.
      if (f < t) {
        uint64_t e = f;
        while (e < text.size() && (text[e] == ' ' || text[e] == '\t')) ++e;
        if (e > f && (e >= t || text[e] == '\n' || text[e] == '\r')) {
          out.push_back(WindowEvent::make(md::EventKind::text, f, e, std::string(text.substr(f, e - f))));
        }
      }
    }
    // Blanks typed after a cell's text are the cell's own: only the one before the closing pipe
    // is the row's padding.
    if (w.is_end(md::Tag::table_cell) && s < t && f <= t) {
      uint64_t e = t;
      while (e < text.size() && (text[e] == ' ' || text[e] == '\t')) ++e;
      const bool pipe = e < text.size() && text[e] == '|';
      // With a closing pipe the last blank is held back as padding: for a cell ending at 3, spaces
      // at 3 and 4 and the pipe at 5, kept is 4 and one space is added. With no blank before the
      // pipe nothing is added.
      const uint64_t kept = pipe ? (e > t ? e - 1 : t) : e;
      if (kept > t && (pipe || e >= text.size() || text[e] == '\n' || text[e] == '\r'))
        out.push_back(WindowEvent::make(md::EventKind::text, t, kept, std::string(text.substr(t, kept - t))));
    }
    // A start event's range covers content that is still to come, so it advances `f` only to its
    // start.
    f = std::max(f, w.kind == md::EventKind::start ? s : t);
    if (w.kind == md::EventKind::start) ++depth;
    if (w.kind == md::EventKind::end && depth > 0) --depth;
    const bool html_content = w.kind == md::EventKind::html;
    out.push_back(std::move(w));
    if (html_content) {
      // The binary search needs the details records in rising order of summary_start. An HTML
      // event belongs to a record only if it begins exactly at the summary.
      auto it = std::lower_bound(window.details.begin(), window.details.end(), s,
                                 [](const dialect::DetailsRecord& d, uint64_t v) { return d.summary_start < v; });
      if (it != window.details.end() && it->summary_start == s) {
        if (auto at = dialect::blank_details_body_offset(*it, text)) push_line_span(text, *at, out);
      }
    }
  }
  while (next_empty < window.empty_lines.size()) push_line_span(text, window.empty_lines[next_empty++], out);
  return out;
}

// Both ends of an element count as inside it, so a caret right after its last byte still finds it.
// Cells of tables are searched before items of HTML blocks, and the first match wins. The pointer
// leads into this window and is valid only as long as its lists are unchanged.
const html_table::SemanticCell* ParsedWindow::node_at(uint64_t offset) const {
  const auto holds = [offset](const html_table::SemanticCell& c) {
    return c.element_start <= offset && offset <= c.element_end;
  };
  for (const html_table::SemanticTable& t : html_grids) {
    for (const html_table::SemanticCell& c : t.cells) {
      if (holds(c)) return &c;
    }
  }
  for (const html_table::HtmlBlock& b : html_tables) {
    for (const html_table::SemanticCell& c : b.items) {
      if (holds(c)) return &c;
    }
  }
  return nullptr;
}

// Only the node that node_at picks for `start` is tried; if it ends before `end`, the answer is
// null.
const html_table::SemanticCell* ParsedWindow::node_covering(uint64_t start, uint64_t end) const {
  const html_table::SemanticCell* node = node_at(start);
  return node && node->element_end >= end ? node : nullptr;
}

// Estimates how much memory a parsed window holds. Vectors count by capacity, event strings and
// the shared text by their size. A new field that owns memory has to be added here, or the
// estimate falls short.
uint64_t model_heap_bytes(const ParsedWindow& w) {
  uint64_t n = w.text ? w.text->size() : 0;
  n += w.events.capacity() * sizeof(WindowEvent);
  for (const WindowEvent& e : w.events) {
    switch (e.kind) {
      case md::EventKind::text:
      case md::EventKind::code:
      case md::EventKind::inline_math:
      case md::EventKind::display_math:
      case md::EventKind::html:
      case md::EventKind::inline_html:
      case md::EventKind::footnote_reference:
        n += e.text.size();
        break;
      case md::EventKind::start:
        // A start event owns strings only for some tags, so each tag adds just the fields that it
        // fills.
        if (e.tag == md::Tag::code_block && e.flag) n += e.text.size();
        if (e.tag == md::Tag::footnote_definition) n += e.text.size();
        if (e.tag == md::Tag::table) n += e.alignments.capacity();
        if (e.tag == md::Tag::link || e.tag == md::Tag::image) n += e.destination.size() + e.title.size() + e.id.size();
        break;
      default:
        break;
    }
  }
  n += w.marks.capacity() * sizeof(InlineMark) + w.nodes.capacity() * sizeof(WindowNode) +
       w.details.capacity() * sizeof(dialect::DetailsRecord) + w.empty_lines.capacity() * sizeof(uint64_t) +
       w.context.templates.capacity() * sizeof(InlineTemplate) +
       w.context.unresolved_links.capacity() * sizeof(std::pair<uint64_t, uint64_t>) +
       w.container_prefix.capacity() * sizeof(WindowContainer) +
       w.source_shown_ranges.capacity() * sizeof(std::pair<uint64_t, uint64_t>);
  n += w.context.labels.capacity() * sizeof(std::string);
  for (const auto& l : w.context.labels) n += l.capacity();
  n += w.context.entries.capacity() * sizeof(ParseContext::Entry);
  for (const auto& e : w.context.entries) {
    // An entry is a variant, and only the alternative holding a string and a number is counted as
    // owning memory of its own.
    if (auto* owned = std::get_if<std::pair<std::string, uint64_t>>(&e)) n += owned->first.capacity();
  }
  for (const auto& [label, def] : w.context.definitions) {
    n += sizeof(std::pair<const std::string, std::pair<std::string, std::string>>) + 32 + label.capacity() +
         def.first.capacity() + def.second.capacity();
  }
  for (const auto& grid : w.html_grids) {
    n += sizeof(grid);
    // cell_heap_bytes covers what table cells and block items have in common; the column widths
    // are added for the cells and the alignment text for the items below.
    for (const auto& c : grid.cells) n += cell_heap_bytes(c) + c.column_widths.capacity() * sizeof(uint32_t);
  }
  for (const auto& block : w.html_tables) {
    n += sizeof(block) + block.label.capacity();
    for (const auto& c : block.items) n += cell_heap_bytes(c) + (c.align ? c.align->capacity() : 0);
  }
  return n;
}

}  // namespace parse

}  // namespace kova
