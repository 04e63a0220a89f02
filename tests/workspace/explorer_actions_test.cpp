// The explorer's file actions in real windows over real folders: the inline name editor and
// its commit, renames of open documents, the busy rule, drops, and every window following.
#include <gtest/gtest.h>

#include <QApplication>

#include <set>

#include "components/text_field_view.h"
#include "drivers.h"
#include "home/home.h"
#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"
#include "platform/clipboard.h"
#include "temp_dir.h"
#include "explorer_panel/explorer_panel.h"
#include "explorer_panel/file_actions.h"
#include "workspace_fixture.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using explorer_actions::InlineEditKind;
using explorer_panel::TreeAction;
using workspace::Workspace;

// Runs the explorer's file actions in real workspace windows over temporary folders, then checks
// the disk, the tabs, the notices and the library requests. A test usually shows a folder, starts
// a tree action, types a name into the inline editor and submits it. The results come back later,
// so settle() and steps of the foreground clock stand between an action and its checks. SetUp
// installs a library whose callback only records what it is asked, and tests read that record
// through requests_. Busy paths and hover are written straight into the window's folder record
// instead of being brought about by other operations.
class FileActionsTest : public test::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    i18n::set_interface_language("en-US");
    auto& app = framework::App::get();
    app.start();
    components::text_field::register_actions(app.actions());
    components::text_field::add_key_bindings(app.keymap());
    requests_ = std::make_shared<std::vector<library::LibraryRequest>>();
    // The callback keeps its own shared pointer to the log, so the vector lives as long as the
    // library can call it. Tests empty the log with clear(); putting a new vector into requests_
    // would leave the callback writing to the old one.
    app.set_global<std::shared_ptr<library::Library>>(std::make_shared<library::Library>(
        [log = requests_](const library::LibraryRequest& r) {
          log->push_back(r);
          return library::RequestOutcome{};
        },
        blocking(), foreground()));
  }
  // Opens a window without documents, turns the home off and points the explorer at `root`. The
  // settle() comes before the redraw so that work started by set_root has run by the time the tree
  // is drawn.
  Workspace* show_folder(const fs::path& root) {
    Workspace* ws = open({});
    ws->tabs_record().home_shown = false;
    ws->explorer().set_root(root);
    settle();
    ws->redraw();
    pump();
    return ws;
  }
  // Null when no name editor is open. Starting another action puts a new editor in the record, so
  // callers ask again instead of keeping the pointer.
  static components::text_field::TextFieldView* field_of(Workspace* ws) {
    auto& edit = ws->folder_record().explorer.inline_edit;
    return edit ? edit->field.get() : nullptr;
  }
  // Types `text` into the open editor and submits it.
  void submit(Workspace* ws, const std::string& text) {
    // A fatal assertion in a helper leaves only the helper: the calling test goes on after a
    // failure here.
    auto* field = field_of(ws);
    ASSERT_TRUE(field);
    field->field().set_text(text);
    field->field().submit();
    settle();
  }
  void open_tabs(Workspace* ws, const std::vector<fs::path>& paths) {
    ws->open_paths(paths);
    // Opening takes several turns of the loop, so this polls: at most 200 rounds of 20 ms, 4
    // seconds on the foreground clock. The count is compared with the window's whole tab list, so
    // the window must start without tabs.
    for (int i = 0; i < 200 && ws->tabs_record().tabs.size() < paths.size(); ++i) {
      settle();
      foreground().advance(framework::Millis(20));
    }
    ASSERT_EQ(ws->tabs_record().tabs.size(), paths.size());
  }
  // A set, so the order of the tabs does not matter. A tab without a path counts as an empty
  // string, and two tabs on one path would fall together into one entry.
  static std::set<std::string> tab_paths(const Workspace* ws) {
    std::set<std::string> out;
    for (const auto& tab : ws->tabs_record().tabs) out.insert(tab.host->status().path.value_or(""));
    return out;
  }
  static std::string notice(const Workspace* ws) { return primary_notice(ws).value_or(""); }
  void TearDown() override {
    i18n::set_interface_language("");
    WorkspaceFixture::TearDown();
  }
  // The requests in the order the library's callback received them, shared with that callback.
  std::shared_ptr<std::vector<library::LibraryRequest>> requests_;
};

