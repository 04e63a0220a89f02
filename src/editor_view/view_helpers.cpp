#include "editor_view/view_helpers.h"

#include "document_host/session_window.h"

namespace kova::view {

uint64_t first_child_offset(const InlineMark* element, uint64_t offset) {
  // The element's first child is its content run, which starts at content_start.
  return element ? element->content_start : offset;
}

bool exceeds_group_bytes(const host::EditResult<uint64_t>& length) {
  return length && *length > session_window::group_bytes();
}

}  // namespace kova::view
