#include "editing/block_commands.h"

#include <algorithm>
#include <map>
#include <set>

#include "common/utf8_char.h"
#include "document_host/mapping.h"
#include "document_host/projection.h"
#include "editing/code_blocks.h"
#include "editing/edit_lists.h"
#include "editing/list_items.h"
#include "editing/text_filters.h"
#include "kova_mark/parse.h"
#include "objects/link_display.h"
#include "tables/inline_html.h"
#include "text_layout/navigation.h"

namespace kova::commands {
namespace {

inline constexpr const char* kUnsafeBlockInsert = "当前格式或容器内不能安全插入此块；原文已保留";
inline constexpr const char* kOuterParagraph = "在片段外层容器前后插入段落需要宿主定位完整顶层块";

bool blk_blank_or_tab(char c) { return c == ' ' || c == '\t'; }

// A node of one of the kinds holds the position (start ≤ at < end).
bool blk_in_node(const parse::ParsedWindow& w, uint64_t at, std::initializer_list<std::string_view> kinds) {
  return std::any_of(w.nodes.begin(), w.nodes.end(), [&](const WindowNode& n) {
    return n.start <= at && at < n.end && std::find(kinds.begin(), kinds.end(), n.kind) != kinds.end();
  });
}

// The ranges of the nodes of some kinds, merged, for many position tests over one window.
class BlkNodeRanges {
 public:
  BlkNodeRanges(const parse::ParsedWindow& w, std::initializer_list<std::string_view> kinds) {
    std::vector<ByteRange> ranges;
    for (const WindowNode& n : w.nodes)
      if (std::find(kinds.begin(), kinds.end(), n.kind) != kinds.end()) ranges.emplace_back(n.start, n.end);
    ranges_ = normalize_ranges(std::move(ranges));
  }
  // The inline spans (emphasis, code, links, ...) that hold a position after their first byte: a
  // line starting inside one goes on with a span begun on an earlier line, and a block prefix
  // there would cut the span in two.
  static BlkNodeRanges spans(const parse::ParsedWindow& w) {
    std::vector<ByteRange> ranges;
    for (const InlineMark& m : w.marks)
      if (m.close_end > m.open_start + 1) ranges.emplace_back(m.open_start + 1, m.close_end);
    return BlkNodeRanges(normalize_ranges(std::move(ranges)));
  }
  bool holds(uint64_t at) const {
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), at,
                               [](uint64_t v, const ByteRange& r) { return v < r.first; });
    return it != ranges_.begin() && at < std::prev(it)->second;
  }

 private:
  explicit BlkNodeRanges(std::vector<ByteRange> ranges) : ranges_(std::move(ranges)) {}
  std::vector<ByteRange> ranges_;
};

// The replacements (local) with anchor and head mapped through them, all in document offsets.
CommandOutcome blk_mapped(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head,
                          std::vector<line_edits::LineEdit> edits) {
  std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  std::vector<Replacement> out;
  out.reserve(edits.size());
  const uint64_t base = w.identity.window_start;
  for (auto& edit : edits) out.push_back({std::move(edit.text), base + edit.start, base + edit.end});
  const auto [a, h] = map_range_through_edits(anchor, head, out);
  return host::EditPlan{std::move(out), std::nullopt, a, h};
}

CommandOutcome blk_unchanged(uint64_t anchor, uint64_t head) { return host::EditPlan{{}, std::nullopt, anchor, head}; }

// Line feeds in the run of CR and LF characters ending at (backward) or starting at `at`.
uint64_t blk_break_count(std::string_view text, uint64_t at, bool backward) {
  uint64_t n = 0;
  if (backward) {
    for (uint64_t i = at; i > 0 && (text[i - 1] == '\n' || text[i - 1] == '\r'); --i) n += text[i - 1] == '\n';
  } else {
    for (uint64_t i = at; i < text.size() && (text[i] == '\n' || text[i] == '\r'); ++i) n += text[i] == '\n';
  }
  return n;
}

std::string blk_repeat(std::string_view s, uint64_t n) {
  std::string out;
  for (uint64_t i = 0; i < n; ++i) out += s;
  return out;
}

std::string blk_convert_breaks(std::string_view text, std::string_view eol) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n')
      out += eol;
    else
      out += c;
  }
  return out;
}

// The block boundaries: where the window's top-level blocks begin.
bool blk_is_boundary(const parse::ParsedWindow& w, uint64_t at) {
  return std::any_of(w.nodes.begin(), w.nodes.end(), [&](const WindowNode& n) { return !n.parent && n.start == at; });
}
std::optional<uint64_t> blk_boundary_at_or_before(const parse::ParsedWindow& w, uint64_t c) {
  std::optional<uint64_t> best;
  for (const WindowNode& n : w.nodes)
    if (!n.parent && n.start <= c && (!best || n.start > *best)) best = n.start;
  return best;
}

uint64_t blk_content_end(std::string_view text, const WindowNode& n) {
  uint64_t end = std::min<uint64_t>(n.end, text.size());
  while (end > n.start && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
  return end;
}

bool blk_is_content_end_of(const parse::ParsedWindow& w, uint64_t at, bool heading_too) {
  const std::string_view text = *w.text;
  return std::any_of(w.nodes.begin(), w.nodes.end(), [&](const WindowNode& n) {
    return !n.parent && (n.kind == "paragraph" || (heading_too && n.kind == "heading")) &&
           blk_content_end(text, n) == at;
  });
}

struct BlkDelimiters {
  std::string_view open, close;
};
BlkDelimiters blk_delimiters(uint8_t format, bool html) {
  static constexpr BlkDelimiters kMarkdown[] = {{"**", "**"},   {"*", "*"},         {"`", "`"},         {"~~", "~~"},
                                                {"<u>", "</u>"}, {"<mark>", "</mark>"}, {"^", "^"},       {"~", "~"}};
  static constexpr BlkDelimiters kHtml[] = {{"<strong>", "</strong>"}, {"<em>", "</em>"},     {"<code>", "</code>"},
                                            {"<s>", "</s>"},           {"<u>", "</u>"},       {"<mark>", "</mark>"},
                                            {"<sup>", "</sup>"},       {"<sub>", "</sub>"}};
  return html ? kHtml[format] : kMarkdown[format];
}

}  // namespace

