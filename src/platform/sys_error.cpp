/*
 * Builds SysErrors from errno values and keeps one armed fault per FaultPoint for tests. A wrapped
 * operation asks take whether to fail, and one mutex guards the table and its flag against other
 * threads.
 */
#include "platform/sys_error.h"

#include <array>
#include <cstring>
#include <mutex>

namespace kova::platform {

SysError SysError::from_errno(int code) {
  char buf[256];
  // GNU strerror_r returns the text, which may not live in buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  return SysError{code, std::string(text) + " (os error " + std::to_string(code) + ")"};
}

namespace faults {
namespace {
struct Fault {
  int error = 0;
  int skip = 0;
  int times = 0;
};
std::mutex g_mutex;
std::array<Fault, static_cast<size_t>(FaultPoint::Count_)> g_faults{};
bool g_any = false;
}  // namespace

void inject(FaultPoint point, int error, int skip, int times) {
  std::lock_guard lock(g_mutex);
  g_faults[static_cast<size_t>(point)] = Fault{error, skip, times};
  g_any = true;
}

void clear(FaultPoint point) {
  std::lock_guard lock(g_mutex);
  // g_any stays set, since other points may still be armed; only clear_all resets it.
  g_faults[static_cast<size_t>(point)] = Fault{};
}

void clear_all() {
  std::lock_guard lock(g_mutex);
  g_faults.fill(Fault{});
  g_any = false;
}

int take(FaultPoint point) {
  std::lock_guard lock(g_mutex);
  if (!g_any) return 0;
  Fault& f = g_faults[static_cast<size_t>(point)];
  if (f.error == 0 || f.times == 0) return 0;
  if (f.skip > 0) {
    --f.skip;
    return 0;
  }
  // A negative count is not decremented and so lasts until cleared. With skip 1 and times 2,
  // successive calls give 0, error, error, 0.
  if (f.times > 0) --f.times;
  return f.error;
}
}  // namespace faults

}  // namespace kova::platform
