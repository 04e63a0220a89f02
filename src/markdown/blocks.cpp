/*
 * Tests one line of Markdown for a heading marker or a table delimiter row, looking at bytes and
 * keeping no state between calls.
 */
#include "markdown/blocks.h"

#include "common/white_space.h"

namespace kova::blocks {

AtxHeading atx_heading_marker(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  if (i > 3) return {};
  size_t hashes = 0;
  while (i + hashes < line.size() && line[i + hashes] == '#') ++hashes;
  if (hashes < 1 || hashes > 6) return {};
  const size_t after = i + hashes;
  // "#tag" is refused here, while "#" alone passes because the line ends after it.
  if (after < line.size() && line[after] != ' ' && line[after] != '\t') return {};
  return AtxHeading{true, static_cast<uint8_t>(hashes)};
}

bool is_table_delimiter_row(std::string_view text) {
  const std::string_view t = white_space::trim(text);
  if (t.find('-') == std::string_view::npos) return false;
  // Without a pipe the row must start with a colon, so "---" is no delimiter row but ":--" is one.
  if (t.find('|') == std::string_view::npos && (t.empty() || t.front() != ':')) return false;
  size_t b = 0, e = t.size();
  while (b < e && t[b] == '|') ++b;
  while (e > b && t[e - 1] == '|') --e;
  const std::string_view inner = t.substr(b, e - b);
  size_t start = 0;
  while (true) {
    const size_t bar = inner.find('|', start);
    std::string_view cell = white_space::trim(
        inner.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    // An empty cell between two pipes refuses the whole row, as in "|--||--|"; the outer pipes are
    // already gone.
    if (cell.empty()) return false;
    while (!cell.empty() && cell.front() == ':') cell.remove_prefix(1);
    while (!cell.empty() && cell.back() == ':') cell.remove_suffix(1);
    if (cell.empty()) return false;
    for (char c : cell) {
      if (c != '-') return false;
    }
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return true;
}

}  // namespace kova::blocks
