#include "writing_stats/scan.h"

#include "common/utf8_char.h"
#include "writing_stats/count.h"
#include "writing_stats/inline_scan.h"
#include "writing_stats/references.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <unicode/uchar.h>

namespace kova::writing_stats {

namespace {

using tape::BlockRecord;
using Sink = std::function<Result<void>(const BlockRecord&)>;

constexpr uint64_t kSearch = 65536;
constexpr uint64_t kLabelSearch = 4096;

bool space_or_tab(uint8_t b) { return b == ' ' || b == '\t'; }
bool trim_byte(uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\f' || b == '\r'; }

// Bytes [a, min(b, a + cap)) as they are, into `out`.
Result<void> raw_into(StatsSource& s, uint64_t a, uint64_t b, uint64_t cap, std::string& out) {
  out.clear();
  const uint64_t end = std::min({b, a + cap, s.length()});
  if (end > a) out.reserve(end - a);
  for (uint64_t i = a; i < end;) {
    std::string_view v;
    if (!s.view_at(i, end - i, v)) return s.take_failure();
    out.append(v);
    i += v.size();
  }
  return {};
}

Result<std::string> raw(StatsSource& s, uint64_t a, uint64_t b, uint64_t cap = kSearch) {
  std::string out;
  if (auto r = raw_into(s, a, b, cap, out); !r) return std::move(r).error();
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
  uint64_t marker_start = 0;  // where the line's first list marker begins
  bool blank() const { return content_start == content_end; }
  uint64_t indent() const { return content_start - start; }
};

// A byte of a line held whole in one window of the source: read straight off it, never failing.
struct HeldByte {
  uint8_t b;
  bool operator!() const { return false; }
  uint8_t operator*() const { return b; }
  SessionError error() && { return SessionError::make("io-error", "unreachable"); }
};

// The line's quote and list markers and its trimmed content, `byte(i)` reading the line's
// bytes (0 from its end on).
template <class ByteAt>
Result<Line> parse_line(StatsSource& s, const LineAt& l, ByteAt byte) {
  Line line{l.start, l.end, l.next, l.start, l.end, 0, false, 0};
  uint64_t p = l.start;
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
      if (!line.list_marker) line.marker_start = q;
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
        if (!line.list_marker) line.marker_start = q;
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

Result<Line> read_line(StatsSource& s, uint64_t at) {
  auto l = source_line_at(s, at);
  if (!l) return std::move(l).error();
  const uint64_t start = l->start, end = l->end;
  // Nearly every line lies within one window: its bytes are looked at there without a result
  // per byte.
  if (end > start) {
    std::string_view v;
    if (!s.view_at(start, end - start, v)) return s.take_failure();
    if (v.size() == end - start) {
      const char* d = v.data();
      return parse_line(s, *l, [d, start, end](uint64_t i) {
        return HeldByte{i < end ? static_cast<uint8_t>(d[i - start]) : uint8_t{0}};
      });
    }
  }
  return parse_line(s, *l, [&s, end](uint64_t i) { return i < end ? s.read_at(i) : Result<uint8_t>(uint8_t{0}); });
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
  StructurePass(StatsSource& s, Sink sink, ReferenceTable* references = nullptr)
      : s_(s), sink_(std::move(sink)), references_(references) {}

  Result<uint64_t> run() {
    auto start = front_matter_end();
    if (!start) return std::move(start).error();
    return run_lines(*start, s_.length());
  }

  // Lines from `from` while they start before `stop`, the pending block written at the end.
  Result<uint64_t> run_lines(uint64_t from, uint64_t stop) {
    for (uint64_t at = from; at < stop;) {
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
    if (kind == kTextBlock && continues_paragraph(first, flags)) {
      pending_->block_end = block_end;
      pending_->content_end = content_end;
      return {};
    }
    if (pending_)
      if (auto w = sink_(*pending_); !w) return w;
    pending_ = r;
    return {};
  }

  // Contiguous text lines with equal flags make one block; a line without a list marker goes on
  // with its item's paragraph, also lazily from left of the item's column.
  bool continues_paragraph(const Line& l, uint64_t flags) const {
    if (!pending_ || pending_->kind != kTextBlock || pending_->block_end != l.start) return false;
    if ((pending_->flags & kListFlag) == 0) return pending_->flags == flags;
    return !l.list_marker && (pending_->flags & ~kListFlag) == (flags & ~kListFlag);
  }

  bool paragraph_open(const Line& l) const {
    return pending_ && pending_->kind == kTextBlock && pending_->block_end == l.start;
  }

  Result<uint64_t> excluded(const Line& l, uint64_t block_end) {
    if (auto e = emit(kExcludedBlock, l, block_end, l.content_start, l.content_end, l.flags); !e)
      return std::move(e).error();
    return block_end;
  }

  // The next line is classified after being looked at as a table's delimiter row or a setext
  // underline: the last line read is kept for that.
  Result<Line> line_at(uint64_t at) {
    if (last_line_ && last_line_->start == at) return *last_line_;
    auto l = read_line(s_, at);
    if (!l) return l;
    last_line_ = *l;
    return l;
  }

  Result<uint64_t> line(uint64_t at) {
    auto read = line_at(at);
    if (!read) return std::move(read).error();
    Line l = *read;
    // The content columns of the open list items, innermost last: an item closes when a line
    // starts left of its column, so a paragraph after a nested list stays in its outer item.
    if (l.list_marker) {
      const uint64_t marker = l.marker_start - l.start;
      while (!list_columns_.empty() && list_columns_.back() > marker) list_columns_.pop_back();
      list_columns_.push_back(l.indent());
    } else if (!l.blank()) {
      while (!list_columns_.empty() && list_columns_.back() > l.indent()) list_columns_.pop_back();
      if (!list_columns_.empty()) l.flags |= kListFlag;
    }
    // The line's head goes to one buffer kept from line to line: no allocation per line.
    if (auto h = raw_into(s_, l.content_start, l.content_end, 96, head_); !h) return std::move(h).error();
    const std::string_view c = head_;
    const uint64_t length = l.content_end - l.content_start;

    // A footnote's later lines are its own while indented past its "[^" by four columns.
    uint64_t base = 0;
    if (footnote_column_ && !fence_) {
      if (l.blank()) {
        if (!footnote_content_) footnote_column_.reset();
      } else if (l.indent() >= *footnote_column_) {
        base = *footnote_column_;
      } else if (!paragraph_open(l)) {
        footnote_column_.reset();
      }
    }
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
    // An indented line cannot interrupt a paragraph: it goes on with it, also lazily after a
    // quoted one.
    if (l.indent() > base + 3 && l.flags == 0 && paragraph_open(l)) {
      if (auto e = emit(kTextBlock, l, l.next, l.content_start, l.content_end, l.flags); !e)
        return std::move(e).error();
      return l.next;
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
    if (l.indent() > base + 3 && l.flags == 0) {
      table_columns_ = 0;
      return excluded(l, l.next);
    }
    // 5. Comments and table-of-contents markers.
    if (c.rfind("<!--", 0) == 0) {
      table_columns_ = 0;
      const std::string_view first80 = trimmed(c.substr(0, 80));
      const std::string_view marker = first80 == "<!-- toc -->" ? "<!-- /toc -->" : "-->";
      auto hit = find_to_end(l.content_start + 4, marker);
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
      // Once no closing line follows some line start, none follows a later one.
      for (uint64_t at2 = l.next; at2 < s_.length() && at2 < no_math_close_from_;) {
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
      no_math_close_from_ = std::min(no_math_close_from_, l.next);
      if (auto e = emit(kTextBlock, l, l.next, l.content_start, l.content_end, l.flags); !e)
        return std::move(e).error();
      return l.next;
    }
    // Details blocks are HTML like any other: their tags go, their content counts (below).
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
          footnote_column_ = l.indent() + 4;
          footnote_content_ = t->first < t->second;
        }
      }
    }
    // 12. Link reference definition, where a paragraph may start.
    if (!moved && !continues_paragraph(l, l.flags) && c[0] == '[' && c.rfind("[^", 0) != 0) {
      auto def = definition(l);
      if (!def) return std::move(def).error();
      if (*def) {
        table_columns_ = 0;
        return excluded(l, **def);
      }
    }
    // 13. Table header or setext heading.
    if (!moved && table_columns_ == 0 && l.next < s_.length()) {
      auto n = line_at(l.next);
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
      // A line of one tag opens a block only when the tag has an element's name: a line such as
      // "<https://a.example/x>" is an autolink in a paragraph.
      const auto element_name = [](std::string_view name) {
        return !name.empty() && std::isalpha(static_cast<unsigned char>(name[0])) &&
               std::all_of(name.begin(), name.end(),
                           [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '-'; });
      };
      if (*tag && (is_block_tag((*tag)->name) || ((*tag)->end == l.content_end && element_name((*tag)->name)))) {
        uint64_t content_end = l.content_end, end = l.next;
        // A script, style, pre or textarea ends on the line of a closing tag, blank lines or
        // not, and without one at the document end.
        std::optional<uint64_t> close_line;
        if (!(*tag)->closing && is_raw_text_block_tag((*tag)->name)) {
          // Its own closing tag first: the others are only looked for before it.
          auto own = find_to_end(l.content_start, "</" + (*tag)->name + ">");
          if (!own) return std::move(own).error();
          close_line = *own ? **own : s_.length();
          for (std::string_view needle : {"</script>", "</pre>", "</style>", "</textarea>"}) {
            auto hit = *own ? source_find(s_, l.content_start, *close_line, needle) : find_to_end(l.content_start, needle);
            if (!hit) return std::move(hit).error();
            if (*hit) close_line = std::min(*close_line, **hit);
          }
        }
        while (end < s_.length()) {
          if (auto k = check_cancelled(s_.cancel()); !k) return std::move(k).error();
          auto m = read_line(s_, end);
          if (!m) return std::move(m).error();
          if (close_line ? *close_line < end : m->blank()) break;
          if (!m->blank()) content_end = m->content_end;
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

  // source_find up to the end of the text; a needle missing from some position on is missing
  // from every later one, so a document of unclosed openers is searched once per needle.
  Result<std::optional<uint64_t>> find_to_end(uint64_t from, std::string_view needle) {
    for (const auto& [n, missing] : missing_from_)
      if (n == needle && from >= missing) return std::optional<uint64_t>{};
    auto hit = source_find(s_, from, s_.length(), needle);
    if (hit && !*hit) {
      bool known = false;
      for (auto& [n, missing] : missing_from_)
        if (n == needle) known = true, missing = std::min(missing, from);
      if (!known) missing_from_.emplace_back(std::string(needle), from);
    }
    return hit;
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
    for (unsigned char ch : *label) chars += !utf8::is_continuation(ch);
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
    if (references_) {
      auto label_text = raw(s_, l.content_start + 1, **colon);
      if (!label_text) return std::move(label_text).error();
      if (auto r = references_->insert_label(*label_text, is_safe_url(word)); !r) return std::move(r).error();
    }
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
  ReferenceTable* references_ = nullptr;
  std::optional<BlockRecord> pending_;
  bool fence_ = false;
  char fence_char_ = 0;
  size_t fence_len_ = 0;
  uint64_t table_columns_ = 0;
  std::vector<uint64_t> list_columns_;
  std::optional<uint64_t> footnote_column_;  // where an open footnote's content lines start
  bool footnote_content_ = false;            // its first line held text
  uint64_t headings_ = 0;
  uint64_t no_math_close_from_ = UINT64_MAX;
  std::vector<std::pair<std::string, uint64_t>> missing_from_;
  std::optional<Line> last_line_;
  std::string head_;  // line()'s first bytes of the line's content
};

Result<void> io(int rc) {
  if (rc != 0) return SessionError::from_errno(errno);
  return {};
}

// A table row: each of its first `columns` cells, trimmed and scanned, then a separator at its
// closing "|".
Result<void> write_row(ScanContext& ctx, const BlockRecord& r) {
  StatsSource& s = ctx.source;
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
      if (auto w = scan_inline(ctx, t->first, t->second, kCellFlag, 0); !w) return w;
      if (auto w = ctx.writer.push_separator(i); !w) return w;
      ++written;
      cell = i + 1;
    }
    before = c;
  }
  return {};
}

// Only a block whose first line holds the list marker may start with a task marker.
Result<uint64_t> inline_flags(StatsSource& s, const BlockRecord& r) {
  if ((r.flags & kListFlag) == 0) return uint64_t{0};
  auto l = read_line(s, r.block_start);
  if (!l) return std::move(l).error();
  return l->list_marker ? kListFlag : uint64_t{0};
}

Result<void> scan_block(ScanContext& ctx, const BlockRecord& r) {
  switch (r.kind) {
    case kTextBlock:
    case kHeadingBlock: {
      auto flags = inline_flags(ctx.source, r);
      if (!flags) return std::move(flags).error();
      return scan_inline(ctx, r.content_start, r.content_end, *flags, 0);
    }
    case kTableRow:
      return write_row(ctx, r);
    case kHtmlBlock:
      return scan_html_block(ctx, r);
    default:
      return {};
  }
}

Result<uint64_t> record_count(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return SessionError::from_errno(errno);
  return static_cast<uint64_t>(st.st_size) / tape::kBlockRecordSize;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

Result<Fd> open_read(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SessionError::from_errno(errno);
  return Fd(fd);
}

// What typing may change without touching the structure: letters, digits, marks, spaces, tabs.
bool plain_typing(char32_t c) {
  if (c == ' ' || c == '\t') return true;
  if (c < 0x80) return std::isalnum(static_cast<int>(c)) != 0;
  if (u_isalpha(static_cast<UChar32>(c)) || u_isdigit(static_cast<UChar32>(c))) return true;
  const int8_t t = u_charType(static_cast<UChar32>(c));
  return t == U_NON_SPACING_MARK || t == U_COMBINING_SPACING_MARK || t == U_ENCLOSING_MARK || t == U_DECIMAL_DIGIT_NUMBER ||
         t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

Result<bool> all_plain(StatsSource& s, uint64_t a, uint64_t b) {
  for (uint64_t p = a; p < b;) {
    auto c = lenient_char(s, p, b);
    if (!c) return std::move(c).error();
    if (!plain_typing(c->c)) return false;
    p = c->next;
  }
  return true;
}

Result<bool> continuation_at(StatsSource& s, uint64_t p) {
  if (p >= s.length()) return false;
  auto b = s.read_at(p);
  if (!b) return std::move(b).error();
  return utf8::is_continuation(*b);
}

// The structure the fast path takes from the previous result: its "blocks" with the changed
// block's end and everything after it moved by d. The block pass reads it straight from there
// (structure_record) instead of through a "structure" file of its own.
struct FastStructure {
  std::filesystem::path blocks;
  uint64_t changed_start = 0;
  int64_t d = 0;
};

// A record's fields where its 120 bytes lie (little-endian u64s, then the key).
constexpr size_t kBlockStart = 0, kBlockEnd = 8, kContentStart = 16, kContentEnd = 24, kKind = 32, kBodyStart = 48,
                 kBodyEnd = 56, kWords = 64, kVisibleChars = 72, kStatus = 80, kKey = 88;
inline uint64_t record_field(const unsigned char* raw, size_t at) {
  uint64_t v;
  std::memcpy(&v, raw + at, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}
inline void set_record_field(unsigned char* raw, size_t at, uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  std::memcpy(raw + at, &v, 8);
}

// Record i of the fast path's structure from the previous record; `past` tells whether the
// changed block has been seen.
BlockRecord structure_record(const FastStructure& f, BlockRecord rec, bool& past) {
  auto moved = [d = f.d](uint64_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v) + d); };
  if (!past && rec.block_start == f.changed_start) {
    rec.block_end = moved(rec.block_end);
    rec.content_end = moved(rec.content_end);
    rec.status = 0;
    past = true;
  } else {
    if (past) {
      rec.block_start = moved(rec.block_start);
      rec.block_end = moved(rec.block_end);
      rec.content_start = moved(rec.content_start);
      rec.content_end = moved(rec.content_end);
    }
    rec.status = (rec.status & 2) | 1;
  }
  return rec;
}

// The fast path: the previous structure when one edit typed plain text inside one paragraph or
// heading. Copies "references" and tells where the structure comes from, or none.
Result<std::optional<FastStructure>> fast_path(StatsSource& source, const std::filesystem::path& folder,
                                               const PreviousScan& previous) {
  std::optional<FastStructure> none;
  std::error_code ec;
  if (!previous.snapshot || !std::filesystem::exists(previous.folder / "references", ec)) return none;
  auto region = diff_snapshots(source, *previous.snapshot);
  if (!region) return std::move(region).error();
  if (!*region) return none;
  ChangedRegion c = **region;
  if (c.prefix >= c.previous_end && c.prefix >= c.current_end) return none;
  StatsSource before = StatsSource::over_snapshot(*previous.snapshot, source.cancel());
  // Whole characters on both sides.
  for (;;) {
    if (c.prefix == 0) break;
    auto a = continuation_at(source, c.prefix);
    if (!a) return std::move(a).error();
    auto b = continuation_at(before, c.prefix);
    if (!b) return std::move(b).error();
    if (!*a && !*b) break;
    --c.prefix;
  }
  for (;;) {
    auto a = continuation_at(before, c.previous_end);
    if (!a) return std::move(a).error();
    if (!*a) break;
    ++c.previous_end;
    ++c.current_end;
  }
  auto plain_before = all_plain(before, c.prefix, c.previous_end);
  if (!plain_before) return std::move(plain_before).error();
  auto plain_now = all_plain(source, c.prefix, c.current_end);
  if (!plain_now) return std::move(plain_now).error();
  if (!*plain_before || !*plain_now) return none;

  auto blocks = open_read(previous.folder / "blocks");
  if (!blocks) return std::move(blocks).error();
  auto n = record_count(blocks->get());
  if (!n) return std::move(n).error();
  // Blocks lie in order without overlapping, so the first one holding the change's start is
  // the first one ending after it: a binary search, not a walk through the file.
  tape::RecordReader records(blocks->get(), *n);
  std::optional<BlockRecord> changed;
  uint64_t lo = 0, hi = *n;
  while (lo < hi) {
    if (auto k = check_cancelled(source.cancel()); !k) return std::move(k).error();
    const uint64_t mid = lo + (hi - lo) / 2;
    auto r = records.at(mid);
    if (!r) return std::move(r).error();
    if (r->block_end > c.prefix) hi = mid;
    else lo = mid + 1;
  }
  if (lo < *n) {
    auto r = records.at(lo);
    if (!r) return std::move(r).error();
    if (r->block_start <= c.prefix) changed = *r;
  }
  if (!changed || (changed->kind != kTextBlock && changed->kind != kHeadingBlock) || changed->flags != 0 ||
      !(changed->content_start < c.prefix) || !(c.previous_end < changed->content_end))
    return none;
  const int64_t d = static_cast<int64_t>(source.length()) - static_cast<int64_t>(before.length());
  auto moved = [d](uint64_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v) + d); };
  // Letters and spaces can still start a list item, a heading, code or a definition inside the
  // block: the block's own lines, classified again, must give the same block.
  {
    std::vector<BlockRecord> again;
    StructurePass pass(source, [&](const BlockRecord& r) -> Result<void> {
      again.push_back(r);
      return {};
    });
    auto h = pass.run_lines(changed->block_start, moved(changed->block_end));
    if (!h) return std::move(h).error();
    if (again.size() != 1 || again[0].kind != changed->kind || again[0].flags != 0 ||
        again[0].block_end != moved(changed->block_end) || again[0].content_start != changed->content_start ||
        again[0].content_end != moved(changed->content_end))
      return none;
  }

  // No tape writes to a table once it is built, so the two folders may share the file.
  if (::link((previous.folder / "references").c_str(), (folder / "references").c_str()) != 0) {
    std::filesystem::copy_file(previous.folder / "references", folder / "references",
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return SessionError::make("io-error", ec.message());
  }
  return std::optional<FastStructure>(FastStructure{previous.folder / "blocks", changed->block_start, d});
}

// The previous result opened for copying, when its reference definitions are the same.
struct Reuse {
  ReferenceTable lookup;
  Fd blocks;
  uint64_t count = 0;
  tape::BodyCursor body;
  uint64_t next = 1;  // the previous block after the last one looked at, 1-based
  tape::RecordReader records;
  // Whether the previous block `next` has this key.
  bool next_key(const Key& key) {
    auto r = records.at(next - 1);
    return r && r->key == key;
  }
};

// A scan's reference signature as it wrote it; none when the file is missing or not 32 bytes.
std::optional<Key> stored_signature(const std::filesystem::path& folder) {
  const int fd = ::open((folder / "reference-signature").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Fd held(fd);
  struct stat st {};
  Key k{};
  if (::fstat(fd, &st) != 0 || st.st_size != 32 || ::pread(fd, k.data(), 32, 0) != 32) return std::nullopt;
  return k;
}

Result<std::optional<Reuse>> open_reuse(const PreviousScan& previous, const Key& signature, const CancelFlag& cancel) {
  std::optional<Reuse> none;
  std::error_code ec;
  const auto sig = previous.folder / "reference-signature";
  if (!std::filesystem::exists(sig, ec) || std::filesystem::file_size(sig, ec) != 32 || ec) return none;
  auto bytes = open_read(sig);
  if (!bytes) return std::move(bytes).error();
  Key old{};
  if (::read(bytes->get(), old.data(), 32) != 32) return SessionError::from_errno(errno ? errno : EIO);
  if (old != signature) return none;
  if (!std::filesystem::exists(previous.folder / "lookup", ec)) return none;
  auto lookup = ReferenceTable::open(previous.folder / "lookup");
  if (!lookup) {
    if (is_damaged_table(lookup.error())) return none;
    return std::move(lookup).error();
  }
  auto blocks = open_read(previous.folder / "blocks");
  if (!blocks) return std::move(blocks).error();
  auto n = record_count(blocks->get());
  if (!n) return std::move(n).error();
  auto body = tape::open_body_cursor(previous.folder, cancel);
  if (!body) return std::move(body).error();
  const int fd = blocks->get();
  return std::optional<Reuse>(
      Reuse{std::move(*lookup), std::move(*blocks), *n, std::move(*body), 1, tape::RecordReader(fd, *n)});
}

}  // namespace

Result<LineText> line_text_start(StatsSource& source, uint64_t at, uint64_t limit) {
  if (at >= limit) return LineText{limit, false};
  auto l = read_line(source, at);
  if (!l) return std::move(l).error();
  return LineText{std::min(l->content_start, limit), l->list_marker};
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

namespace {

// Runs of a previous tape's blocks that this scan writes exactly as they stand there. Outside
// the changed region a block with the same place, bytes and classification comes out of the
// scan as it came out there when the inline formatting stack before it is the same, and a copy
// of it as a copy of it: the previous tape's body and spans for a run of such consecutive blocks
// are appended in one piece (TapeWriter::append_blocks) instead of being scanned or copied
// block by block.
class RunTaker {
 public:
  // `count` previous blocks: a run holds at most that many, so its list is allocated once (its
  // pages touched once) instead of growing through copies.
  RunTaker(const ScanMemo& memo, ChangedRegion region, int64_t d, tape::PreviousBlocks blocks, CancelFlag cancel,
           uint64_t count)
      : memo_(memo), region_(region), d_(d), blocks_(std::move(blocks)), cancel_(std::move(cancel)) {
    run_.reserve(static_cast<size_t>(std::min<uint64_t>(count, kReservedRun)));
  }

  const ScanMemo& memo() const { return memo_; }

  // Whether a previous block, j and p, stands for `rec` (the i-th new block).
  Result<bool> candidate(uint64_t i, const BlockRecord& rec, tape::RecordReader& records, uint64_t count, uint64_t& j,
                         BlockRecord& p) {
    int64_t shift = 0;
    j = 0;
    if (rec.block_end <= region_.prefix) {
      j = i;
    } else if (rec.block_start >= region_.current_end) {
      shift = d_;
      const uint64_t target = static_cast<uint64_t>(static_cast<int64_t>(rec.block_start) - d_);
      // Later blocks stand for later ones: a few steps on from the last found, else a search.
      bool found = false;
      for (int step = 0; cursor_valid_ && step < 8 && cursor_ < count; ++step) {
        auto r = records.at(cursor_);
        if (!r) return std::move(r).error();
        if (r->block_start >= target) {
          found = true;
          break;
        }
        ++cursor_;
      }
      if (!found) {
        uint64_t lo = cursor_valid_ ? std::min(cursor_, count) : 0, hi = count;
        while (lo < hi) {
          const uint64_t mid = lo + (hi - lo) / 2;
          auto r = records.at(mid);
          if (!r) return std::move(r).error();
          if (r->block_start < target) lo = mid + 1;
          else hi = mid;
        }
        cursor_ = lo;
        cursor_valid_ = true;
      }
      j = cursor_;
    } else {
      return false;
    }
    if (j >= count) return false;
    auto r = records.at(j);
    if (!r) return std::move(r).error();
    p = *r;
    const auto moved = [shift](uint64_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v) + shift); };
    return moved(p.block_start) == rec.block_start && moved(p.block_end) == rec.block_end &&
           moved(p.content_start) == rec.content_start && moved(p.content_end) == rec.content_end &&
           p.kind == rec.kind && p.flags == rec.flags;
  }

  // Takes previous block j for the new record: its body range in the new body goes into `rec`.
  Result<void> take(TapeWriter& w, uint64_t j, const BlockRecord& previous, BlockRecord& rec, bool copy) {
    const int64_t shift = static_cast<int64_t>(rec.block_start) - static_cast<int64_t>(previous.block_start);
    return take(w, j, shift, previous.body_start, previous.body_end, copy, rec.body_start, rec.body_end);
  }
  // The same for a block whose source moved by `shift` and whose body was [body_start, body_end)
  // there; its new body range goes into `start` and `end`.
  Result<void> take(TapeWriter& w, uint64_t j, int64_t shift, uint64_t body_start, uint64_t body_end, bool copy,
                    uint64_t& start, uint64_t& end) {
    if (!run_.empty() && (j != next_ || shift != shift_))
      if (auto r = flush(w); !r) return r;
    if (run_.empty()) {
      start_ = body_start;
      base_ = w.body_length();
      shift_ = shift;
    }
    run_.push_back({body_end, copy});
    next_ = j + 1;
    start = base_ + (body_start - start_);
    end = base_ + (body_end - start_);
    taken_ = true;
    return {};
  }

  // The run taken so far goes to the writer; before anything else writes to it.
  Result<void> flush(TapeWriter& w) {
    if (run_.empty()) return {};
    auto r = w.append_blocks(blocks_, start_, run_, shift_, cancel_);
    run_.clear();
    return r;
  }

  bool taken() const { return taken_; }

 private:
  const ScanMemo& memo_;
  ChangedRegion region_;
  int64_t d_;
  tape::PreviousBlocks blocks_;
  CancelFlag cancel_;
  uint64_t cursor_ = 0;
  bool cursor_valid_ = false;
  static constexpr uint64_t kReservedRun = uint64_t{1} << 22;
  std::vector<TapeWriter::RunBlock> run_;
  uint64_t start_ = 0, base_ = 0, next_ = 0;
  int64_t shift_ = 0;
  bool taken_ = false;
};

Result<void> clear_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    std::filesystem::remove_all(e.path(), ec);
    if (ec) return SessionError::make("io-error", ec.message());
  }
  if (ec) return SessionError::make("io-error", ec.message());
  return {};
}

// The structure pass's records on their way to the block pass: the six fields that pass sets,
// as deltas of a few bytes, instead of 120-byte records written and read back whole. A record
// with any other field set goes whole.
constexpr unsigned char kDeltaRecord = 0, kWholeRecord = 1;
constexpr size_t kMaxStructureEntry = 1 + tape::kBlockRecordSize;

inline uint64_t zigzag(uint64_t d) { return (d << 1) ^ static_cast<uint64_t>(static_cast<int64_t>(d) >> 63); }
inline uint64_t unzigzag(uint64_t v) { return (v >> 1) ^ (uint64_t{0} - (v & 1)); }

inline bool zero_key(const Key& k) {
  uint64_t w[4];
  std::memcpy(w, k.data(), sizeof w);
  return (w[0] | w[1] | w[2] | w[3]) == 0;
}

class StructureWriter {
 public:
  explicit StructureWriter(tape::BufferedWriter w) : w_(std::move(w)) {}
  Result<void> write(const BlockRecord& r) {
    unsigned char buf[kMaxStructureEntry];
    size_t n = 0;
    if (r.body_start == 0 && r.body_end == 0 && r.words == 0 && r.visible_chars == 0 && r.status == 0 &&
        zero_key(r.key)) {
      buf[n++] = kDeltaRecord;
      for (const uint64_t v : {zigzag(r.block_start - last_end_), zigzag(r.block_end - r.block_start),
                               zigzag(r.content_start - r.block_start), zigzag(r.content_end - r.content_start),
                               r.kind, r.flags}) {
        uint64_t x = v;
        while (x >= 0x80) {
          buf[n++] = static_cast<unsigned char>(x | 0x80);
          x >>= 7;
        }
        buf[n++] = static_cast<unsigned char>(x);
      }
    } else {
      buf[n++] = kWholeRecord;
      tape::encode_block_record(r, buf + n);
      n += tape::kBlockRecordSize;
    }
    last_end_ = r.block_end;
    ++count_;
    return w_.write(reinterpret_cast<const char*>(buf), n);
  }
  Result<void> close() { return w_.close(); }
  uint64_t count() const { return count_; }

 private:
  tape::BufferedWriter w_;
  uint64_t last_end_ = 0;
  uint64_t count_ = 0;
};

class StructureReader {
 public:
  explicit StructureReader(int fd) : fd_(fd), buf_(kBuffer) {}
  // Into the caller's record: a record returned by value is copied a second time on its way to
  // the pass, for every block of the document.
  Result<void> next(BlockRecord& r) {
    if (end_ - at_ < kMaxStructureEntry)
      if (auto f = refill(); !f) return f;
    if (at_ >= end_) return short_read();
    const unsigned char tag = buf_[at_++];
    if (tag == kWholeRecord) {
      if (end_ - at_ < tape::kBlockRecordSize) return short_read();
      r = tape::decode_block_record(buf_.data() + at_);
      at_ += tape::kBlockRecordSize;
    } else if (tag == kDeltaRecord) {
      uint64_t v[6];
      for (uint64_t& x : v)
        if (!varint(x)) return short_read();
      r = BlockRecord{};
      r.block_start = last_end_ + unzigzag(v[0]);
      r.block_end = r.block_start + unzigzag(v[1]);
      r.content_start = r.block_start + unzigzag(v[2]);
      r.content_end = r.content_start + unzigzag(v[3]);
      r.kind = v[4];
      r.flags = v[5];
    } else {
      return SessionError::make("io-error", "damaged structure record");
    }
    last_end_ = r.block_end;
    return {};
  }

 private:
  static constexpr size_t kBuffer = 65536;
  static SessionError short_read() { return SessionError::make("io-error", "failed to fill whole buffer"); }
  bool varint(uint64_t& out) {
    out = 0;
    for (unsigned shift = 0; shift < 64 && at_ < end_; shift += 7) {
      const unsigned char b = buf_[at_++];
      out |= static_cast<uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) return true;
    }
    return false;
  }
  Result<void> refill() {
    std::memmove(buf_.data(), buf_.data() + at_, end_ - at_);
    end_ -= at_;
    at_ = 0;
    while (end_ < buf_.size()) {
      const ssize_t got = ::read(fd_, buf_.data() + end_, buf_.size() - end_);
      if (got < 0) {
        if (errno == EINTR) continue;
        return SessionError::from_errno(errno);
      }
      if (got == 0) break;
      end_ += static_cast<size_t>(got);
    }
    return {};
  }
  int fd_;
  std::vector<unsigned char> buf_;
  size_t at_ = 0, end_ = 0;
  uint64_t last_end_ = 0;
};

// The held blocks' keys, lookup entries, counts and records, made on a second thread while the
// pass scans the blocks after them. One batch is worked on while the next one fills, and each is
// worked in the order the pass alone works it: every key entered, then the count, then the
// records written. An error stays: every later wait returns it.
class HeldWork {
 public:
  struct KeyAt {
    BlockRecord head;  // the fields the key starts with
    bool known = false;
    Key key{};
    size_t text_end = 0;  // of its bytes in the batch's text, when not known
  };
  struct Batch {
    std::vector<BlockRecord> records;
    // One per record, and one more for a block whose key is entered but that is not held.
    std::vector<KeyAt> keys;
    std::string text;
    std::string body;
    uint64_t base = 0;
    uint64_t first_index = 0;
    bool count = true;
    bool write = true;
    void clear() {
      records.clear();
      keys.clear();
      text.clear();
      body.clear();
    }
  };

  HeldWork(ReferenceTable& lookup, tape::BufferedWriter& blocks, CancelFlag cancel)
      : lookup_(lookup), blocks_(blocks), cancel_(std::move(cancel)), thread_([this] { run(); }) {}
  ~HeldWork() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  HeldWork(const HeldWork&) = delete;
  HeldWork& operator=(const HeldWork&) = delete;

  // Waits until the batch handed last is done.
  Result<void> wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return !busy_; });
    if (error_) return *error_;
    return {};
  }
  // After wait(): the batch handed last, its keys known; and whether a count fell back.
  Batch& finished() { return finished_; }
  bool fell_back() const { return fell_back_; }
  uint64_t words() const { return words_; }
  uint64_t visible_chars() const { return visible_; }
  // After wait(): hands the batch over and gives back the buffers of the one before, cleared.
  void hand(Batch& b) {
    {
      std::lock_guard lock(mutex_);
      std::swap(working_, b);
      std::swap(b, finished_);
      b.clear();
      busy_ = true;
    }
    wake_.notify_all();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || busy_; });
      if (stop_) return;
      const bool failed = error_.has_value();
      lock.unlock();
      Result<void> r = failed ? Result<void>{} : work(working_);
      lock.lock();
      if (!r && !error_) error_ = std::move(r).error();
      std::swap(working_, finished_);
      busy_ = false;
      done_.notify_all();
    }
  }

  Result<void> work(Batch& b) {
    size_t from = 0;
    for (size_t j = 0; j < b.keys.size(); ++j) {
      KeyAt& k = b.keys[j];
      if (!k.known) {
        k.key = block_key_of(k.head, std::string_view(b.text).substr(from, k.text_end - from));
        k.known = true;
        from = k.text_end;
      }
      if (j < b.records.size()) b.records[j].key = k.key;
      if (auto i = lookup_.insert(k.key, b.first_index + j + 1); !i) return i;
    }
    if (b.count) {
      size_t next = 0;
      uint64_t words_before = 0, visible_before = 0;
      auto c = count::count_body_bytes(b.body, b.base, cancel_,
                                       [&](uint64_t position, uint64_t words, uint64_t visible) -> Result<void> {
                                         if (next >= b.records.size() || position != b.records[next].body_end) return {};
                                         b.records[next].words = words - words_before;
                                         b.records[next].visible_chars = visible - visible_before;
                                         words_ += b.records[next].words;
                                         visible_ += b.records[next].visible_chars;
                                         words_before = words;
                                         visible_before = visible;
                                         ++next;
                                         return {};
                                       });
      if (!c) return std::move(c).error();
      if (next != b.records.size()) fell_back_ = true;
    }
    if (b.write)
      for (const auto& r : b.records)
        if (auto w = tape::write_block_record(r, blocks_); !w) return w;
    return {};
  }

  ReferenceTable& lookup_;
  tape::BufferedWriter& blocks_;
  CancelFlag cancel_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  bool stop_ = false;
  bool busy_ = false;
  Batch working_, finished_;
  std::optional<SessionError> error_;
  // Written by the thread only while busy, read only after a wait.
  bool fell_back_ = false;
  uint64_t words_ = 0, visible_ = 0;
  std::thread thread_;  // last: it starts once the rest is made
};

