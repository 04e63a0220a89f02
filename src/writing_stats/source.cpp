/*
 * Serves a document revision, a tape file or a memory buffer through one sliding window, with
 * character, line, search, trim and counting helpers on top. A read outside the current window
 * goes to load(), which fills a buffer from the piece tree, the memory or the descriptor and hands
 * the window to count_window(). The free functions move that shared window, so a view taken
 * earlier must not be used after another read. A revision's totals come from the per-window
 * counts, from a full pass, or from the previous totals corrected over the region diff_snapshots()
 * finds.
 */
#include "writing_stats/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text_document/chunk_reader.h"
#include "text_document/utf8_check.h"

namespace kova::writing_stats {

namespace {

SessionError index_error(std::string_view message) { return SessionError::make("stats-index", message); }

// Vertical tab (11) is not in the set, unlike in isspace(), so it counts as text and stops a trim.
bool trim_space(uint8_t b) { return b == 9 || b == 10 || b == 12 || b == 13 || b == 32; }

struct Located {
  const text_document::PieceNode* node = nullptr;
  uint64_t offset = 0;  // of the position within the node's piece
};

// Descends by subtree lengths, making pos relative at each step. With 10 bytes on the left and a
// piece of 5, position 12 ends here at offset 2, and 17 goes right as 2. A position at or past the
// total length runs off the tree and gives nothing.
std::optional<Located> locate(const text_document::NodeRef& root, uint64_t pos) {
  const text_document::PieceNode* n = root.get();
  while (n) {
    const uint64_t left = n->left ? n->left->length : 0;
    if (pos < left) {
      n = n->left.get();
      continue;
    }
    pos -= left;
    if (pos < n->piece.source.length) return Located{n, pos};
    pos -= n->piece.source.length;
    n = n->right.get();
  }
  return std::nullopt;
}

uint64_t tree_size(const text_document::NodeRef& root) { return root ? root->length : 0; }

// Adds one character's units and breaks; the byte after a CR decides whether it is a break.
// Runs of ASCII are counted straight from the window; any other character is decoded (and
// checked) on its own.
Result<void> count_range(StatsSource& s, uint64_t from, uint64_t to, UnitsAndBreaks& out) {
  // The loop may end beyond `to`: a character that starts inside the range is counted whole.
  for (uint64_t pos = from; pos < to;) {
    auto v = s.bytes_at(pos, to - pos);
    if (!v) return std::move(v).error();
    size_t i = 0;
    const size_t n = v->size();
    for (; i < n; ++i) {
      const auto b = static_cast<uint8_t>((*v)[i]);
      if (b >= 0x80) break;
      if (b == '\n') {
        ++out.breaks;
      } else if (b == '\r') {
        if (i + 1 == n) break;  // the next byte lies beyond the window
        if ((*v)[i + 1] != '\n') ++out.breaks;
      }
    }
    out.units += i;
    pos += i;
    if (pos >= to) break;
    // Reached for a non-ASCII character, a CR whose follower is outside the view, or the first
    // character of the next window. The read after a CR may go past `to`; at the end of the text
    // it gives 0, which makes a final CR a break.
    auto ch = source_char_at(s, pos);
    if (!ch) return std::move(ch).error();
    out.units += ch->c < 0x10000 ? 1 : 2;
    if (ch->c == '\n') {
      ++out.breaks;
    } else if (ch->c == '\r') {
      auto after = s.read_at(ch->next);
      if (!after) return std::move(after).error();
      if (*after != '\n') ++out.breaks;
    }
    pos = ch->next;
  }
  return {};
}

}  // namespace

namespace {
// One metadata read of the document's file per mebibyte read from it.
constexpr uint32_t kLoadsPerComparison = 16;
}  // namespace

SessionError cancelled_error() { return SessionError::make("stats-cancelled", "统计请求已取消"); }

StatsSource StatsSource::over_snapshot(text_document::PieceTree tree, CancelFlag cancel) {
  StatsSource s;
  s.length_ = tree.length();
  s.tree_ = std::move(tree);
  s.has_tree_ = true;
  s.cancel_ = std::move(cancel);
  return s;
}

Result<StatsSource> StatsSource::over_file(const std::filesystem::path& path, CancelFlag cancel) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SessionError::from_errno(errno);
  return over_descriptor(fd, std::move(cancel));
}

