// The home rows made from the library's entries.
#include <gtest/gtest.h>

#include "home/library_rows.h"

namespace kova {
namespace {

TEST(LibraryRows, DisplayNamesAreTheGivenNameOrThePathsLastComponent) {
  struct Case {
    const char* path;
    // A named entry keeps its path text whole, so /docs/notes/a.md is displayed in full when this
    // is true and as a.md when it is false.
    bool named;
    const char* shown;
  } cases[] = {
      {"/docs/notes/a.md", false, "a.md"},
      {"/docs/notes/a.md", true, "/docs/notes/a.md"},
      {"Work", true, "Work"},
      {"plain.md", false, "plain.md"},
      {"/docs/folder/", false, "/docs/folder/"},  // no last component: the whole text
      {"/", false, "/"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    // The numbers 2, 7 and 9 differ from one another, so a field that is dropped or swapped on the
    // way into the row fails a comparison below.
    const auto rows = home::library_row_names({{home::LibraryEntryView{c.path, 2, 7, 9}, c.named}});
    ASSERT_EQ(rows.size(), 1u);
    const auto& r = rows[0];
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.kind, 2);
    EXPECT_EQ(r.first, 7u);
    EXPECT_EQ(r.second, 9u);
    EXPECT_EQ(r.named, c.named);
    ASSERT_TRUE(r.display_name);
    EXPECT_EQ(*r.display_name, c.shown) << c.path;
  }
}

}  // namespace
}  // namespace kova
