#include "writing_stats/count.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>

#include "text_document/utf8_check.h"

namespace kova::count {

using text_document::SessionError;
using writing_stats::StatsSource;

bool is_visible(char32_t c) {
  if (c < 0x80) return c != 0 && !(c >= 9 && c <= 13) && c != 32;
  return c != 0xFEFF && !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) &&
         u_charType(static_cast<UChar32>(c)) != U_FORMAT_CHAR;
}

bool is_han(char32_t c) {
  if (c < 0x2E80) return false;
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(static_cast<UChar32>(c), &status) == USCRIPT_HAN && U_SUCCESS(status);
}

bool is_number(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
}

bool is_word_character(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0 && !is_han(c);
}

bool is_mark(char32_t c) {
  if (c < 0x300) return false;
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

bool is_extended_pictographic(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EXTENDED_PICTOGRAPHIC) != 0;
}

bool is_grapheme_extend(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_EXTEND;
}

namespace {

// Extend, ZWJ and SpacingMark: the break classes that join any character before them.
bool attaches(char32_t c) {
  const auto k = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
  return k == U_GCB_EXTEND || k == U_GCB_ZWJ || k == U_GCB_SPACING_MARK;
}

// Of break class Other and not pictographic: joined to neither neighbour by any rule but those
// for what attaches.
bool plain(char32_t c) {
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_OTHER &&
         (c <= 0xA8 || !is_extended_pictographic(c));
}

SessionError index_error(const std::string& message) { return SessionError::make("stats-index", message); }

constexpr const char* kBoundaryError = "Unicode 分块边界错误：";

// The segmenter's view of body [base, base + length): native indices count from base. Chunks
// are UTF-16 with the native offset of each unit kept beside it.
struct Feeder {
  StatsSource* source = nullptr;
  uint64_t base = 0;
  int64_t length = 0;
  std::vector<UChar> units;
  std::vector<int64_t> native;  // per unit, relative to the chunk's native start; one more at the end
  std::vector<int32_t> unit_of;  // per chunk byte, the first unit of the character holding it
  std::string bytes;
  std::optional<SessionError> error;
};

Result<uint8_t> byte_at(Feeder& f, int64_t i) { return f.source->read_at(f.base + static_cast<uint64_t>(i)); }

void set_offset(UText* ut, int64_t index);

// Reads [from, to) in order (so each window of the source loads once) into f.bytes.
bool read_bytes(Feeder& f, int64_t from, int64_t to) {
  f.bytes.clear();
  for (int64_t i = from; i < to;) {
    const uint64_t at = f.base + static_cast<uint64_t>(i);
    auto v = f.source->bytes_at(at, static_cast<uint64_t>(to - i));
    if (!v) {
      f.error = std::move(v).error();
      return false;
    }
    if (v->empty()) {  // past the length the source reads NUL bytes
      f.bytes.append(static_cast<size_t>(to - i), '\0');
      break;
    }
    f.bytes.append(*v);
    i += static_cast<int64_t>(v->size());
  }
  return true;
}

// Makes f.bytes, the text at [from, to), the current chunk; both are character starts.
bool load(UText* ut, int64_t from, int64_t to) {
  auto& f = *static_cast<Feeder*>(const_cast<void*>(ut->context));
  f.bytes.resize(static_cast<size_t>(to - from));
  const utf8::Check check = utf8::check(f.bytes.data(), f.bytes.size());
  if (!check.ok()) {
    f.error = index_error(utf8::describe(check));
    return false;
  }
  // At most one unit per byte; filled by index, then cut to what was written.
  const size_t n = f.bytes.size();
  f.units.resize(n);
  f.native.resize(n + 1);
  f.unit_of.resize(n + 1);
  size_t u = 0;
  int32_t ascii_prefix = -1;
  const auto* in = reinterpret_cast<const uint8_t*>(f.bytes.data());
  for (size_t i = 0; i < n;) {
    const uint8_t b = in[i];
    if (b < 0x80) {
      f.unit_of[i] = static_cast<int32_t>(u);
      f.units[u] = b;
      f.native[u] = static_cast<int64_t>(i);
      ++u;
      ++i;
      continue;
    }
    const size_t len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (ascii_prefix < 0) ascii_prefix = static_cast<int32_t>(u);
    for (size_t k = 0; k < len; ++k) f.unit_of[i + k] = static_cast<int32_t>(u);
    char32_t c = static_cast<char32_t>(b & (0x7F >> len));
    for (size_t k = 1; k < len; ++k) c = (c << 6) | (in[i + k] & 0x3F);
    if (c < 0x10000) {
      f.units[u] = static_cast<UChar>(c);
      f.native[u] = static_cast<int64_t>(i);
      ++u;
    } else {
      f.units[u] = U16_LEAD(c);
      f.units[u + 1] = U16_TRAIL(c);
      f.native[u] = static_cast<int64_t>(i);
      f.native[u + 1] = static_cast<int64_t>(i);
      u += 2;
    }
    i += len;
  }
  f.units.resize(u);
  f.native.resize(u + 1);
  f.native[u] = static_cast<int64_t>(n);
  f.unit_of[n] = static_cast<int32_t>(u);
  ut->chunkNativeStart = from;
  ut->chunkNativeLimit = to;
  ut->chunkContents = f.units.data();
  ut->chunkLength = static_cast<int32_t>(f.units.size());
  ut->nativeIndexingLimit = ascii_prefix < 0 ? ut->chunkLength : ascii_prefix;
  ut->chunkOffset = 0;
  return true;
}

// The chunk of at most 64 KiB from a character start, ending before a character start. The
// next chunk keeps the last bytes of the current one: the segmenter steps back to its last
// boundary, which must not reload the window the source has just left.
constexpr size_t kKeep = 256;

bool load_from(UText* ut, int64_t from) {
  auto& f = *static_cast<Feeder*>(const_cast<void*>(ut->context));
  std::string kept;
  if (from == ut->chunkNativeLimit && from > ut->chunkNativeStart && !f.bytes.empty()) {
    size_t k = std::min(kKeep, f.bytes.size());
    const size_t at = utf8::start_at_or_after(f.bytes, f.bytes.size() - k);
    kept.assign(f.bytes, at, std::string::npos);
  }
  const int64_t start = from - static_cast<int64_t>(kept.size());
  int64_t to = std::min<int64_t>(start + static_cast<int64_t>(writing_stats::kWindowSize), f.length);
  // One byte past the chunk tells whether its end cuts a character.
  if (!read_bytes(f, from, std::min(to + 1, f.length))) return false;
  f.bytes.insert(0, kept);
  if (to < f.length) {
    while (to > from && utf8::is_continuation(static_cast<uint8_t>(f.bytes[static_cast<size_t>(to - start)])))
      --to;
  }
  return load(ut, start, to);
}

// The text before n: from max(0, n - 64 KiB), moved forward to a character start.
bool load_before(UText* ut, int64_t n) {
  auto& f = *static_cast<Feeder*>(const_cast<void*>(ut->context));
  const int64_t start = std::max<int64_t>(0, n - static_cast<int64_t>(writing_stats::kWindowSize));
  if (!read_bytes(f, start, n)) return false;
  const size_t skip = utf8::start_at_or_after(f.bytes, 0);
  f.bytes.erase(0, skip);
  return load(ut, start + static_cast<int64_t>(skip), n);
}

int64_t char_start_at_or_before(Feeder& f, int64_t i) {
  while (i > 0) {
    auto b = byte_at(f, i);
    if (!b || !utf8::is_continuation(*b)) break;
    --i;
  }
  return i;
}

int32_t U_CALLCONV map_native_to_utf16(const UText* ut, int64_t index) {
  const auto& f = *static_cast<const Feeder*>(ut->context);
  const int64_t rel = std::clamp<int64_t>(index - ut->chunkNativeStart, 0, static_cast<int64_t>(f.unit_of.size()) - 1);
  return f.unit_of[static_cast<size_t>(rel)];
}

int64_t U_CALLCONV map_offset_to_native(const UText* ut) {
  const auto& f = *static_cast<const Feeder*>(ut->context);
  return ut->chunkNativeStart + f.native[static_cast<size_t>(ut->chunkOffset)];
}

void set_offset(UText* ut, int64_t index) {
  ut->chunkOffset = index >= ut->chunkNativeLimit ? ut->chunkLength : map_native_to_utf16(ut, index);
}

UBool U_CALLCONV access(UText* ut, int64_t index, UBool forward) {
  auto& f = *static_cast<Feeder*>(const_cast<void*>(ut->context));
  if (f.error) return false;
  index = std::clamp<int64_t>(index, 0, f.length);
  if (forward) {
    if (index >= ut->chunkNativeStart && index < ut->chunkNativeLimit) {
      set_offset(ut, index);
      return true;
    }
    if (index >= f.length) {
      if (ut->chunkNativeLimit != f.length && !load_before(ut, f.length)) return false;
      ut->chunkOffset = ut->chunkLength;
      return false;
    }
    // The next chunk, or (when the segmenter looks back) the one holding the index.
    // A jump starts the chunk a little before the index: the segmenter steps back from it to a
    // safe point, which would otherwise load the text before and then this chunk again.
    const int64_t from = index == ut->chunkNativeLimit
                             ? index
                             : char_start_at_or_before(f, std::max<int64_t>(0, index - static_cast<int64_t>(kKeep)));
    if (!load_from(ut, from)) return false;
    set_offset(ut, index);
    return true;
  }
  if (index > ut->chunkNativeStart && index <= ut->chunkNativeLimit) {
    set_offset(ut, index);
    return true;
  }
  if (index == 0) {
    if (ut->chunkNativeStart != 0 && !load_from(ut, 0)) return false;
    ut->chunkOffset = 0;
    return false;
  }
  if (!load_before(ut, char_start_at_or_before(f, index))) return false;
  ut->chunkOffset = ut->chunkLength;
  return true;
}

int64_t U_CALLCONV native_length(UText* ut) { return static_cast<const Feeder*>(ut->context)->length; }

UText* U_CALLCONV clone(UText* dest, const UText* src, UBool deep, UErrorCode* status) {
  if (deep) {
    *status = U_UNSUPPORTED_ERROR;
    return dest;
  }
  UText* out = utext_setup(dest, 0, status);
  if (U_FAILURE(*status)) return out;
  const int32_t flags = out->flags;
  void* extra = out->pExtra;
  std::memcpy(out, src, static_cast<size_t>(std::min(src->sizeOfStruct, out->sizeOfStruct)));
  out->flags = flags;
  out->pExtra = extra;
  return out;
}

int32_t U_CALLCONV extract(UText*, int64_t, int64_t, UChar*, int32_t, UErrorCode* status) {
  *status = U_UNSUPPORTED_ERROR;
  return 0;
}

const UTextFuncs* feeder_funcs() {
  static const UTextFuncs funcs = [] {
    UTextFuncs t{};
    t.tableSize = sizeof(UTextFuncs);
    t.clone = clone;
    t.nativeLength = native_length;
    t.access = access;
    t.extract = extract;
    t.mapOffsetToNative = map_offset_to_native;
    t.mapNativeIndexToUTF16 = map_native_to_utf16;
    return t;
  }();
  return &funcs;
}

struct WordState {
  bool in_word = false;
  bool word_selected = false;
  char32_t pending = 0;
  bool joiner_selected = false;
  bool last_is_number = false;
  bool after_decimal = false;
  uint64_t words = 0;
  uint64_t selected_words = 0;

