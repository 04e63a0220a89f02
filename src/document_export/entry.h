// The one road from a snapshot to a file: the target's extension and the overwrite test, the
// export's clock, the snapshot read, then the writer of the format, which reports its share of
// the document to `progress` as it goes (`kProgressDone` once the file is in place). The target changes only by
// the writer's final rename; every failure leaves it as it was.
//
//   auto notes = document_export::export_to_path(ExportFormat::Html, snap, "/x/notes.html",
//                                                "notes.md", request, cancel);
//   if (!notes) show(export_texts::failure_text(language, notes.error()));
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>

#include "document_export/html_output.h"
#include "document_export/snapshot.h"
#include "i18n/i18n_message.h"

namespace kova::document_export {

enum class ExportFormat : uint8_t { Html = 0, Pdf = 1, Word = 2 };

// "html" for Html, "pdf" and "docx" for the others.
std::string_view expected_extension(ExportFormat format);
// Nothing when the target may receive this format's export, else the refusal by its key
// ("export.failure.htmlExtension", "export.failure.extension", "export.failure.overwritesSource").
std::optional<LocalizedMessage> check_export_target(ExportFormat format, const std::filesystem::path& target,
                                                    const std::optional<std::filesystem::path>& source_path);

// The notes, or why nothing was written: the target's refusal, the export's own refusals and
// the file writer's failures by their keys; any other failure as the free text it was given in
// (export_texts::failure_text shows both).
KeyedExpected<ExportNotes> export_to_path(ExportFormat format, const std::shared_ptr<ExportSnapshot>& snapshot,
                                          const std::filesystem::path& target, const std::string& title,
                                          ExportRequest request, const std::shared_ptr<std::atomic<bool>>& cancelled,
                                          ExportProgress* progress = nullptr);

}  // namespace kova::document_export
