// The explorer's delete from the menu to the notice, in real windows over real folders: the
// question, the copies and their names, the comparison after the question, every window
// following, a removal that fails half-way, links, and a file system mounted inside the folder.
#include <gtest/gtest.h>

#include <QApplication>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "app/app_data.h"
#include "document_host/document_host.h"
#include "drivers.h"
#include "i18n/interface_texts.h"
#include "platform/save_dialog.h"
#include "platform/sys_error.h"
#include "temp_dir.h"
#include "explorer_panel/explorer_steps.h"
#include "workspace_fixture.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using explorer_panel::TreeAction;
using workspace::Workspace;

// Answers each save-path question with the next queued answer and records what it offered.
class QueuedSaveDialog final : public platform::SaveDialog {
 public:
  // The answer callback runs before prompt returns, so a flow that asks for several copies goes
  // through all its questions within one call chain. A test therefore has to queue every answer
  // before it presses the button that starts the saving.
  void prompt(const fs::path& folder, const std::string& suggested,
              std::function<void(platform::SaveDialogAnswer)> answer) override {
    offered.emplace_back(folder, suggested);
    platform::SaveDialogAnswer next;
    // With the queue empty, the default answer goes out with no path set, which is how these tests
    // cancel a dialog. An unexpected extra question thus ends as a cancel instead of hanging the
    // test.
    if (!answers.empty()) {
      next = answers.front();
      answers.erase(answers.begin());
    }
    answer(next);
  }
  std::vector<platform::SaveDialogAnswer> answers;
  // Grows across questions until a test clears it. The index is the order in which the copies were
  // asked for.
  std::vector<std::pair<fs::path, std::string>> offered;
};

class DeleteFlowTest : public test::WorkspaceFixture {
 protected:
  // The tests compare notices with their English text, so the interface language is fixed first.
  // The library global is replaced by one whose handler records each request and returns a default
  // outcome, which lets a test see what the library was told to forget.
  void SetUp() override {
    WorkspaceFixture::SetUp();
    i18n::set_interface_language("en-US");
    auto& app = framework::App::get();
    app.start();
    requests_ = std::make_shared<std::vector<library::LibraryRequest>>();
    app.set_global<std::shared_ptr<library::Library>>(std::make_shared<library::Library>(
        [log = requests_](const library::LibraryRequest& r) {
          log->push_back(r);
          return library::RequestOutcome{};
        },
        blocking(), foreground()));
  }
  // Faults are cleared here as well as in the test that injects them, because a failed ASSERT
  // leaves the test body early and an armed fault would hit the removals of a later test.
  void TearDown() override {
    platform::faults::clear_all();
    i18n::set_interface_language("");
    WorkspaceFixture::TearDown();
  }
  // Opens an empty window, hides the home page and roots the explorer at the folder, then settles
  // and redraws so that the tree is in place before an action. The window keeps a raw pointer to
  // dialog_, so the fixture has to outlive its windows.
  Workspace* show_folder(const fs::path& root) {
    Workspace* ws = open({});
    ws->tabs_record().home_shown = false;
    ws->explorer().set_root(root);
    settle();
    ws->redraw();
    pump();
    ws->dialogs_record().save_dialog = &dialog_;
    return ws;
  }
  // Waits up to 200 rounds of 20 ms, 4 seconds on the test clock, until the window holds as many
  // tabs as there are paths. It compares the total count, so call it on a window without tabs. The
  // ASSERT inside ends this helper and not the calling test.
  void open_tabs(Workspace* ws, const std::vector<fs::path>& paths) {
    ws->open_paths(paths);
    for (int i = 0; i < 200 && ws->tabs_record().tabs.size() < paths.size(); ++i) {
      settle();
      foreground().advance(framework::Millis(20));
    }
    ASSERT_EQ(ws->tabs_record().tabs.size(), paths.size());
  }
  // The index is the tab's position in this window. Raising the activation generation makes this
  // activation the newest one, and settling before typing lets it finish so that the text lands in
  // the intended view.
  void type_into(Workspace* ws, size_t tab, const std::string& text) {
    ws->activate_tab(tab, ++ws->tabs_record().activation_generation, workspace::ActivateOptions{});
    settle();
    test::type_text(ws->tabs_record().tabs[tab].view.get(), QString::fromStdString(text));
    settle();
  }
  // Runs the rounds, the pool and the timers until the delete ends or asks.
  void run(int ms = 500) {
    // The default of 500 gives ten steps of 50 ms. Each step settles first and then moves the
    // clock, so timers started by finished work can fire in the next step. The last settle picks
    // up what the final advance released.
    for (int i = 0; i < ms / 50; ++i) {
      settle();
      foreground().advance(framework::Millis(50));
    }
    settle();
  }
  // A false result means the prompt did not take the key, and nothing is run in that case. After a
  // taken key the rounds run, so the caller sees the state after the delete has ended or asked
  // again.
  bool answer(Workspace* ws, const std::string& key) {
    if (!answer_prompt_key(ws->window_handle(), key)) return false;
    run();
    return true;
  }
  // No notice and an empty notice both read as "", so comparing with "" checks that the user was
  // told nothing.
  static std::string notice(const Workspace* ws) { return primary_notice(ws).value_or(""); }
  static std::set<std::string> tab_paths(const Workspace* ws) {
    std::set<std::string> out;
    for (const auto& tab : ws->tabs_record().tabs) out.insert(tab.host->status().path.value_or(""));
    return out;
  }
  // Redraws before reading, and returns an empty list for a window that has no tree, for instance
  // after it lost its root.
  static std::vector<std::string> row_names(Workspace* ws) {
    ws->redraw();
    std::vector<std::string> names;
    if (!ws->folder_record().explorer.tree) return names;
    for (const auto& row : *ws->folder_record().explorer.tree->rows) names.push_back(row.node->name);
    return names;
  }
  // Looks for a recorded request that switches the favourite off for exactly this folder. A
  // request for a parent folder does not count.
  bool favourite_removed(const fs::path& path) const {
    for (const auto& r : *requests_) {
      if (r.kind == library::LibraryRequest::Kind::SetFolderFavorite && !r.favorite && fs::path(r.path) == path) return true;
    }
    return false;
  }
  QueuedSaveDialog dialog_;
  std::shared_ptr<std::vector<library::LibraryRequest>> requests_;
};