std::pair<uint64_t, LinePrefixKind> line_prefix_kind(std::string_view text) {
  const bool bullet = !text.empty() && (text[0] == '-' || text[0] == '*' || text[0] == '+');
  if (bullet && text.size() >= 6) {
    const std::string_view box = text.substr(1, 5);
    if (box == " [ ] " || box == " [x] " || box == " [X] ") return {6, LinePrefixKind::Task};
  }
  if (bullet && text.size() >= 2 && text[1] == ' ') return {2, LinePrefixKind::Bullet};
  size_t d = 0;
  while (d < text.size() && text[d] >= '0' && text[d] <= '9') ++d;
  if (d > 0 && d + 1 < text.size() && (text[d] == '.' || text[d] == ')') && text[d + 1] == ' ')
    return {d + 2, LinePrefixKind::Ordered};
  return {0, LinePrefixKind::None};
}

uint64_t quote_content_start(std::string_view line) {
  uint64_t at = 0;
  for (;;) {
    uint64_t i = at;
    while (i < line.size() && blk_blank_or_tab(line[i])) ++i;
    if (i + 1 < line.size() && line[i] == '>' && line[i + 1] == ' ') {
      at = i + 2;
      continue;
    }
    return i;
  }
}

uint64_t heading_text_start(std::string_view line) {
  uint64_t at = line_markers_end(line);
  while (at < line.size() && blk_blank_or_tab(line[at])) ++at;
  return at;
}

bool line_in_opaque_block(const parse::ParsedWindow& window, uint64_t line_start) {
  return blk_in_node(window, line_start, {"code", "table", "html"});
}

namespace {

bool blk_blank_text(std::string_view t) {
  return std::all_of(t.begin(), t.end(), [](char c) { return blk_blank_or_tab(c); });
}

// The backslash that ends the line at ls as a hard line break, if any. Before a line that starts
// a block of its own it would end its block, where it reads as a literal backslash.
std::optional<uint64_t> blk_break_backslash(std::string_view text, uint64_t ls) {
  uint64_t end = std::min(text.find('\n', ls), text.size());
  if (end == text.size()) return std::nullopt;
  if (end > ls && text[end - 1] == '\r') --end;
  uint64_t n = 0;
  while (end - n > ls && text[end - n - 1] == '\\') ++n;
  if (n % 2 == 0) return std::nullopt;
  return end - 1;
}

// Whether the line's innermost list marker is a task box: the box reads all that follows it as
// the item's text, so a heading prefix there would stay a literal "#".
bool blk_task_box(std::string_view line) {
  uint64_t at = 0;
  bool box = false;
  while (auto m = list_marker_end(line.substr(at))) {
    box = line.substr(at, *m).ends_with("] ");
    at += *m;
  }
  return box;
}

// An underline of "=" or "-" with at most three blanks before it and blanks after it.
bool blk_setext_underline(std::string_view line, char& mark) {
  size_t i = 0;
  while (i < line.size() && blk_blank_or_tab(line[i])) ++i;
  if (i == line.size() || (line[i] != '=' && line[i] != '-')) return false;
  mark = line[i];
  while (i < line.size() && line[i] == mark) ++i;
  return blk_blank_text(line.substr(i));
}

}  // namespace

namespace {

// Where heading text that becomes a paragraph needs a backslash so that it does not open a list
// or a quote instead: "2. Step" stays text as "2\. Step".
std::optional<uint64_t> blk_marker_escape(std::string_view text) {
  uint64_t i = 0;
  while (i < text.size() && i < 4 && text[i] == ' ') ++i;
  if (i > 3 || i == text.size()) return std::nullopt;
  const std::string_view rest = text.substr(i);
  switch (line_prefix_kind(rest).second) {
    case LinePrefixKind::Ordered: return i + rest.find_first_not_of("0123456789");
    case LinePrefixKind::Bullet:
    case LinePrefixKind::Task: return i;
    case LinePrefixKind::None: break;
  }
  return rest[0] == '>' ? std::optional<uint64_t>(i) : std::nullopt;
}

}  // namespace

std::vector<SetextHeading> setext_headings(const parse::ParsedWindow& w, uint64_t s, uint64_t e) {
  const std::string_view text = *w.text;
  const auto selected = selection_lines(text, s, e);
  const uint64_t from = selected.front().first, to = selected.back().second;
  std::vector<SetextHeading> out;
  for (const WindowNode& n : w.nodes) {
    if (n.kind != "heading") continue;
    const uint64_t end = blk_content_end(text, n);
    if (!(n.start <= to && from <= end)) continue;
    const auto lines = selection_lines(text, n.start, end);
    if (lines.size() < 2) continue;
    const auto [us, ue] = lines.back();
    const uint64_t mark_at = us + heading_text_start(text.substr(us, ue - us));
    char mark = 0;
    if (!blk_setext_underline(text.substr(mark_at, ue - mark_at), mark)) continue;
    SetextHeading h;
    h.level = mark == '=' ? 1 : 2;
    for (size_t k = 0; k + 1 < lines.size(); ++k) {
      const auto [ls, le] = lines[k];
      h.content.emplace_back(ls + heading_text_start(text.substr(ls, le - ls)), le);
    }
    h.underline = {mark_at, ue};
    out.push_back(std::move(h));
  }
  return out;
}

std::vector<line_edits::LineEdit> rewrite_setext(std::string_view text, const SetextHeading& h, uint8_t level) {
  std::vector<line_edits::LineEdit> edits;
  const uint64_t content_end = h.content.back().second;
  if (level == 0) {
    // A paragraph line right after the underline would join the heading's paragraph: the
    // underline's line stays, empty.
    const size_t lf = text.find('\n', h.underline.second);
    const bool more = lf != std::string_view::npos && !blk_blank_text(text.substr(
                                                          lf + 1, std::min(text.find('\n', lf + 1), text.size()) - lf - 1));
    if (more)
      edits.push_back({{}, h.underline.first, h.underline.second});
    else
      edits.push_back({{}, content_end, h.underline.second});
    return edits;
  }
  // One line of ATX text: the content's lines joined by blanks.
  edits.push_back({std::string(level, '#') + ' ', h.content.front().first, h.content.front().first});
  for (size_t k = 1; k < h.content.size(); ++k) edits.push_back({" ", h.content[k - 1].second, h.content[k].first});
  edits.push_back({{}, content_end, h.underline.second});
  return edits;
}

