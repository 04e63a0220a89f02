// The pages of a print: the temporary PDF drawn onto the printer the dialog chose, on the print
// thread. The PDF is loaded there, the printer's page ranges pick the pages (none: all), the
// job's cancel flag is read before each page, and a failure is handed to `failed` for the
// task's completion to report.
//
//   auto source = std::make_shared<PdfPrintSource>(pdf_path, cancel, [job](auto e) { job->store_failure(e); });
//   source->print(printer);   // false: `failed` got why
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/print.h"
#include "print_page/pdf_file.h"


namespace kova::print_page {

inline constexpr const char* kNoPages = "打印稿没有页面";

// The page count of the PDF at `path`: E_INVALIDARG kNoPages without a page, E_FAIL with the
// loader's reason when it cannot be read.
platform::PrintResult<int> pdf_page_count(const std::filesystem::path& path);
// Loads the PDF into `pdf` with the failures above.
platform::PrintResult<void> load_pdf(PdfFile& pdf, const std::filesystem::path& path);

class PdfPrintSource final : public platform::PrintDocumentSource {
 public:
  PdfPrintSource(std::filesystem::path pdf, std::shared_ptr<std::atomic<bool>> cancelled,
                 std::function<void(platform::HResultError)> failed);
  bool print(QPrinter& printer) override;
  // The DPI the last print drew its pages at.
  double last_dpi() const { return last_dpi_; }

 private:
  platform::PrintResult<void> print_pages(QPrinter& printer);

  std::filesystem::path pdf_;
  std::shared_ptr<std::atomic<bool>> cancelled_;
  std::function<void(platform::HResultError)> failed_;
  double last_dpi_ = 0;
};

}  // namespace kova::print_page
