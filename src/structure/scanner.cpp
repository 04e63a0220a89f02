#include "structure/scanner.h"

#include <algorithm>
#include <array>
#include <deque>

#include "structure/fragments.h"
#include "structure/parser.h"
#include "common/syntax.h"
#include "tables/table_limits.h"
#include "text_document/utf8_check.h"

namespace kova::structure_index {

using records::Block;

namespace {

enum class Step { go_on, wait };

struct FenceLine {
  char ch;
  uint64_t run;
  bool empty_info;
};

std::optional<FenceLine> fence_line(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && i < 3 && line[i] == ' ') ++i;
  if (i >= line.size() || (line[i] != '`' && line[i] != '~')) return std::nullopt;
  char ch = line[i];
  std::size_t run = 0;
  while (i + run < line.size() && line[i + run] == ch) ++run;
  if (run < 3) return std::nullopt;
  std::string_view info = line.substr(i + run);
  while (!info.empty() && (info.back() == '\n' || info.back() == '\r')) info.remove_suffix(1);
  return FenceLine{ch, run, syntax::trim_unicode_space(info).empty()};
}

// Back to a character boundary, and before a CR that an LF follows.
std::size_t boundary_before(std::string_view buf, std::size_t at) {
  at = utf8::start_at_or_before(buf, at);
  if (at > 0 && at < buf.size() && buf[at - 1] == '\r' && buf[at] == '\n') --at;
  return at;
}

// A Markdown blank line: spaces and tabs only.
bool blank_line(std::string_view line) { return line.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// The line at `from` with its line break (CR LF counts once).
std::string_view line_with_break(std::string_view text, std::size_t from) {
  std::size_t e = text.find_first_of("\r\n", from);
  if (e == std::string_view::npos) return text.substr(from);
  e += (text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n') ? 2 : 1;
  return text.substr(from, e - from);
}

// The whole blank lines the text begins with.
std::size_t blank_lead(std::string_view text) {
  std::size_t lead = 0;
  while (lead < text.size()) {
    std::string_view line = line_with_break(text, lead);
    if (line.find_first_of("\r\n") == std::string_view::npos || !blank_line(line)) break;
    lead += line.size();
  }
  return lead;
}

// The level of a setext underline, or 0.
int setext_level(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && i < 3 && line[i] == ' ') ++i;
  if (i >= line.size() || (line[i] != '=' && line[i] != '-')) return 0;
  const char ch = line[i];
  while (i < line.size() && line[i] == ch) ++i;
  return blank_line(line.substr(i)) ? (ch == '=' ? 1 : 2) : 0;
}

// Whether the parser, reading `line` after `context` (the first lines of a
// top-level block of `kind`), still takes it into that block.
bool continues_block(std::string_view context, std::string_view line, std::string_view kind) {
  std::string text(context);
  text.append(line);
  auto fragments = classify_block(text, false);
  return fragments.size() == 1 && fragments.front().kind == kind;
}

// Whether a paragraph goes on with the line (read by its first bytes).
bool continues_paragraph(std::string_view line) {
  std::string probe(line.substr(0, boundary_before(line, 4096)));
  probe += '\n';
  return continues_block("x\n", probe, "paragraph_open");
}

// The line that ends the HTML blocks that do not end at a blank line holds
// this text (the raw-text elements are told apart by name elsewhere).
std::optional<std::string> html_end_marker(std::string_view lowered) {
  if (lowered.rfind("<!--", 0) == 0) return "-->";
  if (lowered.rfind("<?", 0) == 0) return "?>";
  if (lowered.rfind("<![cdata[", 0) == 0) return "]]>";
  if (lowered.size() > 2 && lowered[0] == '<' && lowered[1] == '!' && lowered[2] >= 'a' && lowered[2] <= 'z') return ">";
  return std::nullopt;
}

// The line with `columns` columns of indentation taken off (a tab reaches the
// next multiple of four, counted from `column`); nullopt when it is indented less.
std::optional<std::string> take_columns(std::string_view line, std::size_t columns, std::size_t column = 0) {
  const std::size_t goal = column + columns;
  std::size_t i = 0;
  while (column < goal) {
    if (i < line.size() && line[i] == ' ') {
      ++column;
    } else if (i < line.size() && line[i] == '\t') {
      column = (column / 4 + 1) * 4;
    } else {
      return std::nullopt;
    }
    ++i;
  }
  return std::string(column - goal, ' ') + std::string(line.substr(i));
}

// Where a list item's content starts on its marker line, or nullopt.
std::optional<std::size_t> item_content(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && i < 3 && line[i] == ' ') ++i;
  if (i >= line.size()) return std::nullopt;
  if (line[i] == '-' || line[i] == '+' || line[i] == '*') {
    ++i;
  } else {
    const std::size_t digits = i;
    while (i < line.size() && i - digits < 9 && line[i] >= '0' && line[i] <= '9') ++i;
    if (i == digits || i >= line.size() || (line[i] != '.' && line[i] != ')')) return std::nullopt;
    ++i;
  }
  std::string_view rest = line.substr(i);
  if (blank_line(rest)) return i + 1;
  std::size_t spaces = 0;
  while (spaces < rest.size() && rest[spaces] == ' ') ++spaces;
  if (spaces == 0) return rest[0] == '\t' ? std::optional<std::size_t>(i + 1) : std::nullopt;
  return spaces > 4 ? i + 1 : i + spaces;
}

}  // namespace

