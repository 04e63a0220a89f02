// The explorer's tree model of one window: root, expanded folders, cached listings (a
// size-bounded cache), pending reads and the flat list of visible rows. No file system access;
// UI thread only.
//
//   folder_tree::FolderTree tree("/notes");
//   tree.apply_listing("/notes", listing);       // rows of the root's children
//   tree.toggle_expanded("/notes/drafts");       // expands, or "tree.tooManyExpanded"
//   if (tree.request_load("/notes/drafts", false)) queue_read("/notes/drafts");
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/result.h"
#include "folder_explorer/folder_snapshot.h"

namespace kova::folder_tree {

using folder_snapshot::SharedNodes;
using folder_snapshot::TreeListing;
using folder_snapshot::TreeNode;

inline constexpr uint64_t kExpandedBudget = 2ull << 20;  // 2 MiB
inline constexpr uint64_t kCacheBudget = 32ull << 20;    // 32 MiB

struct TreeRow {
  uint64_t depth = 1;  // 1 for a child of the root
  std::shared_ptr<const TreeNode> node;
  bool expanded = false;
  bool loading = false;
  bool operator==(const TreeRow&) const = default;
};
using Rows = std::shared_ptr<const std::vector<TreeRow>>;

struct CachedListing {
  SharedNodes entries;
  uint64_t size = 0;
  uint64_t stamp = 0;
};

// Saved child orders by folder path: shared and replaced as a whole on every change.
using SavedOrder = std::shared_ptr<const std::map<std::string, std::vector<std::filesystem::path>>>;
// The application's saved orders until the document library holds them.
SavedOrder& shared_saved_order();

// Paths as the tree keys them: lexically normal, no trailing separator.
std::string path_key(const std::filesystem::path& path);
// Whether `path` is `prefix` or lies below it (by components).
bool is_at_or_below(const std::filesystem::path& path, const std::filesystem::path& prefix);

template <class T>
using MessageResult = BasicResult<T, LocalizedMessage>;

class FolderTree {
 public:
  explicit FolderTree(std::filesystem::path root);

  std::filesystem::path root;
  std::unordered_set<std::string> expanded;
  std::unordered_map<std::string, CachedListing> cached;
  std::unordered_set<std::string> pending;
  Rows rows = std::make_shared<const std::vector<TreeRow>>();
  SavedOrder saved_order;
  uint64_t expanded_cost = 0;
  uint64_t cache_size = 0;
  uint64_t use_counter = 0;

  // Whether the folder is now expanded; "tree.tooManyExpanded" when the budget refuses.
  MessageResult<bool> toggle_expanded(const std::filesystem::path& folder);
  std::optional<LocalizedMessage> ensure_expanded(const std::filesystem::path& folder);
  void collapse_all();
  bool request_load(const std::filesystem::path& folder, bool force);
  bool needs_load(const std::filesystem::path& folder) const;
  void clear_pending(const std::filesystem::path& folder);
  // Drops the folder's cached listing (an unreadable folder shows no stale rows).
  void forget_listing(const std::filesystem::path& folder);
  bool is_loading(const std::filesystem::path& folder) const;
  // Stores a finished read; "tree.cacheBudget" when it cannot fit beside what is on screen.
  std::optional<LocalizedMessage> apply_listing(const std::filesystem::path& folder, const TreeListing& listing);
  SharedNodes listing(const std::filesystem::path& folder) const;
  std::shared_ptr<const TreeNode> find_folder_node(const std::filesystem::path& path) const;
  bool is_expanded_visible(const std::filesystem::path& folder) const;
  bool is_root_expanded() const;
  std::vector<std::filesystem::path> expanded_paths() const;
  void apply_rename(const std::filesystem::path& from, const std::filesystem::path& to);
  std::size_t rebuild_rows();
  std::string root_label() const;
  // Entries in the saved order for `folder` when one is saved, else as listed.
  std::vector<std::shared_ptr<const TreeNode>> order_children(const std::filesystem::path& folder,
                                                              const folder_snapshot::NodeList& entries) const;

 private:
  void append_rows(const std::string& folder, uint64_t depth, std::vector<TreeRow>& out) const;
};

// The cost of one expanded path: 2 × its bytes + 96.
uint64_t expanded_cost_of(const std::filesystem::path& path);

}  // namespace kova::folder_tree
