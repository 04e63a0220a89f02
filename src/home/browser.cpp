/*
 * Builds the home screen's row lists from the library snapshot and fills a cache of folder
 * listings, one background read at a time. A request waits in `load_queue`, start_next_tree_load
 * runs it on the pool, and apply_tree_listing stores the result and starts the next one.
 * `generation` and the cancel flag mark a late result as no longer wanted. `listing_bytes` tracks
 * the sum of the cached charges, so code that erases or replaces a listing must adjust it too.
 */
#include "home/browser.h"

#include <algorithm>
#include <limits>

#include "home/home.h"

namespace kova::home {

namespace {

uint64_t floored_minus(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

// Clamps instead of wrapping: a size less than 16 below the 64-bit maximum gives the maximum,
// which exceeds kListingBudget and so is refused by apply_tree_listing.
uint64_t saturating_charge(uint64_t size) {
  return size > std::numeric_limits<uint64_t>::max() - kListingOverhead ? std::numeric_limits<uint64_t>::max()
                                                                         : size + kListingOverhead;
}

// Order counts but the folder flag does not: a row that changes only its flag still compares as
// the same.
bool same_paths(const std::vector<HomeRow>& a, const std::vector<HomeRow>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].path != b[i].path) return false;
  return true;
}

}  // namespace

// Whole components must match, so /a/bc is not within /a/b. An empty prefix holds every path.
bool path_within(const Path& path, const Path& prefix) {
  auto p = path.begin();
  for (auto q = prefix.begin(); q != prefix.end(); ++q, ++p) {
    // The prefix /a/b/ ends in an empty component that the path /a/b lacks, so this test has to
    // come before `p` is checked against the end.
    if (q->empty() && std::next(q) == prefix.end()) return true;  // a trailing separator
    if (p == path.end() || *p != *q) return false;
  }
  return true;
}