struct PageScanner::Inner {
  enum class Kind { quote, item, footnote, as_is };
  Inner(Kind kind, const PageScanner& outer)
      : kind(kind), depth(outer.depth + 1), version(outer.version),
        details_as_html(outer.details_as_html || kind == Kind::as_is) {
    restart();
  }

  void restart() {
    scanner = PageScanner(version);
    scanner.depth = depth;
    scanner.details_as_html = details_as_html;
    text.clear();
    fed = 0;
    lines.clear();
    taken.clear();
  }

  Kind kind;
  int depth;
  uint64_t version;
  bool details_as_html;
  PageScanner scanner;
  std::string text;  // not handed to the scanner yet
  uint64_t fed = 0;  // bytes handed to the scanner
  // Where each line within starts: its byte there, and its byte and line in the document.
  std::deque<std::array<uint64_t, 3>> lines;
  std::size_t indent = 0;  // a list item's or footnote's content column, once its first line is seen
  std::map<std::string, std::size_t> taken;  // headings already taken, by block id
  bool failed = false;
};

namespace {

// Nesting deeper than this is scanned for no headings within.
constexpr int kMaxInnerDepth = 8;

// A line that carries a quote's marker, or a list item's or footnote's indentation or marker.
bool marked_for_container(std::string_view kind, std::string_view line) {
  if (kind == "blockquote_open" || kind == "callout_open") {
    std::size_t i = 0;
    while (i < line.size() && i < 3 && line[i] == ' ') ++i;
    return i < line.size() && line[i] == '>';
  }
  return !line.empty() && (line[0] == ' ' || line[0] == '\t' || item_content(line));
}

// Blocks whose text within is scanned for headings when they outgrow the window.
bool container_kind(std::string_view kind) {
  return kind == "blockquote_open" || kind == "callout_open" || kind == "bullet_list_open" ||
         kind == "ordered_list_open" || kind == "footnote_def_open";
}

class Scan {
 public:
  Scan(PageScanner& s, bool last) : s_(s), last_(last) {}

  std::optional<std::string> run() {
    while (!s_.pending_text().empty()) {
      auto step = s_.mode == PageScanner::Mode::semantic ? semantic_step() : raw_step();
      if (!step) return error_;
      if (*step == Step::wait) return std::nullopt;
    }
    s_.ended = last_;
    if (last_ && s_.inner) finish_inner();
    return std::nullopt;
  }

  PageCuts result() {
    out_.next_byte = s_.next_byte;
    out_.ended = s_.ended;
    return std::move(out_);
  }

 private:
  std::optional<Step> fail(std::string_view message) {
    error_ = std::string(message);
    return std::nullopt;
  }

  void consume(std::size_t n) {
    std::string_view gone = s_.pending_text().substr(0, n);
    s_.next_byte += n;
    s_.next_line += count_line_breaks(gone);
    s_.buffer_start += n;
    s_.last_cut = 0;
    s_.table.reset();
  }

  // The columns of a delimiter row: its cells between pipes, an outer pipe on either side left out.
  static uint64_t delimiter_columns(std::string_view line) {
    std::string_view t = syntax::trim_unicode_space(line);
    if (!t.empty() && t.front() == '|') t.remove_prefix(1);
    if (!t.empty() && t.back() == '|') t.remove_suffix(1);
    return static_cast<uint64_t>(std::count(t.begin(), t.end(), '|')) + 1;
  }

  // A table longer than the window, from its first line at `start`: its head
  // and delimiter rows are the context each later line is read after. False
  // when it is beyond the table limits from the start.
  bool begin_table(std::string_view buf, std::size_t start) {
    std::string_view head = line_with_break(buf, start);
    if (head.empty() || head.find_first_of("\r\n") == std::string_view::npos) return false;
    std::string_view delimiter = line_with_break(buf, start + head.size());
    if (delimiter.find_first_of("\r\n") == std::string_view::npos) return false;
    if (delimiter_columns(delimiter) > table_limits::kMostColumns) return false;
    PageScanner::TableScan t;
    t.context.assign(head);
    t.context.append(delimiter);
    t.start = start;
    t.at = start + head.size() + delimiter.size();
    t.rows = 1;
    s_.table = std::move(t);
    return true;
  }

  // Reads the table on line by line. The table and the blank lines after it
  // become one piece, cut before the next block; wait while the text read so
  // far cannot show where it ends; nullopt once it is beyond the table limits
  // (the caller then treats it as any construct too long for the window).
  std::optional<Step> table_step() {
    std::string_view buf = s_.pending_text();
    auto& t = *s_.table;
    while (true) {
      if (t.at - t.start > table_limits::kMostBytes) return std::nullopt;
      if (t.at >= buf.size()) {
        if (!last_) return Step::wait;
        break;
      }
      std::string_view line = line_with_break(buf, t.at);
      const bool whole = line.find_first_of("\r\n") != std::string_view::npos &&
                         !(line.back() == '\r' && t.at + line.size() == buf.size() && !last_);
      if (!whole && !last_) return Step::wait;
      if (blank_line(line)) {
        t.ended = true;
      } else if (t.ended) {
        break;
      } else {
        std::string probe(line);
        if (probe.back() != '\n' && probe.back() != '\r') probe += '\n';
        if (!continues_block(t.context, probe, "table_open")) break;
        if (++t.rows > table_limits::kMostRows) return std::nullopt;
      }
      t.at += line.size();
    }
    const std::size_t cut = t.at;
    if (cut > t.start + table_limits::kMostBytes) return std::nullopt;
    PagePiece piece;
    piece.text.assign(buf.substr(0, cut));
    piece.at_start = s_.next_byte == 0;
    piece.version = s_.version;
    piece.byte = s_.next_byte;
    piece.line = s_.next_line;
    out_.items.emplace_back(std::move(piece));
    consume(cut);
    return Step::go_on;
  }

