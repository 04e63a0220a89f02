// The rich copy of a selection: balanced Markdown, the rendered text, and the walk over
// structure windows for a selection the view's window does not hold.
#include <algorithm>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "common/syntax.h"
#include "common/utf8_char.h"
#include "editing/clipboard_content.h"
#include "editing/commands.h"
#include "editing/inline_commands.h"
#include "editing/template_projection.h"
#include "kova_mark/parse.h"

namespace kova::clipboard_content {

namespace md = markdown_parser;

namespace {

bool on_boundary(std::string_view text, uint64_t offset) {
  return offset >= text.size() || !utf8::is_continuation(static_cast<unsigned char>(text[offset]));
}

bool overlaps(uint64_t a, uint64_t b, uint64_t s, uint64_t e) { return a < e && b > s; }

std::string folded_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

void end_line(std::string& out) {
  if (out.empty() || out.back() != '\n') out += '\n';
}

// The selected part of a run: by offset from its source start when its text stands for its
// source byte for byte, else its whole text.
void append_run(std::string& out, std::string_view text, uint64_t source_start, uint64_t source_end, uint64_t s,
                uint64_t e, bool same_bytes) {
  const uint64_t from = std::max(source_start, s), to = std::min(source_end, e);
  if (from >= to) return;
  if (!same_bytes) {
    out += text;
    return;
  }
  const uint64_t a = std::min<uint64_t>(from - source_start, text.size());
  const uint64_t b = std::min<uint64_t>(to - source_start, text.size());
  out.append(text.substr(a, b - a));
}

void append_cell_runs(std::string& out, std::string_view window, const html_table::SemanticCell& cell, uint64_t s,
                      uint64_t e, bool by_bytes) {
  for (const auto& run : cell.nodes) {
    const bool same = by_bytes ? run.source_end <= window.size() &&
                                     window.substr(run.source_start, run.source_end - run.source_start) == run.text
                               : run.text.size() == run.source_end - run.source_start;
    append_run(out, run.text, run.source_start, run.source_end, s, e, same);
  }
}

// One paragraph item of an HTML block or one cell of a table inside it, in source order.
struct BlockEntry {
  const html_table::SemanticCell* cell = nullptr;
  const html_table::SemanticTable* table = nullptr;  // for a table's cell
};

void write_html_block(std::string& out, std::string_view window, const parse::ParsedWindow& w,
                      const html_table::HtmlBlock& block, uint64_t s, uint64_t e) {
  std::vector<BlockEntry> entries;
  for (const auto& item : block.items) entries.push_back({&item, nullptr});
  for (const auto& table : w.html_grids)
    if (table.start >= block.start && table.end <= block.end)
      for (const auto& cell : table.cells) entries.push_back({&cell, &table});
  std::stable_sort(entries.begin(), entries.end(), [](const BlockEntry& a, const BlockEntry& b) {
    return a.cell->element_start < b.cell->element_start;
  });
  const BlockEntry* previous = nullptr;
  for (const auto& entry : entries) {
    if (!overlaps(entry.cell->element_start, entry.cell->element_end, s, e)) continue;
    if (previous) {
      if (entry.table && previous->table == entry.table && previous->cell->row == entry.cell->row)
        out += '\t';
      else
        end_line(out);
    }
    append_cell_runs(out, window, *entry.cell, s, e, true);
    previous = &entry;
  }
}

bool inside_block(const parse::ParsedWindow& w, const html_table::SemanticTable& t) {
  return std::any_of(w.html_tables.begin(), w.html_tables.end(),
                     [&](const html_table::HtmlBlock& b) { return t.start >= b.start && t.end <= b.end; });
}

}  // namespace

std::vector<OpenStyleTag> open_style_tags_at(const parse::ParsedWindow& window, uint64_t p) {
  std::vector<OpenStyleTag> stack;
  if (!window.text) return stack;
  const std::string_view text = *window.text;
  uint64_t overflow = 0;
  for (const auto& ev : window.events) {
    if (ev.kind != md::EventKind::html && ev.kind != md::EventKind::inline_html) continue;
    if (ev.start >= p) break;
    const uint64_t scan_end = std::min<uint64_t>({ev.end, p, text.size()});
    for (uint64_t i = ev.start; i < scan_end;) {
      if (text[i] != '<') {
        ++i;
        continue;
      }
      if (text.substr(i, scan_end - i).starts_with("<!--")) {
        const size_t close = text.substr(0, scan_end).find("-->", i + 4);
        i = close == std::string_view::npos ? scan_end : close + 3;
        continue;
      }
      auto tag = syntax::parse_html_tag(text, i);
      if (!tag || tag->end > scan_end) {
        ++i;
        continue;
      }
      if ((tag->name == "span" || tag->name == "font") && !tag->self_closing) {
        if (!tag->closing) {
          if (stack.size() < kOpenStyleTagLimit && overflow == 0)
            stack.push_back({tag->name, i, tag->end});
          else if (overflow < UINT64_MAX)
            ++overflow;
        } else if (overflow > 0) {
          --overflow;
        } else {
          for (auto it = stack.rbegin(); it != stack.rend(); ++it)
            if (it->name == tag->name) {
              stack.erase(std::next(it).base());
              break;
            }
        }
      }
      i = tag->end;
    }
  }
  return stack;
}

std::string rendered_text(const parse::ParsedWindow& w, uint64_t s, uint64_t e) {
  std::string out;
  if (!w.text) return out;
  const std::string_view text = *w.text;
  std::set<uint64_t> blocks_done;
  bool after_marker = false;  // the previous event written was a task box
  for (const auto& ev : w.events) {
    if (!overlaps(ev.start, ev.end, s, e)) continue;
    const bool just_marked = std::exchange(after_marker, false);
    switch (ev.kind) {
      case md::EventKind::start:
        // A block starts a line of its own after the text before it: a list nested in an item,
        // a paragraph after an HTML block's summary.
        if ((ev.tag == md::Tag::list || ev.tag == md::Tag::item || ev.tag == md::Tag::paragraph ||
             ev.tag == md::Tag::heading) &&
            ev.start >= s && !out.empty())
          end_line(out);
        break;
      case md::EventKind::end:
        switch (ev.tag) {
          case md::Tag::paragraph:
          case md::Tag::heading:
          case md::Tag::code_block:
          case md::Tag::item:
          case md::Tag::table_row:
            if (ev.end < e) end_line(out);
            break;
          case md::Tag::table_cell:
            if (ev.end < e) out += '\t';
            break;
          default: break;
        }
        break;
      case md::EventKind::text: {
        const std::string_view source = text.substr(ev.start, ev.end - ev.start);
        // Code block text keeps the source's CR LF; the rendered text has LF, as elsewhere.
        const std::string shown = folded_line_ends(ev.text);
        const size_t at = out.size();
        for (const auto& seg : inline_commands::crlf_offset_map(shown, source, ev.start)) {
          const uint64_t from = std::max(seg.source_start, s), to = std::min(seg.source_end, e);
          if (from >= to) continue;
          if (seg.exact)
            out.append(shown, seg.normalized_start + (from - seg.source_start), to - from);
          else
            out.append(shown, seg.normalized_start, seg.normalized_end - seg.normalized_start);
        }
        // The parser leaves the space after a task box in the item's text; the box's glyph brings its own.
        if (just_marked && out.size() > at && out[at] == ' ') out.erase(at, 1);
        break;
      }
      case md::EventKind::code:
      case md::EventKind::inline_math:
      case md::EventKind::display_math: {
        auto mark = std::find_if(w.marks.begin(), w.marks.end(), [&](const InlineMark& m) {
          return m.open_start == ev.start && m.close_end == ev.end;
        });
        if (mark == w.marks.end()) {
          out += ev.text;
        } else {
          const uint64_t from = std::max(mark->content_start, s), to = std::min(mark->content_end, e);
          if (from < to) out.append(text.substr(from, to - from));
        }
        break;
      }
      case md::EventKind::html: {
        for (const auto& block : w.html_tables) {
          if (!overlaps(block.start, block.end, ev.start, ev.end) || !blocks_done.insert(block.start).second) continue;
          write_html_block(out, text, w, block, s, e);
        }
        // Every table the line belongs to, once: a selection may begin on a later line of it.
        for (const auto& table : w.html_grids) {
          if (!overlaps(table.start, table.end, ev.start, ev.end) || inside_block(w, table) ||
              !blocks_done.insert(table.start).second)
            continue;
          const html_table::SemanticCell* previous = nullptr;
          for (const auto& cell : table.cells) {
            if (!overlaps(cell.element_start, cell.element_end, s, e)) continue;
            if (previous) out += cell.row == previous->row ? '\t' : '\n';
            append_cell_runs(out, text, cell, s, e, false);
            previous = &cell;
          }
        }
        break;
      }
      case md::EventKind::inline_html:
        if (syntax::ascii_lowercase(ev.text).starts_with("<br")) out += '\n';
        break;
      case md::EventKind::footnote_reference: out += "[" + ev.text + "]"; break;
      case md::EventKind::soft_break:
      case md::EventKind::hard_break: out += '\n'; break;
      case md::EventKind::rule: break;
      case md::EventKind::task_list_marker:
        out += ev.flag ? "☑ " : "☐ ";
        after_marker = true;
        break;
    }
  }
  return out;
}

namespace {

struct LineSpan {
  uint64_t start = 0, end = 0;  // end before the line's "\n"
};

LineSpan line_around(std::string_view text, uint64_t p) {
  const size_t found = p == 0 ? std::string_view::npos : text.find_last_of('\n', p - 1);
  const uint64_t ls = found == std::string_view::npos ? 0 : found + 1;
  return {ls, std::min<uint64_t>(text.find('\n', ls), text.size())};
}

// A line of link reference definitions: not blank and met by no event (the view shows no
// definition, and no block holds one outside containers).
bool definition_line(const parse::ParsedWindow& window, LineSpan line) {
  const std::string_view text = *window.text;
  const std::string_view body = text.substr(line.start, line.end - line.start);
  if (syntax::trim_unicode_space(body).empty()) return false;
  return std::none_of(window.events.begin(), window.events.end(),
                      [&](const WindowEvent& ev) { return ev.start < line.end && line.start < ev.end; });
}

// A definition's first line starts with its label; a title may follow on lines of its own.
bool starts_definition(std::string_view text, LineSpan line) {
  const std::string_view body = text.substr(line.start, line.end - line.start);
  const size_t lead = body.find_first_not_of(' ');
  return lead != std::string_view::npos && lead <= 3 && body[lead] == '[';
}

// An end inside a reference definition takes the definition whole: cut, its label or address
// would read as text (the view shows neither).
std::pair<uint64_t, uint64_t> ends_outside_definitions(const parse::ParsedWindow& window, uint64_t s, uint64_t e) {
  const std::string_view text = *window.text;
  if (s < e) {
    LineSpan line = line_around(text, s);
    if (line.start < s && s < line.end && definition_line(window, line)) {
      while (!starts_definition(text, line) && line.start > 0) {
        const LineSpan before = line_around(text, line.start - 1);
        if (!definition_line(window, before)) break;
        line = before;
      }
      s = line.start;
    }
  }
  if (s < e && e < text.size()) {
    LineSpan line = line_around(text, e);
    if (line.start < e && e < line.end && definition_line(window, line)) {
      while (line.end < text.size()) {
        const LineSpan after = line_around(text, line.end + 1);
        if (starts_definition(text, after) || !definition_line(window, after)) break;
        line = after;
      }
      e = line.end;
    }
  }
  return {s, e};
}

bool void_element(std::string_view name) {
  for (std::string_view v : {"br", "hr", "col", "img", "wbr", "area", "base", "link", "meta", "embed", "input",
                             "param", "source", "track"})
    if (name == v) return true;
  return false;
}

// A tag or comment of a raw HTML block.
struct HtmlPiece {
  uint64_t start = 0, end = 0;
  bool comment = false;
  bool closing = false;
  bool opens = false;  // an element that stays open until its closer
  std::string name;
};

std::vector<HtmlPiece> html_pieces(std::string_view text, uint64_t from, uint64_t to) {
  std::vector<HtmlPiece> out;
  to = std::min<uint64_t>(to, text.size());
  for (uint64_t i = from; i < to;) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    if (text.substr(i, to - i).starts_with("<!--")) {
      const size_t close = text.substr(0, to).find("-->", i + 4);
      const uint64_t end = close == std::string_view::npos ? to : close + 3;
      out.push_back({i, end, true, false, false, {}});
      i = end;
      continue;
    }
    auto tag = syntax::parse_html_tag(text, i);
    if (!tag || tag->end > to) {
      ++i;
      continue;
    }
    out.push_back({i, tag->end, false, tag->closing, !tag->closing && !tag->self_closing && !void_element(tag->name),
                   tag->name});
    i = tag->end;
  }
  return out;
}

bool table_element(std::string_view name) {
  for (std::string_view t : {"table", "caption", "colgroup", "thead", "tbody", "tfoot", "tr", "td", "th"})
    if (name == t) return true;
  return false;
}

// The elements of an HTML block open at p. Spans and fonts are left to open_style_tags_at, and
// a table's own elements are not reopened: a copy from inside a cell is that cell's content,
// as the cell copy writes it.
std::vector<const HtmlPiece*> html_open_at(const std::vector<HtmlPiece>& pieces, uint64_t p) {
  std::vector<const HtmlPiece*> stack;
  for (const auto& piece : pieces) {
    if (piece.end > p) break;
    if (piece.comment || piece.name == "span" || piece.name == "font" || table_element(piece.name)) continue;
    if (piece.opens) {
      if (stack.size() < kOpenStyleTagLimit) stack.push_back(&piece);
    } else if (piece.closing) {
      for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        if ((*it)->name == piece.name) {
          stack.erase(std::next(it).base(), stack.end());
          break;
        }
    }
  }
  return stack;
}

// Ends inside a raw HTML block: an end inside a tag leaves that tag out (its attributes would
// read as text), one inside a comment takes the comment whole; the copy then opens the block's
// elements open at its start and closes those open at its end, so it keeps their structure.
struct HtmlEnds {
  uint64_t s = 0, e = 0;
  std::string open, close;
};

// The raw lines of an HTML block, lines next to each other joined (a tag may go on over
// several). A block such as "details" may hold Markdown, whose autolinks are no tags and which
// a reopened element would turn into raw HTML.
std::vector<std::pair<uint64_t, uint64_t>> raw_runs(const parse::ParsedWindow& window, const WindowNode& node) {
  const std::string_view text = *window.text;
  std::vector<std::pair<uint64_t, uint64_t>> raw;
  for (const auto& ev : window.events) {
    if (ev.kind != md::EventKind::html || ev.start < node.start || ev.end > node.end) continue;
    const bool joins = !raw.empty() && raw.back().second <= ev.start &&
                       syntax::trim_unicode_space(text.substr(raw.back().second, ev.start - raw.back().second)).empty();
    if (joins)
      raw.back().second = std::max(raw.back().second, ev.end);
    else
      raw.emplace_back(ev.start, ev.end);
  }
  return raw;
}

bool in_raw(const WindowNode& node, const std::vector<std::pair<uint64_t, uint64_t>>& raw, uint64_t p) {
  return node.start < p && p < node.end &&
         std::any_of(raw.begin(), raw.end(), [&](const auto& r) { return r.first <= p && p <= r.second; });
}

HtmlEnds html_block_ends(const parse::ParsedWindow& window, uint64_t s, uint64_t e) {
  const std::string_view text = *window.text;
  HtmlEnds out{s, e, {}, {}};
  for (const auto& node : window.nodes) {
    if (node.kind != "html" || !(node.start < e && s < node.end)) continue;
    const auto raw = raw_runs(window, node);
    std::vector<HtmlPiece> pieces;
    for (const auto& r : raw) {
      auto found = html_pieces(text, r.first, r.second);
      pieces.insert(pieces.end(), found.begin(), found.end());
    }
    const bool holds_start = in_raw(node, raw, out.s), holds_end = in_raw(node, raw, out.e);
    if (!holds_start && !holds_end) continue;
    for (const auto& piece : pieces) {
      if (holds_start && piece.start < out.s && out.s < piece.end) out.s = piece.comment ? piece.start : piece.end;
      if (holds_end && piece.start < out.e && out.e < piece.end) out.e = piece.comment ? piece.end : piece.start;
    }
    // Indented raw lines at the copy's start would read as code.
    if (holds_start)
      while (out.s < out.e && (text[out.s] == ' ' || text[out.s] == '\t' || text[out.s] == '\n' || text[out.s] == '\r'))
        ++out.s;
    if (out.s >= out.e) return {s, s, {}, {}};
  }
  return out;
}

// The elements of the raw HTML around s and e: opened in front of the copy, closed after it.
void html_block_context(const parse::ParsedWindow& window, HtmlEnds& out) {
  const std::string_view text = *window.text;
  for (const auto& node : window.nodes) {
    if (node.kind != "html" || !(node.start < out.e && out.s < node.end)) continue;
    const auto raw = raw_runs(window, node);
    std::vector<HtmlPiece> pieces;
    for (const auto& r : raw) {
      auto found = html_pieces(text, r.first, r.second);
      pieces.insert(pieces.end(), found.begin(), found.end());
    }
    if (in_raw(node, raw, out.s))
      for (const HtmlPiece* piece : html_open_at(pieces, out.s))
        out.open.append(text.substr(piece->start, piece->end - piece->start));
    if (in_raw(node, raw, out.e)) {
      const auto open = html_open_at(pieces, out.e);
      for (auto it = open.rbegin(); it != open.rend(); ++it) out.close += "</" + (*it)->name + ">";
    }
  }
}

// A copy that starts inside a code block keeps it code: an indented block's indent goes in
// front of the first cut line, a fenced block's opening fence in front and its fence after.
struct CodeEnds {
  uint64_t s = 0, e = 0;
  std::string open, close;
};

CodeEnds code_block_ends(const parse::ParsedWindow& window, uint64_t s, uint64_t e) {
  const std::string_view text = *window.text;
  CodeEnds out{s, e, {}, {}};
  // An end on the opening fence line leaves the block out: its info string is not shown.
  for (const auto& ev : window.events)
    if (ev.is_start(md::Tag::code_block) && ev.flag && ev.start < e && e <= line_around(text, ev.start).end &&
        s <= ev.start)
      out.e = std::max(s, ev.start);
  for (const auto& ev : window.events) {
    if (!ev.is_start(md::Tag::code_block) || !(ev.start < s && s < ev.end)) continue;
    const LineSpan first = line_around(text, ev.start);
    if (ev.flag) {
      const std::string_view fence_line = text.substr(first.start, first.end - first.start);
      const size_t lead = fence_line.find_first_not_of(' ');
      if (lead == std::string_view::npos) break;
      const size_t run = fence_line.find_first_not_of(fence_line[lead], lead);
      const std::string fence(fence_line.substr(lead, (run == std::string_view::npos ? fence_line.size() : run) - lead));
      if (s <= first.end) {
        out.s = first.start;  // a cut info string would read as code
        if (e <= first.end) {
          out.e = out.s;
          break;
        }
      } else {
        out.open = std::string(fence_line) + "\n";
        if (out.s != line_around(text, out.s).start) out.open += std::string(lead, ' ');
      }
      const LineSpan last = line_around(text, ev.end > 0 ? ev.end - 1 : 0);
      const std::string_view last_line = text.substr(last.start, last.end - last.start);
      const bool closed = last.start > first.start && syntax::trim_unicode_space(last_line).starts_with(fence);
      if (e < (closed ? last.start : ev.end)) out.close = (text.substr(0, e).ends_with('\n') ? "" : "\n") + fence;
    } else {
      const LineSpan line = line_around(text, s);
      const std::string_view indent = text.substr(line.start, std::min<uint64_t>(4, s - line.start));
      if (indent.find_first_not_of(' ') != std::string_view::npos) break;  // inside a container
      if (s - line.start <= 4)
        out.s = line.start;
      else
        out.open = "    ";
    }
    break;
  }
  return out;
}

// Ends that fall inside a construct's own syntax (a drag over a revealed link address, a start
// between the two stars of "**") move to the edge of its content, so the copy writes that
// syntax once: the marks' closers and openers are added whole below.
std::pair<uint64_t, uint64_t> ends_outside_syntax(const parse::ParsedWindow& window, uint64_t s, uint64_t e) {
  for (bool moved = true; moved;) {
    moved = false;
    auto move = [&](uint64_t& end, uint64_t to) {
      moved = moved || end != to;
      end = to;
    };
    for (const auto& m : window.marks) {
      if (m.open_start < s && s < m.content_start && m.content_start <= e) move(s, m.content_start);
      if (m.content_end < e && e < m.close_end && s <= m.content_end) move(e, m.content_end);
      // A start in a closer or an end in an opener leaves that construct out of the copy.
      if (m.content_end <= s && s < m.close_end && s < e) move(s, std::min(m.close_end, e));
      if (m.open_start < e && e <= m.content_start && s < e) move(e, std::max(m.open_start, s));
    }
    // An end inside an inline tag leaves the tag out: its rest would read as text.
    for (const auto& ev : window.events) {
      if (ev.kind != md::EventKind::inline_html) continue;
      if (ev.start < s && s < ev.end) move(s, std::min(ev.end, e));
      if (ev.start < e && e < ev.end) move(e, std::max(ev.start, s));
    }
    // An image is one piece: an end inside its syntax takes it whole.
    for (const auto& ev : window.events) {
      if (!ev.is_start(md::Tag::image)) continue;
      if (ev.start < s && s < ev.end && ev.start < e) move(s, ev.start);
      if (ev.start < e && e < ev.end && s < ev.end) move(e, ev.end);
    }
  }
  return {s, e};
}

// The list and quote markers of the line a copy starts on, when it starts after them: the
// copied lines keep the structure they had ("219. " cannot interrupt a paragraph, so a copy
// from inside item 218 would otherwise turn the next items into text).
std::string container_lead(std::string_view text, uint64_t s) {
  const size_t found = s == 0 ? std::string_view::npos : text.find_last_of('\n', s - 1);
  const uint64_t ls = found == std::string_view::npos ? 0 : found + 1;
  const size_t le = std::min(text.find('\n', ls), text.size());
  const uint64_t at = ls + commands::line_markers_end(text.substr(ls, le - ls));
  return at > ls && at <= s ? std::string(text.substr(ls, at - ls)) : std::string();
}

// The definitions of the reference links the copy holds, as lines to append, unless the copy
// already holds them.
std::string reference_definitions(const parse::ParsedWindow& window, uint64_t s, uint64_t e, std::string_view copy) {
  const std::string_view text = *window.text;
  std::set<std::string> seen;
  std::string out;
  for (const auto& m : window.marks) {
    if (m.format != InlineFormat::Link || !(m.content_start < e && s < m.content_end)) continue;
    const std::string_view closer = text.substr(m.close_start, m.close_end - m.close_start);
    if (!closer.starts_with("]") || closer.starts_with("](")) continue;
    // "[text][label]", "[text][]" and "[text]": the label is the bracket after, else the text.
    std::string_view label = text.substr(m.content_start, m.content_end - m.content_start);
    if (closer.size() > 3 && closer[1] == '[') label = closer.substr(2, closer.size() - 3);
    const std::string key = md::normalize_label(label);
    if (key.empty() || !seen.insert(key).second) continue;
    std::optional<std::pair<std::string, std::string>> found;
    if (auto it = window.context.definitions.find(key); it != window.context.definitions.end()) found = it->second;
    for (size_t at = 0; !found && at < text.size();) {
      const size_t end = std::min(text.find('\n', at), text.size());
      const std::string_view line = text.substr(at, end - at);
      at = end + 1;
      const size_t lead = line.find_first_not_of(' ');
      if (lead == std::string_view::npos || lead > 3 || line[lead] != '[') continue;
      const size_t close = line.find("]:", lead);
      if (close == std::string_view::npos || md::normalize_label(line.substr(lead + 1, close - lead - 1)) != key) continue;
      const std::string_view rest = syntax::trim_unicode_space(line.substr(close + 2));
      if (!rest.empty()) found = std::pair<std::string, std::string>{std::string(rest), ""};
    }
    if (!found) continue;
    std::string line = "[" + std::string(label) + "]: " + found->first;
    if (!found->second.empty()) line += " \"" + found->second + "\"";
    if (copy.find(line) != std::string_view::npos) continue;
    out += "\n" + line;
  }
  return out.empty() ? out : "\n" + out;
}

}  // namespace

