// The library's lists as one read gives them, the order of the home list's entries, and the
// owned copies of entries a list lends.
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