// One scan of a document into its folder: the structure, the match with the previous result,
// the block pass and the finish, as steps over what they build and share.
class DocumentScan {
 public:
  DocumentScan(StatsSource& source, const std::filesystem::path& folder, const std::optional<PreviousScan>& previous)
      : source_(source), folder_(folder), previous_(previous) {}

  // 1. Structure: the previous one on the fast path, else a structure pass of its own.
  Result<void> read_structure();
  // 2. The reference signature, the previous result when it has the same one, and the runs of the
  // previous tape's blocks when its block pass left what they need.
  Result<void> match_previous();
  // 3. The block pass. With `counting_follows` and nothing to take from a previous tape, each
  // block's words and visible characters are counted from its body as it leaves the writer.
  Result<void> run_block_pass(bool counting_follows);
  // A run leaves the tape as the scan would have only while the tape stays compacted, and a block
  // taken as its scan wrote it in merged spans only into a tape that also merges them: otherwise
  // the scan runs again without runs.
  bool must_scan_without_runs() const {
    return runs_ && runs_->taken() &&
           (!writer_->compacted() || (mirrored_merged_ && writer_->removed_count() == 0 && !taken_removal_));
  }
  // Closes what the pass has open, so that its files can go with the folder's contents.
  void close_pass() {
    work_.reset();
    ctx_.reset();
    runs_.reset();
    reuse_.reset();
    references_.reset();
    lookup_.reset();
    blocks_.reset();
    writer_.reset();
  }
  // 4. Finish: the lookup table, the tape and the leftover files.
  Result<ScanResult> finish(bool counting_follows);