TEST_F(FileActionsTest, CreateChecksTheNameOpensFilesAndNotFolders) {
  test::TempDir dir("kova-actions-create");
  dir.write("keep.md", "");
  // Resolved first because the temporary folder may be reached through a symbolic link, and the
  // paths below are compared exactly with those the tabs and requests report.
  const fs::path root = fs::canonical(dir.path());
  Workspace* ws = show_folder(root);
  // Blanks close the editor without a word.
  ws->explorer().run_tree_action(TreeAction::NewFile, root);
  // The root's own row is item 0, so a create directly in the root takes item 1, ahead of keep.md.
  ASSERT_EQ(ws->explorer().inline_create_row(), 1u);
  submit(ws, "   ");
  EXPECT_FALSE(ws->folder_record().explorer.inline_edit);
  EXPECT_EQ(notice(ws), "");
  // "a." keeps the editor open with the refusal; "a" then creates and opens a.md.
  ws->explorer().run_tree_action(TreeAction::NewFile, root);
  submit(ws, "a.");
  ASSERT_TRUE(ws->folder_record().explorer.inline_edit);
  EXPECT_EQ(field_of(ws)->field().text(), "a.");
  EXPECT_EQ(notice(ws), "The name contains characters that are not allowed.");
  // The blanks around the name are dropped and the extension is added: " a " becomes a.md, and its
  // first heading is made from the bare name.
  submit(ws, " a ");
  // The tab appears some turns after the file is written, so wait for it, at most 100 rounds of 20
  // ms.
  for (int i = 0; i < 100 && ws->tabs_record().tabs.empty(); ++i) {
    foreground().advance(framework::Millis(20));
    settle();
  }
  EXPECT_EQ(test::read_file(root / "a.md"), "# a\n\n");
  EXPECT_EQ(tab_paths(ws), (std::set<std::string>{(root / "a.md").string()}));
  // A folder is made and not opened.
  ws->explorer().run_tree_action(TreeAction::NewFolder, root);
  submit(ws, "Docs");
  // Leaves time for a tab to open by mistake; without the wait, the unchanged count of one tab
  // would prove little.
  foreground().advance(framework::Millis(300));
  settle();
  EXPECT_TRUE(fs::is_directory(root / "Docs"));
  EXPECT_EQ(ws->tabs_record().tabs.size(), 1u);
}

TEST_F(FileActionsTest, LeavingTheFieldClosesTheEditorWithoutCreating) {
  test::TempDir dir("kova-actions-leave");
  const fs::path root = fs::canonical(dir.path());
  Workspace* ws = show_folder(root);
  ws->window()->show();
  // Qt gives a widget the keyboard focus only in an active window, so the window is shown and
  // activated before the editor opens. Otherwise hasFocus() below would be false.
  QApplication::setActiveWindow(ws->window());
  ws->explorer().run_tree_action(TreeAction::NewFile, root);
  ws->redraw();
  pump();
  auto* field = field_of(ws);
  ASSERT_TRUE(field && field->hasFocus());
  field->field().set_text("left");
  // A press on the tree beside the field takes the keyboard back to the tree.
  ASSERT_TRUE(test::press_element(ws->window(), "tree-space"));
  settle();
  EXPECT_FALSE(ws->folder_record().explorer.inline_edit);
  EXPECT_FALSE(fs::exists(root / "left.md"));
  // The window losing its activation is no leaving.
  ws->explorer().run_tree_action(TreeAction::NewFile, root);
  pump();
  // Qt uses this reason when the whole window is deactivated. Sending the event by hand tests that
  // case without needing a second window, and sendEvent delivers it before returning, so the check
  // can follow at once.
  QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QApplication::sendEvent(field_of(ws), &away);
  EXPECT_TRUE(ws->folder_record().explorer.inline_edit);
}

