/*
 * Exercises the file helpers against the real file system. Tests that touch files each work in a
 * TempDir of their own, call a helper, and check the outcome by separate means such as the test's
 * own reader, lseek or fcntl. Failures come back as results whose error carries an errno, so codes
 * are compared as well as contents. ScopedFault makes one kind of call fail while it is in scope,
 * for errors a healthy disk does not give.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "temp_dir.h"

using namespace kova::platform;
using kova::test::TempDir;

TEST(SysError, MessageCarriesTextAndNumber) {
  EXPECT_EQ(SysError::from_errno(ENOENT).message, "No such file or directory (os error 2)");
  EXPECT_EQ(SysError::from_errno(EEXIST).code, EEXIST);
}

TEST(Files, CreateNewRefusesAnExistingFile) {
  TempDir dir;
  auto p = dir.write("a", "old");
  auto r = create_new_file(p);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().code, EEXIST);
  // The error code alone would not show that the file was left untouched, so its old content is
  // read back.
  EXPECT_EQ(kova::test::read_file(p), "old");
}

TEST(Files, WriteSyncAndReadBack) {
  TempDir dir;
  auto r = create_new_file(dir / "n");
  ASSERT_TRUE(r.ok());
  // The size read back below must match even if the kernel takes the data in several partial
  // writes.
  ASSERT_TRUE(write_all(r->get(), std::string(200000, 'x')).ok());
  ASSERT_TRUE(sync_file(r->get()).ok());
  // Closing has a result of its own and is checked before reading back, because a close can still
  // report a failed write.
  ASSERT_TRUE(r->close().ok());
  auto back = kova::platform::read_file(dir / "n");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->size(), 200000u);
  // Syncing a file does not by itself make its name in the folder durable, hence the separate
  // flush. A folder that cannot be opened is an error, not a silent success.
  EXPECT_TRUE(flush_folder(dir.path()).ok());
  EXPECT_FALSE(flush_folder(dir / "missing").ok());
}

TEST(Files, ReplaceFileReplacesTheTarget) {
  TempDir dir;
  auto from = dir.write("from", "new");
  auto to = dir.write("to", "old");
  ASSERT_TRUE(replace_file(from, to).ok());
  EXPECT_EQ(kova::test::read_file(to), "new");
  EXPECT_FALSE(std::filesystem::exists(from));
}

TEST(Files, RenameNoReplaceNeverReplaces) {
  TempDir dir;
  auto from = dir.write("from", "new");
  auto to = dir.write("to", "old");
  auto s = rename_no_replace(from, to);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().code, EEXIST);
  EXPECT_EQ(kova::test::read_file(to), "old");
  EXPECT_EQ(kova::test::read_file(from), "new");
  // The same source is used again, which shows that the refused attempt left it ready to be moved.
  ASSERT_TRUE(rename_no_replace(from, dir / "fresh").ok());
  EXPECT_EQ(kova::test::read_file(dir / "fresh"), "new");
  EXPECT_FALSE(std::filesystem::exists(from));
}

TEST(Files, InjectedFaultsFailTheirCallOnly) {
  TempDir dir;
  {
    // The fault is tied to writes, so creating the file still succeeds and only write_all sees the
    // error.
    ScopedFault f(FaultPoint::Write, ENOSPC);
    auto r = create_new_file(dir / "a");
    ASSERT_TRUE(r.ok());
    auto s = write_all(r->get(), "x");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message, "No space left on device (os error 28)");
  }
  {
    ScopedFault f(FaultPoint::Rename, EACCES, 1);  // the second rename fails
    auto a = dir.write("b", "1");
    EXPECT_TRUE(replace_file(a, dir / "c").ok());
    // The first replace moved "b" away, so it has to be written again before the second attempt.
    a = dir.write("b", "2");
    EXPECT_FALSE(replace_file(a, dir / "c").ok());
    EXPECT_EQ(kova::test::read_file(dir / "c"), "1");
  }
  // The fault ended with its block. The failed rename left "b" in place, so this call needs no new
  // source.
  EXPECT_TRUE(replace_file(dir / "b", dir / "c").ok());
}

TEST(FileIdentity, NamesTheFileAndSeesChanges) {
  TempDir dir;
  auto p = dir.write("f", "abc");
  auto fd = open_file(p, O_RDONLY);
  ASSERT_TRUE(fd.ok());
  auto by_fd = file_identity(fd->get());
  auto by_path = file_identity(p);
  ASSERT_TRUE(by_fd.ok() && by_path.ok());
  // The whole identity is compared, times included, so both overloads must read the same fields
  // for the same file.
  EXPECT_EQ(by_fd.value(), by_path.value());
  EXPECT_EQ(by_fd->size, 3u);
  EXPECT_TRUE(S_ISREG(by_fd->mode));

  // UTIME_OMIT keeps the access time. The modification time becomes 1 s and 500 ns, which is 1 *
  // 1000000000 + 500 = 1000000500 below.
  struct timespec later[2] = {{0, UTIME_OMIT}, {1, 500}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), later, 0), 0);
  auto after = file_identity(p);
  ASSERT_TRUE(after.ok());
  // Only the times moved, so it is still the same file: same_file must not depend on them.
  EXPECT_TRUE(after->same_file(*by_fd));
  EXPECT_EQ(after->modify_time_ns, 1000000500);
  // The kernel sets the change time itself. Two changes can fall within one clock tick, so equal
  // values are accepted.
  EXPECT_GE(after->change_time_ns, by_fd->change_time_ns);

  // Same size and content, but created while the first file still existed, so after the replace
  // the path names a different file.
  auto other = dir.write("g", "abc");
  ASSERT_TRUE(replace_file(other, p).ok());
  auto replaced = file_identity(p);
  ASSERT_TRUE(replaced.ok());
  EXPECT_FALSE(replaced->same_file(*by_fd));
}

TEST(FileIdentity, LinkItselfOrItsTarget) {
  TempDir dir;
  auto target = dir.write("t", "x");
  std::filesystem::create_symlink(target, dir / "l");
  auto own = file_identity(dir / "l", false);
  auto followed = file_identity(dir / "l", true);
  ASSERT_TRUE(own.ok() && followed.ok());
  EXPECT_TRUE(S_ISLNK(own->mode));
  EXPECT_TRUE(S_ISREG(followed->mode));
  EXPECT_EQ(file_identity(dir / "missing").error().code, ENOENT);
}

TEST(Files, OpenRegularRefusesLinksFifosAndDevicesWithoutBlocking) {
  TempDir dir;
  auto plain = dir.write("plain", "text");
  std::filesystem::create_symlink(plain, dir / "link");
  // Nothing ever opens the other end, so a plain blocking open of this fifo would hang the test.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  struct Case {
    std::filesystem::path path;
    int flags;
    int code;  // 0: opens
  };
  const Case cases[] = {
      {plain, O_RDONLY, 0},
      {plain, O_RDWR, 0},
      {dir / "link", O_RDONLY, ELOOP},
      {dir / "fifo", O_RDONLY, ENODEV},
      {dir / "fifo", O_WRONLY, ENODEV},
      {"/dev/zero", O_RDONLY, ENODEV},
      {dir / "folder", O_RDONLY, ENODEV},
      {dir / "missing", O_RDONLY, ENOENT},
  };
  for (const auto& c : cases) {
    auto fd = open_regular(c.path, c.flags);
    EXPECT_EQ(fd.ok() ? 0 : fd.error().code, c.code) << c.path;
    // A missing path is not a wrong kind of file, so its message need not carry the "not regular"
    // text.
    if (!fd.ok() && c.code != ENOENT) {
      EXPECT_NE(fd.error().message.find(kNotRegularText), std::string::npos);
    }
    if (fd.ok()) {
      // Whatever keeps the open from blocking must not stay on the descriptor handed to the
      // caller.
      EXPECT_EQ(::fcntl(fd->get(), F_GETFL) & O_NONBLOCK, 0);
    }
  }
  // The second argument caps the bytes read: "text" with a cap of 2 gives "te".
  auto text = read_regular(plain, 2);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "te");
  EXPECT_FALSE(read_regular(dir / "fifo").ok());
}

TEST(Files, CopyFileBytesAndRecreateAnOpenFile) {
  TempDir dir;
  const std::string text(300000, 'x');
  auto from = open_file(dir.write("from", text + "tail"), O_RDONLY);
  auto to = open_file(dir / "to", O_RDWR | O_CREAT, 0600);
  ASSERT_TRUE(from.ok() && to.ok());
  // The source holds 300004 bytes, but the limit of 300000 must keep "tail" out of the copy.
  auto n = copy_file_bytes(from->get(), to->get(), text.size());
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(*n, text.size());
  EXPECT_EQ(kova::test::read_file(dir / "to"), text);
  // Asking for more than there is copies what there is.
  auto all = copy_file_bytes(from->get(), to->get(), 1 << 30);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(*all, text.size() + 4);
  // The source's file position is unchanged after both copies, which is why the second one could
  // start from the first byte again and count 300000 + 4.
  EXPECT_EQ(::lseek(from->get(), 0, SEEK_CUR), 0);

  // The name goes away while the file is open; the copy continues under a new name.
  auto store = open_file(dir.write("store", "abc"), O_RDWR);
  ASSERT_TRUE(store.ok());
  std::filesystem::remove(dir / "store");
  ASSERT_TRUE(recreate_open_file(store->get(), dir / "again").ok());
  // The write goes through the descriptor held since before the removal. Offset 3 is just past
  // "abc", so "abcd" under the new name proves that the descriptor now leads there.
  ASSERT_EQ(::pwrite(store->get(), "d", 1, 3), 1);
  EXPECT_EQ(kova::test::read_file(dir / "again"), "abcd");
  EXPECT_FALSE(recreate_open_file(store->get(), dir / "again").ok());  // never over an existing name
}

TEST(EntryAttributes, ALinkIsNeverAFolder) {
  TempDir dir;
  dir.write("folder/a.md", "a");
  std::filesystem::create_directory_symlink(dir / "folder", dir / "folder-link");
  std::filesystem::create_symlink(dir / "folder" / "a.md", dir / "file-link");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  struct Case {
    const char* name;
    bool directory;
    bool link;
  };
  const Case cases[] = {
      {"folder", true, false},       {"folder/a.md", false, false}, {"folder-link", false, true},
      {"file-link", false, true},    {"dangling", false, true},
  };
  // The entry itself is looked at, not what it points to: the dangling link succeeds, and a link
  // to a folder reports link without directory.
  for (const auto& c : cases) {
    auto r = entry_attributes(dir / c.name);
    ASSERT_TRUE(r.ok()) << c.name;
    EXPECT_EQ(r->directory, c.directory) << c.name;
    EXPECT_EQ(r->link, c.link) << c.name;
  }
  auto missing = entry_attributes(dir / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, ENOENT);
}


TEST(FolderListing, ListsEntriesButNotTheFolderItselfAndNeverOpensThroughALink) {
  TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directory(dir.path() / "inner");
  std::ofstream(dir.path() / "inner" / "a.txt") << "a";
  fs::create_directory(dir.path() / "inner" / "sub");
  fs::create_directory_symlink(dir.path() / "inner", dir.path() / "link");
  const int root = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  {
    kova::platform::FolderListing inner(root, "inner");
    ASSERT_EQ(inner.error(), 0);
    // Folder order is not defined, so names are compared as a set. A stray "." or ".." would show
    // up as an extra member.
    std::set<std::string> names;
    while (const char* name = inner.next()) names.insert(name);
    // A null from next() also comes from a listing that failed, so error() is what tells a
    // complete listing from a broken one.
    EXPECT_EQ(inner.error(), 0);
    EXPECT_EQ(names, (std::set<std::string>{"a.txt", "sub"}));
  }
  kova::platform::FolderListing through_link(root, "link");
  // A link is refused as a link (ELOOP) or as no folder (ENOTDIR, with O_DIRECTORY).
  EXPECT_TRUE(through_link.error() == ELOOP || through_link.error() == ENOTDIR) << through_link.error();
  EXPECT_EQ(through_link.next(), nullptr);
  kova::platform::FolderListing missing(root, "missing");
  EXPECT_EQ(missing.error(), ENOENT);
  ::close(root);
}
