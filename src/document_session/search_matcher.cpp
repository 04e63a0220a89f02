// The literal matcher and the chunked scans behind find and replace-all. Text is read 64 KiB at
// a time, straight into the end of one reused buffer; a tail of `overlap` bytes stays for the
// next cycle so a match across a chunk boundary is seen whole and exactly once, and one
// character of look-behind stays for the whole-word and CR LF tests.
#include <re2/re2.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Defined for x86-64 with a GCC-compatible compiler. Elsewhere the name is undefined, counts as 0
// in the #if tests below, and the scalar search does all the work.
#define KOVA_SEARCH_AVX2 1
#endif

#include "document_session/search.h"
#include "text_document/chunk_reader.h"
#include "text_document/utf8_check.h"

namespace kova::markdown_search {

namespace {


// How common a byte is in Markdown prose, higher is more common: spaces, lower-case letters in
// English order, punctuation of the syntax; bytes of other scripts and control bytes are rare.
int byte_rank(unsigned char b) {
  // Rank is the table's length, 50, minus the byte's index: a space gets 50, "e" 49, "9" 1, and a
  // byte not listed 0. Upper-case letters take half their lower-case rank, so "E" gets 24.
  static constexpr std::string_view kByFrequency = " etaoinsrhldcumfpgwybvkxjqz\n#*-.,/()[]:_0123456789";
  if (b >= 'A' && b <= 'Z') return byte_rank(static_cast<unsigned char>(b - 'A' + 'a')) / 2;
  const size_t at = kByFrequency.find(static_cast<char>(b));
  return at == std::string_view::npos ? 0 : static_cast<int>(kByFrequency.size() - at);
}

// The position of the literal's rarest byte (the first of equals), leaving out `skip`.
size_t rare_position(std::string_view literal, size_t skip = std::string_view::npos) {
  // For "the" the ranks are 48, 41 and 49, so the first call picks "h" at 1 and a second call
  // skipping 1 picks "t" at 0. If `skip` leaves no byte to choose, the result is 0.
  size_t best = std::string_view::npos;
  for (size_t i = 0; i < literal.size(); ++i) {
    if (i == skip) continue;
    if (best == std::string_view::npos ||
        byte_rank(static_cast<unsigned char>(literal[i])) < byte_rank(static_cast<unsigned char>(literal[best]))) {
      best = i;
    }
  }
  return best == std::string_view::npos ? 0 : best;
}

// The leftmost occurrence of `m.literal` in [from, end) of `hay`, or npos.
size_t find_literal_scalar(std::string_view hay, size_t from, const SearchMatcher& m) {
  // The literal must not be empty, since its rarest byte is read at once; callers send empty
  // literals to the engine instead.
  const std::string_view lit = m.literal;
  const unsigned char rare = static_cast<unsigned char>(lit[m.rare_at]);
  size_t at = from;
  while (at + lit.size() <= hay.size()) {
    // The length given to memchr is the number of starts where the whole literal still fits: 10
    // bytes of text and a literal of 3 leave 8 starts, 0 to 7. The memcmp below therefore stays
    // inside `hay`.
    const char* p = static_cast<const char*>(
        std::memchr(hay.data() + at + m.rare_at, rare, hay.size() - lit.size() - at + 1));
    if (!p) return std::string_view::npos;
    const size_t start = static_cast<size_t>(p - hay.data()) - m.rare_at;
    if (std::memcmp(hay.data() + start, lit.data(), lit.size()) == 0) return start;
    at = start + 1;
  }
  return std::string_view::npos;
}

#if KOVA_SEARCH_AVX2
bool search_avx2() {
  // The processor is asked once and the answer kept, because this is tested on every literal
  // search.
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}

// Dense matches make a call per match: 32 candidate starts at a time are those where both
// chosen bytes of the literal stand at their offsets; only those are compared whole.
__attribute__((target("avx2"))) size_t find_literal_avx2(std::string_view hay, size_t from, const SearchMatcher& m) {
  const std::string_view lit = m.literal;
  const size_t a = m.rare_at, b = m.pair_at;
  const __m256i want_a = _mm256_set1_epi8(lit[a]);
  const __m256i want_b = _mm256_set1_epi8(lit[b]);
  // The farthest byte touched from a candidate start. With `at + 32 + reach` inside the text, both
  // loads and a whole compare at the last of the 32 starts stay in bounds.
  const size_t reach = std::max({a, b, lit.size() - 1});
  size_t at = from;
  while (at + 32 + reach <= hay.size()) {
    const __m256i at_a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay.data() + at + a));
    const __m256i at_b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay.data() + at + b));
    auto mask = static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(at_a, want_a), _mm256_cmpeq_epi8(at_b, want_b))));
    // Bit i stands for a start at `at + i`. Taking the lowest bit first and then clearing it tries
    // starts from left to right, so the first full match is the leftmost one.
    while (mask != 0) {
      const size_t start = at + static_cast<size_t>(__builtin_ctz(mask));
      if (std::memcmp(hay.data() + start, lit.data(), lit.size()) == 0) return start;
      mask &= mask - 1;
    }
    at += 32;
  }
  // Too few bytes are left for another full step; the scalar search finishes from the first start
  // not yet tested.
  return find_literal_scalar(hay, at, m);
}
#endif