 private:
  // Past this many ranges the count walks every record instead, as without runs.
  static constexpr size_t kMaxRanges = size_t{1} << 16;
  struct Replaced {
    uint64_t index = 0;
    Key before{}, after{};
  };

  Result<void> open_block_pass();
  // `rec` is the record read, made the block's own.
  Result<void> pass_block(uint64_t i, BlockRecord& rec);
  Result<bool> take_unchanged(unsigned char* raw, uint64_t i);
  Result<std::optional<uint64_t>> previous_index_of(uint64_t i, const BlockRecord& rec, bool unchanged);
  Result<void> copy_previous(uint64_t i, BlockRecord& rec, const BlockRecord& old, bool same, bool same_is_old,
                             uint64_t same_j, const BlockRecord& same_p, const std::optional<StackState>& before);
  Result<void> take_scanned(uint64_t i, BlockRecord& rec, uint64_t j, const BlockRecord& same_p,
                            const std::optional<StackState>& before);
  Result<void> scan_fresh(uint64_t i, BlockRecord& rec, const std::optional<StackState>& before);
  Result<void> write_block(const BlockRecord& rec) { return tape::write_block_record(rec, *blocks_); }
  // The held records counted from the held body and written.
  Result<void> count_held();
  // The same on the second thread: the batch handed over, and with `last` waited for and the
  // thread ended.
  Result<void> hand_held(bool last);
  // The block key of `rec` entered in the batch, hashed later unless too long to hold.
  Result<void> defer_key(uint64_t i, const BlockRecord& rec);
  void defer_known_key(uint64_t i, const Key& key) {
    HeldWork::KeyAt k;
    k.known = true;
    k.key = key;
    if (batch_.keys.empty()) batch_.first_index = i;
    batch_.keys.push_back(k);
  }
  // A failure of the pass while blocks are held there: the keys the pass would have entered
  // before it are entered, and the first failure returned.
  SessionError settle(SessionError e);
  Result<void> flush_runs() {
    if (runs_)
      if (auto f = runs_->flush(*writer_); !f) return std::move(f).error();
    return {};
  }
  void count_later(uint64_t i) {
    if (!out_.to_count) return;
    if (!out_.to_count->empty() && out_.to_count->back().second == i) ++out_.to_count->back().second;
    else if (out_.to_count->size() < kMaxRanges) out_.to_count->emplace_back(i, i + 1);
    else count_all_ = true;
  }
  Result<void> finish_lookup();
  void note_repeat(uint64_t i) {
    if (!before_repeats_) repeat_index_ = i;
    before_repeats_ = true;
  }

