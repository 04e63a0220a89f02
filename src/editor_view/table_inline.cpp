#include "editor_view/table_inline.h"

namespace kova::table_inline {

bool range_in_cell(const parse::ParsedWindow& window, uint64_t start, uint64_t end) {
  for (const auto& node : window.nodes)
    if (node.kind == "table-cell" && node.start <= start && end <= node.end) return true;
  return false;
}

std::string escape_pipes(std::string_view document, uint64_t at, std::string_view text) {
  uint64_t run = 0;
  for (uint64_t i = std::min<uint64_t>(at, document.size()); i > 0 && document[i - 1] == '\\'; --i) ++run;
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '|' && run % 2 == 0) out += '\\';
    out += c;
    run = c == '\\' ? run + 1 : 0;
  }
  return out;
}

}  // namespace kova::table_inline
