/*
 * Runs one export from start to finish: the target is tested first, then the text goes to the
 * writer of its format. PDF and Word pull their text from the snapshot through a source, while
 * HTML reads all of it and writes the page through a temporary file. Both roads share one
 * deadline, which holds the cancel flag, the start time and a scale made from the snapshot's
 * length. Progress is set to done only on success, after the writer has returned.
 */
#include "document_export/entry.h"

#include "app/atomic_file.h"
#include "common/ascii.h"
#include "common/utf8_char.h"
#include "document_export/body_reader.h"
#include "document_export/export_texts.h"
#include "document_export/html_page.h"
#include "document_export/pdf_pipeline.h"

namespace kova::document_export {

namespace fs = std::filesystem;

// Given without the dot, as it is both compared with the target's extension and shown in the
// refusal.
std::string_view expected_extension(ExportFormat format) {
  switch (format) {
    case ExportFormat::Html: return "html";
    case ExportFormat::Pdf: return "pdf";
    case ExportFormat::Word: return "docx";
  }
  // Reached only by a value outside the three enumerators.
  return "html";
}

// The extension is tested before the source, so a target wrong in both ways is refused for its
// extension. Case does not count: "notes.HTM" passes for Html.
std::optional<LocalizedMessage> check_export_target(ExportFormat format, const fs::path& target,
                                                    const std::optional<fs::path>& source_path) {
  const std::string extension = target.extension().string();
  // `extension()` keeps its dot, so one character is dropped, but not from an empty string, where
  // `substr(1)` would throw. "notes." and ".html" both end up with an empty `ext` and are refused.
  const std::string_view ext = extension.empty() ? std::string_view() : std::string_view(extension).substr(1);
  const bool utf8_ok = utf8::is_valid(ext);
  if (format == ExportFormat::Html) {
    if (!utf8_ok || !(ascii::iequal(ext, "html") || ascii::iequal(ext, "htm"))) return LocalizedMessage::make("export.failure.htmlExtension");
  } else if (!utf8_ok || !ascii::iequal(ext, expected_extension(format))) {
    return LocalizedMessage::make("export.failure.extension").with_str_arg("extension", expected_extension(format));
  }
  if (source_path) {
    // Equal paths are refused even when the file cannot be resolved. The canonical forms then
    // catch two spellings of one file, such as "/x/./a.html" and "/x/a.html", or a symbolic link;
    // they need both files to exist, so a target not yet made passes here.
    if (target.compare(*source_path) == 0) return LocalizedMessage::make("export.failure.overwritesSource");
    std::error_code a, b;
    const fs::path t = fs::canonical(target, a);
    const fs::path s = fs::canonical(*source_path, b);
    if (!a && !b && t == s) return LocalizedMessage::make("export.failure.overwritesSource");
  }
  return std::nullopt;
}

KeyedExpected<ExportNotes> export_to_path(ExportFormat format, const std::shared_ptr<ExportSnapshot>& snapshot,
                                          const fs::path& target, const std::string& title, ExportRequest request,
                                          const std::shared_ptr<std::atomic<bool>>& cancelled,
                                          ExportProgress* progress) {
  // `request` is this call's own copy; a relative target is resolved against the current folder.
  request.output_folder = fs::absolute(target).parent_path();
  if (auto refused = check_export_target(format, target, snapshot->source_path))
    return std::move(*refused);
  // The clock starts before the snapshot is read, so reading and writing spend the same allowance.
  const ExportDeadline deadline{cancelled.get(), Clock::now(), time_limit_scale(snapshot->length), progress};
  ExportNotes notes;
  if (format != ExportFormat::Html) {
    // PDF and Word read the snapshot as they go, so the document is never copied whole; the
    // snapshot goes back once the file is written (a failed hand-back is left to its guard).
    SnapshotTextSource source(*snapshot, *cancelled);
    if (auto e = export_pdf_or_word(format, source, target, title, std::move(request), snapshot->source_path, deadline,
                                    notes))
      return std::move(*e);
    (void)release_snapshot(*snapshot);
    if (progress) progress->store(kProgressDone);
    return notes;
  }
  // The HTML page looks ahead through the whole text for the ends of raw elements.
  auto text = read_export_snapshot(*snapshot, *cancelled, deadline.started);
  if (!text) return export_texts::own_failure(text.message());
  // Cancellation is asked first, so an export both cancelled and late reports the stale window.
  auto check_deadline = [&]() -> std::optional<std::string> {
    if (cancelled->load()) return std::string(kStaleWindow);
    if (Clock::now() - deadline.started > kHtmlTimeLimit * deadline.scale) return std::string(kHtmlTimeout);
    return std::nullopt;
  };
  // A returned text means failure, nothing means success. The deadline is tested again after the
  // flush, since the flush itself can take long.
  auto write_page = [&](int fd) -> std::optional<std::string> {
    atomic_file::BufferedWriter file(fd);
    HtmlOutput out(file, deadline);
    // The allowance grows by four bytes for each byte of text: 1,000,000 bytes of text add
    // 4,000,000. The text's share stops growing at `kSnapshotLimit`.
    out.limit = kHtmlOutputLimit + std::min<uint64_t>(text->size(), kSnapshotLimit) * 4;
    HtmlWriter writer(out, request, snapshot->source_path, notes);
    if (auto e = write_html_page(writer, *text, title)) return e;
    if (auto e = check_deadline()) return e;
    if (auto s = file.flush(); !s) return s.error().message;
    return check_deadline();
  };
  // A page finished after its window went away is not put in place.
  auto still_wanted = [&]() -> std::optional<std::string> {
    if (cancelled->load()) return std::string(kStaleWindow);
    return std::nullopt;
  };
  if (auto r = atomic_file::write_through_temp(target, write_page, still_wanted); !r)
    return export_texts::writer_failure(r);
  if (progress) progress->store(kProgressDone);
  return notes;
}

}  // namespace kova::document_export
