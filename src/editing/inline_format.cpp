/*
 * Turns inline formats on and off in a parsed window and answers with edits and the selection that
 * follows them. A selection is first split into segments, runs of inline content in one text
 * block, cut at links and grown over code spans; each segment then has spans cleared or is wrapped
 * in markers, and the patches are joined into one plan. Markdown markers are used where they read
 * back, HTML tags elsewhere. toggle_inline adds the cases of a bare caret and of inline code. Work
 * is done in window offsets, and edits carry document offsets.
 */
#include "editing/inline_format.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>

#include "document_host/projection.h"
#include "editing/markdown_escape.h"
#include "kova_mark/parse.h"
#include "markdown_parser/delimiters.h"

namespace kova::inline_commands {
namespace {

namespace md = markdown_parser;
using commands::ByteRange;
using commands::CommandOutcome;
using records::InlineTemplate;

struct InlfmtMarkers {
  std::string_view open, close;
};

// This table and the two below are indexed by format kind: bold, italic, code, strikethrough,
// underline, highlight, superscript, subscript, link. Their rows must stay in step with each other
// and with InlineFormat, since kinds are cast to and from it.
constexpr InlfmtMarkers kInlfmtMarkdown[] = {{"**", "**"},         {"*", "*"},           {"`", "`"},
                                             {"~~", "~~"},         {"<u>", "</u>"},      {"<mark>", "</mark>"},
                                             {"^", "^"},           {"~", "~"},           {"[", "](https://)"}};
// Differs from the next table in strikethrough only: inlfmt_wrap_markers writes "s", while
// html_tag_pair writes "del".
constexpr std::string_view kInlfmtCaretTags[] = {"strong", "em", "code", "s", "u", "mark", "sup", "sub", "a"};
constexpr std::string_view kInlfmtSelectionTags[] = {"strong", "em", "code", "del", "u", "mark", "sup", "sub", "a"};

std::pair<std::string, std::string> inlfmt_tags(std::string_view tag) {
  return {"<" + std::string(tag) + ">", "</" + std::string(tag) + ">"};
}

uint8_t inlfmt_kind(const InlineMark& m) { return static_cast<uint8_t>(m.format); }

bool inlfmt_white(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

// The code point at `at` and the offset after it; malformed bytes read as one non-blank unit.
std::pair<char32_t, uint64_t> inlfmt_next(std::string_view text, uint64_t at) {
  // ICU's macro works on a 32-bit index, moves it past the character and sets c below zero for
  // malformed bytes. `at` must be below the text's size.
  int32_t i = static_cast<int32_t>(at);
  UChar32 c;
  U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
  return {c < 0 ? 0xFFFD : static_cast<char32_t>(c), static_cast<uint64_t>(i)};
}

// Reads the character that ends at `end` without stepping back past `start`, so `start` must be
// below `end`.
char32_t inlfmt_last(std::string_view text, uint64_t start, uint64_t end) {
  int32_t i = static_cast<int32_t>(end);
  UChar32 c;
  U8_PREV(text.data(), static_cast<int32_t>(start), i, c);
  return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

bool inlfmt_any_white(std::string_view text, uint64_t s, uint64_t e) {
  for (uint64_t i = s; i < e;) {
    auto [c, next] = inlfmt_next(text, i);
    if (inlfmt_white(c)) return true;
    i = next;
  }
  return false;
}

// The parser's own flanking rules for a delimiter run between `prev` and `next` (0: a text edge).
bool inlfmt_left_flanking(char32_t prev, char32_t next) {
  // A text edge is passed as a line feed because the flanking rules treat the start and end of a
  // line as white space.
  return markdown_parser::delimiter_flanking(prev ? prev : '\n', next ? next : '\n').left;
}
bool inlfmt_right_flanking(char32_t prev, char32_t next) {
  return markdown_parser::delimiter_flanking(prev ? prev : '\n', next ? next : '\n').right;
}

// Whether the Markdown markers of bold, italic or strikethrough around [s, e) read back as that
// format: the opening run must be able to open and the closing run to close where they stand
// ("中**文，**字" does not close), no marker character may run into them from outside, and no
// literal one inside may pair with them ("*foo*bar*"). Other kinds have no such rule here.
bool inlfmt_markdown_reads_back(const parse::ParsedWindow& w, uint64_t s, uint64_t e, uint8_t kind,
                                const std::vector<ByteRange>& markers) {
  if (kind != 0 && kind != 1 && kind != 3) return true;
  const std::string_view text = *w.text;
  const char mark = kind == 3 ? '~' : '*';
  // A marker character inside a known marker range belongs to a span already parsed, so only those
  // outside such ranges count as literal.
  const auto in = [](const std::vector<ByteRange>& ranges, uint64_t at) {
    return std::any_of(ranges.begin(), ranges.end(), [&](const ByteRange& r) { return r.first <= at && at < r.second; });
  };
  const char32_t before = s == 0 ? 0 : inlfmt_last(text, 0, s);
  const char32_t after = e >= text.size() ? 0 : inlfmt_next(text, e).first;
  // A literal marker character next to the markers would lengthen their run.
  if ((before == static_cast<char32_t>(mark) && !in(markers, s - 1)) ||
      (after == static_cast<char32_t>(mark) && !in(markers, e)))
    return false;
  if (!inlfmt_left_flanking(before, inlfmt_next(text, s).first)) return false;
  if (!inlfmt_right_flanking(inlfmt_last(text, s, e), after)) return false;
  // Stars or tildes inside a code span are plain text and cannot pair with the new markers, so
  // code contents are left out of the scan.
  std::vector<ByteRange> code;
  for (const InlineMark& m : w.marks)
    if (m.format == InlineFormat::Code) code.emplace_back(m.content_start, m.content_end);
  for (uint64_t i = s; i < e; ++i) {
    if (text[i] == '\\') {
      ++i;  // an escaped character is literal
      continue;
    }
    // For bold over "a*b" the star at offset 1 is neither escaped, nor a marker, nor code, so the
    // answer is no and the caller takes the HTML form.
    if (text[i] == mark && !in(markers, i) && !in(code, i)) return false;
  }
  return true;
}

// Opening and closing ranges of every span in one normalized list, which segments_covered can then
// walk in step with the text.
std::vector<ByteRange> inlfmt_marker_ranges(const parse::ParsedWindow& w) {
  std::vector<ByteRange> out;
  out.reserve(w.marks.size() * 2);
  for (const InlineMark& m : w.marks) {
    out.emplace_back(m.open_start, m.open_end);
    out.emplace_back(m.close_start, m.close_end);
  }
  return commands::normalize_ranges(std::move(out));
}

// Blocks whose inline content makes up a segment. An item is listed too, for text that stands in a
// list item with no paragraph around it.
bool inlfmt_text_block(md::Tag t) {
  return t == md::Tag::paragraph || t == md::Tag::heading || t == md::Tag::item || t == md::Tag::table_cell;
}

bool inlfmt_leaf(md::EventKind k) {
  using K = md::EventKind;
  return k == K::text || k == K::code || k == K::inline_math || k == K::inline_html || k == K::footnote_reference ||
         k == K::soft_break || k == K::hard_break;
}

// Every paragraph item of the window: the semantic tables' cells, then the HTML blocks'.
template <class F>
void inlfmt_each_item(const parse::ParsedWindow& w, F&& f) {
  for (const html_table::SemanticTable& t : w.html_grids)
    for (const html_table::SemanticCell& c : t.cells) f(c);
  for (const html_table::HtmlBlock& b : w.html_tables)
    for (const html_table::SemanticCell& c : b.items) f(c);
}

CommandOutcome inlfmt_plan(std::vector<host::Replacement> edits, std::pair<uint64_t, uint64_t> selection,
                           std::optional<std::vector<InlineTemplate>> templates = std::nullopt) {
  return host::EditPlan{std::move(edits), std::move(templates), selection.first, selection.second};
}

// Picks the span of this kind with the narrowest outer range around [s, e]. Both outer edges
// count, so a caret right behind a closing marker still finds its span; on a tie the first in
// window order stays.
const InlineMark* inlfmt_innermost(const parse::ParsedWindow& w, uint8_t kind, uint64_t s, uint64_t e) {
  const InlineMark* best = nullptr;
  for (const InlineMark& m : w.marks) {
    if (inlfmt_kind(m) != kind || m.open_start > s || e > m.close_end) continue;
    if (!best || m.close_end - m.open_start < best->close_end - best->open_start) best = &m;
  }
  return best;
}

// The spans overlapping a range without a scan of all of them: indices ordered by opening
// start, with the greatest outer end so far, so a search stops once nothing earlier reaches the
// range. Answers in window order.
class InlfmtSpanIndex {
 public:
  // The index keeps a reference to the marks, so the vector must outlive it and stay unchanged.
  // `order_` holds indices, not copies.
  explicit InlfmtSpanIndex(const std::vector<InlineMark>& marks) : marks_(marks), order_(marks.size()) {
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    std::stable_sort(order_.begin(), order_.end(),
                     [&](size_t a, size_t b) { return marks[a].open_start < marks[b].open_start; });
    reach_.reserve(order_.size());
    uint64_t most = 0;
    // Each entry is the greatest outer end among the spans up to it, so the list never falls. For
    // spans [0, 20), [5, 8) and [10, 12) it reads 20, 20, 20.
    for (size_t i : order_) reach_.push_back(most = std::max(most, marks[i].close_end));
  }
  // Outer start < e and s < outer end.
  std::vector<size_t> overlapping(uint64_t s, uint64_t e) const {
    std::vector<size_t> out;
    // `hi` counts the spans that open before e; the walk goes back from there. With the spans
    // above and the range [15, 16) it passes [10, 12) and [5, 8), since 20 is still beyond 15, and
    // then takes [0, 20).
    size_t hi = std::partition_point(order_.begin(), order_.end(),
                                     [&](size_t i) { return marks_[i].open_start < e; }) -
                order_.begin();
    while (hi > 0 && reach_[hi - 1] > s) {
      --hi;
      if (marks_[order_[hi]].close_end > s) out.push_back(order_[hi]);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  const std::vector<InlineMark>& marks_;
  std::vector<size_t> order_;
  std::vector<uint64_t> reach_;
};

}  // namespace

std::pair<std::string, std::string> html_tag_pair(uint8_t kind) {
  // Kinds above 8 are held to the last row, so the lookup stays within the table.
  return inlfmt_tags(kInlfmtSelectionTags[std::min<uint8_t>(kind, 8)]);
}

// Replays the parser's events with a stack of open tags, joins the leaves of each text block into
// one range, adds the runs found in HTML items, and clips them all to [a, b). Ranges are gathered
// in a map keyed by start, so the result comes out in source order.
std::vector<ByteRange> text_segments(const parse::ParsedWindow& w, uint64_t a, uint64_t b) {
  std::map<uint64_t, ByteRange> stored;
  struct Open {
    md::Tag tag;
    uint64_t start, end;
  };
  std::vector<Open> stack;
  size_t skipping = 0;  // open code or HTML blocks
  // A text block's segment, by the block's start: a code or HTML block inside it (an item's
  // fenced code between two paragraphs) ends the segment, so the union never spans it.
  std::map<uint64_t, uint64_t> keys;
  for (const WindowEvent& ev : w.events) {
    if (ev.kind == md::EventKind::start) {
      stack.push_back({ev.tag, ev.start, ev.end});
      if (ev.tag == md::Tag::code_block || ev.tag == md::Tag::html_block) {
        ++skipping;
        // Dropping the keys of every open block makes the next leaf in any of them start a new
        // segment behind the code or HTML block.
        for (const Open& o : stack) keys.erase(o.start);
      }
      continue;
    }
    if (ev.kind == md::EventKind::end) {
      // An end event without an open start is passed over; popping an empty stack would be
      // undefined.
      if (stack.empty()) continue;
      if (stack.back().tag == md::Tag::code_block || stack.back().tag == md::Tag::html_block) --skipping;
      stack.pop_back();
      continue;
    }
    // Text within a code or HTML block gets no segment here; the items of HTML blocks are added
    // further down.
    if (!inlfmt_leaf(ev.kind) || skipping > 0) continue;
    // Finds the nearest enclosing text block. The stack entries above it are the inline tags
    // around this leaf; a leaf with no text block is skipped.
    size_t block = stack.size();
    while (block > 0 && !inlfmt_text_block(stack[block - 1].tag)) --block;
    if (block == 0) continue;
    uint64_t s = ev.start, e = ev.end;
    // Widening to the inline tags takes their markers in: in "**a** b" the leaf "a" at [2, 3)
    // becomes [0, 5), and joined with " b" the segment is [0, 7).
    for (size_t i = block; i < stack.size(); ++i) {
      s = std::min(s, stack[i].start);
      e = std::max(e, stack[i].end);
    }
    // The first leaf of a block fixes the key, and later leaves of that block find it again and
    // only stretch the stored range.
    const uint64_t key = keys.try_emplace(stack[block - 1].start, s).first->second;
    auto [it, fresh] = stored.try_emplace(key, ByteRange{s, e});
    if (!fresh) it->second = {std::min(it->second.first, s), std::max(it->second.second, e)};
  }
  // HTML items have no such leaf events to rely on, so their segments run from the first atom to
  // the last, parted at paragraph breaks.
  inlfmt_each_item(w, [&](const html_table::SemanticCell& item) {
    std::optional<ByteRange> open;
    for (const html_table::InlineNode& atom : item.nodes) {
      const uint64_t len = atom.source_end - atom.source_start;
      // An atom that shows a line feed but whose source begins with "</p>" is a paragraph break.
      // It ends the run, since a format pair across it would overlap the paragraph tags. The
      // length and size tests guard the comparison.
      const bool para_end = atom.text == "\n" && len > 3 && atom.source_end <= w.text->size() &&
                            std::string_view(*w.text).substr(atom.source_start, 4) == "</p>";
      if (para_end) {
        if (open) stored[open->first] = *open;
        open.reset();
        continue;
      }
      if (!open) open = ByteRange{atom.source_start, atom.source_end};
      open->second = atom.source_end;
    }
    if (open) stored[open->first] = *open;
  });
  std::vector<ByteRange> out;
  for (const auto& [key, r] : stored) {
    // Segments outside [a, b), or that only touch it, come out empty and are dropped.
    const uint64_t s = std::max(r.first, a), e = std::min(r.second, b);
    if (s < e) out.emplace_back(s, e);
  }
  return out;
}

// Yields the ranges a format may be written around. It refuses a segment whose end cuts a marker,
// then parts segments at links they hold only in part, and last, for kinds other than code, widens
// them over code spans.
host::EditResult<std::vector<ByteRange>> format_segments(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head,
                                                         uint8_t kind) {
  // A backward selection has its head before its anchor, so the two are put in order first.
  auto local = window_local_range(*w.text, w.identity.window_start, std::min(anchor, head), std::max(anchor, head));
  if (!local) return local.error();
  std::vector<ByteRange> segments = text_segments(w, local->first, local->second);
  const InlfmtSpanIndex index(w.marks);
  for (const auto& [s, e] : segments) {
    for (uint64_t p : {s, e}) {
      for (size_t i : index.overlapping(p, p + 1)) {
        const InlineMark& m = w.marks[i];
        // Only positions strictly inside a marker are refused; standing at either edge of one cuts
        // nothing.
        if ((m.open_start < p && p < m.open_end) || (m.close_start < p && p < m.close_end))
          return EditWindowError::unsupported(kCutMarker);
      }
    }
  }
  // Each segment is cut by the links it overlaps, in window order; the pieces of one segment
  // never meet another segment's links.
  std::vector<ByteRange> cut;
  for (const ByteRange& segment : segments) {
    std::vector<ByteRange> pieces{segment};
    for (size_t i : index.overlapping(segment.first, segment.second)) {
      const InlineMark& link = w.marks[i];
      if (link.format != InlineFormat::Link) continue;
      std::vector<ByteRange> next;
      for (const auto& [s, e] : pieces) {
        const bool overlaps = s < link.close_end && link.open_start < e;
        // A link wholly inside the piece may stay there, as markers around all of it nest
        // properly.
        const bool whole = link.open_start >= s && link.close_end <= e;
        if (!overlaps || whole) {
          next.emplace_back(s, e);
          continue;
        }
        // Otherwise the piece is parted into what lies before the link, in its content and behind
        // it, leaving its markers out. With a link "[ab](u)" at 4 to 11, the piece [0, 6) becomes
        // [0, 4) and [5, 6); the third part is empty and dropped.
        for (ByteRange part : {ByteRange{s, std::min(e, link.open_start)},
                               ByteRange{std::max(s, link.content_start), std::min(e, link.content_end)},
                               ByteRange{std::max(s, link.close_end), e}}) {
          if (part.first < part.second) next.push_back(part);
        }
      }
      pieces = std::move(next);
    }
    cut.insert(cut.end(), pieces.begin(), pieces.end());
  }
  segments = std::move(cut);
  // Markers inside a code span would show as text, so other formats must take code as a whole.
  // Code itself skips this step, as it may be applied to or cleared from a part.
  if (kind != 2) {
    for (auto& seg : segments) {
      // A widened segment may reach further code spans, so the search repeats until it holds.
      for (size_t done = 0;;) {
        const std::vector<size_t> near = index.overlapping(seg.first, seg.second);
        bool widened = false;
        for (size_t i : near) {
          const InlineMark& code = w.marks[i];
          // `done` is one past the span that last widened this segment, so after a restart the
          // same span is not handled again and the loop ends.
          if (code.format != InlineFormat::Code || i < done) continue;
          if (!(code.content_start < seg.second && seg.first < code.content_end)) continue;
          // Part of the code's content is outside the segment, so the format could only begin or
          // end inside the code.
          if (seg.first > code.content_start || code.content_end > seg.second)
            return EditWindowError::unsupported(kPartialCode);
          // Takes in the fences as well: for "`ab`" at 3 to 7, the segment [4, 6) grows to [3, 7),
          // and the new markers land outside the backticks.
          const ByteRange grown{std::min(seg.first, code.open_start), std::max(seg.second, code.close_end)};
          if (grown != seg) {
            seg = grown;
            done = i + 1;
            widened = true;
            break;
          }
        }
        if (!widened) break;
      }
    }
  }
  return segments;
}

// True when each segment has some text and every character of it that is not in a marker lies in
// content of this kind. An empty list also gives true, so a caller that needs to tell "nothing
// selected" apart must test for that first, as format_state does.
bool segments_covered(const parse::ParsedWindow& w, const std::vector<ByteRange>& segments, uint8_t kind,
                      const std::vector<ByteRange>& marker_ranges) {
  std::vector<ByteRange> content;
  for (const InlineMark& m : w.marks)
    if (inlfmt_kind(m) == kind) content.emplace_back(m.content_start, m.content_end);
  content = commands::normalize_ranges(std::move(content));
  const std::string_view text = *w.text;
  for (const auto& [s, e] : segments) {
    if (s >= e) return false;
    // Both lists are sorted and disjoint: walk them beside the characters.
    size_t mi = commands::spans_ending_by(marker_ranges, s);
    // `content` was normalized above, so nested or adjoining spans of the kind cannot hide a gap
    // or count twice.
    size_t ci = commands::spans_ending_by(content, s);
    bool any = false;
    for (uint64_t i = s; i < e;) {
      while (mi < marker_ranges.size() && marker_ranges[mi].second <= i) ++mi;
      const uint64_t next = inlfmt_next(text, i).second;
      // Markers are stepped over without counting as covered or uncovered; a segment of markers
      // alone leaves `any` false and so is not covered.
      if (mi < marker_ranges.size() && marker_ranges[mi].first <= i) {
        i = next;
        continue;
      }
      while (ci < content.size() && content[ci].second <= i) ++ci;
      if (ci == content.size() || content[ci].first > i) return false;
      any = true;
      i = next;
    }
    if (!any) return false;
  }
  return true;
}

// Answers 0 when the format is missing from some of the text, 1 when all of it has the format, and
// 2 when the selection holds no text to format.
host::EditResult<uint8_t> format_state(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head, uint8_t kind) {
  auto segments = format_segments(w, anchor, head, kind);
  if (!segments) return segments.error();
  if (segments->empty()) return uint8_t{2};
  return static_cast<uint8_t>(segments_covered(w, *segments, kind, inlfmt_marker_ranges(w)) ? 1 : 0);
}

// Deletes both markers of the span and wraps what is left of its content on either side of [s, e)
// anew. Clearing [4, 5) in "**abcd**" leaves "<strong>ab</strong>c<strong>d</strong>". The
// remainders take HTML tags, which need no flanking rule to hold against a neighbouring letter.
void clear_span_part(mapping::FormatPatchSet& set, const InlineMark& span, uint64_t s, uint64_t e,
                     const std::vector<ByteRange>& marker_ranges) {
  set.replace_ranges.emplace_back(span.open_start, span.open_end);
  set.replace_ranges.emplace_back(span.close_start, span.close_end);
  const auto [open, close] = html_tag_pair(inlfmt_kind(span));
  for (ByteRange part : {ByteRange{span.content_start, std::min(s, span.content_end)},
                         ByteRange{std::max(e, span.content_start), span.content_end}}) {
    if (part.first >= part.second) continue;
    // A remainder made up only of another span's marker holds no text, and tags around it would
    // format nothing.
    const bool only_markers = std::any_of(marker_ranges.begin(), marker_ranges.end(), [&](const ByteRange& m) {
      return m.first <= part.first && part.second <= m.second;
    });
    if (!only_markers) mapping::add_patch_pair(set, part.first, part.second, open, close, span.open_start);
  }
}

// Turns a code span into plain text that looks the same. In an HTML item dropping the tags is
// enough, because the content is HTML already; in Markdown the content has been literal and needs
// escapes once the fences are gone.
std::vector<host::Replacement> unwrap_code_span(const parse::ParsedWindow& w, const InlineMark& span) {
  const uint64_t base = w.identity.window_start;
  if (w.node_at(span.open_start)) {
    return {{"", base + span.open_start, base + span.open_end}, {"", base + span.close_start, base + span.close_end}};
  }
  const std::string_view text = *w.text;
  const std::string_view content = text.substr(span.content_start, span.content_end - span.content_start);
  // Markdown drops one blank at each end of a code span that has both, unless the content is all
  // blanks. Those blanks do not show, so they go together with the fences.
  const uint64_t p = content.size() > 2 && content.front() == ' ' && content.back() == ' ' &&
                             content.find_first_not_of(' ') != std::string_view::npos
                         ? 1
                         : 0;
  std::vector<host::Replacement> out;
  out.push_back({"", base + span.open_start, base + span.content_start + p});
  for (uint64_t i = span.content_start + p; i < span.content_end - p; ++i) {
    const char c = text[i];
    // These four ranges are the ASCII punctuation characters, the ones a Markdown backslash can
    // escape. Each gets its own replacement, so the text between them is left unedited.
    const bool punct = (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
                       (c >= '{' && c <= '~');
    if (punct) out.push_back({escape_markdown_char(static_cast<char32_t>(c)), base + i, base + i + 1});
  }
  out.push_back({"", base + span.content_end - p, base + span.close_end});
  return out;
}

// Clears only the selected middle of a code span: the parts before and after become code again,
// the middle plain text. All of it is written as one replacement over the whole span, markers
// included.
CommandOutcome clear_code_part(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head, const InlineMark& span) {
  auto local = window_local_range(*w.text, w.identity.window_start, std::min(anchor, head), std::max(anchor, head));
  if (!local) return local.error();
  const std::string_view text = *w.text;
  const bool html = w.node_at(span.open_start) != nullptr;
  const bool markdown = span.open_end > span.open_start && text[span.open_start] == '`';
  if (!html && !markdown) return EditWindowError::unsupported(kStandaloneHtmlCode);
  const std::string_view content = text.substr(span.content_start, span.content_end - span.content_start);
  const uint64_t p = !html && content.size() > 2 && content.front() == ' ' && content.back() == ' ' &&
                             content.find_first_not_of(' ') != std::string_view::npos
                         ? 1
                         : 0;
  const uint64_t c0 = span.content_start + p, c1 = span.content_end - p;
  // The selection is clamped to the shown content, without fences and padding; if nothing remains
  // between k and l there is no part to clear.
  const uint64_t k = std::min(std::max(local->first, c0), c1);
  const uint64_t l = std::max(c0, std::min(local->second, c1));
  if (k >= l) return EditWindowError::range();
  if (html) {
    bool cut = false;
    inlfmt_each_item(w, [&](const html_table::SemanticCell& item) {
      for (const html_table::InlineNode& atom : item.nodes) {
        const std::string_view source = text.substr(atom.source_start, atom.source_end - atom.source_start);
        // Atoms whose source is their shown text may be cut anywhere; one such as "&lt;" may not,
        // so a selection end inside it is refused.
        if (source == atom.text) continue;
        for (uint64_t x : {k, l})
          if (atom.source_start < x && x < atom.source_end) cut = true;
      }
    });
    if (cut) return EditWindowError::range();
  }
  const std::string before = commands::code_span_text(text.substr(c0, k - c0), html);
  const std::string after = commands::code_span_text(text.substr(l, c1 - l), html);
  std::string middle;
  if (html) {
    middle = std::string(text.substr(k, l - k));
  } else {
    std::string flat;
    const std::string_view raw = text.substr(k, l - k);
    // A line break inside a code span shows as a blank, and CR LF counts as one break. Flattening
    // before the escape keeps the middle on one line, as it was shown.
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
        flat += ' ';
        ++i;
      } else {
        flat += raw[i] == '\r' || raw[i] == '\n' ? ' ' : raw[i];
      }
    }
    middle = escape_markdown_text(flat);
  }
  const uint64_t base = w.identity.window_start;
  // The rebuilt first part is written ahead of the middle, so its length gives the middle's new
  // start; the selection covers the middle and keeps its direction.
  const uint64_t from = base + span.open_start + before.size(), to = from + middle.size();
  const bool backward = head < anchor;
  std::vector<host::Replacement> edits{{before + middle + after, base + span.open_start, base + span.close_end}};
  return inlfmt_plan(std::move(edits), backward ? std::pair{to, from} : std::pair{from, to});
}

std::pair<uint64_t, uint64_t> select_after_format(const std::vector<host::Replacement>& edits, uint64_t anchor,
                                                  uint64_t head) {
  auto [a, h] = commands::map_range_through_edits(anchor, head, edits);
  // The selection's end stays in front of whatever is written where it stood: closing markers
  // inserted there, and also a closing marker rewritten or deleted from there (a merged span's,
  // a replaced subscript's), so the selection never takes in a marker after the text.
  const uint64_t later = std::max(anchor, head);
  // `d` sums the growth of the edits before the selection's end and can be negative when markers
  // are removed, hence a signed type wide enough for any 64-bit size. The edits must be sorted by
  // start.
  __int128 d = 0;
  for (const host::Replacement& r : edits) {
    // An edit beyond the end has no bearing on it, and one that begins before the end and reaches
    // it is left to the mapping above.
    if (r.start > later || (r.start < later && later <= r.end)) break;
    if (r.start == later) {
      // For the selection [2, 5) with "**" inserted at 2 and at 5, d is 2 when the second edit is
      // met, so the end moves to 7, in front of the closing marker.
      const auto moved = static_cast<uint64_t>(later + d);
      if (anchor == later) a = moved;
      if (head == later) h = moved;
      break;
    }
    d += static_cast<__int128>(r.text.size()) - static_cast<__int128>(r.end - r.start);
  }
  return {a, h};
}

// Mode 1 removes the format and mode 2 toggles it, removing where all the text has it already;
// other modes apply it. kAllFormats always removes. Patches of all segments are collected in one
// set and resolved together at the end.
CommandOutcome apply_inline_format(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head, uint8_t kind,
                                   uint8_t mode) {
  auto segments = format_segments(w, anchor, head, kind);
  if (!segments) return segments.error();
  const std::vector<ByteRange> markers = inlfmt_marker_ranges(w);
  const bool removing =
      kind == kAllFormats || mode == 1 || (mode == 2 && segments_covered(w, *segments, kind, markers));
  const std::string_view text = *w.text;
  mapping::FormatPatchSet set;
  const InlfmtSpanIndex index(w.marks);
  std::vector<bool> merged(w.marks.size(), false);
  // s and e are copies, so widening them below leaves the segment list as it was.
  for (auto [s, e] : *segments) {
    if (removing) {
      for (size_t i : index.overlapping(s, e)) {
        const InlineMark& m = w.marks[i];
        // Clearing all formats over a selection keeps links, since they carry a target and not
        // only a look.
        const bool matches = kind == kAllFormats ? m.format != InlineFormat::Link : inlfmt_kind(m) == kind;
        if (!matches || !(m.open_start < e && s < m.close_end)) continue;
        if (m.format == InlineFormat::Code) {
          // The content must lie wholly in the segment, because the unwrap below works on the
          // entire span.
          if (m.content_start < s || e < m.content_end) return EditWindowError::unsupported(kPartialCodeClear);
          auto edits = unwrap_code_span(w, m);
          set.replacements.insert(set.replacements.end(), edits.begin(), edits.end());
        } else {
          clear_span_part(set, m, s, e, markers);
        }
      }
      continue;
    }
    if (kind == 6 || kind == 7) {
      // Superscript and subscript exclude each other, so the other one is cleared from the segment
      // before this one is written.
      const uint8_t other = kind == 6 ? 7 : 6;
      for (size_t i : index.overlapping(s, e))
        if (inlfmt_kind(w.marks[i]) == other) clear_span_part(set, w.marks[i], s, e, markers);
    }
    // Merged marks are tracked per segment; only those set here are reset after it.
    std::vector<size_t> merged_here;
    bool any_merged = false;
    // Spans of the same kind that overlap the segment are dissolved into it. The search starts
    // over after each, as the wider range may reach further ones. Bold over [3, 9) in "**ab** cd"
    // meets the span at [0, 6), grows to [0, 9) and gives "<strong>ab cd</strong>".
    for (bool found = true; found;) {
      found = false;
      for (size_t i : index.overlapping(s, e)) {
        const InlineMark& m = w.marks[i];
        if (merged[i] || inlfmt_kind(m) != kind || !(m.open_start < e && s < m.close_end)) continue;
        merged[i] = found = any_merged = true;
        merged_here.push_back(i);
        set.replace_ranges.emplace_back(m.open_start, m.open_end);
        set.replace_ranges.emplace_back(m.close_start, m.close_end);
        s = std::min(s, m.open_start);
        e = std::max(e, m.close_end);
        break;
      }
    }
    // Markers that would cross another span's markers pair up with those instead: such a
    // segment takes the HTML form, which nests on its own.
    for (size_t i : merged_here) merged[i] = false;
    const std::vector<size_t> near = index.overlapping(s, e);
    // A span crosses when just one of its ends lies inside the range; spans wholly inside or
    // wholly around it nest and do no harm.
    const bool crosses = std::any_of(near.begin(), near.end(), [&](size_t i) {
      const InlineMark& m = w.marks[i];
      return (m.open_start < s && s < m.close_end && m.close_end < e) ||
             (s < m.open_start && m.open_start < e && e < m.close_end);
    });
    // Markdown markers need every one of these to hold: no HTML item, no merged span, no crossing,
    // no blank at either inner edge, no blank at all within superscript or subscript, and a form
    // that reads back. Any failure selects the HTML tags.
    const bool markdown = !w.node_at(s) && !any_merged && !crosses && !inlfmt_white(inlfmt_next(text, s).first) &&
                          !inlfmt_white(inlfmt_last(text, s, e)) &&
                          !((kind == 6 || kind == 7) && inlfmt_any_white(text, s, e)) &&
                          inlfmt_markdown_reads_back(w, s, e, kind, markers);
    std::pair<std::string, std::string> pair =
        markdown ? std::pair{std::string(kInlfmtMarkdown[kind].open), std::string(kInlfmtMarkdown[kind].close)}
                 : html_tag_pair(kind);
    mapping::add_patch_pair(set, s, e, std::move(pair.first), std::move(pair.second), s);
  }
  auto applied = mapping::apply_format_patches(std::move(set), w.identity.window_start, std::nullopt);
  if (!applied) return applied.error();
  auto selection = select_after_format(applied->replacements, anchor, head);
  return inlfmt_plan(std::move(applied->replacements), selection);
}

namespace {

// The markers that wrap a selected text in its kind: the HTML tags in an HTML paragraph item;
// for inline code a fence one backtick longer than the text's longest run, padded with a blank
// when the text begins or ends with a backtick.
std::pair<std::string, std::string> inlfmt_wrap_markers(std::string_view selected, uint8_t kind, bool html) {
  if (html) return inlfmt_tags(kInlfmtCaretTags[kind]);
  std::string open(kInlfmtMarkdown[kind].open), close(kInlfmtMarkdown[kind].close);
  if (kind != 2) return {open, close};
  size_t longest = 0, run = 0;
  // Counts the longest run of backticks: for "a``b" it is 2, so the fence has three and cannot be
  // closed by the text. For "`a" the fence has two, and a blank keeps it apart from the text's own
  // backtick.
  for (char c : selected) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  open = close = std::string(longest + 1, '`');
  if (!selected.empty() && (selected.front() == '`' || selected.back() == '`')) {
    open += ' ';
    close.insert(close.begin(), ' ');
  }
  return {open, close};
}

// Inline code over several text blocks: removed where every block's part is code already,
// otherwise each part wrapped on its own; the selection covers the parts without the markers.
CommandOutcome inlfmt_code_per_block(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head,
                                     const std::vector<ByteRange>& segments) {
  // Mode 1 is passed because coverage has just been tested, so there is nothing left to toggle.
  if (segments_covered(w, segments, 2, inlfmt_marker_ranges(w))) return apply_inline_format(w, anchor, head, 2, 1);
  const std::string_view text = *w.text;
  const uint64_t base = w.identity.window_start;
  std::vector<host::Replacement> edits;
  uint64_t from = 0, to = 0, growth = 0;
  for (const auto& [s, e] : segments) {
    const html_table::SemanticCell* item = w.node_at(s);
    const std::string_view selected = text.substr(s, e - s);
    auto [open, close] = inlfmt_wrap_markers(selected, 2, item && item->element_end >= e);
    if (edits.empty()) from = base + s + open.size();
    // `growth` is what earlier parts added. For [0, 2) and [4, 6) with single backticks and base
    // 0, `from` is 1; after the first part growth is 2, and `to` ends as 6 + 2 + 1 = 9, right
    // before the last backtick.
    to = base + e + growth + open.size();
    growth += open.size() + close.size();
    edits.push_back({open + std::string(selected) + close, base + s, base + e});
  }
  return inlfmt_plan(std::move(edits), head < anchor ? std::pair{to, from} : std::pair{from, to});
}

}  // namespace

// The order of cases matters: blank selections and line ends first, then selections of other
// kinds, then code over several blocks. What is left is a caret or code in at most one segment,
// which is refused in a code block, swapped, unwrapped or wrapped. Links, kind 8, are not toggled
// here.
CommandOutcome toggle_inline(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head, uint8_t kind) {
  if (kind > 7) return EditWindowError::unsupported("ToggleInline");
  auto local = window_local_range(*w.text, w.identity.window_start, std::min(anchor, head), std::max(anchor, head));
  if (!local) return local.error();
  auto [s, e] = *local;
  const uint64_t base = w.identity.window_start;
  const std::string_view text = *w.text;
  // Only blanks or a line break selected: no format has anything to hold.
  if (s < e && text.substr(s, e - s).find_first_not_of(" \t\r\n") == std::string_view::npos)
    return inlfmt_plan({}, {anchor, head});
  // Line breaks at the selection's ends stay outside the markers (a whole line selected with
  // its line feed): a closing marker after the break would open the next line instead.
  if (s < e) {
    while (text[e - 1] == '\n' || text[e - 1] == '\r') --e;
    while (text[s] == '\n' || text[s] == '\r') ++s;
    // The blank test above ensures some visible byte remains, so both loops stop before s and e
    // meet. Anchor and head are set anew from the trimmed range in their old direction.
    const bool backward = head < anchor;
    anchor = base + (backward ? e : s);
    head = base + (backward ? s : e);
  }
  if (s < e && kind != 2) return apply_inline_format(w, anchor, head, kind, 2);
  if (s < e) {
    // A code span cannot hold a block break: over several blocks (paragraphs, items, cells)
    // each block's part becomes a code span of its own, as bold does.
    auto segments = format_segments(w, anchor, head, kind);
    if (!segments) return segments.error();
    if (segments->size() > 1) return inlfmt_code_per_block(w, anchor, head, *segments);
  }
  // The end of its last line too: markers typed after a closing fence would make it no fence.
  const bool in_code_block = std::any_of(w.nodes.begin(), w.nodes.end(), [&](const WindowNode& n) {
    if (n.kind != "code" || s < n.start) return false;
    // Without its final line break the block ends right behind the last line's text, so a caret
    // there counts as inside while one on the following line does not.
    uint64_t end = std::min<uint64_t>(n.end, text.size());
    if (end > n.start && text[end - 1] == '\n') --end;
    if (end > n.start && text[end - 1] == '\r') --end;
    return s <= end;
  });
  if (in_code_block) return inlfmt_plan({}, {anchor, head});
  if (s == e && (kind == 6 || kind == 7)) {
    const InlineFormat other = kind == 6 ? InlineFormat::Subscript : InlineFormat::Superscript;
    for (const InlineMark& m : w.marks) {
      // With the caret in the opposite format the markers are exchanged in place and the text is
      // kept: superscript on the 2 of "H~2~O" gives "H^2^O". Content with a blank takes the HTML
      // tags, as in apply_inline_format.
      if (m.format != other || m.open_start > s || s > m.close_end) continue;
      auto [open, close] = html_tag_pair(kind);
      if (!inlfmt_any_white(text, m.content_start, m.content_end)) open = close = kind == 6 ? "^" : "~";
      std::vector<host::Replacement> edits{{open, base + m.open_start, base + m.open_end},
                                           {close, base + m.close_start, base + m.close_end}};
      auto selection = commands::map_range_through_edits(anchor, head, edits);
      return inlfmt_plan(std::move(edits), selection);
    }
  }
  // A span of this kind around the position means the toggle takes it off; only when there is none
  // are new markers written.
  if (const InlineMark* span = inlfmt_innermost(w, kind, s, e)) {
    std::vector<host::Replacement> edits;
    if (kind != 2) {
      // Only a caret gets here for kinds other than code, and dropping the two markers suffices
      // because the content is already ordinary inline text.
      edits = {{"", base + span->open_start, base + span->open_end}, {"", base + span->close_start, base + span->close_end}};
    } else if (s == e || (s <= span->content_start && span->content_end <= e)) {
      edits = unwrap_code_span(w, *span);
    } else {
      // Only part of the code is selected, so the rest has to stay code.
      return clear_code_part(w, anchor, head, *span);
    }
    auto selection = commands::map_range_through_edits(anchor, head, edits);
    return inlfmt_plan(std::move(edits), selection);
  }
  const std::string_view selected = text.substr(s, e - s);
  const html_table::SemanticCell* item = w.node_at(s);
  // An item that ends before e does not hold the range, and then the Markdown markers are used.
  const bool html = item && item->element_end >= e;
  auto [open, close] = inlfmt_wrap_markers(selected, kind, html);
  const uint64_t from = base + s + open.size(), to = from + selected.size();
  std::vector<host::Replacement> edits{{open + std::string(selected) + close, base + s, base + e}};
  std::optional<std::vector<InlineTemplate>> templates;
  if (s == e) {
    const uint64_t open_end = base + s + open.size();
    // An empty pair has no content to be parsed as a span, so its place is recorded in a template
    // whose content starts and ends at the same offset. Bold at offset 5 writes "****", gives the
    // offsets 5, 7, 7, 9 and leaves the caret at 7.
    templates = std::vector<InlineTemplate>{
        {static_cast<InlineFormat>(kind), base + s, open_end, open_end, open_end + close.size(), html}};
  }
  return inlfmt_plan(std::move(edits), head < anchor ? std::pair{to, from} : std::pair{from, to}, std::move(templates));
}

CommandOutcome clear_format(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head) {
  auto local = window_local_range(*w.text, w.identity.window_start, std::min(anchor, head), std::max(anchor, head));
  if (!local) return local.error();
  // A real selection goes through the segments, where kAllFormats makes the call remove whatever
  // the mode; the rest of this method deals with a caret.
  if (local->first < local->second) return apply_inline_format(w, anchor, head, kAllFormats, 2);
  const uint64_t c = local->first, base = w.identity.window_start;
  std::vector<host::Replacement> edits;
  for (const InlineMark& m : w.marks) {
    // Both outer edges count, so a caret beside a marker clears that span too, and nested spans
    // are all taken off at once.
    if (m.open_start > c || c > m.close_end) continue;
    if (m.format == InlineFormat::Code) {
      auto more = unwrap_code_span(w, m);
      edits.insert(edits.end(), more.begin(), more.end());
    } else {
      edits.push_back({"", base + m.open_start, base + m.open_end});
      edits.push_back({"", base + m.close_start, base + m.close_end});
    }
  }
  // Nested spans give their edits out of source order: the outer closing marker is listed before
  // the inner opening one. Sorting puts them in order for the mapping, and equal edits, now
  // neighbours, are reduced to one.
  std::sort(edits.begin(), edits.end(), [](const host::Replacement& a, const host::Replacement& b) {
    return std::tie(a.start, a.end, a.text) < std::tie(b.start, b.end, b.text);
  });
  edits.erase(std::unique(edits.begin(), edits.end()), edits.end());
  auto selection = commands::map_range_through_edits(anchor, head, edits);
  std::optional<std::vector<InlineTemplate>> templates;
  // An empty list differs from no list: it is sent only when the window holds templates, and says
  // that none remain.
  if (!w.context.templates.empty()) templates = std::vector<InlineTemplate>{};
  return inlfmt_plan(std::move(edits), selection, std::move(templates));
}

}  // namespace kova::inline_commands