// Window one starts the delete, window two shows the same root with one tab inside the target and
// one beside it, and window three is rooted at the target itself. The cancel row runs the same
// setup and expects all of it to stay as it was.
TEST_F(DeleteFlowTest, AFolderWithoutChangesGoesAfterDeleteAndEveryWindowFollows) {
  struct Case {
    const char* button;
    bool deleted;
  } cases[] = {{"dialog_delete", true}, {"cancel", false}};
  for (const auto& c : cases) {
    test::TempDir dir("kova-delete-clean");
    dir.write("notes/a.md", "# a\n");
    dir.write("notes/deep/b.md", "# b\n");
    dir.write("other.md", "# other\n");
    // The temporary folder may be reached through a link. The canonical form gives the expected
    // paths the same spelling as the ones they are compared with.
    const fs::path root = fs::canonical(dir.path());
    Workspace* one = show_folder(root);
    Workspace* two = show_folder(root);
    Workspace* three = show_folder(root / "notes");
    open_tabs(two, {root / "notes" / "a.md", root / "other.md"});
    one->library_record().favorite_folders.insert((root / "notes" / "deep").string());
    one->explorer().run_tree_action(TreeAction::Delete, root / "notes");
    run();
    // While the question is open the target is already marked busy, but nothing has been removed
    // from the disk.
    EXPECT_EQ(one->folder_record().explorer.busy_paths, std::vector<fs::path>{root / "notes"}) << c.button;
    EXPECT_TRUE(fs::exists(root / "notes" / "a.md")) << c.button;
    ASSERT_TRUE(answer(one, c.button)) << c.button;
    EXPECT_EQ(fs::exists(root / "notes"), !c.deleted) << c.button;
    EXPECT_TRUE(fs::exists(root / "other.md")) << c.button;
    EXPECT_EQ(notice(one), "") << c.button;
    EXPECT_TRUE(one->folder_record().explorer.busy_paths.empty()) << c.button;
    EXPECT_FALSE(one->folder_record().explorer_delete) << c.button;
    // Two tabs were open in this window. The one for notes/a.md closes with its file and the one
    // for other.md stays, so the count goes from 2 to 1, or stays at 2 after a cancel.
    EXPECT_EQ(two->tabs_record().tabs.size(), c.deleted ? 1u : 2u) << c.button;
    EXPECT_EQ(secondary_notice(two), std::nullopt) << c.button;  // the closed tab went quietly
    // A window rooted at the deleted folder has nothing left to show, so its root is dropped.
    EXPECT_EQ(three->folder_record().explorer_root.has_value(), !c.deleted) << c.button;
    EXPECT_EQ(favourite_removed(root / "notes" / "deep"), c.deleted) << c.button;
    if (c.deleted) {
      // The second window learns of the change through its own refresh, which gets more rounds
      // before its rows are read.
      run();
      EXPECT_EQ(row_names(two), std::vector<std::string>{"other.md"});
    }
    close_all();
    // Without this the cancel case would find the favourite request that the first case recorded
    // and fail.
    requests_->clear();
  }
}

