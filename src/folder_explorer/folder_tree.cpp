/*
 * Holds which folders are expanded, which listings are cached and which loads are pending, and
 * flattens them into the rows of the tree. A load begins with request_load, which marks the
 * folder; the caller reads it and hands the result to apply_listing, or gives up through
 * clear_pending. Folders are looked up by path_key, so different spellings of one path meet in one
 * entry. Both the expanded set and the cache have a budget. rebuild_rows makes a new row list
 * instead of editing the old one, so whoever holds the old list keeps it intact.
 */
#include "folder_explorer/folder_tree.h"

#include <algorithm>
#include <limits>

namespace kova::folder_tree {

namespace fs = std::filesystem;

namespace {

uint64_t tree_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}
// Stops at 0, where unsigned subtraction would wrap to a huge cost.
uint64_t tree_sub(uint64_t a, uint64_t b) { return a > b ? a - b : 0; }

std::vector<std::string> tree_components(const std::string& key) {
  std::vector<std::string> out;
  if (!key.empty() && key[0] == '/') out.emplace_back("/");
  std::size_t i = 0;
  while (i < key.size()) {
    while (i < key.size() && key[i] == '/') ++i;
    std::size_t j = i;
    while (j < key.size() && key[j] != '/') ++j;
    if (j > i) out.push_back(key.substr(i, j - i));
    i = j;
  }
  return out;
}

// `path` re-based from `from` onto `to`; `path` lies at or below `from`.
fs::path rebase(const fs::path& path, const fs::path& from, const fs::path& to) {
  const auto p = tree_components(path_key(path));
  const auto f = tree_components(path_key(from));
  fs::path out = to;
  for (std::size_t i = f.size(); i < p.size(); ++i) out /= p[i];
  return out;
}

}  // namespace

SavedOrder& shared_saved_order() {
  // One object for the process, starting with an empty map and never destroyed, so references stay
  // valid during exit.
  static SavedOrder& order = *new SavedOrder(std::make_shared<const std::map<std::string, std::vector<fs::path>>>());
  return order;
}

