/*
 * Follows a save-as request from the proposed name to the chosen path. A name job looks for a
 * heading through the structure source, the host passes the name and a folder to the dialog, and a
 * callback receives the path, none, or an error. The host runs one such request at a time, and the
 * tests move it forward with advance, so a result is looked at only after that call. The last
 * tests check the helpers that turn a title into a file name and a session error into a window
 * error.
 */
#include <gtest/gtest.h>

#include "document_host/harness.h"
#include "document_host/save_as.h"
#include "folder_explorer/explorer_actions.h"
#include "host_fixture.h"

namespace kova::host {
namespace {

using testing::HostFile;

// Counts the structure queries a name job makes.
class CountingSource final : public session_calls::StructureSource {
 public:
  // Counted before forwarding, so a call that fails counts as well.
  text_document::Result<structure_index::StructureIdentity> ensure(const session_calls::SessionContext& ctx, uint64_t rev) override {
    ++calls;
    return inner->ensure(ctx, rev);
  }
  text_document::Result<structure_index::StructurePage> query(const session_calls::SessionContext& ctx,
                                                              const structure_index::StructureIdentity& id,
                                                              const structure_index::StructureQuery& q) override {
    ++calls;
    return inner->query(ctx, id, q);
  }
  // The real session source does the work, so counting does not change the answers.
  std::shared_ptr<session_calls::StructureSource> inner = session_calls::session_structure_source();
  int calls = 0;
};

// Level two headings are passed over, but an empty level one heading ends the search: "# "
// followed by "# B" gives doc.md and not B.md. A line underlined with === is a level one heading
// in Markdown too.
TEST(SaveAs, NamesFromTheFirstLevelOneHeading) {
  struct Case {
    std::string text;
    std::string name;
  } cases[] = {
      {"# a:b?\n", "a_b_.md"},
      {"## two\n\n# One *x*\n\n# Later\n", "One x.md"},  // the index keeps the heading's text
      {"# \n\n# B\n", "doc.md"},
      {"# ...\n\n# Later\n", "doc.md"},  // the first decides even without a usable name
      {"no heading\n", "doc.md"},
      {"Setext\n===\n", "Setext.md"},
  };
  for (const auto& c : cases) {
    HostFile f(c.text);
    ASSERT_TRUE(f->ok()) << f->error();
    auto name = save_as::suggest_name(f->context(), f.host().revision(), new_token(), "zh-CN");
    ASSERT_TRUE(name) << c.text << display_text(name.error());
    EXPECT_EQ(*name, c.name) << c.text;
  }
}

TEST(SaveAs, AnEmptyUntitledDocumentNeedsNoIndex) {
  HostHarness h(std::nullopt, std::string());
  ASSERT_TRUE(h.ok()) << h.error();
  auto counting = std::make_shared<CountingSource>();
  auto ctx = h.context();
  // ctx is a local copy, so the counting source replaces the structure source for these calls
  // only.
  ctx.structure = counting;
  auto name = save_as::suggest_name(ctx, h.host().revision(), new_token(), "zh-CN");
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "未命名.md");
  EXPECT_EQ(counting->calls, 0);
  // The proposed name is in the interface language.
  EXPECT_EQ(*save_as::suggest_name(ctx, h.host().revision(), new_token(), "en-US"), "Untitled.md");
  // The short way for an empty document still checks its inputs: a set token gives Stale, and so
  // does revision 7, which is not the document's.
  Token cancelled = new_token();
  set_token(cancelled);
  EXPECT_EQ(save_as::suggest_name(ctx, 0, cancelled, "zh-CN").error().kind, EditWindowError::Kind::Stale);
  EXPECT_EQ(save_as::suggest_name(ctx, 7, new_token(), "zh-CN").error().kind, EditWindowError::Kind::Stale);
}

TEST(SaveAs, TheFlowProposesTheNameInTheDocumentsFolderOnce) {
  HostFile f("# Notes\n\ntext\n");
  ASSERT_TRUE(f->ok()) << f->error();
  // The dialog's answer has to be in place before advance, because the prompt is answered during
  // that call.
  f->save_dialog().next.path = f.dir.path() / "chosen.md";
  // Three layers: the outer optional tells whether the callback ran, EditResult whether the
  // request worked, and the inner optional whether a path was chosen.
  std::optional<EditResult<std::optional<std::filesystem::path>>> got;
  ASSERT_TRUE(f.host().request_save_path([&](auto r) { got = std::move(r); }));
  // A second request while the first runs is refused.
  EXPECT_EQ(f.host().request_save_path([](auto) {}).error().kind, EditWindowError::Kind::Busy);
  ASSERT_TRUE(f->advance(1));
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, f.dir.path() / "chosen.md");
  // One prompt in all, so the refused request did not reach the dialog. Each prompt holds the
  // folder first and the proposed name second.
  ASSERT_EQ(f->save_dialog().prompts.size(), 1u);
  EXPECT_EQ(f->save_dialog().prompts[0].first, f.path.parent_path());
  EXPECT_EQ(f->save_dialog().prompts[0].second, "Notes.md");
  EXPECT_FALSE(f.host().save_as_state().save_as_cancel);
  // Cancelled in the dialog: none, and the slot is free again.
  f->save_dialog().next = {};
  got.reset();
  ASSERT_TRUE(f.host().request_save_path([&](auto r) { got = std::move(r); }));
  ASSERT_TRUE(f->advance(1));
  ASSERT_TRUE(got && *got);
  // Closing the dialog counts as success without a path, not as an error.
  EXPECT_FALSE(**got);
}