// The documents are changed in window two while the delete starts in window one, so the question
// has to take account of tabs in other windows. Each row queues the two dialog answers and tells
// whether the delete goes through. A single unusable answer stops the whole delete, including the
// copy whose path was fine.
TEST_F(DeleteFlowTest, TwoChangedDocumentsAskForCopiesInPathOrder) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::string>> copies;  // relative to the temporary folder; none: cancel
    const char* notice;
    bool deleted;
  } cases[] = {
      {"both copies", {"keep-a.md", "keep-b.md"}, "", true},
      {"the second dialog cancelled", {"keep-a.md", std::nullopt}, "", false},
      {"a copy inside the folder", {"notes/x.md", "keep-b.md"}, "Save the copy outside the file or folder being deleted.",
       false},
      {"one path twice", {"keep-a.md", "keep-a.md"}, "Choose a new filename and a different path for each copy.", false},
      {"an existing file", {"keep-a.md", "taken.md"}, "Choose a new filename and a different path for each copy.",
       false},
  };
  for (const auto& c : cases) {
    test::TempDir dir("kova-delete-copies");
    dir.write("notes/b.md", "\xEF\xBB\xBF# b\n");
    dir.write("notes/a/first.md", "# a\n");
    dir.write("taken.md", "taken\n");
    const fs::path root = fs::canonical(dir.path());
    Workspace* one = show_folder(root);
    Workspace* two = show_folder(root);
    // The tabs are opened with b.md first on purpose. The dialogs are expected in path order,
    // where notes/a/first.md comes before notes/b.md, so tab order would give the wrong sequence.
    open_tabs(two, {root / "notes" / "b.md", root / "notes" / "a" / "first.md"});
    type_into(two, 0, "B");
    type_into(two, 1, "A");
    dialog_.offered.clear();
    dialog_.answers.clear();
    // Answers are matched to questions by position: the first goes to first.md, which holds the
    // typed "A", and the second to b.md, which holds "B". An empty entry becomes an answer without
    // a path.
    for (const auto& copy : c.copies) {
      platform::SaveDialogAnswer a;
      if (copy) a.path = root / *copy;
      dialog_.answers.push_back(a);
    }
    one->explorer().run_tree_action(TreeAction::Delete, root / "notes");
    run();
    ASSERT_TRUE(answer(one, "dialog_delete_save_copies")) << c.name;
    // Path order, next to the folder, with "-copy" names.
    ASSERT_GE(dialog_.offered.size(), 1u) << c.name;
    EXPECT_EQ(dialog_.offered[0], (std::pair<fs::path, std::string>{root, "first-copy.md"})) << c.name;
    // The second question is checked only if it was asked, so a row passes whether the flow judges
    // the first path at once or after both answers.
    if (dialog_.offered.size() > 1)
      EXPECT_EQ(dialog_.offered[1], (std::pair<fs::path, std::string>{root, "b-copy.md"})) << c.name;
    EXPECT_EQ(fs::exists(root / "notes"), !c.deleted) << c.name;
    // Cancelling a dialog is the user's own decision and leaves no notice, while a refused path
    // says why.
    EXPECT_EQ(notice(one), c.notice) << c.name;
    EXPECT_EQ(two->tabs_record().tabs.size(), c.deleted ? 0u : 2u) << c.name;
    EXPECT_EQ(secondary_notice(two), std::nullopt) << c.name;
    if (c.deleted) {
      EXPECT_NE(test::read_file(root / "keep-a.md").find("A"), std::string::npos) << c.name;
      const std::string b = test::read_file(root / "keep-b.md");
      EXPECT_TRUE(b.starts_with("\xEF\xBB\xBF")) << c.name;  // in the encoding it was read in
      EXPECT_NE(b.find("B"), std::string::npos) << c.name;
    } else {
      // Every copy path is checked before any copy is written.
      EXPECT_FALSE(fs::exists(root / "keep-a.md")) << c.name;
      EXPECT_FALSE(fs::exists(root / "keep-b.md")) << c.name;
      EXPECT_EQ(test::read_file(root / "taken.md"), "taken\n") << c.name;
      // The documents are the user's again.
      for (const auto& tab : two->tabs_record().tabs) EXPECT_FALSE(tab.host->session().locked) << c.name;
    }
    EXPECT_TRUE(one->folder_record().explorer.busy_paths.empty()) << c.name;
    close_all();
  }
}