// Normalises the text only, without touching the disk or following links: "/notes/./a/" becomes
// "/notes/a". Trailing slashes go, but "/" stays.
std::string path_key(const fs::path& path) {
  const std::string& raw = path.native();
  // Most paths are already normal (a listed folder joined with a name): skip the rebuild.
  bool normal = !raw.empty() && (raw.size() == 1 || raw.back() != '/');
  for (std::size_t i = 0; normal && i < raw.size(); ++i) {
    if (raw[i] != '/') continue;
    const std::size_t next = raw.find('/', i + 1);
    const std::string_view part = std::string_view(raw).substr(i + 1, next == std::string::npos ? next : next - i - 1);
    // An empty part is a doubled slash, except after the final slash, which only "/" can still
    // have here.
    if ((part.empty() && i + 1 < raw.size()) || part == "." || part == "..") normal = false;
  }
  // The loop looks only at parts that follow a slash, so a relative path starting with "." or ".."
  // has to take the slow way.
  if (normal && raw[0] != '.') return raw;
  std::string s = path.lexically_normal().native();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Compares whole components, so "/notes2" is not below "/notes". A path is at or below itself.
bool is_at_or_below(const fs::path& path, const fs::path& prefix) {
  const auto p = tree_components(path_key(path)), q = tree_components(path_key(prefix));
  return q.size() <= p.size() && std::equal(q.begin(), q.end(), p.begin());
}

// Works on the key, so adding and removing a folder charge the same amount however its path was
// spelled. "/notes" costs 2 * 6 + 96 = 108.
uint64_t expanded_cost_of(const fs::path& path) { return tree_add(2 * static_cast<uint64_t>(path_key(path).size()), 96); }

// The root starts expanded and is charged like any other folder.
FolderTree::FolderTree(fs::path r) : root(fs::path(path_key(r))) {
  expanded.insert(path_key(root));
  expanded_cost = expanded_cost_of(root);
}

// Returns the new state, true for expanded. Collapsing removes only this folder: expanded folders
// below stay in the set, still count towards the budget and show again when it is reopened. Its
// listing stays cached too.
MessageResult<bool> FolderTree::toggle_expanded(const fs::path& folder) {
  const std::string key = path_key(folder);
  const uint64_t cost = expanded_cost_of(folder);
  if (expanded.erase(key)) {
    expanded_cost = tree_sub(expanded_cost, cost);
    rebuild_rows();
    return false;
  }
  // Tested before anything changes, so a refusal leaves the tree as it was.
  if (tree_add(expanded_cost, cost) > kExpandedBudget) return LocalizedMessage::make("tree.tooManyExpanded");
  expanded.insert(key);
  expanded_cost = tree_add(expanded_cost, cost);
  ++use_counter;
  // A reopened folder becomes the most recently used, which puts its listing last in line for
  // eviction.
  if (auto it = cached.find(key); it != cached.end()) it->second.stamp = use_counter;
  rebuild_rows();
  return true;
}

std::optional<LocalizedMessage> FolderTree::ensure_expanded(const fs::path& folder) {
  // Needed because toggle_expanded would collapse a folder that is already open.
  if (expanded.count(path_key(folder))) return std::nullopt;
  auto r = toggle_expanded(folder);
  if (!r) return r.error();
  return std::nullopt;
}

// The root keeps its state and everything below it closes. Cached listings are left alone, so
// reopening may need no read.
void FolderTree::collapse_all() {
  const bool root_was = is_root_expanded();
  expanded.clear();
  expanded_cost = 0;
  if (root_was) {
    expanded.insert(path_key(root));
    expanded_cost = expanded_cost_of(root);
  }
  rebuild_rows();
}

// True tells the caller to start a read and later report its end; until then the pending mark
// turns down further requests, even forced ones. `force` reads a cached folder again.
bool FolderTree::request_load(const fs::path& folder, bool force) {
  const std::string key = path_key(folder);
  if (!is_expanded_visible(folder) || pending.count(key)) return false;
  const bool is_cached = cached.count(key) > 0;
  if (!force && is_cached) return false;
  pending.insert(key);
  // Only folders without a cached listing show as loading, so a refresh leaves the rows as they
  // are.
  if (!is_cached) rebuild_rows();
  return true;
}

// The same conditions as an unforced request_load, but nothing is marked.
bool FolderTree::needs_load(const fs::path& folder) const {
  const std::string key = path_key(folder);
  return is_expanded_visible(folder) && !cached.count(key) && !pending.count(key);
}

void FolderTree::clear_pending(const fs::path& folder) {
  const std::string key = path_key(folder);
  pending.erase(key);
  if (!cached.count(key)) rebuild_rows();
}

void FolderTree::forget_listing(const fs::path& folder) {
  const std::string key = path_key(folder);
  pending.erase(key);
  cached.erase(key);
  rebuild_rows();
}

bool FolderTree::is_loading(const fs::path& folder) const {
  const std::string key = path_key(folder);
  return pending.count(key) && !cached.count(key);
}

std::optional<LocalizedMessage> FolderTree::apply_listing(const fs::path& folder, const TreeListing& listing) {
  const std::string key = path_key(folder);
  pending.erase(key);
  // The folder was collapsed or went out of view while the read ran. The result is dropped, which
  // is not an error.
  if (!is_expanded_visible(folder)) {
    rebuild_rows();
    return std::nullopt;
  }
  auto current = cached.find(key);
  // The listing equals the very list that is cached, so only its stamp is renewed and the existing
  // rows stay valid. If the cache has changed since the comparison, the pointers differ and the
  // listing is stored normally.
  if (listing.base && current != cached.end() && current->second.entries == listing.base) {
    current->second.stamp = ++use_counter;
    return std::nullopt;
  }
  // The folder's old listing is about to be replaced, so its size is left out of the test: 30 in
  // the cache, 4 old and 5 new count as 31.
  const uint64_t old = current != cached.end() ? current->second.size : 0;
  while (tree_add(tree_sub(cache_size, old), listing.size) > kCacheBudget) {
    auto victim = cached.end();
    for (auto it = cached.begin(); it != cached.end(); ++it) {
      // Neither this folder nor one that is open in the tree may be evicted; among the rest the
      // lowest stamp, the least recently used, goes first.
      if (it->first == key || is_expanded_visible(fs::path(it->first))) continue;
      if (victim == cached.end() || it->second.stamp < victim->second.stamp) victim = it;
    }
    // Nothing is left to evict. The folder keeps any earlier listing, while listings evicted in
    // earlier rounds stay gone.
    if (victim == cached.end()) {
      rebuild_rows();
      return LocalizedMessage::make("tree.cacheBudget").with_arg("size", "32 MiB");
    }
    cache_size = tree_sub(cache_size, victim->second.size);
    cached.erase(victim);
  }
  current = cached.find(key);
  if (current != cached.end()) {
    cache_size = tree_sub(cache_size, current->second.size);
    cached.erase(current);
  }
  ++use_counter;
  cache_size = tree_add(cache_size, listing.size);
  // A missing list is stored as an empty one, so that null from listing() means not loaded.
  cached[key] = CachedListing{listing.entries ? listing.entries : std::make_shared<const folder_snapshot::NodeList>(),
                              listing.size, use_counter};
  rebuild_rows();
  return std::nullopt;
}

SharedNodes FolderTree::listing(const fs::path& folder) const {
  auto it = cached.find(path_key(folder));
  return it == cached.end() ? nullptr : it->second.entries;
}

// Looks the folder up in its parent's cached listing. Null for a path without a parent, for a
// file, and when the parent is not cached.
std::shared_ptr<const TreeNode> FolderTree::find_folder_node(const fs::path& path) const {
  const fs::path normal(path_key(path));
  if (!normal.has_parent_path() || normal.parent_path() == normal) return nullptr;
  auto it = cached.find(path_key(normal.parent_path()));
  if (it == cached.end() || !it->second.entries) return nullptr;
  // Built in the same way as the nodes' sort keys, or the binary search would miss.
  const std::string wanted = folder_snapshot::sort_key_of(folder_snapshot::display_name(normal.filename().native()));
  const auto& entries = *it->second.entries;
  // Relies on cached lists keeping the order of read_directory, folders first and then by key. A
  // saved order is applied only to copies, in order_children.
  auto at = std::partition_point(entries.begin(), entries.end(),
                                 [&](const auto& n) { return n->is_folder && n->sort_key < wanted; });
  // Names such as "A" and "a" share a key, so each candidate's path decides.
  for (; at != entries.end() && (*at)->is_folder && (*at)->sort_key == wanted; ++at) {
    if (path_key((*at)->path) == normal.native()) return *at;
  }
  return nullptr;
}

// Climbs to the root, and each step must be expanded and present in its parent's cached listing.
// For root "/n" and folder "/n/a/b", "b" must be in the listing of "/n/a" and "a" in that of "/n",
// so folders can only be loaded from the top down.
bool FolderTree::is_expanded_visible(const fs::path& folder) const {
  fs::path at(path_key(folder));
  if (!is_at_or_below(at, root) || !expanded.count(at.native())) return false;
  const std::string root_key = path_key(root);
  while (at.native() != root_key) {
    const fs::path parent = at.parent_path();
    if (parent == at || !expanded.count(path_key(parent)) || !find_folder_node(at)) return false;
    at = fs::path(path_key(parent));
  }
  return true;
}

bool FolderTree::is_root_expanded() const { return expanded.count(path_key(root)) > 0; }

// Taken from the rows, so expanded folders hidden under a collapsed one are left out and parents
// come before their children.
std::vector<fs::path> FolderTree::expanded_paths() const {
  std::vector<fs::path> out;
  if (is_root_expanded()) out.push_back(root);
  for (const auto& row : *rows) {
    if (row.node->is_folder && row.expanded) out.push_back(row.node->path);
  }
  return out;
}

void FolderTree::apply_rename(const fs::path& from, const fs::path& to) {
  // The root moves along when it, or a folder above it, is the one renamed.
  if (is_at_or_below(root, from)) root = fs::path(path_key(rebase(root, from, to)));
  const std::string from_key = path_key(from);
  std::vector<std::string> moved;
  for (auto it = expanded.begin(); it != expanded.end();) {
    if (is_at_or_below(fs::path(*it), from)) {
      expanded_cost = tree_sub(expanded_cost, expanded_cost_of(fs::path(*it)));
      if (*it == from_key) {
        // The renamed folder goes to the front, so it gets its share of the budget before the
        // folders below it.
        moved.insert(moved.begin(), *it);
      } else {
        moved.push_back(*it);
      }
      it = expanded.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& old : moved) {
    const fs::path next = rebase(fs::path(old), from, to);
    // The new name can cost more: "/n/a/b" at 108 becomes "/n/long/b" at 114. A folder that no
    // longer fits the budget is left collapsed.
    const uint64_t cost = expanded_cost_of(next);
    if (tree_add(expanded_cost, cost) > kExpandedBudget) continue;
    expanded.insert(path_key(next));
    expanded_cost = tree_add(expanded_cost, cost);
  }
  // Cached nodes hold full paths under the old name, so these listings are dropped rather than
  // rewritten.
  for (auto it = cached.begin(); it != cached.end();) {
    if (is_at_or_below(fs::path(it->first), from)) {
      cache_size = tree_sub(cache_size, it->second.size);
      it = cached.erase(it);
    } else {
      ++it;
    }
  }
  rebuild_rows();
}

std::vector<std::shared_ptr<const TreeNode>> FolderTree::order_children(const fs::path& folder,
                                                                        const folder_snapshot::NodeList& entries) const {
  std::vector<std::shared_ptr<const TreeNode>> out(entries.begin(), entries.end());
  if (!saved_order) return out;
  auto it = saved_order->find(path_key(folder));
  if (it == saved_order->end()) return out;
  std::unordered_map<std::string, std::size_t> position;
  // emplace keeps the first position when a path occurs twice in the saved order.
  for (std::size_t i = 0; i < it->second.size(); ++i) position.emplace(path_key(it->second[i]), i);
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) {
    auto pa = position.find(path_key(a->path)), pb = position.find(path_key(b->path));
    const bool sa = pa != position.end(), sb = pb != position.end();
    // Children with a saved position come first, in that order; the rest follow as listed. Saved
    // "c", "a" over "a", "b", "c" gives "c", "a", "b".
    if (sa != sb) return sa;
    return sa && pa->second < pb->second;
  });
  return out;
}