TEST(SaveAs, TheFlowWaitsForARunningActionAndCancelsWithTheQueries) {
  HostFile f("# T\n");
  ASSERT_TRUE(f->ok()) << f->error();
  std::optional<EditResult<std::optional<std::filesystem::path>>> got;
  f.host().session().session_busy = true;  // an undo still running
  ASSERT_TRUE(f.host().request_save_path([&](auto r) { got = std::move(r); }));
  // While the session is busy the request is kept, not refused: time passes with no prompt and no
  // callback. Once the flag is cleared the same request finishes without being made again.
  ASSERT_TRUE(f->advance(100));
  EXPECT_FALSE(got);
  EXPECT_TRUE(f->save_dialog().prompts.empty());
  f.host().session().session_busy = false;
  ASSERT_TRUE(f->advance(20));
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(f->save_dialog().prompts.size(), 1u);
  got.reset();
  f.host().session().session_busy = true;
  ASSERT_TRUE(f.host().request_save_path([&](auto r) { got = std::move(r); }));
  // Cancelled while still waiting, the request answers its callback with Stale even though the
  // session stays busy, so the caller is not left without a result.
  f.host().cancel_queries();
  ASSERT_TRUE(f->advance(20));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->error().kind, EditWindowError::Kind::Stale);
  f.host().session().session_busy = false;
}

TEST(SaveAs, WorkspaceRootComparesComponents) {
  HostFile f("x\n");
  ASSERT_TRUE(f->ok()) << f->error();
  f.host().set_workspace_root(std::filesystem::path("/tmp/a/b"));
  // std::filesystem sees a trailing slash as one more, empty component, so plain == would call
  // these two paths different. The stored root stays in the form without the slash.
  f.host().set_workspace_root(std::filesystem::path("/tmp/a/b/"));
  EXPECT_EQ(f.host().save_as_state().workspace_root, std::filesystem::path("/tmp/a/b"));
  f.host().set_workspace_root(std::nullopt);
  EXPECT_FALSE(f.host().save_as_state().workspace_root);
}

// Blanks and dots are trimmed at both ends, and each forbidden or control character becomes one
// underscore, eight in the third case. Windows device names get a leading underscore even with an
// extension, but com10 is not one of them. An existing .md is not doubled, and a title with
// nothing left gives no name. In the last case 中 takes three bytes in UTF-8, 202 with the letters,
// and is dropped whole instead of being split.
TEST(ExplorerActions, FileNameFromTitle) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"a:b?", "a_b_.md"},
      {"  .title. ", "title.md"},
      {"x\"<>|*/\\\x01y", "x________y.md"},
      {"con", "_con.md"},
      {"COM1.txt", "_COM1.txt.md"},
      {"com10", "com10.md"},
      {"notes.md", "notes.md"},
      {" ... ", std::nullopt},
      {std::string(199, 'a') + "中", std::string(199, 'a') + ".md"},
  };
  for (const auto& c : cases) EXPECT_EQ(explorer_actions::file_name_from_title(c.in), c.out) << c.in;
  EXPECT_EQ(rename::map_revision_conflict(text_document::SessionError::make("search-expired", "m")).kind,
            EditWindowError::Kind::Stale);
  EXPECT_EQ(rename::map_revision_conflict(text_document::SessionError::make("io", "disk full")),
            EditWindowError::host("disk full"));
}

// This mapping differs from from_session_error on purpose of use: document-closed is Stale here
// and Host there, while structure-cancelled is the reverse. Merging the two would break one of the
// tests. The fourth code, search-expired, is checked in the test above.
TEST(ExplorerActions, QueryErrorsAreStaleOnlyForTheirFourCodes) {
  using text_document::SessionError;
  struct Case {
    SessionError error;
    EditWindowError expected;
  } cases[] = {
      {SessionError::revision_conflict(3, 7), EditWindowError::stale()},
      {SessionError::make("document-closed", "closed"), EditWindowError::stale()},
      {SessionError::make("task-cancelled", "cancelled"), EditWindowError::stale()},
      // Stale for edits against source windows, not for queries.
      {SessionError::make("structure-cancelled", "结构任务已取消"), EditWindowError::host("结构任务已取消")},
      {SessionError::make("structure-generation-expired", "expired"), EditWindowError::host("expired")},
      // No ReadOnly, Busy or own kind for these.
      {SessionError::make("document-read-only", "只读"), EditWindowError::host("只读")},
      {SessionError::make("document-busy", "忙"), EditWindowError::host("忙")},
      {SessionError::make("search-not-ready", "not ready"), EditWindowError::host("not ready")},
      // Compared as a whole: letter case and blanks count.
      {SessionError::make("Revision-Conflict", "case"), EditWindowError::host("case")},
      {SessionError::make("search-expired ", "blank"), EditWindowError::host("blank")},
      {SessionError::make(" task-cancelled", "lead"), EditWindowError::host("lead")},
      {SessionError::make("io", ""), EditWindowError::host("")},
  };
  for (const auto& c : cases) {
    // Compares the whole error, so a Host result must carry the session's message unchanged,
    // without a prefix and even when it is empty.
    EXPECT_EQ(rename::map_revision_conflict(c.error), c.expected) << c.error.code;
  }
}

}  // namespace
}  // namespace kova::host
