/*
 * Checks that a lock belongs to the open handle and not to the process, so two handles conflict
 * within one process as they do across two. The tests cover the pairs of modes, release by unlock
 * and by close, a change of mode on one handle, a lock held by a forked child and an injected
 * failure. is_lock_conflict must tell a lock held elsewhere from a real I/O error.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "temp_dir.h"

using namespace kova::platform;

namespace {
UniqueFd open_rw(const std::filesystem::path& p) {
  auto fd = open_file(p, O_RDWR | O_CREAT);
  EXPECT_TRUE(fd.ok());
  return std::move(fd).value();
}

// Whether a second handle in this process can take `second` while a first one holds `first`.
bool second_gets_lock(LockMode first, LockMode second) {
  kova::test::TempDir dir;
  auto a = open_rw(dir / "lock");
  auto b = open_rw(dir / "lock");
  EXPECT_TRUE(try_lock(a.get(), first).ok());
  auto s = try_lock(b.get(), second);
  // A refusal has to be a lock conflict; another error would also return false and make the matrix
  // look right.
  if (!s.ok()) {
    EXPECT_TRUE(is_lock_conflict(s.error())) << s.error().message;
  }
  return s.ok();
}
}  // namespace

TEST(FileLock, TwoHandlesInOneProcessFollowTheLockMatrix) {
  EXPECT_FALSE(second_gets_lock(LockMode::Exclusive, LockMode::Exclusive));
  EXPECT_FALSE(second_gets_lock(LockMode::Shared, LockMode::Exclusive));
  EXPECT_FALSE(second_gets_lock(LockMode::Exclusive, LockMode::Shared));
  EXPECT_TRUE(second_gets_lock(LockMode::Shared, LockMode::Shared));
}

TEST(FileLock, ClosingOrUnlockingTheHandleReleasesTheLock) {
  kova::test::TempDir dir;
  auto a = open_rw(dir / "lock");
  auto b = open_rw(dir / "lock");
  ASSERT_TRUE(try_lock(a.get(), LockMode::Exclusive).ok());
  EXPECT_FALSE(try_lock(b.get(), LockMode::Exclusive).ok());
  ASSERT_TRUE(unlock(a.get()).ok());
  EXPECT_TRUE(try_lock(b.get(), LockMode::Exclusive).ok());
  EXPECT_FALSE(try_lock(a.get(), LockMode::Shared).ok());
  // b holds the exclusive lock that has just kept a out, so a's next success comes from this
  // close.
  b.reset();
  EXPECT_TRUE(try_lock(a.get(), LockMode::Shared).ok());
}

TEST(FileLock, SameHandleCanChangeItsOwnLock) {
  kova::test::TempDir dir;
  auto a = open_rw(dir / "lock");
  ASSERT_TRUE(try_lock(a.get(), LockMode::Shared).ok());
  // The handle's own shared lock does not stand in the way; only another holder would.
  EXPECT_TRUE(try_lock(a.get(), LockMode::Exclusive).ok());
}

TEST(FileLock, LockHeldInAnotherProcessConflicts) {
  kova::test::TempDir dir;
  auto path = dir / "lock";
  // The child reports through ready once it has tried the lock, then holds it until release
  // reaches its end.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child must drop its copy of the write end, or its read below would never see the end of
    // the pipe.
    close(release[1]);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    bool ok = fd >= 0 && try_lock(fd, LockMode::Shared).ok();
    char c = ok ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    // Leaves without running destructors or the remaining tests in the child.
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  // Opened after the fork, so the child has no share in this handle.
  auto mine = open_rw(path);
  EXPECT_TRUE(try_lock(mine.get(), LockMode::Shared).ok());
  EXPECT_TRUE(unlock(mine.get()).ok());
  auto s = try_lock(mine.get(), LockMode::Exclusive);
  ASSERT_FALSE(s.ok());
  EXPECT_TRUE(is_lock_conflict(s.error()));
  close(release[1]);
  int status = 0;
  // The child's lock goes when its handle closes at exit, so the next try must wait for that.
  waitpid(pid, &status, 0);
  EXPECT_TRUE(try_lock(mine.get(), LockMode::Exclusive).ok());
  close(ready[0]);
  close(ready[1]);
  close(release[0]);
}

TEST(FileLock, InjectedFaultIsReportedAsAnIoError) {
  kova::test::TempDir dir;
  auto a = open_rw(dir / "lock");
  // Nobody else holds this lock, so the failure can only come from the fault.
  ScopedFault fault(FaultPoint::Lock, EIO, 0, 1);
  auto s = try_lock(a.get(), LockMode::Exclusive);
  ASSERT_FALSE(s.ok());
  EXPECT_FALSE(is_lock_conflict(s.error()));
  EXPECT_EQ(s.error().message, "Input/output error (os error 5)");
  EXPECT_TRUE(try_lock(a.get(), LockMode::Exclusive).ok());  // only once
}
