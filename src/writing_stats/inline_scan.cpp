/*
 * Turns the inline content of one source range into visible text on the tape. The scan hops
 * between the few bytes that can start markup, and each handler drops, replaces or rewrites its
 * construct and returns where to go on. Ordinary text is not copied at once: `run_` marks where
 * the pending text begins, so a handler must flush up to its construct, write its own output and
 * then move `run_` past it. Link text and superscripts or subscripts run through a nested scan one
 * level deeper. Emphasis characters are written as spans of their own, and those that pair up are
 * struck out after the walk.
 */
#include "writing_stats/inline_scan.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/punctuation.h"
#include "common/utf8_char.h"
#include "writing_stats/delimiters.h"
#include "writing_stats/references.h"

namespace kova::writing_stats {

namespace {

// Serves both as the distance in source bytes between cancellation checks and as the cap on how
// far labels, autolinks and the checked part of a link destination are read.
constexpr uint64_t kBound = 4096;

// Besides feeding the flanking rules, this decides which characters a backslash can escape.
bool ascii_punct(uint8_t b) {
  return (b >= '!' && b <= '/') || (b >= ':' && b <= '@') || (b >= '[' && b <= '`') || (b >= '{' && b <= '~');
}

bool is_punct_char(char32_t c) {
  if (c < 0x80) return ascii_punct(static_cast<uint8_t>(c));
  return punctuation::is_punctuation_or_symbol(static_cast<UChar32>(c));
}

// The bytes that end a run of ordinary text.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("|$&\\`[!\r\n*_~^<")) t[c] = true;
  return t;
}();

// Must hold the same bytes as `kSpecial`: the vector loop compares against this list and the tail
// loop uses the table, so a difference would make the result depend on where a byte falls in the
// window.
constexpr std::array<uint8_t, 14> kSpecialBytes = {'|', '$', '&', '\\', '`', '[', '!', '\r', '\n', '*', '_', '~', '^', '<'};

// The index of the first byte of v in `set` (`table` the same set by byte value), or v's size;
// ordinary text is skipped sixteen bytes at a time.
template <size_t N>
size_t first_of(std::string_view v, const std::array<uint8_t, N>& set, const std::array<bool, 256>& table) {
  // Read as unsigned so that bytes from 0x80 up index the 256-entry table instead of turning
  // negative.
  const auto* p = reinterpret_cast<const uint8_t*>(v.data());
  const size_t n = v.size();
  size_t k = 0;
#if defined(__SSE2__)
  std::array<__m128i, N> wanted;
  for (size_t i = 0; i < N; ++i) wanted[i] = _mm_set1_epi8(static_cast<char>(set[i]));
  for (; n - k >= 16; k += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    __m128i hit = _mm_cmpeq_epi8(bytes, wanted[0]);
    for (size_t i = 1; i < N; ++i) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(bytes, wanted[i]));
    // The mask has one bit per byte, the lowest for the first byte, so the count of trailing zeros
    // is the offset of the first hit: bits 100100 give 2, hence k + 2.
    if (const int bits = _mm_movemask_epi8(hit); bits != 0) return k + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(bits)));
  }
#endif
  while (k < n && !table[p[k]]) ++k;
  return k;
}

// How a delimiter run sits between its neighbours: `left` lets it open, `right` lets it close. The
// punctuation flags are kept because "_" needs them for its stricter rule.
struct Flanking {
  bool left = false, right = false;
  bool punct_before = false, punct_after = false;
};

class InlineScan {
 public:
  InlineScan(ScanContext& ctx, uint64_t start, uint64_t end, uint64_t flags, uint64_t depth)
      : ctx_(ctx), s_(ctx.source), w_(ctx.writer), start_(start), end_(end), flags_(flags), depth_(depth),
        delimiters_(ctx.folder, depth) {}