Result<StatsSource> StatsSource::over_descriptor(int fd, CancelFlag cancel) {
  StatsSource s;
  // Stored before fstat(), so the destructor closes the descriptor when that call fails.
  s.fd_ = fd;
  s.cancel_ = std::move(cancel);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return SessionError::from_errno(errno);
  s.length_ = static_cast<uint64_t>(st.st_size);
  return s;
}

StatsSource StatsSource::over_bytes(std::string_view bytes, CancelFlag cancel) {
  StatsSource s;
  s.bytes_ = bytes.data();
  s.length_ = bytes.size();
  s.cancel_ = std::move(cancel);
  return s;
}

// The descriptor is exchanged for -1 so that just one destructor closes it. A field added to the
// class has to be carried over here and in the assignment below.
StatsSource::StatsSource(StatsSource&& o) noexcept
    : window_(std::move(o.window_)),
      previous_(std::move(o.previous_)),
      previous_start_(o.previous_start_),
      cancel_(std::move(o.cancel_)),
      has_tree_(o.has_tree_),
      tree_(std::move(o.tree_)),
      fd_(std::exchange(o.fd_, -1)),
      bytes_(o.bytes_),
      window_start_(o.window_start_),
      length_(o.length_),
      loaded_(o.loaded_),
      reads_(o.reads_),
      unconfirmed_loads_(o.unconfirmed_loads_),
      counted_to_(o.counted_to_),
      units_seen_(o.units_seen_),
      breaks_seen_(o.breaks_seen_),
      cr_pending_(o.cr_pending_),
      count_failed_(o.count_failed_),
      tail_(o.tail_),
      tail_n_(o.tail_n_),
      failure_(std::move(o.failure_)) {}

StatsSource& StatsSource::operator=(StatsSource&& o) noexcept {
  if (this != &o) {
    // Overwriting the descriptor held so far without closing it would leak it.
    if (fd_ >= 0) ::close(fd_);
    window_ = std::move(o.window_);
    previous_ = std::move(o.previous_);
    previous_start_ = o.previous_start_;
    cancel_ = std::move(o.cancel_);
    has_tree_ = o.has_tree_;
    tree_ = std::move(o.tree_);
    fd_ = std::exchange(o.fd_, -1);
    bytes_ = o.bytes_;
    window_start_ = o.window_start_;
    length_ = o.length_;
    loaded_ = o.loaded_;
    reads_ = o.reads_;
    unconfirmed_loads_ = o.unconfirmed_loads_;
    counted_to_ = o.counted_to_;
    units_seen_ = o.units_seen_;
    breaks_seen_ = o.breaks_seen_;
    cr_pending_ = o.cr_pending_;
    count_failed_ = o.count_failed_;
    tail_ = o.tail_;
    tail_n_ = o.tail_n_;
    failure_ = std::move(o.failure_);
  }
  return *this;
}

StatsSource::~StatsSource() {
  if (fd_ >= 0) ::close(fd_);
}

// With no deferred load since the last comparison there is nothing to check. A failed comparison
// leaves the counter standing, so a later call compares again.
Result<void> StatsSource::confirm_unchanged() {
  if (!has_tree_ || unconfirmed_loads_ == 0) return {};
  if (auto r = chunk_reader::check_original_unchanged(tree_); !r) return r;
  unconfirmed_loads_ = 0;
  return {};
}

// The -1 is what byte() returns directly; view_at() and load_for_view() compare it with 0 to get
// their false.
int StatsSource::fail(SessionError e) {
  failure_ = std::move(e);
  return -1;
}

// The mask rounds down to a window start: position 70,000 loads the window at 65,536 and reads
// index 4,464.
int StatsSource::load_byte(uint64_t pos) {
  if (auto r = load(pos & ~(kWindowSize - 1)); !r) return fail(std::move(r).error());
  return static_cast<uint8_t>(window_[pos - window_start_]);
}

bool StatsSource::load_for_view(uint64_t w) {
  if (auto r = load(w); !r) return fail(std::move(r).error()) == 0;
  return true;
}