  void reset() {
    in_word = word_selected = joiner_selected = last_is_number = after_decimal = false;
    pending = 0;
  }
  void end_word() {
    if (in_word) {
      ++words;
      if (word_selected) ++selected_words;
    }
    reset();
  }
  // ASCII with nothing pending: 1 a letter or digit (the slow path's Continue, its conditions
  // known), 2 any other character but the joiners, which ends the word (the slow path's End or
  // Reset, which come to the same), 0 the rest.
  static constexpr std::array<uint8_t, 128> kAsciiStep = [] {
    std::array<uint8_t, 128> t{};
    for (int c = 0; c < 128; ++c) {
      const bool alnum = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
      t[c] = alnum ? 1 : (c == '\'' || c == '-' || c == '_' || c == '.') ? 0 : 2;
    }
    return t;
  }();
  [[gnu::always_inline]] void step(char32_t c, bool selected) {
    if (c < 0x80 && !after_decimal && pending == 0) {
      const uint8_t k = kAsciiStep[c];
      if (k == 1) {
        in_word = true;
        word_selected = word_selected || selected || joiner_selected;
        joiner_selected = false;
        last_is_number = c <= '9';
        return;
      }
      if (k == 2) {
        end_word();
        return;
      }
    }
    step_slow(c, selected);
  }
  __attribute__((noinline)) void step_slow(char32_t c, bool selected) {
    // ASCII classified here; the rest through ICU.
    const bool ascii = c < 0x80;
    const bool digit = c >= '0' && c <= '9';
    const bool word = ascii ? digit || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') : is_word_character(c);
    const bool number = ascii ? digit : is_number(c);
    const bool mark = !ascii && is_mark(c);
    enum { Continue, Joiner, End, Reset, Next } go = Next;
    if (after_decimal && pending == 0) {
      if (number) {
        go = Continue;
      } else if (!word && !mark) {
        go = in_word ? Joiner : Reset;
      } else {
        end_word();
      }
    }
    if (go == Next) {
      if (word) {
        if (number || pending != '.') {
          if (pending != 0) after_decimal = pending == '.';
        } else {
          end_word();  // a letter after a decimal point starts a new word
        }
        go = Continue;
      } else if (!in_word) {
        go = Reset;
      } else if (pending != 0) {
        go = End;
      } else {
        go = mark ? Continue : Joiner;
      }
    }
    if (go == Joiner) {
      if (c == '\'' || c == '-' || c == '_' || c == 0x2019 || (c == '.' && last_is_number)) {
        pending = c;
        joiner_selected = selected;
        return;
      }
      go = End;
    }
    switch (go) {
      case Continue:
        in_word = true;
        word_selected = word_selected || selected || joiner_selected;
        joiner_selected = false;
        last_is_number = number;
        pending = 0;
        return;
      case End:
        end_word();
        return;
      default:
        reset();
        return;
    }
  }
};

// WordState::kAsciiStep for printable ASCII (a space 3, whose step is 2 but is not visible),
// 0 for every other byte.
constexpr std::array<uint8_t, 256> kPrintableStep = [] {
  std::array<uint8_t, 256> t{};
  for (int c = 0x20; c < 0x7F; ++c) t[c] = c == ' ' ? 3 : WordState::kAsciiStep[c];
  return t;
}();

// The same, and tab, LF, VT and FF as a space: controls, clusters of their own that end a word
// and are not visible. CR stays out (it pairs with an LF after it).
constexpr std::array<uint8_t, 256> kRunStep = [] {
  std::array<uint8_t, 256> t = kPrintableStep;
  for (int c = 9; c <= 12; ++c) t[c] = 3;
  return t;
}();

// The run loop of walk() sixteen bytes at a time: from j, every whole block of sixteen bytes the
// loop would take in one go (each byte's run step not 0 and the byte after it ASCII) is counted
// here; the loop goes on from the block where it would stop. Returns the new j.
size_t ascii_run_blocks(const uint8_t* bytes, size_t j, size_t n, bool& in_word, uint64_t& counted,
                        uint64_t& visible) {
#if defined(__SSE2__)
  static constexpr auto kBits = [] {
    std::array<uint8_t, 256> t{};
    for (int m = 0; m < 256; ++m) t[m] = static_cast<uint8_t>(std::popcount(static_cast<unsigned>(m)));
    return t;
  }();
  auto ones = [](unsigned m) { return kBits[m & 0xFF] + kBits[(m >> 8) & 0xFF]; };
  auto in = [](__m128i v, char lo, char hi) {  // lo <= v <= hi, for bytes below 0x80
    return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(lo - 1))),
                         _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(hi + 1))));
  };
  auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  for (; j + 17 <= n; j += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + j));
    const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + j + 1));
    const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i alnum = _mm_or_si128(in(v, '0', '9'), in(lower, 'a', 'z'));
    // Tab, LF, VT, FF and space: step 3.
    const __m128i blank = _mm_or_si128(in(v, 9, 12), is(v, ' '));
    const __m128i joiner = _mm_or_si128(_mm_or_si128(is(v, '\''), is(v, '-')), _mm_or_si128(is(v, '_'), is(v, '.')));
    // Step 0: not printable (controls, DEL, bytes from 0x80 on) and not blank, or a joiner.
    const __m128i stepped = _mm_or_si128(_mm_andnot_si128(joiner, in(v, 0x20, 0x7E)), blank);
    if ((_mm_movemask_epi8(stepped) ^ 0xFFFF) != 0 || _mm_movemask_epi8(after) != 0) break;
    const unsigned a = static_cast<unsigned>(_mm_movemask_epi8(alnum));
    const unsigned before = ((a << 1) | (in_word ? 1u : 0u)) & 0xFFFF;
    counted += ones(before & ~a);
    visible += 16 - ones(static_cast<unsigned>(_mm_movemask_epi8(blank)));
    in_word = (a >> 15) != 0;
  }