TEST_F(FileActionsTest, TheRootRowsNewFileControlOpensTheCreateRow) {
  test::TempDir dir("kova-actions-control");
  dir.write("a.md", "");
  const fs::path root = fs::canonical(dir.path());
  Workspace* ws = show_folder(root);
  // The hover is set in the record instead of moving a pointer. The redraw and settle() after it
  // come before the click, because click_element needs the control to be on the screen.
  ws->folder_record().explorer.tree_hover = root;
  ws->redraw();
  settle();  // the panel paints on the loop's turn after the render
  ASSERT_TRUE(test::click_element(ws->window(), "tree-control", 0));
  ws->redraw();
  pump();
  EXPECT_EQ(ws->explorer().inline_create_row(), 1u);
  EXPECT_TRUE(framework::find_element(ws->window(), "tree-create-row"));
  EXPECT_TRUE(field_of(ws) && field_of(ws)->isVisible());
}

TEST_F(FileActionsTest, AStaleCreateOpensNothingAndSaysNothing) {
  test::TempDir dir("kova-actions-stale"), other("kova-actions-other");
  const fs::path root = fs::canonical(dir.path());
  Workspace* ws = show_folder(root);
  ws->explorer().run_tree_action(TreeAction::NewFile, root);
  auto* field = field_of(ws);
  field->field().set_text("late");
  field->field().submit();
  // The root changes before settle() lets the create's result arrive. The file is still written in
  // the old folder, but the window now shows another one, so neither a tab nor a notice may
  // follow.
  ws->explorer().set_root(other.path());  // before the create's result comes back
  settle();
  foreground().advance(framework::Millis(300));
  settle();
  EXPECT_TRUE(fs::exists(root / "late.md"));
  EXPECT_TRUE(ws->tabs_record().tabs.empty());
  EXPECT_EQ(notice(ws), "");
}

TEST_F(FileActionsTest, CreateRowSitsUnderItsFolderAndASecondEditorReplacesTheFirst) {
  test::TempDir dir("kova-actions-row");
  dir.write("a/x.md", "");
  dir.write("b/y.md", "");
  const fs::path root = fs::canonical(dir.path());
  Workspace* ws = show_folder(root);
  // A create in collapsed folder b (row 1) expands it; the row is item 1 + 2.
  ws->explorer().run_tree_action(TreeAction::NewFile, root / "b");
  // Tree rows a and b are 0 and 1, and the root's item shifts them to 1 and 2, so the new row
  // inside b is item 3. The fallback 99 turns a missing scroll request into a failed comparison.
  EXPECT_EQ(ws->folder_record().explorer.scroll_request.value_or(99), 3u);  // scrolled into view
  settle();
  EXPECT_TRUE(ws->folder_record().explorer.tree->expanded.count(folder_tree::path_key(root / "b")));
  EXPECT_EQ(ws->explorer().inline_create_row(), 3u);
  auto* first = field_of(ws);
  // The second editor replaces the first: only the second commits.
  ws->explorer().run_tree_action(TreeAction::NewFolder, root / "a");
  settle();
  // Folder a is item 1, so its create row is item 2, directly under the folder.
  EXPECT_EQ(ws->explorer().inline_create_row(), 2u);
  // The replaced editor is submitted on purpose. Were it still connected, "never" would appear as
  // a file in b, its own folder, or as a folder in a through the second editor; both are checked
  // below.
  first->field().set_text("never");
  first->field().submit();
  submit(ws, "made");
  EXPECT_FALSE(fs::exists(root / "b" / "never.md"));
  EXPECT_FALSE(fs::exists(root / "a" / "never"));
  EXPECT_TRUE(fs::is_directory(root / "a" / "made"));
  // Collapsing the folder hides the row; Escape closes the editor.
  ws->explorer().run_tree_action(TreeAction::NewFile, root / "a");
  ws->explorer().toggle_tree_folder(root / "a");
  // Only the row is hidden: the edit itself stays in the record, which is why field_of() still
  // finds a field to cancel on the next line.
  EXPECT_FALSE(ws->explorer().inline_create_row());
  field_of(ws)->field().cancel();
  EXPECT_FALSE(ws->folder_record().explorer.inline_edit);
}

