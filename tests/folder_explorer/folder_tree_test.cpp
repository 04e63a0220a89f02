// The tree model over hand-made listings: rows, budgets, eviction, reuse, orders, renames.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "folder_explorer/folder_tree.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using folder_snapshot::TreeListing;
using folder_snapshot::TreeNode;
using folder_tree::FolderTree;

// Name and sort key are derived with the snapshot's own functions, so hand-made nodes sort and
// compare like nodes from a real read. No link target is set.
std::shared_ptr<const TreeNode> node(const fs::path& path, bool folder, bool children = false) {
  TreeNode n;
  n.path = path;
  n.name = folder_snapshot::display_name(path.filename().native());
  n.sort_key = folder_snapshot::sort_key_of(n.name);
  n.is_folder = folder;
  n.has_children = children;
  return std::make_shared<const TreeNode>(std::move(n));
}

// Entries of `folder`: names ending in "/" are folders; given in display order.
TreeListing listing(const fs::path& folder, const std::vector<std::string>& names, uint64_t size = 1000) {
  auto entries = std::make_shared<folder_snapshot::NodeList>();
  for (const auto& name : names) {
    const bool dir = name.ends_with("/");
    // With folder "/r", "a/" becomes the folder /r/a and is also marked as having children, while
    // "x.md" becomes a plain file.
    entries->push_back(node(folder / (dir ? name.substr(0, name.size() - 1) : name), dir, dir));
  }
  TreeListing l;
  l.entries = entries;
  // The size is whatever the caller asks for and is not computed from the entries, which lets the
  // budget tests use round shares.
  l.size = size;
  return l;
}

// Depth starts at 1 for the root's entries, so they get no indent and a row of depth 2 gets two
// spaces. The root has no row of its own. " +" marks an expanded row and " …" one that is still
// loading.
std::vector<std::string> row_texts(const FolderTree& tree) {
  std::vector<std::string> out;
  for (const auto& r : *tree.rows) {
    out.push_back(std::string(2 * (r.depth - 1), ' ') + r.node->name + (r.expanded ? " +" : "") +
                  (r.loading ? " …" : ""));
  }
  return out;
}

TEST(FolderTree, RowsFollowExpansionAndLoads) {
  FolderTree tree("/r");
  EXPECT_TRUE(tree.rows->empty());
  // apply_listing returns a message when it refuses, so false means the listing was accepted.
  EXPECT_FALSE(tree.apply_listing("/r", listing("/r", {"a/", "b/", "x.md"})));
  EXPECT_EQ(row_texts(tree), (std::vector<std::string>{"a", "b", "x.md"}));

  // The value returned is the new state: true after expanding, false after collapsing.
  ASSERT_TRUE(tree.toggle_expanded("/r/a").value());
  EXPECT_TRUE(tree.needs_load("/r/a"));
  EXPECT_TRUE(tree.request_load("/r/a", false));
  EXPECT_FALSE(tree.request_load("/r/a", true));  // already pending
  EXPECT_TRUE(tree.is_loading("/r/a"));
  EXPECT_EQ(row_texts(tree), (std::vector<std::string>{"a + …", "b", "x.md"}));
  EXPECT_FALSE(tree.apply_listing("/r/a", listing("/r/a", {"c.md"})));
  EXPECT_EQ(row_texts(tree), (std::vector<std::string>{"a +", "  c.md", "b", "x.md"}));
  EXPECT_EQ(tree.expanded_paths(), (std::vector<fs::path>{"/r", "/r/a"}));

  // Collapsing keeps the listing: re-expanding shows it at once.
  EXPECT_FALSE(tree.toggle_expanded("/r/a").value());
  EXPECT_FALSE(tree.request_load("/r/a", true));  // not shown expanded
  EXPECT_TRUE(tree.toggle_expanded("/r/a").value());
  EXPECT_EQ(row_texts(tree).size(), 4u);
  EXPECT_FALSE(tree.request_load("/r/a", false));  // cached
  EXPECT_TRUE(tree.request_load("/r/a", true));    // forced: rows stay
  // The loading mark is absent although a load is pending, because the cached listing still
  // provides rows to show.
  EXPECT_EQ(row_texts(tree)[0], "a +");

  // A listing for a folder collapsed during its read is dropped, its mark cleared.
  ASSERT_TRUE(tree.toggle_expanded("/r/b").value());
  ASSERT_TRUE(tree.request_load("/r/b", false));
  ASSERT_FALSE(tree.toggle_expanded("/r/b").value());
  EXPECT_FALSE(tree.apply_listing("/r/b", listing("/r/b", {"d.md"})));
  EXPECT_FALSE(tree.listing("/r/b"));
  EXPECT_TRUE(tree.pending.count("/r/b") == 0);

  tree.collapse_all();
  EXPECT_EQ(tree.expanded_paths(), (std::vector<fs::path>{"/r"}));
  // The running cost must fall back to the root's share alone, or paths that are no longer
  // expanded would go on using up the budget.
  EXPECT_EQ(tree.expanded_cost, folder_tree::expanded_cost_of("/r"));
  // collapse_all spares the root, but a direct toggle can collapse it, and then no rows remain.
  ASSERT_FALSE(tree.toggle_expanded("/r").value());
  EXPECT_TRUE(tree.rows->empty());
}

