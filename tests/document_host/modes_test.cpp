/*
 * Drives a document host through resets, closing, mode switches, read-only changes, save
 * preparation and window lookups. Typing in the view stays pending until wait() has let the commit
 * come back, and unforced actions asked for in between are refused as Busy. Preparing a save
 * answers through a callback with a job that holds a session snapshot; the test then plays the
 * writer, releasing the snapshot before it calls finish_save. Tests that commit straight to the
 * session must bring the host up to date themselves before they go on.
 */
#include <gtest/gtest.h>

#include "document_host/harness.h"
#include "host_fixture.h"

namespace kova::host {
namespace {

using testing::HostFile;

TEST(HostModes, ARefusedResetLeavesTheTabEditable) {
  HostFile f("hello\n");
  ASSERT_TRUE(f->ok()) << f->error();
  // An open composition counts as unfinished input, so both the unforced reset and the unforced
  // close must refuse.
  f->view().set_composing(true);
  EXPECT_EQ(f.host().reset_windows(false).error().kind, EditWindowError::Kind::Busy);
  EXPECT_EQ(f.host().close_in_session(false).error().kind, EditWindowError::Kind::Busy);
  // A refusal must not leave this flag set, since a host that is resetting starts no session
  // action, as the forced reset below shows.
  EXPECT_FALSE(f.host().session().resetting);
  f->view().set_composing(false);
  ASSERT_TRUE(f->wait());
  // The tab still commits what the user types.
  ASSERT_TRUE(f->view().select(5, 5));
  ASSERT_TRUE(f->view().type("!"));
  ASSERT_TRUE(f->wait());
  EXPECT_EQ(f.source(), "hello!\n");
  // A forced reset goes through and leaves the views detached.
  ASSERT_TRUE(f.host().reset_windows(true));
  EXPECT_TRUE(f.host().session().resetting);
  EXPECT_EQ(f->view().projection().status, ProjectionStatus::Detached);
  EXPECT_FALSE(f.host().can_start_session_action());
}

TEST(HostModes, CloseInSessionClosesOnlyAfterTheChecks) {
  HostFile f("text\n");
  ASSERT_TRUE(f->ok()) << f->error();
  ASSERT_TRUE(f->view().select(0, 0));
  ASSERT_TRUE(f->view().type("x"));  // pending until the commit comes back
  EXPECT_EQ(f.host().close_in_session(false).error().kind, EditWindowError::Kind::Busy);
  // A snapshot can still be taken, so the refused close left the document open in the session.
  EXPECT_TRUE(session_calls::snapshot(f->context()));
  ASSERT_TRUE(f->wait());
  ASSERT_TRUE(f.host().close_in_session(true));
  EXPECT_TRUE(f.host().session().resetting);
  // After the close the service no longer knows the document id, so the session itself has let go
  // of it, not just the views.
  EXPECT_FALSE(markdown_session::find_document(*f->context().service, f->context().document_id));
}

TEST(HostModes, SourceModeSwitchesAndCancelsQueries) {
  HostFile f("# a\n\nbody\n");
  ASSERT_TRUE(f->ok()) << f->error();
  // The setting comes first, because the report checked below is the baseline for telling a kept
  // result from a cleared one.
  f->settings().set_value("markdownLintEnabled", Json(true), false);
  f.host().schedule_lint(true);
  ASSERT_TRUE(f->wait());
  ASSERT_TRUE(f.host().lint_state().lint_report);
  // Already on the rendered surface: nothing happens.
  ASSERT_TRUE(f.host().set_source_mode(1));
  // Asking for the mode already in use must not throw away the current report.
  EXPECT_TRUE(f.host().lint_state().lint_report);
  ASSERT_TRUE(f.host().set_source_mode(0));
  EXPECT_TRUE(f.host().session().source_mode);
  EXPECT_EQ(f->view().editor_mode(), 0);
  // The report belongs to the rendered surface, so entering source mode drops it together with its
  // rule set.
  EXPECT_FALSE(f.host().lint_state().lint_report);
  EXPECT_EQ(f.host().lint_state().lint_rule_set, kLintNone);
  ASSERT_TRUE(f.host().set_source_mode(1));
  EXPECT_EQ(f->view().editor_mode(), 1);
  ASSERT_TRUE(f->wait());
  // Leaving source mode lints again (at once: nothing was scheduled).
  EXPECT_TRUE(f.host().lint_state().lint_report);
}

TEST(HostModes, ReadOnlyEndsAForcedTocRefreshWithAnEventWithoutText) {
  HostFile f("# a\n\n<!-- toc -->\n<!-- /toc -->\n");
  ASSERT_TRUE(f->ok()) << f->error();
  // Forced, so someone is waiting for its end: the refresh has to be settled by an event even when
  // it cannot run.
  f.host().schedule_toc_update(1000, true);
  ASSERT_TRUE(f.host().toc_state().toc_forced);
  // Selector 6 gives the TocSettled events; the count taken here lets the test prove that exactly
  // one is added.
  const size_t before = f.events(6).size();
  f.host().session().locked = true;
  // Setting the flag does not reach the view by itself; the broadcast copies it into the
  // projection and ends the forced refresh.
  f.host().broadcast_read_only();
  EXPECT_TRUE(f->view().projection().read_only);
  EXPECT_FALSE(f.host().toc_state().toc_forced);
  auto after = f.events(6);
  ASSERT_EQ(after.size(), before + 1);
  // The refresh ends without a warning, because becoming read-only is not a failure of the table
  // of contents.
  EXPECT_FALSE(std::get<hev::TocSettled>(after.back()).warning);
  f.host().session().locked = false;
  f.host().broadcast_read_only();
  EXPECT_FALSE(f->view().projection().read_only);
}

TEST(HostModes, SavePreparationCleansEmptyTemplatesAsOneAnnouncedStep) {
  HostFile f("ab\n");
  ASSERT_TRUE(f->ok()) << f->error();
  // "****" typed between a and b: an empty strong template.
  EditGroup edit;
  edit.host_label = edit.group_label = "template";
  edit.edits = {{"****", 1, 1}};
  edit.base_revision = f.host().revision();
  // The caret sits between the two pairs of marks: 1 + 2 = 3.
  edit.selection_after = {3, 3};
  // The opening marks take 1 to 3 and the closing marks 3 to 5; the content between them is empty,
  // which is what makes the template one to clean.
  edit.restore_marks = std::vector<InlineTemplate>{{records::InlineFormat::Strong, 1, 3, 3, 5, false}};
  ASSERT_TRUE(session_calls::commit(f->context(), edit, false));
  // The commit went to the session directly, so the host has to be told that the revision moved.
  f.host().after_revision_change();
  ASSERT_TRUE(f->wait());
  std::optional<EditResult<SaveJob>> job;
  f.host().prepare_save([&](EditResult<SaveJob> r) { job = std::move(r); });
  ASSERT_TRUE(f->wait());
  ASSERT_TRUE(job && *job) << (job ? display_text(job->error()) : "no answer");
  EXPECT_EQ(f.source(), "ab\n");
  // Cleaning is itself an edit and makes a new revision; the snapshot must be of that one, or the
  // file would still get the empty marks.
  EXPECT_EQ((*job)->snapshot.revision, f.host().revision());
  EXPECT_TRUE(f.host().session().saving);
  EXPECT_EQ(f.host().session().status_text, "已清理 1 处空的格式模板");
  ASSERT_TRUE(markdown_session::release_snapshot(*f->context().service, f->context().owner,
                                                 (*job)->snapshot.snapshot_id));
  f.host().finish_save(std::nullopt);
  // One undo brings the template text back.
  auto undone = session_calls::step_history(f->context(), f.host().revision(), false);
  ASSERT_TRUE(undone);
  // The cleaning is a history step of its own: had it joined the template's step, this undo would
  // have left "ab".
  EXPECT_EQ(f.source(), "a****b\n");
}

// A document that never had a file is saved ending with a line break; a file keeps its own
// ending, and an empty document stays empty.
TEST(HostModes, SavePreparationEndsANewDocumentWithALineBreak) {
  // Line breaks already present, LF or CRLF, are not doubled.
  struct Case {
    bool untitled;
    std::string text, want;
  } cases[] = {
      {true, "Alpha\n\nBeta", "Alpha\n\nBeta\n"},
      {true, "ends \xF0\x9F\x98\x84", "ends \xF0\x9F\x98\x84\n"},  // after a four-byte character
      {true, "Alpha\n", "Alpha\n"},
      {true, "Alpha\r\n", "Alpha\r\n"},
      {true, "", ""},
      {false, "Alpha", "Alpha"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    test::TempDir dir;
    // A file is opened by its path alone, an untitled document from its text alone; that
    // difference decides whether an ending may be added.
    HostHarness h(c.untitled ? std::nullopt : std::optional(dir.write("doc.md", c.text)),
                  c.untitled ? std::optional(c.text) : std::nullopt);
    ASSERT_TRUE(h.ok()) << h.error();
    std::optional<EditResult<SaveJob>> job;
    h.host().prepare_save([&](EditResult<SaveJob> r) { job = std::move(r); });
    ASSERT_TRUE(h.wait());
    ASSERT_TRUE(job && *job) << (job ? display_text(job->error()) : "no answer");
    // The end offset may lie past the document, so this reads the whole text.
    EXPECT_EQ(*h.source(0, UINT64_MAX), c.want);
    // The added line break makes a new revision, and the snapshot must include it.
    EXPECT_EQ((*job)->snapshot.revision, h.host().revision());
    ASSERT_TRUE(markdown_session::release_snapshot(*h.context().service, h.context().owner, (*job)->snapshot.snapshot_id));
    h.host().finish_save(std::nullopt);
  }
}

// A file that was empty has no ending to keep: text typed into it is saved ending with a line
// break, as a new document's is.
TEST(HostModes, SavePreparationEndsTextTypedIntoAnEmptyFileWithALineBreak) {
  test::TempDir dir;
  // The file exists on disk but has no bytes, unlike an untitled document, which has no path.
  HostHarness h(dir.write("empty.md", ""));
  ASSERT_TRUE(h.ok()) << h.error();
  EditGroup edit;
  edit.host_label = edit.group_label = "typed";
  edit.edits.push_back({"Alpha", 0, 0});
  edit.base_revision = h.host().revision();
  ASSERT_TRUE(session_calls::commit(h.context(), std::move(edit), false));
  // The host did not make this commit, so it reads the session's state again before the save is
  // prepared.
  h.host().sync_document_status();
  std::optional<EditResult<SaveJob>> job;
  h.host().prepare_save([&](EditResult<SaveJob> r) { job = std::move(r); });
  ASSERT_TRUE(h.wait());
  ASSERT_TRUE(job && *job) << (job ? display_text(job->error()) : "no answer");
  EXPECT_EQ(*h.source(0, UINT64_MAX), "Alpha\n");
  ASSERT_TRUE(markdown_session::release_snapshot(*h.context().service, h.context().owner, (*job)->snapshot.snapshot_id));
  h.host().finish_save(std::nullopt);
}

TEST(HostModes, SavePreparationOfAReadOnlyDocumentOnlyTakesTheSnapshot) {
  HostFile f("ab\n");
  ASSERT_TRUE(f->ok()) << f->error();
  f.host().session().locked = true;
  const uint64_t revision = f.host().revision();
  std::optional<EditResult<SaveJob>> job;
  f.host().prepare_save([&](EditResult<SaveJob> r) { job = std::move(r); });
  ASSERT_TRUE(f->wait());
  // Locked refuses through the gate.
  ASSERT_TRUE(job);
  // The lock is answered through the callback with an error, so the caller is not left waiting for
  // a job.
  EXPECT_EQ(job->error().kind, EditWindowError::Kind::Busy);
  f.host().session().locked = false;
  // Unlike the lock, this state is held by the session, and the host learns of it through the
  // sync.
  ASSERT_TRUE(session_calls::set_read_only(f->context(), true));
  f.host().sync_document_status();
  job.reset();
  f.host().prepare_save([&](EditResult<SaveJob> r) { job = std::move(r); });
  ASSERT_TRUE(f->wait());
  ASSERT_TRUE(job && *job);
  EXPECT_EQ((*job)->snapshot.revision, revision);
  // Preparing the save may not edit a read-only document, so the revision stays as it was.
  EXPECT_EQ(f.host().revision(), revision);
}

TEST(HostModes, WindowContainingTakesAMountedWindowUpToItsEnd) {
  HostFile f("abc\ndef\n");
  ASSERT_TRUE(f->ok()) << f->error();
  // The text is 8 bytes long, so 8 is the window's end, which still counts as inside it.
  for (uint64_t offset : {0u, 4u, 8u}) {
    std::optional<EditResult<ContainingWindow>> got;
    f.host().window_containing(offset, [&](EditResult<ContainingWindow> r) { got = std::move(r); });
    ASSERT_TRUE(f->wait());
    ASSERT_TRUE(got && *got) << offset;
    EXPECT_EQ((*got)->window.text, "abc\ndef\n");
    EXPECT_EQ((*got)->model->length(), 8u);
  }
  // With an edit still pending the window is not the host's revision.
  ASSERT_TRUE(f->view().select(0, 0));
  ASSERT_TRUE(f->view().type("x"));
  std::optional<EditResult<ContainingWindow>> got;
  f.host().window_containing(0, [&](EditResult<ContainingWindow> r) { got = std::move(r); });
  // The refusal arrives before the call returns: there is no wait between the two.
  ASSERT_TRUE(got);
  EXPECT_EQ(got->error().kind, EditWindowError::Kind::Busy);
  // Lets the pending commit finish before the host is torn down.
  ASSERT_TRUE(f->wait());
}

}  // namespace
}  // namespace kova::host
