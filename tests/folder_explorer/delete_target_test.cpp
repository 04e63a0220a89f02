// The delete target check on real entries in a temporary folder.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

#include "folder_explorer/explorer_delete.h"
#include "platform/sys_error.h"
#include "temp_dir.h"

namespace kova {
namespace {

namespace fs = std::filesystem;

// Tests the check that decides whether an entry may be deleted, which returns either the resolved
// path and kind or a message key for the refusal. Real files, folders and links are laid out in a
// temporary directory, and a table of targets runs against one root. Two further tests cover a
// root that doesn't exist and an entry that disappears between two reads.
struct Expected {
  std::string key;            // empty: a target is returned
  std::string error;          // the message's "error" argument, when it has one
  std::string path;           // relative to the resolved root
  bool is_directory = false;
};

// Gives an empty string when no argument has that name, so an empty expected error also demands
// that the message carries no system text.
std::string error_arg(const LocalizedMessage& m) {
  for (const auto& a : m.args()) {
    if (a.name == "error") return a.value;
  }
  return {};
}

TEST(DeleteTarget, EntriesGiveTheirPathKindOrMessage) {
  test::TempDir dir("kova-delete-target");
  const fs::path root = dir / "root";
  dir.write("root/a.md", "a");
  dir.write("root/folder/b.md", "b");
  dir.write("outside/c.md", "c");
  fs::create_directory_symlink(dir / "root" / "folder", root / "folder-link");
  fs::create_symlink(root / "a.md", root / "file-link");
  // Lies inside the root by its spelling but leads to a sibling of it, so way-out/c.md counts as
  // outside only once links are followed.
  fs::create_directory_symlink(dir / "outside", root / "way-out");
  // Built through SysError, so the comparison holds whatever wording the platform has for ENOENT.
  const std::string enoent = platform::SysError::from_errno(ENOENT).message;

  struct Case {
    const char* what;
    fs::path target;
    Expected expected;
  };
  // A link as the last component is refused as tree.symlink even though both links lead to entries
  // inside the root. A missing entry gives tree.targetAccess, while a missing parent folder gives
  // tree.directoryAccess.
  const Case cases[] = {
      {"a file", root / "a.md", {"", "", "a.md", false}},
      {"a folder", root / "folder", {"", "", "folder", true}},
      {"a folder named with a trailing separator", root / "folder/", {"", "", "folder", true}},
      {"a file through a dotted path", root / "." / "folder" / ".." / "a.md", {"", "", "a.md", false}},
      {"the root", root, {"tree.rootMutation"}},
      {"the root with a trailing separator", root / "", {"tree.rootMutation"}},
      {"a link to a folder", root / "folder-link", {"tree.symlink"}},
      {"a link to a file", root / "file-link", {"tree.symlink"}},
      {"a missing entry", root / "gone.md", {"tree.targetAccess", enoent}},
      {"an entry outside the root", dir / "outside" / "c.md", {"tree.outsideRoot"}},
      {"an entry behind a link that leaves the root", root / "way-out" / "c.md", {"tree.outsideRoot"}},
      {"an entry under a missing folder", root / "none" / "x.md", {"tree.directoryAccess", enoent}},
      {"a name without a folder", "x.md", {"tree.noParent"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = explorer_delete::check_delete_target(root, c.target);
    if (c.expected.key.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().key();
      // The returned path has links and dots resolved, so the root is made canonical too; a
      // temporary directory can itself sit behind a link.
      EXPECT_EQ(r->path, fs::canonical(root) / c.expected.path);
      EXPECT_EQ(r->is_directory, c.expected.is_directory);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().key(), c.expected.key);
      EXPECT_EQ(error_arg(r.error()), c.expected.error);
    }
  }
}

TEST(DeleteTarget, AMissingRootIsReportedAsTheRoots) {
  test::TempDir dir("kova-delete-target");
  // The target is missing as well, yet the failure of the root is the one reported.
  auto r = explorer_delete::check_delete_target(dir / "no-root", dir / "no-root" / "a.md");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().key(), "tree.rootAccess");
  EXPECT_EQ(error_arg(r.error()), platform::SysError::from_errno(ENOENT).message);
}

TEST(DeleteTarget, AnEntryRemovedAfterThePathCheckIsATargetAccessFailure) {
  test::TempDir dir("kova-delete-target");
  dir.write("root/a.md", "a");
  // The path check reads the entry once; the second read is the one that finds it gone.
  platform::ScopedFault gone(platform::FaultPoint::ReadEntry, ENOENT, 1, 1);
  // a.md is still on disk, so only the injected ENOENT can produce this failure.
  auto r = explorer_delete::check_delete_target(dir / "root", dir / "root" / "a.md");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().key(), "tree.targetAccess");
  EXPECT_EQ(error_arg(r.error()), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace kova
