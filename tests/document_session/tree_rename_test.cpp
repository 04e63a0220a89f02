// The explorer's rename and move through the session: the checks before it, documents that
// follow, nothing existing ever replaced, and a child killed in the middle of a folder rename.
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "document_session/rename.h"
#include "document_session/tree_rename.h"
#include "i18n/interface_texts.h"
#include "session_fixture.h"
#include "subprocess.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;
namespace ea = explorer_actions;

// The path the session holds for a document, which can differ from what is on disk. A failed
// status is reported as a test failure and also gives nullopt, so the caller's comparison fails
// too instead of reading an absent value.
std::optional<std::string> doc_path(SessionFixture& f, const std::string& id) {
  auto st = ms::document_status(*f.svc, f.owner, id);
  EXPECT_TRUE(st.ok());
  return st.ok() ? st->path : std::nullopt;
}

TEST(TreeRename, SameNameChangesNothingAndACaseChangeRenames) {
  SessionFixture f;
  // The expected paths below are compared as written, so the root is resolved first; a temporary
  // folder reached through a link would otherwise give other paths than the rename returns.
  const fs::path root = fs::canonical(f.dir.path());
  f.dir.write("a.md", "a");
  auto same = rename::rename_tree_entry(root, root / "a.md", "a.md", *f.svc);
  ASSERT_TRUE(same) << same.error().key();
  // Keeping the name is a success without changes, not a refusal of the kind an existing name
  // gets.
  EXPECT_TRUE(same->changes.empty());
  EXPECT_TRUE(same->warnings.empty());
  auto upper = rename::rename_tree_entry(root, root / "a.md", "A.md", *f.svc);
  ASSERT_TRUE(upper) << same.error().key();
  EXPECT_EQ(upper->changes, (std::vector<ea::PathChange>{{root / "a.md", root / "A.md"}}));
  EXPECT_TRUE(fs::exists(root / "A.md"));
  // This holds only on a case-sensitive file system; elsewhere the old spelling would still find
  // the renamed file.
  EXPECT_FALSE(fs::exists(root / "a.md"));
}

TEST(TreeRename, AFolderWithTwoOpenDocumentsMovesBoth) {
  SessionFixture f;
  const fs::path root = fs::canonical(f.dir.path());
  auto a = f.open_file(f.dir.write("notes/a.md", "a\n"));
  auto b = f.open_file(f.dir.write("notes/sub/b.md", "b\n"));
  // The caller's form differs from the resolved one: both pairs come back.
  const fs::path given = root / "." / "notes";
  auto r = rename::rename_tree_entry(root, given, "kept", *f.svc);
  ASSERT_TRUE(r) << r.error().key();
  // The resolved pair comes first, then the pair in the caller's form. Paths compare element by
  // element without collapsing the dot, so the two are different entries and the order matters
  // here.
  EXPECT_EQ(r->changes, (std::vector<ea::PathChange>{{root / "notes", root / "kept"}, {given, root / "." / "kept"}}));
  EXPECT_TRUE(r->warnings.empty());
  EXPECT_EQ(doc_path(f, a.document_id), (root / "kept" / "a.md").string());
  // Only the renamed folder's part of the path changes; the rest, sub/b.md, is carried over.
  EXPECT_EQ(doc_path(f, b.document_id), (root / "kept" / "sub" / "b.md").string());
  // A finished rename removes the intent from each document's recovery folder, not just from the
  // first one's.
  for (const auto& d : {a, b}) EXPECT_FALSE(fs::exists(f.folder(d.document_id) / "pending-rename.json"));
}

TEST(TreeRename, RefusalsKeepEveryFileAndLeaveNoIntent) {
  SessionFixture f;
  const fs::path root = fs::canonical(f.dir.path());
  auto a = f.open_file(f.dir.write("a.md", "first"));
  f.dir.write("b.md", "second");
  auto held = f.open_file(f.dir.write("held.md", "held"));
  f.dir.write("folder/inner.md", "inner");
  struct Case {
    fs::path target;
    std::string name;
    std::string key;
    std::string text;  // in the rendered zh-CN message
  } cases[] = {
      {root / "a.md", "b.md", "tree.nameExists", "已存在名为“b.md”的文件"},  // never replaced
      {root / "a.md", "held.md", "tree.renameFailed", "目标路径已由另一个文档会话使用"},
      {root / "a.md", "folder", "tree.nameExists", "已存在名为“folder”的文件"},
      {root / "a.md", "a.", "tree.invalidName", ""},
      {root, "x", "tree.rootMutation", ""},
  };
  // The cases share one fixture, so each refusal must leave the tree as it was for the next. Both
  // b.md and held.md exist, but only held.md is open: the session's own refusal is reported for
  // it, and the plain existing-name message for the other.
  for (const auto& c : cases) {
    auto r = rename::rename_tree_entry(root, c.target, c.name, *f.svc);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().key(), c.key) << c.name;
    EXPECT_NE(i18n_message::render(r.error(), "zh-CN").find(c.text), std::string::npos)
        << i18n_message::render(r.error(), "zh-CN");
    // The same error object is rendered again in English: it carries a key and values, and the
    // language is chosen only when it is shown.
    if (c.key == "tree.nameExists")
      EXPECT_EQ(i18n_message::render(r.error(), "en-US"), "A file named \u201c" + c.name + "\u201d already exists");
  }
  EXPECT_EQ(read_file(root / "a.md"), "first");
  EXPECT_EQ(read_file(root / "b.md"), "second");
  EXPECT_EQ(read_file(root / "held.md"), "held");
  EXPECT_EQ(read_file(root / "folder" / "inner.md"), "inner");
  // The session must agree with the disk: a refused rename may not leave the document on the new
  // path.
  EXPECT_EQ(doc_path(f, a.document_id), (root / "a.md").string());
  // Checked for both sides of the refused rename, the document to be renamed and the one already
  // holding the target path.
  for (const auto& d : {a, held}) EXPECT_FALSE(fs::exists(f.folder(d.document_id) / "pending-rename.json"));
}

