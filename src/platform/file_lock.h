// Byte-range locks over a whole file that belong to the open handle, not the process:
// two handles of one process conflict just as two processes do (open-file-description locks).
#pragma once

#include "platform/sys_error.h"

namespace kova::platform {

enum class LockMode { Shared, Exclusive };

// Tries to lock the whole file without waiting. Fault point Lock.
Status try_lock(int fd, LockMode mode);
// Releases this handle's lock (closing the handle releases it too).
Status unlock(int fd);
// Whether a try_lock failure means another handle holds a conflicting lock.
bool is_lock_conflict(const SysError& error);

}  // namespace kova::platform