TEST_F(FileActionsTest, RenameSelectsTheStem) {
  // For a file the selection ends at the last dot, so report.final.md selects its first 12
  // characters. A name whose only dot is the leading one, a name without a dot and a folder's name
  // are selected whole.
  struct Case {
    std::string name;
    bool folder;
    std::string selected;
  } cases[] = {{"report.final.md", false, "report.final"},
               {".gitignore", false, ".gitignore"},
               {"README", false, "README"},
               {"archive.old", true, "archive.old"}};
  test::TempDir dir("kova-actions-stem");
  for (const auto& c : cases) {
    if (c.folder) {
      fs::create_directories(dir / c.name);
    } else {
      dir.write(c.name, "");
    }
  }
  const fs::path root = fs::canonical(dir.path());
  Workspace* ws = show_folder(root);
  for (const auto& c : cases) {
    // Each rename replaces the editor of the one before, and nothing is submitted, so the names on
    // disk stay as they were for the next case.
    ws->explorer().run_tree_action(TreeAction::Rename, root / c.name);
    auto* field = field_of(ws);
    ASSERT_TRUE(field) << c.name;
    const auto range = field->field().selected_range();
    EXPECT_EQ(field->field().text().substr(range.start, range.end - range.start), c.selected) << c.name;
  }
}

TEST_F(FileActionsTest, TheNameEditorsPlaceholderFollowsTheLanguage) {
  test::TempDir dir("kova-actions-placeholder");
  dir.write("a.md", "");
  const fs::path root = fs::canonical(dir.path());
  Workspace* ws = show_folder(root);
  ws->explorer().run_tree_action(TreeAction::Rename, root / "a.md");
  ASSERT_TRUE(field_of(ws));
  EXPECT_EQ(field_of(ws)->field().placeholder(), "Name");
  // The language changes while the editor is open; after a redraw the editor must still be there
  // with its placeholder in the new language.
  i18n::set_interface_language("zh-CN");
  ws->redraw();
  pump();
  ASSERT_TRUE(field_of(ws));
  EXPECT_EQ(field_of(ws)->field().placeholder(), "名称");
}

TEST_F(FileActionsTest, RenameMovesTheOpenDocumentAndNeverReplaces) {
  test::TempDir dir("kova-actions-rename");
  dir.write("a.md", "# a\n");
  dir.write("b.md", "# b\n");
  const fs::path root = fs::canonical(dir.path());
  Workspace* ws = show_folder(root);
  open_tabs(ws, {root / "a.md"});
  // Onto an existing name: refused, both files keep their bytes.
  ws->explorer().run_tree_action(TreeAction::Rename, root / "a.md");
  submit(ws, "b.md");
  EXPECT_EQ(test::read_file(root / "a.md"), "# a\n");
  EXPECT_EQ(test::read_file(root / "b.md"), "# b\n");
  // Said in words, once: no error number.
  EXPECT_EQ(notice(ws), workspace::Workspace::render_message(
                            LocalizedMessage::make("tree.nameExists").with_arg("name", std::string("b.md"))));
  // A refused rename must release its paths too, or the next rename of a.md would be turned away
  // as busy.
  EXPECT_TRUE(ws->folder_record().explorer.busy_paths.empty());
  // A free name: the file moves, the tab follows, the library hears of it.
  ws->explorer().run_tree_action(TreeAction::Rename, root / "a.md");
  submit(ws, "c.md");
  EXPECT_EQ(test::read_file(root / "c.md"), "# a\n");
  EXPECT_FALSE(fs::exists(root / "a.md"));
  EXPECT_EQ(tab_paths(ws), (std::set<std::string>{(root / "c.md").string()}));
  bool remapped = false;
  // Looks for the one matching request instead of counting, since opening the document may have
  // logged others. The moves are checked for being empty before the first is read.
  for (const auto& r : *requests_) {
    if (r.kind == library::LibraryRequest::Kind::RemapMovedPaths && !r.moves.empty() &&
        r.moves[0].from == root / "a.md" && r.moves[0].to == root / "c.md")
      remapped = true;
  }
  EXPECT_TRUE(remapped);
  ws->redraw();
  pump();
  std::vector<std::string> names;
  for (const auto& row : *ws->folder_record().explorer.tree->rows) names.push_back(row.node->name);
  EXPECT_EQ(names, (std::vector<std::string>{"b.md", "c.md"}));
}

