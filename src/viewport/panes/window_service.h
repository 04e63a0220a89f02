// What the viewport asks of the document session for its panes: the window of one slot, and
// the windows that follow a pane's tail. Both calls block (session calls, index polls), so the
// viewport runs them on the blocking pool; a set cancel token ends them with Stale.
//
//   auto service = std::make_shared<viewport::SessionWindowService>();
//   auto w = service->load_window({ctx, revision, 0, 32768, true}, token);
//   auto tail = service->extend_tail({ctx, revision, w->source.to, {}}, token);
#pragma once

#include <cstdint>
#include <vector>

#include "document_host/geometry.h"
#include "document_host/session_window.h"
#include "viewport/window_pane.h"

namespace kova::viewport {

using host::EditResult;

struct WindowLoad {
  session_calls::SessionContext context;
  uint64_t revision = 0;
  uint64_t start = 0;
  uint64_t end = 0;
  bool full = false;  // a full editable window; otherwise the window of exactly [start, end)
};

struct TailLoad {
  session_calls::SessionContext context;
  uint64_t revision = 0;
  uint64_t from = 0;
  std::vector<session_window::MountedRange> mounted;
};

struct TailWindows {
  std::vector<WindowSlot> windows;
  bool end_reached = false;
  uint64_t document_length = 0;
};

class WindowService {
 public:
  virtual ~WindowService() = default;
  virtual EditResult<session_window::SessionWindow> load_window(const WindowLoad& load,
                                                                const framework::CancelToken& cancel) = 0;
  virtual EditResult<TailWindows> extend_tail(const TailLoad& load, const framework::CancelToken& cancel) = 0;
  // The editable window that holds `load.start`, wherever its boundaries fall (`end` unused):
  // where a pane jumps to.
  virtual EditResult<session_window::SessionWindow> locate_window(const WindowLoad& load,
                                                                  const framework::CancelToken& cancel);
};

// The document session's windows, cut along the structure index.
class SessionWindowService final : public WindowService {
 public:
  EditResult<session_window::SessionWindow> load_window(const WindowLoad& load,
                                                        const framework::CancelToken& cancel) override;
  EditResult<TailWindows> extend_tail(const TailLoad& load, const framework::CancelToken& cancel) override;
};

// A slot for one paint geometry entry of the index.
WindowSlot slot_from_geometry(const session_window::GeometryEntry& entry);

}  // namespace kova::viewport
