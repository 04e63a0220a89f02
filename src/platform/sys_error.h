// System errors as values, and a switchboard for injecting them in tests.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "common/result.h"

namespace kova::platform {

// A failed system call: errno and its text, shown as "<strerror text> (os error N)".
struct SysError {
  int code = 0;
  std::string message;

  static SysError from_errno(int code);
  bool operator==(const SysError&) const = default;
};

// Success or a SysError.
class Status {
 public:
  Status() = default;
  Status(SysError e) : error_(std::move(e)), failed_(true) {}  // NOLINT: implicit on purpose
  static Status from_errno(int code) { return Status(SysError::from_errno(code)); }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const SysError& error() const { return error_; }

 private:
  SysError error_;
  bool failed_ = false;
};

// A value or a SysError.
template <class T>
class Result : public BasicResult<T, SysError> {
 public:
  using BasicResult<T, SysError>::BasicResult;
  static Result from_errno(int code) { return Result(SysError::from_errno(code)); }
};

// Points where a test can make the next system calls fail.
enum class FaultPoint {
  Open,             // open_file
  CreateNew,        // create_new_file
  Write,            // write_all
  Sync,             // sync_file
  Rename,           // replace_file
  RenameNoReplace,  // rename_no_replace
  FlushFolder,      // flush_folder
  Lock,             // try_lock
  Spawn,            // spawn
  ReadEntry,        // entry_attributes
  Remove,           // app_data::remove_tree's removal of a file
  ListFolder,       // open_folder
  Count_
};

namespace faults {
// Makes calls at `point` fail with `error` after `skip` calls succeeded, `times` times (-1: until cleared).
void inject(FaultPoint point, int error, int skip = 0, int times = -1);
void clear(FaultPoint point);
void clear_all();
// Called by the wrapped operations: the errno to fail with, or 0.
int take(FaultPoint point);
}  // namespace faults

// Clears the fault when it leaves scope.
class ScopedFault {
 public:
  ScopedFault(FaultPoint point, int error, int skip = 0, int times = -1) : point_(point) {
    faults::inject(point, error, skip, times);
  }
  ~ScopedFault() { faults::clear(point_); }
  ScopedFault(const ScopedFault&) = delete;
  ScopedFault& operator=(const ScopedFault&) = delete;

 private:
  FaultPoint point_;
};

}  // namespace kova::platform
