// The explorer's name rule, new files and folders, the target checks, the shown and stored
// forms of paths and file names made from titles, on real folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "folder_explorer/explorer_actions.h"
#include "platform/clipboard.h"
#include "platform/sys_error.h"
#include "temp_dir.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
namespace ea = explorer_actions;

// An empty string stands for no message, so one EXPECT_EQ can check both accepted and refused
// names.
std::string key_of(const std::optional<LocalizedMessage>& m) { return m ? std::string(m->key()) : std::string(); }

// A final dot or space is refused while a leading one passes, so "a." fails and "..a" does not.
// Control characters are refused past ASCII too: U+0085 fails, but the no-break space U+00A0
// passes even at the end. An empty name passes this rule.
TEST(ExplorerNames, TheNameRule) {
  struct Case {
    std::string name;
    bool refused;
  } cases[] = {
      {"a.", true},       {"a ", true},        {".", true},         {"..", true},        {"a\tb", true},
      {"a\u0085b", true}, {"a\x7f", true},     {"a:b", true},       {"a/b", true},       {"a\\b", true},
      {"a*", true},       {"..a", false},      {"a..b", false},     {"笔记 二", false},  {"", false},
      {" a", false},      {"a\u00a0", false},  {".gitignore", false}, {"a\u00a0b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_of(ea::validate_name(c.name)), c.refused ? "tree.invalidName" : "") << c.name;
  }
}

// Where the name rule refuses, this function repairs: forbidden characters become "_", outer
// blanks go, and a reserved device name gets a leading "_". The device check looks at the part
// before the first dot without its trailing space, so "con .x" is caught, while "COM0" is not
// reserved. A title with nothing left, such as "...", gives no name. The length limit is 200 bytes
// before the extension: 199 x plus a two-byte é makes 201, and the whole é is dropped rather than
// split.
TEST(ExplorerNames, FileNameFromTitle) {
  struct Case {
    std::string title;
    std::optional<std::string> name;
  } cases[] = {
      {" a/b ", "a_b.md"},
      {"...", std::nullopt},
      {"NUL", "_NUL.md"},
      {"notes.MD", "notes.MD"},
      {"com1.notes", "_com1.notes.md"},
      {"COM0", "COM0.md"},
      {"lpt\u00b2", "_lpt\u00b2.md"},
      {"COM\u00b9.txt", "_COM\u00b9.txt.md"},
      {"con .x", "_con .x.md"},
      {"a\u0085b", "a_b.md"},
      {"a\u009fb\u0080", "a_b_.md"},
      {"\u3000Title\u2003", "Title.md"},
      {". .a", ".a.md"},
      {std::string(300, 'x'), std::string(200, 'x') + ".md"},
      {std::string(199, 'x') + "\u00e9", std::string(199, 'x') + ".md"},
  };
  for (const auto& c : cases) EXPECT_EQ(ea::file_name_from_title(c.title), c.name) << c.title;
}

// The rows share one folder and run in order: the second "Docs" row gets "Docs (2)" only because
// the row before it made "Docs (1)". "Notes" skips both Notes.md and Notes (1).md, and a typed
// ".MD" comes back as ".md".
TEST(ExplorerCreate, FreeNamesAndTheHeading) {
  test::TempDir dir("kova-create-entry");
  dir.write("root/Notes.md", "one");
  dir.write("root/Notes (1).md", "two");
  dir.write("root/Plan.MD", "plan");
  fs::create_directories(dir / "root" / "Docs");
  const fs::path root = dir / "root";
  struct Case {
    ea::InlineEditKind kind;
    std::string name;
    std::string made;
  } cases[] = {
      {ea::InlineEditKind::NewFile, "Notes", "Notes (2).md"},
      {ea::InlineEditKind::NewFile, "Plan.MD", "Plan (1).md"},
      {ea::InlineEditKind::NewFile, "Fresh.md", "Fresh.md"},
      {ea::InlineEditKind::NewFolder, "Docs", "Docs (1)"},
      {ea::InlineEditKind::NewFolder, "Docs", "Docs (2)"},
  };
  // create_entry returns a path under the resolved root, so the expected path must be resolved too
  // in case the temporary folder is reached through a link.
  const fs::path resolved = fs::canonical(root);
  for (const auto& c : cases) {
    auto made = ea::create_entry(root, root, c.kind, c.name);
    ASSERT_TRUE(made) << c.name << ": " << made.error().key();
    EXPECT_EQ(*made, resolved / c.made);
  }
  // The heading is taken from the free name that was finally used, not from the name asked for.
  EXPECT_EQ(test::read_file(root / "Notes (2).md"), "# Notes (2)\n\n");
  EXPECT_EQ(test::read_file(root / "Plan (1).md"), "# Plan (1)\n\n");
  EXPECT_EQ(test::read_file(root / "Notes.md"), "one");
  EXPECT_EQ(test::read_file(root / "Plan.MD"), "plan");
  EXPECT_TRUE(fs::is_directory(root / "Docs (2)"));
}

TEST(ExplorerCreate, RefusalsTouchNothing) {
  test::TempDir dir("kova-create-refused");
  dir.write("root/a.md", "a");
  dir.write("outside/b.md", "b");
  const fs::path root = dir / "root";
  // The link's own path lies under the root but resolves outside it, so a check on path text alone
  // would let the create through.
  fs::create_directory_symlink(dir / "outside", root / "away");
  // Each row trips a different check: the name rule, a kind that creates nothing, a parent that
  // resolves outside the root, and a parent that does not exist.
  struct Case {
    fs::path parent;
    ea::InlineEditKind kind;
    std::string name;
    std::string key;
  } cases[] = {
      {root, ea::InlineEditKind::NewFile, "a.", "tree.invalidName"},
      {root, ea::InlineEditKind::Rename, "b", "tree.renameSession"},
      {root / "away", ea::InlineEditKind::NewFile, "c", "tree.outsideRoot"},
      {root / "missing", ea::InlineEditKind::NewFolder, "c", "tree.directoryAccess"},
  };
  for (const auto& c : cases) {
    auto made = ea::create_entry(root, c.parent, c.kind, c.name);
    ASSERT_FALSE(made) << c.name;
    EXPECT_EQ(made.error().key(), c.key) << c.name;
  }
  std::vector<std::string> left;
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  for (const auto& e : fs::directory_iterator(root)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.md", "away"}));
  // A create that followed the link would have left its file here, where the listing of the root
  // cannot show it.
  EXPECT_FALSE(fs::exists(dir / "outside" / "c.md"));
}

TEST(ExplorerCreate, AFailedHeadingEndsTheCreateAndKeepsTheFile) {
  test::TempDir dir("kova-create-heading");
  fs::create_directories(dir / "root");
  // The fault is set before the create, so the file can be made but writing its heading fails with
  // ENOSPC.
  platform::ScopedFault full(platform::FaultPoint::Write, ENOSPC);
  auto made = ea::create_entry(dir / "root", dir / "root", ea::InlineEditKind::NewFile, "x");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().key(), "tree.createFailed");
  EXPECT_TRUE(fs::exists(dir / "root" / "x.md"));
  // A failed write must not be taken for a name already in use, or the create would go on to "x
  // (1).md" and leave a second file behind.
  EXPECT_FALSE(fs::exists(dir / "root" / "x (1).md"));
}

TEST(ExplorerTargets, RootLinkAndMissingParent) {
  test::TempDir dir("kova-target-checks");
  dir.write("root/a.md", "a");
  const fs::path root = dir / "root";
  fs::create_symlink(root / "a.md", root / "link.md");
  EXPECT_EQ(ea::check_target_path(root, root).error().key(), "tree.rootMutation");
  // The link is refused for being a link, even though it points to a regular file inside the root.
  EXPECT_EQ(ea::check_target_path(root, root / "link.md").error().key(), "tree.symlink");
  auto missing = ea::check_target_path(root, root / "gone" / "x.md");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().key(), "tree.directoryAccess");
  // The first argument is read on the next line, so an empty list has to end the test here.
  ASSERT_FALSE(missing.error().args().empty());
  EXPECT_NE(missing.error().args()[0].value.find("No such file"), std::string::npos);
}

