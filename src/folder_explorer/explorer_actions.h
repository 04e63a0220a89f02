// File names made from document titles, and how session errors of renames and searches reach
// an editor window.
//
//   explorer_actions::sanitize_file_name("a:b?")   // "a_b_.md"
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "i18n/edit_window_error.h"
#include "text_document/session_error.h"

namespace kova::explorer_actions {

// Control characters, '"' and <>:/\|?* become '_'; cut at 200 bytes (on a character
// boundary); blanks and dots trimmed at both ends; device names (CON, COM1, ...) get a leading
// '_'; ".md" appended unless present. None when nothing is left.
std::optional<std::string> sanitize_file_name(std::string_view title);

}  // namespace kova::explorer_actions

namespace kova::rename {

// "revision-conflict", "document-closed", "search-expired" and "task-cancelled" are Stale;
// every other error is Host with its message.
EditWindowError map_revision_conflict(const text_document::SessionError& error);

}  // namespace kova::rename
