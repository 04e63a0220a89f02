/*
 * Loads a print's PDF, counts its pages and draws the chosen ones onto a printer. Counting and
 * printing each open their own reader and go through load_pdf, so an unreadable or empty document
 * fails the same way in both. print() runs print_pages and turns its result into a bool plus a
 * call of the failure callback. The drawing itself is left to draw_pdf_page, which expects a
 * painter in units of 1/96 inch.
 */
#include "print_page/pdf_print_source.h"

#include <QPainter>
#include <QPrinter>
#include <QThread>

#include <optional>

#include "print_page/page_render.h"

namespace kova::print_page {

using platform::HResultError;

// A document that loads but has no pages counts as a failure, so after success there is at least
// one page to draw.
platform::PrintResult<void> load_pdf(PdfFile& pdf, const std::filesystem::path& path) {
  const auto error = pdf.load(path.string());
  if (error != PdfFile::LoadError::None) {
    std::string_view reason;
    switch (error) {
      case PdfFile::LoadError::FileNotFound: reason = "文件不存在"; break;
      case PdfFile::LoadError::InvalidFileFormat: reason = "不是有效的 PDF"; break;
      case PdfFile::LoadError::IncorrectPassword: reason = "需要密码"; break;
      default: break;
    }
    return HResultError{platform::kEFail,
                        reason.empty() ? std::string("无法读取打印稿") : "无法读取打印稿：" + std::string(reason)};
  }
  if (pdf.page_count() <= 0) return HResultError{platform::kEInvalidArg, kNoPages};
  return {};
}

platform::PrintResult<int> pdf_page_count(const std::filesystem::path& path) {
  auto count = [&]() -> platform::PrintResult<int> {
    auto pdf = open_pdf_reader();
    if (auto loaded = load_pdf(*pdf, path); !loaded) return std::move(loaded).error();
    return pdf->page_count();
  };
  // Qt's PDF reader wants a QThread, which a pool thread is not: the count gets one of its own.
  std::optional<platform::PrintResult<int>> result;
  // The thread's lambda writes `result` through a reference; wait() returns after the thread has
  // finished, so the read below needs no lock and finds a value.
  std::unique_ptr<QThread> thread(QThread::create([&] { result.emplace(count()); }));
  thread->start();
  thread->wait();
  return std::move(*result);
}

PdfPrintSource::PdfPrintSource(std::filesystem::path pdf, std::shared_ptr<std::atomic<bool>> cancelled,
                               std::function<void(HResultError)> failed)
    : pdf_(std::move(pdf)), cancelled_(std::move(cancelled)), failed_(std::move(failed)) {}

// The callback runs on the calling thread before false is returned, and a cancelled job reaches it
// too, as E_ABORT.
bool PdfPrintSource::print(QPrinter& printer) {
  auto printed = print_pages(printer);
  if (printed) return true;
  if (failed_) failed_(printed.error());
  return false;
}

platform::PrintResult<void> PdfPrintSource::print_pages(QPrinter& printer) {
  auto aborted = [&] { return cancelled_ && cancelled_->load(); };
  if (aborted()) return HResultError::from_code(platform::kEAbort);
  auto pdf = open_pdf_reader();
  if (auto loaded = load_pdf(*pdf, pdf_); !loaded) return loaded;
  const QPageRanges ranges = printer.pageRanges();
  auto selected = [&](int page) { return ranges.isEmpty() || ranges.contains(page); };

  // The painter works in DIPs on the whole sheet; the imageable area is the sheet less the
  // printer's margins.
  printer.setFullPage(true);
  const int resolution = printer.resolution();
  const QPageLayout layout = printer.pageLayout();
  // At 600 DPI this is 0.16: a sheet 4960 pixels wide becomes 793.6 DIPs, and a margin of 100
  // pixels becomes 16.
  const double to_dips = 96.0 / resolution;
  const QRectF sheet = QRectF(layout.fullRectPixels(resolution));
  const QMarginsF margins = QMarginsF(layout.marginsPixels(resolution));
  PageDescription description;
  description.width = static_cast<float>(sheet.width() * to_dips);
  description.height = static_cast<float>(sheet.height() * to_dips);
  description.imageable = QRectF(margins.left() * to_dips, margins.top() * to_dips,
                                 (sheet.width() - margins.left() - margins.right()) * to_dips,
                                 (sheet.height() - margins.top() - margins.bottom()) * to_dips);
  // A 600 DPI printer gets its pages rendered at 300; the painter scales the bitmap up to the
  // device's pixels.
  const double dpi = drawing_dpi(resolution, resolution);
  last_dpi_ = dpi;

  QPainter painter;
  // The painter begins at the first selected page, so ranges that match nothing return an error
  // without starting a print. Later pages call newPage() first, which leaves no blank sheet after
  // the last one.
  bool begun = false;
  for (int page = 1; page <= pdf->page_count(); ++page) {
    if (!selected(page)) continue;
    if (aborted()) return HResultError::from_code(platform::kEAbort);
    if (!begun) {
      if (!painter.begin(&printer)) return HResultError{platform::kEFail, "打印机无法开始打印"};
      // The inverse of to_dips: at 600 DPI one DIP covers 6.25 device pixels.
      painter.scale(1 / to_dips, 1 / to_dips);
      begun = true;
    } else if (!printer.newPage()) {
      return HResultError{platform::kEFail, "打印机无法换页"};
    }
    if (auto drawn = draw_pdf_page(*pdf, painter, page, description, dpi); !drawn) return drawn;
  }
  if (!begun) return HResultError{platform::kEInvalidArg, kNoPages};  // the ranges chose no page
  // Catches a cancel that arrived while the last page was being drawn, which the check in the loop
  // cannot see.
  if (aborted()) return HResultError::from_code(platform::kEAbort);
  if (!painter.end()) return HResultError{platform::kEFail, "打印机未能完成打印"};
  return {};
}

}  // namespace kova::print_page