// The first change turns /a/x.md into /b/x.md, and the second must then have no effect. Matching
// goes by whole components: /ab and /c/dd merely begin with the same letters and stay, while
// /c/d/e/f becomes /e/e/f. The final slash of "/a/" is not carried over to the result.
TEST(ExplorerPaths, RebaseByComponents) {
  const std::vector<ea::PathChange> changes{{"/a", "/b"}, {"/a/x.md", "/never"}, {"/c/d", "/e"}};
  struct Case {
    fs::path stored, want;
  } cases[] = {
      {"/a/x.md", "/b/x.md"}, {"/a", "/b"},           {"/ab/x.md", "/ab/x.md"},
      {"/c/d/e/f", "/e/e/f"}, {"/c/dd", "/c/dd"},     {"/a/", "/b"},
  };
  for (const auto& c : cases) {
    fs::path p = c.stored;
    ea::rebase_path(p, changes);
    EXPECT_EQ(p, c.want) << c.stored;
  }
  fs::path untouched("/a/x.md");
  ea::rebase_path(untouched, {});
  EXPECT_EQ(untouched, fs::path("/a/x.md"));
}

TEST(ExplorerPaths, DisplayFormAndFileUri) {
  EXPECT_EQ(ea::display_path("/home/u/笔记/a b.md"), "/home/u/笔记/a b.md");
  // Each broken piece, the lone 0xFF and the cut-off 0xC3, becomes one U+FFFD. The literal is
  // split because "b" would otherwise be read as another hex digit of the escape.
  EXPECT_EQ(ea::display_path(fs::path(std::string("/n/a\xff" "b\xc3.md"))), "/n/a\ufffdb\ufffd.md");
  EXPECT_EQ(ea::display_path("/n/a\\b.md"), "/n/a\\b.md");
  EXPECT_EQ(ea::file_uri("/n/a b/%#?.md"), "file:///n/a%20b/%25%23%3F.md");
  // The URI encodes the raw bytes, so the invalid 0xFF survives as %FF where the display form
  // loses it.
  EXPECT_EQ(ea::file_uri(fs::path(std::string("/n/\xe7\xac\x94\xff"))), "file:///n/%E7%AC%94%FF");
}