CommandOutcome set_heading(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head, uint64_t s, uint64_t e,
                           uint8_t level) {
  if (level > 6) return EditWindowError::range();
  const std::string_view text = *w.text;
  struct Line {
    uint64_t at, prefix;  // where the heading prefix stands, and its present length
    bool exact;           // it is exactly `level` "#" and a blank
    const SetextHeading* setext = nullptr;  // rewritten whole
    std::string indent = {};                // blanks put before the prefix
  };
  std::vector<Line> lines;
  const BlkNodeRanges opaque(w, {"code", "table", "html"});
  // A heading is one line: the lines of a span that crosses a line break are taken in whole and
  // joined, so the span stays one.
  const BlkNodeRanges spans = BlkNodeRanges::spans(w);
  for (uint64_t ls = line_start(text, s); ls > 0 && spans.holds(ls); ls = line_start(text, s)) s = ls - 1;
  for (;;) {
    const size_t lf = text.find('\n', selection_lines(text, s, e).back().second);
    if (lf == std::string_view::npos || !spans.holds(lf + 1)) break;
    e = std::max<uint64_t>(e, std::min(text.find('\n', lf + 1), text.size()));
  }
  std::vector<std::pair<uint64_t, uint64_t>> joins;  // [previous line's end, this line's text)
  uint64_t previous_end = 0;
  const std::vector<SetextHeading> setext = setext_headings(w, s, e);
  const auto setext_holding = [&](uint64_t ls) -> const SetextHeading* {
    for (const SetextHeading& h : setext)
      if (line_start(text, h.content.front().first) <= ls && ls <= h.underline.second) return &h;
    return nullptr;
  };
  const bool single_line = selection_lines(text, s, e).size() == 1;
  for (const auto& [ls, le] : selection_lines(text, s, e)) {
    const std::string_view line = text.substr(ls, le - ls);
    const uint64_t at = heading_text_start(line);
    // A quoted or listed block begins after the line's markers.
    if (opaque.holds(ls) || opaque.holds(ls + at)) continue;
    if (!lines.empty() && spans.holds(ls)) {
      joins.emplace_back(previous_end, ls + at);
      previous_end = le;
      continue;
    }
    previous_end = le;
    if (const SetextHeading* h = setext_holding(ls)) {
      if (lines.empty() || lines.back().setext != h) lines.push_back({ls + at, 0, h->level == level, h});
      continue;
    }
    // A blank line between selected blocks stays blank: a prefix there makes an empty heading.
    // A blank line the selection stays on alone is the line the heading is started on.
    if (blk_blank_text(line.substr(at))) {
      if (single_line) lines.push_back({ls + at, 0, false});
      continue;
    }
    // A link reference or footnote definition would stop defining as heading text.
    if (line[at] == '[' && !blk_in_node(w, ls + at, {"paragraph", "heading"})) continue;
    uint64_t k = 0;
    while (at + k < line.size() && line[at + k] == '#') ++k;
    const bool prefixed = k >= 1 && k <= 6 && at + k < line.size() && line[at + k] == ' ';
    if (!prefixed && blk_task_box(line)) continue;
    // A lazy line of a list item's paragraph would end the list as a heading at the margin: it
    // becomes a heading of the item, at the item's text column.
    if (level > 0 && !list_marker_end(line)) {
      const WindowNode* item = nullptr;
      for (const WindowNode& n : w.nodes)
        if (n.kind == "item" && line_start(text, n.start) < ls && ls < blk_content_end(text, n) &&
            (!item || n.start > item->start))
          item = &n;
      if (item) {
        const uint64_t first = line_start(text, item->start);
        const std::string_view opening = text.substr(first, text.find('\n', first) - first);
        std::string lead = container_line_prefix(text, first + heading_text_start(opening));
        // A task box is the item's text, not its marker.
        if (blk_task_box(opening) && lead.size() >= 4) lead.resize(lead.size() - 4);
        if (lead.find('>') == std::string::npos && at < lead.size() && line.substr(0, at).find('>') == std::string_view::npos) {
          lines.push_back({ls, at, false, nullptr, lead});
          continue;
        }
      }
    }
    lines.push_back({ls + at, prefixed ? k + 1 : 0, prefixed && k == level});
  }
  if (lines.empty()) return blk_unchanged(anchor, head);
  const bool remove = level > 0 && std::all_of(lines.begin(), lines.end(), [](const Line& l) { return l.exact; });
  const std::string prefix = remove || level == 0 ? std::string() : std::string(level, '#') + ' ';
  std::vector<line_edits::LineEdit> edits;
  for (const Line& l : lines) {
    if (!l.setext) {
      edits.push_back({prefix.empty() ? std::string() : l.indent + prefix, l.at, l.at + l.prefix});
      // A heading is one line: the text after a hard break goes on in a block of its own.
      if (!prefix.empty())
        if (auto slash = blk_break_backslash(text, line_start(text, l.at))) {
          const uint64_t next = text.find('\n', *slash) + 1;
          uint64_t next_end = std::min(text.find('\n', next), text.size());
          if (next_end > next && text[next_end - 1] == '\r') --next_end;
          if (!blk_blank_text(text.substr(next, next_end - next))) edits.push_back({{}, *slash, *slash + 1});
        }
      const uint64_t from = l.at + l.prefix;
      if (prefix.empty() && l.prefix > 0)
        if (auto at = blk_marker_escape(text.substr(from, text.find('\n', from) - from)))
          edits.push_back({"\\", from + *at, from + *at});
      continue;
    }
    for (auto& edit : rewrite_setext(text, *l.setext, remove ? 0 : level)) edits.push_back(std::move(edit));
  }
  if (!prefix.empty())
    for (const auto& [from, to] : joins) edits.push_back({" ", from, to});
  return blk_mapped(w, anchor, head, std::move(edits));
}

