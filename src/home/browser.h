// The home browser: the sidebar's and the grid's row snapshots over the library, and the
// folder listings the home screen reads one at a time and caches under a byte and count
// budget. Owned by `Home`, which drives the reads (browser.cpp holds those Home steps).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "folder_explorer/folder_snapshot.h"
#include "framework/task.h"
#include "i18n/i18n_message.h"
#include "library/entries.h"

namespace kova::home {

using Path = std::filesystem::path;

struct PathHash {
  size_t operator()(const Path& p) const { return std::filesystem::hash_value(p); }
};
using PathSet = std::unordered_set<Path, PathHash>;
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct HomeRow {
  Path path;
  bool folder = false;
  bool operator==(const HomeRow&) const = default;
};
using RowList = std::shared_ptr<const std::vector<HomeRow>>;

struct CachedListing {
  folder_snapshot::SharedNodes children;
  std::shared_ptr<const folder_snapshot::TreeNode> first_document;
  uint64_t document_count = 0;  // documents, capped at 3
  uint64_t charge = 0;          // reported size + 16
  uint64_t revision = 0;
  bool stale = false;
};

inline constexpr size_t kLoadQueueLimit = 128;
inline constexpr size_t kListingCountLimit = 128;
inline constexpr size_t kFailedLimit = 128;
inline constexpr uint64_t kListingBudget = 16ull << 20;
inline constexpr uint64_t kListingOverhead = 16;

struct HomeBrowser {
  std::deque<Path> load_queue;
  std::optional<LocalizedMessage> tree_notice;
  std::optional<std::pair<Path, CancelFlag>> active_load;
  framework::Task<folder_snapshot::ReadOutcome> load_task;
  RowList navigation_rows = std::make_shared<const std::vector<HomeRow>>();
  RowList grid_rows = std::make_shared<const std::vector<HomeRow>>();
  std::unordered_map<Path, CachedListing, PathHash> listings;
  PathSet failed_loads;
  PathSet reload_after_load;
  uint64_t grid_rows_generation = 0;
  uint64_t navigation_rows_generation = 0;
  uint64_t listing_bytes = 0;
  uint64_t listing_revision = 0;
  uint64_t generation = 0;

  void reset();
  void sync_rows(const library::LibrarySnapshot& state);
  bool needs_load(const Path& path) const;
  bool is_load_pending(const Path& path) const;
  bool load_running() const { return load_task.valid(); }
  // Removes a cached listing and its charge; nothing when it is not cached.
  void drop_listing(const Path& path);
};

inline bool listed(const std::vector<Path>& list, const Path& path) {
  return std::find(list.begin(), list.end(), path) != list.end();
}

// Whether `path` equals `prefix` or lies below it, compared by components.
bool path_within(const Path& path, const Path& prefix);
// The library folder holding `path`: the deepest one, the later one on a tie.
std::optional<Path> root_for_path(const Path& path, const library::LibrarySnapshot& state);

}  // namespace kova::home