size_t find_literal(std::string_view hay, size_t from, const SearchMatcher& m) {
#if KOVA_SEARCH_AVX2
  // A one-byte literal has no second byte to filter on, so it goes to the memchr search.
  if (m.literal.size() > 1 && search_avx2()) return find_literal_avx2(hay, from, m);
#endif
  return find_literal_scalar(hay, from, m);
}

// Both helpers stop at UINT64_MAX instead of wrapping: a wrapped overlap or checkpoint threshold
// would come out far too small.
uint64_t sat_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
uint64_t sat_mul(uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

const re2::RE2& word_pattern() {
  // Never destroyed: workers may still test characters while the process exits.
  static const re2::RE2* re = new re2::RE2("^[\\p{L}\\p{N}_]$");
  return *re;
}

bool word_before(std::string_view buf, size_t s) {
  // Scan::run keeps one character before its resume position, so a hit at 0 can only be at the
  // start of the text, where no word precedes it.
  if (s == 0) return false;
  size_t b = s - 1;
  while (b > 0 && utf8::is_continuation(static_cast<unsigned char>(buf[b]))) --b;
  char32_t c = 0;
  utf8::get(reinterpret_cast<const unsigned char*>(buf.data()) + b, &c);
  return is_word_char(c);
}

bool word_at(std::string_view buf, size_t e) {
  // `e` must be inside the valid text; the caller tests that first, because the end of the text
  // also ends a word.
  char32_t c = 0;
  utf8::get(reinterpret_cast<const unsigned char*>(buf.data()) + e, &c);
  return is_word_char(c);
}

// One scan from a resume point. `accept` returns false to end the scan; `cycle_end` sees the
// consumed offset and the count after every cycle.
struct Scan {
  // The text, matcher and cancel flag are borrowed and must outlive the scan.
  const PieceTree& text;
  const SearchMatcher& m;
  const std::atomic<bool>& cancel;
  std::function<bool(const SearchMatch&)> accept;  // none: count only
  std::function<void(uint64_t consumed, uint64_t read_pos, uint64_t count)> cycle_end;

  // Starts at the checkpoint's `matches_before`, so ordinals are those of the whole text even when
  // the scan starts in the middle.
  uint64_t count = 0;
  bool stopped = false;

  Result<void> run(SearchCheckpoint from) {
    const uint64_t total = text.length();
    // buffer[0, used) holds the text; the rest is room for the next chunk.
    std::string storage;
    size_t used = 0;
    uint64_t buffer_start = from.offset;
    uint64_t read_pos = from.offset;
    size_t resume = 0;
    count = from.matches_before;
    if (from.offset > 0) {
      // Four bytes hold at least one whole UTF-8 character. Leading continuation bytes belong to a
      // character cut by the read and are dropped: at offset 100, if bytes 96 and 97 are
      // continuations, the buffer starts at 98 and `resume` is 2.
      const uint64_t back = std::min<uint64_t>(4, from.offset);
      auto look = chunk_reader::read_range(text, from.offset - back, back);
      if (!look) return std::move(look).error();
      size_t skip = 0;
      while (skip < look->size() && utf8::is_continuation(static_cast<unsigned char>((*look)[skip]))) ++skip;
      storage = look->substr(skip);
      used = storage.size();
      buffer_start = from.offset - used;
      resume = used;
    }
    // Callers must return early when there is no pattern, as the three scan functions below do for
    // an empty query.
    const re2::RE2& re = *m.pattern;
    for (;;) {
      if (cancel.load(std::memory_order_relaxed)) return task_cancelled_error();
      if (read_pos < total) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kSearchChunk, total - read_pos));
        if (storage.size() < used + want) storage.resize(used + want);
        auto got = chunk_reader::read_range_into(text, read_pos, storage.data() + used, want);
        if (!got) return std::move(got).error();
        // A read that brings nothing before the end would leave `read_pos` in place and repeat
        // this cycle forever.
        if (*got == 0) return SessionError::make("unexpected-eof", "搜索快照提前结束");
        used += static_cast<size_t>(*got);
        read_pos += *got;
      }
      // Taken only after the read, because the resize may move the storage. The buffer can be
      // larger than the text it holds, hence `used`.
      const std::string_view buffer(storage.data(), used);
      const bool at_end = read_pos >= total;
      const utf8::Check chk = utf8::check(buffer.data(), buffer.size());
      size_t valid = buffer.size();
      if (!chk.ok()) {
        // A zero `error_len` means a character cut off at the end of the buffer. Before the end of
        // the text, its remaining bytes come with the next chunk; at the end it is an error.
        if (at_end || chk.error_len != 0) {
          return SessionError::make("invalid-markdown-encoding", "搜索快照不是 UTF-8");
        }
        valid = chk.valid_up_to;
      }
      size_t limit = valid;
      if (!at_end) {
        // Hits starting at or after `limit` wait for the next cycle. For "word" the overlap is 24,
        // so a first chunk of 65536 ASCII bytes gives 65512. A hit before the limit takes at most
        // 4 bytes per query character, which leaves 8 for the following character that the
        // whole-word and CR LF tests look at.
        limit = m.overlap >= valid ? 0 : valid - static_cast<size_t>(m.overlap);
        while (limit > 0 && utf8::is_continuation(static_cast<unsigned char>(buffer[limit]))) --limit;
      }
      const re2::StringPiece hay(buffer.data(), valid);
      size_t pos = resume;
      uint64_t candidates = 0;
      re2::StringPiece hit;
      // A case-sensitive literal's leftmost match is its next occurrence: a byte search finds it
      // without the engine's per-call set-up.
      auto next_hit = [&]() {
        if (m.literal.empty()) return re.Match(hay, pos, valid, re2::RE2::UNANCHORED, &hit, 1);
        if (pos > valid) return false;
        const size_t at = find_literal(std::string_view(buffer.data(), valid), pos, m);
        if (at == std::string_view::npos) return false;
        hit = re2::StringPiece(buffer.data() + at, m.literal.size());
        return true;
      };
      while (pos <= valid && next_hit()) {
        size_t s = static_cast<size_t>(hit.data() - buffer.data());
        size_t e = s + hit.size();
        if (!at_end && s >= limit) break;
        // A chunk dense with hits could take long, so cancelling is also checked every 256
        // candidates, not only once per chunk.
        if (++candidates % 256 == 0 && cancel.load(std::memory_order_relaxed)) return task_cancelled_error();
        if (e == s) {  // a literal query never matches empty; stay safe anyway
          pos = e + 1;
          continue;
        }
        if (m.whole_word && (word_before(buffer, s) || (e < valid && word_at(buffer, e)))) {
          pos = e;
          continue;
        }
        pos = e;
        if (!accept) {  // counting: the widening below changes no count
          ++count;
          continue;
        }
        SearchMatch match;
        size_t ws = s;
        size_t we = e;
        // In "a\r\nb" a query for "\n" hits at 2; the match is widened to 1..3 so that a
        // replacement does not split the CR LF pair, and the prefix records the added CR.
        if (buffer[s] == '\n' && s > 0 && buffer[s - 1] == '\r') {
          --ws;
          match.line_break_prefix = "\r";
        }
        if (buffer[e - 1] == '\r' && e < valid && buffer[e] == '\n') {
          ++we;
          match.line_break_suffix = "\n";
        }
        match.start = buffer_start + ws;
        match.end = buffer_start + we;
        match.ordinal = count++;
        if (!accept(match)) {
          stopped = true;
          return {};
        }
      }
      // A match may start before the limit and end after it. With limit 65512 and a match at
      // 65510..65514, 65514 is consumed, so the next cycle cannot find part of it again.
      const uint64_t consumed = buffer_start + std::max(limit, std::min(pos, valid));
      if (cycle_end) cycle_end(consumed, read_pos, count);
      if (at_end) {
        // A run cancelled during its last chunk must not come back as a success.
        if (cancel.load(std::memory_order_relaxed)) return task_cancelled_error();
        return {};
      }
      if (consumed > buffer_start) {
        size_t local = static_cast<size_t>(consumed - buffer_start);
        // Keeps the last consumed character as look-behind. With 65536 ASCII bytes read and 65512
        // consumed, the cut is at 65511: 25 bytes stay and `resume` becomes 1. If nothing was
        // consumed, as with a query whose overlap exceeds the buffer, everything stays and the
        // buffer grows.
        size_t cut = local - 1;
        while (cut > 0 && utf8::is_continuation(static_cast<unsigned char>(buffer[cut]))) --cut;
        std::memmove(storage.data(), storage.data() + cut, used - cut);
        used -= cut;
        buffer_start += cut;
        resume = local - cut;
      }
    }
  }
};