// Enter stands for the prompt's default choice. With nothing unsaved it deletes. With a changed
// document it ends the flow and leaves folder and tab alone, so a reflexive key press cannot
// discard text.
TEST_F(DeleteFlowTest, EnterDeletesUnlessChangesWouldBeLost) {
  struct Case {
    bool changed;
    bool deleted;
  } cases[] = {{false, true}, {true, false}};
  for (const auto& c : cases) {
    test::TempDir dir("kova-delete-enter");
    dir.write("notes/a.md", "# a\n");
    const fs::path root = fs::canonical(dir.path());
    Workspace* ws = show_folder(root);
    open_tabs(ws, {root / "notes" / "a.md"});
    if (c.changed) type_into(ws, 0, "Q");
    ws->explorer().run_tree_action(TreeAction::Delete, root / "notes");
    run();
    QWidget* view = test::prompt_view(ws->window_handle());
    ASSERT_TRUE(view) << c.changed;
    test::press(view, "enter");
    run();
    EXPECT_EQ(fs::exists(root / "notes"), !c.deleted) << c.changed;
    EXPECT_EQ(ws->tabs_record().tabs.size(), c.deleted ? 0u : 1u) << c.changed;
    // The flow is over in both rows: with changes present, Enter counts as an answer and does not
    // leave the question open.
    EXPECT_FALSE(ws->folder_record().explorer_delete) << c.changed;
    close_all();
  }
}

// The question was asked while a.md had no changes, so plain deletion was on offer. Text typed in
// another window before the answer is not covered by that choice, and the comparison after the
// answer has to notice it and ask for a new confirmation.
TEST_F(DeleteFlowTest, TypingElsewhereDuringTheQuestionStopsTheDelete) {
  test::TempDir dir("kova-delete-typing");
  dir.write("notes/a.md", "# a\n");
  const fs::path root = fs::canonical(dir.path());
  Workspace* one = show_folder(root);
  Workspace* two = show_folder(root);
  open_tabs(two, {root / "notes" / "a.md"});
  one->explorer().run_tree_action(TreeAction::Delete, root / "notes");
  run();
  type_into(two, 0, "Z");
  ASSERT_TRUE(answer(one, "dialog_delete"));
  EXPECT_EQ(notice(one), "The affected documents or file tree changed. Confirm deletion again.");
  EXPECT_TRUE(fs::exists(root / "notes" / "a.md"));
  ASSERT_EQ(two->tabs_record().tabs.size(), 1u);
  // The refused delete has to keep the typed text and leave the document editable.
  EXPECT_TRUE(two->tabs_record().tabs[0].host->has_unsaved_input());
  EXPECT_FALSE(two->tabs_record().tabs[0].host->session().locked);
}

