/*
 * Exercises saving on a real file system: each test makes a temporary folder, saves through
 * atomic_file or snapshots, then checks the reported message, the target's bytes and the names
 * left in the folder. The writers share one path: fill a temporary file, flush it to disk, then
 * put it in the target's place, so a failure on the way must leave the old content and no
 * leftover. Callers supply the content as a callback that gets a file descriptor and returns an
 * error text, or nullopt on success. ScopedFault makes a chosen step fail for as long as it is in
 * scope. Snapshots, stale temporary files and plain moves are tested beside this path.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sys/wait.h>

#include <cerrno>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include "app/atomic_file.h"
#include "platform/files.h"
#include "app/snapshots.h"
#include "temp_dir.h"

using namespace kova;
using kova::platform::FaultPoint;
using kova::platform::ScopedFault;
using kova::test::read_file;
using kova::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Turns a fixed text into the callback form the writers take. The text is captured by value, so
// the callback can outlive the argument; a write error comes back as its message and nullopt means
// success.
atomic_file::SourceWriter text_writer(std::string text) {
  return [text](int fd) -> std::optional<std::string> {
    auto s = platform::write_all(fd, text);
    if (!s) return s.error().message;
    return std::nullopt;
  };
}
}  // namespace

TEST(TempSibling, NameFollowsTheRuleAndNeverRepeats) {
  // The name is a dot, the file name, the process id, the clock reading and ".tmp", joined by
  // dots. remove_stale_temp_siblings reads the same pattern back, so both have to change together.
  auto a = atomic_file::temp_sibling_name("/x/notes.md", 4120, 9000000000123456789ull);
  EXPECT_EQ(a, ".notes.md.4120.9000000000123456789.tmp");
  // The same clock reading again gets a counter.
  auto b = atomic_file::temp_sibling_name("/x/notes.md", 4120, 9000000000123456789ull);
  auto c = atomic_file::temp_sibling_name("/x/notes.md", 4120, 9000000000123456789ull);
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  // The counter goes between the clock reading and ".tmp", so the part up to the time stays the
  // same.
  EXPECT_TRUE(b.starts_with(".notes.md.4120.9000000000123456789.") && b.ends_with(".tmp")) << b;
  // A name that is not UTF-8 is replaced; 128-bit times print in full.
  unsigned __int128 big = static_cast<unsigned __int128>(1) << 100;
  EXPECT_EQ(atomic_file::temp_sibling_name("/x/\xff\xfe.md", 7, big),
            ".document.md.7.1267650600228229401496703205376.tmp");
  // The folder comes from the first argument and only the file name from the second; this variant
  // fills in the running process's id itself.
  auto p = atomic_file::temp_sibling_path("/some/dir", "/other/a.md");
  EXPECT_EQ(p.parent_path(), "/some/dir");
  EXPECT_TRUE(p.filename().string().starts_with(".a.md." + std::to_string(getpid()) + "."));
}

TEST(WriteAtomically, CreatesAndReplaces) {
  TempDir dir;
  auto target = dir / "config.json";
  ASSERT_TRUE(atomic_file::write_atomically(target, "one").ok());
  EXPECT_EQ(read_file(target), "one");
  // The second save meets an existing file, so it covers replacement where the first covered
  // creation.
  ASSERT_TRUE(atomic_file::write_atomically(target, "two").ok());
  EXPECT_EQ(read_file(target), "two");
  EXPECT_EQ(test::names_in(dir.path()), std::set<std::string>{"config.json"});
}

TEST(WriteAtomically, InjectedFailuresLeaveTheTargetAndNoTemporaryFile) {
  struct Case {
    FaultPoint point;
    const char* prefix;
  };
  const Case cases[] = {
      {FaultPoint::CreateNew, "创建临时保存文件失败：Input/output error (os error 5)"},
      {FaultPoint::Write, "写入临时保存文件失败：Input/output error (os error 5)"},
      {FaultPoint::Sync, "同步临时保存文件失败：Input/output error (os error 5)"},
      {FaultPoint::Rename, "保存文件失败：Input/output error (os error 5)"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto target = dir.write("notes.md", "original bytes\n");
    // Set after the original is written, so only the save under test meets the fault. EIO is errno
    // 5 on Linux, which is why each expected message ends in "os error 5"; the words before it
    // name the step that failed.
    ScopedFault fault(c.point, EIO);
    auto r = atomic_file::write_atomically(target, "new content");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), c.prefix);
    EXPECT_EQ(read_file(target), "original bytes\n");
    EXPECT_EQ(test::names_in(dir.path()), std::set<std::string>{"notes.md"}) << c.prefix;
  }
}

TEST(WriteAtomically, AFolderFlushAfterTheRenameIsOnlyAWarning) {
  TempDir dir;
  auto target = dir.write("notes.md", "original bytes\n");
  // The folder flush comes after the rename, when the new content is already in place. Reporting
  // failure then would tell the user that a finished save was lost, so the error goes to standard
  // error and the result stays ok.
  ScopedFault fault(FaultPoint::FlushFolder, EIO);
  testing::internal::CaptureStderr();
  auto r = atomic_file::write_atomically(target, "new content");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(r.ok()) << r.message();
  EXPECT_EQ(read_file(target), "new content");
  EXPECT_EQ(test::names_in(dir.path()), std::set<std::string>{"notes.md"});
  EXPECT_NE(err.find("Input/output error"), std::string::npos) << err;
}

TEST(WriteAtomically, MissingFolderFailsAtCreation) {
  TempDir dir;
  // The temporary file belongs in the target's folder, so a missing folder shows up when that file
  // is created, and the writer does not make the folder itself.
  auto r = atomic_file::write_atomically(dir / "no" / "x.json", "x");
  EXPECT_EQ(r.message(), "创建临时保存文件失败：No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST(WriteAtomically, KeepsPermissionBitsAndWritesThroughLinks) {
  TempDir dir;
  auto target = dir.write("private.md", "old");
  // The replacement is a new file, so the old permission bits have to be carried over; otherwise a
  // private document could become readable to others after a save.
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  ASSERT_TRUE(atomic_file::write_atomically(target, "new").ok());
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // The mask 07777 drops the file type bits from st_mode and keeps the permission bits with
  // setuid, setgid and sticky.
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  fs::create_directories(dir / "real");
  auto real = dir.write("real/doc.md", "old");
  // The link's relative target is resolved from the link's own folder. A rename onto link.md would
  // swap the link for a plain file and leave real/doc.md old, so the save has to follow the link
  // first.
  fs::create_symlink("real/doc.md", dir / "link.md");
  ASSERT_TRUE(atomic_file::write_atomically(dir / "link.md", "through").ok());
  EXPECT_TRUE(fs::is_symlink(dir / "link.md"));
  EXPECT_EQ(read_file(real), "through");
  EXPECT_EQ(test::names_in(dir / "real"), std::set<std::string>{"doc.md"});
}

TEST(WriteDocumentSource, ChecksRunBeforeTheTargetIsTouched) {
  TempDir dir;
  auto target = dir.write("doc.md", "theirs");
  atomic_file::SourceChecks checks;
  // Stands for a document replaced by another program since it was opened. The refusal comes out
  // with the write step's prefix.
  checks.identity_matches = [](int, const fs::path&) { return false; };
  auto r = atomic_file::write_document_source(target, text_writer("mine"), checks);
  EXPECT_EQ(r.message(), "写入临时保存文件失败：文件已被外部修改，当前编辑仍然保留");
  EXPECT_EQ(read_file(target), "theirs");
  EXPECT_EQ(test::names_in(dir.path()), std::set<std::string>{"doc.md"});

  // identity_matches still returns false here, so reaching the "changed" text proves that the skip
  // flag bypasses it while external_change is still asked.
  checks.skip_identity_check = true;
  checks.external_change = [](const fs::path&) -> std::optional<std::string> { return "changed"; };
  r = atomic_file::write_document_source(target, text_writer("mine"), checks);
  EXPECT_EQ(r.message(), "写入临时保存文件失败：changed");

  // An empty function means there is no such check; with the identity check still skipped, the
  // save goes through.
  checks.external_change = nullptr;
  ASSERT_TRUE(atomic_file::write_document_source(target, text_writer("mine"), checks).ok());
  EXPECT_EQ(read_file(target), "mine");

  // A target that vanished cannot be identified.
  checks = {};
  // The callback would agree, but there is no file at the target to compare with, so the save is
  // refused and does not create the file anew.
  checks.identity_matches = [](int, const fs::path&) { return true; };
  r = atomic_file::write_document_source(dir / "gone.md", text_writer("x"), checks);
  EXPECT_EQ(r.message(), "写入临时保存文件失败：文件已被外部修改，当前编辑仍然保留");
}

TEST(WriteSourceCopy, NeverOverwrites) {
  TempDir dir;
  auto existing = dir.write("copy.md", "keep");
  // The text is written first and the clash shows only when the copy gets its final name: EEXIST,
  // errno 17. The temporary file has to be gone afterwards.
  auto r = atomic_file::write_source_copy(existing, text_writer("new"));
  EXPECT_EQ(r.message(), "保存文件失败：File exists (os error 17)");
  EXPECT_EQ(read_file(existing), "keep");
  EXPECT_EQ(test::names_in(dir.path()), std::set<std::string>{"copy.md"});
  ASSERT_TRUE(atomic_file::write_source_copy(dir / "fresh.md", text_writer("new")).ok());
  EXPECT_EQ(read_file(dir / "fresh.md"), "new");
}

TEST(WriteThroughTemp, BufferedFillReplacesAndALateRefusalKeepsTheTarget) {
  TempDir dir;
  auto target = dir.write("page.html", "old");
  std::string page;
  for (int i = 0; i < 3000; ++i) page += "<p>" + std::to_string(i) + "</p>\n";
  auto fill = [&](int fd) -> std::optional<std::string> {
    atomic_file::BufferedWriter w(fd);
    // The page is 34890 bytes, so 37-byte pieces give 942 full writes and a last one of 36; substr
    // shortens the last piece by itself. Many small uneven writes test that the buffer keeps order
    // and loses nothing at its edges.
    for (size_t i = 0; i < page.size(); i += 37) {
      if (auto s = w.write(std::string_view(page).substr(i, 37)); !s) return s.error().message;
    }
    // Bytes still in the buffer reach the file only through this flush; without it the end of the
    // page could be missing.
    if (auto s = w.flush(); !s) return s.error().message;
    return std::nullopt;
  };
  ASSERT_TRUE(atomic_file::write_through_temp(target, fill).ok());
  EXPECT_EQ(read_file(target), page);

  // Refused once the file is on the disk: the message as it is, the old content stays.
  auto refuse = [] { return std::optional<std::string>("窗口映射已过期"); };
  // The third argument is asked after the fill has succeeded. This fill writes nothing, so if the
  // refusal came too late the target would be empty instead of still holding the page.
  EXPECT_EQ(atomic_file::write_through_temp(dir / "page.html", [](int) { return std::optional<std::string>(); }, refuse)
                .message(),
            "窗口映射已过期");
  EXPECT_EQ(read_file(target), page);

  // Refused while filling: after the write step's words.
  auto failing = [](int) { return std::optional<std::string>("Word XML 部件超过 64 MiB 预算。"); };
  EXPECT_EQ(atomic_file::write_through_temp(target, failing).message(),
            "写入临时保存文件失败：Word XML 部件超过 64 MiB 预算。");
  EXPECT_EQ(read_file(target), page);
  EXPECT_EQ(test::names_in(dir.path()), std::set<std::string>{"page.html"});
}

TEST(Snapshots, KeepsTheNewestTwentyCopies) {
  TempDir dir;
  auto doc = dir.write("work/notes.md", "text");
  auto snaps = dir / "kova-snapshots";
  const auto folder = snapshots::copy_folder(snaps, doc);
  // The nine characters are the file name and a dash; what follows tells apart documents of the
  // same name in different folders.
  EXPECT_EQ(folder.filename().string().substr(0, 9), "notes.md-");
  fs::create_directories(folder);
  for (int i = 0; i < 20; ++i) {
    // All twenty names have 13 digits, so sorting them as text also sorts them by number, oldest
    // first.
    std::ofstream(folder / (std::to_string(1000000000000LL + i) + ".md")) << i;
  }
  // This is copy twenty-one, so one has to go: the lowest number, 1000000000000, while
  // 1000000000001 stays.
  ASSERT_TRUE(snapshots::copy_before_save_in(snaps, doc).ok());
  // names_in returns a sorted set, so its last element is the newest copy, whose bytes are
  // compared at the end.
  auto names = test::names_in(folder);
  EXPECT_EQ(names.size(), 20u);
  EXPECT_FALSE(names.count("1000000000000.md"));
  EXPECT_TRUE(names.count("1000000000001.md"));
  // The new copy holds the file's bytes.
  EXPECT_EQ(read_file(folder / *names.rbegin()), "text");
}

TEST(Snapshots, LiveBesideConfigAndFailOnAMissingFile) {
  TempDir dir;
  auto doc = dir.write("a.md", "x");
  // This form takes no folder and uses kova-snapshots in the data folder, which is outside this
  // test's TempDir.
  ASSERT_TRUE(snapshots::copy_before_save(doc).ok());
  auto folder = snapshots::copy_folder(kova::test::data_dir() / "kova-snapshots", doc);
  EXPECT_EQ(test::names_in(folder).size(), 1u);
  EXPECT_FALSE(snapshots::copy_before_save(dir / "missing.md").ok());
}

TEST(Snapshots, SameNameInTwoFoldersAndTwoCopiesWithinOneMillisecond) {
  TempDir dir;
  auto a = dir.write("one/README.md", "a");
  auto b = dir.write("two/README.md", "b");
  auto snaps = dir / "kova-snapshots";
  EXPECT_NE(snapshots::copy_folder(snaps, a), snapshots::copy_folder(snaps, b));
  // The loop is fast enough for two copies to get the same clock reading. Three files at the end
  // show that a clash gets a new name instead of overwriting the earlier copy.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(snapshots::copy_before_save_in(snaps, a).ok());
  ASSERT_TRUE(snapshots::copy_before_save_in(snaps, b).ok());
  EXPECT_EQ(test::names_in(snapshots::copy_folder(snaps, a)).size(), 3u);
  EXPECT_EQ(test::names_in(snapshots::copy_folder(snaps, b)).size(), 1u);
}

TEST(WriteAtomically, AReadOnlyTargetIsRefusedEvenForAProcessThatBypassesPermissions) {
  TempDir dir;
  auto target = dir.write("locked.md", "old");
  // A rename needs write permission on the folder, not on the file it replaces, so the system
  // alone would let a read-only document be overwritten. The writer therefore has to check the
  // mode itself, also when running as root.
  ASSERT_EQ(chmod(target.c_str(), 0444), 0);
  auto r = atomic_file::write_atomically(target, "new");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), std::string("保存文件失败：") + atomic_file::kReadOnlyTarget.text);
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(test::names_in(dir.path()), std::set<std::string>{"locked.md"});
  auto doc = atomic_file::write_document_source(target, text_writer("mine"));
  EXPECT_FALSE(doc.ok());
  EXPECT_EQ(read_file(target), "old");
  // A write bit for someone else's class is not enough for a process it does not cover.
  if (geteuid() != 0) {
    // Mode 0464 lets the group write but not the owner. The test process owns the file, so the
    // owner bits decide, even if it is in that group too.
    ASSERT_EQ(chmod(target.c_str(), 0464), 0);
    EXPECT_FALSE(atomic_file::write_atomically(target, "new").ok());
  }
  // The same target with the owner's write bit back is accepted, so the refusals above came from
  // the mode and nothing else.
  ASSERT_EQ(chmod(target.c_str(), 0644), 0);
  EXPECT_TRUE(atomic_file::write_atomically(target, "new").ok());
}

TEST(WriteAtomically, KeepsOwnerAndGroupWhereTheProcessMay) {
  if (geteuid() != 0) GTEST_SKIP() << "only a privileged process can hand a file to another user";
  TempDir dir;
  auto target = dir.write("theirs.md", "old");
  // The replacement is created by root and would belong to root unless ownership is handed over.
  // The two ids differ, so swapping user and group would be noticed.
  ASSERT_EQ(chown(target.c_str(), 4321, 4322), 0);
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(atomic_file::write_atomically(target, "new").ok());
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file(target), "new");
}

TEST(WriteDocumentSource, NoTemporaryNameExistsWhileTheTextIsWritten) {
  TempDir dir;
  // Files without a name depend on the file system; where they cannot be created, a temporary name
  // may be visible during the write and this test does not apply.
  if (!platform::create_anonymous_file(dir.path()).ok()) GTEST_SKIP() << "no nameless files here";
  auto target = dir.write("doc.md", "old");
  std::set<std::string> seen;
  auto r = atomic_file::write_document_source(target, [&](int fd) -> std::optional<std::string> {
    // The folder is listed from inside the callback, while the temporary file is open and its text
    // is not yet written.
    seen = test::names_in(dir.path());
    return text_writer("new")(fd);
  });
  ASSERT_TRUE(r.ok()) << r.message();
  // A crash at that moment leaves nothing beside the document.
  EXPECT_EQ(seen, std::set<std::string>{"doc.md"});
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(test::names_in(dir.path()), std::set<std::string>{"doc.md"});
}

TEST(TempSibling, OnlyLeftoversOfThisFileFromEndedProcessesAreRemoved) {
  TempDir dir;
  auto target = dir.write("doc.md", "x");
  const std::string gone = "99999999";  // above any process id the system hands out
  const std::string self = std::to_string(getpid());
  const std::string parent = std::to_string(getppid());
  // The two shapes temp_sibling_name produces, without and with a counter after the clock reading.
  const std::set<std::string> removed = {".doc.md." + gone + ".123.tmp", ".doc.md." + gone + ".123.4.tmp"};
  // Each of these names, apart from the document itself, breaks one condition for removal, so a
  // condition dropped from the code deletes a file and fails the last check.
  const std::set<std::string> kept = {
      "doc.md",
      ".doc.md." + self + ".123.tmp",          // this process: a writer may be running
      ".doc.md." + parent + ".123.tmp",        // a running process
      ".other.md." + gone + ".123.tmp",        // another document
      ".doc.md." + gone + ".12x.tmp",          // not the rule
      ".doc.md." + gone + ".1.2.3.tmp",        // not the rule
      "x.doc.md." + gone + ".123.tmp",         // not the rule
      ".doc.md." + gone + ".77.tmp",           // a folder, not a file
  };
  for (const auto& n : removed) dir.write(n, "partial");
  for (const auto& n : kept) {
    // The name follows the pattern and its process is gone, so being a folder is the one thing
    // that protects it.
    if (n.ends_with(".77.tmp")) {
      fs::create_directory(dir / n);
    } else if (n != "doc.md") {
      dir.write(n, "keep");
    }
  }
  // The return value counts removed files, 2 here; the kept names do not add to it.
  EXPECT_EQ(atomic_file::remove_stale_temp_siblings(target), removed.size());
  EXPECT_EQ(test::names_in(dir.path()), kept);
}

TEST(MoveFile, ReportsTheErrorText) {
  TempDir dir;
  const auto from = dir.write("a.md", "x");
  EXPECT_TRUE(atomic_file::move_file(from, dir / "b.md").ok());
  EXPECT_EQ(read_file(dir / "b.md"), "x");
  auto missing = atomic_file::move_file(dir / "gone.md", dir / "c.md");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message.find("os error"), std::string::npos) << missing.error().message;
  dir.write("d.md", "y");
  // rename() on POSIX silently replaces an existing file, so the move needs its own way to refuse.
  EXPECT_FALSE(atomic_file::move_file(dir / "b.md", dir / "d.md").ok());  // never over a file
  EXPECT_EQ(read_file(dir / "d.md"), "y");
}
