// A PDF read for printing and previews. Qt's PDF reader (with the network and Kerberos
// libraries it brings) lives in a module of its own, opened when the first PDF is read:
// linked into the program, it would be loaded and relocated at every start. This interface
// is the boundary; the module's one C function makes its implementation.
//
//   std::unique_ptr<PdfFile> pdf = open_pdf_reader();
//   if (pdf->load("document.pdf") == PdfFile::LoadError::None) image = pdf->render(0, QSize(794, 1123));
#pragma once

#include <QImage>
#include <QSize>
#include <QSizeF>

#include <memory>
#include <string>

namespace kova::print_page {

class PdfFile {
 public:
  enum class LoadError { None, FileNotFound, InvalidFileFormat, IncorrectPassword, Other };

  virtual ~PdfFile() = default;
  // Replaces what was loaded before; the reader wants a QThread to run on.
  virtual LoadError load(const std::string& path) = 0;
  virtual int page_count() const = 0;
  // Page `index` (0-based) in PDF points; empty for a page it does not have.
  virtual QSizeF page_point_size(int index) const = 0;
  // Page `index` drawn at `size` pixels with the reader's default options; null on failure.
  virtual QImage render(int index, QSize size) = 0;
};

inline constexpr const char* kPdfModule = "libkova_pdf.so";
inline constexpr const char* kPdfReaderSymbol = "kova_pdf_reader";
// The module's factory: a new reader with nothing loaded, owned by the caller.
extern "C" using PdfReaderFactory = PdfFile*();

// A reader made by the module, which is opened on the first call (a missing module ends the
// process naming it, as the other libraries opened on first use do).
std::unique_ptr<PdfFile> open_pdf_reader();

}  // namespace kova::print_page