TEST_F(DeleteFlowTest, ASecondDeleteWhileAskingDoesNothingAndTheTargetIsBusy) {
  test::TempDir dir("kova-delete-busy");
  dir.write("notes/a.md", "# a\n");
  dir.write("other/b.md", "# b\n");
  const fs::path root = fs::canonical(dir.path());
  Workspace* ws = show_folder(root);
  ws->explorer().run_tree_action(TreeAction::Delete, root / "notes");
  run();
  ASSERT_TRUE(ws->window_handle()->shows_prompt());
  // The start function is called directly, so the second delete has to be dropped by the flow
  // itself and not by the menu action in front of it. The folder lies outside the busy target,
  // which means the open question alone holds it back.
  explorer_panel::start_tree_delete(ws->explorer_window(), root / "other");
  run();
  // An action inside the target is refused while the delete holds it.
  ws->explorer().run_tree_action(TreeAction::Rename, root / "notes" / "a.md");
  EXPECT_FALSE(ws->folder_record().explorer.inline_edit);
  EXPECT_EQ(notice(ws), "A file operation is in progress. Try again later.");
  ws->notices_record().notice_primary.reset();
  ASSERT_TRUE(answer(ws, "dialog_delete"));
  EXPECT_FALSE(fs::exists(root / "notes"));
  // The second delete was dropped and not queued: finishing the first one does not start it.
  EXPECT_TRUE(fs::exists(root / "other" / "b.md"));
}

TEST_F(DeleteFlowTest, ARemovalFailingHalfWayClosesOnlyWhatWentAndKeepsRemainingFavourites) {
  test::TempDir dir("kova-delete-half");
  dir.write("notes/one/a.md", "# a\n");
  dir.write("notes/two/b.md", "# b\n");
  const fs::path root = fs::canonical(dir.path());
  Workspace* ws = show_folder(root);
  open_tabs(ws, {root / "notes" / "one" / "a.md", root / "notes" / "two" / "b.md"});
  ws->library_record().favorite_folders.insert((root / "notes" / "one").string());
  ws->library_record().favorite_folders.insert((root / "notes" / "two").string());
  ws->explorer().run_tree_action(TreeAction::Delete, root / "notes");
  run();
  // The second file's removal fails.
  platform::faults::inject(platform::FaultPoint::Remove, EACCES, 1, 1);
  ASSERT_TRUE(answer(ws, "dialog_delete"));
  platform::faults::clear_all();
  // Finding the text at position 0 is a prefix test. What follows the prefix depends on the error
  // and is left unchecked.
  EXPECT_EQ(notice(ws).rfind("Could not delete: ", 0), 0u) << secondary_notice(ws).value_or("-");
  // The order in which a folder is listed is not fixed, so the test reads from the disk which file
  // went and derives its other expectations from that. Exactly one of the two must be gone,
  // otherwise the removal did not stop half-way.
  const bool a_gone = !fs::exists(root / "notes" / "one" / "a.md");
  const bool b_gone = !fs::exists(root / "notes" / "two" / "b.md");
  ASSERT_NE(a_gone, b_gone);
  const fs::path kept = a_gone ? root / "notes" / "two" / "b.md" : root / "notes" / "one" / "a.md";
  EXPECT_EQ(tab_paths(ws), (std::set<std::string>{kept.string()}));
  // The tab that stays was locked for the delete and has to be released once the removal has
  // failed.
  EXPECT_FALSE(ws->tabs_record().tabs[0].host->session().locked);
  EXPECT_TRUE(ws->folder_record().explorer_root.has_value());
  // The library forgets the favourite whose folder went with its file; the other stays.
  const fs::path gone_folder = root / "notes" / (a_gone ? "one" : "two");
  // The file may be gone while its folder is still there, so the request to forget the favourite
  // is compared with the folder's real state.
  EXPECT_EQ(favourite_removed(gone_folder), !fs::exists(gone_folder));
  EXPECT_FALSE(favourite_removed(kept.parent_path()));
  EXPECT_EQ(ws->library_record().favorite_folders.count(kept.parent_path().string()), 1u);
}