// Makes the window at w current. w must be a multiple of kWindowSize below length_, or length_ - w
// would wrap; callers test the position first. The current window is replaced only once the read
// has succeeded, so an error leaves it usable.
Result<void> StatsSource::load(uint64_t w) {
  if (is_cancelled()) return cancelled_error();
  // A line or a lookahead across a window boundary goes back and forth between two windows:
  // the one left last is kept and taken back without loading it again.
  if (w == previous_start_ && w != kNoWindow) {
    std::swap(window_, previous_);
    std::swap(window_start_, previous_start_);
    // A window first loaded out of order can become countable on its return: after loads at 65,536
    // and 0, going back to 65,536 is this swap, and that window is counted now.
    count_window();
    return {};
  }
  const uint64_t n = std::min(length_ - w, kWindowSize);
  // The window given up goes to the one about to leave, so a load allocates nothing.
  std::vector<char> next = std::move(previous_);
  previous_.clear();
  // The kept window's buffer is about to be overwritten, so its start is dropped first; after a
  // failed read it must not be taken back.
  previous_start_ = kNoWindow;
  next.resize(n);
  if (has_tree_) {
    // confirm_unchanged() resets the counter too, so the sixteen loads run from the last
    // comparison, whichever made it.
    const bool compare = ++unconfirmed_loads_ >= kLoadsPerComparison;
    auto got = chunk_reader::read_range_into(tree_, w, next.data(), n,
                                             compare ? chunk_reader::StampCheck::After : chunk_reader::StampCheck::Deferred);
    if (compare) unconfirmed_loads_ = 0;
    if (!got) return std::move(got).error();
    if (*got != n) return SessionError::make("unexpected-eof", "统计读取的快照短于其长度");
  } else if (bytes_) {
    std::memcpy(next.data(), bytes_ + w, n);
  } else {
    uint64_t done = 0;
    while (done < n) {
      // pread() may deliver less than asked, so the loop goes on from `done`. A result of 0 means
      // the file now ends before the length taken at opening, which is an error and not a short
      // window.
      const ssize_t r = ::pread(fd_, next.data() + done, n - done, static_cast<off_t>(w + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return SessionError::from_errno(errno);
      }
      if (r == 0) return SessionError::make("io-error", "failed to fill whole buffer");
      done += static_cast<uint64_t>(r);
    }
  }
  previous_ = std::move(window_);
  previous_start_ = window_start_;
  window_ = std::move(next);
  window_start_ = w;
  loaded_ += n;
  count_window();
  return {};
}

namespace {

// UTF-16 units (a byte that is not a continuation byte, two for a lead byte of four) and LF
// bytes of valid UTF-8, added to the totals. Byte counts are summed in 8-bit lanes for up to 255
// blocks of 16 bytes and only then widened, which the plain loops did for every byte.
void units_and_line_feeds(const uint8_t* u, size_t n, uint64_t& units, uint64_t& line_feeds) {
  size_t k = 0;
  uint64_t continuation = 0, four = 0, feeds = 0;
#if defined(__SSE2__)
  const __m128i top = _mm_set1_epi8(static_cast<char>(0xC0)), cont = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i f0 = _mm_set1_epi8(static_cast<char>(0xF0)), lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  // The sum of absolute differences against zero adds each half's eight lanes into a 64-bit
  // number; the two halves are then added.
  auto sum = [&](__m128i lanes) {
    const __m128i s = _mm_sad_epu8(lanes, zero);
    return static_cast<uint64_t>(_mm_cvtsi128_si64(s)) + static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
  };
  while (n - k >= 16) {
    // A lane gains at most 1 per block and would wrap at 256. A full window has 4,096 blocks and
    // takes 17 rounds, the last one of 16 blocks.
    const size_t stop = k + std::min<size_t>((n - k) / 16, 255) * 16;
    __m128i c = zero, f = zero, l = zero;
    for (; k < stop; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + k));
      // Each comparison gives -1 in a lane that matches: subtracting counts it.
      c = _mm_sub_epi8(c, _mm_cmpeq_epi8(_mm_and_si128(v, top), cont));
      // SSE2 has no unsigned byte comparison: a byte equals its maximum with 0xF0 exactly when it
      // is at least 0xF0.
      f = _mm_sub_epi8(f, _mm_cmpeq_epi8(_mm_max_epu8(v, f0), v));
      l = _mm_sub_epi8(l, _mm_cmpeq_epi8(v, lf));
    }
    continuation += sum(c);
    four += sum(f);
    feeds += sum(l);
  }
#endif
  // Takes the last bytes, at most 15, or the whole input without SSE2.
  for (; k < n; ++k) {
    continuation += utf8::is_continuation(u[k]);
    four += u[k] >= 0xF0;
    feeds += u[k] == '\n';
  }
  // U+00E9, U+1D11E and LF are 7 bytes: less 4 continuation bytes, plus 1 lead of four, that is 4
  // units.
  units += n - continuation + four;
  line_feeds += feeds;
}

}  // namespace

