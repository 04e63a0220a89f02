#include "structure/scanner.h"

#include <algorithm>

#include "structure/fragments.h"
#include "structure/parser.h"
#include "common/syntax.h"
#include "text_document/utf8.h"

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
  while (at > 0 && at < buf.size() && utf8::is_continuation(static_cast<unsigned char>(buf[at]))) --at;
  if (at > 0 && at < buf.size() && buf[at - 1] == '\r' && buf[at] == '\n') --at;
  return at;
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
    return std::nullopt;
  }

  PageScan result() {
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
  }

  std::optional<Step> semantic_step() {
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
    bool classified = cut_needed && cut != 0;
    if (cut == 0) {
      if (!longer) return Step::wait;
      cut = last_list_item_start(buf.substr(0, candidate));
      classified = false;
      std::vector<StructureFragment> head_fragments;
      if (cut == 0) {
        head_fragments = classify_block(buf.substr(0, candidate), at_start);
        cut = unclosed_toc_end(buf.substr(0, candidate), head_fragments);
      }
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
        leave_raw();
        cut = candidate;
      }
    }
    if (cut > kSemanticWindow) return fail(kFragmentTooLarge);
    // Blank lines in front of a fragment belong to no block when the whole
    // text is parsed at once; parsed alone they would make one.
    if (cut_needed && syntax::is_blank(buf.substr(0, cut))) {
      consume(cut);
      return Step::go_on;
    }
    std::string_view piece = buf.substr(0, cut);
    auto blocks = classified ? parse_classified(piece, std::move(fragments), s_.version, 0)
                             : parse_fragments(piece, s_.version, at_start, 0);
    for (Block& b : blocks) {
      move_block(b, s_.next_byte, s_.next_line);
      for (const auto& [label, ref] : b.definitions) out_.definitions.emplace(label, ref);
      out_.blocks.push_back(std::move(b));
    }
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
    std::size_t eol = buf.find_first_of("\r\n");
    auto first = fence_line(buf.substr(0, eol));
    if (s_.raw_kind == "fence" && first) {
      s_.mode = PageScanner::Mode::raw_fence;
      s_.fence_char = first->ch;
      s_.fence_run = first->run;
    } else {
      s_.mode = PageScanner::Mode::raw_other;
    }
    s_.never_close = s_.next_byte == 0 && candidate >= 4 && (buf.substr(0, 4) == "---\n" || buf.substr(0, 5) == "---\r\n");
    s_.details = !s_.never_close && lowered.rfind("<details", 0) == 0 && syntax::details_body_start(head, lead);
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
    s_.opening_seen = s_.previous_blank = s_.partial_line = false;
    s_.pending.reset();
  }

  void leave_raw() {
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
      closes = syntax::ascii_lowercase(piece).find(*s_.closing_marker) != std::string::npos;
    } else if (s_.raw_kind == "unknown") {
      // A line that fills the window, alone.
      closes = has_break || remainder;
    } else {
      // The first piece of a line that fills the window starts a block too.
      std::string_view t = syntax::trim_unicode_space(piece);
      if (s_.pending && !s_.partial_line && s_.previous_blank && !piece.empty() && !syntax::is_html_space(piece[0]) &&
          !t.empty() && t[0] != '-' && t[0] != '+' && t[0] != '*' && t[0] != '>' && !(t[0] >= '0' && t[0] <= '9')) {
        leave_raw();
        return Step::go_on;
      }
    }

    if (!s_.pending) {
      Block b;
      b.id = next_block_id();
      b.kind = s_.raw_kind;
      b.mode = "raw";
      b.version = b.content_version = s_.version;
      b.from_byte = b.to_byte = s_.next_byte;
      b.from_line = b.to_line = s_.next_line;
      s_.pending = std::move(b);
    }
    s_.pending->to_byte = s_.next_byte + piece_len;
    s_.pending->to_line = s_.next_line + count_line_breaks(piece);
    if (!out_.blocks.empty() && out_.blocks.back().id == s_.pending->id) {
      out_.blocks.back() = *s_.pending;
    } else {
      out_.blocks.push_back(*s_.pending);
    }
    s_.previous_blank = whole_line && syntax::is_blank(piece);
    s_.partial_line = !has_break && !remainder;
    consume(piece_len);
    if (closes) leave_raw();
    return Step::go_on;
  }

  PageScanner& s_;
  bool last_;
  PageScan out_;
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

std::variant<PageScan, std::string> scan_page(PageScanner& scanner, std::string_view page, bool last) {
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