// The folder holds a link to a file and a link to a folder, both leading outside. Deleting it has
// to remove the links and leave what they point to. A third link beside the folder serves as a
// target of its own.
TEST_F(DeleteFlowTest, LinksAreRemovedAsThemselves) {
  test::TempDir dir("kova-delete-links");
  test::TempDir outside("kova-delete-outside");
  outside.write("precious.md", "precious\n");
  outside.write("deep/kept.md", "kept\n");
  dir.write("notes/a.md", "# a\n");
  const fs::path root = fs::canonical(dir.path());
  fs::create_symlink(outside / "precious.md", root / "notes" / "file-link.md");
  fs::create_directory_symlink(outside / "deep", root / "notes" / "folder-link");
  fs::create_directory_symlink(root / "notes", root / "notes-link");
  Workspace* ws = show_folder(root);
  // A link as the target is refused.
  explorer_panel::start_tree_delete(ws->explorer_window(), root / "notes-link");
  run();
  // The refusal comes before any question, and a notice explains it.
  EXPECT_FALSE(ws->window_handle()->shows_prompt());
  EXPECT_NE(notice(ws), "");
  EXPECT_TRUE(fs::exists(root / "notes" / "a.md"));
  ws->notices_record().notice_primary.reset();
  ws->explorer().run_tree_action(TreeAction::Delete, root / "notes");
  run();
  ASSERT_TRUE(answer(ws, "dialog_delete"));
  EXPECT_FALSE(fs::exists(root / "notes"));
  EXPECT_EQ(test::read_file(outside / "precious.md"), "precious\n");
  EXPECT_EQ(test::read_file(outside / "deep" / "kept.md"), "kept\n");
}

// In a child process with its own mount namespace: a tmpfs mounted inside the folder keeps its
// files, everything else goes, and the removal reports the crossing. 77: mounting is not allowed.
int remove_over_a_mount(const fs::path& folder) {
  if (geteuid() != 0) {
    // The ids are read before unshare, because inside a new user namespace without a mapping the
    // process sees the overflow ids instead of its own.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return 77;
    // The flush pushes the text to the kernel while the stream can still report an error. Without
    // it a rejected write would surface in the destructor, where nobody sees it.
    auto put = [](const char* file, const std::string& text) {
      std::ofstream out(file);
      out << text;
      return static_cast<bool>(out.flush());
    };
    // An unprivileged process may write gid_map only after setgroups is denied, so the order
    // matters. For user 1000 the uid map reads "0 1000 1": id 0 inside is id 1000 outside, for a
    // single id.
    if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return 77;
  } else if (unshare(CLONE_NEWNS) != 0) {
    return 77;
  }
  // Mounts may be shared with the parent namespace. Making the whole tree private first keeps the
  // tmpfs below from showing up outside the child.
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
  if (mount("tmpfs", (folder / "mounted").c_str(), "tmpfs", 0, nullptr) != 0) return 77;
  { std::ofstream(folder / "mounted" / "inside.txt") << "inside\n"; }
  auto s = app_data::remove_tree(folder);
  if (s) return 1;
  // Another error is passed on as 100 plus its number, so EACCES, 13 on Linux, ends as 113 and
  // stays apart from the small codes and from 77.
  if (s.error().code != EXDEV) return 100 + s.error().code;
  if (!fs::exists(folder / "mounted" / "inside.txt")) return 2;
  if (fs::exists(folder / "plain.txt") || fs::exists(folder / "sub")) return 3;
  return 0;
}

TEST(DeleteRemoval, AFileSystemMountedInsideTheFolderIsLeftAlone) {
  test::TempDir dir("kova-delete-mount");
  dir.write("folder/plain.txt", "plain\n");
  dir.write("folder/sub/x.txt", "x\n");
  fs::create_directory(dir / "folder" / "mounted");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // _exit skips destructors and the rest of the test run, so the child does not delete the
  // temporary folder that the parent still checks.
  if (child == 0) _exit(remove_over_a_mount(dir / "folder"));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // The child cannot skip the test from its own process, so it reports through the exit code and
  // the parent does the skipping.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "this system does not let the test mount";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The mount was the child's own: the folder outside it holds only the empty mount point.
  EXPECT_TRUE(fs::exists(dir / "folder" / "mounted"));
  // The mount table was separate but the disk was not: files the child removed are gone for the
  // parent too.
  EXPECT_FALSE(fs::exists(dir / "folder" / "plain.txt"));
}

}  // namespace
}  // namespace kova