// Counts a window when it begins exactly where the counted text ends, so revisits add nothing and
// a window ahead of its turn is passed over. Invalid UTF-8 sets count_failed_ for good;
// window_counts() then answers false and a full pass reports the error.
void StatsSource::count_window() {
  if (!has_tree_ || count_failed_ || window_start_ != counted_to_) return;
  const char* d = window_.data();
  const size_t n = window_.size();
  if (n == 0) return;
  size_t i = 0;
  if (cr_pending_) {
    // An LF here is counted with this window's line feeds, so a CR LF split by the boundary still
    // gives one break.
    if (d[0] != '\n') ++breaks_seen_;
    cr_pending_ = false;
  }
  if (tail_n_ > 0) {
    const auto lead = static_cast<uint8_t>(tail_[0]);
    const size_t len = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const size_t need = len - tail_n_;
    // Only the text's last window can be shorter than the missing bytes, so the text ends inside a
    // character.
    if (need > n) {
      count_failed_ = true;
      return;
    }
    char whole[4];
    std::memcpy(whole, tail_.data(), tail_n_);
    std::memcpy(whole + tail_n_, d, need);
    if (!utf8::check(whole, len).ok()) {
      count_failed_ = true;
      return;
    }
    units_seen_ += len == 4 ? 2 : 1;
    tail_n_ = 0;
    i = need;
  }
  // A character cut by this window's end (not the text's) is counted with the next window.
  size_t end = n;
  if (window_start_ + n < length_) {
    // Steps back over continuation bytes to the last lead byte. A window ending in E4 BD has a
    // three-byte lead with two bytes present, so `end` becomes n - 2 and both bytes wait in tail_.
    size_t k = n;
    while (k > i && n - k < 3 && utf8::is_continuation(static_cast<uint8_t>(d[k - 1]))) --k;
    if (k > i) {
      const auto lead = static_cast<uint8_t>(d[k - 1]);
      const size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      if (lead >= 0xC0 && len > n - (k - 1)) end = k - 1;
    }
  }
  if (!utf8::check(d + i, end - i).ok()) {
    count_failed_ = true;
    return;
  }
  // Branch-free per byte so the loops vectorise; CRs are rare and found with memchr.
  uint64_t units = 0, breaks = 0;
  units_and_line_feeds(reinterpret_cast<const uint8_t*>(d) + i, end - i, units, breaks);
  for (const char* cr = static_cast<const char*>(std::memchr(d + i, '\r', end - i)); cr;) {
    const size_t k = static_cast<size_t>(cr - d);
    // Tested against n and not `end`, since a cut character may follow the CR. A CR in the
    // window's last byte waits for the next window, or for window_counts() at the end of the text.
    if (k + 1 < n) breaks += d[k + 1] != '\n';
    else cr_pending_ = true;
    cr = k + 1 < end ? static_cast<const char*>(std::memchr(d + k + 1, '\r', end - k - 1)) : nullptr;
  }
  units_seen_ += units;
  breaks_seen_ += breaks;
  tail_n_ = n - end;
  std::memcpy(tail_.data(), d + end, tail_n_);
  counted_to_ = window_start_ + n;
}

// A CR still pending when everything is counted ends the text and is a break. An empty snapshot
// gives 0 and 0 without a load.
bool StatsSource::window_counts(uint64_t& units, uint64_t& breaks) const {
  if (!has_tree_ || count_failed_ || counted_to_ != length_ || tail_n_ != 0) return false;
  units = units_seen_;
  breaks = breaks_seen_ + (cr_pending_ ? 1 : 0);
  return true;
}

