#include "text_document/utf8_check.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KOVA_UTF8_AVX2 1
#endif

namespace kova::utf8 {

namespace {

// Moves i to the first byte at or after it that is not ASCII (or to the last 16 bytes of the
// input, which the caller finishes byte by byte). Markdown is mostly ASCII.
inline size_t skip_ascii(const unsigned char* p, size_t i, size_t size) {
#if defined(__SSE2__)
  if (i + 16 <= size) {
    const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    i += 16;
  }
  while (i + 64 <= size) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 48));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) != 0) break;
    i += 64;
  }
  while (i + 16 <= size) {
    const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    i += 16;
  }
#else
  while (i + 8 <= size) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if ((w & 0x8080808080808080ULL) != 0) break;
    i += 8;
  }
#endif
  return i;
}


#if KOVA_UTF8_AVX2
// Whole-block validation with byte-pair lookups (the method of Keiser and Lemire): every
// error shows as a bit in the AND of three 16-entry tables indexed by the high and low
// nibble of the previous byte and the high nibble of the current one, plus a check that
// the second and third continuation bytes sit where 3- and 4-byte leads require them.
// Answers whether bytes [0, 32 * blocks) hold no error; a character cut off at the end of
// the last block is not counted (the caller checks the tail).
namespace avx2 {

constexpr uint8_t kTooShort = 1 << 0, kTooLong = 1 << 1, kOverlong3 = 1 << 2, kTooLarge = 1 << 3,
                  kSurrogate = 1 << 4, kOverlong2 = 1 << 5, kTooLarge1000 = 1 << 6, kOverlong4 = 1 << 6,
                  kTwoConts = 1 << 7;
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

#define KOVA_T16(...) _mm256_setr_epi8(__VA_ARGS__, __VA_ARGS__)

__attribute__((target("avx2"))) inline __m256i prev_n(__m256i in, __m256i prev, int n) {
  const __m256i joined = _mm256_permute2x128_si256(prev, in, 0x21);
  switch (n) {
    case 1: return _mm256_alignr_epi8(in, joined, 15);
    case 2: return _mm256_alignr_epi8(in, joined, 14);
    default: return _mm256_alignr_epi8(in, joined, 13);
  }
}

__attribute__((target("avx2"))) bool valid_blocks(const unsigned char* p, size_t blocks) {
  const __m256i t_b1_high = KOVA_T16(
      char(kTooLong), char(kTooLong), char(kTooLong), char(kTooLong), char(kTooLong), char(kTooLong),
      char(kTooLong), char(kTooLong), char(kTwoConts), char(kTwoConts), char(kTwoConts), char(kTwoConts),
      char(kTooShort | kOverlong2), char(kTooShort), char(kTooShort | kOverlong3 | kSurrogate),
      char(kTooShort | kTooLarge | kTooLarge1000 | kOverlong4));
  const __m256i t_b1_low = KOVA_T16(
      char(kCarry | kOverlong3 | kOverlong2 | kOverlong4), char(kCarry | kOverlong2), char(kCarry), char(kCarry),
      char(kCarry | kTooLarge), char(kCarry | kTooLarge | kTooLarge1000), char(kCarry | kTooLarge | kTooLarge1000),
      char(kCarry | kTooLarge | kTooLarge1000), char(kCarry | kTooLarge | kTooLarge1000),
      char(kCarry | kTooLarge | kTooLarge1000), char(kCarry | kTooLarge | kTooLarge1000),
      char(kCarry | kTooLarge | kTooLarge1000), char(kCarry | kTooLarge | kTooLarge1000),
      char(kCarry | kTooLarge | kTooLarge1000 | kSurrogate), char(kCarry | kTooLarge | kTooLarge1000),
      char(kCarry | kTooLarge | kTooLarge1000));
  const __m256i t_b2_high = KOVA_T16(
      char(kTooShort), char(kTooShort), char(kTooShort), char(kTooShort), char(kTooShort), char(kTooShort),
      char(kTooShort), char(kTooShort),
      char(kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4),
      char(kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge),
      char(kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge),
      char(kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge), char(kTooShort), char(kTooShort),
      char(kTooShort), char(kTooShort));
  const __m256i nib = _mm256_set1_epi8(0x0F);
  const __m256i max_tail = _mm256_setr_epi8(
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
      -1, -1, char(0xF0 - 1), char(0xE0 - 1), char(0xC0 - 1));
  __m256i prev = _mm256_setzero_si256();
  __m256i err = _mm256_setzero_si256();
  __m256i prev_incomplete = _mm256_setzero_si256();
  for (size_t b = 0; b < blocks; ++b) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * b));
    if (_mm256_movemask_epi8(in) == 0) {
      err = _mm256_or_si256(err, prev_incomplete);
      prev_incomplete = _mm256_setzero_si256();
    } else {
      const __m256i p1 = prev_n(in, prev, 1);
      const __m256i b1h = _mm256_shuffle_epi8(t_b1_high, _mm256_and_si256(_mm256_srli_epi16(p1, 4), nib));
      const __m256i b1l = _mm256_shuffle_epi8(t_b1_low, _mm256_and_si256(p1, nib));
      const __m256i b2h = _mm256_shuffle_epi8(t_b2_high, _mm256_and_si256(_mm256_srli_epi16(in, 4), nib));
      const __m256i sc = _mm256_and_si256(_mm256_and_si256(b1h, b1l), b2h);
      const __m256i p2 = prev_n(in, prev, 2);
      const __m256i p3 = prev_n(in, prev, 3);
      const __m256i third = _mm256_subs_epu8(p2, _mm256_set1_epi8(char(0xE0 - 0x80)));
      const __m256i fourth = _mm256_subs_epu8(p3, _mm256_set1_epi8(char(0xF0 - 0x80)));
      const __m256i must23 = _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(char(0x80)));
      err = _mm256_or_si256(err, _mm256_xor_si256(must23, sc));
      prev_incomplete = _mm256_subs_epu8(in, max_tail);
    }
    prev = in;
  }
  return _mm256_testz_si256(err, err) != 0;
}