  std::optional<Step> semantic_step() {
    if (s_.table) {
      if (auto step = table_step()) return step;
      // Beyond the limits: read again as a construct too long for the window.
      s_.table.reset();
      s_.table_refused = true;
    }
    std::string_view buf = s_.pending_text();
    const bool longer = buf.size() > s_.window;
    std::size_t limit = boundary_before(buf, std::min<std::size_t>(buf.size(), s_.window));
    const bool cut_needed = longer || !last_;
    std::size_t candidate = limit;
    if (cut_needed) {
      std::size_t brk = buf.substr(0, limit).find_last_of("\r\n");
      if (brk == std::string_view::npos) {
        candidate = 0;
      } else {
        candidate = buf[brk] == '\n' ? brk + 1 : brk;
      }
    }
    if (!last_ && !longer && candidate == s_.last_cut) return Step::wait;
    s_.last_cut = candidate;
    const bool at_start = s_.next_byte == 0;
    std::vector<StructureFragment> fragments;
    uint64_t cut = cut_needed ? safe_cut_point(buf.substr(0, candidate), at_start, fragments) : candidate;
    // Blank lines in front of the only fragment belong to it: they are no
    // place to cut (the whole text parsed at once gives them to it too).
    if (cut_needed && cut != 0 && blank_line(buf.substr(0, cut))) cut = 0;
    bool classified = cut_needed && cut != 0;
    if (cut == 0) {
      if (!longer) return Step::wait;
      std::string_view head = buf.substr(0, candidate);
      const std::size_t lead = blank_lead(head);
      cut = last_list_item_start(head.substr(lead));
      if (cut != 0) cut += lead;
      classified = false;
      std::vector<StructureFragment> head_fragments;
      if (cut == 0) {
        head_fragments = classify_block(head, at_start);
        cut = unclosed_toc_end(head, head_fragments);
      }
      // Headings end with their line: the text after them, however long its
      // first line, cannot change them.
      if (cut == 0 && !head_fragments.empty() &&
          std::all_of(head_fragments.begin(), head_fragments.end(),
                      [](const StructureFragment& f) { return f.kind == "heading_open" || f.kind == "hr"; })) {
        cut = candidate;
      }
      // A table goes on to its end while it keeps within the table limits.
      if (cut == 0 && !s_.table_refused && head_fragments.size() == 1 && head_fragments.front().kind == "table_open" &&
          begin_table(buf, head_fragments.front().start)) {
        if (auto step = table_step()) return step;
        s_.table.reset();
      }
      s_.table_refused = false;
      if (cut == 0) {
        enter_raw(candidate, head_fragments);
        if (candidate == 0 || !closes_only_before_a_block()) return Step::go_on;
        // A line too long for any window follows: the construct before it is
        // cut there, so that the line alone becomes raw and what follows it is
        // parsed again, instead of one raw block that a blank line ends or not
        // depending on where the pages fall.
        auto long_line = starts_with_long_line(buf.substr(candidate));
        if (!long_line) {
          leave_raw();
          return Step::wait;
        }
        if (!*long_line) return Step::go_on;
        // A paragraph goes on over the long line, which a setext underline
        // may then make the last line of a heading: one raw paragraph.
        // A container goes on over a line marked or indented as its own: the
        // scan of its text within reads the line.
        if (container_kind(s_.raw_kind) && marked_for_container(s_.raw_kind, buf.substr(candidate))) {
          return Step::go_on;
        }
        if (s_.raw_kind == "paragraph_open" && continues_paragraph(buf.substr(candidate))) return Step::go_on;
        leave_raw();
        cut = candidate;
        // A paragraph at the end of what is cut goes on over the line: it is
        // left for the next step, which reads the two together.
        if (!head_fragments.empty() && head_fragments.back().kind == "paragraph_open" &&
            head_fragments.back().start > 0 && continues_paragraph(buf.substr(candidate))) {
          cut = head_fragments.back().start;
        }
      }
    }
    if (cut > kSemanticWindow) return fail(kFragmentTooLarge);
    // The piece is parsed later, maybe on another thread: its parse needs nothing of what the
    // scan decides after it.
    PagePiece piece;
    piece.text.assign(buf.substr(0, cut));
    if (classified) piece.fragments = std::move(fragments);
    piece.classified = classified;
    piece.at_start = at_start;
    piece.version = s_.version;
    piece.byte = s_.next_byte;
    piece.line = s_.next_line;
    out_.items.emplace_back(std::move(piece));
    consume(cut);
    return Step::go_on;
  }

  // Where the lowercased text after its leading whitespace starts.
  static std::size_t raw_lead(std::string_view head) {
    std::size_t lead = 0;
    while (lead < head.size() && syntax::is_html_space(head[lead])) ++lead;
    return lead;
  }

