// Visible items and the preview cache: targets, stamps, fades, eviction and late results.
#include <gtest/gtest.h>

#include "home/grid_cell.h"
#include "home_fixture.h"

namespace kova::test {
namespace {

// Path helpers over the shared home fixture. The paths are only names: a test that needs a real
// file makes it with doc(), while tests that hand results in through store() or finish_preview()
// need none on disk.
class Previews : public HomeFixture {
 protected:
  // Adding 100 keeps the names at three digits, so text order and index order agree: p(0) is
  // d100.md and p(36) is d136.md.
  fs::path p(int i) { return files.path() / ("d" + std::to_string(100 + i) + ".md"); }
  // The upper bound is left out: range(0, 36) runs from p(0) to p(35), which is 36 paths.
  std::vector<fs::path> range(int from, int to) {
    std::vector<fs::path> out;
    for (int i = from; i < to; ++i) out.push_back(p(i));
    return out;
  }
};

TEST_F(Previews, FortyVisibleDocumentsGiveTheFirst36Targets) {
  auto h = make_home();
  h->apply_visible_items({}, range(0, 40));
  EXPECT_EQ(h->preview_targets(), range(0, 36));
}

TEST_F(Previews, AFoldersFirstDocumentIsATargetOnceItsListingIsCached) {
  const fs::path folder = files.path() / "f";
  const fs::path first = doc("f/a.md");
  doc("f/b.md");
  add_folder(folder);
  publish();
  auto h = make_home();
  h->apply_visible_items({folder}, {p(0)});
  // The folder's listing is not cached during its first pass, so only the plain document can be a
  // target yet.
  EXPECT_EQ(h->preview_targets(), std::vector<fs::path>{p(0)});
  // The foreground queue is drained on both sides of the blocking one, so that work can be handed
  // over, run, and have its result taken back. The listing has to be cached after these three
  // steps.
  app.foreground().run_until_idle();
  app.blocking().run_until_idle();
  app.foreground().run_until_idle();
  ASSERT_TRUE(h->browser().listings.contains(folder));
  // A cached listing alone is not enough for this check: the pass is repeated so that targets are
  // worked out with it. The folder's first document comes after the plain documents, although
  // folders are the first argument.
  h->apply_visible_items({folder}, {p(0)});
  EXPECT_EQ(h->preview_targets(), (std::vector<fs::path>{p(0), first}));
}

TEST_F(Previews, FadesRunUnlessMotionIsReduced) {
  for (bool reduced : {false, true}) {
    SCOPED_TRACE(reduced);
    auto h = make_home();
    h->apply_visible_items({}, {p(0)});
    store(*h, p(0));
    ASSERT_TRUE(h->previews().at(p(0)).fade_start);  // a first preview fades in
    h->set_reduce_motion_override(reduced);
    // Earlier steps may have asked for frames too, so the later checks compare against this
    // baseline and not against zero.
    const auto frames = h->frames_requested();
    h->apply_visible_items({}, {p(0)});
    // A pass during a running fade asks for one more frame to carry it on. With reduced motion it
    // asks for none and also clears the mark that was set before the override.
    EXPECT_EQ(h->frames_requested(), frames + (reduced ? 0 : 1));
    EXPECT_EQ(h->previews().at(p(0)).fade_start.has_value(), !reduced);
    // Once the fade has run, the mark goes and no frame is asked.
    app.clock().set(app.clock().now() + std::chrono::milliseconds(140));
    h->apply_visible_items({}, {p(0)});
    EXPECT_FALSE(h->previews().at(p(0)).fade_start);
    h->apply_visible_items({}, {p(0)});
    // The total is still the one frame from the pass made during the fade, so neither pass after
    // the 140 ms step added another.
    EXPECT_EQ(h->frames_requested(), frames + (reduced ? 0 : 1));
  }
  // Here the override is in place before the result arrives, so the fade mark must never be set,
  // whereas the loop above covers one that is already there.
  auto h = make_home();
  h->set_reduce_motion_override(true);
  h->apply_visible_items({}, {p(0)});
  store(*h, p(0));
  EXPECT_FALSE(h->previews().at(p(0)).fade_start);
}

TEST_F(Previews, TheDraggedRowKeepsItsCardStateOffScreen) {
  auto h = make_home();
  h->card_states[p(0)] = {};
  h->card_states[p(1)] = {};
  h->card_states[p(2)] = {};
  h->drag_source = p(1);
  // A pass drops the card states of documents that are out of view, except the drag source. p(0)
  // goes, p(1) stays because it is being dragged, and p(2) stays because it is visible.
  h->apply_visible_items({}, {p(2)});
  EXPECT_FALSE(h->card_states.contains(p(0)));
  EXPECT_TRUE(h->card_states.contains(p(1)));
  EXPECT_TRUE(h->card_states.contains(p(2)));
}

TEST_F(Previews, DroppedResults) {
  enum class Why { ScrolledAway, ThemeChanged, Cancelled, Left };
  for (Why why : {Why::ScrolledAway, Why::ThemeChanged, Why::Cancelled, Why::Left}) {
    SCOPED_TRACE(static_cast<int>(why));
    const fs::path d = doc("a.md");
    auto h = make_home();
    h->apply_visible_items({}, {d});
    app.foreground().run_until_idle();
    // The job has to be under way before the reason to drop it occurs; otherwise the test would
    // pass without any late result to reject.
    ASSERT_TRUE(h->preview_job());
    if (why == Why::ScrolledAway) h->apply_visible_items({}, {p(1)});
    if (why == Why::ThemeChanged) {
      h->set_preview_style(thumbnail::preview_style(Theme::builtin(true), "en-US"));
      // The same document is shown again, so the changed style is the only thing that can make the
      // running job's result unwanted.
      h->apply_visible_items({}, {d});
    }
    // The job's second member points to its cancel flag. Setting it directly tests the flag alone,
    // with the document still visible and the style unchanged.
    if (why == Why::Cancelled) h->preview_job()->second->store(true);
    if (why == Why::Left) h->set_active(false);
    app.blocking().run_until_idle();
    app.foreground().run_until_idle();
    // A dropped result must leave neither an entry nor a byte charge, or the budget would count
    // images that nobody holds.
    EXPECT_FALSE(h->previews().contains(d));
    EXPECT_EQ(h->preview_bytes(), 0u);
  }
}

TEST_F(Previews, AScrolledAwayCardGetsAJobWhenItComesBack) {
  const fs::path d = doc("a.md", "# Alpha\n");
  auto h = make_home();
  h->apply_visible_items({}, {d});
  app.foreground().run_until_idle();
  // The empty pass takes the card away while its job is out. The result is then dropped, and
  // dropping it must not mark the document as done, since the later pass has to start a new job.
  h->apply_visible_items({}, {});
  settle();
  EXPECT_FALSE(h->previews().contains(d));
  h->apply_visible_items({}, {d});
  settle();
  ASSERT_TRUE(h->previews().contains(d));
  EXPECT_EQ(*std::get<home::PreviewEntry::Ready>(h->previews().at(d).state).title, "Alpha");
}

TEST_F(Previews, A37thReadyPreviewEvictsTheSmallestStamp) {
  auto h = make_home();
  h->apply_visible_items({}, range(0, 36));
  for (const auto& d : range(0, 36)) store(*h, d);
  EXPECT_EQ(h->previews().size(), 36u);
  EXPECT_LE(h->preview_bytes(), home::kPreviewBudget);
  // p(0) scrolls away; p(36) comes in.
  auto shown = range(1, 37);
  // This pass shows p(1) to p(36), leaving p(0) as the one ready preview out of view. Storing
  // p(36) would make 37, so p(0) has to go.
  h->apply_visible_items({}, shown);
  store(*h, p(36));
  EXPECT_EQ(h->previews().size(), 36u);
  EXPECT_FALSE(h->previews().contains(p(0)));
  EXPECT_TRUE(h->previews().contains(p(36)));
  // Each preview is charged its image bytes plus 1 and 64 for its texts. The sum is for 36
  // previews, so the evicted one's charge must have been taken off.
  EXPECT_EQ(h->preview_bytes(), 36 * (home::kPreviewImageBytes + 1 + 64));
}

TEST_F(Previews, UnchangedKeepsImageStampAndFade) {
  auto h = make_home();
  h->apply_visible_items({}, {p(0)});
  store(*h, p(0));
  h->refresh();  // every preview stale
  const auto& before = h->previews().at(p(0));
  ASSERT_TRUE(before.stale);
  // These are copies, because before refers to the live entry and finish_preview may change it.
  // Comparing through the reference afterwards would compare the entry with itself.
  const auto image = std::get<home::PreviewEntry::Ready>(before.state).image;
  const auto stamp = before.stamp;
  const auto fade = before.fade_start;
  h->finish_preview(p(0), thumbnail::Unchanged{}, h->preview_style(), flag());
  const auto& after = h->previews().at(p(0));
  EXPECT_FALSE(after.stale);
  EXPECT_EQ(std::get<home::PreviewEntry::Ready>(after.state).image, image);
  EXPECT_EQ(after.stamp, stamp);
  EXPECT_EQ(after.fade_start, fade);
}

TEST_F(Previews, ARemadePreviewDoesNotFadeIn) {
  auto h = make_home();
  h->apply_visible_items({}, {p(0)});
  store(*h, p(0), "one");
  ASSERT_TRUE(h->previews().at(p(0)).fade_start);
  h->finish_preview(p(0), ready("two", std::string(64, 'b')), h->preview_style(), flag());
  EXPECT_FALSE(h->previews().at(p(0)).fade_start);
  // The new charge replaces the old one: one image, 3 bytes for the title "two" and 64 for the
  // second text. Adding without subtracting would give about twice that.
  EXPECT_EQ(h->preview_bytes(), home::kPreviewImageBytes + 3 + 64);
}

TEST_F(Previews, AFileTurnedFolderFailsWithNotFile) {
  const fs::path d = files.path() / "was.md";
  // A directory is made under a document's name, so the path exists but the load cannot read it as
  // a file. That gives preview.notFile as the cause inside preview.failed.
  fs::create_directories(d);
  auto h = make_home();
  h->apply_visible_items({}, {d});
  settle();
  ASSERT_TRUE(h->previews().contains(d));
  const auto* failed = std::get_if<LocalizedMessage>(&h->previews().at(d).state);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->key(), "preview.failed");
  ASSERT_TRUE(failed->cause());
  EXPECT_EQ(failed->cause()->key(), "preview.notFile");
  EXPECT_EQ(h->preview_bytes(), 0u);
  // Failed entries are not tried again by the next pass.
  h->apply_visible_items({}, {d});
  app.foreground().run_until_idle();
  EXPECT_FALSE(h->preview_running());
}

TEST_F(Previews, RefreshChecksEveryShownCardsFile) {
  const fs::path deleted = doc("deleted.md");
  const fs::path renamed = doc("renamed.md");
  const fs::path moved = doc("moved.md");
  const fs::path kept = doc("kept.md");
  const std::vector<fs::path> shown{deleted, renamed, moved, kept};
  for (const auto& d : shown) add_recent(d);
  publish();
  auto h = make_home();
  h->apply_visible_items({}, shown);
  settle();
  // All four previews must be ready first, so that the failures below come from the check after
  // refresh and not from the first load.
  for (const auto& d : shown) ASSERT_TRUE(h->previews().at(d).ready()) << d;
  fs::remove(deleted);
  fs::rename(renamed, files.path() / "renamed-away.md");
  fs::create_directories(files.path() / "elsewhere");
  fs::rename(moved, files.path() / "elsewhere" / "moved.md");
  // Refresh marks the previews stale, and the next pass then checks their files again. Without
  // both steps the old ready previews would simply stay.
  h->refresh();
  h->apply_visible_items({}, shown);
  settle();
  for (const auto& d : {deleted, renamed, moved}) {
    SCOPED_TRACE(d);
    const auto& entry = h->previews().at(d);
    const auto* failed = std::get_if<LocalizedMessage>(&entry.state);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->key(), "preview.failed");
    EXPECT_TRUE(entry.missing);
    const auto model = home::document_card_model(*h, d, app.clock().now(), true, "en-US");
    // Finding the prefix at position 0 makes this a starts-with test. A missing error becomes an
    // empty text, which does not match, so it fails the check.
    EXPECT_EQ(model.preview_error.value_or("").rfind("Preview unavailable: ", 0), 0u);
    EXPECT_EQ(model.action_label, "Remove entry");
  }
  EXPECT_TRUE(h->previews().at(kept).ready());
  EXPECT_FALSE(h->previews().at(kept).stale);
  EXPECT_EQ(home::document_card_model(*h, kept, app.clock().now(), true, "en-US").action_label, "Open document");
  // A click on a card whose file is gone removes its entry; on the others it opens.
  std::vector<home::HomeEvent> events;
  h->set_event_handler([&](const home::HomeEvent& e) { events.push_back(e); });
  // Requests recorded during the setup are cleared, so the single one expected below can only come
  // from the two clicks.
  requests.clear();
  h->activate_document_card(deleted);
  h->activate_document_card(kept);
  settle();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, library::LibraryRequest::Kind::RemoveEntry);
  EXPECT_EQ(requests[0].path, deleted);
  EXPECT_FALSE(requests[0].folder);
  ASSERT_EQ(events.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<home::OpenPath>(events[0]));
  EXPECT_EQ(std::get<home::OpenPath>(events[0]).path, kept);
}

TEST_F(Previews, DroppingTheHomeDuringAJobStoresNothing) {
  const fs::path d = doc("a.md");
  auto h = make_home();
  h->apply_visible_items({}, {d});
  app.foreground().run_until_idle();
  ASSERT_TRUE(h->preview_running());
  // The home is destroyed while its job is still out. Settling then delivers a result whose owner
  // is gone, and the test passes if that does no harm.
  h.reset();
  settle();  // the load ends; its result has nowhere to go
  SUCCEED();
}

}  // namespace
}  // namespace kova::test