#endif
  return j;
}

// Whether a pictographic character at p continues a ZWJ sequence: ZWJ, Extend*, then a
// pictographic character, walking back no further than the body's start.
Result<bool> joins_previous(StatsSource& chars, uint64_t p) {
  auto back = [&](uint64_t at) -> Result<std::optional<std::pair<char32_t, uint64_t>>> {
    if (at == 0) return std::optional<std::pair<char32_t, uint64_t>>{};
    uint64_t s = at - 1;
    while (s > 0) {
      auto b = chars.read_at(s);
      if (!b) return std::move(b).error();
      if (!utf8::is_continuation(*b)) break;
      --s;
    }
    auto ch = writing_stats::source_char_at(chars, s);
    if (!ch) return std::move(ch).error();
    return std::optional<std::pair<char32_t, uint64_t>>(std::pair{ch->c, s});
  };
  auto prev = back(p);
  if (!prev) return std::move(prev).error();
  if (!*prev || (*prev)->first != 0x200D) return false;
  uint64_t at = (*prev)->second;
  for (;;) {
    auto c = back(at);
    if (!c) return std::move(c).error();
    if (!*c) return false;
    if (is_grapheme_extend((*c)->first)) {
      at = (*c)->second;
      continue;
    }
    return is_extended_pictographic((*c)->first);
  }
}

