#include "document_host/background_tasks.h"

#include <gtest/gtest.h>

#include "folder_explorer/explorer_search.h"
#include "session_stand_in.h"

namespace kova::workspace {
namespace {

TEST(SpeedSearchTest, IndicesOfTheMatchingEntries) {
  struct Case {
    std::vector<std::string> keys;
    std::string query;
    std::vector<size_t> expected;
  };
  const Case cases[] = {
      {{"a.md", "b.txt", "c.md"}, "md", {0, 2}},
      {{"a.md", "b.txt", "c.md"}, "zip", {}},
      {{"a.md", "b.txt"}, "", {0, 1}},
      {{"notes.md"}, "tes.m", {0}},
      {{"n o"}, "no", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto keys = std::make_shared<const std::vector<std::string>>(c.keys);
    // Matching is by contiguous text: "tes.m" is found inside "notes.md", but "no" is not found in
    // "n o". An empty query keeps both keys, giving {0, 1}.
    EXPECT_EQ(explorer_search::match_entries_task(keys, c.query), c.expected);
  }
}

TEST(BackgroundBodiesTest, EachRunsOneSessionCallWithItsValues) {
  auto sessions = std::make_shared<stand_in::CountingSessions>();
  SessionContext owner_ctx;
  owner_ctx.owner = "workspace-1";
  auto opened = sessions->open(owner_ctx, std::filesystem::path("/docs/a.md"), std::nullopt, false);
  ASSERT_TRUE(opened.ok());
  SessionContext ctx = owner_ctx;
  ctx.document_id = opened->document_id;

  // With no target path the log shows "-", and the final true shows as 1.
  EXPECT_TRUE(save_in_background(sessions, ctx, "snap-1", std::nullopt, true).ok());
  EXPECT_TRUE(save_in_background(sessions, ctx, "snap-2", std::filesystem::path("/docs/b.md"), false).ok());
  EXPECT_TRUE(application_dialogs::save_as_task(sessions, ctx, "snap-3", "/docs/c.md", true, false).ok());
  EXPECT_TRUE(application_dialogs::file_identity_task(sessions, ctx).ok());
  markdown_session::RecoveryEntry entry;
  entry.folder_name = "doc-9";
  EXPECT_TRUE(dismiss_recovery_task(sessions, ctx, entry).ok());
  EXPECT_TRUE(recovery_ui::list_recovery_task(sessions, ctx, std::make_shared<std::atomic<bool>>(false)).ok());
  EXPECT_TRUE(close_document_task(sessions, ctx).ok());
  const std::vector<std::string> expected = {
      "open:/docs/a.md",
      "save_to_path:snap-1:-:1",
      "save_to_path:snap-2:/docs/b.md:0",
      "save_as_from_dialog:snap-3:/docs/c.md:1:0",
      "current_file_identity",
      "dismiss_recovery:doc-9",
      "list_recovery",
      "close_document",
  };
  // Compares the whole log in order, so an extra, missing or swapped session call fails as well as
  // a wrong value.
  EXPECT_EQ(sessions->calls(), expected);
  EXPECT_EQ(sessions->opens(), sessions->closes());
}

TEST(RequestedPathFallbackTest, KeepsThePathAsGiven) {
  // Path equality does not normalise, so a result shortened to "a.md" would fail here.
  EXPECT_EQ(document_transitions::requested_path_fallback(
                "docs/../a.md", std::make_error_code(std::errc::no_such_file_or_directory)),
            std::filesystem::path("docs/../a.md"));
}

}  // namespace
}  // namespace kova::workspace