// Reports progress at most every 100 ms; the first call always reports.
struct ProgressClock {
  const ScanProgress& progress;
  // Starting a second in the past lets the first tick through the 100 ms test.
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  void tick(uint64_t scanned, uint64_t matches) {
    if (!progress) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::milliseconds(100)) return;
    last = now;
    progress(scanned, matches);
  }
};

}  // namespace

SessionError task_cancelled_error() { return SessionError::make("task-cancelled", "搜索替换任务已取消"); }

bool is_word_char(char32_t c) {
  // ASCII is answered directly; only other characters pay for encoding and a regex match.
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  char buf[4];
  const size_t n = utf8::put(c, buf);
  return re2::RE2::FullMatch(re2::StringPiece(buf, n), word_pattern());
}

Result<void> check_cancelled(const std::atomic<bool>& cancel) {
  if (cancel.load(std::memory_order_relaxed)) return task_cancelled_error();
  return {};
}

Result<SearchMatcher> build_matcher(const std::string& query, bool match_case, bool whole_word) {
  SearchMatcher m;
  m.whole_word = whole_word;
  uint64_t chars = 0;
  // Counts characters by their first bytes. The overlap allows 4 bytes for each because a match
  // that ignores case can be longer than the query: "k" also matches the three-byte Kelvin sign.
  for (unsigned char b : query) chars += utf8::is_continuation(b) ? 0 : 1;
  m.overlap = sat_add(sat_mul(4, chars), 8);
  if (query.empty()) return m;
  re2::RE2::Options opt;
  opt.set_encoding(re2::RE2::Options::EncodingUTF8);
  opt.set_case_sensitive(match_case);
  opt.set_log_errors(false);
  opt.set_max_mem(64 << 20);
  // Quoting makes characters such as "." or "*" match only themselves. A query too large for the
  // engine's memory limit fails here as "search-query-invalid".
  auto re = std::make_shared<const re2::RE2>(re2::RE2::QuoteMeta(query), opt);
  if (!re->ok()) return SessionError::make("search-query-invalid", re->error());
  m.pattern = std::move(re);
  // Without case sensitivity `literal` stays empty, which is what sends the scan through the
  // engine.
  if (match_case) {
    m.literal = query;
    m.rare_at = rare_position(query);
    m.pair_at = query.size() > 1 ? rare_position(query, m.rare_at) : m.rare_at;
  }
  return m;
}

