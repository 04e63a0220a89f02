// PDF and Word exports after the snapshot is read: the body without its front matter, its link
// definitions charged to the tree's budget, then piece after piece (chunks.h) its export tree
// and staged media, which the writer turns into the file through a temporary sibling. Word
// always takes the built-in light colours.
//
//   ExportNotes notes;
//   if (auto e = document_export::export_pdf_or_word(ExportFormat::Pdf, text, target, title,
//                                                    request, snapshot.source_path, deadline, notes))
//     show(export_texts::failure_text(language, *e));
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "document_export/entry.h"
#include "document_export/model.h"

namespace kova::document_export {

inline constexpr const char* kDefinitionsOverBudget = "链接定义超过导出预算。";

// The export tree of a Markdown text (front matter dropped), with its link definitions.
Expected<model::ExportDocument> build_export_document(std::string_view markdown, const ExportDeadline& deadline,
                                                      ExportNotes& notes);

// Nothing once the file is in place, else why not, by its key where it has one.
std::optional<LocalizedMessage> export_pdf_or_word(ExportFormat format, std::string_view markdown,
                                              const std::filesystem::path& target, const std::string& title,
                                              ExportRequest request,
                                              const std::optional<std::filesystem::path>& source_path,
                                              const ExportDeadline& deadline, ExportNotes& notes);
// The same over a text read as it is needed (body_reader.h), never held whole.
class TextSource;
std::optional<LocalizedMessage> export_pdf_or_word(ExportFormat format, TextSource& markdown,
                                              const std::filesystem::path& target, const std::string& title,
                                              ExportRequest request,
                                              const std::optional<std::filesystem::path>& source_path,
                                              const ExportDeadline& deadline, ExportNotes& notes);

}  // namespace kova::document_export
