#include "writing_stats/scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <functional>
#include <string>

namespace kova::writing_stats {

namespace {

using tape::BlockRecord;
using Sink = std::function<Result<void>(const BlockRecord&)>;

constexpr uint64_t kSearch = 65536;
constexpr uint64_t kLabelSearch = 4096;

bool space_or_tab(uint8_t b) { return b == ' ' || b == '\t'; }
bool trim_byte(uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\f' || b == '\r'; }

// Bytes [a, min(b, a + cap)) as they are.
Result<std::string> raw(StatsSource& s, uint64_t a, uint64_t b, uint64_t cap = kSearch) {
  std::string out;
  const uint64_t end = std::min({b, a + cap, s.length()});
  if (end > a) out.reserve(end - a);
  for (uint64_t i = a; i < end; ++i) {
    auto c = s.read_at(i);
    if (!c) return std::move(c).error();
    out.push_back(static_cast<char>(*c));
  }
  return out;
}

std::string_view trimmed(std::string_view v) {
  while (!v.empty() && trim_byte(static_cast<uint8_t>(v.front()))) v.remove_prefix(1);
  while (!v.empty() && trim_byte(static_cast<uint8_t>(v.back()))) v.remove_suffix(1);
  return v;
}

struct Line {
  uint64_t start = 0, end = 0, next = 0;
  uint64_t content_start = 0, content_end = 0;
  uint64_t flags = 0;
  bool list_marker = false;
  bool blank() const { return content_start == content_end; }
  uint64_t indent() const { return content_start - start; }
};

Result<Line> read_line(StatsSource& s, uint64_t at) {
  auto l = source_line_at(s, at);
  if (!l) return std::move(l).error();
  Line line{l->start, l->end, l->next, l->start, l->end, 0, false};
  uint64_t p = l->start;
  auto byte = [&](uint64_t i) -> Result<uint8_t> { return i < line.end ? s.read_at(i) : Result<uint8_t>(uint8_t{0}); };
  for (;;) {
    uint64_t q = p;
    for (;;) {
      auto b = byte(q);
      if (!b) return std::move(b).error();
      if (q < line.end && space_or_tab(*b)) ++q;
      else break;
    }
    auto b = byte(q);
    if (!b) return std::move(b).error();
    if (q >= line.end) break;
    if (*b == '>') {
      line.flags |= kQuoteFlag;
      p = q + 1;
      auto n = byte(p);
      if (!n) return std::move(n).error();
      if (p < line.end && *n == ' ') ++p;
      continue;
    }
    auto n = byte(q + 1);
    if (!n) return std::move(n).error();
    if ((*b == '*' || *b == '+' || *b == '-') && q + 1 < line.end && space_or_tab(*n)) {
      line.flags |= kListFlag;
      line.list_marker = true;
      p = q + 2;
      continue;
    }
    if (*b >= '0' && *b <= '9') {
      uint64_t d = q;
      for (;;) {
        auto c = byte(d);
        if (!c) return std::move(c).error();
        if (d < line.end && *c >= '0' && *c <= '9' && d - q < 9) ++d;
        else break;
      }
      auto punct = byte(d);
      if (!punct) return std::move(punct).error();
      auto after = byte(d + 1);
      if (!after) return std::move(after).error();
      if (d + 1 < line.end && (*punct == '.' || *punct == ')') && space_or_tab(*after)) {
        line.flags |= kListFlag;
        line.list_marker = true;
        p = d + 2;
        continue;
      }
    }
    break;
  }
  auto t = source_trim(s, p, line.end);
  if (!t) return std::move(t).error();
  line.content_start = t->first;
  line.content_end = t->second;
  return line;
}

// Unescaped pipes in [a, b).
Result<uint64_t> count_pipes(StatsSource& s, uint64_t a, uint64_t b) {
  uint64_t n = 0;
  uint8_t before = 0;
  for (uint64_t i = a; i < b; ++i) {
    auto c = s.read_at(i);
    if (!c) return std::move(c).error();
    if (*c == '|' && before != '\\') ++n;
    before = *c;
  }
  return n;
}

// The inner range of a row: without a leading "|" and an unescaped trailing "|".
Result<std::pair<uint64_t, uint64_t>> row_inner(StatsSource& s, uint64_t a, uint64_t b) {
  if (a < b) {
    auto c = s.read_at(a);
    if (!c) return std::move(c).error();
    if (*c == '|') ++a;
  }
  if (a < b) {
    auto c = s.read_at(b - 1);
    if (!c) return std::move(c).error();
    bool escaped = false;
    if (b - 1 > a) {
      auto e = s.read_at(b - 2);
      if (!e) return std::move(e).error();
      escaped = *e == '\\';
    }
    if (*c == '|' && !escaped) --b;
  }
  return std::pair{a, b};
}

Result<uint64_t> column_count(StatsSource& s, uint64_t a, uint64_t b) {
  auto in = row_inner(s, a, b);
  if (!in) return std::move(in).error();
  auto pipes = count_pipes(s, in->first, in->second);
  if (!pipes) return std::move(pipes).error();
  return *pipes + 1;
}

struct Delimiter {
  uint64_t columns = 0;
  bool pipe = false;
  bool colon = false;
};

std::optional<Delimiter> delimiter_row(std::string_view v) {
  v = trimmed(v);
  if (v.empty()) return std::nullopt;
  Delimiter d;
  size_t i = 0;
  if (v[0] == '|') {
    d.pipe = true;
    ++i;
  }
  for (;;) {
    while (i < v.size() && v[i] == ' ') ++i;
    if (i < v.size() && v[i] == ':') d.colon = true, ++i;
    size_t dashes = 0;
    while (i < v.size() && v[i] == '-') ++i, ++dashes;
    if (dashes == 0) return std::nullopt;
    if (i < v.size() && v[i] == ':') d.colon = true, ++i;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    ++d.columns;
    if (i == v.size()) return d;
    if (v[i] != '|') return std::nullopt;
    d.pipe = true;
    ++i;
    if (i == v.size()) return d;
  }
}

bool is_break(std::string_view v) {
  char mark = 0;
  int n = 0;
  for (char c : v) {
    if (c == ' ' || c == '\t') continue;
    if (c != '*' && c != '-' && c != '_') return false;
    if (mark && c != mark) return false;
    mark = c;
    ++n;
  }
  return n >= 3;
}

class StructurePass {
 public:
  StructurePass(StatsSource& s, Sink sink) : s_(s), sink_(std::move(sink)) {}

  Result<uint64_t> run() {
    auto start = front_matter_end();
    if (!start) return std::move(start).error();
    for (uint64_t at = *start; at < s_.length();) {
      if (auto c = check_cancelled(s_.cancel()); !c) return std::move(c).error();
      auto next = line(at);
      if (!next) return std::move(next).error();
      at = *next;
    }
    if (pending_)
      if (auto w = sink_(*pending_); !w) return w.error();
    return headings_;
  }

 private:
  Result<uint64_t> front_matter_end() {
    auto open = raw(s_, 0, 5);
    if (!open) return std::move(open).error();
    if (open->rfind("---\n", 0) != 0 && open->rfind("---\r\n", 0) != 0) return uint64_t{0};
    auto first = source_line_at(s_, 0);
    if (!first) return std::move(first).error();
    for (uint64_t at = first->next; at < s_.length();) {
      if (auto c = check_cancelled(s_.cancel()); !c) return std::move(c).error();
      auto l = source_line_at(s_, at);
      if (!l) return std::move(l).error();
      if (l->end - l->start == 3 && l->next > l->end) {
        auto text = raw(s_, l->start, l->end);
        if (!text) return std::move(text).error();
        if (*text == "---") return l->next;
      }
      at = l->next;
    }
    return uint64_t{0};
  }

  Result<void> emit(uint64_t kind, const Line& first, uint64_t block_end, uint64_t content_start,
                    uint64_t content_end, uint64_t flags) {
    BlockRecord r;
    r.block_start = first.start;
    r.block_end = block_end;
    r.content_start = content_start;
    r.content_end = content_end;
    r.kind = kind;
    r.flags = flags;
    // Contiguous text lines without list bits and with equal flags make one block.
    if (kind == kTextBlock && pending_ && pending_->kind == kTextBlock && pending_->block_end == first.start &&
        pending_->flags == flags && (flags & kListFlag) == 0) {
      pending_->block_end = block_end;
      pending_->content_end = content_end;
      return {};
    }
    if (pending_)
      if (auto w = sink_(*pending_); !w) return w;
    pending_ = r;
    return {};
  }

  Result<uint64_t> excluded(const Line& l, uint64_t block_end) {
    if (auto e = emit(kExcludedBlock, l, block_end, l.content_start, l.content_end, l.flags); !e)
      return std::move(e).error();
    return block_end;
  }

  Result<uint64_t> line(uint64_t at) {
    auto read = read_line(s_, at);
    if (!read) return std::move(read).error();
    Line l = *read;
    if (l.list_marker) {
      list_indent_ = l.indent();
    } else if (list_indent_ >= 1 && l.indent() >= list_indent_) {
      l.flags |= kListFlag;
    } else if (!l.blank()) {
      list_indent_ = 0;
    }
    auto head = raw(s_, l.content_start, l.content_end, 96);
    if (!head) return std::move(head).error();
    const std::string_view c = *head;
    const uint64_t length = l.content_end - l.content_start;

    // 1. Inside a fence.
    if (fence_) {
      auto all = raw(s_, l.content_start, l.content_end, 4096);
      if (!all) return std::move(all).error();
      if (length <= 4096 && all->size() >= fence_len_ &&
          all->find_first_not_of(fence_char_) == std::string::npos)
        fence_ = false;
      return excluded(l, l.next);
    }
    // 2. Blank.
    if (l.blank()) {
      table_columns_ = 0;
      return excluded(l, l.next);
    }
    // 3. Fence.
    if (c[0] == '`' || c[0] == '~') {
      size_t run = c.find_first_not_of(c[0]);
      if (run == std::string::npos) run = c.size();
      if (run >= 3) {
        bool opens = true;
        if (c[0] == '`') {
          auto hit = source_find(s_, l.content_start + run, l.content_end, "`");
          if (!hit) return std::move(hit).error();
          opens = !*hit;
        }
        table_columns_ = 0;
        if (!opens) {
          if (auto e = emit(kTextBlock, l, l.next, l.content_start, l.content_end, l.flags); !e)
            return std::move(e).error();
          return l.next;
        }
        fence_ = true;
        fence_char_ = c[0];
        fence_len_ = run;
        return excluded(l, l.next);
      }
    }
    // 4. Indented code.
    if (l.indent() > 3 && l.flags == 0) {
      table_columns_ = 0;
      return excluded(l, l.next);
    }
    // 5. Comments and table-of-contents markers.
    if (c.rfind("<!--", 0) == 0) {
      table_columns_ = 0;
      const std::string_view first80 = trimmed(c.substr(0, 80));
      const std::string_view marker = first80 == "<!-- toc -->" ? "<!-- /toc -->" : "-->";
      auto hit = source_find(s_, l.content_start + 4, s_.length(), marker);
      if (!hit) return std::move(hit).error();
      uint64_t end = s_.length();
      if (*hit) {
        auto in = containing_line(**hit, l.start);
        if (!in) return std::move(in).error();
        end = *in;
      }
      return excluded(l, end);
    }
    // 6. Math.
    if (c.rfind("$$", 0) == 0) {
      table_columns_ = 0;
      auto tail = raw(s_, l.content_end - std::min<uint64_t>(2, length), l.content_end);
      if (!tail) return std::move(tail).error();
      if (length > 4 && *tail == "$$") return excluded(l, l.next);
      for (uint64_t at2 = l.next; at2 < s_.length();) {
        if (auto k = check_cancelled(s_.cancel()); !k) return std::move(k).error();
        auto m = read_line(s_, at2);
        if (!m) return std::move(m).error();
        const uint64_t n = m->content_end - m->content_start;
        if (n >= 2) {
          auto end2 = raw(s_, m->content_end - 2, m->content_end);
          if (!end2) return std::move(end2).error();
          if (*end2 == "$$") return excluded(l, m->next);
        }
        at2 = m->next;
      }
      if (auto e = emit(kTextBlock, l, l.next, l.content_start, l.content_end, l.flags); !e)
        return std::move(e).error();
      return l.next;
    }
    // 7, 8. Details.
    if (c.rfind("<details", 0) == 0) {
      const uint64_t limit = std::max(l.content_start + kSearch, l.end);
      auto summary = source_find(s_, l.content_start, limit, "</summary>");
      if (!summary) return std::move(summary).error();
      if (*summary) {
        auto close = source_find(s_, **summary + 10, s_.length(), "</details>");
        if (!close) return std::move(close).error();
        if (*close) {
          auto in = containing_line(**close, l.start);
          if (!in) return std::move(in).error();
          return excluded(l, *in);
        }
      }
      if (auto e = emit(kTextBlock, l, l.next, l.content_start, l.content_end, l.flags); !e)
        return std::move(e).error();
      return l.next;
    }
    if (c.rfind("</details>", 0) == 0) return excluded(l, l.next);
    // 9. ATX heading.
    if (c[0] == '#') {
      size_t run = c.find_first_not_of('#');
      if (run == std::string::npos) run = c.size();
      if (run <= 6 && (run == length || c[run] == ' ' || c[run] == '\t')) {
        table_columns_ = 0;
        ++headings_;
        uint64_t cs = l.content_start + run;
        auto t = source_trim(s_, cs, l.content_end);
        if (!t) return std::move(t).error();
        auto cut = closing_hashes(t->first, t->second);
        if (!cut) return std::move(cut).error();
        if (auto e = emit(kHeadingBlock, l, l.next, t->first, *cut, l.flags); !e) return std::move(e).error();
        return l.next;
      }
    }
    uint64_t content_start = l.content_start;
    bool moved = false;
    // 10. Callout.
    if ((l.flags & kQuoteFlag) && c.rfind("[!", 0) == 0) {
      const size_t close = c.find(']', 2);
      if (close != std::string::npos && close - 2 < 18) {
        const std::string_view label = c.substr(2, close - 2);
        static constexpr std::array<std::string_view, 5> kLabels{"TIP", "NOTE", "WARNING", "CAUTION", "IMPORTANT"};
        if (std::find(kLabels.begin(), kLabels.end(), label) != kLabels.end()) {
          content_start = l.content_start + close + 1;
          moved = true;
        }
      }
    }
    // 11. Footnote definition.
    if (!moved && c.rfind("[^", 0) == 0) {
      auto colon = source_find(s_, l.content_start, std::min(l.content_end, l.content_start + kLabelSearch), "]:");
      if (!colon) return std::move(colon).error();
      if (*colon) {
        auto label = raw(s_, l.content_start + 2, **colon);
        if (!label) return std::move(label).error();
        if (label->find_first_of(" \t\n\r\f") == std::string::npos) {
          auto t = source_trim(s_, **colon + 2, l.content_end);
          if (!t) return std::move(t).error();
          content_start = t->first;
          moved = true;
        }
      }
    }
    // 12. Link reference definition, where a paragraph may start.
    const bool continues_paragraph = pending_ && pending_->kind == kTextBlock && pending_->block_end == l.start &&
                                     pending_->flags == l.flags;
    if (!moved && !continues_paragraph && c[0] == '[' && c.rfind("[^", 0) != 0) {
      auto def = definition(l);
      if (!def) return std::move(def).error();
      if (*def) {
        table_columns_ = 0;
        return excluded(l, **def);
      }
    }
    // 13. Table header or setext heading.
    if (!moved && table_columns_ == 0 && l.next < s_.length()) {
      auto n = read_line(s_, l.next);
      if (!n) return std::move(n).error();
      if (n->content_end - n->content_start <= kSearch) {
        auto under = raw(s_, n->content_start, n->content_end);
        if (!under) return std::move(under).error();
        const auto delimiter = delimiter_row(*under);
        if (delimiter) {
          auto pipe = source_find(s_, l.content_start, l.content_end, "|");
          if (!pipe) return std::move(pipe).error();
          if (*pipe) {
            auto cols = column_count(s_, l.content_start, l.content_end);
            if (!cols) return std::move(cols).error();
            if (*cols == delimiter->columns) {
              table_columns_ = *cols;
              if (auto e = emit(kTableRow, l, n->next, l.content_start, l.content_end, *cols); !e)
                return std::move(e).error();
              return n->next;
            }
          }
        }
        const bool equals = !under->empty() && under->find_first_not_of('=') == std::string::npos;
        if ((delimiter && !delimiter->pipe && !delimiter->colon) || equals) {
          ++headings_;
          if (auto e = emit(kHeadingBlock, l, n->next, l.content_start, l.content_end, l.flags); !e)
            return std::move(e).error();
          return n->next;
        }
      }
    }
    // 14. Open table.
    if (table_columns_ != 0) {
      if (auto e = emit(kTableRow, l, l.next, l.content_start, l.content_end, table_columns_); !e)
        return std::move(e).error();
      return l.next;
    }
    // 15. HTML block.
    if (!moved && c[0] == '<') {
      auto tag = parse_tag(s_, l.content_start, l.content_end);
      if (!tag) return std::move(tag).error();
      if (*tag && (is_block_tag((*tag)->name) || (*tag)->end == l.content_end)) {
        uint64_t content_end = l.content_end, end = l.next;
        while (end < s_.length()) {
          if (auto k = check_cancelled(s_.cancel()); !k) return std::move(k).error();
          auto m = read_line(s_, end);
          if (!m) return std::move(m).error();
          if (m->blank()) break;
          content_end = m->content_end;
          end = m->next;
        }
        if (auto e = emit(kHtmlBlock, l, end, l.content_start, content_end, l.flags); !e)
          return std::move(e).error();
        return end;
      }
    }
    // 16. Thematic break.
    if (!moved && length <= 96 && is_break(c)) return excluded(l, l.next);
    // 17. Text.
    if (auto e = emit(kTextBlock, l, l.next, content_start, l.content_end, l.flags); !e) return std::move(e).error();
    return l.next;
  }

  // The start of the line after the one holding `pos` (lines from `from`).
  Result<uint64_t> containing_line(uint64_t pos, uint64_t from) {
    for (uint64_t at = from;;) {
      auto l = source_line_at(s_, at);
      if (!l) return std::move(l).error();
      if (pos < l->next || l->next >= s_.length()) return l->next;
      at = l->next;
    }
  }

  // The content end without a closing run of "#" that follows whitespace.
  Result<uint64_t> closing_hashes(uint64_t a, uint64_t b) {
    uint64_t e = b;
    for (; e > a; --e) {
      auto c = s_.read_at(e - 1);
      if (!c) return std::move(c).error();
      if (*c != '#') break;
    }
    if (e == b) return b;
    if (e == a) return a;
    auto before = s_.read_at(e - 1);
    if (!before) return std::move(before).error();
    if (!space_or_tab(*before)) return b;
    auto t = source_trim(s_, a, e);
    if (!t) return std::move(t).error();
    return t->second;
  }

  // The end of a link reference definition starting on this line, or none.
  Result<std::optional<uint64_t>> definition(const Line& l) {
    auto colon = source_find(s_, l.content_start, std::min(l.content_end, l.content_start + kLabelSearch), "]:");
    if (!colon) return std::move(colon).error();
    if (!*colon) return std::optional<uint64_t>{};
    auto label = raw(s_, l.content_start + 1, **colon);
    if (!label) return std::move(label).error();
    if (trimmed(*label).empty() || label->find(']') != std::string::npos) return std::optional<uint64_t>{};
    uint64_t chars = 0;
    for (unsigned char ch : *label) chars += (ch & 0xC0) != 0x80;
    if (chars > 999) return std::optional<uint64_t>{};
    auto rest = source_trim(s_, **colon + 2, l.content_end);
    if (!rest) return std::move(rest).error();
    uint64_t end = l.next;
    std::string destination;
    if (rest->first < rest->second) {
      auto d = raw(s_, rest->first, rest->second);
      if (!d) return std::move(d).error();
      destination = *d;
    } else {
      if (l.next >= s_.length()) return std::optional<uint64_t>{};
      auto n = read_line(s_, l.next);
      if (!n) return std::move(n).error();
      if (n->blank() || n->indent() > 3) return std::optional<uint64_t>{};
      auto d = raw(s_, n->content_start, n->content_end);
      if (!d) return std::move(d).error();
      destination = *d;
      end = n->next;
    }
    const std::string word = destination.substr(0, destination.find_first_of(" \t"));
    (void)is_safe_url(word);  // the reference table that keeps it belongs to the inline scan
    if (end < s_.length()) {
      auto t = read_line(s_, end);
      if (!t) return std::move(t).error();
      const uint64_t n = t->content_end - t->content_start;
      if (n >= 2) {
        auto first = s_.read_at(t->content_start);
        if (!first) return std::move(first).error();
        auto last = s_.read_at(t->content_end - 1);
        if (!last) return std::move(last).error();
        const char close = *first == '(' ? ')' : static_cast<char>(*first);
        if ((*first == '"' || *first == '\'' || *first == '(') && *last == static_cast<uint8_t>(close))
          end = t->next;
      }
    }
    return std::optional<uint64_t>(end);
  }

  StatsSource& s_;
  Sink sink_;
  std::optional<BlockRecord> pending_;
  bool fence_ = false;
  char fence_char_ = 0;
  size_t fence_len_ = 0;
  uint64_t table_columns_ = 0;
  uint64_t list_indent_ = 0;
  uint64_t headings_ = 0;
};

Result<void> io(int rc) {
  if (rc != 0) return SessionError::from_errno(errno);
  return {};
}

// A table row: each of its first `columns` cells, trimmed, then a separator at its closing "|".
Result<void> write_row(StatsSource& s, TapeWriter& writer, const BlockRecord& r) {
  auto inner = row_inner(s, r.content_start, r.content_end);
  if (!inner) return std::move(inner).error();
  uint64_t cell = inner->first, written = 0;
  uint8_t before = 0;
  for (uint64_t i = inner->first; i <= inner->second && written < r.flags; ++i) {
    uint8_t c = 0;
    if (i < inner->second) {
      auto b = s.read_at(i);
      if (!b) return std::move(b).error();
      c = *b;
    }
    if (i == inner->second || (c == '|' && before != '\\')) {
      auto t = source_trim(s, cell, i);
      if (!t) return std::move(t).error();
      if (auto w = writer.copy_source(s, t->first, t->second); !w) return w;
      if (auto w = writer.push_separator(i); !w) return w;
      ++written;
      cell = i + 1;
    }
    before = c;
  }
  return {};
}

}  // namespace

bool is_safe_url(std::string_view text) {
  // Unicode whitespace at both ends: ASCII, NBSP and the U+2000 block are what addresses carry.
  auto lead = [](std::string_view v) -> size_t {
    const auto b = static_cast<unsigned char>(v[0]);
    if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
    if (v.size() >= 2 && b == 0xC2 && (static_cast<unsigned char>(v[1]) == 0xA0 || static_cast<unsigned char>(v[1]) == 0x85)) return 2;
    if (v.size() >= 3 && b == 0xE2 && static_cast<unsigned char>(v[1]) == 0x80 &&
        (static_cast<unsigned char>(v[2]) <= 0x8A || static_cast<unsigned char>(v[2]) == 0xA8 ||
         static_cast<unsigned char>(v[2]) == 0xA9 || static_cast<unsigned char>(v[2]) == 0xAF))
      return 3;
    if (v.size() >= 3 && b == 0xE3 && static_cast<unsigned char>(v[1]) == 0x80 && static_cast<unsigned char>(v[2]) == 0x80) return 3;
    return 0;
  };
  while (!text.empty()) {
    const size_t n = lead(text);
    if (!n) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    size_t n = 0;
    for (size_t k = 1; k <= 3 && k <= text.size(); ++k)
      if (lead(text.substr(text.size() - k)) == k) n = k;
    if (!n) break;
    text.remove_suffix(n);
  }
  std::string low(text);
  for (char& ch : low)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  for (std::string_view scheme : {"javascript:", "vbscript:", "data:"})
    if (low.rfind(scheme, 0) == 0) return false;
  for (size_t i = 0; i < low.size(); ++i) {
    const auto b = static_cast<unsigned char>(low[i]);
    if (b < 0x20 || b == 0x7F) return false;
    if (b == 0xC2 && i + 1 < low.size() && static_cast<unsigned char>(low[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(low[i + 1]) <= 0x9F)
      return false;
  }
  return true;
}

bool is_block_tag(std::string_view name) {
  static constexpr std::array<std::string_view, 27> kNames{
      "p",      "ul",    "ol",    "li",     "h1",     "h2",     "h3",     "h4",      "h5",
      "h6",     "hr",    "div",   "pre",    "main",   "form",   "style",  "table",   "aside",
      "script", "header", "footer", "iframe", "section", "details", "summary", "article", "blockquote"};
  return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

Result<std::optional<ParsedTag>> parse_tag(StatsSource& s, uint64_t at, uint64_t limit) {
  std::optional<ParsedTag> none;
  ParsedTag tag;
  uint64_t p = at + 1;
  auto byte = [&](uint64_t i) -> Result<uint8_t> { return i < limit ? s.read_at(i) : Result<uint8_t>(uint8_t{0}); };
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
    tag.name.push_back(static_cast<char>(std::tolower(ch)));
    if (tag.name.size() > 64) return none;
  }
  if (tag.name.empty()) return none;
  uint8_t quote = 0, last = 0;
  for (; p < limit; ++p) {
    auto c = byte(p);
    if (!c) return std::move(c).error();
    const uint8_t ch = *c;
    if (quote) {
      if (ch == quote) quote = 0;
    } else if (ch == '"' || ch == '\'') {
      if (p + 1 == limit) return none;
      quote = ch;
    } else if (ch == '<') {
      return none;
    } else if (ch == '>') {
      tag.self_closing = last == '/';
      tag.end = p + 1;
      return std::optional<ParsedTag>(std::move(tag));
    }
    last = ch;
  }
  return none;
}

Result<Structure> scan_structure(StatsSource& source) {
  Structure out;
  StructurePass pass(source, [&](const BlockRecord& r) -> Result<void> {
    out.blocks.push_back(r);
    return {};
  });
  auto h = pass.run();
  if (!h) return std::move(h).error();
  out.headings = *h;
  return out;
}

Result<ScanResult> scan_document(StatsSource& source, const std::filesystem::path& folder,
                                 const std::optional<PreviousScan>&) {
  ScanResult out;
  {
    auto structure = tape::BufferedWriter::create(folder / "structure");
    if (!structure) return std::move(structure).error();
    StructurePass pass(source, [&](const BlockRecord& r) { return tape::write_block_record(r, *structure); });
    auto h = pass.run();
    if (!h) return std::move(h).error();
    out.headings = *h;
    if (auto c = structure->close(); !c) return std::move(c).error();
  }
  auto writer = TapeWriter::create(folder);
  if (!writer) return std::move(writer).error();
  auto blocks = tape::BufferedWriter::create(folder / "blocks");
  if (!blocks) return std::move(blocks).error();
  {
    const int fd = ::open((folder / "structure").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return SessionError::from_errno(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int e = errno;
      ::close(fd);
      return SessionError::from_errno(e);
    }
    tape::BufferedReader reader(fd);
    const uint64_t n = static_cast<uint64_t>(st.st_size) / tape::kBlockRecordSize;
    for (uint64_t i = 0; i < n; ++i) {
      if (auto c = check_cancelled(source.cancel()); !c) return std::move(c).error();
      auto r = tape::read_record(reader);
      if (!r) return std::move(r).error();
      BlockRecord rec = *r;
      const bool empty_before = writer->stack_depth() == 0;
      rec.body_start = writer->body_length();
      switch (rec.kind) {
        case kTextBlock:
        case kHeadingBlock:
        case kHtmlBlock:
          if (auto w = writer->copy_source(source, rec.content_start, rec.content_end); !w) return std::move(w).error();
          break;
        case kTableRow:
          if (auto w = write_row(source, *writer, rec); !w) return std::move(w).error();
          break;
        default:
          break;
      }
      if (auto w = writer->push_separator(rec.block_end); !w) return std::move(w).error();
      rec.body_end = writer->body_length();
      rec.status = empty_before && writer->stack_depth() == 0 ? 2 : 0;
      if (auto w = tape::write_block_record(rec, *blocks); !w) return std::move(w).error();
    }
  }
  if (auto c = blocks->close(); !c) return std::move(c).error();
  auto done = std::move(*writer).finish();
  if (!done) return std::move(done).error();
  out.body_length = done->body_length;
  std::error_code ec;
  if (std::filesystem::file_size(folder / "removed", ec) > 0 && !ec) {
    auto compacted = compact_tape(folder, source.cancel());
    if (!compacted) return std::move(compacted).error();
    out.body_length = *compacted;
  }
  if (auto r = io(::unlink((folder / "structure").c_str())); !r) return std::move(r).error();
  if (::unlink((folder / "html-stack").c_str()) != 0 && errno != ENOENT) return SessionError::from_errno(errno);
  return out;
}

}  // namespace kova::writing_stats
