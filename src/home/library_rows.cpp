/*
 * Turns borrowed library entries into rows that own their text, in the same order, choosing what
 * each one shows.
 */
#include "home/library_rows.h"

#include <filesystem>

namespace kova::home {

std::vector<LibraryRow> library_row_names(const std::vector<std::pair<LibraryEntryView, bool>>& entries) {
  std::vector<LibraryRow> out;
  out.reserve(entries.size());
  for (const auto& [e, named] : entries) {
    std::string shown(e.path);
    if (!named) {
      const std::string last = std::filesystem::path(shown).filename().string();
      // "/a/b/" has an empty filename, so the row keeps showing "/a/b/"; "/a/b" shows "b".
      if (!last.empty()) shown = last;
    }
    out.push_back({std::string(e.path), e.kind, e.first, e.second,
                   std::make_shared<const std::string>(std::move(shown)), named});
  }
  return out;
}

}  // namespace kova::home