  StatsSource& source_;
  const std::filesystem::path& folder_;
  const std::optional<PreviousScan>& previous_;
  ScanResult out_;
  std::optional<FastStructure> fast_;
  std::optional<Reuse> reuse_;
  std::optional<RunTaker> runs_;
  bool mirrored_merged_ = false;  // a block taken as scanned from a tape whose spans are merged
  bool taken_removal_ = false;    // a block taken with a removed span
  bool count_all_ = false;
  std::optional<ReferenceTable> references_;
  // With the previous structure only the edited block's key is new, and "lookup" is usually the
  // previous one with that key replaced: it is made after the pass.
  std::optional<ReferenceTable> lookup_;
  std::optional<Replaced> replaced_;
  bool before_repeats_ = false;  // the edited block's old key also belongs to a later block
  uint64_t repeat_index_ = 0;     // the first such block
  Key work_done_key_{};           // the last key of the last batch, once its thread has ended
  std::optional<TapeWriter> writer_;
  std::optional<tape::BufferedWriter> blocks_;
  std::optional<ScanContext> ctx_;
  // Counting in the pass: the records of the blocks whose final body (from body offset
  // held_base_) is held, not yet counted or written.
  // Bounded both ways: blocks of one separator each (blank lines, code) hold little body.
  static constexpr size_t kHeldBody = size_t{1} << 20;
  static constexpr size_t kHeldRecords = size_t{1} << 13;
  bool count_in_pass_ = false;
  std::string held_body_;
  uint64_t held_base_ = 0;
  std::vector<BlockRecord> held_;
  // With the lookup built anew, the held blocks' keys, lookup entries, counts and records are
  // made on a second thread: held_ stays empty, the batch takes the records.
  // Smaller batches than held_'s: the last one is counted after the pass, with nothing beside it.
  static constexpr size_t kWorkBody = size_t{1} << 18;
  static constexpr size_t kWorkRecords = size_t{1} << 11;
  static constexpr size_t kHeldText = size_t{4} << 20;
  // Below this the tape is written in a handful of buffers: not worth a thread.
  static constexpr uint64_t kWriteBehind = uint64_t{1} << 20;
  HeldWork::Batch batch_;
  std::unique_ptr<HeldWork> work_;  // after lookup_ and blocks_: it is ended before them
  // The pass's walk over the structure.
  bool past_ = false;
  uint64_t structure_count_ = 0;  // records the structure pass wrote
  // Typing inside one block: every other block is the previous tape's, taken as it stands
  // there while the stack before it is the one it had there. What the block pass does for such
  // a block, without its searches: a copy where the stack is empty and the block may be copied,
  // else the block as its scan wrote it.
  std::optional<bool> synced_;  // the stack is the previous tape's before block i; unknown when empty
  StackState stack_now_;        // while synced
  size_t stack_at_ = 0;
};

