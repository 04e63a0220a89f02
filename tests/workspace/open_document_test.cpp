#include <gtest/gtest.h>

#include "pane_view/host_view.h"

#include <QStackedWidget>

#include "document_host/document_host.h"
#include "document_session/service.h"
#include "editor_view/kova_mark.h"
#include "framework/dispatch.h"
#include "framework/element.h"
#include "session_stand_in.h"
#include "temp_dir.h"
#include "comparison/recovery_catalog.h"
#include "workspace/tab_strip.h"
#include "workspace/workspace.h"
#include "counting_fixture.h"

using namespace kova;
namespace fs = std::filesystem;
using workspace::OpenTarget;
using workspace::OpenTargetKind;

namespace {

class OpenDocumentTest : public test::CountingFixture {};

TEST_F(OpenDocumentTest, ThreePathsGiveThreeTabsInOrderWithTheLastActive) {
  auto* ws = open({file("a.md"), file("b.md"), file("c.md")});
  // One load at a time: a's load runs, finishes after everything else has waited, and only
  // then b and c follow.
  blocking().run_until_idle();  // a's path look-up
  // Delivers the look-up's result to the window, which then puts the open itself on the pool.
  // Without this step the next run would find nothing to do.
  pump();
  blocking().run_until_idle();  // a's open, held back from the UI thread until now
  EXPECT_EQ(ws->routing_record().in_flight_opens.size(), 1u);
  EXPECT_EQ(ws->routing_record().open_queue.size(), 2u);
  // The pool has finished a's open, but a tab is only made when the result reaches the UI thread.
  EXPECT_TRUE(ws->tabs_record().tabs.empty());
  EXPECT_EQ(ws->notices_record().notice_progress, workspace::Workspace::render_message(LocalizedMessage::make("workspace.opening")));
  settle();
  // The strip is written as text, with a star after the active tab.
  EXPECT_EQ(test::strip_of(ws), (std::vector<std::string>{"a.md", "b.md", "c.md*"}));
  EXPECT_FALSE(ws->tabs_record().home_shown);
  EXPECT_TRUE(ws->routing_record().in_flight_opens.empty());
  EXPECT_FALSE(ws->notices_record().notice_progress);
  EXPECT_EQ(sessions_->opens(), 3);
  // The window mirrors the record: the tab row and the active document's area, whose pane shows
  // the editor view.
  auto* strip = ws->findChild<workspace::TabStrip*>();
  ASSERT_NE(strip, nullptr);
  ASSERT_EQ(strip->entries().size(), 3u);
  EXPECT_TRUE(strip->entries()[2].active);
  auto* area = ws->findChild<QStackedWidget*>();
  ASSERT_NE(area, nullptr);
  // Compares widget pointers, so the stack must show the very area the record holds for the active
  // tab, not merely one that looks like it.
  EXPECT_EQ(area->currentWidget(), static_cast<QWidget*>(ws->tabs_record().tabs[2].area.get()));
  EXPECT_TRUE(ws->tabs_record().tabs[2].area->isAncestorOf(ws->tabs_record().tabs[2].view.get()));
  EXPECT_EQ(ws->window_handle()->windowTitle().toStdString(), "c.md — Kova");
  // Each tab's editor view holds its document's first window.
  for (const auto& tab : ws->tabs_record().tabs) EXPECT_TRUE(tab.view->projection().window_model);
}

// A document opened through a link is shown by the link's name, in its tab and the window's
// title; opened by its own name it keeps that name.
TEST_F(OpenDocumentTest, ADocumentOpenedThroughALinkShowsTheLinksName) {
  const fs::path target = file("target.md");
  const fs::path link = target.parent_path() / "by-link.md";
  // The link holds a bare file name, which resolves in the link's own folder, so both files must
  // lie side by side.
  fs::create_symlink(target.filename(), link);
  auto* ws = open({link});
  settle();
  EXPECT_EQ(test::strip_of(ws), (std::vector<std::string>{"by-link.md*"}));
  EXPECT_EQ(ws->window_handle()->windowTitle().toStdString(), "by-link.md — Kova");
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  EXPECT_EQ(ws->tabs_record().tabs[0].host->display_title(), "by-link.md");
  auto* other = open({file("plain.md")});
  settle();
  EXPECT_EQ(test::strip_of(other), (std::vector<std::string>{"plain.md*"}));
}

TEST_F(OpenDocumentTest, ACancelledPreviewOpensNoTabAndClosesItsSession) {
  use_settings({{"filePreviewEnabled", true}});
  auto* ws = open({});
  ws->opens().request_open_path(file("a.md"), true, std::nullopt);
  blocking().run_until_idle();  // look-up
  pump();
  blocking().run_until_idle();  // the open itself
  // The session already exists at this point, so dropping the result is not enough; something has
  // to close it.
  ASSERT_EQ(sessions_->opens(), 1);
  // Another file chosen before a's result arrives supersedes the preview.
  ws->opens().cancel_pending_opens(dir_ / "b.md");
  settle();
  EXPECT_TRUE(ws->tabs_record().tabs.empty());
  EXPECT_TRUE(ws->tabs_record().home_shown);
  // Superseding a preview is an ordinary choice of the user, so it is not reported as a failure.
  EXPECT_FALSE(ws->notices_record().notice_secondary);
  EXPECT_EQ(sessions_->closes(), 1);
}

TEST_F(OpenDocumentTest, AFailedOpenShowsTheMessageAndLeavesTheTabsAlone) {
  const fs::path a = file("a.md");
  sessions_->script(a, {.window_error = EditWindowError::host("no window")});
  auto* ws = open({a});
  settle();
  EXPECT_TRUE(ws->tabs_record().tabs.empty());
  ASSERT_TRUE(secondary_notice(ws));
  // Only the reason is looked for, which leaves the message around it free to change.
  EXPECT_NE(secondary_notice(ws)->find("no window"), std::string::npos);
}

TEST_F(OpenDocumentTest, TreeClicks) {
  use_settings({{"filePreviewEnabled", true}});
  struct Case {
    const char* name;
    uint32_t first_clicks;
    uint32_t second_clicks;
    std::vector<std::string> strip;
    bool preview;
  } cases[] = {
      // Two single clicks within 250 ms: only the second opens, as a preview.
      {"two single clicks", 1, 1, {"b.md*"}, true},
      // A double click: one normal tab, no preview.
      {"double click", 1, 2, {"b.md*"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* ws = open({});
    ws->opens().open_from_tree(file("a.md"), c.first_clicks);
    // The second click comes at 100 ms, before the first one's 250 ms are over, so the first is
    // still waiting when it is replaced.
    foreground().advance(framework::Millis(100));
    ws->opens().open_from_tree(file("b.md"), c.second_clicks);
    // Counted from the second click. A single click at 100 ms is due at 350 ms, which is just
    // where the clock now stands.
    foreground().advance(framework::Millis(250));
    settle();
    EXPECT_EQ(test::strip_of(ws), c.strip);
    ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
    EXPECT_EQ(ws->tabs_record().tabs[0].preview, c.preview);
    close_all();
  }
  // One open per case over both cases: a.md was never loaded, not even to be thrown away.
  EXPECT_EQ(sessions_->opens(), 2);
}

TEST_F(OpenDocumentTest, TheDocumentsFolderBecomesTheExplorerRootWhenNoneIsOpen) {
  auto* ws = open({});
  ws->opens().new_file();
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  EXPECT_FALSE(ws->folder_record().explorer_root);  // an untitled document names no folder
  ws->opens().request_open_path(file("a.md"), false, std::nullopt);
  settle();
  // The root is kept in canonical form, so a temporary folder reached through a link would not
  // compare equal without canonical().
  EXPECT_EQ(ws->folder_record().explorer_root, fs::canonical(dir_.path()));
  // A file in a subfolder, whose parent differs from the root, so a root that followed the latest
  // document would be noticed.
  ws->opens().request_open_path(dir_.write("sub/b.md", "b"), false, std::nullopt);
  settle();
  EXPECT_EQ(ws->folder_record().explorer_root, fs::canonical(dir_.path()));  // kept once set
}

TEST_F(OpenDocumentTest, ReplacingATabThatChangedIsRefused) {
  auto* ws = open({file("a.md")});
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  // The drafts stay listed: the refused replacements consume nothing.
  framework::App::get().try_global<workspace::RecoveryCatalog>()->entries.push_back(
      markdown_session::RecoveryEntry{.document_path = dir_ / "a.md"});
  // Kept to prove at the end of each case that the tab still has the same host, not a new one for
  // the same path.
  host::DocumentHost* old = ws->tabs_record().tabs[0].host.get();
  const std::string reload = workspace::Workspace::render_message(LocalizedMessage::make("workspace.reloadChanged"));
  const std::string draft = workspace::Workspace::render_message(LocalizedMessage::make("workspace.draftChanged"));
  // Reload and disk version both replace the text with what is on disk and share one message; a
  // draft has its own.
  struct Case {
    const char* name;
    OpenTargetKind kind;
    std::optional<std::string> notice;
  } cases[] = {
      {"reload", OpenTargetKind::Reload, reload},
      {"draft", OpenTargetKind::Draft, draft},
      {"disk version", OpenTargetKind::DiskVersion, reload},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Two of the cases expect the same text, so a notice left from an earlier case must not be
    // able to pass for a new one.
    ws->notices_record().notice_secondary.reset();
    ws->forget_shown_notice();
    // A revision one ahead of the host's stands for a document that changed between the request
    // and the replacement. Any mismatch is enough for the refusal.
    OpenTarget target{.kind = c.kind, .host = QPointer<host::DocumentHost>(old), .host_revision = old->revision() + 1};
    // A reload concerns the file alone; the other two kinds need to name the draft they are about.
    if (c.kind != OpenTargetKind::Reload) {
      target.recovery = markdown_session::RecoveryEntry{.document_path = dir_ / "a.md"};
    }
    ws->open_document(dir_ / "a.md", false, std::nullopt, target, ws->tabs_record().activation_generation);
    settle();
    EXPECT_EQ(secondary_notice(ws), c.notice);
    ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
    EXPECT_EQ(ws->tabs_record().tabs[0].host.get(), old);
  }
}

// A QPointer turns null when its object is deleted, so an empty one is what a target made before
// the tab closed would hold by now.
TEST_F(OpenDocumentTest, ADraftForATabThatWasClosedDoesNothing) {
  auto* ws = open({});
  // The target names a host that is gone.
  OpenTarget target{.kind = OpenTargetKind::Draft, .host = QPointer<host::DocumentHost>()};
  target.recovery = markdown_session::RecoveryEntry{.document_path = dir_ / "a.md"};
  ws->open_document(dir_ / "a.md", false, std::nullopt, target, ws->tabs_record().activation_generation);
  settle();
  EXPECT_TRUE(ws->tabs_record().tabs.empty());
  EXPECT_FALSE(ws->notices_record().notice_secondary);
}

TEST_F(OpenDocumentTest, ANewFileCancelsPreviewLoadsWithAPath) {
  use_settings({{"filePreviewEnabled", true}});
  auto* ws = open({});
  ws->opens().request_open_path(file("a.md"), true, std::nullopt);
  blocking().run_until_idle();
  // After the look-up ran on the pool, this starts the load, so the new file meets an open that is
  // truly in flight.
  pump();
  ASSERT_EQ(ws->routing_record().in_flight_opens.size(), 1u);
  ws->opens().new_file();
  // Cancelling only sets the flag. The entry stays in the list until its result arrives and is
  // dropped, which is why it can still be read here.
  EXPECT_TRUE(ws->routing_record().in_flight_opens[0].cancelled->load());
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  // An untitled document may have no path or an empty one; both pass.
  EXPECT_TRUE(ws->tabs_record().tabs[0].host->status().path.value_or("").empty());  // the untitled document
}

TEST_F(OpenDocumentTest, OpeningWaitsWhileTheActiveDocumentCommitsInput) {
  auto* ws = open({file("a.md")});
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  // This refers into the tab list, so it is used only up to the point where b's tab is added.
  auto& active = ws->tabs_record().tabs[0];
  // The view holds marked text while its host is still busy with a session action.
  active.view->projection().marked = true;
  active.host->session().busy = true;
  ws->opens().request_open_path(file("b.md"), false, std::nullopt);
  settle();
  // The request is held back as a pending transition and has not reached the session service: the
  // one open counted is a's.
  EXPECT_TRUE(ws->dialogs_record().pending_transition.pending());
  EXPECT_EQ(sessions_->opens(), 1);
  // Once the host is free, the next housekeeping run settles the view and the open goes on.
  active.host->session().busy = false;
  // Housekeeping runs every 1200 ms, so this covers one full period.
  foreground().advance(framework::Millis(1200));
  settle();
  EXPECT_FALSE(ws->dialogs_record().pending_transition.pending());
  EXPECT_EQ(test::strip_of(ws), (std::vector<std::string>{"a.md", "b.md*"}));
}

TEST_F(OpenDocumentTest, AnOpenWaitsForAnOpenCompositionToEnd) {
  auto* ws = open({file("a.md")});
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  auto* view = ws->tabs_record().tabs[0].view.get();
  // The composition belongs to the focused view. Activation and focus take effect through events,
  // hence the pump(), and the test stops if the view did not get the focus, as the rest would
  // prove nothing.
  ws->window_handle()->activateWindow();
  view->setFocus();
  pump();
  ASSERT_EQ(QApplication::focusWidget(), view);
  // Typing with an input method: the view holds its composition.
  view->projection().marked = true;
  // The host is not busy here, unlike in the test before, so the composition alone holds the open
  // back.
  framework::set_composing(view, true);
  ws->opens().request_open_path(file("b.md"), false, std::nullopt);
  settle();
  // Two housekeeping periods of 1200 ms: the open must survive repeated attempts to settle the
  // view, neither going through nor being given up.
  foreground().advance(framework::Millis(2400));
  settle();
  // Nothing visible happens while the composition stays open.
  EXPECT_TRUE(ws->dialogs_record().pending_transition.pending());
  EXPECT_EQ(ws->tabs_record().tabs.size(), 1u);
  EXPECT_EQ(sessions_->opens(), 1);
  // Once it ends the open goes on.
  framework::set_composing(view, false);
  foreground().advance(framework::Millis(1200));
  settle();
  EXPECT_FALSE(ws->dialogs_record().pending_transition.pending());
  EXPECT_EQ(test::strip_of(ws), (std::vector<std::string>{"a.md", "b.md*"}));
}

// Here the document cannot be settled by waiting, so the open is given up at once instead of
// staying pending as in the two tests above.
TEST_F(OpenDocumentTest, AnOpenIsDroppedWhenTheActiveDocumentCannotSettle) {
  struct Case {
    const char* name;
    bool awaiting_host;  // a view waits for its host: its own message says why
    bool resetting;
    bool notice;
  } cases[] = {
      {"a view waits for its host", true, false, false},
      {"the host is resetting", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* ws = open({file("a.md")});
    settle();
    ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
    auto& active = ws->tabs_record().tabs[0];
    active.view->projection().marked = true;
    // That a value is set is what matters; its text is not looked at here.
    if (c.awaiting_host) active.view->projection().awaiting_host = "unsent";
    active.host->session().resetting = c.resetting;
    ws->opens().request_open_path(file("b.md"), false, std::nullopt);
    settle();
    EXPECT_EQ(ws->tabs_record().tabs.size(), 1u);
    EXPECT_FALSE(ws->dialogs_record().pending_transition.pending());
    // The open speaks up only when nothing else explains the refusal. A view that waits for its
    // host has its own message, so a second one would be noise.
    EXPECT_EQ(secondary_notice(ws).has_value(), c.notice);
    // Nothing in the test ends these states by itself, so they are undone by hand before the
    // window is closed.
    active.view->projection().awaiting_host.reset();
    active.host->session().resetting = false;
    close_all();
  }
}

TEST_F(OpenDocumentTest, TheOpenCommandOpensAFolderOnlyFromTheHomeScreen) {
  const fs::path folder = dir_.path() / "notes";
  fs::create_directories(folder);
  auto* home = open({});
  home->opens().open_path_command(folder);
  settle();
  // A folder gives no tab; it becomes the explorer's root, and the home screen stays available for
  // the file opened next.
  EXPECT_TRUE(home->tabs_record().tabs.empty());
  EXPECT_EQ(home->folder_record().explorer_root, fs::canonical(folder));
  home->opens().open_path_command(file("a.md"));
  settle();
  EXPECT_EQ(test::strip_of(home), (std::vector<std::string>{"a.md*"}));
  // With a document shown, only a file opens.
  home->opens().open_path_command(folder);
  settle();
  EXPECT_EQ(home->tabs_record().tabs.size(), 1u);
  // Either notice place will do: the rule tested is that the refusal is told, not where.
  EXPECT_TRUE(secondary_notice(home) || primary_notice(home));
}

TEST_F(OpenDocumentTest, TheDiskVersionOfADraftOpensInANewTabAndTheDraftGoes) {
  auto* ws = open({});
  settle();  // the draft list is read
  // No host is named, so there is no tab to replace and the document gets a new one.
  OpenTarget target{.kind = OpenTargetKind::DiskVersion};
  target.recovery = markdown_session::RecoveryEntry{.folder_name = "draft-7", .document_path = file("a.md")};
  // The draft has to be listed, or the open would be refused as already handled.
  framework::App::get().try_global<workspace::RecoveryCatalog>()->entries.push_back(*target.recovery);
  ws->open_document(dir_ / "a.md", false, std::nullopt, target, ws->tabs_record().activation_generation);
  settle();
  EXPECT_EQ(test::strip_of(ws), (std::vector<std::string>{"a.md*"}));
  const auto calls = sessions_->calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "dismiss_recovery:draft-7"), calls.end());
}

TEST_F(OpenDocumentTest, HousekeepingResumesTheQueue) {
  auto* ws = open({});
  // While a dialog is open nothing moves; the next period after it closes hands the request out.
  ws->dialogs_record().dialog_open = true;
  // The request is accepted into the queue even with the dialog open; only handing it out is
  // blocked.
  ASSERT_TRUE(ws->enqueue_open_request(document_transitions::OpenRequest{.path = file("a.md")}));
  ws->process_open_queue();
  EXPECT_EQ(ws->routing_record().open_queue.size(), 1u);
  ws->dialogs_record().dialog_open = false;
  // Closing the dialog does not itself restart the queue. At 1199 ms the request still waits, and
  // one millisecond more completes the 1200 ms period.
  foreground().advance(framework::Millis(1199));
  EXPECT_EQ(ws->routing_record().open_queue.size(), 1u);
  foreground().advance(framework::Millis(1));
  EXPECT_TRUE(ws->routing_record().open_queue.empty());
  settle();
  EXPECT_EQ(test::strip_of(ws), (std::vector<std::string>{"a.md*"}));
}

TEST_F(OpenDocumentTest, ClosingTheWindowWhileAnOpenRunsLeavesNoSession) {
  auto* ws = open({file("a.md")});
  blocking().run_until_idle();
  pump();
  blocking().run_until_idle();  // opened, not yet placed
  // Makes sure the session exists before the window goes; otherwise the close counted below would
  // have nothing to close.
  ASSERT_EQ(sessions_->opens(), 1);
  (void)ws;
  close_all();
  EXPECT_EQ(sessions_->closes(), 1);
}

// With the session service itself: opening read-only follows the setting and the request.
class ReadOnlyOpenTest : public test::WorkspaceFixture {};

TEST_F(ReadOnlyOpenTest, OpenMarkdownReadOnly) {
  use_settings({{"openMarkdownReadOnly", true}});
  test::TempDir dir("kova-read-only");
  // Read-only needs the setting, a Markdown name and a plain request together. "notes.MD" shows
  // that the extension's case does not matter, "notes.txt" is no Markdown file, and a writable
  // request overrides the setting.
  struct Case {
    const char* name;
    OpenTargetKind kind;
    bool read_only;
  } cases[] = {
      {"notes.MD", OpenTargetKind::Request, true},
      {"notes.txt", OpenTargetKind::Request, false},
      {"notes.markdown", OpenTargetKind::WritableRequest, false},
  };
  auto* ws = open({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.write(c.name, "text\n");
    ws->open_document(path, false, std::nullopt, OpenTarget{.kind = c.kind}, ws->tabs_record().activation_generation);
    settle();
    ASSERT_FALSE(ws->tabs_record().tabs.empty());
    // The cases share one window and each adds its tab at the end, so the last tab is the one just
    // opened.
    EXPECT_EQ(ws->tabs_record().tabs.back().host->status().read_only, c.read_only);
  }
  // Taken before the windows close, because the check afterwards needs the service while ws may no
  // longer be used.
  auto service = ws->identity().session->service;
  close_all();
  auto left = markdown_session::registered_documents(*service);
  ASSERT_TRUE(left);
  // Nothing may stay registered once the windows are gone, or a session has been leaked.
  EXPECT_TRUE(left->empty());
}

TEST_F(ReadOnlyOpenTest, AReloadKeepsTheTabsPlaceAndIdAndIsActivated) {
  test::TempDir dir("kova-reload");
  auto* ws = open({dir.write("a.md", "# A\n"), dir.write("b.md", "# B\n")});
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 2u);
  host::DocumentHost* old = ws->tabs_record().tabs[0].host.get();
  const uint64_t id = ws->tabs_record().tabs[0].tab_id;
  // Copied out now, because the reload gives the tab another document and the old id could not be
  // asked for afterwards.
  const std::string old_document = old->status().document_id;
  // The request takes the next activation number, as the external-change handling does.
  const uint64_t activation = ++ws->tabs_record().activation_generation;
  // The revision passed is the current one, so the replacement is accepted, where a differing
  // revision would have it refused.
  ws->open_document(dir / "a.md", false, std::nullopt,
                    OpenTarget{.kind = OpenTargetKind::Reload, .host = QPointer<host::DocumentHost>(old),
                               .host_revision = old->revision()},
                    activation);
  settle();
  // Still two: the reloaded document took the place of the old one instead of being added beside
  // it.
  ASSERT_EQ(ws->tabs_record().tabs.size(), 2u);
  EXPECT_FALSE(ws->notices_record().notice_secondary);
  // The strip keeps its order (groups by tab id); the reloaded tab is active.
  ASSERT_EQ(ws->tabs_record().groups.size(), 2u);
  // The first group still holds a's tab id, although b was the active tab before the reload.
  EXPECT_EQ(ws->tabs_record().groups[0].current_tab(), id);
  auto* active = ws->active_document_host();
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(ws->tabs_record().tabs[ws->tabs_record().active_tab].tab_id, id);
  // The tab id stayed while the document id changed, so the file was really opened anew and not
  // just brought to the front.
  EXPECT_NE(active->status().document_id, old_document);
  auto service = ws->identity().session->service;
  close_all();
  auto left = markdown_session::registered_documents(*service);
  ASSERT_TRUE(left);
  // Covers the replaced session too: the one the reload pushed out must have been closed along
  // with the rest.
  EXPECT_TRUE(left->empty());
}

}  // namespace
