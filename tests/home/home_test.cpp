// The home screen's model: activity, library notifications, folder listings, visible items
// and the preview cache, stepped through manual executors.
#include <gtest/gtest.h>

#include "home_fixture.h"

namespace kova::test {
namespace {

using home::kListingBudget;

// Tests that need library data fill world, publish it, build a Home and report which cards are
// visible. Work the model queues waits on the executors until the test pumps them, so a test can
// look at the state between a request and its result. The cases follow previews and listings from
// being asked for, through going stale or being cancelled, to being dropped.
TEST_F(HomeFixture, StartsActiveOnlyWhenOpenedWithoutPaths) {
  EXPECT_TRUE(make_home(true)->active());
  EXPECT_FALSE(make_home(false)->active());
}

TEST_F(HomeFixture, ShowingTwiceRefreshesOnce) {
  auto h = make_home(false);
  h->set_active(true);
  h->set_active(true);
  // The second call finds the model already active, so neither this count nor the fixture's own
  // goes past one.
  EXPECT_EQ(h->refresh_count(), 1u);
  settle();
  EXPECT_EQ(refreshes, 1);
}

TEST_F(HomeFixture, LeavingFreesEverythingAndShowingReloads) {
  const fs::path folder = files.path() / "notes";
  doc("notes/a.md");
  const fs::path b = doc("b.md", "# Bee\n");
  add_folder(folder, 2);
  add_recent(b, 1);
  publish();
  auto h = make_home();
  h->apply_visible_items({folder}, {b});
  settle();
  // The folder's first document is known only once its listing has been read, so a second pass
  // over the same items is needed to get its preview.
  h->apply_visible_items({folder}, {b});
  settle();
  ASSERT_EQ(h->browser().listings.size(), 1u);
  ASSERT_EQ(h->previews().size(), 2u);  // b and the folder's first document
  // Indexing inserts an entry, giving the later emptiness check something to clear.
  h->card_states[b] = {};

  h->set_active(false);
  EXPECT_EQ(h->preview_bytes(), 0u);
  EXPECT_TRUE(h->previews().empty());
  EXPECT_TRUE(h->browser().listings.empty());
  EXPECT_EQ(h->browser().listing_bytes, 0u);
  EXPECT_TRUE(h->browser().grid_rows->empty());
  EXPECT_TRUE(h->visible_folders().empty());
  EXPECT_TRUE(h->card_states.empty());
  // Hidden, nothing is read even when asked.
  h->request_folder_listing(folder, true);
  settle();
  EXPECT_TRUE(h->browser().listings.empty());

  const int before = refreshes;
  h->set_active(true);
  // The rows, one for the folder and one for b, are back before anything settles; the listing
  // returns only after the visible items are reported again.
  EXPECT_EQ(h->browser().grid_rows->size(), 2u);
  h->apply_visible_items({folder}, {b});
  settle();
  EXPECT_EQ(refreshes, before + 1);
  EXPECT_EQ(h->browser().listings.size(), 1u);
}

TEST_F(HomeFixture, SameSnapshotOnlyRedrawsButResetsFavouriteOverrides) {
  const fs::path a = files.path() / "a.md", b = doc("b.md");
  add_recent(a, 2);
  add_recent(b, 1);
  publish();
  auto h = make_home();
  h->apply_visible_items({}, {a});
  store(*h, a);
  // A new stamp for a: its preview is stale.
  world.recent[0].opened = 5;
  publish();
  ASSERT_TRUE(h->previews().at(a).stale);
  // A job for b waits on the pool.
  h->apply_visible_items({}, {a, b});
  // Pumping the foreground alone leaves b's job unfinished, so its cancel flag can still be
  // watched.
  app.foreground().run_until_idle();
  ASSERT_TRUE(h->preview_job());
  const auto job_flag = h->preview_job()->second;
  h->card_states[a].favorite_override = 1;

  lib->notify();
  app.foreground().run_until_idle();
  EXPECT_TRUE(h->previews().at(a).stale);
  EXPECT_FALSE(job_flag->load());
  // The override moves from 1 to 2 although the snapshot is the same, while the stale mark and the
  // running job are left alone.
  EXPECT_EQ(h->card_states[a].favorite_override, 2);
}

TEST_F(HomeFixture, NotificationEvictsOrMarksPreviewsOfChangedDocuments) {
  // opened is a's stamp in the second snapshot, where 1 means no change; kept and stale are the
  // expected results.
  struct Case {
    const char* name;
    uint64_t opened;
    bool saved, removed;
    bool kept, stale;
  };
  const Case cases[] = {
      {"unchanged", 1, false, false, true, false},
      {"reopened", 2, false, false, true, true},
      {"saved", 1, true, false, true, true},
      {"removed", 1, false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world = {};
    const fs::path a = files.path() / "a.md", other = files.path() / "dir/first.md";
    add_recent(a, 1);
    add_recent(files.path() / "z.md", 1);
    publish();
    auto h = make_home();
    h->apply_visible_items({}, {a, other});
    store(*h, a);
    store(*h, other);  // a folder card's document: in no recent list
    // Rebuilding the list swaps z.md for y.md, so even "unchanged" goes through the
    // changed-snapshot path with a's own entry intact.
    world.recent.clear();
    if (!c.removed) add_recent(a, c.opened);
    add_recent(files.path() / "y.md", 1);  // the snapshot changes either way
    // In the "saved" case the stamp stays 1, so only the path passed here can make the preview
    // stale.
    publish(c.saved ? std::optional<fs::path>(a) : std::nullopt);
    EXPECT_EQ(h->previews().contains(a), c.kept);
    // at() throws for a missing key, so staleness is checked only for a kept preview.
    if (c.kept) EXPECT_EQ(h->previews().at(a).stale, c.stale);
    ASSERT_TRUE(h->previews().contains(other));
    EXPECT_FALSE(h->previews().at(other).stale);
  }
}

TEST_F(HomeFixture, NotificationCancelsTheJobOfAChangedDocument) {
  const fs::path a = doc("a.md");
  add_recent(a, 1);
  publish();
  auto h = make_home();
  h->apply_visible_items({}, {a});
  app.foreground().run_until_idle();
  ASSERT_TRUE(h->preview_job());
  // Held separately so the flag can still be read after the model lets go of the job.
  const auto job_flag = h->preview_job()->second;
  publish(a);  // saved meanwhile
  EXPECT_TRUE(job_flag->load());
  settle();
  EXPECT_FALSE(h->previews().contains(a));  // dropped; the next layout pass asks again
  h->apply_visible_items({}, {a});
  settle();
  EXPECT_TRUE(h->previews().contains(a));
}

TEST_F(HomeFixture, FavoriteFolderUnavailableShowsTheDisplayPath) {
  const std::string text = home::favorite_folder_unavailable_message("/notes/old");
  EXPECT_NE(text.find("/notes/old"), std::string::npos) << text;
  // A leftover placeholder would mean the path was not substituted.
  EXPECT_EQ(text.find("{path}"), std::string::npos);
}

}  // namespace
}  // namespace kova::test
