/*
 * Checks three lookups without touching the disk: whether a path is Markdown by its extension,
 * which tab ids a group holds, and which saved layout belongs to a folder.
 */
#include <gtest/gtest.h>

#include "app/file_types.h"
#include "app/layouts.h"

using namespace kova;

TEST(FileTypes, MarkdownPaths) {
  struct Case {
    const char* path;
    bool markdown;
  };
  const Case cases[] = {
      {"a.md", true},         {"a.MD", true},        {"b.Markdown", true},  {"/x/y/c.mD", true},
      {"a.mdx", false},       {"a.md.txt", false},   {"md", false},         {".md", false},
      {"a.markdow", false},   {"a.", false},         {"noext", false},      {"a.m\xff", false},
      {".hidden.md", true},   {"dir.md/file", false},
  };
  // A leading dot alone starts a hidden name, not an extension, so ".md" fails and ".hidden.md"
  // passes.
  for (const auto& c : cases) EXPECT_EQ(file_types::is_markdown_path(c.path), c.markdown) << c.path;
  EXPECT_TRUE(file_types::is_markdown_extension("MARKDOWN"));
  // Full-width letters are different characters; only ASCII case is ignored.
  EXPECT_FALSE(file_types::is_markdown_extension("ｍｄ"));
}

TEST(TabGroups, IdsInPairOrder) {
  EXPECT_EQ(tab_group_ids(SingleTab{7}), std::vector<uint64_t>{7});
  EXPECT_EQ(tab_group_ids(TabPair{9, 3}), (std::vector<uint64_t>{9, 3}));
}

TEST(Layouts, LastForFolderUnlessShown) {
  std::vector<records::SavedLayout> list(3);
  list[0].id = 1;
  list[0].folder = "/docs/a";
  list[1].id = 2;
  list[1].folder = "/docs/b";
  list[2].id = 3;
  // The doubled slash still names /docs/a, so this later entry wins over id 1.
  list[2].folder = "/docs//a";
  auto none_shown = [](uint64_t) { return false; };
  auto found = layouts::find_for_folder(list, "/docs/a", none_shown);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->id, 3u);
  // When id 3 is shown, the search does not fall back to id 1.
  EXPECT_FALSE(layouts::find_for_folder(list, "/docs/a", [](uint64_t id) { return id == 3; }));
  EXPECT_FALSE(layouts::find_for_folder(list, "/docs/c", none_shown));
}