TEST(FolderTree, ExpandedBudgetIsInclusive) {
  FolderTree tree("/r");
  const uint64_t root_cost = tree.expanded_cost;
  // A path whose cost brings the total to exactly 2 MiB.
  const uint64_t rest = folder_tree::kExpandedBudget - root_cost;
  // A path costs 96 plus twice its length. "/r" costs 100, which leaves 2097152 - 100 = 2097052;
  // taking off 96 and halving gives 1048478 bytes, and without the three of "/r/" the name needs
  // 1048475 letters.
  const std::string name((rest - 96) / 2 - 3, 'n');  // "/r/" + name
  ASSERT_EQ(folder_tree::expanded_cost_of("/r/" + name), rest);
  EXPECT_TRUE(tree.toggle_expanded("/r/" + name).value());
  EXPECT_EQ(tree.expanded_cost, folder_tree::kExpandedBudget);
  // The total now sits exactly on the limit, so even the shortest further path is refused.
  auto refused = tree.toggle_expanded("/r/b");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().key(), "tree.tooManyExpanded");
  // The refused path must not stay in the set; the root and the long path are all it holds.
  EXPECT_EQ(tree.expanded.size(), 2u);
}

TEST(FolderTree, CacheBudgetEvictsOffScreenFirst) {
  // Four listings of this size fill the cache exactly, which is still allowed; one more byte is
  // too much.
  const uint64_t quarter = folder_tree::kCacheBudget / 4;
  FolderTree tree("/r");
  ASSERT_FALSE(tree.apply_listing("/r", listing("/r", {"a/", "b/", "c/", "d/"}, quarter)));
  for (const char* f : {"/r/a", "/r/b", "/r/c"}) {
    // The folder has to be expanded first, because a listing for a collapsed folder is dropped
    // instead of cached.
    ASSERT_TRUE(tree.toggle_expanded(f).value());
    ASSERT_FALSE(tree.apply_listing(f, listing(f, {"x.md"}, quarter)));
  }
  EXPECT_EQ(tree.cache_size, folder_tree::kCacheBudget);
  // Everything cached is on screen: the next listing is refused and nothing goes.
  ASSERT_TRUE(tree.toggle_expanded("/r/d").value());
  ASSERT_TRUE(tree.request_load("/r/d", false));
  auto refused = tree.apply_listing("/r/d", listing("/r/d", {"y.md"}, 1));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->key(), "tree.cacheBudget");
  EXPECT_EQ(refused->args().at(0).value, "32 MiB");
  // A refusal also ends the load; otherwise the row would show as loading for good and a new
  // request would be turned down as already pending.
  EXPECT_FALSE(tree.is_loading("/r/d"));
  EXPECT_EQ(tree.cached.size(), 4u);
  // With b collapsed (and older than c's touch), b's listing is evicted first.
  ASSERT_FALSE(tree.toggle_expanded("/r/b").value());
  // The three toggles leave c collapsed like b but used more recently. Both are off screen, so age
  // decides between them.
  ASSERT_FALSE(tree.toggle_expanded("/r/c").value());
  ASSERT_TRUE(tree.toggle_expanded("/r/c").value());
  ASSERT_FALSE(tree.toggle_expanded("/r/c").value());
  EXPECT_FALSE(tree.apply_listing("/r/d", listing("/r/d", {"y.md"}, 1)));
  EXPECT_FALSE(tree.listing("/r/b"));
  // Evicting b frees a quarter of the budget, far more than the single byte needed, so eviction
  // stops before it reaches c.
  EXPECT_TRUE(tree.listing("/r/c"));
  EXPECT_TRUE(tree.listing("/r/d"));
}

TEST(FolderTree, UnchangedListingKeepsTheRowsObject) {
  FolderTree tree("/r");
  ASSERT_FALSE(tree.apply_listing("/r", listing("/r", {"a.md"})));
  // Holding the old rows keeps that object alive, so the pointer comparisons below cannot be
  // misled by a new object at the same address.
  const auto rows = tree.rows;
  const uint64_t stamp = tree.cached.at("/r").stamp;
  TreeListing again = listing("/r", {"a.md"});
  again.reuse_if_unchanged(tree.listing("/r"));
  ASSERT_TRUE(again.base);
  EXPECT_FALSE(tree.apply_listing("/r", again));
  EXPECT_EQ(tree.rows, rows);
  // The stamp still moves on, although the rows object is left as it was.
  EXPECT_GT(tree.cached.at("/r").stamp, stamp);
  // A changed listing replaces the rows.
  EXPECT_FALSE(tree.apply_listing("/r", listing("/r", {"b.md"})));
  EXPECT_NE(tree.rows, rows);
}

