// The identity of one window of a document as a view shows it. Overlays copy it when they are
// drawn or opened and write only while the view still shows an equal one.
//
//   WindowIdentity drawn = view.identity();
//   ...
//   if (drawn != view.identity()) return EditWindowError::stale();
//
// Window-local byte offsets become document offsets by adding `window_start`.
#pragma once

#include <cstdint>
#include <string>

namespace kova {

struct WindowIdentity {
  std::string document_id;
  std::string syntax_version;  // the dialect version the window was parsed with
  uint64_t revision = 0;
  uint64_t index_generation = 0;
  uint64_t local_version = 0;  // the view's own edits on top of the revision
  uint64_t window_start = 0;   // document offset of the window's first byte
  uint64_t window_end = 0;     // just past its last byte
  bool operator==(const WindowIdentity&) const = default;
};

}  // namespace kova
