// Small pure helpers that other subsystems share: whether a parsed quote or list item holds a
// position (table insertion), one ignore-file line as a rule (folder snapshots), and the order
// of the home list's entries and the home rows and owned entries made from the library's lists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>


namespace kova::table_insert {

struct WindowNode {
  std::string_view kind;  // "quote", "item", "list", "paragraph", ...
  uint64_t start = 0;
  uint64_t end = 0;
};

// A quote or list item holds [start, end), and its end too unless it ends just after a line
// feed inside the window text.
bool is_container_at(const WindowNode& node, uint64_t position, std::string_view text);

}  // namespace kova::table_insert

namespace kova::library {

struct LibraryEntry {
  std::filesystem::path path;
  uint64_t opened = 0;  // the stored stamp, negative ones read as 0
  // The library's generation of the last applied save of this document; 0 when none.
  uint64_t revision = 0;
};

struct FavoriteEntry {
  std::filesystem::path path;
  int64_t added = 0;  // library clock of the add that last changed the row
  bool folder = false;
  bool operator==(const FavoriteEntry&) const = default;
};

// Parent path key -> its children in the saved order; "" is the home root.
using TreeOrder = std::map<std::string, std::vector<std::filesystem::path>>;
// Shared and never changed once published, so readers compare handles.
using TreeOrderHandle = std::shared_ptr<const TreeOrder>;

// The whole library as one read gives it.
struct LibrarySnapshot {
  std::vector<LibraryEntry> folders;  // folder shortcuts, newest first
  std::vector<LibraryEntry> recent;   // recent documents, newest first
  // The home order stamp; none while no home order row exists.
  std::optional<uint64_t> home_order_threshold;
  TreeOrderHandle tree_order = std::make_shared<const TreeOrder>();
  std::vector<FavoriteEntry> favorites;

  const TreeOrder& order() const { return *tree_order; }

  bool home_order_saved() const { return home_order_threshold.has_value(); }
  int64_t home_order_stamp() const {
    return home_order_threshold ? static_cast<int64_t>(*home_order_threshold) : INT64_MAX;
  }
};
using LibraryState = LibrarySnapshot;

// Newest first (equal stamps by path, by components); under a saved home order (the list
// under the empty path) every entry not opened after the threshold follows that order. The
// references point into `state`.
std::vector<std::pair<const LibraryEntry*, bool>> ordered_entries(const LibrarySnapshot& state);

// An entry as a list of the library lends it (a path or name and its kind), and its own copy.
struct BorrowedEntry {
  std::string_view text;
  uint8_t kind = 0;
};
struct OwnedEntry {
  std::string text;
  uint8_t kind = 0;
  bool operator==(const OwnedEntry&) const = default;
};
std::vector<OwnedEntry> owned_entries(const std::vector<BorrowedEntry>& entries);

}  // namespace kova::library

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