// Grapheme cluster boundaries: between two ASCII characters (CR LF apart), after a control
// character, before a character that does not attach to the one before it when that one is
// printable ASCII, and between two characters of no break class (a boundary before the first)
// every segmentation has one, so only text around other characters goes to ICU. ICU is started
// at a boundary found here, so it sees the same text before and after it.
class Boundaries {
 public:
  Boundaries(icu::BreakIterator& bi, StatsSource& bytes, uint64_t base, int64_t length)
      : bi_(bi), bytes_(bytes), base_(base), length_(length) {}

  // The boundary after g (g < length), the length at the end.
  Result<int64_t> next(int64_t g) {
    const int b0 = bytes_.byte(base_ + static_cast<uint64_t>(g));
    if (b0 < 0) return bytes_.take_failure();
    if (b0 < 0x80) {
      if (g + 1 >= length_) return length_;
      const int b1 = bytes_.byte(base_ + static_cast<uint64_t>(g) + 1);
      if (b1 < 0) return bytes_.take_failure();
      if (b0 == '\r') return b1 == '\n' ? g + 2 : g + 1;
      if (b0 < 0x20 || b0 == 0x7F || b1 < 0x80) return g + 1;
      // Printable ASCII keeps only what attaches to any character before it.
      if (auto c1 = writing_stats::source_char_at(bytes_, base_ + static_cast<uint64_t>(g) + 1); c1 && !attaches(c1->c))
        return g + 1;
    } else if (auto c0 = writing_stats::source_char_at(bytes_, base_ + static_cast<uint64_t>(g)); c0 && plain(c0->c)) {
      // A character of no break class, alone at a boundary, joins nothing that follows it but
      // what attaches, a joiner's pictograph and (with a later Unicode) an Indic conjunct, none
      // of which is ASCII or itself of no break class.
      const auto h = static_cast<int64_t>(c0->next - base_);
      if (h >= length_) return length_;
      const int b1 = bytes_.byte(c0->next);
      if (b1 < 0) return bytes_.take_failure();
      if (b1 < 0x80) return h;
      if (auto c1 = writing_stats::source_char_at(bytes_, c0->next); c1 && plain(c1->c)) return h;
    }
    const int32_t h = at_ == g ? bi_.next() : bi_.following(static_cast<int32_t>(g));
    at_ = h;
    return h == icu::BreakIterator::DONE ? length_ : h;
  }