TEST_F(FileActionsTest, AnUnchangedNameIsNoRename) {
  test::TempDir dir("kova-actions-unchanged");
  // The byte 0xFF never occurs in valid UTF-8, so this name may not survive a trip through a text
  // field unchanged. Submitting the untouched field must not rename the file to whatever the field
  // shows.
  const std::string odd = std::string("bad\xff") + ".md";
  dir.write(odd, "odd");
  // Trimming the blanks, as a create does, would give "edge .md", a different name. The untouched
  // field must count as no change before any such tidying matters.
  dir.write(" edge .md", "edge");
  const fs::path root = fs::canonical(dir.path());
  Workspace* ws = show_folder(root);
  for (const std::string& name : {odd, std::string(" edge .md")}) {
    ws->explorer().run_tree_action(TreeAction::Rename, root / name);
    ASSERT_TRUE(field_of(ws));
    field_of(ws)->field().submit();
    settle();
    EXPECT_FALSE(ws->folder_record().explorer.inline_edit);
    EXPECT_TRUE(fs::exists(root / name)) << name;
  }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(root)) left.push_back(e.path().filename().string());
  // Still two entries, so neither name was changed into, or copied to, a tidied one.
  EXPECT_EQ(left.size(), 2u);
}

TEST_F(FileActionsTest, MovesRespectBusyPathsAndAReorderOnlySavesTheOrder) {
  test::TempDir dir("kova-actions-move");
  dir.write("notes/a.md", "a");
  dir.write("notes/deep/x.md", "x");
  dir.write("plain.md", "p");
  dir.write("c.md", "c");
  dir.write("other/o.md", "o");
  const fs::path root = fs::canonical(dir.path());
  Workspace* ws = show_folder(root);
  // A plan that only names the folder to drop into, with no siblings and no neighbours to place
  // the entry between.
  auto into = [](const fs::path& folder) {
    tree_drag::DropPlan plan;
    plan.target = plan.target_key = folder;
    return plan;
  };
  ws->folder_record().explorer.busy_paths = {root / "notes" / "a.md"};
  // A folder holding a busy path, and a file into a folder inside one, are refused.
  EXPECT_FALSE(ws->explorer().move_tree_entry(root / "notes", into(root / "other")));
  EXPECT_EQ(notice(ws), "A file operation is in progress. Try again later.");
  // Now the folder itself is busy, and that covers everything below it: a drop into notes/deep is
  // refused although neither deep nor plain.md is listed.
  ws->folder_record().explorer.busy_paths = {root / "notes"};
  EXPECT_FALSE(ws->explorer().move_tree_entry(root / "plain.md", into(root / "notes" / "deep")));
  // Into a folder that merely holds a busy path: it goes ahead.
  ws->folder_record().explorer.busy_paths = {root / "other" / "o.md"};
  ASSERT_TRUE(ws->explorer().move_tree_entry(root / "plain.md", into(root / "other")));
  settle();
  EXPECT_TRUE(fs::exists(root / "other" / "plain.md"));
  // The finished move takes only its own paths off the list; the entry of the other operation
  // stays.
  EXPECT_EQ(ws->folder_record().explorer.busy_paths, (std::vector<fs::path>{root / "other" / "o.md"}));
  // Within its own folder only the order is saved.
  ws->folder_record().explorer.busy_paths.clear();
  // Drops the requests of the move above, so that the count of one below belongs to the reorder
  // alone.
  requests_->clear();
  tree_drag::DropPlan reorder = into(root);
  reorder.siblings = {root / "notes", root / "other"};
  // c.md goes before notes, the first sibling, so the request carries a `before` and no `after`.
  // The target is the folder c.md is already in, so the file itself is not touched.
  reorder.before = root / "notes";
  ASSERT_TRUE(ws->explorer().move_tree_entry(root / "c.md", reorder));
  settle();
  EXPECT_TRUE(fs::exists(root / "c.md"));
  ASSERT_EQ(requests_->size(), 1u);
  const auto& r = requests_->front();
  EXPECT_EQ(r.kind, library::LibraryRequest::Kind::MoveInOrder);
  EXPECT_EQ(r.order.item, root / "c.md");
  EXPECT_EQ(r.order.parent, root);
  EXPECT_EQ(r.order.visible, reorder.siblings);
  EXPECT_EQ(r.order.before, reorder.before);
  EXPECT_FALSE(r.order.after);
}

