// Saved layouts: the store's merge, trim and write rules and the normalisation of a layout.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "framework/app.h"
#include "framework/executor.h"

#include "comparison/layout_store.h"
#include "i18n/interface_texts.h"
#include "temp_dir.h"

using namespace kova;
namespace fs = std::filesystem;
using SavedMode = records::EditorMode;
using LayoutPair = records::Pair;
using records::SavedDocument;
using records::SavedLayout;

namespace {

std::string layout_text(const LocalizedMessage& m) {
  return i18n_message::render(m, i18n::interface_language());
}

SavedDocument saved_doc(std::optional<fs::path> path, std::string session, SavedMode mode = SavedMode::Semantic) {
  SavedDocument d;
  d.path = std::move(path);
  d.session = std::move(session);
  d.mode = mode;
  return d;
}

// Documents get the ids 1 to n, each with its own path, session and single item, so two calls with
// the same arguments compare equal. With 0 documents the layout has neither items nor a folder,
// which save_windows takes as a removal.
SavedLayout layout_with(uint64_t id, size_t documents) {
  SavedLayout l;
  l.id = id;
  for (uint64_t i = 1; i <= documents; ++i) {
    l.documents[i] = saved_doc(fs::path("/d/" + std::to_string(i) + ".md"), "s" + std::to_string(i));
    l.items.emplace_back(i);
  }
  return l;
}

class LayoutStoreTest : public ::testing::Test {
 protected:
  comparison::LayoutStore store() {
    comparison::LayoutStore s;
    s.path = dir_ / "kova-tab-layouts-v1.json";
    // Every store of the test has ended its writes before the next store or the folder's
    // removal: two stores never write one file in the application.
    comparison::set_layout_write_hook(s, {});
    // The queue is shared, so the fixture can still wait for its writes after the test's store has
    // been destroyed.
    queues_.push_back(s.writes);
    return s;
  }
  // wait_for_layout_writes takes a store, so an empty one is made for each queue just to carry it.
  // Queues that are already idle do no harm here.
  void settle_writes() {
    for (auto& q : queues_) {
      comparison::LayoutStore waiting;
      waiting.writes = q;
      comparison::wait_for_layout_writes(waiting);
    }
  }
  // TearDown runs before the members are destroyed, so the folder still exists while the last
  // writes finish.
  void TearDown() override { settle_writes(); }
  // Waits first, so the result is the last accepted book and not one from the middle of a row of
  // saves. A book that does not parse fails the test and comes back empty.
  records::LayoutBook on_disk(const comparison::LayoutStore& s) const {
    comparison::wait_for_layout_writes(s);
    auto book = records::from_json<records::LayoutBook>(test::read_file(s.path));
    EXPECT_TRUE(book.ok());
    return book.ok() ? *book : records::LayoutBook{};
  }
  test::TempDir dir_{"kova-layouts"};
  std::vector<std::shared_ptr<comparison::LayoutWriteQueue>> queues_;
};

TEST_F(LayoutStoreTest, SavingMergesByIdAndWritesOnlyChanges) {
  auto s = store();
  ASSERT_FALSE(comparison::save_windows(s, {layout_with(1, 2), layout_with(2, 1)}));
  EXPECT_EQ(on_disk(s).windows.size(), 2u);
  // The same layouts again write nothing.
  comparison::wait_for_layout_writes(s);
  // With the file gone, even a write of identical content would show, because the file would
  // appear again.
  fs::remove(s.path);
  ASSERT_FALSE(comparison::save_windows(s, {layout_with(2, 1)}));
  comparison::wait_for_layout_writes(s);
  EXPECT_FALSE(fs::exists(s.path));
  // A changed layout moves to the end; one without items or folder only goes.
  ASSERT_FALSE(comparison::save_windows(s, {layout_with(1, 3)}));
  // Layout 2 was not in this save but stays in the book: saving merges by id and does not replace
  // the whole list. The order is now 2, 1.
  ASSERT_EQ(on_disk(s).windows.size(), 2u);
  EXPECT_EQ(on_disk(s).windows.back(), layout_with(1, 3));
  // Layout 2 comes with no documents, so its stored entry is removed and only layout 1 is left.
  ASSERT_FALSE(comparison::save_windows(s, {layout_with(2, 0)}));
  EXPECT_EQ(on_disk(s).windows, std::vector<SavedLayout>{layout_with(1, 3)});
  EXPECT_EQ(s.book, on_disk(s));
}

TEST_F(LayoutStoreTest, RefusalsLeaveTheStoreAndTheFileAsTheyWere) {
  struct Case {
    const char* name;
    std::vector<SavedLayout> layouts;
    bool load_error;
    std::string message;
  } cases[] = {
      {"512 documents", {layout_with(9, comparison::kLayoutDocumentLimit)}, false, ""},
      {"513 documents",
       {layout_with(9, comparison::kLayoutDocumentLimit + 1)},
       false,
       layout_text(LocalizedMessage::make("layout.documentLimit").with_arg("count", "512"))},
      {"unreadable at start",
       {layout_with(9, 1)},
       true,
       layout_text(LocalizedMessage::with_cause("layout.readFailed", LocalizedMessage::make("layout.tooLarge")))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row writes the same file, so the last row's queue has to be idle before a new store
    // starts on it.
    settle_writes();
    auto s = store();
    // Gives the store and the file a known content, against which a refusal can be checked.
    ASSERT_FALSE(comparison::save_windows(s, {layout_with(1, 1)}));
    if (c.load_error) {
      // Set only after the first save, which would otherwise be refused as well.
      s.load_error = LocalizedMessage::with_cause("layout.readFailed", LocalizedMessage::make("layout.tooLarge"));
    }
    const auto before = s.book;
    auto error = comparison::save_windows(s, c.layouts);
    // An empty message stands for success. The document limit is inclusive: 512 documents are
    // saved and 513 are refused.
    EXPECT_EQ(error ? layout_text(*error) : "", c.message);
    if (!c.message.empty()) {
      // A refusal must come before the merge. If the book changed first, the next good save would
      // write out the layouts that were turned down.
      EXPECT_EQ(s.book, before);
      EXPECT_EQ(on_disk(s), before);
    }
  }
}

TEST_F(LayoutStoreTest, OnlyTheOldestClosedLayoutsAreTrimmed) {
  auto s = store();
  QObject live;
  // A layout counts as open while its entry points to a living QObject, so one object can serve
  // for all three.
  for (uint64_t id = 1; id <= 3; ++id) s.open[id] = &live;
  std::vector<SavedLayout> all;
  // With a closed limit of 16 this makes 20 layouts: 3 open ones, 16 closed ones that fit and one
  // too many.
  for (uint64_t id = 1; id <= 3 + comparison::kClosedLayoutLimit + 1; ++id) all.push_back(layout_with(id, 1));
  ASSERT_FALSE(comparison::save_windows(s, all));
  std::vector<uint64_t> ids;
  for (const auto& l : s.book.windows) ids.push_back(l.id);
  // Three open layouts and the newest sixteen closed ones: closed layout 4 went.
  ASSERT_EQ(ids.size(), 3 + comparison::kClosedLayoutLimit);
  // Layouts 1 to 3 are older than 4 but open, so they neither go nor use up the closed limit. The
  // kept ones stay in their order.
  EXPECT_EQ(std::vector<uint64_t>(ids.begin(), ids.begin() + 4), (std::vector<uint64_t>{1, 2, 3, 5}));
}

TEST_F(LayoutStoreTest, TheLatestClosedLayoutSkipsShownAndEmptyOnes) {
  auto s = store();
  QObject live;
  auto gone = std::make_unique<QObject>();
  SavedLayout folder_only;
  folder_only.id = 2;
  folder_only.folder = fs::path("/d");
  SavedLayout empty;
  empty.id = 5;
  // The list runs from oldest to newest, so the search has to begin at the end.
  s.book.windows = {layout_with(1, 1), folder_only, layout_with(3, 1), layout_with(4, 1), empty};
  s.open[4] = &live;
  s.open[3] = gone.get();
  gone.reset();  // a window that closed without unregistering counts as closed
  ASSERT_NE(comparison::latest_closed_layout(s), nullptr);
  // From the end, 5 has nothing to restore and 4 is shown, so 3 is the first that fits.
  EXPECT_EQ(comparison::latest_closed_layout(s)->id, 3u);
  s.open[3] = &live;
  // Layout 2 has no documents but does have a folder, and that is enough to be worth restoring.
  EXPECT_EQ(comparison::latest_closed_layout(s)->id, 2u);
  s.book.windows.clear();
  EXPECT_EQ(comparison::latest_closed_layout(s), nullptr);
}

TEST_F(LayoutStoreTest, AFoldersLatestClosedLayoutSkipsShownOnesAndOtherFolders) {
  auto s = store();
  QObject live;
  auto in = [](uint64_t id, const char* folder) {
    SavedLayout l = layout_with(id, 1);
    if (folder) l.folder = fs::path(folder);
    return l;
  };
  s.book.windows = {in(1, "/n"), in(2, "/n"), in(3, "/other"), in(4, "/n"), in(5, nullptr)};
  s.open[4] = &live;
  ASSERT_NE(comparison::latest_closed_layout_of(s, "/n"), nullptr);
  // Going back from the end, 5 has no folder, 4 is shown and 3 belongs to another folder, which
  // leaves 2.
  EXPECT_EQ(comparison::latest_closed_layout_of(s, "/n")->id, 2u);
  s.open[2] = &live;
  EXPECT_EQ(comparison::latest_closed_layout_of(s, "/n")->id, 1u);
  EXPECT_EQ(comparison::latest_closed_layout_of(s, "/other")->id, 3u);
  // The folder has to match exactly: a layout of /n does not serve for a folder inside it.
  EXPECT_EQ(comparison::latest_closed_layout_of(s, "/n/sub"), nullptr);
}

TEST_F(LayoutStoreTest, AnUnregisteredSaveDropsTheOldestClosedLayout) {
  auto s = store();
  std::vector<SavedLayout> all;
  for (uint64_t id = 1; id <= comparison::kClosedLayoutLimit; ++id) all.push_back(layout_with(id, 1));
  ASSERT_FALSE(comparison::save_windows(s, all));
  ASSERT_EQ(s.book.windows.size(), comparison::kClosedLayoutLimit);
  // Layout 99 is not in the open map, so it counts as closed even while it is being saved. It
  // makes 17 closed layouts, and the oldest, 1, has to go.
  ASSERT_FALSE(comparison::save_windows(s, {layout_with(99, 1)}));
  ASSERT_EQ(s.book.windows.size(), comparison::kClosedLayoutLimit);
  EXPECT_EQ(s.book.windows.front().id, 2u);
  EXPECT_EQ(s.book.windows.back().id, 99u);
  EXPECT_EQ(on_disk(s), s.book);
}

// The pool's write of a book, held until the test lets it go.
struct HeldWrite {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false;
  bool released = false;
  // Called by the write on the pool. The released flag stays set, so once the test lets go, later
  // writes pass straight through.
  void hold() {
    std::unique_lock lock(m);
    entered = true;
    cv.notify_all();
    // The condition is tested under the lock before waiting, so a release that came earlier is not
    // missed and a spurious wake-up does not end the hold.
    cv.wait(lock, [&] { return released; });
  }
  void wait_entered() {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return entered; });
  }
  void release() {
    std::lock_guard lock(m);
    released = true;
    cv.notify_all();
  }
};

