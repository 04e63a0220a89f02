/*
 * Tries the line ranges in order and stops at the first that declares a title, skipping ranges
 * that do not fit the text.
 */
#include "kova_mark/front_matter.h"

#include "common/syntax.h"

namespace kova {

namespace {
std::string_view front_matter_skip_space(std::string_view s) {
  return s.substr(static_cast<std::size_t>(syntax::trim_unicode_space(s).data() - s.data()));
}
}  // namespace

bool front_matter_has_title(std::string_view text, const std::vector<std::pair<uint64_t, uint64_t>>& lines) {
  for (auto [from, to] : lines) {
    if (from > to || to > text.size()) continue;
    std::string_view rest = front_matter_skip_space(text.substr(from, to - from));
    if (rest.substr(0, 5) != "title") continue;
    rest = front_matter_skip_space(rest.substr(5));
    // For "titles: x" the rest begins with "s", so a longer key does not count.
    if (!rest.empty() && (rest[0] == ':' || rest[0] == '=')) return true;
  }
  return false;
}

}  // namespace kova
