// Inline formats over a selection that spans windows: computed against the whole document,
// committed as one "global-format-" transaction (one undo step), and a format that changes
// nothing commits nothing and gives the view its editability back.
//
//   host.run_toolbar_global(anchor, head, 0);     // strong
//   host.run_toolbar_global(anchor, head, 255);   // clear formatting
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "document_host/cross_window.h"

namespace kova::host {

// The delimiters of an inline format kind: 0 strong, 1 emphasis, 2 code, 3 strike,
// 4 underline, 5 highlight; none for other kinds.
std::optional<std::pair<std::string_view, std::string_view>> format_delimiters(uint8_t kind);

}  // namespace kova::host
