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

// How much of the document one tail request lists: its metadata stays well within the host's
// cache budget, and the rest is listed as the pane scrolls or idles.
inline constexpr uint64_t kTailChunkBytes = 4 << 20;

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
  bool index_ready = false;  // listed from a finished index: nothing is being written meanwhile
};

class WindowService {
 public:
  virtual ~WindowService() = default;
  virtual EditResult<session_window::SessionWindow> load_window(const WindowLoad& load,
                                                                const framework::CancelToken& cancel) = 0;
  virtual EditResult<TailWindows> extend_tail(const TailLoad& load, const framework::CancelToken& cancel) = 0;
  // The editable window that holds `load.start`, wherever its boundaries fall (`end` unused):
  // where a pane jumps to; while the index is short of it, the source lines around it at once.
  virtual EditResult<session_window::SessionWindow> locate_window(const WindowLoad& load,
                                                                  const framework::CancelToken& cancel);
};

// The document session's windows, cut along the structure index; the tail is listed in chunks.
class SessionWindowService final : public WindowService {
 public:
  explicit SessionWindowService(uint64_t chunk_bytes = kTailChunkBytes) : chunk_bytes_(chunk_bytes) {}
  EditResult<session_window::SessionWindow> load_window(const WindowLoad& load,
                                                        const framework::CancelToken& cancel) override;
  EditResult<TailWindows> extend_tail(const TailLoad& load, const framework::CancelToken& cancel) override;

 private:
  uint64_t chunk_bytes_;
};

// A slot for one paint geometry entry of the index.
WindowSlot slot_from_geometry(const session_window::GeometryEntry& entry);
// The windows the builder makes of consecutive entries (each block's entry, or source slice),
// never joined across an edge of a `mounted` window.
std::vector<WindowSlot> group_windows(const std::vector<session_window::GeometryEntry>& entries,
                                      const std::vector<session_window::MountedRange>& mounted = {});


}  // namespace kova::viewport
