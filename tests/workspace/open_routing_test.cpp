// The open queue's drain and where a request lands: the limits, superseded previews, favourite
// clicks, documents and folders that another window shows, `openDefaultBehavior` and the
// folder-open question, the close question, explorer entries, dropped files, and the path
// look-up that never runs on the UI thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <atomic>

#include "app/startup_hooks.h"
#include "counting_fixture.h"
#include "document_host/document_host.h"
#include "editor_view/kova_mark.h"
#include "pane_view/pane_widget.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/dispatch.h"
#include "framework/window.h"
#include "prompt_driver.h"
#include "widget_grab.h"
#include "document_transitions/open_routing.h"
#include "workspace/home_drop.h"
#include "workspace/workspace.h"

using namespace kova;
namespace fs = std::filesystem;
using document_transitions::OpenRequest;
using workspace::Workspace;

namespace {

using Strip = std::vector<std::string>;

// Adds what the routing tests share on top of the counting fixture: answering a window prompt by
// its key, a second temporary folder for files that count as outside, and a look at the stored
// default choice.
class OpenRoutingTest : public test::CountingFixture {
 protected:
  // The remember box, then the button labelled by `key`.
  bool answer(Workspace* ws, const std::string& key, bool remember) {
    // The box is ticked before the button is pressed, while the prompt is still there to take it.
    // If the box can't be clicked the helper returns false and leaves the prompt unanswered, so
    // the caller's check fails here and not at some later step.
    if (remember && !test::click_prompt(ws->window_handle(), "rememberDefaultWindowChoice")) return false;
    return answer_prompt_key(ws->window_handle(), key);
  }
  // A document in a folder of its own: outside the folder a window's first document gave it.
  fs::path elsewhere(const std::string& name) { return other_.write(name, "# " + name + "\n"); }
  test::TempDir other_{"kova-elsewhere"};
  // Without a `Settings` global the result is an empty string, so a comparison with an expected
  // choice fails instead of reading through a null pointer.
  std::string behaviour() {
    auto* s = framework::App::get().try_global<Settings>();
    return s ? s->string_value("openDefaultBehavior") : std::string();
  }
};

// Tests each limit on both sides: the last value that is taken and the first that is refused. With
// 63 requests waiting the next one is the 64th and goes in; with 64 waiting the next is refused.
TEST_F(OpenRoutingTest, TheQueueRefusesPastItsLimits) {
  struct Case {
    const char* name;
    size_t waiting;
    size_t path_bytes;
    size_t target_bytes;
    bool accepted;
  } cases[] = {
      {"64th request", 63, 10, 0, true},
      {"65th request", 64, 10, 0, false},
      {"path of 32,768 bytes", 0, 32768, 0, true},
      {"path of 32,769 bytes", 0, 32769, 0, false},
      {"target of 8,192 bytes", 0, 10, 8192, true},
      {"target of 8,193 bytes", 0, 10, 8193, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* ws = open({});
    ws->dialogs_record().dialog_open = true;  // nothing is handed out
    // Each filler has a path of its own (/n/0, /n/1 and so on), so the count reached doesn't
    // depend on how the queue treats a repeated path.
    for (size_t i = 0; i < c.waiting; ++i)
      ASSERT_TRUE(ws->enqueue_open_request(OpenRequest{.path = fs::path("/n/" + std::to_string(i))}));
    // Drops whatever notice the filling left, so that the check below can only see one raised by
    // the request under test.
    ws->notices_record().notice_secondary.reset();
    // The leading slash is one of the counted bytes: for 32,768 the path is "/" and 32,767
    // letters, exactly on the limit.
    OpenRequest r{.path = fs::path("/" + std::string(c.path_bytes - 1, 'p'))};
    // A length of zero leaves the link target unset, which differs from setting it to an empty
    // string.
    if (c.target_bytes) r.link_target = std::string(c.target_bytes, 't');
    EXPECT_EQ(ws->enqueue_open_request(r), c.accepted);
    // A refusal must not push out a waiting request: 64 waiting stay 64, while 63 become 64.
    EXPECT_EQ(ws->routing_record().open_queue.size(), c.waiting + (c.accepted ? 1 : 0));
    EXPECT_EQ(ws->notices_record().notice_secondary.has_value(), !c.accepted);
    // The dialog flag is still set and holds the requests back; they are removed here so that none
    // of these made-up paths is left when the window closes.
    ws->routing_record().open_queue.clear();
    close_all();
  }
}

// Once the window is built, nothing in this test runs the event loop or drains the queue. The
// checks therefore see exactly what `enqueue_open_request` does by itself, before it returns.
TEST_F(OpenRoutingTest, ANormalOpenSupersedesWaitingPreviewsAndOtherPreviewLoads) {
  auto* ws = window_with({"a.md"});
  auto& m = ws->routing_record();
  for (const char* name : {"p1.md", "p2.md", "p3.md"})
    ASSERT_TRUE(ws->enqueue_open_request(OpenRequest{.path = file(name), .preview = true}));
  EXPECT_EQ(m.open_queue.size(), 1u);  // each preview replaced the one before
  // Loads running as previews: one of the file asked for next, one of another.
  auto same = std::make_shared<std::atomic<bool>>(false), other = std::make_shared<std::atomic<bool>>(false);
  // The test keeps its own shared pointer to each cancel flag, so it can read the flag whatever
  // becomes of the record in the list.
  m.in_flight_opens.push_back({.path = file("c.md"), .cancelled = same, .preview = true});
  m.in_flight_opens.push_back({.path = file("p.md"), .cancelled = other, .preview = true});
  ASSERT_TRUE(ws->enqueue_open_request(OpenRequest{.path = file("c.md")}));
  // The waiting preview of p3.md is gone as well: one request waited, it was removed and c.md took
  // its place, which leaves one.
  ASSERT_EQ(m.open_queue.size(), 1u);
  EXPECT_FALSE(m.open_queue.waiting().front().preview);
  EXPECT_EQ(m.open_queue.waiting().front().path, file("c.md"));
  // The running load of c.md already fetches the file now asked for, so its flag stays down. Only
  // the load of the other file, p.md, is cancelled.
  EXPECT_FALSE(same->load());
  EXPECT_TRUE(other->load());
  // These records were put in by hand and no real load will ever finish them, so the test takes
  // them out itself.
  m.in_flight_opens.clear();
  m.open_queue.clear();
}

// Both clicks are accepted while the dialog flag holds the queue, so they are waiting together
// when the drain starts. That is the situation in which the earlier one has to be dropped.
TEST_F(OpenRoutingTest, OnlyTheLatestFavouriteClickOpensItsFolder) {
  const fs::path folder = dir_.path() / "fav";
  fs::create_directories(folder);
  auto* ws = open({});
  ws->dialogs_record().dialog_open = true;
  const uint64_t before = ws->folder_record().explorer.explorer_generation;
  ASSERT_TRUE(ws->enqueue_open_request(OpenRequest{.path = folder, .favorite_folder = true}));
  ASSERT_TRUE(ws->enqueue_open_request(OpenRequest{.path = folder, .favorite_folder = true}));
  // The flag has to come down before the drain is called, because a window with an open dialog
  // hands nothing out.
  ws->dialogs_record().dialog_open = false;
  ws->process_open_queue();
  settle();
  // Two clicks move the counter by one. The root alone could not show this, since both clicks name
  // the same folder.
  EXPECT_EQ(ws->folder_record().explorer.explorer_generation, before + 1);
  EXPECT_EQ(ws->folder_record().explorer_root, folder);
}

TEST_F(OpenRoutingTest, AMissingFavouriteFolderSaysSo) {
  auto* ws = open({});
  const fs::path gone = dir_.path() / "gone";
  // The request is accepted although the folder doesn't exist: a missing path is not a reason for
  // the queue to refuse, and the failure shows only after the drain.
  ASSERT_TRUE(ws->enqueue_open_request(OpenRequest{.path = gone, .favorite_folder = true}));
  ws->process_open_queue();
  settle();
  // Compares the whole rendered message, so the path filled into the text is checked along with
  // the message key.
  EXPECT_EQ(secondary_notice(ws),
            Workspace::render_message(LocalizedMessage::make("home.favoriteFolderUnavailable").with_arg("path", gone.string())));
  EXPECT_FALSE(ws->folder_record().explorer_root);
}

TEST_F(OpenRoutingTest, AFileShownByAnotherWindowActivatesItsTabThere) {
  auto* first = window_with({"a.md", "b.md"});
  auto* second = open({});
  settle();
  // Taken after both windows have settled, so the opens of a.md and b.md are already counted. The
  // same number at the end means a.md was not opened a second time.
  const int opens = sessions_->opens();
  second->open_paths({file("a.md")});
  settle();
  // The star marks the active tab. The file was asked for in the second window, yet it is the
  // first window's strip that changes.
  EXPECT_EQ(test::strip_of(first), (Strip{"a.md*", "b.md"}));
  EXPECT_TRUE(second->tabs_record().tabs.empty());
  EXPECT_EQ(sessions_->opens(), opens);
  EXPECT_FALSE(second->window_shows_prompt());
}

// The question appears only when all three hold: the setting is ask-every-time, the window already
// shows a document, and the path is neither open there nor inside the window's folder. Each row
// that doesn't ask breaks one of these.
TEST_F(OpenRoutingTest, WhereAReceivedPathOpens) {
  struct Case {
    const char* name;
    std::string setting;
    bool tabs;             // the window shows a document
    const char* path;      // asked for
    bool outside;          // in another folder than the window's
    bool asks;
  } cases[] = {
      {"already open here never asks", "ask-every-time", true, "a.md", false, false},
      {"an empty window never asks", "ask-every-time", false, "c.md", true, false},
      {"ask-every-time asks", "ask-every-time", true, "c.md", true, true},
      {"inside the window's folder it opens here", "ask-every-time", true, "c.md", false, false},
      {"current-window opens here", "current-window", true, "c.md", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    use_settings({{"openDefaultBehavior", c.setting}});
    auto* ws = c.tabs ? window_with({"a.md", "b.md"}) : open({});
    settle();
    // `file` gives a path in the fixture's main folder, which the window's documents share, and
    // `elsewhere` gives one in the second folder. This choice is what makes a path inside or
    // outside.
    ws->open_paths({c.outside ? elsewhere(c.path) : file(c.path)});
    settle();
    EXPECT_EQ(ws->window_shows_prompt(), c.asks);
    // `prompt_flow` has to follow the prompt exactly. Left set without a prompt it would go on
    // holding the queue.
    EXPECT_EQ(ws->routing_record().prompt_flow, c.asks);
    if (!c.asks) {
      ASSERT_FALSE(ws->tabs_record().tabs.empty());
      // In the first row this also shows the switch of tabs: b.md was opened last and was active,
      // and asking for a.md makes a.md the active one.
      EXPECT_EQ(ws->tabs_record().tabs[ws->tabs_record().active_tab].host->display_title(), c.path);
    } else {
      // Cancelling has to end the flow too, or the window could not take its next request.
      EXPECT_TRUE(answer(ws, "cancel", false));
      EXPECT_FALSE(ws->routing_record().prompt_flow);
    }
    close_all();
  }
}

TEST_F(OpenRoutingTest, OpenHereWithTheBoxRemembersTheCurrentWindow) {
  use_settings({{"openDefaultBehavior", "ask-every-time"}});
  auto* ws = window_with({"a.md"});
  ws->open_paths({elsewhere("c.md")});
  settle();
  ASSERT_TRUE(ws->window_shows_prompt());
  // The queue waits for the answer.
  ws->open_paths({elsewhere("d.md")});
  settle();
  // c.md has left the queue and belongs to the prompt, so only d.md is counted.
  EXPECT_EQ(ws->routing_record().open_queue.size(), 1u);
  ASSERT_TRUE(answer(ws, "openInCurrentWindow", true));
  EXPECT_EQ(behaviour(), "current-window");
  // The answer releases d.md. By then the setting is current-window, so it opens without a second
  // question although it lies outside the folder too.
  settle();
  EXPECT_FALSE(ws->window_shows_prompt());
  EXPECT_EQ(test::strip_of(ws), (Strip{"a.md", "c.md", "d.md*"}));
}

TEST_F(OpenRoutingTest, TheFolderOpenQuestionOffersTheWindowsWhoseFolderHoldsThePath) {
  use_settings({{"openDefaultBehavior", "ask-every-time"}});
  fs::create_directories(dir_.path() / "notes");
  const fs::path inside = dir_.write("notes/n.md", "# n\n");
  auto* folder_window = open({});
  folder_window->explorer().set_root(dir_.path() / "notes");
  auto* ws = window_with({"a.md"});
  // The window's first document gave it a folder, and notes/n.md lies inside that one. Without the
  // reset the file would simply open here and no question would be asked.
  ws->folder_record().explorer_root.reset();
  ws->open_paths({inside});
  settle();
  ASSERT_TRUE(ws->window_shows_prompt());
  ASSERT_TRUE(answer(ws, "openInDirectoryWindow", false));
  settle();
  ASSERT_EQ(folder_window->tabs_record().tabs.size(), 1u);
  EXPECT_EQ(folder_window->tabs_record().tabs[0].host->display_title(), "n.md");
  EXPECT_EQ(ws->tabs_record().tabs.size(), 1u);
  // The box was left alone, so the answer counts for this one request and the setting keeps its
  // value.
  EXPECT_EQ(behaviour(), "ask-every-time");
}

TEST_F(OpenRoutingTest, OpenInNewWindowWithTheBoxRemembersIt) {
  use_settings({{"openDefaultBehavior", "ask-every-time"}});
  std::vector<std::string> asked;
  // The hook replaces the start of a real window: it writes down the path and returns no message,
  // which stands for success. It holds `asked` by reference, so that vector must outlive the hook.
  framework::App::get().set_global<StartupHooks>(StartupHooks{
      .open_window_with = [&](const std::string& path) -> std::optional<LocalizedMessage> {
        asked.push_back(path);
        return std::nullopt;
      }});
  auto* ws = window_with({"a.md"});
  ws->open_paths({elsewhere("c.md")});
  settle();
  ASSERT_TRUE(answer(ws, "openInNewWindow", true));
  EXPECT_EQ(asked, (std::vector<std::string>{elsewhere("c.md").string()}));
  EXPECT_EQ(behaviour(), "new-window");
  // The next one goes to a new window without asking.
  ws->open_paths({elsewhere("d.md")});
  settle();
  EXPECT_FALSE(ws->window_shows_prompt());
  // c.md went through the prompt and d.md went straight to the hook, which makes two calls. This
  // window still has only a.md.
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(ws->tabs_record().tabs.size(), 1u);
  // The hook refers to a local vector and sits in the application's globals, so it is removed
  // before the vector goes away.
  framework::App::get().remove_global<StartupHooks>();
}

TEST_F(OpenRoutingTest, ARequestDismissesTheCloseQuestion) {
  auto* ws = window_with({"a.md"});
  ws->handle_close_request(false);
  settle();
  ASSERT_TRUE(ws->routing_record().close_question_shown);
  ASSERT_TRUE(ws->window_shows_prompt());
  // Set by hand, so that the request has both the question and the application-dialog state to
  // clear.
  ws->dialogs_record().application_dialog = true;
  ASSERT_TRUE(ws->enqueue_open_request(OpenRequest{.path = file("b.md")}));
  // Read before the event loop runs again: the state is cleared inside the enqueue call. The
  // prompt itself is checked only after `settle`.
  EXPECT_FALSE(ws->routing_record().close_question_shown);
  EXPECT_FALSE(ws->dialogs_record().application_dialog);
  settle();
  EXPECT_FALSE(ws->window_shows_prompt());
  ws->process_open_queue();
  settle();
  EXPECT_EQ(test::strip_of(ws), (Strip{"a.md", "b.md*"}));
  // Dismissing the question counts as not closing, so the window stays visible and takes the
  // document.
  EXPECT_TRUE(ws->window_handle()->isVisible());
}

// The outcome of an entry operation carries the window's generation from when it began. It opens
// its file only if that number still matches and the operation didn't fail.
TEST_F(OpenRoutingTest, AnExplorerEntryOpensOnlyWhileTheWindowIsTheSame) {
  struct Case {
    const char* name;
    bool started_over;
    bool failed;
    size_t tabs;
  } cases[] = {
      {"created", false, false, 2},
      {"the window started over meanwhile", true, false, 1},
      {"failed", false, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* ws = window_with({"a.md"});
    forget_notices(ws);
    explorer_panel::EntryOperationOutcome outcome{ws->dialogs_record().generation, std::nullopt, std::nullopt};
    // The outcome above already copied the old number. Raising the window's own afterwards makes
    // the outcome belong to an earlier state, so one tab remains instead of two.
    if (c.started_over) ++ws->dialogs_record().generation;
    if (c.failed) {
      outcome.error = LocalizedMessage::raw("无法创建");
    } else {
      outcome.open_path = file("new.md");
    }
    ws->explorer_window().on_entry_operation_done(std::move(outcome));
    settle();
    EXPECT_EQ(ws->tabs_record().tabs.size(), c.tabs);
    EXPECT_EQ(primary_notice(ws) == std::optional<std::string>("无法创建"), c.failed);
    close_all();
  }
}

// The rows share one window, so the tab counts add up: 1 after the refused drop, 2 after B.MD, and
// still 2 after the folder.
TEST_F(OpenRoutingTest, DroppedMarkdownFilesOpenAsFilesOnly) {
  fs::create_directories(dir_.path() / "folder.md");
  auto* ws = window_with({"a.md"});
  struct Case {
    const char* name;
    std::vector<fs::path> dropped;
    bool taken;
    size_t tabs;
  } cases[] = {
      {"no Markdown or text file", {dir_.path() / "x.png", fs::path("rel.md")}, false, 1},
      {"upper-case extension", {file("B.MD")}, true, 2},
      {"a folder named like a file is refused", {dir_.path() / "folder.md"}, true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The result says whether the drop was taken, not whether anything opened. folder.md is taken
    // because of its name and gives no tab once it turns out to be a folder, while rel.md, a
    // relative path, doesn't get the drop taken.
    EXPECT_EQ(home::defer_to_root_workspace(c.dropped, *ws->window_handle()), c.taken);
    settle();
    EXPECT_EQ(ws->tabs_record().tabs.size(), c.tabs);
  }
}

// A file manager's drop of a document and an image on the open document's text: the document
// opens in a tab and the open one is left as it was.
TEST_F(OpenRoutingTest, ADocumentDroppedOnTheEditorOpensAndInsertsNothing) {
  auto* ws = window_with({"a.md"});
  settle();
  auto* editor = ws->tabs_record().tabs[0].view.get();
  ASSERT_NE(editor, nullptr);
  // A copy of the text, not a reference, so that the later comparison is with the old content even
  // if the editor changes its own.
  const std::string before = *editor->record().projection.window_model->text;
  const fs::path png = dir_.write("p.png", "\x89PNG");
  EXPECT_TRUE(editor->drop_files({file("b.md"), png}, QPointF(4, 4)));
  settle();
  EXPECT_EQ(ws->tabs_record().tabs.size(), 2u);
  EXPECT_EQ(*ws->tabs_record().tabs[0].view->record().projection.window_model->text, before);
  close_all();
}

// Over the pane below a short document's text the drag is taken as well: the pane hands it to
// the document's view.
TEST_F(OpenRoutingTest, ThePaneBelowTheTextTakesADroppedDocument) {
  auto* ws = window_with({"a.md"});
  settle();
  window_panes::PaneWidget* pane = nullptr;
  for (auto* p : ws->window_handle()->findChildren<window_panes::PaneWidget*>())
    if (p->isVisible()) pane = p;
  ASSERT_NE(pane, nullptr);
  const QPoint below(pane->width() / 2, pane->height() - 40);
  auto* editor = ws->tabs_record().tabs[0].view.get();
  // Checks the layout the test relies on: the view's lower edge, in the pane's coordinates, must
  // lie above the chosen spot. With a taller view the point would fall on the text and the test
  // would prove nothing about the pane.
  ASSERT_LT(editor->mapTo(pane, QPoint(0, editor->height())).y(), below.y());  // the spot is below the text
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(file("b.md").string()))});
  QDragEnterEvent enter(below, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  // `sendEvent` delivers the event before it returns, so the accepted state can be read on the
  // next line. The enter event goes first, as in a real drag, and both events use the same `mime`
  // object, which outlives them.
  QCoreApplication::sendEvent(pane, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(below), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(pane, &drop);
  EXPECT_TRUE(drop.isAccepted());
  settle();
  EXPECT_EQ(ws->tabs_record().tabs.size(), 2u);
  close_all();
}

// The rule of `path_inside`, with the answers of Python's PurePosixPath.is_relative_to
// (tests/workspace/inside_reference.py prints this table).
TEST_F(OpenRoutingTest, InsideIsComponentWiseAsPythonSays) {
  // The comparison looks at the written components only and doesn't resolve "..":
  // /home/u/notes/../other/a.md counts as inside /home/u/notes. Doubled slashes, "." and a slash
  // at the end make no difference, and notes2 is not inside notes.
  struct Case {
    const char* path;
    const char* folder;
    bool inside;
  } cases[] = {
      {"/home/u/notes/a.md", "/home/u/notes", true},
      {"/home/u/notes2/a.md", "/home/u/notes", false},
      {"/home/u/notes", "/home/u/notes", true},
      {"/home/u/notes/a.md", "/home/u/notes/", true},
      {"/home/u/notes/", "/home/u/notes", true},
      {"/home/u/notes/../other/a.md", "/home/u/notes", true},
      {"/home/u/other/a.md", "/home/u/notes/..", false},
      {"/home/u/notes/../a.md", "/home/u/notes/..", true},
      {"/home/u/note", "/home/u/notes", false},
      {"/home/u", "/home/u/notes", false},
      {"/home/u//notes/a.md", "/home/u/notes", true},
      {"/home/u/./notes/a.md", "/home/u/notes", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(document_transitions::path_inside(c.path, c.folder), c.inside) << c.path << " " << c.folder;
}

// The routing asks what a path is on the pool: while that look-up hangs, the window paints,
// takes keys and keeps the rest of the queue waiting.
TEST_F(OpenRoutingTest, AHangingLookUpFreezesNoWindow) {
  auto* ws = window_with({"a.md", "b.md"});
  int lookups = 0;
  // Wraps the real look-up with a counter, so the routing gets true answers and the test can tell
  // whether a look-up has run yet.
  ws->set_route_lookup([&lookups](const fs::path& path) {
    ++lookups;
    return document_transitions::look_up_requested_path(path);
  });
  ws->open_paths({file("c.md"), file("d.md")});
  pump();  // the UI thread only: the pool holds the look-up
  EXPECT_EQ(lookups, 0);
  // The check under way holds c.md outside the queue, which is why the queue counts only d.md.
  ASSERT_TRUE(ws->routing_record().route_check.has_value());
  EXPECT_EQ(ws->routing_record().open_queue.size(), 1u);  // d waits behind c
  // Commands still run and the window still paints.
  framework::dispatch_action(ws, framework::Action{"workspace::PrevTab", nullptr});
  pump();
  EXPECT_EQ(test::strip_of(ws), (Strip{"a.md*", "b.md"}));
  EXPECT_FALSE(ws->window_handle()->grab().isNull());
  settle();
  // One look-up for each of the two requests, both run only after the window had answered the
  // command and painted.
  EXPECT_EQ(lookups, 2);
  // The switch to a came after both requests: they open without taking the window.
  EXPECT_EQ(test::strip_of(ws), (Strip{"a.md*", "b.md", "c.md", "d.md"}));
}

}  // namespace

namespace {

TEST_F(OpenRoutingTest, ADocumentWaitingForItsLayoutRestoreIsTakenByItsWindow) {
  auto* restoring = window_with({"a.md"});
  auto* asking = open({});
  settle();
  // A saved member of the restoring window, not yet a tab.
  restoring->layout_restore_state().restore_pending[777].path = file("r.md");
  // The group names tab id 777 although no such tab exists yet; the pending entry under the same
  // id holds its path. Both are needed to stand for a tab that is still to be restored.
  restoring->tabs_record().groups.push_back(comparison::ComparisonGroup::single(777));
  asking->open_paths({file("r.md")});
  settle();
  EXPECT_TRUE(asking->tabs_record().tabs.empty());
  // The pending entry is used up by the open, so the restore has nothing left with which to open
  // the same file again.
  EXPECT_FALSE(restoring->layout_restore_state().restore_pending.count(777));
  // Opened in place, under its own tab id, and shown.
  ASSERT_EQ(restoring->tabs_record().tabs.size(), 2u);
  EXPECT_EQ(restoring->tabs_record().tabs[1].tab_id, 777u);
  EXPECT_EQ(restoring->tabs_record().active_tab, 1u);
}

TEST_F(OpenRoutingTest, TheEndOfARecoveryOfferClearsTheFlowAndGoesToTheWindowShowingIt) {
  auto* showing = window_with({"a.md", "b.md"});
  auto* ws = window_with({"c.md"});
  // Set by hand to stand for a recovery offer on screen, which holds the queue just as a prompt
  // does.
  ws->routing_record().prompt_flow = true;
  ASSERT_TRUE(ws->enqueue_open_request(OpenRequest{.path = file("d.md")}));
  ws->process_open_queue();
  settle();
  EXPECT_EQ(ws->routing_record().open_queue.size(), 1u);  // the flow holds the queue
  markdown_session::RecoveryEntry entry;
  entry.document_path = file("a.md");
  // Index 0 picks the only entry. Its document is already shown by the other window, so that
  // window activates the tab and this one gets no a.md.
  ws->recovery().offer_chosen({entry}, 0);
  settle();
  EXPECT_FALSE(ws->routing_record().prompt_flow);
  EXPECT_EQ(test::strip_of(showing), (Strip{"a.md*", "b.md"}));
  // With the flow ended, the waiting d.md opens in the window that was asked for it.
  EXPECT_EQ(test::strip_of(ws), (Strip{"c.md", "d.md*"}));
}

}  // namespace

namespace {

TEST_F(OpenRoutingTest, AFolderThatAnotherWindowShowsOpensThere) {
  const fs::path notes = dir_.path() / "notes";
  fs::create_directories(notes);
  auto* showing = open({});
  showing->explorer().set_root(notes);
  auto* ws = open({});
  settle();
  // Read after `settle`, so the counter already includes the `set_root` above and any later step
  // would come from the request.
  const uint64_t before = showing->folder_record().explorer.explorer_generation;
  ws->open_paths({notes});
  settle();
  EXPECT_FALSE(ws->folder_record().explorer_root);
  EXPECT_EQ(showing->folder_record().explorer_root, notes);
  // Already its root: that window only shows its folder workspace, the tree is not read again.
  EXPECT_EQ(showing->folder_record().explorer.explorer_generation, before);
}

}  // namespace
