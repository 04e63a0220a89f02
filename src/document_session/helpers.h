// Small pure helpers that other subsystems share: whether a parsed quote or list item holds a
// position (table insertion), one ignore-file line as a rule (folder snapshots), and the order
// of the home list's entries (document library).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ignore_rule.h"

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

namespace kova::folder_snapshot {

// None for blank lines, comments and lines with no pattern left. No escapes: a backslash is a
// path separator.
std::optional<IgnoreRule> parse_ignore_line(std::string_view line);

}  // namespace kova::folder_snapshot

namespace kova::library {

struct LibraryEntry {
  std::filesystem::path path;
  uint64_t opened = 0;
};

struct LibraryState {
  std::vector<LibraryEntry> folders;  // folder shortcuts, as loaded
  std::vector<LibraryEntry> recent;   // recent documents, as loaded
  std::optional<uint64_t> home_order_threshold;
  std::map<std::string, std::vector<std::filesystem::path>> tree_order;  // parent path -> children
};

// Newest first; under a saved home order (the list under the empty path) every entry not
// opened after the threshold follows that order. The references point into `state`.
std::vector<std::pair<const LibraryEntry*, bool>> ordered_entries(const LibraryState& state);

}  // namespace kova::library