 private:
  icu::BreakIterator& bi_;
  StatsSource& bytes_;
  uint64_t base_;
  int64_t length_;
  int64_t at_ = 0;  // where the iterator stands
};

// Where a body range [x, y) stands in the source, read off the span cursor.
class SpanMap {
 public:
  explicit SpanMap(tape::SpanCursor& cursor) : cursor_(cursor) {}
  Result<std::pair<uint64_t, uint64_t>> source_of(uint64_t x, uint64_t y) {
    while (cursor_.record[1] <= x) {
      if (cursor_.reader->position() / tape::kSpanEntrySize >= cursor_.count)
        return SessionError::make("io-error", "failed to fill whole buffer");
      auto rec = cursor_.reader->read_record();
      if (!rec) return std::move(rec).error();
      cursor_.record = *rec;
    }
    const auto& span = cursor_.record;
    if (span[4] & tape::kSpanVerbatim) return std::pair{span[2] + (x - span[0]), span[2] + (y - span[0])};
    return std::pair{span[2], span[3]};
  }

 private:
  tape::SpanCursor& cursor_;
};

Result<CountResult> walk(StatsSource& seg_source, uint64_t body_start, uint64_t body_end, SpanMap& map,
                         const CountSelection& selection, const writing_stats::CancelFlag& cancel,
                         const BlockEnd& on_block_end) {
  StatsSource& chars = seg_source;
  CountResult out;
  if (body_end <= body_start) return out;
  if (body_end - body_start > static_cast<uint64_t>(INT32_MAX))
    return index_error(std::string(kBoundaryError) + "range");

  Feeder feeder;
  feeder.source = &seg_source;
  feeder.base = body_start;
  feeder.length = static_cast<int64_t>(body_end - body_start);
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_setup(nullptr, 0, &status);
  if (U_FAILURE(status)) return index_error(std::string(kBoundaryError) + u_errorName(status));
  ut->pFuncs = feeder_funcs();
  ut->context = &feeder;
  ut->chunkNativeStart = ut->chunkNativeLimit = 0;
  std::unique_ptr<UText, decltype(&utext_close)> text_guard(ut, utext_close);
  std::unique_ptr<icu::BreakIterator> bi(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return index_error(std::string(kBoundaryError) + u_errorName(status));
  bi->setText(ut, status);
  if (feeder.error) return *feeder.error;
  if (U_FAILURE(status)) return index_error(std::string(kBoundaryError) + u_errorName(status));

  WordState words;
  uint64_t clusters = 0;
  Boundaries boundaries(*bi, seg_source, body_start, feeder.length);
  auto following = [&](int64_t at) -> Result<int64_t> {
    auto h = boundaries.next(at);
    if (feeder.error) return *feeder.error;
    return h;
  };
  int64_t g = bi->first();
  while (g < feeder.length) {
    // Runs of ASCII read straight off the character window: a boundary falls after each
    // character there (CR LF kept together), as Boundaries::next finds. Without a selection
    // the source ranges are not needed, so the spans are not read either.
    if (!selection.active) {
      auto v = chars.bytes_at(body_start + static_cast<uint64_t>(g), static_cast<uint64_t>(feeder.length - g));
      if (!v) return std::move(v).error();
      const auto* bytes = reinterpret_cast<const uint8_t*>(v->data());
      const size_t n = v->size();
      size_t i = 0;
      while (i + 1 < n) {
        // Printable ASCII before ASCII with nothing pending, the bulk of most text: the word
        // state's steps for letters, digits and word-ending characters, held in registers.
        if (!words.after_decimal && words.pending == 0) {
          // Without a selection nothing is selected: only words and visible characters are
          // counted, without branches on the kind of byte (letters and spaces alternate too
          // irregularly to be predicted). The number flag is the last byte's.
          bool in_word = words.in_word;
          uint64_t counted = words.words, visible = out.visible_chars;
          size_t j = i;
          j = ascii_run_blocks(bytes, j, n, in_word, counted, visible);
          for (; j + 1 < n; ++j) {
            const uint8_t k = kRunStep[bytes[j]];
            if (k == 0 || bytes[j + 1] >= 0x80) break;
            const bool alnum = k == 1;
            visible += k != 3;
            counted += in_word & !alnum;
            in_word = alnum;
          }
          if (j > i) {
            // One cluster per byte; the cancellation is polled as often as byte by byte.
            const uint64_t before = clusters;
            clusters += j - i;
            if (before / 1024 != clusters / 1024)
              if (auto c = writing_stats::check_cancelled(cancel); !c) return std::move(c).error();
            words.in_word = in_word;
            words.joiner_selected = false;
            words.last_is_number = in_word && bytes[j - 1] <= '9';
            words.words = counted;
            out.visible_chars = visible;
            i = j;
            continue;
          }
        }
        const uint8_t b0 = bytes[i], b1 = bytes[i + 1];
        if (b0 >= 0x80 || (b0 >= 0x20 && b0 != 0x7F && b0 != '\r' && b1 >= 0x80)) break;
        if (++clusters % 1024 == 0)
          if (auto c = writing_stats::check_cancelled(cancel); !c) return std::move(c).error();
        if (b0 == '\r' && b1 == '\n') {
          words.step('\r', false);
          words.step('\n', false);
          i += 2;
          continue;
        }
        out.visible_chars += b0 != 0 && b0 != ' ' && !(b0 >= 9 && b0 <= 13);  // is_visible for ASCII
        words.step(b0, false);
        ++i;
        if (b0 == 0) {
          const uint64_t at = body_start + static_cast<uint64_t>(g) + i;
          if (auto r = on_block_end(at, words.words, out.visible_chars); !r) return std::move(r).error();
        }
      }
      if (i > 0) {
        g += static_cast<int64_t>(i);
        continue;
      }
    }
    if (++clusters % 1024 == 0)
      if (auto c = writing_stats::check_cancelled(cancel); !c) return std::move(c).error();
    // First pass: source range, visibility, Han. Characters are read in order, the one after
    // the cluster last, so the character source never steps back into a window it left.
    const uint64_t x0 = body_start + static_cast<uint64_t>(g);
    uint64_t src_start = UINT64_MAX, src_end = 0, x = x0, x1 = x0;
    bool visible = false, han = false, nul = false;
    char32_t cluster_chars[16];
    size_t n_chars = 0;
    std::vector<char32_t> many;
    auto next_h = following(g);
    if (!next_h) return std::move(next_h).error();
    int64_t h = *next_h;
    for (;;) {
      x1 = body_start + static_cast<uint64_t>(h);
      for (; x < x1;) {
        auto ch = writing_stats::source_char_at(chars, x);
        if (!ch) return std::move(ch).error();
        if (selection.active) {
          auto src = map.source_of(x, std::min(ch->next, x1));
          if (!src) return std::move(src).error();
          const auto [cs, ce] = *src;
          src_start = std::min(src_start, cs);
          src_end = ce;
        }
        if (x == x0 && ch->c == 0) nul = true;
        visible = visible || is_visible(ch->c);
        han = han || is_han(ch->c);
        if (n_chars < 16) cluster_chars[n_chars] = ch->c;
        else many.push_back(ch->c);
        ++n_chars;
        x = ch->next;
      }
      // A pictographic character after ZWJ, Extend* and a pictographic one continues the cluster.
      if (x1 >= body_end) break;
      auto next = writing_stats::source_char_at(chars, x1);
      if (!next) return std::move(next).error();
      if (next->c <= 0xA8 || !is_extended_pictographic(next->c)) break;
      auto joined = joins_previous(chars, x1);
      if (!joined) return std::move(joined).error();
      if (!*joined) break;
      auto more = following(h);
      if (!more) return std::move(more).error();
      h = *more;
    }
    const bool selected =
        visible && selection.active && selection.start < src_end && src_start < selection.end;
    if (han) {
      words.words += 1 + (words.in_word ? 1 : 0);
      words.selected_words += (words.in_word && words.word_selected ? 1 : 0) + (selected ? 1 : 0);
      words.reset();
    }
    if (visible) ++out.visible_chars;
    if (selected) ++out.selected_visible_chars;
    for (size_t i = 0; i < n_chars; ++i) words.step(i < 16 ? cluster_chars[i] : many[i - 16], selected);
    if (nul) {
      if (auto r = on_block_end(x1, words.words, out.visible_chars); !r) return std::move(r).error();
    }
    g = h;
  }
  out.words = words.words + (words.in_word ? 1 : 0);
  out.selected_words = words.selected_words + (words.in_word && words.word_selected ? 1 : 0);
  out.bytes_read = seg_source.loaded_bytes();
  return out;
}

}  // namespace

