// Strict UTF-8 validation with a fast path for ASCII runs; the small encoding helpers the
// codec and the text model share are in common/utf8_char.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/utf8_char.h"

namespace kova::utf8 {

struct Check {
  size_t valid_up_to = 0;  // length of the longest valid prefix
  uint8_t error_len = 0;   // bytes of the invalid sequence; 0 when the input is valid or merely cut off
  bool ok() const { return error_len == 0 && incomplete == false; }
  bool incomplete = false;  // the input ends inside a sequence that could still be completed
};

// Checks bytes as strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
Check check(const char* data, size_t size);
// The same verdict without the processor-specific block check (for tests).
Check check_portable(const char* data, size_t size);

// The validator's text for a failed check, positions counted from the start of the input:
// "invalid utf-8 sequence of N bytes from index I" or "incomplete utf-8 byte sequence from index I".
std::string describe(const Check& c);

}  // namespace kova::utf8
