// A folder opened as the window's workspace, on windows whose documents open through the counting
// stand-in: the root again, another window that shows it, refusals, the waits (composition, the
// draft scan), the batch close of the tabs, new and known folders, the queue afterwards, and the
// files dropped on the home screen.
#include <gtest/gtest.h>

#include <QDropEvent>
#include <QMimeData>

#include "app/settings.h"
#include "document_host/document_host.h"
#include "editor_view/kova_mark.h"
#include "framework/dispatch.h"
#include "framework/element.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "session_stand_in.h"
#include "temp_dir.h"
#include "comparison/recovery_catalog.h"
#include "workspace/workspace.h"
#include "counting_fixture.h"

using namespace kova;
namespace fs = std::filesystem;
using workspace::Workspace;

namespace {

using Strip = std::vector<std::string>;

// Renders a text key the way the workspace renders its own notices, so the expected text matches
// whatever interface language is in use.
std::string message(const char* key) { return Workspace::render_message(LocalizedMessage::make(key)); }

// Gives each test two folders: `dir_`, which window_with() makes the root, and `two_`, the target
// of a switch. Tests start a request, let the queues drain with settle() and then compare the tab
// strip, the root and the layout id. In the strips a `*` marks the active tab.
class FolderOpenTest : public test::CountingFixture {
 protected:
  // The base fixture is set up first, because the library built here runs on its blocking() and
  // foreground() executors.
  void SetUp() override {
    CountingFixture::SetUp();
    framework::App::get().start();  // the key dispatcher tracks compositions
    // The library's writes, as the folder shortcuts they record.
    auto recorded = recorded_;
    // The lambda holds its own copy of the shared pointer instead of `this`, so the vector stays
    // valid for as long as the library does, even if that outlives the fixture.
    framework::App::get().set_global<std::shared_ptr<library::Library>>(std::make_shared<library::Library>(
        [recorded](const library::LibraryRequest& r) {
          // Other kinds of request succeed without being recorded, so comparing the whole vector
          // checks folder shortcuts alone, with their order and number.
          if (r.kind == library::LibraryRequest::Kind::AddFolderShortcut) recorded->push_back(r.path);
          return library::RequestOutcome{};
        },
        blocking(), foreground()));
  }

  // A window with the named documents of `dir_` open, the last one active; `dir_` is its root.
  Workspace* window_with(const std::vector<std::string>& names) {
    std::vector<fs::path> paths;
    for (const auto& n : names) paths.push_back(file(n));
    auto* ws = open(paths);
    settle();
    // Drops what opening the documents may have reported, so a later check sees notices of the
    // request under test only.
    forget_notices(ws);
    // EXPECT is used because a fatal ASSERT needs a function returning void. A failed set-up is
    // therefore reported here, but the calling test still runs on.
    EXPECT_EQ(ws->tabs_record().tabs.size(), names.size());
    EXPECT_EQ(ws->folder_record().explorer_root, dir_.path());
    return ws;
  }
  // The draft scan still runs (as when a window opens a folder right at start).
  static workspace::RecoveryCatalog& scanning() {
    // The global is dereferenced unchecked, so the catalog must be registered by now. Both tests
    // that call this open their windows first.
    auto& c = *framework::App::get().try_global<workspace::RecoveryCatalog>();
    c.loading = true;
    return c;
  }
  // Puts the active tab's view into an open composition, marked both in its projection and at the
  // dispatcher. The window needs at least one tab, since the active index is used directly. The
  // view is returned because the test has to clear both marks itself to end the composition.
  editor_view::KovaMark* hold_composition(Workspace* ws) {
    auto* view = ws->tabs_record().tabs[ws->tabs_record().active_tab].view.get();
    ws->window_handle()->activateWindow();
    view->setFocus();
    // Delivers the pending activation and focus events before the marks are set, so that none of
    // them arrives in the middle of the composition.
    pump();
    view->projection().marked = true;
    framework::set_composing(view, true);
    return view;
  }

