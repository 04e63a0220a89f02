// Two small decisions of the view: where the caret stands on an inline element's "<", and
// whether an edited window has outgrown the budget the view applies itself.
//
//   local = view::first_child_offset(mark_opening_at(local), local);
//   if (view::exceeds_group_bytes(length_after_edits(length, edits))) plan_on_host();
#pragma once

#include <cstdint>

#include "document_host/records.h"
#include "kova_mark/parse.h"

namespace kova::view {

// The offset where an inline element's visible content begins; `offset` itself without one.
uint64_t first_child_offset(const InlineMark* element, uint64_t offset);

// True only for a length above the viewport policy's groupBytes; an error gives false.
bool exceeds_group_bytes(const host::EditResult<uint64_t>& length);

}  // namespace kova::view