Result<void> DocumentScan::read_structure() {
  if (previous_) {
    auto f = fast_path(source_, folder_, *previous_);
    if (!f) return std::move(f).error();
    fast_ = std::move(*f);
  }
  if (fast_) return {};
  auto references = ReferenceTable::build(folder_ / "references");
  if (!references) return std::move(references).error();
  auto file = tape::BufferedWriter::create(folder_ / "structure");
  if (!file) return std::move(file).error();
  StructureWriter structure(std::move(*file));
  StructurePass pass(source_, [&](const BlockRecord& r) { return structure.write(r); }, &*references);
  auto h = pass.run();
  if (!h) return std::move(h).error();
  out_.headings = *h;
  structure_count_ = structure.count();
  if (auto c = structure.close(); !c) return std::move(c).error();
  if (auto c = references->flush(); !c) return std::move(c).error();
  return {};
}

Result<void> DocumentScan::match_previous() {
  // On the fast path "references" is the previous scan's file, so its signature is the one
  // that scan stored.
  std::optional<Key> stored;
  if (fast_) stored = stored_signature(previous_->folder);
  auto signature = stored ? Result<Key>(*stored) : file_digest(folder_ / "references", source_.cancel());
  if (!signature) return std::move(signature).error();
  {
    auto w = tape::BufferedWriter::create(folder_ / "reference-signature");
    if (!w) return std::move(w).error();
    if (auto r = w->write(reinterpret_cast<const char*>(signature->data()), 32); !r) return std::move(r).error();
    if (auto r = w->close(); !r) return std::move(r).error();
  }
  if (previous_) {
    auto r = open_reuse(*previous_, *signature, source_.cancel());
    if (!r) return std::move(r).error();
    reuse_ = std::move(*r);
  }
  if (reuse_ && previous_->memo && previous_->memo->complete) {
    auto region = diff_snapshots(source_, *previous_->snapshot);
    if (!region) return std::move(region).error();
    auto blocks = tape::open_previous_blocks(previous_->folder);
    if (!blocks) return std::move(blocks).error();
    blocks->merged = previous_->memo->merged();
    if (*region) {
      const int64_t d = static_cast<int64_t>((*region)->current_end) - static_cast<int64_t>((*region)->previous_end);
      runs_.emplace(*previous_->memo, **region, d, std::move(*blocks), source_.cancel(), reuse_->count);
      out_.to_count.emplace();
    }
  }
  return {};
}

