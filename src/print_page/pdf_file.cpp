/*
 * Opens the PDF module on first use and hands each caller a reader of its own.
 */
#include "print_page/pdf_file.h"

#include "platform/lazy_library.h"

namespace kova::print_page {

std::unique_ptr<PdfFile> open_pdf_reader() {
  // A static local is initialised once, even when threads race here.
  static PdfReaderFactory* const make =
      platform::lazy_function<PdfReaderFactory*>(platform::module_path(kPdfModule).c_str(), kPdfReaderSymbol);
  return std::unique_ptr<PdfFile>(make());
}

}  // namespace kova::print_page