TEST(FolderTree, SavedOrderComesFirst) {
  FolderTree tree("/r");
  // gone.md has a place in the saved order but is not in the listing, so it produces no row. The
  // folder z has no saved place and follows the saved entries, although folders otherwise come
  // before files.
  tree.saved_order = std::make_shared<const std::map<std::string, std::vector<fs::path>>>(
      std::map<std::string, std::vector<fs::path>>{{"/r", {"/r/b.md", "/r/gone.md", "/r/a.md"}}});
  ASSERT_FALSE(tree.apply_listing("/r", listing("/r", {"z/", "a.md", "b.md"})));
  EXPECT_EQ(row_texts(tree), (std::vector<std::string>{"b.md", "a.md", "z"}));
}

TEST(FolderTree, RenameKeepsExpansionAndDropsListings) {
  FolderTree tree("/r");
  ASSERT_FALSE(tree.apply_listing("/r", listing("/r", {"a/"})));
  ASSERT_TRUE(tree.toggle_expanded("/r/a").value());
  ASSERT_FALSE(tree.apply_listing("/r/a", listing("/r/a", {"b/"})));
  ASSERT_TRUE(tree.toggle_expanded("/r/a/b").value());
  // The change reaches everything below the renamed folder: /r/a/b becomes /r/q/b and stays
  // expanded. The cached listing of /r/a is dropped, since its nodes carry the old paths.
  tree.apply_rename("/r/a", "/r/q");
  EXPECT_TRUE(tree.expanded.count("/r/q"));
  EXPECT_TRUE(tree.expanded.count("/r/q/b"));
  EXPECT_FALSE(tree.expanded.count("/r/a"));
  EXPECT_FALSE(tree.listing("/r/a"));
  // What remains is the root's listing at the default size of 1000; the dropped listing's share
  // has been given back.
  EXPECT_EQ(tree.cache_size, 1000u);
  EXPECT_EQ(tree.expanded_cost, folder_tree::expanded_cost_of("/r") + folder_tree::expanded_cost_of("/r/q") +
                                    folder_tree::expanded_cost_of("/r/q/b"));
  // Renaming the root's parent re-keys the root.
  tree.apply_rename("/", "/s");
  EXPECT_EQ(tree.root, fs::path("/s/r"));
}

TEST(FolderTree, FindFolderNodeTellsApartCase) {
  FolderTree tree("/r");
  // Both folders share the key "docs"; they keep enumeration order.
  auto entries = std::make_shared<folder_snapshot::NodeList>();
  // The entries are added in the order a real read gives, folders first and then by ascending key,
  // because listings are expected to arrive sorted.
  entries->push_back(node("/r/alpha", true));
  entries->push_back(node("/r/Docs", true));
  entries->push_back(node("/r/docs", true));
  entries->push_back(node("/r/docs.md", false));
  TreeListing l;
  l.entries = entries;
  l.size = 10;
  ASSERT_FALSE(tree.apply_listing("/r", l));
  // Matching the folded key is not enough: /r/DOCS has the key "docs" but equals neither path, so
  // nothing is found. A file is not returned either, nor a path whose parent has no listing, as
  // with /x/docs and the root itself.
  struct Case {
    fs::path path;
    std::optional<fs::path> found;
  };
  const std::vector<Case> cases = {
      {"/r/docs", fs::path("/r/docs")}, {"/r/Docs", fs::path("/r/Docs")}, {"/r/DOCS", std::nullopt},
      {"/r/docs.md", std::nullopt},    {"/r/alpha", fs::path("/r/alpha")}, {"/x/docs", std::nullopt},
      {"/r", std::nullopt},
  };
  for (const auto& c : cases) {
    auto n = tree.find_folder_node(c.path);
    EXPECT_EQ(n ? std::optional<fs::path>(n->path) : std::nullopt, c.found) << c.path;
  }
}

TEST(FolderTree, VisibilityNeedsEveryAncestor) {
  FolderTree tree("/r");
  ASSERT_FALSE(tree.apply_listing("/r", listing("/r", {"a/"})));
  ASSERT_TRUE(tree.toggle_expanded("/r/a").value());
  ASSERT_FALSE(tree.apply_listing("/r/a", listing("/r/a", {"b/"})));
  ASSERT_TRUE(tree.toggle_expanded("/r/a/b").value());
  EXPECT_TRUE(tree.is_expanded_visible("/r/a/b"));
  // Only the parent is toggled here; b stops being visible without having been collapsed itself.
  ASSERT_FALSE(tree.toggle_expanded("/r/a").value());
  EXPECT_FALSE(tree.is_expanded_visible("/r/a/b"));
  EXPECT_FALSE(tree.is_expanded_visible("/elsewhere"));
  EXPECT_EQ(tree.root_label(), "r");
  // "/" has no last component to use as a label, so the whole path is shown instead.
  EXPECT_EQ(FolderTree("/").root_label(), "/");
}

}  // namespace
}  // namespace kova