Result<CountResult> count_scan(const PieceTree& text, const SearchMatcher& m, const std::atomic<bool>& cancel,
                               const ScanProgress& progress) {
  CountResult out;
  if (!m.pattern) {
    if (progress) progress(text.length(), 0);
    return out;
  }
  const uint64_t total = text.length();
  // The text length divided by 4095, rounded up, but at least one chunk. A text of 409,500,000
  // bytes gets 100,000; together with the one at 0, the checkpoints fit in 4096.
  const uint64_t interval = std::max<uint64_t>((total + 4094) / 4095, kSearchChunk);
  out.checkpoints.push_back({0, 0});
  uint64_t threshold = interval;
  ProgressClock clock{progress};
  Scan scan{text, m, cancel, {}, [&](uint64_t consumed, uint64_t read_pos, uint64_t count) {
              // Checkpoints fall on cycle ends, where `consumed` lies past every match counted so
              // far. A scan resumed there with this count gives the same ordinals as one from the
              // start.
              if (consumed >= threshold && out.checkpoints.size() <= kMaxCheckpoints - 1) {
                out.checkpoints.push_back({consumed, count});
                threshold = sat_add(consumed, interval);
              }
              clock.tick(read_pos, count);
            }};
  if (auto r = scan.run({0, 0}); !r) return std::move(r).error();
  out.total_matches = scan.count;
  return out;
}

