/*
 * Maps Unicode code points to GBK units of one or two bytes and back. A lead and trail byte form a
 * pointer into the shared index; encoding looks the code point up in a reverse table built from
 * that index on first use, then divides the pointer back into bytes. What has no mapping comes
 * back as an empty optional or a count of 0.
 */
#include "text_document/gbk.h"

#include <array>
#include <memory>

namespace kova::gbk {

extern const uint16_t kIndexGb18030[kPointerCount];

namespace {

// code point -> first pointer + 1 (0: none). The encoder takes the first pointer of a code
// point that the index lists twice.
const std::array<uint16_t, 65536>& reverse_index() {
  // The owning pointer is never deleted, so the table stays usable while other statics are torn
  // down.
  static const auto& table = *new std::unique_ptr<std::array<uint16_t, 65536>>([] {
    auto t = std::make_unique<std::array<uint16_t, 65536>>();
    t->fill(0);
    for (uint32_t p = 0; p < kPointerCount; ++p) {
      const uint16_t cp = kIndexGb18030[p];
      if (cp != 0 && (*t)[cp] == 0) (*t)[cp] = static_cast<uint16_t>(p + 1);
    }
    return t;
  }());
  return *table;
}

}  // namespace

char32_t index_code_point(uint32_t pointer) { return pointer < kPointerCount ? kIndexGb18030[pointer] : 0; }

std::optional<char32_t> decode_single(unsigned char b) {
  if (b < 0x80) return b;
  if (b == 0x80) return U'\u20AC';
  return std::nullopt;
}

std::optional<char32_t> decode_pair(unsigned char lead, unsigned char trail) {
  if (lead < 0x81 || lead > 0xFE) return std::nullopt;
  const bool trail_ok = (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFE);
  if (!trail_ok) return std::nullopt;  // also rejects the 0x30..0x39 start of a four-byte unit
  const uint32_t offset = trail < 0x7F ? 0x40 : 0x41;
  // 190 trails per lead; the larger offset closes the gap at 0x7F. For lead 0x81, trail 0x7E gives
  // pointer 62 and trail 0x80 gives 63.
  const uint32_t pointer = (lead - 0x81u) * 190u + (trail - offset);
  const char32_t cp = index_code_point(pointer);
  if (cp == 0) return std::nullopt;
  return cp;
}

Encoded encode(char32_t cp) {
  Encoded e;
  if (cp < 0x80) {
    e.bytes[0] = static_cast<unsigned char>(cp);
    e.count = 1;
    return e;
  }
  if (cp == 0xE5E5) return e;
  if (cp == 0x20AC) {
    e.bytes[0] = 0x80;
    e.count = 1;
    return e;
  }
  if (cp > 0xFFFF) return e;
  const uint16_t p1 = reverse_index()[cp];
  if (p1 == 0) return e;
  const uint32_t pointer = p1 - 1u;
  const uint32_t trail = pointer % 190;
  const uint32_t offset = trail < 0x3F ? 0x40 : 0x41;
  e.bytes[0] = static_cast<unsigned char>(pointer / 190 + 0x81);
  e.bytes[1] = static_cast<unsigned char>(trail + offset);
  e.count = 2;
  return e;
}

}  // namespace kova::gbk