// A start at or past the end gives an empty string; after an error `out` holds what was read
// before it.
Result<void> StatsSource::read_range(uint64_t start, uint64_t end, std::string& out) {
  out.clear();
  end = std::min(end, length_);
  while (start < end) {
    auto v = bytes_at(start, end - start);
    if (!v) return std::move(v).error();
    out.append(*v);
    start += v->size();
  }
  return {};
}

// At or past the end of the text this gives code point 0, just like a NUL in the text, so callers
// bound the position themselves. A character cut off by the end is filled with zeros and fails the
// check.
Result<CharAt> source_char_at(StatsSource& s, uint64_t pos) {
  const int lead = s.byte(pos);
  if (lead < 0) return s.take_failure();
  const auto b = static_cast<uint8_t>(lead);
  if (b < 0x80) return CharAt{b, pos + 1};
  const unsigned len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char bytes[4] = {static_cast<char>(b), 0, 0, 0};
  for (unsigned i = 1; i < len; ++i) {
    const int next = s.byte(pos + i);
    if (next < 0) return s.take_failure();
    bytes[i] = static_cast<char>(next);
  }
  const utf8::Check check = utf8::check(bytes, len);
  if (!check.ok()) return index_error(utf8::describe(check));
  // The mask keeps the lead byte's payload bits. For E4 BD A0: 0xE4 & 0x0F is 4, then 0x13D, then
  // 0x4F60.
  char32_t c = static_cast<char32_t>(b & (0x7F >> len));
  for (unsigned i = 1; i < len; ++i) c = (c << 6) | (static_cast<uint8_t>(bytes[i]) & 0x3F);
  return CharAt{c, pos + len};
}

// The whole needle must end by both `limit` and the end of the text. An empty needle matches at
// `from` if that lies within both.
Result<std::optional<uint64_t>> source_find(StatsSource& s, uint64_t from, uint64_t limit, std::string_view needle) {
  const uint64_t k = needle.size();
  if (k == 0) {
    if (from <= limit && from <= s.length()) return std::optional<uint64_t>(from);
    return std::optional<uint64_t>{};
  }
  const uint64_t stop = std::min(limit, s.length());
  for (uint64_t c = from;;) {
    // With stop 10 and a needle of 3 bytes, the possible starts are 0 to 7, so at most 8 bytes are
    // searched from 0.
    if (c + k > stop) return std::optional<uint64_t>{};
    // The candidates in this window whose first byte matches, then the whole needle.
    auto v = s.bytes_at(c, stop - k + 1 - c);
    if (!v) return std::move(v).error();
    const void* hit = std::memchr(v->data(), needle[0], v->size());
    if (!hit) {
      c += v->size();
      continue;
    }
    c += static_cast<uint64_t>(static_cast<const char*>(hit) - v->data());
    // Compares through its own reads, so a needle across a window boundary is found. That may
    // replace the window, so `v` is not used afterwards. After a miss the search moves one byte
    // on, which keeps overlapping candidates.
    auto all = source_starts_with(s, c, needle);
    if (!all) return std::move(all).error();
    if (*all) return std::optional<uint64_t>(c);
    ++c;
  }
}

// A break makes next greater than end; next equal to end marks a last line without one. "a\n"
// gives {0, 1, 2}, and a call at 2 gives the empty line {2, 2, 2}.
Result<LineAt> source_line_at(StatsSource& s, uint64_t start) {
  for (uint64_t i = start; i < s.length();) {
    std::string_view v;
    if (!s.view_at(i, s.length() - i, v)) return s.take_failure();
    // 256 bytes at a time: the LF by memchr, then a CR before it by another, so text with CRs
    // alone costs no scan to the window's end per line.
    const char* p = v.data();
    size_t k = v.size();
    for (size_t off = 0; off < v.size(); off += 256) {
      const size_t c = std::min<size_t>(256, v.size() - off);
      const char* lf = static_cast<const char*>(std::memchr(p + off, '\n', c));
      // The CR search stops at the LF, so the earlier of the two breaks wins.
      const size_t lim = lf ? static_cast<size_t>(lf - p) : off + c;
      if (const void* cr = std::memchr(p + off, '\r', lim - off)) {
        k = static_cast<size_t>(static_cast<const char*>(cr) - p);
        break;
      }
      if (lf) {
        k = lim;
        break;
      }
    }
    i += k;
    if (k == v.size()) continue;
    if (v[k] == '\n') return LineAt{start, i, i + 1};
    // The byte after the CR may lie in the next window, or past the text, where byte() gives 0 and
    // the CR stands alone.
    const int after = s.byte(i + 1);
    if (after < 0) return s.take_failure();
    return LineAt{start, i, after == '\n' ? i + 2 : i + 1};
  }
  return LineAt{start, s.length(), s.length()};
}