#undef KOVA_T16

bool available() {
  static const bool yes = [] {
    __builtin_cpu_init();  // callers may run before the runtime's own initialisation
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}

}  // namespace avx2
#endif

// The exact verdict for the character at i: its length, or the error (error_len set or
// incomplete) when it is not valid.
size_t slow_char(const unsigned char* p, size_t i, size_t size, Check* r) {
  const unsigned char b = p[i];
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    r->valid_up_to = i;
    r->error_len = 1;
    return 0;
  }
  for (size_t k = 1; k <= need; ++k) {
    if (i + k >= size) {
      r->valid_up_to = i;
      r->incomplete = true;
      return 0;
    }
    const unsigned char c = p[i + k];
    const bool good = k == 1 ? (c >= lo && c <= hi) : is_continuation(c);
    if (!good) {
      r->valid_up_to = i;
      r->error_len = static_cast<uint8_t>(k);
      return 0;
    }
  }
  return need + 1;
}

}  // namespace

namespace {

Check check_impl(const char* data, size_t size, bool whole_blocks) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  size_t i = 0;
  Check r;
#if KOVA_UTF8_AVX2
  // Valid text passes in whole blocks; only the last few bytes (and any input with an
  // error, to find where) go through the byte-wise path below.
  if (whole_blocks && size >= 64 && avx2::available()) {
    const size_t blocks = size / 32;
    if (avx2::valid_blocks(p, blocks)) {
      i = blocks * 32;
      // Step back to the start of a character cut by the block end.
      size_t back = 0;
      while (back < 3 && i > 0 && is_continuation(p[i - 1])) {
        --i;
        ++back;
      }
      if (i > 0 && p[i - 1] >= 0xC0) --i;  // a lead byte just before the cut
    }
  }
#endif
  while (i < size) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      i = skip_ascii(p, i + 1, size);
      continue;
    }
    // Fast path for well-formed characters with all their bytes present; anything else
    // takes the exact path, which also reports the error.
    if (i + 4 <= size) {
      const unsigned char c1 = p[i + 1];
      if (b >= 0xC2 && b <= 0xDF) {
        if (is_continuation(c1)) {
          i += 2;
          continue;
        }
      } else if (b >= 0xE0 && b <= 0xEF) {
        const bool second = b == 0xE0 ? (c1 >= 0xA0 && c1 <= 0xBF) : b == 0xED ? (c1 >= 0x80 && c1 <= 0x9F)
                                                                                : is_continuation(c1);
        if (second && is_continuation(p[i + 2])) {
          i += 3;
          continue;
        }
      } else if (b >= 0xF0 && b <= 0xF4) {
        const bool second = b == 0xF0 ? (c1 >= 0x90 && c1 <= 0xBF) : b == 0xF4 ? (c1 >= 0x80 && c1 <= 0x8F)
                                                                                : is_continuation(c1);
        if (second && is_continuation(p[i + 2]) && is_continuation(p[i + 3])) {
          i += 4;
          continue;
        }
      }
    }
    const size_t n = slow_char(p, i, size, &r);
    if (n == 0) return r;
    i += n;
  }
  r.valid_up_to = size;
  return r;
}

}  // namespace

Check check(const char* data, size_t size) { return check_impl(data, size, true); }

Check check_portable(const char* data, size_t size) { return check_impl(data, size, false); }

std::string describe(const Check& c) {
  if (c.incomplete) return "incomplete utf-8 byte sequence from index " + std::to_string(c.valid_up_to);
  return "invalid utf-8 sequence of " + std::to_string(c.error_len) + " bytes from index " +
         std::to_string(c.valid_up_to);
}

}  // namespace kova::utf8