std::optional<Path> root_for_path(const Path& path, const library::LibrarySnapshot& state) {
  const Path* best = nullptr;
  size_t best_depth = 0;
  for (const auto& folder : state.folders) {
    if (!path_within(path, folder.path)) continue;
    const size_t depth = static_cast<size_t>(std::distance(folder.path.begin(), folder.path.end()));
    // With /a and /a/b both in the library, /a/b/c belongs to /a/b: 3 components beat 2.
    if (!best || depth >= best_depth) {
      best = &folder.path;
      best_depth = depth;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

// ---- HomeBrowser ----------------------------------------------------------------------

void HomeBrowser::reset() {
  // A running read keeps `active_load` and `load_task` until its continuation runs; the new
  // generation makes apply_tree_listing discard what it brings.
  ++generation;
  if (active_load) active_load->second->store(true);
  load_queue.clear();
  failed_loads.clear();
  reload_after_load.clear();
  listings.clear();
  navigation_rows = std::make_shared<const std::vector<HomeRow>>();
  grid_rows = std::make_shared<const std::vector<HomeRow>>();
  listing_bytes = 0;
}

void HomeBrowser::sync_rows(const library::LibrarySnapshot& state) {
  std::vector<HomeRow> grid;
  for (const auto& [entry, folder] : library::ordered_entries(state)) grid.push_back({entry->path, folder});
  // Folders come first and documents after, each group in grid order: document x, folder y,
  // document z becomes y, x, z.
  std::vector<HomeRow> navigation;
  navigation.reserve(grid.size());
  for (const auto& row : grid)
    if (row.folder) navigation.push_back(row);
  for (const auto& row : grid)
    if (!row.folder) navigation.push_back(row);
  // Compare before the lists are replaced below. The old vectors are not edited, so whoever still
  // holds an earlier RowList keeps a consistent snapshot.
  if (!same_paths(*grid_rows, grid)) ++grid_rows_generation;
  if (!same_paths(*navigation_rows, navigation)) ++navigation_rows_generation;
  grid_rows = std::make_shared<const std::vector<HomeRow>>(std::move(grid));
  navigation_rows = std::make_shared<const std::vector<HomeRow>>(std::move(navigation));
}

bool HomeBrowser::is_load_pending(const Path& path) const {
  if (active_load && active_load->first == path) return true;
  return std::find(load_queue.begin(), load_queue.end(), path) != load_queue.end();
}

bool HomeBrowser::needs_load(const Path& path) const {
  // Once 128 failures are recorded, no folder counts as needing a read until some are cleared.
  if (failed_loads.size() >= kFailedLimit) return false;
  if (auto it = listings.find(path); it != listings.end() && !it->second.stale) return false;
  if (is_load_pending(path)) return false;
  return !failed_loads.contains(path);
}

void HomeBrowser::drop_listing(const Path& path) {
  auto it = listings.find(path);
  if (it == listings.end()) return;
  listing_bytes = floored_minus(listing_bytes, it->second.charge);
  listings.erase(it);
}

// ---- Home: folder reads ---------------------------------------------------------------

void Home::request_folder_listing(const Path& path, bool force) {
  auto& b = browser_;
  // A forced request forgets an earlier failure and marks the listing stale, but leaves it cached
  // until a new one replaces it. If this folder is being read right now, that read may predate the
  // change, so another is noted to follow it.
  if (force) {
    b.failed_loads.erase(path);
    if (auto it = b.listings.find(path); it != b.listings.end()) it->second.stale = true;
    if (b.active_load && b.active_load->first == path) {
      b.reload_after_load.insert(path);
      return;
    }
  } else {
    if (b.failed_loads.contains(path)) return;
    if (b.failed_loads.size() >= kFailedLimit) return;
  }
  if (!active_) return;
  if (!force) {
    if (auto it = b.listings.find(path); it != b.listings.end() && !it->second.stale) return;
  }
  // With 128 paths waiting, the request is dropped and not remembered.
  if (b.is_load_pending(path) || b.load_queue.size() >= kLoadQueueLimit) return;
  b.load_queue.push_back(path);
  start_next_tree_load();
}

void Home::start_next_tree_load() {
  auto& b = browser_;
  // A valid `load_task` means a read is under way; its continuation calls here again, which keeps
  // the queue moving.
  if (!active_ || b.load_task.valid()) return;
  while (!b.load_queue.empty()) {
    Path path = std::move(b.load_queue.front());
    b.load_queue.pop_front();
    // The path may have been hidden or have left the library while it waited, so both are checked
    // again before a read is spent on it.
    if (!listed(visible_folders_, path)) continue;
    auto root = root_for_path(path, *library_state_);
    if (!root) continue;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    b.active_load.emplace(path, cancel);
    const uint64_t generation = b.generation;
    b.load_task = framework::Task<folder_snapshot::ReadOutcome>::start(
        [root = *root, path, cancel](framework::CancelToken) {
          return folder_snapshot::read_directory(root, path, *cancel);
        },
        pool_, foreground_);
    b.load_task.then_on(owner_.get(), [this, path, generation, cancel](folder_snapshot::ReadOutcome result) {
      apply_tree_listing(path, std::move(result), generation, cancel);
    });
    return;
  }
}

void Home::apply_tree_listing(const Path& path, folder_snapshot::ReadOutcome result, uint64_t generation,
                              const CancelFlag& cancel) {
  auto& b = browser_;
  // The task is running this very continuation: keep it alive until the end of the call.
  auto finished = std::move(b.load_task);
  finished.detach();
  b.active_load.reset();
  // A result from before a reset, or one that was cancelled, is ignored here, but the steps after
  // this block still run so that the queue goes on.
  if (active_ && generation == b.generation && !cancel->load()) {
    if (auto* failure = std::get_if<LocalizedMessage>(&result)) {
      b.tree_notice = *failure;
      b.failed_loads.insert(path);
    } else if (auto* listing = std::get_if<folder_snapshot::TreeListing>(&result)) {
      const uint64_t charge = saturating_charge(listing->size);
      auto cached = b.listings.find(path);
      const bool known = cached != b.listings.end();
      // The charge of the listing being replaced is left out of the total, so a reread is not
      // counted twice.
      const uint64_t old = known ? cached->second.charge : 0;
      // Saturating: a charge near the maximum must not wrap around the budget.
      const auto over = [&] {
        // Subtracting from the budget avoids an overflowing sum, and the first test keeps that
        // subtraction from going below zero. With 15 MiB held, a charge of exactly 1 MiB fits and
        // one byte more does not.
        const uint64_t rest = floored_minus(b.listing_bytes, old);
        return charge > kListingBudget || rest > kListingBudget - charge ||
               (b.listings.size() >= kListingCountLimit && !known);
      };
      // Evicts only listings of folders that are not visible, and not `path` itself, so `old` and
      // `known` stay right throughout.
      while (over()) {
        auto victim = std::find_if(b.listings.begin(), b.listings.end(), [&](const auto& item) {
          return item.first != path && !listed(visible_folders_, item.first);
        });
        if (victim == b.listings.end()) break;
        b.listing_bytes = floored_minus(b.listing_bytes, victim->second.charge);
        b.listings.erase(victim);
      }
      if (!over()) {
        ++b.listing_revision;
        b.listing_bytes = floored_minus(b.listing_bytes, old) + charge;
        CachedListing entry;
        // `children` is set to an empty list rather than null, because the loop below dereferences
        // it.
        entry.children = listing->entries ? listing->entries
                                          : std::make_shared<const folder_snapshot::NodeList>();
        uint64_t documents = 0;
        for (const auto& child : *entry.children) {
          if (child->is_folder) continue;
          if (!entry.first_document) entry.first_document = child;
          // The count stops at 3, so a folder with ten documents stores 3.
          if (++documents >= 3) break;
        }
        entry.document_count = documents;
        entry.charge = charge;
        entry.revision = b.listing_revision;
        b.listings[path] = std::move(entry);
      } else {
        // Recording the failure keeps needs_load from asking for the same oversized folder again
        // straight away. An older listing of it stays cached.
        b.failed_loads.insert(path);
        b.tree_notice = LocalizedMessage::make("tree.cacheBudget").with_arg("size", "16 MiB");
      }
    }
    b.sync_rows(*library_state_);
    redraw();
  }
  if (b.reload_after_load.erase(path)) {
    request_folder_listing(path, true);
  } else if (active_ && listed(visible_folders_, path) && b.needs_load(path)) {
    // Covers a read that was cancelled while its folder was hidden and has since come back into
    // view. A failed read does not loop here, since needs_load rejects it.
    request_folder_listing(path, false);
  }
  start_next_tree_load();
  if (active_) redraw();
}

void Home::trim_tree_loads() {
  auto& b = browser_;
  // A started read cannot leave the queue any more, so it is only flagged; the slot frees up when
  // its continuation runs.
  if (b.active_load && !listed(visible_folders_, b.active_load->first)) b.active_load->second->store(true);
  std::erase_if(b.load_queue, [&](const Path& p) { return !listed(visible_folders_, p); });
}

void Home::reload_visible_folders() {
  if (!active_) return;
  auto& b = browser_;
  b.sync_rows(*library_state_);
  // Listings outside every library folder go, together with their charges.
  for (auto it = b.listings.begin(); it != b.listings.end();) {
    if (root_for_path(it->first, *library_state_)) {
      ++it;
    } else {
      b.listing_bytes = floored_minus(b.listing_bytes, it->second.charge);
      it = b.listings.erase(it);
    }
  }
  trim_tree_loads();
  requeue_visible_folders();
}

void Home::requeue_visible_folders() {
  browser_.failed_loads.clear();
  std::vector<Path> seen;
  for (const auto& folder : visible_folders_) {
    // A second forced request for the folder being read would land in `reload_after_load` and
    // cause one more read, so duplicates are skipped.
    if (listed(seen, folder)) continue;
    seen.push_back(folder);
    request_folder_listing(folder, true);
  }
}

void Home::forget_browser_paths(const std::vector<Path>& paths) {
  auto& b = browser_;
  const auto under = [&](const Path& p) {
    return std::any_of(paths.begin(), paths.end(), [&](const Path& q) { return path_within(p, q); });
  };
  // The running read is discarded whichever folder it is for, and the whole queue goes with it;
  // only listings and previews are matched against `paths`.
  ++b.generation;
  if (b.active_load) b.active_load->second->store(true);
  b.load_queue.clear();
  b.failed_loads.clear();
  b.reload_after_load.clear();
  for (auto it = b.listings.begin(); it != b.listings.end();) {
    if (under(it->first)) {
      b.listing_bytes = floored_minus(b.listing_bytes, it->second.charge);
      it = b.listings.erase(it);
    } else {
      ++it;
    }
  }
  // Paths are gathered first so that nothing is evicted during the walk over `previews_`.
  std::vector<Path> gone;
  for (const auto& [path, entry] : previews_)
    if (under(path)) gone.push_back(path);
  for (const auto& path : gone) evict_preview(path);
  std::erase_if(preview_queue_, under);
  cancel_preview_job_if(under);
}

std::optional<Path> Home::containing_library_folder(const Path& path) const {
  // A library folder has no containing folder here, even when nested: with /a and /a/b listed,
  // /a/b gives none and /a/b/c gives /a/b.
  for (const auto& folder : library_state_->folders)
    if (folder.path == path) return std::nullopt;
  return root_for_path(path, *library_state_);
}

}  // namespace kova::home