Result<CountResult> count_body_range(const std::filesystem::path& dir, uint64_t body_start, uint64_t body_end,
                                     const CountSelection& selection, const writing_stats::CancelFlag& cancel,
                                     const BlockEnd& on_block_end) {
  const int fd = ::open((dir / "body").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SessionError::from_errno(errno);
  // The segmenter's chunks run at most a window ahead of the characters read behind them, so
  // one source holding two windows serves both and the body is loaded once.
  auto source = StatsSource::over_descriptor(fd, cancel);
  if (!source) return std::move(source).error();
  // Only a selection asks where the body stands in the source; without one "spans" stays closed.
  tape::SpanCursor none;
  auto spans = selection.active ? tape::open_spans_at(dir / "spans", body_start) : Result<tape::SpanCursor>(std::move(none));
  if (!spans) return std::move(spans).error();
  SpanMap map(*spans);
  return walk(*source, body_start, body_end, map, selection, cancel, on_block_end);
}

Result<CountResult> count_body_bytes(std::string_view bytes, uint64_t base, const writing_stats::CancelFlag& cancel,
                                     const BlockEnd& on_block_end) {
  auto source = StatsSource::over_bytes(bytes, cancel);
  tape::SpanCursor none;
  SpanMap map(none);
  return walk(source, 0, bytes.size(), map, {}, cancel, [&](uint64_t position, uint64_t words, uint64_t visible) {
    return on_block_end(base + position, words, visible);
  });
}

namespace {
// The block bodies beside the records when the tape has them, and the first record read.
Result<CountedBlocks> with_bodies(const std::filesystem::path& dir, CountedBlocks ctx) {
  const int bodies = ::open((dir / "block-bodies").c_str(), O_RDONLY | O_CLOEXEC);
  if (bodies >= 0) ctx.bodies = std::make_unique<tape::BufferedReader>(bodies);
  else if (errno != ENOENT) return SessionError::from_errno(errno);
  if (ctx.total > 0)
    if (auto r = next_counted_block(ctx); !r) return std::move(r).error();
  return ctx;
}
}  // namespace

Result<CountedBlocks> CountedBlocks::open(const std::filesystem::path& dir) {
  const int fd = ::open((dir / "blocks").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SessionError::from_errno(errno);
  auto reader = std::make_unique<tape::BufferedReader>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return SessionError::from_errno(errno);
  auto writer = tape::BufferedWriter::create(dir / "counted-blocks");
  if (!writer) return std::move(writer).error();
  CountedBlocks ctx{std::nullopt, 0, 0, std::move(*writer), 0,
                    static_cast<uint64_t>(st.st_size) / tape::kBlockRecordSize, std::move(reader), nullptr, {}};
  return with_bodies(dir, std::move(ctx));
}

CountedBlocks::InPlace::~InPlace() {
  if (fd >= 0) ::close(fd);
}

Result<CountedBlocks> CountedBlocks::open_in_place(const std::filesystem::path& dir) {
  const int rw = ::open((dir / "blocks").c_str(), O_RDWR | O_CLOEXEC);
  if (rw < 0) return SessionError::from_errno(errno);
  InPlace in_place;
  in_place.fd = rw;
  in_place.patcher = std::make_unique<tape::RecordPatcher>(rw);
  // Records are read ahead of where they are written back, each once.
  const int fd = ::open((dir / "blocks").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SessionError::from_errno(errno);
  auto reader = std::make_unique<tape::BufferedReader>(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return SessionError::from_errno(errno);
  CountedBlocks ctx{std::nullopt, 0, 0, tape::BufferedWriter(-1), 0,
                    static_cast<uint64_t>(st.st_size) / tape::kBlockRecordSize, std::move(reader), nullptr,
                    std::move(in_place)};
  return with_bodies(dir, std::move(ctx));
}

Result<void> finish_counted_blocks(CountedBlocks& ctx) {
  if (!ctx.in_place.patcher) return ctx.writer.close();
  if (auto f = ctx.in_place.patcher->flush(); !f) return f;
  // As the copy would, the file keeps only the records the walk reached.
  if (ctx.written < ctx.total &&
      ::ftruncate(ctx.in_place.fd, static_cast<off_t>(ctx.written * tape::kBlockRecordSize)) != 0)
    return SessionError::from_errno(errno);
  const int fd = std::exchange(ctx.in_place.fd, -1);
  if (::close(fd) != 0) return SessionError::from_errno(errno);
  return {};
}

Result<void> next_counted_block(CountedBlocks& ctx) {
  auto next = tape::read_record(*ctx.blocks);
  if (!next) return std::move(next).error();
  ctx.pending = *next;
  if (ctx.bodies) {
    unsigned char raw[16];
    if (auto r = ctx.bodies->read_exact(reinterpret_cast<char*>(raw), sizeof raw); !r) return r;
    uint64_t range[2] = {0, 0};
    for (int k = 0; k < 2; ++k)
      for (int b = 7; b >= 0; --b) range[k] = (range[k] << 8) | raw[k * 8 + b];
    ctx.pending->body_start = range[0];
    ctx.pending->body_end = range[1];
  }
  return {};
}

Result<void> emit_counted_block(CountedBlocks& ctx, uint64_t position, uint64_t words, uint64_t visible_chars) {
  if (!ctx.pending || position != ctx.pending->body_end) return {};
  tape::BlockRecord r = *ctx.pending;
  ctx.pending.reset();
  r.words = words - ctx.previous_words;
  r.visible_chars = visible_chars - ctx.previous_visible;
  ctx.previous_words = words;
  ctx.previous_visible = visible_chars;
  if (ctx.in_place.patcher) {
    if (auto w = ctx.in_place.patcher->write(ctx.written, r); !w) return w;
  } else if (auto w = tape::write_block_record(r, ctx.writer); !w) {
    return w;
  }
  ++ctx.written;
  if (ctx.written < ctx.total) return next_counted_block(ctx);
  return {};
}

}  // namespace kova::count