  // A table of contents whose closing marker is not within the window is no
  // region of its own: its opening comment is an ordinary HTML block (as it
  // is when the text ends sooner) and what follows is parsed as usual. Raw up
  // to the next "<!-- /toc -->" it would swallow everything before a marker
  // that may belong to another table far away, or to none.
  static std::size_t unclosed_toc_end(std::string_view head, const std::vector<StructureFragment>& fragments) {
    if (fragments.empty() || fragments.front().kind != "html_block") return 0;
    if (syntax::ascii_lowercase(head.substr(raw_lead(head), 12)) != "<!-- toc -->") return 0;
    return fragments.front().end;
  }

  void enter_raw(std::size_t candidate, const std::vector<StructureFragment>& fragments) {
    std::string_view buf = s_.pending_text();
    std::string_view head = buf.substr(0, candidate);
    s_.raw_kind = fragments.empty() ? "unknown" : std::string(fragments.front().kind);
    std::size_t lead = raw_lead(head);
    std::string lowered = syntax::ascii_lowercase(head.substr(lead, 64));
    // Blank lines in front of the construct (at the top of the document) are
    // the block's first lines.
    const std::size_t first_line = blank_lead(head);
    auto first = fence_line(line_with_break(buf, first_line));
    if (s_.raw_kind == "fence" && first) {
      s_.mode = PageScanner::Mode::raw_fence;
      s_.fence_char = first->ch;
      s_.fence_run = first->run;
    } else {
      s_.mode = PageScanner::Mode::raw_other;
    }
    s_.never_close = s_.next_byte == 0 && candidate >= 4 && (buf.substr(0, 4) == "---\n" || buf.substr(0, 5) == "---\r\n");
    s_.details = !s_.never_close && !s_.details_as_html && lowered.rfind("<details", 0) == 0 && syntax::details_body_start(head, lead);
    s_.details_depth = 0;
    s_.details_fence_char = 0;
    s_.details_fence_run = 0;
    s_.details_comment = false;
    s_.closing_marker.reset();
    for (std::string_view name : {"script", "pre", "style", "textarea"}) {
      if (lowered.size() > name.size() && lowered[0] == '<' && lowered.compare(1, name.size(), name) == 0) {
        s_.closing_marker = "</" + std::string(name);
        break;
      }
    }
    if (!s_.closing_marker && lowered.rfind("<!-- toc -->", 0) == 0) s_.closing_marker = "<!-- /toc -->";
    s_.blank_closes = false;
    if (s_.raw_kind == "html_block" && !s_.closing_marker && !s_.details && !s_.never_close) {
      s_.closing_marker = html_end_marker(lowered);
      s_.blank_closes = !s_.closing_marker;
    }
    s_.continuation_context.clear();
    std::size_t wanted = context_lines();
    if (s_.raw_kind == "paragraph_open") s_.continuation_context = "x\n";
    if (s_.raw_kind == "code_block") s_.continuation_context = "    x\n";
    for (std::size_t at = first_line; wanted > 0 && at < head.size(); --wanted) {
      std::string_view line = line_with_break(head, at);
      s_.continuation_context.append(line);
      at += line.size();
    }
    if (wanted > 0 || s_.continuation_context.size() > kMaxPage) s_.continuation_context.clear();
    s_.lines_seen = 0;
    s_.content_seen = false;
    s_.long_line_heading.reset();
    s_.long_line_paragraph = false;
    s_.long_line_prefix.clear();
    bool long_fence = false;
    bool long_line_container = false;
    if (s_.raw_kind == "unknown") {
      std::string_view prefix = buf.substr(0, boundary_before(buf, s_.window - 2));
      std::string probe(prefix.substr(0, boundary_before(prefix, 4096)));
      probe += '\n';
      auto kinds = classify_block(probe, false);
      if (!kinds.empty() && kinds.front().start == 0) {
        if (kinds.front().kind == "heading_open") {
          std::size_t i = probe.find_first_not_of(' ');
          s_.long_line_heading = static_cast<int>(probe.find_first_not_of('#', i) - i);
        }
        s_.long_line_paragraph = kinds.front().kind == "paragraph_open";
        // A fence whose opening line fills the window: its code ends at its own closing line.
        if (auto f = fence_line(probe); f && kinds.front().kind == "fence") {
          s_.raw_kind = "fence";
          s_.mode = PageScanner::Mode::raw_fence;
          s_.fence_char = f->ch;
          s_.fence_run = f->run;
          long_fence = true;
        }
        // A quote, list item or footnote that starts with the line: the line is
        // its own context, and the scan within reads it.
        if (container_kind(kinds.front().kind) && s_.depth < kMaxInnerDepth) {
          s_.raw_kind = std::string(kinds.front().kind);
          s_.continuation_context = probe;
          s_.lines_seen = 1;
          s_.content_seen = true;
          long_line_container = true;
        }
      }
      if (long_line_container) {
        s_.long_line_heading.reset();
        s_.long_line_paragraph = false;
      }
      if (s_.long_line_heading || s_.long_line_paragraph) s_.long_line_prefix = std::string(prefix);
    }
    // A paragraph's first bytes, for the heading a setext underline makes of it.
    if (s_.raw_kind == "paragraph_open") {
      std::string_view text = buf.substr(first_line);
      s_.long_line_prefix = std::string(text.substr(0, boundary_before(text, std::min<std::size_t>(text.size(), 4096))));
    }
    s_.tail = PageScanner::Tail::none;
    s_.opening_seen = long_fence;
    s_.previous_blank = s_.partial_line = false;
    s_.pending.reset();
    s_.inner.reset();
  }