TEST_F(LayoutStoreTest, AHeldWriteHoldsNoSaveAndTheNewestBookIsWrittenNext) {
  auto s = store();
  // The hook shares ownership, so the object lives as long as a write can still call into it.
  auto held = std::make_shared<HeldWrite>();
  comparison::set_layout_write_hook(s, [held] { held->hold(); });
  // Each save returns while the write before it is still held on the pool.
  ASSERT_FALSE(comparison::save_windows(s, {layout_with(1, 1)}));
  // Makes sure the first book has been taken for writing. Otherwise a later save could replace it
  // while it waits, and the count of writes below would depend on timing.
  held->wait_entered();
  ASSERT_FALSE(comparison::save_windows(s, {layout_with(2, 1)}));
  ASSERT_FALSE(comparison::save_windows(s, {layout_with(3, 1)}));
  EXPECT_EQ(s.book.windows.size(), 3u);  // the store has every book at once
  // The count goes up only when a write ends, so the held one is not in it yet.
  EXPECT_EQ(comparison::layout_writes_done(s), 0u);
  held->release();
  comparison::wait_for_layout_writes(s);
  // The held book, then only the newest of the two that waited.
  EXPECT_EQ(comparison::layout_writes_done(s), 2u);
  EXPECT_EQ(on_disk(s), s.book);
}