class RecordingClipboard : public platform::Clipboard {
 public:
  std::optional<std::string> write_plain_text(const std::string& text) override { return std::nullopt; }
  std::optional<std::string> write_html(const std::string&, const std::string&) override { return std::nullopt; }
  // The formats are recorded before the answer is given, so a refused write is recorded as well.
  std::optional<std::string> write_formats(const std::vector<std::pair<std::string, std::string>>& f) override {
    formats = f;
    return refuse;
  }
  std::vector<std::pair<std::string, std::string>> formats;
  // Unset means the write succeeds; a value is returned as the failure text.
  std::optional<std::string> refuse;
};

TEST(ExplorerClipboard, CopyFileWritesBothFileLists) {
  test::TempDir dir("kova-copy-file");
  const fs::path file = dir.write("a b.md", "a");
  fs::create_directories(dir / "folder");
  RecordingClipboard board;
  platform::set_clipboard(&board);
  ASSERT_FALSE(ea::copy_file_to_clipboard(file));
  const std::string uri = ea::file_uri(file);
  // The expected formats below are built with the same file_uri call, so this line checks
  // separately that the space was encoded.
  EXPECT_NE(uri.find("a%20b.md"), std::string::npos);
  // The order of the two formats counts. The URI list ends its line with CRLF, while the other
  // starts with "copy" and a bare newline and has nothing after the URI.
  EXPECT_EQ(board.formats, (std::vector<std::pair<std::string, std::string>>{
                               {"text/uri-list", uri + "\r\n"}, {"x-special/gnome-copied-files", "copy\n" + uri}}));
  EXPECT_EQ(key_of(ea::copy_file_to_clipboard(dir / "folder")), "tree.fileUnavailable");
  EXPECT_EQ(key_of(ea::copy_file_to_clipboard(dir / "missing.md")), "tree.fileUnavailable");
  board.refuse = "no";
  // The clipboard's own text "no" is not passed on as the key; the caller gets a message of the
  // explorer's own.
  EXPECT_EQ(key_of(ea::copy_file_to_clipboard(file)), "tree.clipboardCopy");
  // The installed pointer refers to a local object, so it is cleared before board goes out of
  // scope.
  platform::set_clipboard(nullptr);
}

TEST(ExplorerMessages, MoveFailedCarriesTheSessionsReason) {
  // A lower layer's text stays as written; a reason raised by key reads in the asked language.
  const auto raw = ea::move_failed_message(LocalizedMessage::raw("目标已存在"));
  EXPECT_EQ(i18n_message::render(raw, "en-US"), "Could not move: 目标已存在");
  EXPECT_EQ(i18n_message::render(raw, "zh-CN"), "移动失败：目标已存在");
  const auto keyed = ea::move_failed_message(LocalizedMessage::make("session.targetPathInUse"));
  // The inner message must be kept as a message and not as finished text, because the same object
  // is rendered in two languages here.
  EXPECT_EQ(i18n_message::render(keyed, "en-US"),
            "Could not move: The target path is in use by another document session.");
  EXPECT_EQ(i18n_message::render(keyed, "zh-CN"), "移动失败：目标路径已由另一个文档会话使用。");
}

}  // namespace
}  // namespace kova