Result<std::pair<uint64_t, uint64_t>> source_trim(StatsSource& s, uint64_t start, uint64_t end) {
  if (start < end) {  // within one window, trimmed on its bytes
    auto v = s.bytes_at(start, end - start);
    if (!v) return std::move(v).error();
    // A view cut by the window's end is shorter than the range, which then goes to the byte loops
    // below. Both ways give {end, end} for a blank range.
    if (v->size() == end - start) {
      const auto* d = reinterpret_cast<const uint8_t*>(v->data());
      size_t a = 0, b = v->size();
      while (a < b && trim_space(d[a])) ++a;
      while (b > a && trim_space(d[b - 1])) --b;
      if (a == b) return std::pair{end, end};
      return std::pair{start + a, start + b};
    }
  }
  for (; start < end; ++start) {
    auto b = s.read_at(start);
    if (!b) return std::move(b).error();
    if (!trim_space(*b)) break;
  }
  if (start == end) return std::pair{end, end};
  while (end > start) {
    auto b = s.read_at(end - 1);
    if (!b) return std::move(b).error();
    if (!trim_space(*b)) break;
    --end;
  }
  return std::pair{start, end};
}

Result<bool> source_starts_with(StatsSource& s, uint64_t pos, std::string_view bytes) {
  // Compared by subtraction, because pos plus the size could wrap.
  if (pos > s.length() || bytes.size() > s.length() - pos) return false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int b = s.byte(pos + i);
    if (b < 0) return s.take_failure();
    if (b != static_cast<uint8_t>(bytes[i])) return false;
  }
  return true;
}

// An end past the text is shortened to it. A range that cuts a character at either side fails the
// UTF-8 check, so callers pass character boundaries.
Result<std::string> source_fragment(StatsSource& s, uint64_t start, uint64_t end) {
  if (end < start || end - start > kWindowSize) return index_error("统计读取范围超过 64 KiB");
  std::string out;
  out.reserve(end - start);
  for (uint64_t i = start; i < end && i < s.length(); ++i) {
    auto b = s.read_at(i);
    if (!b) return std::move(b).error();
    out.push_back(static_cast<char>(*b));
  }
  const utf8::Check check = utf8::check(out.data(), out.size());
  if (!check.ok()) return index_error(utf8::describe(check));
  return out;
}

Result<uint64_t> shared_piece_run(const text_document::NodeRef& previous, const text_document::NodeRef& current,
                                  uint64_t previous_pos, uint64_t current_pos, RunDirection direction) {
  const auto p = locate(previous, previous_pos);
  if (!p) return index_error("旧统计片段缺失");
  const auto q = locate(current, current_pos);
  if (!q) return index_error("当前统计片段缺失");
  const auto& ps = p->node->piece.source;
  const auto& qs = q->node->piece.source;
  // The same buffer and the same place in it mean the same bytes. Equal text stored in two places
  // gives 0, so a region found this way can be larger than the textual difference.
  if (ps.buffer != qs.buffer || ps.offset + p->offset != qs.offset + q->offset) return uint64_t{0};
  if (direction == RunDirection::Forward) return std::min(ps.length - p->offset, qs.length - q->offset);
  // The byte at the position belongs to the run, hence the 1: offsets 4 and 9 give 5 bytes.
  return std::min(p->offset + 1, q->offset + 1);
}