TEST_F(LayoutStoreTest, AFailedWriteIsToldAndTheSameBookIsWrittenAgain) {
  auto s = store();
  // The data folder is a file: its layouts file cannot be written.
  const fs::path blocker = dir_.write("blocked", "x");
  // A path below a regular file can be neither created nor opened, so the write fails whatever
  // rights the user has.
  s.path = blocker / "kova-tab-layouts-v1.json";
  std::optional<std::string> told;
  // The save itself still succeeds, because the book was accepted. The failure arrives later
  // through the callback, so told has to outlive the write.
  ASSERT_FALSE(comparison::save_windows(s, {layout_with(1, 1)}, [&](const LocalizedMessage& m) { told = layout_text(m); }));
  comparison::wait_for_layout_writes(s);
  // The message reaches the callback through the event loop, which nobody else runs here. The loop
  // ends as soon as it has come and gives up after 100 passes.
  for (int i = 0; i < 100 && !told; ++i) QCoreApplication::processEvents();
  ASSERT_TRUE(told);
  EXPECT_FALSE(told->empty());
  // Once the folder can be written, the unchanged book is written after all.
  fs::remove(blocker);
  fs::create_directories(blocker);
  // An unchanged layout normally writes nothing. A failed write must not count as written, or this
  // save would be skipped and the file would stay missing.
  ASSERT_FALSE(comparison::save_windows(s, {layout_with(1, 1)}));
  EXPECT_EQ(on_disk(s), s.book);
}

