/*
 * Typesets the text with Qt as plain paragraphs on A4 pages with 20 mm margins, wholly in memory.
 * The rendering is passed as a callback to write_export_file, whose failure message becomes the
 * result.
 */
#include "document_export/plain_pdf.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include "app/document_export.h"

namespace kova::document_export {

std::optional<std::string> write_plain_pdf(std::string_view text, const std::filesystem::path& target,
                                           const std::string& title, const ExportDeadline& deadline) {
  ExportJob job;
  job.kind = ExportJob::Kind::Pdf;
  // Both callbacks capture the parameters by reference, so the job must not be used after this
  // function returns.
  job.check_deadline = [&] { return check_export_deadline(deadline); };
  job.assemble_pdf = [&]() -> Expected<std::string> {
    // Rendering itself cannot be interrupted, so the deadline is tested just before and just after
    // it.
    if (auto e = check_export_deadline(deadline)) return Expected<std::string>::fail(*e);
    // Declared outside the inner scope so that the writer and buffer are destroyed before the
    // bytes are read.
    QByteArray bytes;
    {
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      QPdfWriter writer(&buffer);
      writer.setTitle(QString::fromStdString(title));
      writer.setCreator("Kova");
      writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                       QPageLayout::Millimeter));
      QTextDocument document;
      document.setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
      document.print(&writer);
    }
    if (auto e = check_export_deadline(deadline)) return Expected<std::string>::fail(*e);
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
  };
  if (auto r = write_export_file(target, job); !r) return r.message();
  return std::nullopt;
}

}  // namespace kova::document_export
