#include "text_layout/navigation.h"

#include <algorithm>

#include "text_layout/segmentation.h"
#include "text_layout/utf8.h"

namespace kova::navigation {

namespace {

bool white_space_only(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    if (!layout::is_white_space(layout::utf8::decode(s, i, &len))) return false;
    i += len;
  }
  return true;
}

}  // namespace

uint64_t step_offset(std::string_view text, uint64_t offset, CaretUnit unit, bool forward) {
  offset = std::min<uint64_t>(offset, text.size());
  switch (unit) {
    case CaretUnit::Grapheme: {
      if (forward) {
        const std::vector<size_t> b = layout::boundaries(text, layout::Segments::Graphemes);
        auto it = std::upper_bound(b.begin(), b.end(), offset);
        return it == b.end() ? text.size() : *it;
      }
      if (offset == 0) return 0;
      const std::vector<size_t> b = layout::boundaries(text.substr(0, offset), layout::Segments::Graphemes);
      return b.size() >= 2 ? b[b.size() - 2] : 0;
    }
    case CaretUnit::Word: {
      if (forward) {
        const std::string_view after = text.substr(offset);
        const std::vector<size_t> b = layout::boundaries(after, layout::Segments::Words);
        for (size_t k = 0; k + 1 < b.size(); ++k)
          if (!white_space_only(after.substr(b[k], b[k + 1] - b[k]))) return offset + b[k + 1];
        return text.size();
      }
      const std::string_view before = text.substr(0, offset);
      const std::vector<size_t> b = layout::boundaries(before, layout::Segments::Words);
      for (size_t k = b.size() - 1; k > 0; --k)
        if (!white_space_only(before.substr(b[k - 1], b[k] - b[k - 1]))) return b[k - 1];
      return 0;
    }
    default:
      break;
  }
  if (forward) {
    const size_t at = text.find_first_of("\r\n", offset);
    return at == std::string_view::npos ? text.size() : at;
  }
  if (offset == 0) return 0;
  const size_t lf = text.rfind('\n', offset - 1);
  return lf == std::string_view::npos ? 0 : lf + 1;
}

}  // namespace kova::navigation
