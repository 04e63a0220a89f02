// Generated names of the session and the checks of names read back from disk.
#pragma once

#include <string>
#include <string_view>

namespace kova::markdown_session {

// prefix-pid-unix nanoseconds-counter; the counter is process-wide and starts at 1.
// Prefixes: "md" documents, "snapshot", "group" journal groups, "saved" save points.
std::string unique_name(std::string_view prefix);

// "saved-" followed by ASCII letters, digits and '-' only.
bool is_save_point_name(std::string_view name);
// "md-" followed by ASCII letters, digits and '-' only.
bool is_document_id(std::string_view id);

}  // namespace kova::markdown_session