  Result<void> run() {
    // Bounds the recursion through nested links and scripts: at the limit the range is copied as
    // written, markup included.
    if (depth_ >= kMaxInlineDepth) return w_.copy_source(s_, start_, end_);
    uint64_t p = start_;
    // Bit 0 says a task marker may stand at the start. `run_` begins after it, so the marker is
    // never written.
    if (flags_ & 1) {
      auto after = task_marker(p);
      if (!after) return std::move(after).error();
      p = run_ = *after;
    }
    run_ = p;
    // The next multiple of kBound above p: p = 5000 gives (1 + 1) * 4096 = 8192. Going by offset
    // means a construct that jumps far ahead still triggers the check on the next turn.
    uint64_t next_poll = (p / kBound + 1) * kBound;
    while (p < end_) {
      if (p >= next_poll) {
        if (auto c = check_cancelled(s_.cancel()); !c) return c;
        next_poll = (p / kBound + 1) * kBound;
      }
      std::string_view v;
      if (!s_.view_at(p, end_ - p, v)) return s_.take_failure();
      if (v.empty()) {  // past the length every byte reads 0, which is ordinary
        p = end_;
        break;
      }
      // A view may end before the range does. When it holds no special byte only `p` moves; `run_`
      // stays, so text that spans several views is still copied as one run.
      const size_t k = first_of(v, kSpecialBytes, kSpecial);
      if (k == v.size()) {
        p += k;
        continue;
      }
      const auto b = static_cast<uint8_t>(v[k]);
      p += k;
      // The loop relies on getting back a position past `p`; returning `p` itself would repeat the
      // same construct forever.
      auto next = construct(p, b);
      if (!next) return std::move(next).error();
      p = *next;
    }
    // The trailing text has to be written before matching ends the scan. Matching comes last
    // because a closer may stand anywhere after its opener; delimiters left without a partner stay
    // visible as text.
    if (auto f = flush(end_); !f) return f;
    return delimiters_.match(s_.cancel(), [&](uint64_t span) { return w_.mark_removed(span); });
  }

 private:
  // Lookahead past `end_` reads as 0, so a nested scan does not see the bracket or marker that
  // follows its range. Callers still compare with `end_` where a real byte has to be there.
  Result<uint8_t> byte(uint64_t i) { return i < end_ ? s_.read_at(i) : Result<uint8_t>(uint8_t{0}); }

  // What a byte tells a walk: go on, go on past the byte after it too, or stop at it.
  enum class Step { go, skip, stop };
  // The only bytes a walk can stop or skip at; it steps over every other byte in bulk.
  struct Stops {
    // `set` drives the vector search and `table` the tail, so both must name the same bytes.
    std::array<uint8_t, 3> set;
    std::array<bool, 256> table;
  };
  // The first position in [from, limit) where `at` stops, or none, looked at a window of the
  // source at a time rather than byte by byte.
  template <class At>
  Result<std::optional<uint64_t>> walk(uint64_t from, uint64_t limit, At at, const Stops* stops = nullptr) {
    for (uint64_t q = from; q < limit;) {
      std::string_view v;
      if (!s_.view_at(q, limit - q, v)) return s_.take_failure();
      if (v.empty()) {  // past the length every byte reads 0
        if (at(uint8_t{0}) == Step::stop) return std::optional<uint64_t>(q);
        break;
      }
      size_t k = 0;
      while (k < v.size()) {
        if (stops) {
          k += first_of(v.substr(k), stops->set, stops->table);
          if (k >= v.size()) break;
        }
        const Step step = at(static_cast<uint8_t>(v[k]));
        if (step == Step::stop) return std::optional<uint64_t>(q + k);
        // A skip at the last byte of a view leaves k one past its size. Adding that to q carries
        // the skip into the next view, so an escaped byte stays escaped across the boundary.
        k += step == Step::skip ? 2 : 1;
      }
      q += k;
    }
    return std::optional<uint64_t>{};
  }

  // Writes the ordinary text pending before `upto`.
  Result<void> flush(uint64_t upto) {
    // `upto` must not lie before `run_`: nothing would be written, but `run_` would move back and
    // the same text would be copied again by a later flush.
    Result<void> r;
    if (upto > run_) r = w_.copy_source(s_, run_, upto);
    run_ = upto;
    return r;
  }
  // Drops [p, q).
  Result<uint64_t> drop(uint64_t p, uint64_t q) {
    // In "ab<!--c-->d" dropping [2, 10) writes "ab" and leaves "d", at 10, as the start of the
    // next pending run.
    if (auto f = flush(p); !f) return std::move(f).error();
    run_ = q;
    return q;
  }
  // Writes `with` in place of [p, q) and passes that range along as its source, so "&amp;" becomes
  // one "&" standing for five source bytes.
  Result<uint64_t> replace(uint64_t p, uint64_t q, std::string_view with) {
    if (auto f = flush(p); !f) return std::move(f).error();
    if (auto w = w_.push_text(with, p, q); !w) return std::move(w).error();
    run_ = q;
    return q;
  }

  // Gathers the range in memory, joining views where the source returns it in pieces. Callers keep
  // the range to a few bytes or cap it by kBound.
  Result<std::string> bytes(uint64_t a, uint64_t b) {
    std::string out;
    for (uint64_t i = a; i < b;) {
      auto v = s_.bytes_at(i, b - i);
      if (!v) return std::move(v).error();
      if (v->empty()) {  // past the length the source reads NUL bytes
        out.append(static_cast<size_t>(b - i), '\0');
        break;
      }
      out.append(*v);
      i += v->size();
    }
    return out;
  }