// Walks depth first, so the children of a folder follow its row directly. `folder` must already be
// a path_key. An expanded folder that is not cached adds nothing below its own row.
void FolderTree::append_rows(const std::string& folder, uint64_t depth, std::vector<TreeRow>& out) const {
  auto it = cached.find(folder);
  if (it == cached.end() || !it->second.entries) return;
  for (const auto& node : order_children(fs::path(folder), *it->second.entries)) {
    const std::string key = path_key(node->path);
    TreeRow row;
    row.depth = depth;
    row.node = node;
    row.expanded = node->is_folder && expanded.count(key);
    row.loading = pending.count(key) && !cached.count(key);
    out.push_back(row);
    if (row.expanded) append_rows(key, depth + 1, out);
  }
}

std::size_t FolderTree::rebuild_rows() {
  auto next = std::make_shared<std::vector<TreeRow>>();
  // The root has no row of its own; its children start at depth 1, and a collapsed root gives an
  // empty list.
  if (is_root_expanded()) append_rows(path_key(root), 1, *next);
  rows = std::move(next);
  return rows->size();
}

std::string FolderTree::root_label() const {
  const fs::path name = root.filename();
  // A root of "/" has no file name, so the path itself is the label.
  if (name.empty()) return root.native();
  return folder_snapshot::display_name(name.native());
}

}  // namespace kova::folder_tree