namespace {

// The quote markers a line opens with: how many, and where the text inside them starts.
std::pair<uint64_t, uint64_t> blk_quote_lead(std::string_view line) {
  uint64_t depth = 0, at = 0;
  for (;;) {
    uint64_t i = at;
    while (i < line.size() && i - at < 3 && line[i] == ' ') ++i;
    if (i == line.size() || line[i] != '>') return {depth, at};
    ++depth;
    at = i + 1 + (i + 1 < line.size() && line[i + 1] == ' ' ? 1 : 0);
  }
}

// An indented code block rewritten as a fenced one, which renders the same: a list item made
// just above it would otherwise take its indented lines as the item's own text. None when a
// line's indent is not the plain four blanks (or one tab at the margin) this reads.
std::optional<std::vector<line_edits::LineEdit>> blk_fence_indented_code(std::string_view text, const WindowNode& n) {
  std::vector<line_edits::LineEdit> edits;
  auto lines = selection_lines(text, line_start(text, n.start), blk_content_end(text, n));
  // Blank lines that end the block are not its text.
  while (lines.size() > 1) {
    const std::string_view line = text.substr(lines.back().first, lines.back().second - lines.back().first);
    if (!blk_blank_text(line.substr(blk_quote_lead(line).second))) break;
    lines.pop_back();
  }
  uint64_t ticks = 0;
  for (const auto& [ls, le] : lines) {
    const std::string_view line = text.substr(ls, le - ls);
    const uint64_t lead = blk_quote_lead(line).second;
    const std::string_view rest = line.substr(lead);
    uint64_t strip = 0;
    if (rest.starts_with("    ")) strip = 4;
    else if (lead == 0 && rest.starts_with('\t')) strip = 1;
    else if (blk_blank_text(rest) && rest.size() < 4) strip = rest.size();
    else return std::nullopt;
    const std::string_view code = rest.substr(strip);
    const uint64_t indent = std::min<uint64_t>(code.find_first_not_of(' '), 3);
    const uint64_t run = std::min(code.size(), code.find_first_not_of('`', indent)) - std::min(code.size(), indent);
    ticks = std::max(ticks, run);
    edits.push_back({{}, ls + lead, ls + lead + strip});
  }
  const std::string fence(std::max<uint64_t>(3, ticks + 1), '`');
  const std::string_view eol = line_ending_near(text, n.start);
  const uint64_t first = lines.front().first;
  const std::string quotes(text.substr(first, blk_quote_lead(text.substr(first, lines.front().second - first)).second));
  edits.front().text = fence + std::string(eol) + quotes;
  edits.push_back({std::string(eol) + quotes + fence, lines.back().second, lines.back().second});
  return edits;
}

// The indented code blocks that new list items would take in: those among the marked lines and
// the one right after them (blank lines between), at the items' quote depth.
std::vector<line_edits::LineEdit> blk_fence_code_after_items(const parse::ParsedWindow& w, uint64_t first,
                                                             uint64_t last) {
  const std::string_view text = *w.text;
  const auto depth = [&](uint64_t ls) { return blk_quote_lead(text.substr(ls, text.find('\n', ls) - ls)).first; };
  const uint64_t items = depth(first);
  std::vector<line_edits::LineEdit> out;
  for (const WindowNode& n : w.nodes) {
    const uint64_t ls = line_start(text, n.start);
    bool in_item = false;
    for (auto p = n.parent; p && *p < w.nodes.size(); p = w.nodes[*p].parent) in_item |= w.nodes[*p].kind == "item";
    const std::string_view opening = text.substr(ls, n.start - ls);
    const std::string_view indent = opening.substr(blk_quote_lead(opening).second);
    if (n.kind != "code" || in_item || ls <= first || !(indent.starts_with("    ") || indent.starts_with('\t')) ||
        depth(ls) != items)
      continue;
    if (ls > last) {
      bool blank = true;
      for (const auto& [a, b] : selection_lines(text, last, ls - 1)) {
        const std::string_view line = text.substr(a, b - a);
        blank = blank && (a == last || blk_blank_text(line.substr(blk_quote_lead(line).second)));
      }
      if (!blank) continue;
    }
    if (auto edits = blk_fence_indented_code(text, n)) out.insert(out.end(), edits->begin(), edits->end());
  }
  return out;
}

}  // namespace