  // Returns where the text after a task marker begins, or `p` when there is none. At most one
  // whitespace character goes with the marker: "[ ] Buy" at 0 gives 4, while "[x]Buy" gives 3.
  Result<uint64_t> task_marker(uint64_t p) {
    if (p + 3 > end_) return p;
    auto head = bytes(p, p + 3);
    if (!head) return std::move(head).error();
    if (*head != "[ ]" && *head != "[x]" && *head != "[X]") return p;
    uint64_t q = p + 3;
    if (q < end_) {
      auto c = lenient_char(s_, q, end_);
      if (!c) return std::move(c).error();
      if (is_space_char(c->c)) q = c->next;
    }
    return q;
  }

  // Steps back over at most three continuation bytes to the lead byte, then decodes forward. For a
  // two-byte character at 4 and 5 with p = 6, q stops at 4 and the decode ends at 6. If it does
  // not end exactly at `p`, the bytes are malformed and read as U+FFFD. The start of the range
  // counts as a line feed, that is, as whitespace.
  Result<char32_t> char_before(uint64_t p) {
    if (p <= start_) return char32_t{'\n'};
    uint64_t q = p - 1;
    for (int k = 0; k < 3 && q > start_; ++k) {
      const int b = s_.byte(q);
      if (b < 0) return s_.take_failure();
      if (!utf8::is_continuation(b)) break;
      --q;
    }
    auto c = lenient_char(s_, q, p);
    if (!c) return std::move(c).error();
    return c->next == p ? c->c : char32_t{0xFFFD};
  }

  // The end of the range reads as a line feed, so a run at the very end can close but not open.
  Result<char32_t> char_after(uint64_t p) {
    if (p >= end_) return char32_t{'\n'};
    auto c = lenient_char(s_, p, end_);
    if (!c) return std::move(c).error();
    return c->c;
  }

  Result<Flanking> flanking(uint64_t run_start, uint64_t run_end) {
    auto before = char_before(run_start);
    if (!before) return std::move(before).error();
    auto after = char_after(run_end);
    if (!after) return std::move(after).error();
    Flanking f;
    const bool ws_before = is_space_char(*before), ws_after = is_space_char(*after);
    f.punct_before = is_punct_char(*before);
    f.punct_after = is_punct_char(*after);
    // Punctuation on the inner side counts only if the outer side is whitespace or punctuation
    // too. In foo*"bar" the star has a letter before and a quote after, so it is right-flanking
    // only and cannot open.
    f.left = !ws_after && (!f.punct_after || ws_before || f.punct_before);
    f.right = !ws_before && (!f.punct_before || ws_after || f.punct_after);
    return f;
  }

  Result<uint64_t> run_end(uint64_t p, uint8_t c) {
    auto q = walk(p, end_, [c](uint8_t b) { return b == c ? Step::go : Step::stop; });
    if (!q) return std::move(q).error();
    // No stop found means the run reaches the end of the range.
    return q->value_or(std::max(p, end_));
  }

  Result<uint64_t> construct(uint64_t p, uint8_t b) {
    switch (b) {
      case '|':
        // Returning p + 1 without touching `run_` keeps the byte as text, to be copied with the
        // run around it. Handlers that find no construct use the same way out.
        return p + 1;
      case '$':
        return math(p);
      case '&': {
        auto ref = decode_char_ref(s_, p, end_);
        if (!ref) return std::move(ref).error();
        if (!*ref) return p + 1;
        return replace(p, (*ref)->next, (*ref)->text);
      }
      case '\\':
        return backslash(p);
      case '`':
        return code_span(p);
      case '[':
      case '!':
        return link(p, b);
      case '\r':
      case '\n':
        return line_break(p, p);
      case '*':
      case '_':
        return emphasis(p, b);
      case '~': {
        // One tilde alone marks a subscript; two or more are strikethrough delimiters.
        auto e = run_end(p, '~');
        if (!e) return std::move(e).error();
        if (*e - p == 1) return script(p, '~');
        return emphasis(p, '~');
      }
      case '^':
        return script(p, '^');
      case '<':
        return angle(p);
      default:
        return p + 1;
    }
  }

  Result<uint64_t> math(uint64_t p) {
    auto next = byte(p + 1);
    if (!next) return std::move(next).error();
    if (p + 1 < end_ && *next == '$') return p + 1;
    if (p > start_) {
      auto before = s_.read_at(p - 1);
      if (!before) return std::move(before).error();
      if (*before == '$') {
        bool first = p - 1 == start_;
        if (!first) {
          auto bb = s_.read_at(p - 2);
          if (!bb) return std::move(bb).error();
          first = *bb == '$';
        }
        if (first) return p + 1;
      }
    }
    // Content made only of whitespace is not math, so in "$ $" the first dollar stays text. An
    // escaped byte counts as content and is stepped over, which keeps "\$" from closing the
    // formula.
    bool blank = true;
    for (uint64_t q = p + 1; q < end_;) {
      auto c = s_.read_at(q);
      if (!c) return std::move(c).error();
      if (*c == '\\') {
        blank = false;
        q += 2;
        continue;
      }
      if (*c == '$') {
        if (blank) return p + 1;
        return drop(p, q + 1);
      }
      auto ch = lenient_char(s_, q, end_);
      if (!ch) return std::move(ch).error();
      if (!is_space_char(ch->c)) blank = false;
      q = ch->next;
    }
    return p + 1;
  }