host::EditResult<RichCopy> copy_selection_rich(const parse::ParsedWindow& window, uint64_t s, uint64_t e,
                                               bool markdown) {
  if (!window.text || s > e || e > window.text->size()) return EditWindowError::range();
  const std::string_view text = *window.text;
  if (!on_boundary(text, s) || !on_boundary(text, e)) return EditWindowError::range();
  std::tie(s, e) = ends_outside_definitions(window, s, e);
  HtmlEnds html = html_block_ends(window, s, e);
  std::tie(html.s, html.e) = ends_outside_syntax(window, html.s, html.e);
  html_block_context(window, html);
  std::tie(s, e) = std::pair{html.s, html.e};
  const CodeEnds code = code_block_ends(window, s, e);
  s = code.s;
  e = code.e;
  std::string prefix = container_lead(text, s) + html.open + code.open, suffix;
  for (const auto& tag : open_style_tags_at(window, s)) prefix.append(text.substr(tag.start, tag.end - tag.start));
  const auto closing = open_style_tags_at(window, e);
  for (auto it = closing.rbegin(); it != closing.rend(); ++it) suffix += "</" + it->name + ">";
  // The marks come ordered by open start, then close end descending: outer before inner.
  std::string closers;
  for (const auto& m : window.marks) {
    if (!(m.content_start < e && s < m.content_end)) continue;
    if (m.open_start < s && m.content_end >= s) prefix.append(text.substr(m.open_start, m.open_end - m.open_start));
    if (m.content_start <= e && e < m.close_end)
      closers.insert(0, text.substr(m.close_start, m.close_end - m.close_start));
  }
  std::string selection = prefix;
  selection.append(text.substr(s, e - s));
  selection += closers;
  selection += suffix;
  selection += html.close;
  selection += code.close;
  selection += reference_definitions(window, s, e, selection);
  RichCopy copy;
  copy.html = markdown_to_html(selection);
  copy.plain = markdown ? std::move(selection) : rendered_text(window, s, e);
  return copy;
}