  void leave_raw() {
    if (s_.inner) finish_inner();
    s_.mode = PageScanner::Mode::semantic;
    s_.raw_kind.clear();
    s_.fence_char = 0;
    s_.fence_run = 0;
    s_.closing_marker.reset();
    s_.never_close = s_.opening_seen = s_.previous_blank = s_.partial_line = false;
    s_.details = s_.details_comment = false;
    s_.details_depth = 0;
    s_.details_fence_char = 0;
    s_.details_fence_run = 0;
    s_.blank_closes = s_.content_seen = s_.long_line_paragraph = false;
    s_.continuation_context.clear();
    s_.lines_seen = 0;
    s_.long_line_heading.reset();
    s_.long_line_prefix.clear();
    s_.tail = PageScanner::Tail::none;
    s_.pending.reset();
  }

  // The raw mode just entered ends only before a line that starts a new block
  // (no fence, closing marker or `details` tag of its own).
  bool closes_only_before_a_block() const {
    return s_.mode == PageScanner::Mode::raw_other && !s_.never_close && !s_.details && !s_.closing_marker &&
           s_.raw_kind != "unknown" && s_.raw_kind != "fence";
  }

  // Whether the text begins with a line in which a semantic step finds no
  // line break within the window; unknown until the text shows it.
  std::optional<bool> starts_with_long_line(std::string_view text) const {
    std::size_t limit = boundary_before(text, std::min<std::size_t>(text.size(), s_.window));
    if (text.substr(0, limit).find_first_of("\r\n") != std::string_view::npos) return false;
    if (text.size() > s_.window) return true;
    if (last_) return false;
    return std::nullopt;
  }

  // Pairs the `details` tags of one piece; true when the block's own closing
  // tag is in it. Fenced code is followed line by line (blockquote markers
  // and indentation removed); code spans count only within the piece.
  bool details_closes(std::string_view piece, bool line_start) {
    if (line_start && !s_.details_comment) {
      std::string_view t = piece;
      for (;;) {
        while (!t.empty() && (t[0] == ' ' || t[0] == '\t')) t.remove_prefix(1);
        if (t.empty() || t[0] != '>') break;
        t.remove_prefix(1);
      }
      auto f = fence_line(t);
      if (s_.details_fence_char) {
        if (f && f->ch == s_.details_fence_char && f->run >= s_.details_fence_run && f->empty_info) {
          s_.details_fence_char = 0;
        }
        return false;
      }
      if (f && (f->ch == '~' || t.find('`', f->run) == std::string_view::npos)) {
        s_.details_fence_char = f->ch;
        s_.details_fence_run = f->run;
        return false;
      }
    } else if (s_.details_fence_char) {
      return false;
    }
    std::size_t i = 0;
    while (i < piece.size()) {
      if (s_.details_comment) {
        std::size_t close = piece.find("-->", i);
        if (close == std::string_view::npos) return false;
        s_.details_comment = false;
        i = close + 3;
        continue;
      }
      i = piece.find_first_of("\\`<", i);
      if (i == std::string_view::npos) break;
      if (piece[i] == '\\') {
        i += 2;
      } else if (piece[i] == '`') {
        std::size_t run = piece.find_first_not_of('`', i);
        if (run == std::string_view::npos) break;
        std::string_view ticks = piece.substr(i, run - i);
        std::size_t at = run;
        i = run;
        while ((at = piece.find(ticks, at)) != std::string_view::npos) {
          std::size_t end = piece.find_first_not_of('`', at);
          if (end == std::string_view::npos) end = piece.size();
          if (end - at == ticks.size()) {
            i = end;
            break;
          }
          at = end;
        }
      } else if (piece.compare(i, 4, "<!--") == 0) {
        s_.details_comment = true;
        i += 4;
      } else if (auto tag = syntax::parse_html_tag(piece, i)) {
        if (tag->name == "details" && !tag->self_closing) {
          if (!tag->closing) {
            ++s_.details_depth;
          } else if (--s_.details_depth <= 0) {
            return true;
          }
        }
        i = tag->end;
      } else {
        ++i;
      }
    }
    return false;
  }

