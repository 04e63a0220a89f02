#include "text_document/utf8.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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

Check check(const char* data, size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  size_t i = 0;
  Check r;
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

std::string describe(const Check& c) {
  if (c.incomplete) return "incomplete utf-8 byte sequence from index " + std::to_string(c.valid_up_to);
  return "invalid utf-8 sequence of " + std::to_string(c.error_len) + " bytes from index " +
         std::to_string(c.valid_up_to);
}

}  // namespace kova::utf8
