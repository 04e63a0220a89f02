// Undo and redo through the session's history, and how the active pane keeps its place across
// the remount: the old and new window texts are compared (common prefix and suffix on UTF-8
// boundaries) and the pane's scroll anchor is carried over when the change lies below it.
//
//   host.undo_redo(false);   // undo; the continuation mounts the restored window
//   auto change = undo::compare_texts(old_text, new_text);
//   auto at = undo::relocate_offset(change, from, offset, old_text.size(), new_text.size(), doc_delta);
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "document_host/document_host.h"

namespace kova::host::undo {

// Local offsets: [0, prefix) equal in both texts; old [old_suffix, end) equals new [new_suffix, end).
struct TextChange {
  uint64_t prefix = 0;
  uint64_t old_suffix = 0;
  uint64_t new_suffix = 0;
  bool operator==(const TextChange&) const = default;
};

TextChange compare_texts(std::string_view old_text, std::string_view new_text);
// A local offset of the new text in the old one: kept in the prefix, the change's start inside
// it, shifted back in the suffix.
uint64_t map_new_to_old(const TextChange& c, uint64_t local_new);
// A document offset of the old window (starting at `from`) in the new text: kept in the prefix,
// shifted in the suffix when the window's length change is the document's; none before the
// window, inside the change, or when the changes disagree.
std::optional<uint64_t> relocate_offset(const TextChange& c, uint64_t from, uint64_t offset, int64_t window_delta,
                                        int64_t document_delta);

}  // namespace kova::host::undo