  std::optional<Step> raw_step() {
    std::string_view buf = s_.pending_text();
    std::size_t piece_len = 0;
    bool has_break = false;
    // A line that fills the window is taken in window-sized pieces wherever
    // its break lies, so that it is split the same way on any page size.
    std::size_t brk = buf.substr(0, s_.window).find_first_of("\r\n");
    if (brk != std::string_view::npos) {
      if (buf[brk] == '\n') {
        piece_len = brk + 1;
        has_break = true;
      } else if (brk + 1 < buf.size()) {
        piece_len = brk + (buf[brk + 1] == '\n' ? 2 : 1);
        has_break = true;
      } else if (last_) {
        piece_len = brk + 1;
        has_break = true;
      }
    }
    bool remainder = false;
    if (!has_break) {
      if (buf.size() > s_.window) {
        piece_len = boundary_before(buf, s_.window);
        if (piece_len == 0) piece_len = s_.window;
      } else if (!last_) {
        return Step::wait;
      } else {
        piece_len = buf.size();
        remainder = true;
      }
    }
    std::string_view piece = buf.substr(0, piece_len);
    const bool whole_line = (has_break || remainder) && !s_.partial_line;
    const bool blank = whole_line && blank_line(piece);

    if (s_.tail != PageScanner::Tail::none) {
      // The rest of a line always belongs where the line began.
      if (!s_.partial_line) {
        if (s_.tail == PageScanner::Tail::underline && whole_line && setext_level(piece) != 0) {
          add_long_line_heading(setext_level(piece));
          s_.tail = PageScanner::Tail::blank_lines;
        } else if (s_.tail == PageScanner::Tail::underline && whole_line && !blank &&
                   continues_block("x\n", piece, "paragraph_open")) {
          // The long line's paragraph goes on.
          s_.tail = PageScanner::Tail::none;
          s_.raw_kind = "paragraph_open";
          s_.continuation_context = "x\n";
          s_.long_line_paragraph = false;
        } else if (blank) {
          s_.tail = PageScanner::Tail::blank_lines;
        } else if (s_.tail != PageScanner::Tail::to_blank_line) {
          leave_raw();
          return Step::go_on;
        }
      }
      extend(piece, has_break, remainder, blank);
      return Step::go_on;
    }

    bool closes = false;
    if (s_.never_close) {
    } else if (s_.details) {
      closes = details_closes(piece, !s_.partial_line);
    } else if (s_.mode == PageScanner::Mode::raw_fence) {
      if (whole_line) {
        if (auto f = fence_line(piece)) {
          closes = s_.opening_seen && f->ch == s_.fence_char && f->run >= s_.fence_run && f->empty_info;
          s_.opening_seen = true;
        }
      }
    } else if (s_.closing_marker) {
      std::string lowered = syntax::ascii_lowercase(piece);
      // The opening "<!--" is no part of its own closing "-->".
      const std::size_t lt = lowered.find('<');
      const std::size_t from = !s_.pending && lt != std::string::npos ? lt + (*s_.closing_marker == "-->" ? 4 : 1) : 0;
      closes = lowered.find(*s_.closing_marker, std::min(from, lowered.size())) != std::string::npos;
    } else if (s_.raw_kind == "unknown") {
      // A line that fills the window, alone.
      closes = has_break || remainder;
    } else if (s_.blank_closes) {
      closes = blank;
    } else if (!s_.continuation_context.empty() && !s_.partial_line && s_.content_seen &&
               s_.lines_seen >= context_lines()) {
      // The first piece of a line that fills the window is read by its first bytes.
      std::string probe(whole_line ? piece : piece.substr(0, boundary_before(piece, 4096)));
      if (!whole_line) probe += '\n';
      if (blank) {
        closes = blank_ends_block();
      } else if (whole_line && s_.raw_kind == "paragraph_open" && setext_level(piece) != 0) {
        // A setext underline makes the whole paragraph a heading.
        add_long_line_heading(setext_level(piece));
        s_.tail = PageScanner::Tail::blank_lines;
        extend(piece, has_break, remainder, blank);
        return Step::go_on;
      } else if (!continues_block(s_.continuation_context + (s_.previous_blank ? "\n" : ""), probe, s_.raw_kind)) {
        leave_raw();
        return Step::go_on;
      }
    } else if (s_.continuation_context.empty()) {
      // The first piece of a line that fills the window starts a block too.
      std::string_view t = syntax::trim_unicode_space(piece);
      if (s_.pending && s_.content_seen && !s_.partial_line && s_.previous_blank && !piece.empty() &&
          !syntax::is_html_space(piece[0]) && !t.empty() && t[0] != '-' && t[0] != '+' && t[0] != '*' &&
          t[0] != '>' && !(t[0] >= '0' && t[0] <= '9')) {
        leave_raw();
        return Step::go_on;
      }
    }

    if (closes) s_.tail = after_close(piece);
    extend(piece, has_break, remainder, blank);
    return Step::go_on;
  }

  // The block's first lines that the later ones are read after: a table's
  // head, the first line of a list or quote (its marker's width).
  std::size_t context_lines() const {
    if (s_.raw_kind == "table_open") return 2;
    if (s_.raw_kind == "bullet_list_open" || s_.raw_kind == "ordered_list_open" || s_.raw_kind == "blockquote_open" ||
        s_.raw_kind == "callout_open" || s_.raw_kind == "footnote_def_open") {
      return 1;
    }
    return 0;
  }

  // Blank lines end these blocks; in the others they may stand inside.
  bool blank_ends_block() const { return s_.raw_kind == "table_open" || s_.raw_kind == "paragraph_open"; }

  // What follows the closing piece in the same block.
  PageScanner::Tail after_close(std::string_view piece) const {
    if (s_.long_line_paragraph) return PageScanner::Tail::underline;
    // A closing tag that opens an HTML block of its own keeps it going up to
    // a blank line, as the whole text parsed at once reads it.
    if (s_.details && continues_block(piece.find_first_of("\r\n") == std::string_view::npos
                                          ? std::string(piece) + "\n" : std::string(piece),
                                      "x\n", "html_block")) {
      return PageScanner::Tail::to_blank_line;
    }
    return PageScanner::Tail::blank_lines;
  }