  Result<uint64_t> backslash(uint64_t p) {
    auto next = byte(p + 1);
    if (!next) return std::move(next).error();
    if (flags_ & kCellFlag) {
      auto e = run_end(p, '\\');
      if (!e) return std::move(e).error();
      auto pipe = byte(*e);
      if (!pipe) return std::move(pipe).error();
      if (*e < end_ && *pipe == '|') {
        if (auto f = flush(p); !f) return std::move(f).error();
        // Inside a cell the backslash run is read together with the pipe after it. Each leading
        // pair gives one backslash, and the last backslash goes with the pipe: for three
        // backslashes and a pipe, (3 - 1) / 2 = 1 backslash is written, then "|".
        const uint64_t n = *e - p;
        for (uint64_t k = 0; k < (n - 1) / 2; ++k)
          if (auto w = w_.push_text("\\", p + 2 * k, p + 2 * k + 2); !w) return std::move(w).error();
        if (auto w = w_.push_text("|", *e - 1, *e + 1); !w) return std::move(w).error();
        run_ = *e + 1;
        return *e + 1;
      }
    }
    if (p + 1 >= end_) return p + 1;
    // A backslash before a line ending goes with it, so the one line feed written stands for both.
    if (*next == '\r' || *next == '\n') return line_break(p + 1, p);
    // Returning past both bytes keeps an escaped character from being examined as markup: "\*"
    // writes "*" and never becomes a delimiter.
    if (ascii_punct(*next)) return replace(p, p + 2, std::string(1, static_cast<char>(*next)));
    return p + 1;
  }

  // A line ending at `eol`; the written "\n" stands for [from, end of the ending).
  Result<uint64_t> line_break(uint64_t eol, uint64_t from) {
    auto c = s_.read_at(eol);
    if (!c) return std::move(c).error();
    uint64_t next = eol + 1;
    if (*c == '\r') {
      auto n = byte(next);
      if (!n) return std::move(n).error();
      if (next < end_ && *n == '\n') ++next;
    }
    auto r = replace(from, next, "\n");
    if (!r) return r;
    // Quote markers and indentation of the next line are not text. In "a\r\n> b" the line feed
    // stands for [1, 3) and the pending run starts again at 5, on "b".
    auto line = line_text_start(s_, next, end_);
    if (!line) return std::move(line).error();
    run_ = line->start;
    return line->start;
  }

  Result<uint64_t> code_span(uint64_t p) {
    auto e = run_end(p, '`');
    if (!e) return std::move(e).error();
    // Only a run of exactly this length closes the span. In "``a`b``" n is 2, the single backtick
    // at 3 is passed over and the pair at 5 closes, so the content is [2, 5).
    const uint64_t n = *e - p;
    for (uint64_t q = *e; q < end_;) {
      auto tick = walk(q, end_, [](uint8_t b) { return b == '`' ? Step::stop : Step::go; });
      if (!tick) return std::move(tick).error();
      if (!*tick) break;
      q = **tick;
      auto f = run_end(q, '`');
      if (!f) return std::move(f).error();
      if (*f - q == n) {
        if (auto d = drop(p, *e); !d) return d;
        if (auto w = code_text(*e, q, true); !w) return std::move(w).error();
        // `code_text` writes to the tape directly and leaves `run_` at the start of the content;
        // without this step the content would be copied a second time.
        run_ = *f;
        return *f;
      }
      q = *f;
    }
    // An unclosed opening run is text as a whole. Going on at p + 1 would let its shorter tail
    // open a span.
    return *e;
  }