CommandOutcome toggle_line_prefix(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head, uint64_t s,
                                  uint64_t e, std::string_view prefix) {
  const std::string_view text = *w.text;
  const LinePrefixKind kind = line_prefix_kind(prefix).second;
  std::vector<line_edits::LineEdit> edits;
  if (kind == LinePrefixKind::None) {
    // A line holding only the quote marker is a blank line of the quote: it loses the marker too.
    const auto quoted = [&](const std::pair<uint64_t, uint64_t>& l) {
      const std::string_view line = text.substr(l.first, l.second - l.first);
      const std::string_view bare = prefix.substr(0, prefix.find_last_not_of(' ') + 1);
      return line.starts_with(prefix) || (!bare.empty() && line.starts_with(bare) && blk_blank_text(line.substr(bare.size())));
    };
    const auto picked = selection_lines(text, s, e);
    const bool remove = std::all_of(picked.begin(), picked.end(), quoted);
    // A quote takes every line of a code block, table or HTML block it touches, so it never
    // cuts one in two; and the whole of a list when a line deep in it is selected: after a
    // quote marker at the margin its indent would make a code block of the line. Taken off, it
    // leaves no list or paragraph half quoted: the lines left behind would read as a code
    // block or as lazy text of the quote. Put on, it takes the rest of every list item it
    // touches: a nested list or quote left outside would end the quote or join its text.
    const auto deep = [&](const std::pair<uint64_t, uint64_t>& l) {
      if (blk_blank_text(text.substr(l.first, l.second - l.first))) return false;
      if (remove) return true;
      uint64_t column = 0;
      for (uint64_t i = l.first; i < l.second && blk_blank_or_tab(text[i]); ++i)
        column = text[i] == '\t' ? column / 4 * 4 + 4 : column + 1;
      return column >= 4;
    };
    uint64_t from = s, to = e;
    for (bool grew = true; grew;) {
      grew = false;
      const auto lines = selection_lines(text, from, to);
      for (const WindowNode& n : w.nodes) {
        const bool list = n.kind == "list" || (remove && n.kind == "paragraph");
        const bool item = !remove && n.kind == "item";
        if (n.kind != "code" && n.kind != "table" && n.kind != "html" && !list && !item) continue;
        const bool touched = std::any_of(lines.begin(), lines.end(), [&](const auto& l) {
          if (item)
            return n.start <= l.second && l.first < n.end && !blk_blank_text(text.substr(l.first, l.second - l.first));
          return list ? n.start <= l.second && l.first < n.end && deep(l) : n.start <= l.second && l.first < n.end;
        });
        if (!touched) continue;
        const uint64_t end = std::max(blk_content_end(text, n), n.start);
        if (n.start < from || end > to) {
          from = std::min(from, n.start);
          to = std::max(to, end);
          grew = true;
        }
      }
    }
    // A tab that indents a code block counts from the quote marker on: as four blanks it keeps
    // the line a code line inside the quote.
    const auto indented_code = [&](uint64_t ls) {
      return std::any_of(w.nodes.begin(), w.nodes.end(), [&](const WindowNode& n) {
        if (n.kind != "code" || line_start(text, n.start) > ls || ls >= n.end) return false;
        const uint64_t first = line_start(text, n.start);
        const std::string_view lead = text.substr(first, n.start - first);
        return lead.starts_with('\t') || lead.starts_with("    ");
      });
    };
    for (const auto& l : selection_lines(text, from, to)) {
      if (!remove && l.first < l.second && text[l.first] == '\t' && indented_code(l.first))
        edits.push_back({std::string(prefix) + "    ", l.first, l.first + 1});
      else if (!remove)
        edits.push_back({std::string(prefix), l.first, l.first});
      else if (quoted(l))
        edits.push_back({{}, l.first, std::min<uint64_t>(l.first + prefix.size(), l.second)});
    }
    return blk_mapped(w, anchor, head, std::move(edits));
  }
  struct Marker {
    uint64_t at, length;
    LinePrefixKind kind;
  };
  std::vector<Marker> markers;
  const BlkNodeRanges skipped(w, {"code", "table"});
  // An HTML block's own lines stay as written; Markdown paragraphs inside one (a details body) do not.
  const BlkNodeRanges html(w, {"html"}), markdown(w, {"paragraph", "heading"});
  // A line that goes on with a span begun on the line before stays the item's continuation line.
  const BlkNodeRanges spans = BlkNodeRanges::spans(w);
  // A setext underline stays its heading's underline, indented into the new item; the later
  // lines of an item whose marker line is selected stay its text.
  const std::vector<SetextHeading> setext = setext_headings(w, s, e);
  std::set<uint64_t> underlines, selected;
  for (const SetextHeading& h : setext) underlines.insert(line_start(text, h.underline.first));
  for (const auto& l : selection_lines(text, s, e)) selected.insert(l.first);
  const auto item_text = [&](uint64_t ls, uint64_t at, uint64_t le) {
    // Only indented lines: a lazy line at the margin takes a marker of its own.
    const uint64_t lead = ls + blk_quote_lead(text.substr(ls, le - ls)).second;
    if (lead >= le || !blk_blank_or_tab(text[lead]) || list_marker_end(text.substr(at, le - at))) return false;
    return std::any_of(w.nodes.begin(), w.nodes.end(), [&](const WindowNode& n) {
      const uint64_t first = line_start(text, n.start);
      return n.kind == "item" && first < ls && ls < blk_content_end(text, n) && selected.count(first);
    });
  };
  for (const auto& [ls, le] : selection_lines(text, s, e)) {
    const uint64_t at = ls + quote_content_start(text.substr(ls, le - ls));
    if (skipped.holds(ls) || skipped.holds(at) || spans.holds(ls) || (html.holds(at) && !markdown.holds(at))) continue;
    if (underlines.count(ls) || item_text(ls, at, le)) continue;
    // A marker on a blank line between selected blocks would make an empty item.
    if (blk_blank_text(text.substr(at, le - at))) continue;
    const auto [length, k] = line_prefix_kind(text.substr(at, le - at));
    markers.push_back({at, length, k});
  }
  const bool remove = std::all_of(markers.begin(), markers.end(), [&](const Marker& m) { return m.kind == kind; });
  uint64_t number = 0;
  // A wider marker moves its item's text to the right: the item's other lines (a fenced block,
  // a second paragraph, nested items) move with it, or they would fall out of the item.
  std::map<uint64_t, uint64_t> shift;  // line start -> blanks to add
  std::set<uint64_t> marked;
  for (const Marker& m : markers) marked.insert(line_start(text, m.at));
  for (const Marker& m : markers) {
    std::string t;
    if (!remove) t = kind == LinePrefixKind::Ordered ? std::to_string(++number) + ". " : std::string(prefix);
    // A task box is text of its item: the item's text column follows the bullet.
    const uint64_t was = m.kind == LinePrefixKind::Task ? 2 : m.length;
    const uint64_t now = kind == LinePrefixKind::Task ? 2 : t.size();
    if (m.length > 0 && !remove && now > was) {
      for (const WindowNode& n : w.nodes) {
        if (n.kind != "item" || n.start != m.at) continue;
        const uint64_t end = blk_content_end(text, n);
        for (uint64_t ls = text.find('\n', m.at); ls != std::string_view::npos && ls + 1 < end; ls = text.find('\n', ls + 1))
          if (!marked.count(ls + 1)) shift[ls + 1] += now - was;
        break;
      }
    }
    // A hard break before a line that becomes an item of its own would end this item.
    if (!remove)
      if (auto slash = blk_break_backslash(text, line_start(text, m.at)); slash && marked.count(text.find('\n', *slash) + 1))
        edits.push_back({{}, *slash, *slash + 1});
    if (!remove)
      for (const SetextHeading& h : setext)
        if (line_start(text, h.content.front().first) == line_start(text, m.at) && selected.count(line_start(text, h.underline.first)))
          shift[line_start(text, h.underline.first)] += now;
    edits.push_back({std::move(t), m.at, m.at + m.length});
  }
  for (const auto& [ls, n] : shift) {
    std::string_view line = text.substr(ls, std::min(text.find('\n', ls), text.size()) - ls);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const uint64_t lead = blk_quote_lead(line).second;
    if (!blk_blank_text(line.substr(lead))) edits.push_back({std::string(n, ' '), ls + lead, ls + lead});
  }
  if (!remove && !markers.empty()) {
    const uint64_t last = selection_lines(text, s, e).back().first;
    for (auto& edit : blk_fence_code_after_items(w, line_start(text, markers.front().at), last))
      edits.push_back(std::move(edit));
  }
  return blk_mapped(w, anchor, head, std::move(edits));
}

CommandOutcome plain_indent(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head, uint64_t s, uint64_t e,
                            bool outdent) {
  const std::string_view text = *w.text;
  std::vector<line_edits::LineRange> lines;
  for (const auto& [ls, le] : selection_lines(text, s, e)) lines.push_back({ls, le});
  return blk_mapped(w, anchor, head, list_indent_edits(text, lines, outdent));
}