TEST_F(FileActionsTest, EveryWindowFollowsAndAGoneWindowIsLogged) {
  test::TempDir dir("kova-actions-windows");
  dir.write("notes/a.md", "# a\n");
  dir.write("notes/b.md", "# b\n");
  const fs::path root = fs::canonical(dir.path());
  Workspace* one = show_folder(root);
  Workspace* two = show_folder(root);
  open_tabs(two, {root / "notes" / "a.md", root / "notes" / "b.md"});
  // The rename is made in the first window while the documents are open only in the second, so the
  // new tab paths there show that the move reached a window that did not start it. Renaming the
  // folder moves both documents below it.
  one->explorer().run_tree_action(TreeAction::Rename, root / "notes");
  submit(one, "kept");
  EXPECT_EQ(tab_paths(two), (std::set<std::string>{(root / "kept" / "a.md").string(), (root / "kept" / "b.md").string()}));
  EXPECT_TRUE(fs::exists(root / "kept" / "a.md"));
  // A warning shows as the rename's notice; nothing without changes.
  testing::internal::CaptureStderr();
  explorer_actions::sync_moved_paths({}, {LocalizedMessage::make("session.renamedUnreadable")});
  // With an empty list of moves the warning is dropped.
  EXPECT_EQ(notice(two).find("cannot be read"), std::string::npos);
  // No open document lies under this path, yet the warning is shown in the second window, because
  // the list of moves is not empty.
  explorer_actions::sync_moved_paths({{root / "gone", root / "went"}},
                                     {LocalizedMessage::make("session.renameExternalChange")});
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(notice(two),
            "Renaming finished, but some items need attention: "
            "The file changed outside Kova during the rename; check it before saving.");
}

TEST_F(FileActionsTest, CopyPathAndCopyFile) {
  // Stands in for the system clipboard and keeps what was last written, so the test can read it
  // back without touching the desktop's own.
  class Board : public platform::Clipboard {
   public:
    std::optional<std::string> write_plain_text(const std::string& text) override {
      plain = text;
      return std::nullopt;
    }
    std::optional<std::string> write_html(const std::string&, const std::string&) override { return std::nullopt; }
    std::optional<std::string> write_formats(const std::vector<std::pair<std::string, std::string>>& f) override {
      formats = f;
      return std::nullopt;
    }
    std::string plain;
    std::vector<std::pair<std::string, std::string>> formats;
  } board;
  platform::set_clipboard(&board);
  test::TempDir dir("kova-actions-copy");
  // The blank in the name makes the plain path and the file URI differ, so each action is seen to
  // write its own form.
  dir.write("a b.md", "");
  const fs::path root = fs::canonical(dir.path());
  Workspace* ws = show_folder(root);
  ws->explorer().run_tree_action(TreeAction::CopyPath, root / "a b.md");
  EXPECT_EQ(board.plain, (root / "a b.md").string());
  ws->explorer().run_tree_action(TreeAction::CopyFile, root / "a b.md");
  ASSERT_EQ(board.formats.size(), 2u);
  // Each format is a name and its data. The first holds the file's URI with a carriage return and
  // line feed after it, the line ending that URI lists use.
  EXPECT_EQ(board.formats[0].second, explorer_actions::file_uri(root / "a b.md") + "\r\n");
  ws->explorer().run_tree_action(TreeAction::CopyFile, root / "missing.md");
  EXPECT_EQ(notice(ws), "Cannot copy: the file is missing or inaccessible.");
  // `board` lives on this function's stack, so the pointer to it is withdrawn before it goes out
  // of scope.
  platform::set_clipboard(nullptr);
}