  // Code span content (`span` true) or the text of an HTML code element.
  Result<void> code_text(uint64_t a, uint64_t b, bool span) {
    if (span && b - a >= 2) {
      auto first = s_.read_at(a);
      if (!first) return std::move(first).error();
      auto last = s_.read_at(b - 1);
      if (!last) return std::move(last).error();
      auto edge = [](uint8_t c) { return c == ' ' || c == '\r' || c == '\n'; };
      // One space or line-ending byte is taken off each side, which lets a span begin or end with
      // a backtick: " `a` " becomes "`a`". Content made only of such bytes is left as it is.
      if (edge(*first) && edge(*last)) {
        bool only = true;
        for (uint64_t i = a; i < b && only; ++i) {
          auto c = s_.read_at(i);
          if (!c) return std::move(c).error();
          only = edge(*c);
        }
        if (!only) ++a, --b;
      }
    }
    w_.set_code_flag(true);
    uint64_t run = a;
    // Wrapped in a lambda so that its early returns, failures included, still pass through the
    // line that clears the code flag.
    auto out = [&]() -> Result<void> {
      const bool cell = (flags_ & kCellFlag) != 0;
      for (uint64_t i = a; i < b;) {
        // Only line endings, and a cell's "\\" or an element's "&", are written otherwise.
        auto hit = walk(i, b, [&](uint8_t c) {
          return c == '\r' || c == '\n' || (c == '\\' && cell) || (c == '&' && !span) ? Step::stop : Step::go;
        });
        if (!hit) return std::move(hit).error();
        if (!*hit) break;
        i = **hit;
        auto c = s_.read_at(i);
        if (!c) return std::move(c).error();
        uint64_t skip = 0;
        std::string with;
        if (*c == '\r' || *c == '\n') {
          skip = 1;
          if (*c == '\r' && i + 1 < b) {
            auto n = s_.read_at(i + 1);
            if (!n) return std::move(n).error();
            if (*n == '\n') skip = 2;
          }
          with = span ? " " : "\n";
          // A span's line goes on after the next line's quote markers and indentation.
          if (span) {
            auto line = line_text_start(s_, i + skip, b);
            if (!line) return std::move(line).error();
            // The skip is stretched to the next line's text, so the single space written stands
            // for the line ending and the prefix together.
            skip = line->start - i;
          }
        } else if (*c == '\\' && (flags_ & kCellFlag) && i + 1 < b) {
          auto n = s_.read_at(i + 1);
          if (!n) return std::move(n).error();
          if (*n == '|') skip = 2, with = "|";
        } else if (*c == '&' && !span) {
          auto ref = decode_char_ref(s_, i, b);
          if (!ref) return std::move(ref).error();
          if (*ref) skip = (*ref)->next - i, with = (*ref)->text;
        }
        // A backslash not before a pipe, or an "&" that starts no reference, stays in the pending
        // run and is copied with it.
        if (skip == 0) {
          ++i;
          continue;
        }
        if (i > run)
          if (auto w = w_.copy_source(s_, run, i); !w) return w;
        if (auto w = w_.push_text(with, i, i + skip); !w) return w;
        i += skip;
        run = i;
      }
      if (b > run) return w_.copy_source(s_, run, b);
      return {};
    }();
    w_.set_code_flag(false);
    return out;
  }

  // The `close` that closes the `open` opened before `from`, nested pairs and escaped bytes
  // passed over, or none.
  Result<std::optional<uint64_t>> closing(uint64_t from, uint64_t limit, uint8_t open, uint8_t close) {
    // Counts the pairs opened after the one being closed. From the start of "a[b]c]" the inner "["
    // makes it 1, the first "]" brings it back to 0 and the "]" at 5 is the answer. Only these
    // brackets and backslashes count; backticks do not shield a bracket.
    uint64_t nest = 0;
    auto at = [&nest, open, close](uint8_t b) {
      if (b == '\\') return Step::skip;
      if (b == open) ++nest;
      if (b != close) return Step::go;
      if (nest == 0) return Step::stop;
      --nest;
      return Step::go;
    };
    // `at` goes on at every byte but these three.
    Stops stops{{'\\', open, close}, {}};
    for (uint8_t b : stops.set) stops.table[b] = true;
    return walk(from, limit, at, &stops);
  }

  Result<bool> defined(uint64_t a, uint64_t b) {
    // Without a reference table no label resolves, so only links with a destination in parentheses
    // are recognised.
    if (!ctx_.references) return false;
    auto label = bytes(a, b);
    if (!label) return std::move(label).error();
    return ctx_.references->label_exists(*label);
  }

