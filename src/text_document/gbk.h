// GBK as the WHATWG gb18030 decoder and encoder with the GBK flag, limited to one- and
// two-byte units and without replacement characters. Table-driven from index-gb18030,
// generated at build time.
#pragma once

#include <cstdint>
#include <optional>

namespace kova::gbk {

inline constexpr uint32_t kPointerCount = 23940;

// The code point of a two-byte unit (lead 0x81..0xFE), or none when the pair is not a GBK
// character (a four-byte lead-in, a trail outside 0x40..0x7E / 0x80..0xFE, an empty cell).
std::optional<char32_t> decode_pair(unsigned char lead, unsigned char trail);

// One-byte form: ASCII, and 0x80 for U+20AC. None for bytes that start a pair or 0xFF.
std::optional<char32_t> decode_single(unsigned char b);

// The bytes of a code point: 1 or 2 bytes; count 0 when GBK has no code for it.
struct Encoded {
  unsigned char bytes[2] = {0, 0};
  uint8_t count = 0;
};
Encoded encode(char32_t cp);

// The index: pointer -> code point (0 for an unassigned pointer).
char32_t index_code_point(uint32_t pointer);

}  // namespace kova::gbk
