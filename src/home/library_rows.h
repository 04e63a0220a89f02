// The home rows made from the library's entries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kova::home {

// A library entry as the home list reads it: a path text, its kind and two values.
struct LibraryEntryView {
  std::string_view path;
  uint8_t kind = 0;
  uint64_t first = 0, second = 0;
};
struct LibraryRow {
  std::string path;
  uint8_t kind = 0;
  uint64_t first = 0, second = 0;
  std::shared_ptr<const std::string> display_name;
  bool named = false;  // the text is a name given by the user, not a path
};
// One row per entry: a named entry shows its text, any other the path's last component (the
// whole text when it has none).
std::vector<LibraryRow> library_row_names(const std::vector<std::pair<LibraryEntryView, bool>>& entries);

}  // namespace kova::home