TEST(TreeMove, ChecksAndTheSessionMove) {
  SessionFixture f;
  const fs::path root = fs::canonical(f.dir.path());
  f.dir.write("docs/sub/x.md", "x");
  f.dir.write("docs/y.md", "y");
  f.dir.write("target/y.md", "other y");
  // Opened before the refused moves, so the final folder move also shows that none of them
  // disturbed the session's path for it.
  auto y = f.open_file(root / "docs" / "y.md");
  struct Case {
    fs::path entry, folder;
    std::string key;
  } cases[] = {
      {root / "docs", root / "docs" / "sub", "home.moveInsideSelf"},
      {root / "docs", root / "docs", "home.moveInsideSelf"},
      {root / "docs" / "y.md", root / "docs", "home.moveSameFolder"},
      {root / "docs" / "y.md", root / "target", "home.moveFailed"},  // a same-named file is there
      {root, root / "target", "tree.rootMutation"},
  };
  for (const auto& c : cases) {
    // The last folder is the destination's parent; the entry keeps its own name inside it. That is
    // why moving y.md into docs, where it already is, counts as the same folder.
    auto r = ea::move_entry({c.entry, root}, root, c.folder, *f.svc);
    ASSERT_FALSE(r) << c.entry << " -> " << c.folder;
    EXPECT_EQ(r.error().key(), c.key) << c.entry << " -> " << c.folder;
  }
  EXPECT_EQ(read_file(root / "docs" / "y.md"), "y");
  EXPECT_EQ(read_file(root / "target" / "y.md"), "other y");
  // A folder holding an open document moves with it.
  auto moved = ea::move_entry({root / "docs", root}, root, root / "target", *f.svc);
  ASSERT_TRUE(moved) << moved.error().key();
  // One pair describes the whole folder; the files and the open document inside it are not listed
  // separately.
  EXPECT_EQ(moved->changes, (std::vector<ea::PathChange>{{root / "docs", root / "target" / "docs"}}));
  EXPECT_EQ(doc_path(f, y.document_id), (root / "target" / "docs" / "y.md").string());
  EXPECT_EQ(read_file(root / "target" / "docs" / "sub" / "x.md"), "x");
}

