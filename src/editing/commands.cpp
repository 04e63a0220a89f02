#include "editing/commands.h"

namespace kova::commands {

uint64_t line_start(std::string_view text, uint64_t offset) {
  if (offset > text.size()) offset = text.size();
  const auto lf = text.substr(0, offset).rfind('\n');
  return lf == std::string_view::npos ? 0 : lf + 1;
}

std::optional<uint64_t> list_marker_end(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  const std::string_view rest = line.substr(i);
  const bool bullet = !rest.empty() && (rest[0] == '-' || rest[0] == '*' || rest[0] == '+');
  if (bullet && rest.size() >= 6) {
    const std::string_view box = rest.substr(1, 5);
    if (box == " [ ] " || box == " [x] " || box == " [X] ") return i + 6;
  }
  if ((bullet || rest.starts_with('>')) && rest.size() >= 2 && rest[1] == ' ') return i + 2;
  size_t d = 0;
  while (d < rest.size() && rest[d] >= '0' && rest[d] <= '9') ++d;
  if (d > 0 && d + 1 < rest.size() && (rest[d] == '.' || rest[d] == ')') && rest[d + 1] == ' ') return i + d + 2;
  return std::nullopt;
}

}  // namespace kova::commands