TEST_F(FileActionsTest, HomeDropsMoveIntoAFolderNeverOverAFileAndAnswerTheHome) {
  test::TempDir dir("kova-home-move");
  dir.write("moveme.md", "mine");
  dir.write("dup.md", "mine too");
  dir.write("Archive/keep.md", "k");
  dir.write("Full/dup.md", "theirs");
  const fs::path root = fs::canonical(dir.path());
  Workspace* ws = show_folder(root);
  auto& home = *ws->identity().home;
  auto into = [](const fs::path& folder) {
    tree_drag::DropPlan plan;
    plan.target = plan.target_key = folder;
    return plan;
  };
  auto row = [](const fs::path& p) { return home::document_row_model(p, fs::path(), false); };
  // The home keeps its notice as a message, not as finished text, so it is rendered here in
  // English. No notice gives an empty string.
  auto notice_text = [&] {
    return home.browser().tree_notice ? i18n_message::render(*home.browser().tree_notice, "en-US") : std::string();
  };
  // Into a folder: the file moves on disk and the home hears of the end without a failure.
  ASSERT_TRUE(ws->move_tree_entry(row(root / "moveme.md"), into(root / "Archive")));
  settle();
  EXPECT_TRUE(fs::exists(root / "Archive" / "moveme.md"));
  EXPECT_FALSE(fs::exists(root / "moveme.md"));
  EXPECT_EQ(notice_text(), "");
  // A folder already holding the name refuses; neither file changes.
  ASSERT_TRUE(ws->move_tree_entry(row(root / "dup.md"), into(root / "Full")));
  // The true result above only says that the move was started. The clash with the existing dup.md
  // is found later and reaches the home as its notice once the loop has run.
  settle();
  EXPECT_EQ(test::read_file(root / "Full" / "dup.md"), "theirs");
  EXPECT_EQ(test::read_file(root / "dup.md"), "mine too");
  EXPECT_NE(notice_text(), "");
  // A busy source is refused at once, with the refusal in the home's notice.
  ws->folder_record().explorer.busy_paths = {root / "dup.md"};
  // Here the refusal is the return value itself, and the notice is already set without a settle(),
  // unlike the name clash above.
  EXPECT_FALSE(ws->move_tree_entry(row(root / "dup.md"), into(root / "Archive")));
  EXPECT_EQ(notice_text(), "A file operation is in progress. Try again later.");
  ws->folder_record().explorer.busy_paths.clear();
  // Onto the home root only the home order is saved, with both anchors.
  requests_->clear();
  // The target stays empty, which stands for the home root; the request accordingly has an empty
  // parent.
  tree_drag::DropPlan reorder;
  // Neither file exists on disk: the siblings and both neighbours are only passed on in the
  // request, which would place dup.md between a.md and b.md.
  reorder.siblings = {root / "a.md", root / "b.md"};
  reorder.before = root / "b.md";
  reorder.after = root / "a.md";
  ASSERT_TRUE(ws->move_tree_entry(row(root / "dup.md"), reorder));
  settle();
  ASSERT_EQ(requests_->size(), 1u);
  const auto& r = requests_->front();
  EXPECT_EQ(r.kind, library::LibraryRequest::Kind::MoveInOrder);
  EXPECT_TRUE(r.order.parent.empty());
  EXPECT_EQ(r.order.item, root / "dup.md");
  EXPECT_EQ(r.order.before, reorder.before);
  EXPECT_EQ(r.order.after, reorder.after);
  EXPECT_TRUE(fs::exists(root / "dup.md"));
}

}  // namespace
}  // namespace kova