// What the window shows of a refused rename or move, and of the documents a rename asks to
// check, in each interface language: the catalogue's texts throughout, never the session's
// Chinese inside another language. The documents keep their notice in Chinese.
TEST(TreeRename, RefusalsAndNoticesShowInTheInterfaceLanguage) {
  SessionFixture f;
  const fs::path root = fs::canonical(f.dir.path());
  f.open_file(f.dir.write("a.md", "a"));
  f.open_file(f.dir.write("held.md", "held"));
  f.open_file(f.dir.write("box/held.md", "boxed"));
  auto changed = f.open_file(f.dir.write("c.md", "c"));
  f.open_file(f.dir.write("notes/x.md", "x"));
  f.open_file(f.dir.write("notes/y.md", "y"));
  // Files rewritten while the rename's intents are on disk.
  std::vector<fs::path> rewrite;
  // The observer reads rewrite by reference at the time of the call, so each case below can choose
  // its files without setting a new observer.
  ms::set_rename_stage_observer([&](ms::RenameStage stage) {
    if (stage != ms::RenameStage::AfterIntents) return;
    // Each temporary stream is closed at the end of its statement, so the new bytes are in the
    // file before the rename goes on.
    for (const auto& path : rewrite) std::ofstream(path) << "written elsewhere meanwhile";
  });
  using Run = std::function<ea::MessageResult<ea::MoveResult>()>;
  // The operations are stored as functions because they must not run until the loop has set the
  // files to rewrite.
  struct Case {
    const char* what;
    Run run;
    std::vector<fs::path> rewrite;
    std::string outer;  // the shown text's key, its {error} the inner keys joined
    std::vector<std::string> inner;
  } cases[] = {
      {"rename onto an open document",
       [&] { return rename::rename_tree_entry(root, root / "a.md", "held.md", *f.svc); },
       {}, "tree.renameFailed", {"session.targetPathInUse"}},
      {"move onto an open document",
       [&] { return ea::move_entry({root / "held.md", root}, root, root / "box", *f.svc); },
       {}, "home.moveFailed", {"session.targetPathInUse"}},
      {"a file changed during its rename",
       [&] { return rename::rename_tree_entry(root, root / "c.md", "d.md", *f.svc); },
       {root / "c.md"}, "tree.renameWarning", {"session.renameExternalChange"}},
      {"two files changed during their folder's move",
       [&] { return ea::move_entry({root / "notes", root}, root, root / "box", *f.svc); },
       {root / "notes" / "x.md", root / "notes" / "y.md"}, "tree.renameWarning",
       {"session.renameExternalChange", "session.renameExternalChange"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Filled just before the run and emptied right after it, so a case never rewrites files that
    // belong to another.
    rewrite = c.rewrite;
    auto r = c.run();
    rewrite.clear();
    // A change from outside does not stop the rename: it succeeds with warnings. Only the two
    // conflicts with an open document come back as errors.
    ASSERT_EQ(r.ok(), c.outer == "tree.renameWarning");
    for (const char* language : {"zh-CN", "zh-TW", "en-US", "ja-JP"}) {
      std::string inner;
      // One text per affected document, joined by the same full-width semicolon in every language.
      // The folder with two changed files therefore shows the same sentence twice.
      for (const auto& key : c.inner) {
        inner += (inner.empty() ? "" : "；") + std::string(i18n::app_text(language, key));
      }
      const std::string expected =
          i18n::fill_placeholders(i18n::app_text(language, c.outer), {{"error", inner}});
      const std::string shown = r ? ea::rename_warning_text(language, r->warnings)
                                  : i18n_message::render(r.error(), language);
      EXPECT_EQ(shown, expected) << language;
    }
  }
  // The observer refers to a local of this test and must not be called after it ends.
  ms::set_rename_stage_observer(nullptr);
  auto status = ms::document_status(*f.svc, f.owner, changed.document_id);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->notice, "文件重命名期间发生外部变化，保存前请检查文件。");
}

// A child renaming a folder with two open documents is killed after writing its intents and
// after the move; restoring each document puts it on the path its file really has.
TEST(TreeRenameCrash, RestoreFindsEachDocumentOnItsPath) {
  struct Case {
    const char* stage;
    const char* folder_after;
  } cases[] = {{"rename-after-intents", "notes"}, {"rename-after-move", "moved"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stage);
    TempDir dir("kova-rename-crash");
    const fs::path a = dir.write("notes/a.md", "a\n");
    const fs::path b = dir.write("notes/b.md", "b\n");
    const fs::path session = dir / "session";
    ProcessOptions o;
    // The crash point is set before the rename that runs into it. The x is inserted into a.md but
    // never saved, so it exists only in the recovery data; b.md is opened and left unedited.
    o.stdin_data = "open " + a.string() + "\ninsert 0 x\nopen " + b.string() + "\ncrash " + c.stage + "\nrename " +
                   (dir / "notes").string() + " " + (dir / "moved").string() + "\n";
    auto killed = run_process(kova_tool_binary(), {"session", "--recovery", session.string()}, o);
    // Death by this signal shows that the child reached the chosen stage; a rename that ran
    // through would end without it.
    EXPECT_EQ(killed.signal, SIGKILL) << killed.err;
    EXPECT_TRUE(fs::exists(dir / c.folder_after / "a.md"));
    std::vector<std::string> restored;
    for (const auto& e : fs::directory_iterator(session)) {
      // Only folders named by a document id hold a document to restore; whatever else lies in the
      // session folder is passed over.
      if (!e.is_directory() || !ms::is_document_id(e.path().filename().string())) continue;
      ProcessOptions r;
      // Each document is restored by a new process, which prints its path and then its text.
      r.stdin_data = "restore " + e.path().filename().string() + "\npath\nprint\n";
      auto back = run_process(kova_tool_binary(), {"session", "--recovery", session.string()}, r);
      EXPECT_EQ(back.exit_code, 0) << back.err;
      restored.push_back(back.out);
      EXPECT_FALSE(fs::exists(e.path() / "pending-rename.json"));
    }
    // Directory order is unspecified. Each output begins with the document's path, so sorting puts
    // a.md before b.md.
    std::sort(restored.begin(), restored.end());
    const fs::path place = dir / c.folder_after;
    // The unsaved x survives the kill along with the right path: a.md gives xa although its file
    // still holds a.
    EXPECT_EQ(restored, (std::vector<std::string>{(place / "a.md").string() + "\nxa\n",
                                                  (place / "b.md").string() + "\nb\n"}));
  }
}

}  // namespace
}  // namespace kova::test
