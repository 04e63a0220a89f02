// The small rules the workspace panels, the explorer and the document library
// hand to their lists: ignore rules of a directory read, path remapping and
// removal in the library order, the external-change choices, the innermost
// known folder of a path and de-duplicated tree entries.
//
//   bool hidden = explorer::is_ignored(rules, root, entry, "build", true);
//   auto paths = library_order::remap(paths, {{"/old", "/new"}}, seen);
//
// Paths compare by components; "/" and "\" both separate them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/components/icons.h"

namespace kova::ui {

// The components of a path, "/" and "\" both separators, empty pieces dropped.
std::vector<std::string> path_components(std::string_view path);
bool same_path(std::string_view a, std::string_view b);
// Whether `prefix` is `path` or one of its ancestors, by components.
bool is_component_prefix(std::string_view prefix, std::string_view path);

namespace explorer {

struct IgnoreRule {
  std::string pattern;
  bool negated = false;
  bool folder_only = false;
};

// "?" one byte, "*" any run of bytes ("/" included).
bool wildcard_match(std::string_view pattern, std::string_view text);
// Whether the rules hide an entry: the last matching rule decides.
bool is_ignored(const std::vector<IgnoreRule>& rules, std::string_view root, std::string_view path,
                std::string_view file_name, bool is_folder);

}  // namespace explorer

namespace library_order {

struct Remap {
  std::string old_prefix;
  std::string new_prefix;
};
// Each path through the first rule whose old prefix holds it; paths already in
// `seen` (or met earlier) are skipped, so each comes out once.
std::vector<std::string> remap(const std::vector<std::string>& paths, const std::vector<Remap>& rules,
                               std::set<std::string>& seen);
// Every entry equal to `path` by components removed, the others in order.
std::vector<std::string> remove_entry(const std::vector<std::string>& paths, std::string_view path);

}  // namespace library_order

// The innermost of `entries` that is `path` or an ancestor of it (most
// components; the later entry on a tie), or none.
std::optional<std::size_t> innermost_containing(const std::vector<std::string>& entries, std::string_view path);

struct TreeEntry {
  std::string path;
  std::uint8_t kind = 0;
  bool operator==(const TreeEntry&) const = default;
};
// The first of each (path, kind) pair, order kept.
std::vector<TreeEntry> dedup_entries(const std::vector<TreeEntry>& entries);

namespace dialogs {

struct ExternalChangeChoice {
  const char* id;  // the message key
  int action;      // the workspace dialog's action code
  components::Icon icon;
};
// The four choices of the external-change dialog, in order.
std::vector<ExternalChangeChoice> external_change_choices(bool file_deleted);

}  // namespace dialogs

}  // namespace kova::ui