Result<void> DocumentScan::open_block_pass() {
  auto references = ReferenceTable::open(folder_ / "references");
  if (!references) return std::move(references).error();
  references_.emplace(std::move(*references));
  if (!fast_) {
    auto built = ReferenceTable::build(folder_ / "lookup");
    if (!built) return std::move(built).error();
    lookup_ = std::move(*built);
  }
  // Each block leaves the writer compacted, so the tape is rarely compacted afterwards.
  auto writer = previous_ ? TapeWriter::create_compacting(folder_, previous_->body_held, previous_->spans_held)
                          : TapeWriter::create_compacting(folder_);
  if (!writer) return std::move(writer).error();
  writer_.emplace(std::move(*writer));
  auto blocks = tape::BufferedWriter::overwrite(folder_ / "blocks");
  if (!blocks) return std::move(blocks).error();
  blocks_.emplace(std::move(*blocks));
  ctx_.emplace(ScanContext{source_, *writer_, &*references_, folder_});
  return {};
}

Result<void> DocumentScan::run_block_pass(bool counting_follows) {
  if (auto o = open_block_pass(); !o) return std::move(o).error();
  // Every block is scanned here, so every record's counts are known when the pass ends.
  count_in_pass_ = counting_follows && !reuse_ && !runs_;
  if (count_in_pass_) writer_->copy_body_to(&held_body_);
  if (count_in_pass_ && lookup_) {
    try {
      work_ = std::make_unique<HeldWork>(*lookup_, *blocks_, source_.cancel());
    } catch (const std::system_error&) {
      // No thread to spare: the pass does it all itself, as it would without one.
    }
  }
  // A long tape's writes would otherwise take a tenth of the pass's own time.
  if (count_in_pass_ && source_.length() >= kWriteBehind) writer_->write_behind();
  auto structure = open_read(fast_ ? fast_->blocks : folder_ / "structure");
  if (!structure) return std::move(structure).error();
  if (!fast_) {
    StructureReader reader(structure->get());
    BlockRecord read;
    for (uint64_t i = 0; i < structure_count_; ++i) {
      if (auto c = check_cancelled(source_.cancel()); !c) return settle(std::move(c).error());
      if (auto r = reader.next(read); !r) return settle(std::move(r).error());
      if (auto b = pass_block(i, read); !b) return settle(std::move(b).error());
    }
    return flush_runs();
  }
  auto n = record_count(structure->get());
  if (!n) return std::move(n).error();
  tape::BufferedReader reader(::dup(structure->get()));
  for (uint64_t i = 0; i < *n; ++i) {
    if (auto c = check_cancelled(source_.cancel()); !c) return std::move(c).error();
    unsigned char raw[tape::kBlockRecordSize];
    if (auto k = reader.read_exact(reinterpret_cast<char*>(raw), sizeof raw); !k) return std::move(k).error();
    if (fast_ && runs_ && reuse_ && writer_->compacted() && (past_ || record_field(raw, kBlockStart) != fast_->changed_start)) {
      auto taken = take_unchanged(raw, i);
      if (!taken) return std::move(taken).error();
      if (*taken) continue;
    }
    BlockRecord rec = tape::decode_block_record(raw);
    if (auto b = pass_block(i, rec); !b) return std::move(b).error();
  }
  return flush_runs();
}

// The previous block i, its record `raw` as the fast path's structure reads it, taken as it
// stands there; `raw` becomes the new record, written as it is.
Result<bool> DocumentScan::take_unchanged(unsigned char* raw, uint64_t i) {
  const ScanMemo& memo = runs_->memo();
  if (!synced_) {
    const auto now = writer_->stack_state();
    synced_ = now && memo.state_before(i) == now;
    if (*synced_) stack_now_ = *now;
  }
  if (!*synced_) return false;
  const uint64_t status = record_field(raw, kStatus);
  const bool empty = writer_->stack_depth() == 0;
  const bool copy = empty && (status & 2) != 0;
  if (!copy && (status & 1) != 0) return false;
  while (stack_at_ < memo.stack.size() && memo.stack[stack_at_].block < i) ++stack_at_;
  // A block that left the stack deeper than the head there is scanned again.
  if (!copy && stack_at_ < memo.stack.size() && memo.stack[stack_at_].block == i && !memo.stack[stack_at_].after)
    return false;
  // Past the changed block the source moved by d (structure_record).
  const int64_t shift = past_ ? fast_->d : 0;
  if (past_)
    for (const size_t f : {kBlockStart, kBlockEnd, kContentStart, kContentEnd})
      set_record_field(raw, f, static_cast<uint64_t>(static_cast<int64_t>(record_field(raw, f)) + shift));
  if (record_field(raw, kKind) == kHeadingBlock) ++out_.headings;
  if (empty) reuse_->next = i + 2;
  if (replaced_ && std::memcmp(raw + kKey, replaced_->before.data(), 32) == 0) note_repeat(i);
  uint64_t body_start = 0, body_end = 0;
  if (auto t = runs_->take(*writer_, i, shift, record_field(raw, kBodyStart), record_field(raw, kBodyEnd), copy,
                           body_start, body_end);
      !t)
    return std::move(t).error();
  bool removed = false, changed = false;
  if (!copy) {
    if (stack_at_ < memo.stack.size() && memo.stack[stack_at_].block == i) {
      const StackState& after = *memo.stack[stack_at_].after;
      changed = !(after == stack_now_);
      stack_now_ = after;
      if (auto k = writer_->set_stack_state(stack_now_); !k) return std::move(k).error();
    }
    removed = memo.removed(i);
    if (removed) {
      if (auto k = writer_->keep_merged(); !k) return std::move(k).error();
      taken_removal_ = true;
    }
    mirrored_merged_ = mirrored_merged_ || memo.merged();
  }
  set_record_field(raw, kBodyStart, body_start);
  set_record_field(raw, kBodyEnd, body_end);
  if (copy) set_record_field(raw, kStatus, 3);
  out_.copied_blocks += copy ? 1 : 0;
  out_.words += record_field(raw, kWords);
  out_.visible_chars += record_field(raw, kVisibleChars);
  if (changed) out_.memo.note_changed(i, stack_now_, removed);
  else out_.memo.note_unchanged(i, removed);
  if (auto w = blocks_->write(reinterpret_cast<const char*>(raw), tape::kBlockRecordSize); !w)
    return std::move(w).error();
  return true;
}