  Result<uint64_t> link(uint64_t p, uint8_t b) {
    // Position of the "[", which is one byte further on for an image.
    uint64_t open = p;
    if (b == '!') {
      auto n = byte(p + 1);
      if (!n) return std::move(n).error();
      if (p + 1 >= end_ || *n != '[') return p + 1;
      open = p + 1;
    } else {
      // Footnote reference.
      auto n = byte(p + 1);
      if (!n) return std::move(n).error();
      if (p + 1 < end_ && *n == '^') {
        auto close = source_find(s_, p + 2, std::min(end_, p + 2 + kBound), "]");
        if (!close) return std::move(close).error();
        if (*close && **close > p + 2) {
          auto label = bytes(p + 2, **close);
          if (!label) return std::move(label).error();
          // The ASCII search rejects common whitespace first; the decoding loop then catches the
          // wider Unicode kinds. A label with whitespace is no footnote and goes on to the link
          // rules below.
          if (label->find_first_of(" \t\n\r\f\v") == std::string::npos) {
            bool spaced = false;
            for (size_t i = 0; i < label->size() && !spaced;) {
              auto c = lenient_char(s_, p + 2 + i, **close);
              if (!c) return std::move(c).error();
              spaced = is_space_char(c->c);
              i = c->next - (p + 2);
            }
            if (!spaced) return drop(p, **close + 1);
          }
        }
      }
    }
    auto close = closing(open + 1, end_, '[', ']');
    if (!close) return std::move(close).error();
    if (!*close) return p + 1;
    const uint64_t text_start = open + 1, text_end = **close;
    std::optional<uint64_t> link_end;
    auto after = byte(text_end + 1);
    if (!after) return std::move(after).error();
    if (text_end + 1 < end_ && *after == '(') {
      auto close_paren = closing(text_end + 2, end_, '(', ')');
      if (!close_paren) return std::move(close_paren).error();
      const std::optional<uint64_t> rp = *close_paren;
      if (rp) {
        // Only the start of the destination is read for the URL check; the link still ends at its
        // real closing parenthesis, however long the destination is.
        auto dest = bytes(text_end + 2, std::min(*rp, text_end + 2 + kBound));
        if (!dest) return std::move(dest).error();
        std::string_view d = *dest;
        auto trim = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
        while (!d.empty() && trim(d.front())) d.remove_prefix(1);
        while (!d.empty() && trim(d.back())) d.remove_suffix(1);
        while (!d.empty() && (d.front() == '<' || d.front() == '>')) d.remove_prefix(1);
        while (!d.empty() && (d.back() == '<' || d.back() == '>')) d.remove_suffix(1);
        // An empty destination still makes a link. One that is_safe_url rejects leaves `link_end`
        // unset, so the reference forms get their turn and otherwise the "[" stays text.
        if (d.empty() || is_safe_url(d)) link_end = *rp + 1;
      }
    }
    if (!link_end && text_end - text_start <= kBound) {
      auto n = byte(text_end + 1);
      if (!n) return std::move(n).error();
      if (text_end + 1 < end_ && *n == '[') {
        auto lc = source_find(s_, text_end + 2, std::min(end_, text_end + 2 + kBound), "]");
        if (!lc) return std::move(lc).error();
        if (*lc) {
          // "[a][]" has its second "]" at text_end + 2 (4 = 2 + 2), so the text itself is the
          // label. When a second bracket holds an undefined label, the text alone is not tried as
          // a label.
          const bool collapsed = **lc == text_end + 2;
          auto ok = collapsed ? defined(text_start, text_end) : defined(text_end + 2, **lc);
          if (!ok) return std::move(ok).error();
          if (*ok) link_end = **lc + 1;
        }
      } else {
        auto ok = defined(text_start, text_end);
        if (!ok) return std::move(ok).error();
        if (*ok) link_end = text_end + 1;
      }
    }
    if (!link_end) return p + 1;
    if (auto f = flush(p); !f) return std::move(f).error();
    uint64_t q = *link_end;
    if (b == '!') {
      // An attribute block right after an image goes with it.
      auto brace = byte(q);
      if (!brace) return std::move(brace).error();
      if (q < end_ && *brace == '{') {
        auto rb = source_find(s_, q + 1, end_, "}");
        if (!rb) return std::move(rb).error();
        // Empty braces are not an attribute block and stay as text. The image's alt text is not
        // written in either case.
        if (*rb && **rb != q + 1) q = **rb + 1;
      }
      run_ = q;
      return q;
    }
    // The nested scan has its own delimiter stack, so emphasis opened inside the link text cannot
    // pair with a run outside it. Setting `run_` afterwards leaves out the brackets and the
    // destination.
    InlineScan inner(ctx_, text_start, text_end, 0, depth_ + 1);
    if (auto r = inner.run(); !r) return std::move(r).error();
    run_ = q;
    return q;
  }

  Result<uint64_t> emphasis(uint64_t p, uint8_t c) {
    auto e = run_end(p, c);
    if (!e) return std::move(e).error();
    uint64_t a = p;
    const uint64_t length = *e - p;
    if (c == '~' && length % 2 == 1) ++a;  // the odd first tilde is text
    // Flanking is judged on the whole run, even when the odd first tilde is left out of the
    // delimiters: "~~~" gives one text tilde and one delimiter of width 2.
    auto f = flanking(p, *e);
    if (!f) return std::move(f).error();
    bool opens = f->left, closes = f->right;
    // Keeps underscores inside words: in "snake_case" the run is both left- and right-flanking
    // with no punctuation beside it, so it neither opens nor closes.
    if (c == '_') {
      opens = f->left && (!f->right || f->punct_before);
      closes = f->right && (!f->left || f->punct_after);
    }
    if (auto r = flush(a); !r) return std::move(r).error();
    // Ends the span of the text before, so that each delimiter gets a span of its own. Matching
    // removes whole spans, and a shared one would take neighbouring text with it.
    if (auto r = w_.flush_span(); !r) return std::move(r).error();
    const uint64_t width = c == '~' ? 2 : 1;
    for (uint64_t q = a; q < *e; q += width) {
      // One entry per character, or per pair of tildes: "***" pushes three entries with the same
      // run_start and a run_length of 3, and each can be struck out separately.
      Delimiter d;
      d.span = w_.span_count();
      d.run_start = p;
      d.run_length = c == '~' ? 0 : length;
      d.width = width;
      d.character = c;
      d.flags = (opens ? kCanOpen : 0) | (closes ? kCanClose : 0);
      if (auto r = w_.copy_source(s_, q, q + width); !r) return std::move(r).error();
      if (auto r = w_.flush_span(); !r) return std::move(r).error();
      if (auto r = delimiters_.push(d); !r) return std::move(r).error();
    }
    run_ = *e;
    return *e;
  }