std::pair<std::string, std::string> block_lead_tail(std::string_view text, uint64_t s, uint64_t e,
                                                    std::string_view eol) {
  const uint64_t before = blk_break_count(text, s, true);
  const uint64_t after = blk_break_count(text, e, false);
  std::string lead = s > 0 && before < 2 ? blk_repeat(eol, 2 - before) : std::string();
  std::string tail = e >= text.size() ? blk_repeat(eol, 2) : after < 2 ? blk_repeat(eol, 2 - after) : std::string();
  return {std::move(lead), std::move(tail)};
}

std::string container_line_prefix(std::string_view text, uint64_t at) {
  const uint64_t ls = line_start(text, at);
  uint64_t end = ls;
  while (end < at) {
    auto m = list_marker_end(text.substr(end, at - end));
    if (!m || *m == 0) break;
    end += *m;
  }
  // A later line of an item or quote: its indentation.
  while (end < at && blk_blank_or_tab(text[end])) ++end;
  return end > ls ? text_filters::blank_prefix_keep_whitespace(text.substr(ls, end - ls)) : std::string();
}

void continue_container(host::EditPlan& plan, std::string_view prefix) {
  if (prefix.empty()) return;
  for (host::Replacement& r : plan.edits) {
    std::string t;
    uint64_t added_before_anchor = 0, added_before_head = 0;
    for (size_t i = 0; i < r.text.size(); ++i) {
      t += r.text[i];
      if (r.text[i] != '\n' || i + 1 == r.text.size()) continue;
      t += prefix;
      if (plan.anchor > r.start + i && plan.anchor <= r.start + r.text.size()) added_before_anchor += prefix.size();
      if (plan.head > r.start + i && plan.head <= r.start + r.text.size()) added_before_head += prefix.size();
    }
    plan.anchor += added_before_anchor;
    plan.head += added_before_head;
    r.text = std::move(t);
  }
}

