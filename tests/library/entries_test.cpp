// The home list's order of the library's entries, and the owned copies of lent entries.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "library/entries.h"

namespace kova {
namespace {

TEST(HomeListOrder, TimeOrderThenSavedOrderBelowTheThreshold) {
  using library::LibraryEntry;
  library::LibraryState s;
  EXPECT_TRUE(library::ordered_entries(s).empty());
  s.folders = {{"/w/f", 10}, {"/w/same", 5}};
  s.recent = {{"/w/a.md", 30}, {"/w/b.md", 20}, {"/w/same", 5}, {"/w", 5}};
  auto names = [&] {
    std::vector<std::string> out;
    for (auto [e, folder] : library::ordered_entries(s)) out.push_back(e->path.string() + (folder ? "/" : ""));
    return out;
  };
  using V = std::vector<std::string>;
  const V time_order{"/w/a.md", "/w/b.md", "/w/f/", "/w", "/w/same/", "/w/same"};
  EXPECT_EQ(names(), time_order);
  s.home_order_threshold = 15;
  EXPECT_EQ(names(), time_order);  // no saved list: pure time order
  s.tree_order = std::make_shared<const library::TreeOrder>(library::TreeOrder{{"", {}}});
  EXPECT_EQ(names(), time_order);
  s.tree_order = std::make_shared<const library::TreeOrder>(
      library::TreeOrder{{"", {"//w/./same", "/w/f", "/gone", "/w//b.md", "/w/f"}}});
  // /w/a.md (30) and /w/b.md (20) are fresh; the rest follow the list (last position wins).
  EXPECT_EQ(names(), (V{"/w/a.md", "/w/b.md", "/w/same/", "/w/same", "/w/f/", "/w"}));
  s.home_order_threshold = 20;  // equal to the threshold is not fresh
  EXPECT_EQ(names(), (V{"/w/a.md", "/w/same/", "/w/same", "/w/b.md", "/w/f/", "/w"}));
  s.home_order_threshold.reset();
  EXPECT_EQ(names(), (V{"/w/same/", "/w/same", "/w/b.md", "/w/f/", "/w/a.md", "/w"}));
}

TEST(LibraryRows, OwnedEntriesOutliveWhatTheyWereCopiedFrom) {
  std::vector<library::OwnedEntry> owned;
  {
    std::string a = "/x/one.md", b = "two";
    owned = library::owned_entries({{a, 1}, {b, 3}});
  }
  EXPECT_EQ(owned, (std::vector<library::OwnedEntry>{{"/x/one.md", 1}, {"two", 3}}));
  EXPECT_TRUE(library::owned_entries({}).empty());
}

}  // namespace
}  // namespace kova