  // The pending block, created when needed, takes in the piece.
  void extend(std::string_view piece, bool has_break, bool remainder, bool blank) {
    const bool whole_line = (has_break || remainder) && !s_.partial_line;
    if (!s_.pending) {
      Block b;
      // Its id is given when the page's blocks are numbered, in document order.
      b.id = "raw-" + std::to_string(++s_.raw_serial);
      b.kind = s_.raw_kind;
      b.mode = "raw";
      b.version = b.content_version = s_.version;
      b.from_byte = b.to_byte = s_.next_byte;
      b.from_line = b.to_line = s_.next_line;
      s_.pending = std::move(b);
      if (s_.long_line_heading) add_long_line_heading(*s_.long_line_heading);
      start_inner();
    }
    take_inner(piece);
    s_.pending->to_byte = s_.next_byte + piece.size();
    s_.pending->to_line = s_.next_line + count_line_breaks(piece);
    report_pending();
    s_.previous_blank = whole_line && syntax::is_blank(piece);
    if (whole_line && !blank) s_.content_seen = true;
    if (whole_line && s_.content_seen) ++s_.lines_seen;
    s_.partial_line = !has_break && !remainder;
    consume(piece.size());
  }

  // Containers hold headings: their text within is scanned on its own.
  void start_inner() {
    using Kind = PageScanner::Inner::Kind;
    std::optional<Kind> kind;
    if (s_.details) {
      kind = Kind::as_is;
    } else if (s_.raw_kind == "blockquote_open" || s_.raw_kind == "callout_open") {
      kind = Kind::quote;
    } else if (s_.raw_kind == "bullet_list_open" || s_.raw_kind == "ordered_list_open") {
      kind = Kind::item;
    } else if (s_.raw_kind == "footnote_def_open") {
      kind = Kind::footnote;
    }
    if (kind && s_.depth < kMaxInnerDepth) s_.inner = std::make_shared<PageScanner::Inner>(*kind, s_);
  }

  // The piece as it stands inside the container: a quote's marker, an item's
  // indentation taken off; a line that has neither is a lazy continuation
  // line, read as it is. A new item starts a scan of its own.
  std::string inner_line(std::string_view piece) {
    using Kind = PageScanner::Inner::Kind;
    auto& in = *s_.inner;
    if (in.kind == Kind::as_is || blank_line(piece)) return std::string(piece);
    if (in.kind == Kind::quote) {
      std::size_t i = 0;
      while (i < piece.size() && i < 3 && piece[i] == ' ') ++i;
      if (i >= piece.size() || piece[i] != '>') return std::string(piece);
      ++i;
      if (i < piece.size() && piece[i] == ' ') return std::string(piece.substr(i + 1));
      if (i < piece.size() && piece[i] == '\t') return *take_columns(piece.substr(i), 1, i);
      return std::string(piece.substr(i));
    }
    if (in.indent != 0) {
      if (auto t = take_columns(piece, in.indent)) return *t;
      if (in.kind == Kind::footnote || !item_content(piece)) return std::string(piece);
      feed_inner(true);
      in.restart();
    }
    if (in.kind == Kind::footnote) {
      std::size_t colon = piece.find("]:");
      if (colon == std::string_view::npos) return std::string(piece);
      in.indent = 4;
      std::string_view rest = piece.substr(colon + 2);
      while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
      return std::string(rest);
    }
    auto content = item_content(piece);
    if (!content) return std::string(piece);
    in.indent = *content;
    return std::string(piece.substr(std::min(*content, piece.size())));
  }

  void take_inner(std::string_view piece) {
    if (!s_.inner || s_.inner->failed) return;
    auto& in = *s_.inner;
    if (s_.partial_line) {
      in.text.append(piece);
    } else {
      std::string line = inner_line(piece);
      in.lines.push_back({in.fed + in.text.size(), s_.next_byte, s_.next_line});
      in.text += line;
    }
    feed_inner(false);
  }

  // Hands the text within to its scanner, a page at a time (all of it at the
  // end), and takes the headings it finds into the pending block.
  void feed_inner(bool last) {
    auto& in = *s_.inner;
    while (!in.failed && (in.text.size() >= kMaxPage || (last && !in.scanner.ended))) {
      const std::size_t n = utf8::start_at_or_before(in.text, std::min(in.text.size(), kMaxPage));
      auto r = scan_page(in.scanner, std::string_view(in.text).substr(0, n), last && n == in.text.size());
      in.text.erase(0, n);
      in.fed += n;
      auto* scan = std::get_if<PageScan>(&r);
      if (!scan) {
        in.failed = true;
        break;
      }
      for (const Block& b : scan->blocks) {
        std::size_t& taken = in.taken[b.id];
        for (; taken < b.headings.size(); ++taken) {
          records::Heading h = b.headings[taken];
          auto at = std::upper_bound(in.lines.begin(), in.lines.end(), h.byte,
                                     [](uint64_t byte, const std::array<uint64_t, 3>& l) { return byte < l[0]; });
          if (at == in.lines.begin()) continue;
          --at;
          h.byte = (*at)[1];
          h.line = (*at)[2];
          s_.pending->headings.push_back(std::move(h));
        }
      }
      // Lines before what the scanner still holds are no longer asked for.
      uint64_t keep = in.scanner.next_byte;
      if (in.scanner.pending) keep = std::min(keep, in.scanner.pending->from_byte);
      while (in.lines.size() > 1 && in.lines[1][0] <= keep) in.lines.pop_front();
    }
    std::stable_sort(s_.pending->headings.begin(), s_.pending->headings.end(),
                     [](const records::Heading& a, const records::Heading& b) { return a.byte < b.byte; });
  }