// Block i of the pass: taken unchanged, copied from the previous tape, taken as scanned there,
// or scanned.
Result<void> DocumentScan::pass_block(uint64_t i, BlockRecord& rec) {
  synced_.reset();
  // The record read is worked on where it stands: a copy of fields just written reads them
  // back before they have left for the cache.
  Key read_key{};
  if (fast_) {
    read_key = rec.key;
    rec = structure_record(*fast_, rec, past_);
  }
  if (fast_ && rec.kind == kHeadingBlock) ++out_.headings;
  const bool unchanged = (rec.status & 1) != 0;
  // The previous block standing for this one: j and its record.
  bool same = false;
  uint64_t same_j = 0;
  BlockRecord same_p;
  if (runs_ && reuse_ && writer_->compacted()) {
    auto c = runs_->candidate(i, rec, reuse_->records, reuse_->count, same_j, same_p);
    if (!c) return std::move(c).error();
    same = *c;
  }
  if (!unchanged) {
    // The same bytes and classification give the same key.
    if (same) {
      rec.key = same_p.key;
    } else if (work_) {
      if (auto d = defer_key(i, rec); !d) return d;
    } else {
      auto key = block_key(source_, rec);
      if (!key) return std::move(key).error();
      rec.key = *key;
    }
  }
  rec.status = 0;
  if (work_) {
    if (unchanged || same) defer_known_key(i, rec.key);
  } else if (lookup_) {
    if (auto k = lookup_->insert(rec.key, i + 1); !k) return std::move(k).error();
  } else if (!unchanged) {
    replaced_ = Replaced{i, read_key, rec.key};
  } else if (replaced_ && rec.key == replaced_->before) {
    note_repeat(i);
  }
  auto previous_index = previous_index_of(i, rec, unchanged);
  if (!previous_index) return std::move(previous_index).error();
  if (!reuse_) same = false;
  const auto before = writer_->stack_state();
  if (*previous_index) {
    const uint64_t q = **previous_index;
    BlockRecord old_record;
    if (same && same_j + 1 == q) {
      old_record = same_p;
    } else {
      auto o = reuse_->records.at(q - 1);
      if (!o) return std::move(o).error();
      old_record = *o;
    }
    reuse_->next = q + 1;
    if (old_record.status & 2)
      return copy_previous(i, rec, old_record, same, same_j + 1 == q, same_j, same_p, before);
  }
  // A block scanned there with the stack it has here comes out as it did there.
  if (same && (same_p.status & 1) == 0 && before && runs_->memo().state_before(same_j) == before &&
      runs_->memo().state_before(same_j + 1))
    return take_scanned(i, rec, same_j, same_p, before);
  return scan_fresh(i, rec, before);
}

// The previous block that holds this one's text, 1-based, while the stack is empty; none ends
// reuse when the lookup is damaged or points outside the previous blocks.
Result<std::optional<uint64_t>> DocumentScan::previous_index_of(uint64_t i, const BlockRecord& rec, bool unchanged) {
  std::optional<uint64_t> previous_index;
  if (reuse_ && writer_->stack_depth() == 0) {
    if (unchanged) {
      previous_index = i + 1;
    } else if (reuse_->next <= reuse_->count && reuse_->next_key(rec.key)) {
      // The block after the last one taken holds the same key: equal keys mean equal text,
      // and the previous body is read on from where it is.
      previous_index = reuse_->next;
    } else {
      auto found = reuse_->lookup.lookup(rec.key);
      if (!found && !is_damaged_table(found.error())) return std::move(found).error();
      // A damaged chain ends reuse for this scan, never the job.
      if (!found) reuse_.reset();
      else previous_index = *found;
    }
  }
  if (previous_index && reuse_ && (*previous_index == 0 || *previous_index > reuse_->count)) {
    reuse_.reset();
    previous_index.reset();
  }
  return previous_index;
}

// A copy of the previous block `old`: taken with the run when the block standing for this one
// (`same`) is a copy and is `old` or has its key, else its body copied.
Result<void> DocumentScan::copy_previous(uint64_t i, BlockRecord& rec, const BlockRecord& old, bool same,
                                         bool same_is_old, uint64_t same_j, const BlockRecord& same_p,
                                         const std::optional<StackState>& before) {
  // A copy of a block with the same key is a copy of the one standing for this block.
  if (same && (same_p.status & 2) && (same_is_old || old.key == same_p.key)) {
    if (auto t = runs_->take(*writer_, same_j, same_p, rec, true); !t) return std::move(t).error();
  } else {
    if (auto f = flush_runs(); !f) return std::move(f).error();
    rec.body_start = writer_->body_length();
    const int64_t shift = static_cast<int64_t>(rec.block_start) - static_cast<int64_t>(old.block_start);
    if (auto c = writer_->copy_previous_body(reuse_->body, old.body_start, old.body_end, shift); !c)
      return std::move(c).error();
    if (auto e = writer_->end_block(); !e) return std::move(e).error();
    rec.body_end = writer_->body_length();
  }
  rec.words = old.words;
  rec.visible_chars = old.visible_chars;
  rec.status = 3;
  ++out_.copied_blocks;
  out_.words += rec.words;
  out_.visible_chars += rec.visible_chars;
  out_.memo.note_block(i, before, before, false);
  return write_block(rec);
}

// The previous block j as its scan wrote it, with the stack it left.
Result<void> DocumentScan::take_scanned(uint64_t i, BlockRecord& rec, uint64_t j, const BlockRecord& same_p,
                                        const std::optional<StackState>& before) {
  if (auto t = runs_->take(*writer_, j, same_p, rec, false); !t) return std::move(t).error();
  const StackState after = *runs_->memo().state_before(j + 1);
  if (auto k = writer_->set_stack_state(after); !k) return std::move(k).error();
  const bool removed = runs_->memo().removed(j);
  if (removed) {
    if (auto k = writer_->keep_merged(); !k) return std::move(k).error();
    taken_removal_ = true;
  }
  mirrored_merged_ = mirrored_merged_ || runs_->memo().merged();
  rec.words = same_p.words;
  rec.visible_chars = same_p.visible_chars;
  rec.status = same_p.status;
  out_.words += rec.words;
  out_.visible_chars += rec.visible_chars;
  out_.memo.note_block(i, before, after, removed);
  return write_block(rec);
}

