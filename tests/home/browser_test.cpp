// The home browser: rows, the one-at-a-time folder reads and the listing cache.
#include <gtest/gtest.h>

#include "home_fixture.h"

namespace kova::test {
namespace {

using home::kListingBudget;

// The size is whatever the caller claims and is not derived from the children, so the budget tests
// can ask for megabytes without allocating them. The nodes get paths under /lib/x, whichever
// folder the listing is later applied to.
folder_snapshot::TreeListing listing_of(uint64_t size, std::vector<std::pair<std::string, bool>> children = {}) {
  folder_snapshot::NodeList nodes;
  for (auto& [name, folder] : children) {
    auto n = std::make_shared<folder_snapshot::TreeNode>();
    n->path = fs::path("/lib/x") / name;
    n->name = name;
    n->is_folder = folder;
    nodes.push_back(n);
  }
  folder_snapshot::TreeListing l;
  l.entries = std::make_shared<const folder_snapshot::NodeList>(std::move(nodes));
  l.size = size;
  return l;
}

// Each test starts with /lib published as the only folder added here. Tests that need another
// library reset world, add their entries and publish again before they make the home.
class Browser : public HomeFixture {
 protected:
  const fs::path root = "/lib";
  void SetUp() override {
    add_folder(root);
    publish();
  }
  // Applies a listing as a read started now would.
  void apply(Home& h, const fs::path& p, folder_snapshot::ReadOutcome r) {
    // Reading the generation at this moment makes the result count as current; one taken before
    // the browser was left or paths were forgotten would be late.
    h.apply_tree_listing(p, std::move(r), h.browser().generation, flag());
  }
  static std::vector<fs::path> folders(int n) {
    std::vector<fs::path> out;
    for (int i = 0; i < n; ++i) out.push_back(fs::path("/lib") / ("f" + std::to_string(i)));
    return out;
  }
};

TEST_F(Browser, RowsPutFoldersFirstInTheNavigationOnly) {
  world = {};
  add_folder("/lib", 2);
  add_recent("/a.md", 3);
  add_recent("/b.md", 1);
  publish();
  auto h = make_home();
  // A reference, not a copy, so the checks after each later publish see the new rows and
  // generations.
  const auto& b = h->browser();
  // The grid follows the opening stamps alone: /a.md (3), /lib (2), /b.md (1). The navigation
  // moves /lib to the front.
  ASSERT_EQ(b.grid_rows->size(), 3u);
  EXPECT_EQ((*b.grid_rows)[0].path, "/a.md");
  EXPECT_EQ((*b.grid_rows)[1].path, "/lib");
  EXPECT_EQ((*b.navigation_rows)[0].path, "/lib");
  EXPECT_TRUE((*b.navigation_rows)[0].folder);
  const uint64_t grid = b.grid_rows_generation, nav = b.navigation_rows_generation;
  // The same paths again: no new generation; a new order: both.
  publish();
  EXPECT_EQ(b.grid_rows_generation, grid);
  // Raises /b.md from 1 to 9, above the 3 of /a.md, which changes the order in both lists.
  world.recent[1].opened = 9;
  publish();
  EXPECT_GT(b.grid_rows_generation, grid);
  EXPECT_GT(b.navigation_rows_generation, nav);
}

TEST_F(Browser, ContainingLibraryFolder) {
  world = {};
  add_folder("/lib");
  add_folder("/lib/deep");
  add_folder("/other");
  publish();
  auto h = make_home();
  struct Case {
    fs::path path;
    std::optional<fs::path> root, containing;
  };
  // The deepest library folder wins, so /lib/deep/x.md belongs to /lib/deep and not to /lib. Whole
  // path components count, which keeps /library outside /lib. A library folder is its own root but
  // has no containing folder.
  const Case cases[] = {
      {"/lib/deep/x.md", fs::path("/lib/deep"), fs::path("/lib/deep")},
      {"/lib/x.md", fs::path("/lib"), fs::path("/lib")},
      {"/lib", fs::path("/lib"), std::nullopt},
      {"/library/x.md", std::nullopt, std::nullopt},
      {"/elsewhere.md", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(home::root_for_path(c.path, *h->library_state()), c.root);
    EXPECT_EQ(h->containing_library_folder(c.path), c.containing);
  }
}

TEST_F(Browser, ForcedRequestDuringARead_ReadsAgainAfterwards) {
  world = {};
  const fs::path f = files.path();
  doc("a.md");
  add_folder(f);
  publish();
  auto h = make_home();
  h->apply_visible_items({f}, {});
  app.foreground().run_until_idle();  // the next frame asks; the read waits on the pool
  ASSERT_TRUE(h->browser().load_running());
  h->request_folder_listing(f, true);
  // The forced request is not queued beside the running read of the same folder. It shows only
  // after settling, where the revision of 2 stands for two applied listings.
  EXPECT_TRUE(h->browser().load_queue.empty());
  settle();
  EXPECT_EQ(h->browser().listing_revision, 2u);
  EXPECT_FALSE(h->browser().listings.at(f).stale);

  // Fresh: an unforced request does nothing; a forced one marks it stale and reads.
  h->request_folder_listing(f, false);
  EXPECT_FALSE(h->browser().load_running());
  h->request_folder_listing(f, true);
  // The old listing stays in place, marked stale, while the new read runs.
  EXPECT_TRUE(h->browser().listings.at(f).stale);
  EXPECT_TRUE(h->browser().load_running());
  settle();
  EXPECT_EQ(h->browser().listing_revision, 3u);
}

TEST_F(Browser, QueueHoldsAtMost128) {
  auto h = make_home();
  // 131 folders are one for the running read, 128 for the queue and two too many: f129 and f130
  // find no place. Nothing is settled in between, so f0 keeps its read and no place comes free.
  const auto all = folders(131);
  h->apply_visible_items(all, {});
  for (const auto& f : all) h->request_folder_listing(f, false);
  EXPECT_TRUE(h->browser().load_running());  // f0
  EXPECT_EQ(h->browser().load_queue.size(), 128u);
  EXPECT_FALSE(h->browser().is_load_pending(all[130]));
}

TEST_F(Browser, AFolderScrolledAwayIsNeverRead) {
  world = {};
  const fs::path one = files.path() / "one", two = files.path() / "two";
  doc("one/a.md");
  doc("two/b.md");
  add_folder(one);
  add_folder(two);
  publish();
  auto h = make_home();
  h->apply_visible_items({one, two}, {});
  app.foreground().run_until_idle();
  ASSERT_TRUE(h->browser().load_running());
  const fs::path running = h->browser().active_load->first;
  // Path and flag are copied before the folders scroll away, so the cancellation can still be
  // checked whatever becomes of active_load.
  const auto running_flag = h->browser().active_load->second;
  // The test does not rely on which of the two folders is read first.
  const fs::path queued = running == one ? two : one;
  ASSERT_TRUE(h->browser().is_load_pending(queued));
  // Both scroll away: the read is cancelled and the queued one dropped.
  h->apply_visible_items({}, {});
  EXPECT_TRUE(running_flag->load());
  EXPECT_FALSE(h->browser().is_load_pending(queued));
  settle();
  EXPECT_TRUE(h->browser().listings.empty());
}

TEST_F(Browser, ListingBudgetIsSixteenMebibytesWithTheCharge) {
  struct Case {
    uint64_t size;
    bool accepted;
  };
  // The visible listing's 116 bytes stay whatever comes.
  const Case cases[] = {{kListingBudget - 16 - 116, true},
                        {kListingBudget - 15 - 116, false},
                        {kListingBudget - 15, false},
                        {UINT64_MAX, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    auto h = make_home();
    const auto small = folders(3);
    h->apply_visible_items({small[0]}, {});
    apply(*h, small[0], listing_of(100));  // visible: stays
    apply(*h, small[1], listing_of(100));  // invisible: may go
    apply(*h, small[2], listing_of(c.size));
    EXPECT_EQ(h->browser().listings.contains(small[2]), c.accepted);
    EXPECT_TRUE(h->browser().listings.contains(small[0]));
    EXPECT_LE(h->browser().listing_bytes, kListingBudget);
    if (!c.accepted) {
      ASSERT_TRUE(h->browser().tree_notice);
      // A refusal is not silent: the user gets a notice, and the folder is recorded among the
      // failed loads.
      EXPECT_EQ(h->browser().tree_notice->key(), "tree.cacheBudget");
      EXPECT_TRUE(h->browser().failed_loads.contains(small[2]));
    }
  }
}

TEST_F(Browser, With128ListingsANewOneEvictsAnInvisibleOneOrIsRefused) {
  const auto all = folders(129);
  const std::vector<fs::path> first(all.begin(), all.begin() + 128);
  struct Case {
    const char* name;
    bool all_visible;
    fs::path path;
    bool accepted;
    size_t count;
  };
  // A replacement needs no additional place, so it is accepted even when every listing is visible.
  // A new folder needs one of the 128 places, and only an invisible listing may give it up.
  const Case cases[] = {
      {"replacement", true, all[5], true, 128},
      {"new, one invisible", false, all[128], true, 128},
      {"new, all visible", true, all[128], false, 128},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = make_home();
    for (const auto& f : first) apply(*h, f, listing_of(10));
    std::vector<fs::path> shown = first;
    // Leaves f127 as the only listing that may be evicted.
    if (!c.all_visible) shown.pop_back();
    h->apply_visible_items(shown, {});
    apply(*h, c.path, listing_of(20));
    EXPECT_EQ(h->browser().listings.size(), c.count);
    EXPECT_EQ(h->browser().listings.contains(c.path), c.accepted);
    if (c.accepted && c.path == all[128]) EXPECT_FALSE(h->browser().listings.contains(first.back()));
    for (const auto& f : shown) EXPECT_TRUE(h->browser().listings.contains(f));
    // Each listing costs 10 + 16 bytes, so 128 of them make 3328. An accepted one of size 20 takes
    // the place of one of size 10, which gives 3338.
    EXPECT_EQ(h->browser().listing_bytes, 10 * 128 + 16 * 128 + (c.accepted ? 10 : 0));
  }
}

TEST_F(Browser, LateResultsChangeNothing) {
  enum class After { Leaving, Forgetting, Cancel };
  for (After after : {After::Leaving, After::Forgetting, After::Cancel}) {
    SCOPED_TRACE(static_cast<int>(after));
    world = {};
    const fs::path f = files.path() / "f";
    doc("f/a.md");
    add_folder(f);
    publish();
    auto h = make_home();
    h->apply_visible_items({f}, {});
    app.foreground().run_until_idle();
    ASSERT_TRUE(h->browser().load_running());
    const auto generation = h->browser().generation;
    // Leaving and forgetting raise the generation, while the third way only sets the read's cancel
    // flag. Each of the two signals must therefore be enough to discard the result.
    if (after == After::Leaving) h->set_active(false);
    if (after == After::Forgetting) h->forget_browser_paths({f});
    if (after == After::Cancel) h->browser().active_load->second->store(true);
    // The read itself still runs to its end.
    app.blocking().run_until_idle();
    app.foreground().run_until_idle();
    EXPECT_TRUE(h->browser().listings.empty());
    if (after != After::Cancel) EXPECT_GT(h->browser().generation, generation);
  }
}

TEST_F(Browser, DocumentCountIsCappedAtThree) {
  struct Case {
    std::vector<std::pair<std::string, bool>> children;
    uint64_t count;
    std::optional<std::string> first;
  };
  // Folders are neither counted nor taken as the first document. Counting ends at three, so five
  // documents also give 3.
  const Case cases[] = {
      {{{"sub", true}, {"more", true}}, 0, std::nullopt},
      {{{"sub", true}, {"a.md", false}, {"b.md", false}}, 2, "a.md"},
      {{{"a.md", false}, {"b.md", false}, {"c.md", false}}, 3, "a.md"},
      {{{"a.md", false}, {"b.md", false}, {"c.md", false}, {"d.md", false}, {"e.md", false}}, 3, "a.md"},
  };
  for (const auto& c : cases) {
    auto h = make_home();
    apply(*h, "/lib/x", listing_of(50, c.children));
    const auto& l = h->browser().listings.at("/lib/x");
    EXPECT_EQ(l.document_count, c.count);
    // 50 + 16: the charge follows the listing's stated size, not the number of children.
    EXPECT_EQ(l.charge, 66u);
    EXPECT_EQ(l.first_document ? std::optional<std::string>(l.first_document->name) : std::nullopt, c.first);
  }
}

TEST_F(Browser, ForgettingPathsDropsTheirListingsAndPreviews) {
  auto h = make_home();
  apply(*h, "/lib/a", listing_of(10));
  apply(*h, "/lib/a/b", listing_of(10));
  apply(*h, "/lib/c", listing_of(10));
  h->apply_visible_items({}, {"/lib/a/x.md", "/lib/c/y.md"});
  store(*h, "/lib/a/x.md");
  store(*h, "/lib/c/y.md");
  // Forgetting a folder also covers everything below it, so /lib/a/b and the preview of
  // /lib/a/x.md go too. What remains is charged 10 + 16 = 26 bytes.
  h->forget_browser_paths({"/lib/a"});
  EXPECT_FALSE(h->browser().listings.contains("/lib/a"));
  EXPECT_FALSE(h->browser().listings.contains("/lib/a/b"));
  EXPECT_TRUE(h->browser().listings.contains("/lib/c"));
  EXPECT_EQ(h->browser().listing_bytes, 26u);
  EXPECT_FALSE(h->previews().contains("/lib/a/x.md"));
  EXPECT_TRUE(h->previews().contains("/lib/c/y.md"));
}

TEST_F(Browser, AReadFailureIsShownAndNotRetriedUnforced) {
  world = {};
  // The folder is never created up to here, so the read itself fails although its parent is in the
  // library.
  const fs::path f = files.path() / "missing";
  add_folder(files.path());
  publish();
  auto h = make_home();
  h->apply_visible_items({f}, {});
  settle();
  ASSERT_TRUE(h->browser().tree_notice);
  EXPECT_EQ(h->browser().tree_notice->key(), "tree.readDirectory");
  EXPECT_TRUE(h->browser().failed_loads.contains(f));
  // The recorded failure blocks unforced requests; otherwise an unreadable folder could be read
  // again and again. A forced request gets past it, and succeeds now that the folder exists.
  h->request_folder_listing(f, false);
  EXPECT_FALSE(h->browser().load_running());
  fs::create_directories(f);
  h->request_folder_listing(f, true);
  settle();
  EXPECT_TRUE(h->browser().listings.contains(f));
}

}  // namespace
}  // namespace kova::test