  // Shared with the library's request handler. Tests that loop over cases clear it per round if
  // they compare it per round.
  std::shared_ptr<std::vector<std::string>> recorded_ = std::make_shared<std::vector<std::string>>();
  test::TempDir two_{"kova-folder-two"};
};

// Both cases run on the same window, so the second also shows that the first left tabs and layout
// intact. In the second the home screen covers the tabs, and the request has to bring them back to
// the front.
TEST_F(FolderOpenTest, TheRootAgainKeepsTheTabsRecordsTheShortcutAndRevealsASubFolder) {
  dir_.write("sub/x.md", "");
  auto* ws = window_with({"a.md", "b.md"});
  struct Case {
    const char* name;
    bool from_home;
    std::optional<fs::path> reveal;
  } cases[] = {
      {"no reveal folder", false, std::nullopt},
      {"from the home screen, revealing sub", true, dir_ / "sub"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorded_->clear();
    if (c.from_home) ws->show_home();
    settle();
    // Taken before the request: an unchanged id afterwards shows that no other layout was loaded,
    // which the strip alone could not tell if the same tabs had been closed and restored.
    const uint64_t layout = ws->layout_restore_state().layout_id;
    ws->folder_open().request_open_folder(dir_.path(), c.reveal);
    settle();
    EXPECT_FALSE(ws->folder_record().pending_folder_open);
    EXPECT_FALSE(ws->tabs_record().home_shown);
    EXPECT_EQ(test::strip_of(ws), (Strip{"a.md", "b.md*"}));
    EXPECT_EQ(ws->layout_restore_state().layout_id, layout);
    // Exactly one shortcut is expected, although the folder was already the root.
    EXPECT_EQ(*recorded_, std::vector<std::string>{dir_.path().string()});
    if (c.reveal) {
      EXPECT_EQ(ws->folder_record().explorer.reveal.target, *c.reveal);
    }
  }
}

// With the favourite flag, a folder below the root is revealed in the present tree instead of
// becoming the root. The two cases differ in where the favourite is named: as the folder itself,
// or only as the request's path while the folder is the root. Both must end with `sub/deep` as the
// reveal target.
TEST_F(FolderOpenTest, AFavouriteInsideTheRootIsRevealedThere) {
  dir_.write("sub/deep/x.md", "");
  auto* ws = window_with({"a.md"});
  const fs::path sub = dir_ / "sub" / "deep";
  struct Case {
    const char* name;
    fs::path folder;
  } cases[] = {
      {"the favourite's own folder", sub},
      {"the root, with the favourite as the request's path", dir_.path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases expect the same target, so without this reset the second would pass on what the
    // first left behind.
    ws->folder_record().explorer.reveal = {};
    ws->folder_open().request_open_folder(c.folder, document_transitions::OpenRequest{.path = sub, .favorite_folder = true});
    settle();
    EXPECT_EQ(ws->folder_record().explorer_root, dir_.path());
    EXPECT_EQ(test::strip_of(ws), (Strip{"a.md*"}));
    EXPECT_EQ(ws->folder_record().explorer.reveal.target, sub);
  }
  // Without the flag the same sub-folder becomes the workspace itself.
  ws->folder_open().request_open_folder(sub, document_transitions::OpenRequest{.path = sub});
  settle();
  EXPECT_EQ(ws->folder_record().explorer_root, sub);
  // The tab a.md belonged to the old root's workspace and does not move along to the new one.
  EXPECT_TRUE(ws->tabs_record().tabs.empty());
}

TEST_F(FolderOpenTest, AWindowThatShowsTheFolderTakesTheRequest) {
  dir_.write("sub/x.md", "");
  auto* first = window_with({"a.md"});
  auto* second = open({two_.write("b.md", "# b\n")});
  settle();
  forget_notices(second);
  ASSERT_EQ(second->folder_record().explorer_root, two_.path());

  // Which window takes it, by reveal folder.
  struct Case {
    const char* name;
    std::optional<fs::path> reveal;
    // Null means that no window takes the folder. The reveal folder decides: `sub` lies inside
    // `dir_`, so `first` takes it, while `two_` lies outside, so the result is null even though
    // `first` shows `dir_`.
    Workspace* taker;
  } cases[] = {
      {"no reveal folder", std::nullopt, first},
      {"a reveal folder inside", dir_ / "sub", first},
      {"the folder itself as reveal folder", dir_.path(), first},
      {"a reveal folder outside", two_.path(), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(second->folder_open().find_window_with_folder(dir_.path(), c.reveal), c.taker);
  }
  // A window with a pending folder open of its own declines.
  first->folder_record().pending_folder_open = workspace::PendingFolderOpen{two_.path()};
  EXPECT_EQ(second->folder_open().find_window_with_folder(dir_.path()), nullptr);
  first->folder_record().pending_folder_open.reset();

  // The open road: the request goes to the first window, the second changes nothing.
  const uint64_t layout = second->layout_restore_state().layout_id;
  second->open_paths({dir_.path()});
  settle();
  EXPECT_EQ(test::strip_of(second), (Strip{"b.md*"}));
  EXPECT_EQ(second->folder_record().explorer_root, two_.path());
  EXPECT_EQ(second->layout_restore_state().layout_id, layout);
  EXPECT_FALSE(second->folder_record().pending_folder_open);
  EXPECT_EQ(test::strip_of(first), (Strip{"a.md*"}));
  // The list is not cleared in this test, so a single entry also shows that opening the two
  // windows and the plain look-ups above recorded nothing.
  EXPECT_EQ(*recorded_, std::vector<std::string>{dir_.path().string()});

  // With a reveal folder inside, the first window reveals it in its own tree.
  second->folder_open().find_window_with_folder(dir_.path(), dir_ / "sub", true);
  settle();
  EXPECT_EQ(first->folder_record().explorer.reveal.target, dir_ / "sub");
  EXPECT_EQ(first->folder_record().explorer_root, dir_.path());
  EXPECT_EQ(test::strip_of(first), (Strip{"a.md*"}));

  // A reveal folder outside: no window takes it, this one opens the folder itself.
  second->folder_open().request_open_folder(dir_.path(), two_.path());
  settle();
  EXPECT_EQ(second->folder_record().explorer_root, dir_.path());
  EXPECT_TRUE(second->tabs_record().tabs.empty());
  EXPECT_EQ(test::strip_of(first), (Strip{"a.md*"}));
}

// In the first two cases the folder itself cannot be opened. In the last two `two_` is a good
// folder and only the reveal folder is bad, yet the whole open is refused rather than carried out
// without the reveal. The window is shared, so each refusal must leave it as the next case expects
// it.
TEST_F(FolderOpenTest, RefusalsKeepTheTabsAndTheFolder) {
  two_.write("plain.md", "");
  auto* ws = window_with({"a.md"});
  // This notice names the reveal folder in its text, so the expected string has to be built from
  // each case's path.
  auto favorite_text = [](const fs::path& p) {
    return Workspace::render_message(LocalizedMessage::make("home.favoriteFolderUnavailable").with_arg("path", p.string()));
  };
  struct Case {
    const char* name;
    fs::path folder;
    std::optional<fs::path> reveal;
    std::string expected;
  } cases[] = {
      {"a deleted folder", dir_ / "gone", std::nullopt, message("layout.folderUnavailable")},
      {"a file", dir_ / "a.md", std::nullopt, message("layout.folderUnavailable")},
      {"a missing reveal folder", two_.path(), two_ / "missing", favorite_text(two_ / "missing")},
      {"a reveal folder that is a file", two_.path(), two_ / "plain.md", favorite_text(two_ / "plain.md")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t layout = ws->layout_restore_state().layout_id;
    ws->folder_open().request_open_folder(c.folder, c.reveal);
    settle();
    EXPECT_EQ(secondary_notice(ws), c.expected);
    EXPECT_FALSE(ws->folder_record().pending_folder_open);
    EXPECT_EQ(test::strip_of(ws), (Strip{"a.md*"}));
    EXPECT_EQ(ws->folder_record().explorer_root, dir_.path());
    EXPECT_EQ(ws->layout_restore_state().layout_id, layout);
    // Otherwise the next case could match a notice left over from this one, as neighbouring cases
    // expect equal or similar texts.
    forget_notices(ws);
  }
}

TEST_F(FolderOpenTest, ANewFolderShowsItsEmptyWorkspaceAndAKnownOneRestoresItsTabs) {
  two_.write("c.md", "# c\n");
  use_settings({{"sidebarHidden", true}});
  auto* ws = window_with({"a.md", "b.md"});
  const uint64_t old_layout = ws->layout_restore_state().layout_id;
  ws->folder_open().request_open_folder(two_.path(), std::nullopt);
  // The folders' look-up, then every tab closes and the new root's read starts.
  blocking().run_until_idle();
  pump();

  EXPECT_TRUE(ws->tabs_record().tabs.empty());
  EXPECT_FALSE(ws->tabs_record().home_shown);
  EXPECT_EQ(ws->folder_record().explorer_root, two_.path());
  // Fatal, because the next line dereferences the tree.
  ASSERT_TRUE(ws->folder_record().explorer.tree);
  EXPECT_TRUE(ws->folder_record().explorer.tree->is_loading(two_.path()));
  EXPECT_NE(ws->layout_restore_state().layout_id, old_layout);
  EXPECT_TRUE(ws->folder_record().sidebar_shown_temporarily);  // the explorer shows although the sidebar is hidden
  EXPECT_FALSE(ws->folder_record().pending_folder_open);
  settle();
  EXPECT_TRUE(ws->folder_record().explorer.tree->listing(two_.path()));

  // Back to the first folder: its two tabs come back, the active one too.
  ws->folder_open().request_open_folder(dir_.path(), std::nullopt);
  settle();
  // Order and active tab are restored, but the inactive a.md comes back only as a pending tab.
  EXPECT_EQ(test::strip_of(ws), (Strip{"a.md (pending)", "b.md*"}));
  EXPECT_EQ(ws->folder_record().explorer_root, dir_.path());
  // The first folder gets its former layout id again, so the layout was found and reused rather
  // than built anew.
  EXPECT_EQ(ws->layout_restore_state().layout_id, old_layout);
  EXPECT_EQ(*recorded_, (std::vector<std::string>{two_.path().string(), dir_.path().string()}));
}

TEST_F(FolderOpenTest, TheRootChangesOnlyAfterTheLastTabClosed) {
  struct Case {
    const char* answer;
    Strip strip;
    bool root_changed;
  } cases[] = {
      {"dialog_discard", {}, true},
      {"cancel", {"b.md*"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Scripted before the window opens the document. Only b.md is dirty, which is why a.md closes
    // without a prompt.
    sessions_->script(dir_ / "b.md", {.dirty = true});
    auto* ws = window_with({"a.md", "b.md"});
    ws->folder_open().request_open_folder(two_.path(), std::nullopt);
    settle();
    // a closed at once, b asks first: nothing else of the open happened yet.
    ASSERT_TRUE(ws->window_shows_prompt());
    EXPECT_EQ(test::strip_of(ws), (Strip{"b.md*"}));
    EXPECT_EQ(ws->folder_record().explorer_root, dir_.path());
    ASSERT_TRUE(ws->folder_record().pending_folder_open);
    EXPECT_TRUE(ws->folder_record().pending_folder_open->closing_tabs);
    answer_prompt_key(ws->window_handle(), c.answer);
    EXPECT_EQ(test::strip_of(ws), c.strip);
    EXPECT_EQ(ws->folder_record().explorer_root, c.root_changed ? two_.path() : dir_.path());
    EXPECT_FALSE(ws->folder_record().pending_folder_open);
    // After the discard case the window shows `two_`. It has to go, so that the next round starts
    // with no window already on the target folder.
    close_all();
  }
}

TEST_F(FolderOpenTest, AnOpenCompositionWaitsForItsEnd) {
  auto* ws = window_with({"a.md"});
  auto* view = hold_composition(ws);
  ws->folder_open().request_open_folder(two_.path(), std::nullopt);
  settle();
  EXPECT_TRUE(ws->folder_record().pending_folder_open);
  // The request is held as a pending transition, not refused: tabs and root stay untouched until
  // it is resumed.
  EXPECT_TRUE(ws->dialogs_record().pending_transition.pending());
  EXPECT_EQ(test::strip_of(ws), (Strip{"a.md*"}));
  EXPECT_EQ(ws->folder_record().explorer_root, dir_.path());
  // Undoes both marks of hold_composition() before the transition is resumed, so that the resume
  // no longer finds an open composition.
  framework::set_composing(view, false);
  view->projection().marked = false;
  ws->resume_pending_transition();
  settle();
  EXPECT_TRUE(ws->tabs_record().tabs.empty());
  EXPECT_EQ(ws->folder_record().explorer_root, two_.path());
}

TEST_F(FolderOpenTest, AnOpenDuringTheDraftScanGoesOnWhenTheScanEnds) {
  using Listing = text_document::Result<markdown_session::RecoveryListing>;
  struct Case {
    const char* name;
    Listing listing;
    // Serves as expected notice and as switch: without a value the waiting opens must go through,
    // with one they must be given up and each window keeps its root.
    std::optional<std::string> notice;
  } cases[] = {
      {"a scan that found nothing", Listing(markdown_session::RecoveryListing{}), std::nullopt},
      {"a failed scan", Listing(text_document::SessionError::make("io", "草稿目录无法读取")), "草稿目录无法读取"},
  };
  // Not const, because the listing is moved out of the case when the scan ends.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir three("kova-folder-three");
    auto* ws = window_with({"a.md"});
    auto* other = open({});
    settle();
    auto* closing = open({});
    settle();
    scanning();
    ws->folder_open().request_open_folder(two_.path(), std::nullopt);
    other->folder_open().request_open_folder(three.path(), std::nullopt);
    closing->folder_open().request_open_folder(dir_.path(), std::nullopt);
    // A second request while one is pending is dropped.
    ws->folder_open().request_open_folder(three.path(), std::nullopt);
    settle();
    ASSERT_TRUE(ws->folder_record().pending_folder_open);
    // Still `two_`, not `three`: the first request stands and the later one does not replace it.
    EXPECT_EQ(ws->folder_record().pending_folder_open->folder, two_.path());
    EXPECT_EQ(test::strip_of(ws), (Strip{"a.md*"}));
    // A window closed during the scan stops no other.
    delete closing->window_handle();
    recovery_ui::finish_recovery_scan(std::move(c.listing));
    settle();
    EXPECT_FALSE(ws->folder_record().pending_folder_open);
    EXPECT_FALSE(other->folder_record().pending_folder_open);
    EXPECT_EQ(secondary_notice(ws), c.notice);
    EXPECT_EQ(ws->folder_record().explorer_root, c.notice ? dir_.path() : two_.path());
    // This window was opened without documents, so after a failed scan it still has no root at
    // all, unlike `ws`, which keeps `dir_`.
    EXPECT_EQ(other->folder_record().explorer_root, c.notice ? std::nullopt : std::optional<fs::path>(three.path()));
    EXPECT_EQ(test::strip_of(ws), c.notice ? Strip{"a.md*"} : Strip{});
    close_all();
    // The catalog is global to the application and would otherwise carry this round's scan result
    // into the next round.
    framework::App::get().remove_global<workspace::RecoveryCatalog>();
  }
}

// Restoring a layout activates its own active tab, here d.md. A file asked for during the wait
// must come after that, so the strip ends as `d.md`, `c.md*` and the user sees the file requested
// last.
TEST_F(FolderOpenTest, AQueuedFileRequestIsActivatedLast) {
  const fs::path d = two_.write("d.md", "# d\n");
  const fs::path c = two_.write("c.md", "# c\n");
  auto* ws = window_with({"a.md"});
  // The second folder's layout holds d.md, active.
  ws->folder_open().request_open_folder(two_.path(), std::nullopt);
  settle();
  ws->open_paths({d});
  settle();
  ASSERT_EQ(test::strip_of(ws), (Strip{"d.md*"}));
  ws->folder_open().request_open_folder(dir_.path(), std::nullopt);
  settle();
  ASSERT_EQ(test::strip_of(ws), (Strip{"a.md*"}));
  // The open waits for the scan; a file asked for meanwhile waits in the queue.
  scanning();
  ws->folder_open().request_open_folder(two_.path(), std::nullopt);
  ws->open_paths({c});
  settle();
  // The file is held back, not opened in the old workspace, where the folder switch would close it
  // again.
  EXPECT_EQ(ws->routing_record().open_queue.size(), 1u);
  EXPECT_EQ(test::strip_of(ws), (Strip{"a.md*"}));
  recovery_ui::finish_recovery_scan(markdown_session::RecoveryListing{});
  settle();
  EXPECT_EQ(test::strip_of(ws), (Strip{"d.md", "c.md*"}));
}

TEST_F(FolderOpenTest, DroppedFilesOpenInOrderHereAndAFolderIsRefused) {
  // Shows that a drop does not follow this setting: all three files must land in this window,
  // hence the check for a single open workspace further down.
  use_settings({{"openDefaultBehavior", "new-window"}});
  auto* ws = open({});
  settle();
  // A tree click's delayed open is still waiting: the drop cancels it.
  ws->opens().open_from_tree(file("tree.md"), 1);
  const std::vector<fs::path> dropped{file("x.md"), file("y.md"), file("z.md")};
  ws->folder_open().open_dropped_paths(dropped);
  settle();
  // Moves the clock on so that the delayed tree open would come due if it were still waiting. It
  // would show up as tree.md in the strip.
  foreground().advance(framework::Millis(1000));
  settle();
  forget_notices(ws);
  EXPECT_EQ(test::strip_of(ws), (Strip{"x.md", "y.md", "z.md*"}));
  EXPECT_EQ(workspace::open_workspaces().size(), 1u);

  dir_.write("folder/in.md", "");
  const uint64_t layout = ws->layout_restore_state().layout_id;
  // Unlike open_paths(), which takes a folder as a workspace to open, a drop reports it as not
  // being a file and leaves tabs, root and layout alone.
  ws->folder_open().open_dropped_paths({dir_ / "folder"});
  settle();
  const auto language = i18n::interface_language();
  // The notice is nested: the reason is itself a translated text, filled into the placeholder of
  // the general message.
  EXPECT_EQ(secondary_notice(ws),
            i18n::fill_placeholders(i18n::app_text(language, "workspace.openFailed"),
                                            {{"error", i18n::app_text(language, "preview.notFile")}}));
  EXPECT_EQ(test::strip_of(ws), (Strip{"x.md", "y.md", "z.md*"}));
  EXPECT_EQ(ws->folder_record().explorer_root, dir_.path());
  EXPECT_EQ(ws->layout_restore_state().layout_id, layout);
}

TEST_F(FolderOpenTest, AUriListDroppedOnTheHomeScreenOpensItsLocalFiles) {
  auto* ws = open({});
  settle();
  ASSERT_TRUE(ws->tabs_record().home_shown);
  auto* home = qobject_cast<QWidget*>(framework::find_element(ws, "home-page").object);
  ASSERT_NE(home, nullptr);
  file("one.md");
  file("two.md");
  // The byte 0xFF is not valid in UTF-8, so this name survives only if the path is handled as raw
  // bytes. A detour through a Unicode string would replace the byte, and the file would not be
  // found.
  const std::string odd = "odd\xFF.md";
  dir_.write(odd, "# odd\n");
  const std::string base = "file://" + dir_.path().string() + "/";
  // Four entries separated by CRLF, as the format requires. The web address is not a local file
  // and is passed over without stopping the rest, and `%FF` must decode to the single byte of the
  // odd name, which leaves three tabs in list order.
  const std::string list = base + "one.md\r\nhttps://example.com/x.md\r\n" + base + "odd%FF.md\r\n" + base + "two.md\r\n";
  QMimeData data;
  // Set as raw bytes instead of through setUrls(), so the drop handler gets the list exactly as
  // written here.
  data.setData("text/uri-list", QByteArray::fromStdString(list));
  const QPointF at(home->width() / 2.0, home->height() / 2.0);
  // The events only point to the mime data and do not own it, so `data` must outlive both.
  // sendEvent() delivers synchronously, which makes stack objects sufficient and lets the accepted
  // state be read right after each call.
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(home, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(home, &drop);
  EXPECT_TRUE(drop.isAccepted());
  settle();
  forget_notices(ws);
  EXPECT_EQ(test::strip_of(ws), (Strip{"one.md", odd, "two.md*"}));
}

}  // namespace
