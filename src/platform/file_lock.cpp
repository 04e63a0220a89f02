/*
 * Takes and drops whole-file locks through one fcntl request that never waits, so a conflict comes
 * back as an error for is_lock_conflict to recognise.
 */
#include "platform/file_lock.h"

#include <cerrno>

#include <fcntl.h>

namespace kova::platform {

namespace {
Status set_lock(int fd, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end of any possible file
  fl.l_pid = 0;  // required for open-file-description locks
  int rc;
  do {
    rc = ::fcntl(fd, F_OFD_SETLK, &fl);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return Status::from_errno(errno);
  return {};
}
}  // namespace

Status try_lock(int fd, LockMode mode) {
  if (int e = faults::take(FaultPoint::Lock)) return Status::from_errno(e);
  // An exclusive lock needs a descriptor open for writing, a shared one a descriptor open for
  // reading.
  return set_lock(fd, mode == LockMode::Exclusive ? F_WRLCK : F_RDLCK);
}

Status unlock(int fd) { return set_lock(fd, F_UNLCK); }

bool is_lock_conflict(const SysError& error) {
  return error.code == EAGAIN || error.code == EACCES;
}

}  // namespace kova::platform
