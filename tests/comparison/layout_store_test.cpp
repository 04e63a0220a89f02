// Saved layouts: the store's merge, trim and write rules and the normalisation of a layout.
#include <gtest/gtest.h>

#include <QObject>

#include "comparison/layout_store.h"
#include "i18n/toolbar_i18n.h"
#include "temp_dir.h"

using namespace kova;
namespace fs = std::filesystem;
using SavedMode = records::EditorMode;
using LayoutPair = records::Pair;
using records::SavedDocument;
using records::SavedLayout;

namespace {

std::string layout_text(const LocalizedMessage& m) {
  return i18n_message::render(m, toolbar_i18n::interface_language());
}

SavedDocument saved_doc(std::optional<fs::path> path, std::string session, SavedMode mode = SavedMode::Semantic) {
  SavedDocument d;
  d.path = std::move(path);
  d.session = std::move(session);
  d.mode = mode;
  return d;
}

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
  comparison::LayoutStore store() const {
    comparison::LayoutStore s;
    s.path = dir_ / "kova-tab-layouts-v1.json";
    return s;
  }
  records::LayoutBook on_disk(const comparison::LayoutStore& s) const {
    auto book = records::from_json<records::LayoutBook>(test::read_file(s.path));
    EXPECT_TRUE(book.ok());
    return book.ok() ? *book : records::LayoutBook{};
  }
  test::TempDir dir_{"kova-layouts"};
};

TEST_F(LayoutStoreTest, SavingMergesByIdAndWritesOnlyChanges) {
  auto s = store();
  ASSERT_FALSE(comparison::save_windows(s, {layout_with(1, 2), layout_with(2, 1)}));
  EXPECT_EQ(on_disk(s).windows.size(), 2u);
  // The same layouts again write nothing.
  fs::remove(s.path);
  ASSERT_FALSE(comparison::save_windows(s, {layout_with(2, 1)}));
  EXPECT_FALSE(fs::exists(s.path));
  // A changed layout moves to the end; one without items or folder only goes.
  ASSERT_FALSE(comparison::save_windows(s, {layout_with(1, 3)}));
  ASSERT_EQ(on_disk(s).windows.size(), 2u);
  EXPECT_EQ(on_disk(s).windows.back(), layout_with(1, 3));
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
    auto s = store();
    ASSERT_FALSE(comparison::save_windows(s, {layout_with(1, 1)}));
    if (c.load_error) {
      s.load_error = LocalizedMessage::with_cause("layout.readFailed", LocalizedMessage::make("layout.tooLarge"));
    }
    const auto before = s.book;
    auto error = comparison::save_windows(s, c.layouts);
    EXPECT_EQ(error ? layout_text(*error) : "", c.message);
    if (!c.message.empty()) {
      EXPECT_EQ(s.book, before);
      EXPECT_EQ(on_disk(s), before);
    }
  }
}

TEST_F(LayoutStoreTest, OnlyTheOldestClosedLayoutsAreTrimmed) {
  auto s = store();
  QObject live;
  for (uint64_t id = 1; id <= 3; ++id) s.open[id] = &live;
  std::vector<SavedLayout> all;
  for (uint64_t id = 1; id <= 3 + comparison::kClosedLayoutLimit + 1; ++id) all.push_back(layout_with(id, 1));
  ASSERT_FALSE(comparison::save_windows(s, all));
  std::vector<uint64_t> ids;
  for (const auto& l : s.book.windows) ids.push_back(l.id);
  // Three open layouts and the newest sixteen closed ones: closed layout 4 went.
  ASSERT_EQ(ids.size(), 3 + comparison::kClosedLayoutLimit);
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
  s.book.windows = {layout_with(1, 1), folder_only, layout_with(3, 1), layout_with(4, 1), empty};
  s.open[4] = &live;
  s.open[3] = gone.get();
  gone.reset();  // a window that closed without unregistering counts as closed
  ASSERT_NE(comparison::latest_closed_layout(s), nullptr);
  EXPECT_EQ(comparison::latest_closed_layout(s)->id, 3u);
  s.open[3] = &live;
  EXPECT_EQ(comparison::latest_closed_layout(s)->id, 2u);
  s.book.windows.clear();
  EXPECT_EQ(comparison::latest_closed_layout(s), nullptr);
}

TEST(LayoutNormalizeTest, EveryDocumentInOneItem) {
  using Item = records::SavedLayoutItem;
  struct Case {
    const char* name;
    std::map<uint64_t, SavedDocument> documents;
    std::vector<Item> items;
    std::vector<Item> expected;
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
    for (const auto& [id, d] : l.documents) modes.push_back(d.mode);
    EXPECT_EQ(modes, c.modes);
  }
}

}  // namespace