// A write that fails says that the workspace layout was not saved and names the folder it was
// to go into (the data folder), whether the folder itself or the file in it is what fails.
TEST_F(LayoutStoreTest, AFailedWriteNamesTheDataFolder) {
  struct Case {
    const char* name;
    // A function and not a path, so each obstacle is made in its own turn, when the fixture's
    // folder is ready.
    std::function<fs::path()> folder;  // the folder the layouts file is to go into, made unusable
  };
  const std::vector<Case> cases = {
      {"a file where the folder is", [&] { return dir_.write("plain-file", "x"); }},
      {"a folder where the file is",
       [&] {
         const fs::path folder = dir_.path() / "data";
         // A folder with the name of the layouts file stands in the way, so here the data folder
         // is fine and the file itself cannot be put in place.
         fs::create_directories(folder / "kova-tab-layouts-v1.json");
         return folder;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = store();
    const fs::path folder = c.folder();
    s.path = folder / "kova-tab-layouts-v1.json";
    std::optional<std::string> told;
    ASSERT_FALSE(comparison::save_windows(s, {layout_with(1, 1)}, [&](const LocalizedMessage& m) { told = layout_text(m); }));
    comparison::wait_for_layout_writes(s);
    for (int i = 0; i < 100 && !told; ++i) QCoreApplication::processEvents();
    ASSERT_TRUE(told);
    // Rendered with an empty error, the message is just its leading words. This works as a prefix
    // because the error comes last in the text.
    const std::string lead = layout_text(LocalizedMessage::make("layout.saveFailed").with_arg("error", ""));
    EXPECT_TRUE(told->starts_with(lead)) << *told;
    const std::string named =
        layout_text(LocalizedMessage::make("tree.pathFailure").with_path_arg("path", folder).with_arg("error", ""));
    // The inner message, with its own error left empty, has to follow directly. The full text is
    // thus the lead, then the data folder, then the reason, and the reason is left open since it
    // differs between the rows.
    EXPECT_NE(told->find(lead + named), std::string::npos) << *told;
  }
}

TEST_F(LayoutStoreTest, AKillDuringWritesLeavesAWholeBook) {
  // Books of about 1.5 MiB and of a few bytes, written in turn until the child is killed.
  SavedLayout big = layout_with(1, comparison::kLayoutDocumentLimit);
  // 512 sessions of a little over 2800 characters make a book large enough that a kill can fall in
  // the middle of a write.
  for (auto& [id, d] : big.documents) d.session = std::string(2800, 'k') + std::to_string(id);
  int checked = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Only this thread lives in the child: the writes get a pool of their own.
      framework::ThreadPoolExecutor pool{1, "child-writes"};
      framework::App::get().set_blocking(&pool);
      auto s = store();
      for (uint64_t n = 0;; ++n) {
        // Even rounds save the small layout as id 1 and remove id 2; odd rounds save the big one
        // as id 2 and remove id 1. Each written book therefore holds exactly one window.
        SavedLayout l = n % 2 ? big : layout_with(2, 1);
        l.id = 1 + n % 2;
        // A refused save ends the child with a normal exit, which the WIFSIGNALED check in the
        // parent reports as a failure. _exit skips the cleanup of state copied from the parent.
        if (comparison::save_windows(s, {SavedLayout{.id = 2 - n % 2}, l})) ::_exit(3);
        // Without the wait, newer books would replace waiting ones and fewer changes between big
        // and small would reach the disk.
        comparison::wait_for_layout_writes(s);
      }
    }
    // The delays run from 40 to 225 ms in steps of 37, so the kills fall at different points of
    // the writing.
    std::this_thread::sleep_for(std::chrono::milliseconds(40 + 37 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    if (!fs::exists(dir_ / "kova-tab-layouts-v1.json")) continue;  // killed before the first rename
    ++checked;
    auto book = records::from_json<records::LayoutBook>(test::read_file(dir_ / "kova-tab-layouts-v1.json"));
    ASSERT_TRUE(book.ok()) << book.message();
    // The content is either the old book or the new one, and each has one window. Two or none
    // would mean a state that was never saved.
    ASSERT_EQ(book->windows.size(), 1u);
  }
  // Rounds killed too early are skipped, so at least one must have found a file, or the test would
  // pass without checking anything.
  EXPECT_GT(checked, 0);
}

TEST_F(LayoutStoreTest, ImportedLayoutsJoinBehindTheStoredOnesWithinTheLimits) {
  auto imported = [](std::vector<uint64_t> ids) {
    comparison::LegacyLayouts out;
    for (uint64_t id : ids) out.layouts.push_back(layout_with(id, 1));
    return out;
  };
  {
    SCOPED_TRACE("room for one of three, a stored id dropped");
    auto s = store();
    std::vector<SavedLayout> stored;
    for (uint64_t id = 1; id <= 15; ++id) stored.push_back(layout_with(id, 1));
    ASSERT_FALSE(comparison::save_windows(s, stored));
    s.legacy_pending = true;
    // Id 3 is already stored and is dropped. The 15 stored layouts leave room for one more under
    // the closed limit of 16, so 101 and 102 are left out and the outcome says it was limited.
    auto outcome = comparison::finish_legacy_import(s, imported({3, 101, 102, 103}));
    EXPECT_FALSE(s.legacy_pending);
    EXPECT_FALSE(outcome.error);
    EXPECT_TRUE(outcome.limited);
    ASSERT_EQ(s.book.windows.size(), 16u);
    EXPECT_EQ(s.book.windows.back().id, 103u);  // the newest kept
    // This mark is saved with the book, so it is on disk that the import has been done.
    EXPECT_TRUE(s.book.legacy_imported);
    EXPECT_EQ(on_disk(s), s.book);
  }
  {
    SCOPED_TRACE("a warning travels, nothing limited");
    auto s = store();
    auto layouts = imported({7});
    layouts.warning = "part";
    auto outcome = comparison::finish_legacy_import(s, layouts);
    EXPECT_EQ(outcome.warning, "part");
    EXPECT_FALSE(outcome.limited);
    EXPECT_EQ(on_disk(s).windows.size(), 1u);
  }
  {
    SCOPED_TRACE("a failed import writes nothing and runs again next time");
    auto s = store();
    // A file of its own, because the blocks above have already written the usual one and the check
    // for no file would fail on it.
    s.path = dir_ / "failed-import.json";
    // A string in place of the layouts stands for an import that failed, and it comes back as the
    // outcome's error.
    auto outcome = comparison::finish_legacy_import(s, std::string("broken"));
    EXPECT_EQ(outcome.error, "broken");
    // The mark stays off, which is what lets the next start try the import again.
    EXPECT_FALSE(s.book.legacy_imported);
    comparison::wait_for_layout_writes(s);
    EXPECT_FALSE(fs::exists(s.path));
  }
  {
    SCOPED_TRACE("over 2 MiB: the oldest go");
    auto s = store();
    comparison::LegacyLayouts big;
    for (uint64_t id = 1; id <= 4; ++id) {
      SavedLayout l = layout_with(id, comparison::kLayoutDocumentLimit);
      // Each layout has at least 512 times 1500, or 768,000, bytes of session text. Three of them
      // already exceed 2 MiB (2,097,152 bytes), although four layouts are far below the limit on
      // their number.
      for (auto& [n, d] : l.documents) d.session = std::string(1500, 'x') + std::to_string(n);
      big.layouts.push_back(std::move(l));
    }
    auto outcome = comparison::finish_legacy_import(s, big);
    EXPECT_FALSE(outcome.error);
    EXPECT_TRUE(outcome.limited);
    ASSERT_FALSE(s.book.windows.empty());
    EXPECT_LT(s.book.windows.size(), 4u);
    // Layouts are dropped from the old end, so the newest one survives.
    EXPECT_EQ(s.book.windows.back().id, 4u);
    // The limit applies to the book as written. A larger file would be refused as too large at the
    // next start.
    EXPECT_LE(records::try_to_json(s.book)->size(), records::kLayoutBookMaxBytes);
  }
}

TEST(LayoutNormalizeTest, EveryDocumentInOneItem) {
  using Item = records::SavedLayoutItem;
  struct Case {
    const char* name;
    std::map<uint64_t, SavedDocument> documents;
    // Of two documents with one path the smaller id stays, even when the items name the larger one
    // first. A document that no item names is added at the end as a single.
    std::vector<Item> items;
    // The ratio is held between 0.2 and 0.8, so 0.1 becomes 0.2 and 0.95 becomes 0.8. A pair that
    // loses a member turns into a single, even if the missing one was focused.
    std::vector<Item> expected;
    // Both members of a pair end in one mode, set by the focused member: Source gives Source to
    // both, and Split gives Semantic to both.
    std::vector<SavedMode> modes;  // of the remaining documents, by id
  } cases[] = {
      {"pair with a missing member",
       {{1, saved_doc("/d/a.md", "a")}},
       {LayoutPair{1, 2, 2, 0.5f}},
       {Item(uint64_t{1})},
       {SavedMode::Semantic}},
      {"same path twice: the smaller id stays",
       {{1, saved_doc("/d/a.md", "a")}, {2, saved_doc("/d/a.md", "b")}},
       {Item(uint64_t{2}), Item(uint64_t{1})},
       {Item(uint64_t{1})},
       {SavedMode::Semantic}},
      {"a txt member splits the pair",
       {{1, saved_doc("/d/a.md", "a")}, {2, saved_doc("/d/b.txt", "b")}},
       {LayoutPair{1, 2, 1, 0.5f}},
       {Item(uint64_t{1}), Item(uint64_t{2})},
       {SavedMode::Semantic, SavedMode::Semantic}},
      {"two untitled stay a pair; ratio clamped",
       {{1, saved_doc(std::nullopt, "a")}, {2, saved_doc(std::nullopt, "b")}},
       {LayoutPair{1, 2, 1, 0.1f}},
       {LayoutPair{1, 2, 1, 0.2f}},
       {SavedMode::Semantic, SavedMode::Semantic}},
      {"focused source member: both source",
       {{1, saved_doc("/d/a.md", "a", SavedMode::Split)}, {2, saved_doc("/d/b.md", "b", SavedMode::Source)}},
       {LayoutPair{1, 2, 2, 0.95f}},
       {LayoutPair{1, 2, 2, 0.8f}},
       {SavedMode::Source, SavedMode::Source}},
      {"focused split member: both semantic",
       {{1, saved_doc("/d/a.md", "a", SavedMode::Split)}, {2, saved_doc("/d/b.md", "b", SavedMode::Source)}},
       {LayoutPair{1, 2, 1, 0.5f}},
       {LayoutPair{1, 2, 1, 0.5f}},
       {SavedMode::Semantic, SavedMode::Semantic}},
      {"a document no item names becomes a single",
       {{1, saved_doc("/d/a.md", "a")}, {7, saved_doc("/d/b.md", "b")}},
       {Item(uint64_t{1})},
       {Item(uint64_t{1}), Item(uint64_t{7})},
       {SavedMode::Semantic, SavedMode::Semantic}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    SavedLayout l;
    l.documents = c.documents;
    l.items = c.items;
    comparison::normalize(l);
    EXPECT_EQ(l.items, c.expected);
    std::vector<SavedMode> modes;
    // The map runs by ascending id, which is the order the expected modes are listed in. A dropped
    // document also shows here, as a list that is too long or too short.
    for (const auto& [id, d] : l.documents) modes.push_back(d.mode);
    EXPECT_EQ(modes, c.modes);
  }
}

}  // namespace