  void finish_inner() {
    if (s_.pending && !s_.inner->failed) {
      feed_inner(true);
      report_pending();
    }
    s_.inner.reset();
  }

  void report_pending() {
    if (!out_.items.empty()) {
      if (auto* last = std::get_if<Block>(&out_.items.back()); last && last->id == s_.pending->id) {
        *last = *s_.pending;
        return;
      }
    }
    out_.items.emplace_back(*s_.pending);
  }

  // A line too long to parse is a heading: its record from the line's first bytes.
  void add_long_line_heading(int level) {
    records::Heading h;
    h.level = static_cast<uint8_t>(level);
    h.text = level > 0 && s_.long_line_heading ? heading_text(s_.long_line_prefix, level)
                                                : std::string(syntax::trim_unicode_space(s_.long_line_prefix));
    h.title = heading_title(h.text);
    h.byte = s_.pending->from_byte;
    h.line = s_.pending->from_line;
    s_.pending->kind = "heading_open";
    s_.pending->headings.push_back(std::move(h));
  }

  PageScanner& s_;
  bool last_;
  PageCuts out_;
  std::string error_;
};

}  // namespace

void move_block(Block& b, uint64_t byte, uint64_t line) {
  b.from_byte += byte;
  b.to_byte += byte;
  b.from_line += line - 1;
  b.to_line += line - 1;
  for (auto& h : b.headings) {
    h.byte += byte;
    h.line += line - 1;
  }
  for (auto& f : b.footnotes) {
    f.from_byte += byte;
    f.to_byte += byte;
  }
}

std::variant<PageCuts, std::string> cut_page(PageScanner& scanner, std::string_view page, bool last) {
  if (scanner.ended) return std::string(kScanEnded);
  if (page.size() > kMaxPage) return std::string(kPageTooLarge);
  if (scanner.buffer_start > 0) {
    scanner.buffer.erase(0, scanner.buffer_start);
    scanner.buffer_start = 0;
  }
  scanner.buffer.append(page);
  Scan scan(scanner, last);
  if (auto error = scan.run()) return *error;
  return scan.result();
}

PageScan parse_cuts(PageCuts cuts) {
  PageScan out;
  out.next_byte = cuts.next_byte;
  out.ended = cuts.ended;
  out.blocks.reserve(cuts.items.size());
  for (auto& item : cuts.items) {
    if (auto* raw = std::get_if<Block>(&item)) {
      out.blocks.push_back(std::move(*raw));
      continue;
    }
    auto& piece = std::get<PagePiece>(item);
    auto blocks = piece.classified ? parse_classified(piece.text, std::move(piece.fragments), piece.version, 0)
                                   : parse_fragments(piece.text, piece.version, piece.at_start, 0);
    for (Block& b : blocks) {
      move_block(b, piece.byte, piece.line);
      for (const auto& [label, ref] : b.definitions) out.definitions.emplace(label, ref);
      out.blocks.push_back(std::move(b));
    }
  }
  return out;
}

void number_blocks(PageScanner& scanner, std::vector<Block>& blocks) {
  for (Block& b : blocks) {
    // Into the id's own buffer: the blocks may be freed on the thread that made them.
    if (b.mode != "raw") {
      b.id.assign(next_block_id());
    } else if (b.id == scanner.raw_provisional) {
      b.id.assign(scanner.raw_id);
    } else {
      scanner.raw_provisional = std::move(b.id);
      b.id = scanner.raw_id = next_block_id();
    }
  }
}

std::variant<PageScan, std::string> scan_page(PageScanner& scanner, std::string_view page, bool last) {
  auto cuts = cut_page(scanner, page, last);
  if (auto* error = std::get_if<std::string>(&cuts)) return std::move(*error);
  PageScan scan = parse_cuts(std::move(std::get<PageCuts>(cuts)));
  number_blocks(scanner, scan.blocks);
  return scan;
}

std::variant<PageScan, std::string> scan_text(std::string_view text, uint64_t version, std::size_t page) {
  PageScanner scanner(version);
  PageScan all;
  std::size_t at = 0;
  page = std::clamp<std::size_t>(page, 4, kMaxPage);
  while (!scanner.ended) {
    std::size_t n = std::min(page, text.size() - at);
    while (n > 0 && at + n < text.size() && utf8::is_continuation(static_cast<unsigned char>(text[at + n]))) --n;
    auto r = scan_page(scanner, text.substr(at, n), at + n == text.size());
    if (auto* e = std::get_if<std::string>(&r)) return *e;
    auto& s = std::get<PageScan>(r);
    for (Block& b : s.blocks) {
      if (!all.blocks.empty() && all.blocks.back().id == b.id) {
        all.blocks.back() = std::move(b);
      } else {
        all.blocks.push_back(std::move(b));
      }
    }
    for (auto& [label, ref] : s.definitions) all.definitions.emplace(label, std::move(ref));
    at += n;
  }
  all.next_byte = scanner.next_byte;
  all.ended = true;
  return all;
}

}  // namespace kova::structure_index