Result<void> DocumentScan::scan_fresh(uint64_t i, BlockRecord& rec, const std::optional<StackState>& before) {
  if (auto f = flush_runs(); !f) return std::move(f).error();
  const bool empty_before = writer_->stack_depth() == 0;
  const uint64_t removed_before = writer_->removed_count();
  rec.body_start = writer_->body_length();
  rec.words = 0;
  rec.visible_chars = 0;
  if (auto w = scan_block(*ctx_, rec); !w) return std::move(w).error();
  if (auto w = writer_->push_separator(rec.block_end); !w) return std::move(w).error();
  if (auto e = writer_->end_block(); !e) return std::move(e).error();
  rec.body_end = writer_->body_length();
  rec.status = empty_before && writer_->stack_depth() == 0 ? 2 : 0;
  out_.memo.note_block(i, before, writer_->stack_state(), writer_->removed_count() > removed_before);
  count_later(i);
  if (work_) {
    if (writer_->compacted()) {
      batch_.records.push_back(rec);
      if (held_body_.size() >= kWorkBody || batch_.records.size() >= kWorkRecords) return hand_held(false);
      return {};
    }
    // The block's key is the batch's last one.
    if (auto h = hand_held(true); !h) return h;
    rec.key = work_done_key_;
    count_in_pass_ = false;
    writer_->copy_body_to(nullptr);
    return write_block(rec);
  }
  if (count_in_pass_) {
    if (writer_->compacted()) {
      held_.push_back(rec);
      if (held_body_.size() >= kHeldBody || held_.size() >= kHeldRecords) return count_held();
      return {};
    }
    // A block too large to hold: the tape is compacted afterwards and counted as a whole.
    if (auto c = count_held(); !c) return c;
    count_in_pass_ = false;
    writer_->copy_body_to(nullptr);
  }
  return write_block(rec);
}

Result<void> DocumentScan::defer_key(uint64_t i, const BlockRecord& rec) {
  HeldWork::KeyAt k;
  k.head = rec;
  if (rec.block_end - rec.block_start > kHeldText - batch_.text.size()) {
    auto key = block_key(source_, rec);
    if (!key) return std::move(key).error();
    k.known = true;
    k.key = *key;
  } else {
    if (auto t = block_key_text(source_, rec, batch_.text); !t) return t;
    k.text_end = batch_.text.size();
  }
  if (batch_.keys.empty()) batch_.first_index = i;
  batch_.keys.push_back(k);
  return {};
}

Result<void> DocumentScan::hand_held(bool last) {
  if (auto w = work_->wait(); !w) return w;
  const bool fell = work_->fell_back();
  batch_.count = !fell;
  batch_.write = true;
  batch_.base = held_base_;
  batch_.body.swap(held_body_);
  held_body_.clear();
  held_base_ += batch_.body.size();
  work_->hand(batch_);
  if (!fell && !last) return {};
  if (auto w = work_->wait(); !w) return w;
  if (!work_->finished().keys.empty()) work_done_key_ = work_->finished().keys.back().key;
  out_.words += work_->words();
  out_.visible_chars += work_->visible_chars();
  if (work_->fell_back()) {
    count_in_pass_ = false;
    writer_->copy_body_to(nullptr);
  }
  work_.reset();
  return {};
}

SessionError DocumentScan::settle(SessionError e) {
  if (!work_) return e;
  if (auto w = work_->wait(); !w) return std::move(w).error();
  batch_.count = false;
  batch_.write = false;
  work_->hand(batch_);
  if (auto w = work_->wait(); !w) return std::move(w).error();
  work_.reset();
  return e;
}

Result<void> DocumentScan::count_held() {
  size_t next = 0;
  uint64_t words_before = 0, visible_before = 0;
  auto c = count::count_body_bytes(held_body_, held_base_, source_.cancel(),
                                   [&](uint64_t position, uint64_t words, uint64_t visible) -> Result<void> {
                                     if (next >= held_.size() || position != held_[next].body_end) return {};
                                     held_[next].words = words - words_before;
                                     held_[next].visible_chars = visible - visible_before;
                                     out_.words += held_[next].words;
                                     out_.visible_chars += held_[next].visible_chars;
                                     words_before = words;
                                     visible_before = visible;
                                     ++next;
                                     return {};
                                   });
  if (!c) return std::move(c).error();
  // Every held block ends in the held body; otherwise the count after the pass fills them in.
  if (next != held_.size()) {
    count_in_pass_ = false;
    writer_->copy_body_to(nullptr);
  }
  for (const auto& r : held_)
    if (auto w = write_block(r); !w) return w;
  held_base_ += held_body_.size();
  held_body_.clear();
  held_.clear();
  return {};
}

Result<void> DocumentScan::finish_lookup() {
  if (lookup_) return {};
  bool done = false;
  if (replaced_ && std::filesystem::exists(previous_->folder / "lookup")) {
    // The table the pass looked keys up in, when it still has it, is not opened again.
    std::optional<ReferenceTable> opened;
    ReferenceTable* old = reuse_ ? &reuse_->lookup : nullptr;
    if (!old) {
      auto o = ReferenceTable::open(previous_->folder / "lookup");
      if (!o && !is_damaged_table(o.error())) return std::move(o).error();
      if (o) old = &opened.emplace(std::move(*o));
    }
    if (old) {
      // The old key may have come before this block, or come again after it.
      auto w = old->write_rekeyed(folder_ / "lookup", replaced_->before, replaced_->after, replaced_->index + 1,
                                  before_repeats_ ? std::optional<uint64_t>(repeat_index_ + 1) : std::nullopt);
      if (!w && !is_damaged_table(w.error())) return std::move(w).error();
      done = w && *w;
    }
  }
  if (done) return {};
  // The keys in block order, as the pass would have inserted them.
  auto built = ReferenceTable::build(folder_ / "lookup");
  if (!built) return std::move(built).error();
  auto records = open_read(folder_ / "blocks");
  if (!records) return std::move(records).error();
  auto n = record_count(records->get());
  if (!n) return std::move(n).error();
  tape::BufferedReader reader(::dup(records->get()));
  for (uint64_t i = 0; i < *n; ++i) {
    if (auto c = check_cancelled(source_.cancel()); !c) return std::move(c).error();
    auto r = tape::read_record(reader);
    if (!r) return std::move(r).error();
    if (auto k = built->insert(r->key, i + 1); !k) return std::move(k).error();
  }
  lookup_ = std::move(*built);
  return {};
}

Result<ScanResult> DocumentScan::finish(bool counting_follows) {
  if (!runs_ || !runs_->taken() || count_all_) out_.to_count.reset();
  if (work_) {
    if (auto h = hand_held(true); !h) return std::move(h).error();
    out_.counted = count_in_pass_ && writer_->compacted();
  } else if (count_in_pass_) {
    if (auto c = count_held(); !c) return std::move(c).error();
    out_.counted = count_in_pass_ && writer_->compacted();
  }
  if (auto c = blocks_->close(); !c) return std::move(c).error();
  if (auto l = finish_lookup(); !l) return std::move(l).error();
  if (lookup_)
    if (auto c = lookup_->flush(); !c) return std::move(c).error();
  const bool compacted = writer_->compacted();
  const bool marked = writer_->removed_count() > 0;
  out_.spans_handed_on = writer_->spans_copied();
  out_.spans_moved = writer_->spans_moved();
  out_.body_kept = writer_->body_kept();
  out_.spans_kept = writer_->spans_kept();
  auto done = std::move(*writer_).finish();
  if (!done) return std::move(done).error();
  out_.body_length = done->body_length;
  // Without a removed span the tape is already what compaction would make of it, and a
  // compacting writer that kept every block made it so itself.
  const bool compact = marked && !compacted;
  if (compact) {
    auto c = compact_tape(folder_, source_.cancel(), counting_follows && out_.copied_blocks == 0);
    if (!c) return std::move(c).error();
    out_.body_length = *c;
  } else if (!compacted) {
    if (auto r = io(::unlink((folder_ / "removed").c_str())); !r) return std::move(r).error();
  }
  if (!fast_)
    if (auto r = io(::unlink((folder_ / "structure").c_str())); !r) return std::move(r).error();
  // Compaction removed it already.
  if (!compact && ::unlink((folder_ / "html-stack").c_str()) != 0 && errno != ENOENT) return SessionError::from_errno(errno);
  return std::move(out_);
}

}  // namespace

Result<ScanResult> scan_document(StatsSource& source, const std::filesystem::path& folder,
                                 const std::optional<PreviousScan>& previous, bool counting_follows) {
  DocumentScan scan(source, folder, previous);
  if (auto r = scan.read_structure(); !r) return std::move(r).error();
  if (auto r = scan.match_previous(); !r) return std::move(r).error();
  if (auto r = scan.run_block_pass(counting_follows); !r) return std::move(r).error();
  if (scan.must_scan_without_runs()) {
    scan.close_pass();
    if (auto c = clear_folder(folder); !c) return std::move(c).error();
    PreviousScan again = *previous;
    again.memo = nullptr;
    return scan_document(source, folder, again, counting_follows);
  }
  return scan.finish(counting_follows);
}

}  // namespace kova::writing_stats
