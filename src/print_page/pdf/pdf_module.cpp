// The module behind pdf_file.h: QPdfDocument behind the PdfFile interface.
#include <QPdfDocument>

#include <type_traits>

#include "print_page/pdf_file.h"

namespace {

using kova::print_page::PdfFile;

class QtPdfFile final : public PdfFile {
 public:
  // Translates Qt's errors so that callers need no Qt PDF header; an error without a counterpart
  // becomes Other.
  LoadError load(const std::string& path) override {
    switch (pdf_.load(QString::fromStdString(path))) {
      case QPdfDocument::Error::None: return LoadError::None;
      case QPdfDocument::Error::FileNotFound: return LoadError::FileNotFound;
      case QPdfDocument::Error::InvalidFileFormat: return LoadError::InvalidFileFormat;
      case QPdfDocument::Error::IncorrectPassword: return LoadError::IncorrectPassword;
      default: return LoadError::Other;
    }
  }
  int page_count() const override { return pdf_.pageCount(); }
  QSizeF page_point_size(int index) const override { return pdf_.pagePointSize(index); }
  QImage render(int index, QSize size) override { return pdf_.render(index, size, QPdfDocumentRenderOptions()); }

 private:
  QPdfDocument pdf_;
};

}  // namespace

// C linkage keeps the symbol name unmangled for the lookup by name, and default visibility keeps
// it exported when the build hides symbols.
extern "C" __attribute__((visibility("default"))) PdfFile* kova_pdf_reader() {
  // A lookup by name checks no types, so the signature is compared with the header's here, at
  // compile time.
  static_assert(std::is_same_v<decltype(&kova_pdf_reader), kova::print_page::PdfReaderFactory*>);
  return new QtPdfFile;
}
