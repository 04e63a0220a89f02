// The tree's favourite marks without a window: the library's publications replace them only when
// the published favourites change or a request failed, and the marks follow moved folders.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "explorer_panel/favorite_folders.h"
#include "folder_explorer/folder_tree.h"
#include "library/library.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
namespace fav = explorer_panel::favorite_folders;
using folder_tree::path_key;

// Checks the set of folder marks the tree shows against what the library publishes, using
// hand-built snapshots and no running library. keys_of reduces a snapshot to marks. follow
// compares the next snapshot with the last one seen and brings the seen handle, the published set
// and the shown set up to date together, while rebase and set edit the shown set directly.
std::shared_ptr<const library::LibrarySnapshot> publication(const std::vector<std::string>& folders,
                                                           const std::vector<std::string>& documents = {}) {
  auto s = std::make_shared<library::LibrarySnapshot>();
  for (const auto& f : folders) s->favorites.push_back({fs::path(f), 1, true});
  for (const auto& d : documents) s->favorites.push_back({fs::path(d), 1, false});
  return s;
}

fav::Keys keys(const std::vector<std::string>& paths) {
  fav::Keys out;
  for (const auto& p : paths) out.insert(path_key(p));
  return out;
}

TEST(FavoriteFolders, OnlyFoldersAreTheTreesMarks) {
  // The document's favourite carries false as its third value, and keys_of leaves it out.
  EXPECT_EQ(fav::keys_of(*publication({"/a", "/b"}, {"/a/x.md"})), keys({"/a", "/b"}));
}

TEST(FavoriteFolders, APublicationReplacesTheMarksOnlyWhenTheFavouritesChangedOrARequestFailed) {
  struct Case {
    const char* name;
    std::vector<std::string> published_before, shown_before, publication;
    // The same pointer, not equal content, signals the failure: the second and fourth cases differ
    // only in this flag and its results, and only the fourth drops /b from the shown marks.
    bool same_handle;  // the library kept its snapshot: the request failed
    // Reports on the shown marks, not on the publication: when the queued toggle lands, the
    // published set grows to /a and /b, but the shown set already holds both, so the result is
    // false.
    bool changed;
    std::vector<std::string> shown_after;
  } cases[] = {
      {"another window marked one", {"/a"}, {"/a"}, {"/a", "/b"}, false, true, {"/a", "/b"}},
      {"a toggle here still queued", {"/a"}, {"/a", "/b"}, {"/a"}, false, false, {"/a", "/b"}},
      {"the queued toggle lands", {"/a"}, {"/a", "/b"}, {"/a", "/b"}, false, false, {"/a", "/b"}},
      {"a failed toggle is taken back", {"/a"}, {"/a", "/b"}, {"/a"}, true, true, {"/a"}},
      {"a failure with nothing to take back", {"/a"}, {"/a"}, {"/a"}, true, false, {"/a"}},
      {"the last favourite removed elsewhere", {"/a"}, {"/a"}, {}, false, true, {}},
  };
  for (const auto& c : cases) {
    auto before = publication(c.published_before);
    auto next = c.same_handle ? before : publication(c.publication);
    std::shared_ptr<const library::LibrarySnapshot> seen = before;
    fav::Keys published = keys(c.published_before);
    fav::Keys shown = keys(c.shown_before);
    EXPECT_EQ(fav::follow(next, seen, published, shown), c.changed) << c.name;
    EXPECT_EQ(shown, keys(c.shown_after)) << c.name;
    EXPECT_EQ(published, keys(c.same_handle ? c.published_before : c.publication)) << c.name;
    EXPECT_EQ(seen, next) << c.name;
  }
}

TEST(FavoriteFolders, MarksFollowMovedFoldersAndTogglesWithoutALibraryStayHere) {
  fav::Keys shown = keys({"/notes/a", "/notes/a/inner", "/notes/b", "/other"});
  // Moves apply by prefix: /notes/a/inner has no entry of its own and becomes /archive/a/inner
  // through its parent's, while /other matches nothing and stays.
  fav::rebase(shown, {{"/notes/a", "/archive/a"}, {"/notes/b", "/notes/c"}});
  EXPECT_EQ(shown, keys({"/archive/a", "/archive/a/inner", "/notes/c", "/other"}));
  fav::set(shown, nullptr, "/new", true);
  fav::set(shown, nullptr, "/other", false);
  EXPECT_EQ(shown, keys({"/archive/a", "/archive/a/inner", "/notes/c", "/new"}));
}

}  // namespace
}  // namespace kova
