// The PDF writer the export entry uses until the laid-out PDF pipeline joins it: the document's
// text as plain paragraphs on A4 pages, titled, written through a temporary sibling.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "document_export/snapshot.h"

namespace kova::document_export {

// A message when the file could not be written; the target is then as it was.
std::optional<std::string> write_plain_pdf(std::string_view text, const std::filesystem::path& target,
                                           const std::string& title, const ExportDeadline& deadline);

}  // namespace kova::document_export