Result<std::vector<SearchMatch>> page_scan(const PieceTree& text, const SearchMatcher& m,
                                           const std::atomic<bool>& cancel, SearchCheckpoint resume,
                                           uint64_t first_ordinal, uint64_t page_size, uint64_t total_matches) {
  std::vector<SearchMatch> page;
  // The zero size has to be caught here, because the callback adds a match before it compares
  // sizes.
  if (!m.pattern || first_ordinal >= total_matches || page_size == 0) return page;
  Scan scan{text, m, cancel, [&](const SearchMatch& match) {
              // `resume` must not lie past the first match wanted. Resuming with 40 matches
              // before, for first ordinal 50 and size 20, passes over 40 to 49, collects 50 to 69
              // and ends the scan at once.
              if (match.ordinal < first_ordinal) return true;
              page.push_back(match);
              return page.size() < page_size;
            },
            {}};
  if (auto r = scan.run(resume); !r) return std::move(r).error();
  return page;
}

Result<void> visit_scan(const PieceTree& text, const SearchMatcher& m, const std::atomic<bool>& cancel,
                        const std::function<bool(const SearchMatch&)>& visit, const ScanProgress& progress) {
  if (!m.pattern) {
    if (progress) progress(text.length(), 0);
    return {};
  }
  ProgressClock clock{progress};
  // `visit` is used as the scan's `accept`, so it gets matches already widened over CR LF, and its
  // false ends the scan with success. Progress reports the bytes read, which run ahead of the
  // bytes consumed.
  Scan scan{text, m, cancel, visit,
            [&](uint64_t, uint64_t read_pos, uint64_t count) { clock.tick(read_pos, count); }};
  return scan.run({0, 0});
}

}  // namespace kova::markdown_search
