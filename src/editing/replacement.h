// One edit of a window's source text, in document byte offsets of the text before the edit.
// The host's edit groups and the command layer share it.
#pragma once

#include <cstdint>
#include <string>

namespace kova::commands {

// Replace the bytes [start, end) by `text`.
struct Replacement {
  std::string text;
  uint64_t start = 0;
  uint64_t end = 0;
  bool operator==(const Replacement&) const = default;
};

}  // namespace kova::commands
