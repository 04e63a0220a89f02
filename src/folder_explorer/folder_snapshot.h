// One folder of the explorer tree read into an immutable listing: the entries the tree shows,
// filtered by the built-in folder names and the ".gitignore" rules, in display order, with a
// size estimate the tree cache charges.
//
//   std::atomic<bool> cancel{false};
//   auto out = folder_snapshot::read_directory("/notes", "/notes/drafts", cancel);
//   if (auto* l = std::get_if<folder_snapshot::TreeListing>(&out)) show(*l->entries);
//
// The read blocks on the file system: run it on a background thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/ignore_rule.h"
#include "i18n/i18n_message.h"

namespace kova::folder_snapshot {

// One listed entry; built once and shared by the tree, its rows and the search.
struct TreeNode {
  std::filesystem::path path;  // the listed folder joined with the entry's raw name
  std::string name;            // lossy UTF-8 (U+FFFD), NFC
  std::string sort_key;        // NFC of the full lower case of `name`
  std::optional<std::filesystem::path> target;  // resolved path, for links and resolved folders
  bool is_folder = false;
  bool has_children = false;  // a folder holding at least one entry the tree would list
  bool operator==(const TreeNode&) const = default;
};
using NodeList = std::vector<std::shared_ptr<const TreeNode>>;
using SharedNodes = std::shared_ptr<const NodeList>;

struct TreeListing {
  SharedNodes entries;
  uint64_t size = 0;  // estimated bytes
  SharedNodes base;   // the earlier entries this listing equals entry for entry
  // Sets `base` to `previous` when both hold equal entries in the same order.
  void reuse_if_unchanged(const SharedNodes& previous);
};

struct Cancelled {};
using ReadOutcome = std::variant<TreeListing, Cancelled, LocalizedMessage>;

inline constexpr uint64_t kIgnoreFileLimit = 262144;      // 256 KiB
inline constexpr uint64_t kListingLimit = 16ull << 20;    // 16 MiB

// `folder` is the root or lies below it; `cancel` may be set from any thread at any time.
ReadOutcome read_directory(const std::filesystem::path& root, const std::filesystem::path& folder,
                           const std::atomic<bool>& cancel);
// Appends the rules of `folder`/.gitignore; a missing file adds none. Anything but a regular
// file (a FIFO, a device) is refused with "tree.readIgnore" without blocking.
std::optional<LocalizedMessage> read_ignore_file(const std::filesystem::path& folder, std::vector<IgnoreRule>& rules);
// None for blank lines, comments and lines with no pattern left. No escapes: a backslash is a
// path separator.
std::optional<IgnoreRule> parse_ignore_line(std::string_view line);
// "?" one byte, "*" any run of bytes ("/" included); case-sensitive.
bool wildcard_match(std::string_view pattern, std::string_view text);
// Whether the rules hide an entry (paths relative to `root`): the last matching rule decides.
bool is_ignored(const std::vector<IgnoreRule>& rules, std::string_view root, std::string_view path,
                std::string_view name, bool is_folder);
// "md", "markdown", "txt" or "json" after the last dot (a leading dot alone is no extension).
bool is_listed_file(const std::filesystem::path& path);

// Text forms of names: bytes as UTF-8 with U+FFFD for what does not convert, in NFC; and the
// key the tree sorts and searches by (full lower case, then NFC).
std::string display_name(std::string_view bytes);
std::string sort_key_of(std::string_view name);

}  // namespace kova::folder_snapshot