  Result<uint64_t> script(uint64_t p, uint8_t c) {
    auto e = run_end(p, c);
    if (!e) return std::move(e).error();
    // A longer run of carets is plain text as a whole; going on after it keeps its last caret from
    // opening a script.
    if (*e - p > 1) return *e;
    auto f = flanking(p, *e);
    if (!f) return std::move(f).error();
    auto after = char_after(*e);
    if (!after) return std::move(after).error();
    if (!f->left || *e >= end_ || is_space_char(*after)) return *e;
    for (uint64_t q = *e; q < end_;) {
      const int b = s_.byte(q);
      if (b < 0) return s_.take_failure();
      // The escaped byte is passed over unseen, so it neither closes the script nor ends the
      // search as whitespace.
      if (b == '\\') {
        q += 2;
        continue;
      }
      if (b == c) {
        auto r = run_end(q, c);
        if (!r) return std::move(r).error();
        auto g = flanking(q, *r);
        if (!g) return std::move(g).error();
        if (*r - q == 1 && g->right) {
          if (auto d = drop(p, *e); !d) return d;
          // The task marker bit is cleared, since text such as "[x]" in here is no marker, while
          // the cell flag still applies. In "x^2^" the opener is at 1, the nested scan covers [2,
          // 3) and the pending run resumes at 4.
          InlineScan inner(ctx_, *e, q, flags_ & ~uint64_t{1}, depth_ + 1);
          if (auto k = inner.run(); !k) return std::move(k).error();
          run_ = *r;
          return *r;
        }
        q = *r;
        continue;
      }
      auto ch = lenient_char(s_, q, end_);
      if (!ch) return std::move(ch).error();
      // Unescaped whitespace ends the search, so in "a^b c^" both carets stay text.
      if (is_space_char(ch->c)) break;
      q = ch->next;
    }
    return *e;
  }

