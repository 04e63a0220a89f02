#include "text_document/utf8.h"

#include <cstring>

namespace kova::utf8 {

namespace {

inline bool ascii16(const unsigned char* p) {
  uint64_t a, b;
  std::memcpy(&a, p, 8);
  std::memcpy(&b, p + 8, 8);
  return ((a | b) & 0x8080808080808080ULL) == 0;
}

}  // namespace

Check check(const char* data, size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  size_t i = 0;
  Check r;
  while (i < size) {
    // Markdown is mostly ASCII: skip whole 32-byte runs before looking at single bytes.
    while (i + 32 <= size && ascii16(p + i) && ascii16(p + i + 16)) i += 32;
    while (i + 16 <= size && ascii16(p + i)) i += 16;
    if (i >= size) break;
    unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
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
      r.valid_up_to = i;
      r.error_len = 1;
      return r;
    }
    // Check the continuation bytes that are present.
    size_t k = 1;
    for (; k <= need; ++k) {
      if (i + k >= size) {
        r.valid_up_to = i;
        r.incomplete = true;
        return r;
      }
      unsigned char c = p[i + k];
      bool good = k == 1 ? (c >= lo && c <= hi) : is_continuation(c);
      if (!good) {
        r.valid_up_to = i;
        r.error_len = static_cast<uint8_t>(k);
        return r;
      }
    }
    i += need + 1;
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