uint64_t block_insert_point(const parse::ParsedWindow& w, uint64_t c) {
  const std::string_view text = *w.text;
  // Inside code, a formula, HTML or a table the command answers for that block itself; at a
  // line's end no word is cut.
  if (blk_in_node(w, c, {"code", "html", "table"}) || c > text.size() ||
      (c < text.size() && (text[c] == '\n' || text[c] == '\r')))
    return c;
  for (const WindowEvent& ev : w.events)
    if (ev.kind == markdown_parser::EventKind::display_math && ev.start <= c && c < ev.end) return c;
  const WindowNode* leaf = nullptr;
  for (const WindowNode& n : w.nodes)
    if ((n.kind == "paragraph" || n.kind == "heading") && n.start <= c && c <= n.end &&
        (!leaf || n.end - n.start <= leaf->end - leaf->start))
      leaf = &n;
  if (!leaf) {
    // A tight item holds its text without a paragraph: the text runs to the first blank line or
    // a line that starts another item.
    const bool in_item = std::any_of(w.nodes.begin(), w.nodes.end(),
                                     [&](const WindowNode& n) { return n.kind == "item" && n.start <= c && c <= n.end; });
    if (!in_item || c >= text.size()) return c;
    uint64_t end = c;
    for (;;) {
      while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
      uint64_t next = end;
      if (next < text.size() && text[next] == '\r') ++next;
      if (next < text.size() && text[next] == '\n') ++next;
      if (next >= text.size()) break;
      const uint64_t le = std::min<uint64_t>(text.find_first_of("\r\n", next), text.size());
      const std::string_view line = text.substr(next, le - next);
      const uint64_t lead = quote_content_start(line);
      if (lead >= line.size() || line_prefix_kind(line.substr(lead)).first > 0) break;
      end = le;
    }
    return end;
  }
  const uint64_t first = line_start(text, leaf->start);
  uint64_t text_begin = leaf->start;
  if (leaf->kind == "heading") {
    while (text_begin < text.size() && text[text_begin] == ' ') ++text_begin;
    while (text_begin < text.size() && text[text_begin] == '#') ++text_begin;
    while (text_begin < text.size() && blk_blank_or_tab(text[text_begin])) ++text_begin;
  }
  uint64_t end = std::min<uint64_t>(leaf->end, text.size());
  while (end > leaf->start && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
  if (c >= end) return c;
  // Before the block only where its line holds nothing but blanks and quote marks before it: a
  // block put ahead of an item's text would take the item's marker.
  const bool own_line = text.substr(first, leaf->start - first).find_first_not_of(" \t>") == std::string_view::npos;
  if (c <= text_begin && own_line) return leaf->start;
  return end;
}

CommandOutcome insert_block(const parse::ParsedWindow& w, uint64_t s, uint64_t e, std::string_view block) {
  // Blank lines would split a pipe table, and a fence inside the block could close a code block.
  if (blk_in_node(w, s, {"table", "code"})) return EditWindowError::context(kUnsafeBlockInsert);
  const std::string_view text = *w.text;
  const std::string_view eol = line_ending_near(text, s);
  auto [lead, tail] = block_lead_tail(text, s, e, eol);
  std::string t = lead + blk_convert_breaks(block, eol) + tail;
  const uint64_t caret = s + t.size();
  return caret_outcome(w.identity.window_start, s, e, std::move(t), caret);
}

CommandOutcome insert_template(const parse::ParsedWindow& w, uint64_t s, uint64_t e, std::string_view block,
                               uint64_t caret) {
  if (caret > block.size() ||
      (caret < block.size() && utf8::is_continuation(static_cast<unsigned char>(block[caret]))))
    return EditWindowError::range();
  const std::string_view eol = line_ending_near(*w.text, s);
  const std::string converted = blk_convert_breaks(block, eol);
  const std::string before = blk_convert_breaks(block.substr(0, caret), eol);
  // The block converts the template's line feeds itself; converting them here as well would
  // double the CR of each CR LF, and the template would never be found again.
  auto out = insert_block(w, s, e, block);
  if (!out) return out;
  if (out->edits.empty()) return EditWindowError::range();
  const Replacement& r = out->edits.front();
  const size_t at = r.text.find(converted);
  if (at == std::string::npos) return EditWindowError::range();
  out->anchor = out->head = r.start + at + before.size();
  return out;
}

CommandOutcome insert_paragraph(const parse::ParsedWindow& w, uint64_t s, bool before) {
  if (!w.container_prefix.empty()) return EditWindowError::context(kOuterParagraph);
  const std::string_view text = *w.text;
  uint64_t bs = s, be = s;
  for (const WindowNode& n : w.nodes) {
    if (!n.parent && n.start <= s && s <= n.end) {
      bs = n.start;
      be = std::min<uint64_t>(n.end, text.size());
      break;
    }
  }
  if (before) {
    const std::string eol(line_ending_near(text, bs));
    return caret_outcome(w.identity.window_start, bs, bs, eol + eol, bs);
  }
  const std::string_view eol = line_ending_near(text, be);
  std::string closing;
  if (auto fence = code_blocks::fence_info_at(w, s); fence && fence->content_end == be) {
    if (auto t = code_blocks::closing_fence_text(*fence, text)) closing = *t;
  }
  std::string t = closing + std::string(eol) + std::string(eol);
  const uint64_t caret = be < text.size() ? be + closing.size() + eol.size() : be + t.size();
  return caret_outcome(w.identity.window_start, be, be, std::move(t), caret);
}

StepAnswer toggle_inline_template(const parse::ParsedWindow& w, uint64_t h, uint8_t format) {
  if (format > 7) return NotHandled{};
  const auto& templates = w.context.templates;
  auto narrowest = [&](uint8_t f) -> const records::InlineTemplate* {
    const records::InlineTemplate* best = nullptr;
    for (const auto& t : templates) {
      if (static_cast<uint8_t>(t.format) != f || t.open_end_byte > h || h > t.close_start_byte) continue;
      if (!best || t.to_byte - t.from_byte < best->to_byte - best->from_byte) best = &t;
    }
    return best;
  };
  std::vector<Replacement> edits;
  std::vector<records::InlineTemplate> after;
  if (const auto* t = narrowest(format)) {
    edits = {{{}, t->from_byte, t->open_end_byte}, {{}, t->close_start_byte, t->to_byte}};
  } else if (format == 6 || format == 7) {
    t = narrowest(format == 6 ? 7 : 6);
    if (!t) return NotHandled{};
    const BlkDelimiters d = blk_delimiters(format, t->html);
    edits = {{std::string(d.open), t->from_byte, t->open_end_byte},
             {std::string(d.close), t->close_start_byte, t->to_byte}};
    records::InlineTemplate moved = *t;
    moved.format = static_cast<InlineFormat>(format);
    moved.open_end_byte = t->from_byte + d.open.size();
    moved.close_start_byte = t->close_start_byte + d.open.size() - (t->open_end_byte - t->from_byte);
    moved.to_byte = moved.close_start_byte + d.close.size();
    after.push_back(moved);
  } else {
    return NotHandled{};
  }
  const auto [a, hd] = map_range_through_edits(h, h, edits);
  return CommandOutcome{host::EditPlan{std::move(edits), std::move(after), a, hd}};
}

namespace {

// The top-level node of one of `kinds` that starts at, or whose content ends at, `at`.
const WindowNode* blk_top_node(const parse::ParsedWindow& w, uint64_t at, bool starting,
                               std::initializer_list<std::string_view> kinds) {
  const std::string_view text = *w.text;
  for (const WindowNode& n : w.nodes) {
    if (n.parent || std::find(kinds.begin(), kinds.end(), n.kind) == kinds.end()) continue;
    if (starting ? n.start == at : blk_content_end(text, n) == at) return &n;
  }
  return nullptr;
}

// Where the caret goes when Backspace reaches a table or code block from the paragraph after
// it: the end of its last cell's text, or of its last code line.
uint64_t blk_last_editable(std::string_view text, const WindowNode& n) {
  const uint64_t end = blk_content_end(text, n);
  const uint64_t ls = line_start(text, end);
  if (n.kind == "table") {
    uint64_t at = end;
    while (at > ls && blk_blank_or_tab(text[at - 1])) --at;
    if (at > ls && text[at - 1] == '|' && !(at - 1 > ls && text[at - 2] == '\\')) {
      --at;
      while (at > ls && blk_blank_or_tab(text[at - 1])) --at;
    }
    return at;
  }
  // A fenced block's closing fence: the caret goes to the end of the line before it.
  uint64_t i = line_start(text, n.start);
  while (i < end && text[i] == ' ') ++i;
  const char fence = i < end ? text[i] : '\0';
  if (fence != '`' && fence != '~') return end;
  uint64_t j = ls;
  while (j < end && text[j] == ' ') ++j;
  if (ls <= line_start(text, n.start) || j >= end || text[j] != fence) return end;
  uint64_t k = j;
  while (k < end && text[k] == fence) ++k;
  while (k < end && blk_blank_or_tab(text[k])) ++k;
  if (k != end || j + 3 > end) return end;
  uint64_t before = ls - 1;  // the LF ending the last code line
  if (before > 0 && text[before - 1] == '\r') --before;
  // An empty block: the caret stands at the closing fence's line start, inside the block.
  return before < line_start(text, n.start) || line_start(text, before) == line_start(text, n.start) ? ls : before;
}

}  // namespace

StepAnswer join_blocks_on_delete(const parse::ParsedWindow& w, uint64_t s, uint64_t e, const EditCommand& command) {
  const bool backward = std::holds_alternative<host::cmd::DeleteBackward>(command);
  if (s != e || (!backward && !std::holds_alternative<host::cmd::DeleteForward>(command))) return NotHandled{};
  const std::string_view text = *w.text;
  const uint64_t c = s;
  std::optional<uint64_t> b;
  if (auto boundary = blk_boundary_at_or_before(w, c)) {
    const std::string_view between = text.substr(*boundary, c - *boundary);
    if (between.empty() || between == "\n" || between == "\r\n") b = *boundary;
  }
  if (!b) {
    for (const WindowNode& n : w.nodes) {
      if (n.parent || !(n.kind == "paragraph" || (!backward && n.kind == "heading"))) continue;
      const uint64_t content_end = blk_content_end(text, n);
      if (!(n.start <= c && c <= content_end)) continue;
      uint64_t at = backward ? n.start : c;
      // Marks are ordered by their openings; nested closings come in the other order, so
      // step until nothing moves.
      for (bool moved = true; moved;) {
        moved = false;
        for (const InlineMark& m : w.marks) {
          const uint64_t from = backward ? m.open_start : m.close_start;
          const uint64_t to = backward ? m.open_end : m.close_end;
          if (from == at && to > at && to <= (backward ? c : content_end)) {
            at = to;
            moved = true;
          }
        }
      }
      if (backward && at == c) b = n.start;
      if (!backward && at == content_end) b = content_end;
      break;
    }
  }
  if (!b) return NotHandled{};
  const uint64_t base = w.identity.window_start;
  if (backward) {
    uint64_t i = *b;
    if (i == 0 || text[i - 1] != '\n') return NotHandled{};
    --i;
    if (i > 0 && text[i - 1] == '\r') --i;
    while (i > 0 && blk_blank_or_tab(text[i - 1])) --i;
    if (i == 0 || text[i - 1] != '\n') return NotHandled{};
    uint64_t l = i - 1;
    if (l > 0 && text[l - 1] == '\r') --l;
    // Joining would make the paragraph a table row or code: the caret goes into the block.
    if (const WindowNode* n = blk_top_node(w, l, false, {"table", "code"})) {
      const uint64_t at = base + blk_last_editable(text, *n);
      return CommandOutcome{host::EditPlan{{}, std::nullopt, at, at}};
    }
    // Blanks ending the block before (left there by Enter) stay: the join gives its text back.
    uint64_t content = l;
    while (content > 0 && blk_blank_or_tab(text[content - 1])) --content;
    const auto ends_block = [&](uint64_t at) { return blk_is_boundary(w, at) || blk_is_content_end_of(w, at, true); };
    if (!ends_block(l) && !(content < l && ends_block(content))) return NotHandled{};
    return CommandOutcome{caret_outcome(base, l, *b, {}, l)};
  }
  auto skip_break = [&](uint64_t i) -> std::optional<uint64_t> {
    if (text.substr(i).starts_with("\r\n")) return i + 2;
    if (text.substr(i).starts_with("\n")) return i + 1;
    return std::nullopt;
  };
  auto first = skip_break(*b);
  if (!first) return NotHandled{};
  uint64_t i = *first;
  while (i < text.size() && blk_blank_or_tab(text[i])) ++i;
  auto t = skip_break(i);
  // The block after the paragraph, right after it or after one blank line, keeps its syntax: a
  // table or code block stays whole, a list gives up its first item's text.
  const uint64_t next = t ? *t : *first;
  if (blk_top_node(w, next, true, {"table", "code"})) return CommandOutcome{blk_unchanged(base + c, base + c)};
  if (const WindowNode* list = blk_top_node(w, next, true, {"list"})) {
    const auto items = list_commands::items_of_list(w, static_cast<size_t>(list - w.nodes.data()));
    if (items.empty() || items.front().line_start != next) return CommandOutcome{blk_unchanged(base + c, base + c)};
    host::EditPlan plan{{{std::string(), base + *b, base + items.front().content_start}}, std::nullopt, base + *b,
                        base + *b};
    // The rest of the list stays a list, apart from the paragraph.
    if (items.size() > 1)
      plan.edits.push_back({std::string(text.substr(*b, *first - *b)), base + items[1].line_start,
                            base + items[1].line_start});
    return CommandOutcome{std::move(plan)};
  }
  if (!t) return NotHandled{};
  const bool paragraph_start = std::any_of(w.nodes.begin(), w.nodes.end(), [&](const WindowNode& n) {
    return !n.parent && n.kind == "paragraph" && n.start == *t;
  });
  if (!blk_is_boundary(w, *t) && !paragraph_start) return NotHandled{};
  return CommandOutcome{caret_outcome(base, *b, *t, {}, std::min(c, *b))};
}

std::optional<std::pair<uint64_t, uint64_t>> link_destination_deletion(const parse::ParsedWindow& w, uint64_t c,
                                                                       bool backward) {
  if (backward && c == 0) return std::nullopt;
  const std::string_view text = *w.text;
  const uint64_t p = backward ? c - 1 : c;
  const InlineMark* link = nullptr;
  bool open = false;
  for (const InlineMark& m : w.marks) {
    if (m.format != InlineFormat::Link) continue;
    if (m.open_start <= p && p < m.open_end) {
      link = &m;
      open = true;
      break;
    }
    if (m.close_start <= p && p < m.close_end) {
      link = &m;
      break;
    }
  }
  if (!link) return std::nullopt;
  const uint64_t P = open ? link->open_start : link->close_start;
  const uint64_t Q = open ? link->open_end : link->close_end;
  const std::string_view marker = text.substr(P, Q - P);
  if (!(marker.empty() || !marker.starts_with('<') || !w.node_at(p))) return std::nullopt;
  const auto range = html_table::link_destination_range(marker);
  if (!range) return std::nullopt;
  const uint64_t ds = P + range->first, de = P + range->second;
  if (!(ds <= p && p < de)) return std::nullopt;
  const std::string_view destination = text.substr(ds, de - ds);
  if (destination.find('%') == std::string_view::npos) return std::nullopt;
  // The decoded text, each piece with its source range (local) and its range in the decoded text.
  std::vector<mapping::MappingSegment> segments;
  std::string decoded;
  link_display::PercentSegments pieces(destination);
  while (auto piece = pieces.next()) {
    mapping::MappingSegment seg;
    seg.source_start = ds + piece->start;
    seg.source_end = ds + piece->end;
    seg.rendered_start = decoded.size();
    decoded += piece->text;
    seg.rendered_end = decoded.size();
    seg.one_to_one = !piece->decoded;
    segments.push_back(seg);
  }
  const auto holding = std::find_if(segments.begin(), segments.end(), [&](const mapping::MappingSegment& sg) {
    return sg.source_start <= p && p < sg.source_end;
  });
  if (holding == segments.end()) return std::nullopt;
  uint64_t pos = mapping::span_rendered_offset(*holding, c, backward);
  if (backward) {
    if (pos == 0) return std::nullopt;
    pos = navigation::step_offset(decoded, pos, navigation::CaretUnit::Grapheme, false);
  }
  if (pos >= decoded.size()) return std::nullopt;
  const uint64_t gs = pos;
  const uint64_t ge = navigation::step_offset(decoded, pos, navigation::CaretUnit::Grapheme, true);
  const mapping::MappingSegment* first = nullptr;
  const mapping::MappingSegment* last = nullptr;
  bool all_exact = true;
  for (const mapping::MappingSegment& sg : segments) {
    if (sg.rendered_end <= gs || sg.rendered_start >= ge) continue;
    if (!first) first = &sg;
    last = &sg;
    all_exact = all_exact && sg.one_to_one;
  }
  if (!first || all_exact) return std::nullopt;
  return std::pair{mapping::span_source_offset(*first, gs, false), mapping::span_source_offset(*last, ge, true)};
}

}  // namespace kova::commands
