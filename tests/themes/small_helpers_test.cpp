/*
 * Checks three small helpers by their results: the entry made for a file whose identity differs
 * from a recorded one, the search for a command along a PATH string, and the test of whether a
 * range touches HTML outside a table body. The first two are run against real files in a temporary
 * folder, the last on plain numbers. The command test also switches the current folder of the
 * whole process, so it has to switch back before later code uses relative paths.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "document_session/external.h"
#include "temp_dir.h"
#include "themes/small_helpers.h"

namespace kova {
namespace {

namespace fs = std::filesystem;

TEST(DraftCheck, ReportsOnlyChangedAppearedOrForcedFiles) {
  test::TempDir dir;
  auto file = dir.write("doc.md", "text");
  auto recorded = external::file_identity_at(file);
  ASSERT_TRUE(recorded.ok());
  // The identity still equals the recorded one and nothing forces a report, so no entry comes
  // back; passing flag 3 and number 9 does not cause one.
  EXPECT_FALSE(legacy_records::changed_file_entry(file.string(), 3, false, *recorded, 9));
  auto forced = legacy_records::changed_file_entry(file.string(), 3, true, *recorded, 9);
  ASSERT_TRUE(forced);
  EXPECT_EQ(forced->flag, 3);
  EXPECT_EQ(forced->number, 9u);
  EXPECT_FALSE(forced->missing);
  fs::remove(file);
  auto gone = legacy_records::changed_file_entry(file.string(), 0, false, *recorded, 0);
  ASSERT_TRUE(gone);
  EXPECT_TRUE(gone->missing);
  EXPECT_EQ(gone->identity, external::identity_json(std::nullopt));
  // The file is gone and none was recorded either, so both sides agree on "absent" and there is
  // nothing to report.
  EXPECT_FALSE(legacy_records::changed_file_entry(file.string(), 0, false, std::nullopt, 0));
}

TEST(UploaderCommand, CandidatesReplaceOrAppendTheExtension) {
  const std::vector<std::string> exts{"exe", "cmd", "bat"};
  EXPECT_EQ(image_upload::candidate_paths("/a/picgo", exts),
            (std::vector<fs::path>{"/a/picgo.exe", "/a/picgo.cmd", "/a/picgo.bat"}));
  EXPECT_EQ(image_upload::candidate_paths("/a/notes.txt", exts)[1], "/a/notes.cmd");
  // A leading dot starts the name and not an extension, so ".exe" is appended here instead of
  // replacing ".hidden".
  EXPECT_EQ(image_upload::candidate_paths("/a/.hidden", exts)[0], "/a/.hidden.exe");
  // A path ending in ".." and an empty path have no file name to extend, so they come back
  // unchanged.
  EXPECT_EQ(image_upload::candidate_paths("/a/..", exts)[0], "/a/..");
  EXPECT_EQ(image_upload::candidate_paths("", exts)[2], "");
}

TEST(UploaderCommand, OnlyAbsolutePathEntriesAndExecutableFiles) {
  test::TempDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  fs::create_directories(dir / "c" / "picgo");  // a folder of that name is skipped
  auto plain = dir.write("a/picgo", "data");  // not executable
  auto exe = dir.write("b/picgo", "#!/bin/sh\n");
  ASSERT_EQ(chmod(exe.c_str(), 0755), 0);
  const std::string path = (dir / "c").string() + ":" + (dir / "a").string() + "::.:rel:" + (dir / "b").string();
  EXPECT_EQ(image_upload::find_program("picgo", path), exe);
  // Relative and empty entries are never searched, even when the current folder holds the name.
  auto cwd = fs::current_path();
  // Folder b holds an executable picgo, so a lookup that treated "" or "." as the current folder
  // would find it and fail the next check.
  fs::current_path(dir / "b");
  EXPECT_EQ(image_upload::find_program("picgo", ":.:rel"), "picgo");
  fs::current_path(cwd);
  EXPECT_EQ(image_upload::find_program("picgo", std::nullopt), "picgo");
  EXPECT_EQ(image_upload::find_program("picgo.cmd", path), "picgo.cmd");
  EXPECT_EQ(image_upload::find_program("picgo.", path), "picgo.");
  EXPECT_EQ(image_upload::find_program((dir / "b" / "picgo").string(), std::nullopt), exe);

  // The lookup itself: an earlier directory wins, and none when no directory holds the command.
  auto first = dir.write("d/picgo", "#!/bin/sh\n");
  ASSERT_EQ(chmod(first.c_str(), 0755), 0);
  EXPECT_EQ(image_upload::command_on_path("picgo", (dir / "d").string() + ":" + path), first);
  EXPECT_EQ(image_upload::command_on_path("picgo", path), exe);
  EXPECT_FALSE(image_upload::command_on_path("picgo", (dir / "a").string() + ":" + (dir / "c").string()));
  EXPECT_FALSE(image_upload::command_on_path("picgo", std::nullopt));
}

TEST(TableInsert, HtmlOutsideBodyTable) {
  using table_insert::NamedSpan;
  const std::vector<NamedSpan> spans{{"html", 0, 60}};
  const std::vector<table_insert::HtmlContainer> body{{0, 60, 10, 50}};
  struct Case {
    uint64_t start, end;
    bool with_container;
    bool refused;
  };
  // Without a container the span 0..60 is half open: 0 is refused, 60 is not. With one, 10..50
  // passes with both ends included, while 9..20 and 40..51 stick out by one and are refused.
  const Case cases[] = {
      {0, 0, false, true},    {60, 60, false, false}, {60, 70, false, false}, {70, 60, false, false},
      {10, 50, true, false},  {50, 50, true, false},  {9, 20, true, true},    {40, 51, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(table_insert::html_outside_body(spans, c.with_container ? body : std::vector<table_insert::HtmlContainer>{},
                                              c.start, c.end),
              c.refused)
        << c.start << ".." << c.end;
  }
  EXPECT_FALSE(table_insert::html_outside_body({{"HTML", 0, 60}, {"html_block", 0, 60}}, {}, 5, 6));
  EXPECT_TRUE(table_insert::html_outside_body({{"html", 0, 60}, {"html", 5, 8}}, body, 20, 30) == false);
  // The inner span 15..40 meets 20..30 and has no container with its own bounds, so the outer body
  // does not excuse it; 5..8 above never meets the range.
  EXPECT_TRUE(table_insert::html_outside_body({{"html", 0, 60}, {"html", 15, 40}}, body, 20, 30));
  EXPECT_TRUE(table_insert::html_outside_body(spans, {{0, 70, 10, 50}}, 20, 30));  // other element bounds
}

}  // namespace
}  // namespace kova