  Result<uint64_t> angle(uint64_t p) {
    auto comment = source_starts_with(s_, p, "<!--");
    if (!comment) return std::move(comment).error();
    // The prefix test is not told where the range ends, so the length check rejects an opener that
    // runs over `end_`. A comment without a close falls through to the tag rules.
    if (*comment && p + 4 <= end_) {
      auto close = source_find(s_, p + 4, end_, "-->");
      if (!close) return std::move(close).error();
      if (*close) return drop(p, **close + 3);
    }
    // Processing instructions and CDATA sections are markup a reader never sees.
    for (auto [open, close_text] : {std::pair<std::string_view, std::string_view>{"<?", "?>"},
                                    std::pair<std::string_view, std::string_view>{"<![CDATA[", "]]>"}}) {
      auto opens = source_starts_with(s_, p, open);
      if (!opens) return std::move(opens).error();
      if (!*opens || p + open.size() > end_) continue;
      auto close = source_find(s_, p + open.size(), end_, close_text);
      if (!close) return std::move(close).error();
      if (*close) return drop(p, **close + close_text.size());
    }
    auto parsed = parse_tag(s_, p, end_);
    if (!parsed) return std::move(parsed).error();
    if (*parsed) {
      const ParsedTag& t = **parsed;
      const auto kind = inline_format_kind(t.name);
      if (t.name == "img" && t.attribute(Attribute::Src)) return drop(p, t.end);
      if (t.name == "code" && !t.closing && !t.self_closing) {
        // The content up to the closing tag is written as code, with no inline markup recognised
        // in it; 7 is the length of "</code>". Without a closing tag the element is handled like
        // the other format tags.
        auto close = source_find(s_, t.end, end_, "</code>");
        if (!close) return std::move(close).error();
        if (*close) {
          if (auto d = drop(p, t.end); !d) return d;
          if (auto w = code_text(t.end, **close, false); !w) return std::move(w).error();
          run_ = **close + 7;
          return run_;
        }
      }
      if (t.name == "br" && t.self_closing && !t.closing) return replace(p, t.end, "\n");
      // Script and style text is never shown, as in an HTML block: up to the closing tag, which
      // goes as markup.
      if ((t.name == "script" || t.name == "style") && !t.closing && !t.self_closing) {
        auto close = source_find(s_, t.end, end_, "</" + t.name);
        if (!close) return std::move(close).error();
        return drop(p, *close ? **close : end_);
      }
      // Other markup is never a word: it goes, a line feed standing for an element that breaks
      // the text; what does not read as a tag (an autolink, a stray "<") stays text.
      auto markup = is_markup_tag(s_, p, t.end);
      if (!markup) return std::move(markup).error();
      auto leave_out = [&]() -> Result<uint64_t> {
        if (!*markup) {
          // "<https://a.example/x>" parses as a tag named "https:", but a reader sees a link.
          auto link = autolink(p);
          if (!link) return std::move(link).error();
          // With no autolink either, the whole range up to `t.end` stays in the pending run, to be
          // copied as written.
          return *link ? **link : t.end;
        }
        if (t.name == "br" || !is_phrasing_tag(t.name)) return replace(p, t.end, "\n");
        return drop(p, t.end);
      };
      if (t.closing) {
        if (kind) {
          auto popped = w_.pop_inline_html(*kind, s_.cancel());
          if (!popped) return std::move(popped).error();
          if (*popped) return drop(p, t.end);
        }
        return leave_out();
      }
      if (t.self_closing || !kind) return leave_out();
      // Without an href that passes is_safe_url no link is opened; the tag itself goes by the
      // general rule, and the words after it are still scanned.
      if (t.name == "a" && (!t.raw_href || t.raw_href->empty() || !is_safe_url(*t.raw_href))) return leave_out();
      if (auto d = drop(p, t.end); !d) return d;
      // Must follow the drop, which flushes the text before the tag; the other way round that text
      // would be written with the format already open.
      if (auto r = w_.push_inline_html(*kind); !r) return std::move(r).error();
      return t.end;
    }
    auto link = autolink(p);
    if (!link) return std::move(link).error();
    return *link ? **link : p + 1;
  }

  // An autolink at the "<" at `p`: its text is written and both brackets go; where the scan
  // goes on, or nothing when no autolink starts there.
  Result<std::optional<uint64_t>> autolink(uint64_t p) {
    auto gt = source_find(s_, p + 1, std::min(end_, p + 1 + kBound), ">");
    if (!gt) return std::move(gt).error();
    if (!*gt) return std::optional<uint64_t>();
    auto inside = bytes(p + 1, **gt);
    if (!inside) return std::move(inside).error();
    bool spaced = false;
    for (uint64_t q = p + 1; q < **gt && !spaced;) {
      auto c = lenient_char(s_, q, **gt);
      if (!c) return std::move(c).error();
      spaced = is_space_char(c->c);
      q = c->next;
    }
    // The content must hold "://" or "@", have no whitespace and pass the URL check. It is then
    // copied straight from the source, so an underscore or star in an address is not taken for
    // emphasis.
    if (spaced || (inside->find("://") == std::string::npos && inside->find('@') == std::string::npos) ||
        !is_safe_url(*inside))
      return std::optional<uint64_t>();
    if (auto d = drop(p, p + 1); !d) return std::move(d).error();
    if (auto w = w_.copy_source(s_, p + 1, **gt); !w) return std::move(w).error();
    run_ = **gt + 1;
    return std::optional<uint64_t>(run_);
  }

  ScanContext& ctx_;
  StatsSource& s_;
  TapeWriter& w_;
  uint64_t start_, end_, flags_, depth_;
  // Start of the text seen but not yet written; everything before it is already on the tape or
  // dropped.
  uint64_t run_ = 0;
  DelimiterStack delimiters_;
};

}  // namespace

std::optional<uint8_t> inline_format_kind(std::string_view name) {
  // The position in this list is the kind number given to the tape writer ("strong" is 0, "a" is
  // 5), so reordering or inserting names changes the numbers. Names are compared as lowercase.
  static constexpr std::array<std::string_view, 13> kNames{"strong", "b", "em",     "i", "code", "a",   "s",
                                                           "del",    "strike", "u", "sup",  "sub", "mark"};
  const auto it = std::find(kNames.begin(), kNames.end(), name);
  if (it == kNames.end()) return std::nullopt;
  return static_cast<uint8_t>(it - kNames.begin());
}

Result<void> scan_inline(ScanContext& ctx, uint64_t start, uint64_t end, uint64_t flags, uint64_t depth) {
  // Each call starts with its own pending run and delimiter stack, so markup opened in one range
  // is not matched by delimiters in another.
  InlineScan scan(ctx, start, end, flags, depth);
  return scan.run();
}

}  // namespace kova::writing_stats