Result<std::optional<ChangedRegion>> diff_snapshots(StatsSource& s, const text_document::PieceTree& previous) {
  const text_document::PieceTree* current = s.snapshot();
  // Buffer and offset are comparable only between trees over the same two stores.
  if (!current || current->original != previous.original || current->added != previous.added)
    return std::optional<ChangedRegion>{};
  const uint64_t prev_size = tree_size(previous.root), cur_size = tree_size(current->root);
  if (cur_size == 0) return std::optional<ChangedRegion>(ChangedRegion{0, prev_size, 0});
  if (prev_size == 0) return std::optional<ChangedRegion>(ChangedRegion{0, 0, cur_size});
  // Deleting bytes 4 and 5 of a single 10-byte piece: the prefix grows to 4, where the buffer
  // offsets part (4 against 6), and the suffix run takes 4 bytes, which leaves {4, 6, 4}.
  ChangedRegion r{0, prev_size, cur_size};
  while (r.prefix < std::min(prev_size, cur_size)) {
    if (auto c = check_cancelled(s.cancel()); !c) return std::move(c).error();
    auto run = shared_piece_run(previous.root, current->root, r.prefix, r.prefix, RunDirection::Forward);
    if (!run) return std::move(run).error();
    if (*run == 0) break;
    r.prefix += *run;
  }
  while (r.prefix < r.previous_end && r.prefix < r.current_end) {
    if (auto c = check_cancelled(s.cancel()); !c) return std::move(c).error();
    auto run = shared_piece_run(previous.root, current->root, r.previous_end - 1, r.current_end - 1,
                                RunDirection::Backward);
    if (!run) return std::move(run).error();
    // Limited to what the prefix left over, so no byte is taken by both prefix and suffix.
    const uint64_t n = std::min({*run, r.previous_end - r.prefix, r.current_end - r.prefix});
    if (n == 0) break;
    r.previous_end -= n;
    r.current_end -= n;
  }
  return std::optional<ChangedRegion>(r);
}

// Subtracts the counts of the old region from the previous totals and adds those of the new one.
// Without a comparable snapshot the whole text is counted, from the window totals if no previous
// one was given and they are complete.
Result<UnitsAndBreaks> count_units_and_breaks(StatsSource& s, const text_document::PieceTree* previous,
                                              uint64_t previous_units, uint64_t previous_breaks) {
  std::optional<ChangedRegion> region;
  if (previous) {
    auto d = diff_snapshots(s, *previous);
    if (!d) return std::move(d).error();
    region = *d;
  }
  if (!region) {
    UnitsAndBreaks all;
    if (!previous && s.window_counts(all.units, all.breaks)) return all;
    if (auto r = count_range(s, 0, s.length(), all); !r) return std::move(r).error();
    return all;
  }
  StatsSource before = StatsSource::over_snapshot(*previous, s.cancel());
  uint64_t start = region->prefix;
  if (start != 0) {
    auto b = before.read_at(start - 1);
    if (!b) return std::move(b).error();
    // Whether a CR before the region is a break depends on the byte after it, which may have
    // changed, so both counts start at the CR. Deleting the LF of "a\r\nb" removes 1 break and
    // adds 1; starting after the CR would leave 0.
    if (*b == '\r') --start;
  }
  UnitsAndBreaks removed, added;
  Result<void> r = count_range(before, start, region->previous_end, removed);
  if (r) r = count_range(s, start, region->current_end, added);
  // Done before the error test, so the bytes read from the old revision are reported either way.
  s.add_loaded(before.loaded_bytes());
  if (!r) return std::move(r).error();
  // Totals that do not belong to the previous snapshot could make the unsigned subtraction wrap.
  if (previous_breaks < removed.breaks || previous_units < removed.units)
    return index_error("统计增量超出原计数范围");
  const uint64_t units = previous_units - removed.units, breaks = previous_breaks - removed.breaks;
  // A sum smaller than one of its operands has wrapped.
  if (units + added.units < units || breaks + added.breaks < breaks) return index_error("统计增量超出原计数范围");
  return UnitsAndBreaks{units + added.units, breaks + added.breaks};
}

Result<UnitsAndBreaks> source_units_and_breaks(StatsSource& s, uint64_t from, uint64_t to) {
  UnitsAndBreaks out;
  // `to` is clamped because reads past the text give 0, which count_range() would count as units.
  if (auto r = count_range(s, from, std::min(to, s.length()), out); !r) return std::move(r).error();
  return out;
}

}  // namespace kova::writing_stats