host::EditStatus join_window_copy(RichCopy& joined, const RichCopy& part, bool more, bool markdown) {
  joined.plain += part.plain;
  joined.html += part.html;
  if (joined.plain.size() + joined.html.size() > kCopyBudget) return EditWindowError::unsupported(kCopyBudgetMessage);
  if (more && !markdown) end_line(joined.plain);
  return {};
}

host::EditResult<RichCopy> copy_window_selection(const session_calls::SessionContext& ctx,
                                                 const framework::CancelToken& token, uint64_t revision, uint64_t a,
                                                 uint64_t b, bool markdown) {
  RichCopy joined;
  while (a < b) {
    if (token.cancelled()) return EditWindowError::stale();
    auto id = session_window::locate_target(ctx, token, revision, false, 0);
    if (!id) return id.error();
    auto built = session_window::build_window(ctx, token, revision, a, false, 0, std::move(*id));
    if (!built) return built.error();
    const uint64_t window_start = built->source.from, window_end = built->source.to;
    if (a < window_start || window_end <= a) return EditWindowError::range();
    const uint64_t generation = built->identity.index_generation;
    auto model = template_projection::reparse_window(std::move(built->source), "clipboard", generation, {},
                                                     built->metadata.value_or(session_window::WindowMetadata{}));
    if (!model) return model.error();
    if ((*model)->metadata.source_range || !(*model)->parsed)
      return EditWindowError::context(kIncompleteStructureMessage);
    const uint64_t stop = std::min(b, window_end);
    auto part = copy_selection_rich(*(*model)->parsed, a - window_start, stop - window_start, markdown);
    if (!part) return part.error();
    if (auto joinedok = join_window_copy(joined, *part, window_end < b, markdown); !joinedok) return joinedok.error();
    a = stop;
  }
  return joined;
}

}  // namespace kova::clipboard_content
