// A print of a 50-page PDF at 300 DPI: every page rendered from the PDF and drawn onto a PDF
// printer, as the print thread does; beside it, in the same run, poppler's pdftoppm rendering
// the same file at 300 DPI to PNG files. The PDF is Debian's GPL text laid out on A4.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QPageLayout>
#include <QPageRanges>
#include <QPageSize>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QPrinter>
#include <QTextDocument>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "print_page/pdf_print_source.h"

namespace {

namespace fs = std::filesystem;
using namespace kova;

struct Setup {
  int argc = 1;
  char name[8] = "bench";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QApplication> app;
  fs::path dir;
  fs::path pdf;
  int pages = 0;
  Setup() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QApplication>(argc, argv);
    dir = fs::temp_directory_path() / ("kova-print-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    pdf = dir / "fifty.pdf";
    QFile gpl("/usr/share/common-licenses/GPL-3");
    QString text = gpl.open(QIODevice::ReadOnly) ? QString::fromUtf8(gpl.readAll()) : QString("Kova print benchmark\n");
    QString body;
    for (int n = 0; n < 50; ++n) {
      // Enough text for 50 pages, then exactly 50 of them.
      body += text;
      QPdfWriter probe(QString::fromStdString(pdf.string()));
      probe.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                      QPageLayout::Millimeter));
      QTextDocument document;
      document.setPlainText(body);
      document.setPageSize(QSizeF(probe.width(), probe.height()));
      if (document.pageCount() >= 50) break;
    }
    QPdfWriter writer(QString::fromStdString(pdf.string()));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                     QPageLayout::Millimeter));
    QTextDocument document;
    document.setPlainText(body);
    document.print(&writer);
    QPdfDocument check;
    check.load(QString::fromStdString(pdf.string()));
    pages = check.pageCount();
  }
  ~Setup() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};
Setup& setup() {
  static Setup s;
  return s;
}

void BM_PrintPdfAt300Dpi(benchmark::State& st) {
  auto& s = setup();
  // Pages 1 to 50 whatever the layout gave, so both sides do the same work.
  const int last = std::min(s.pages, 50);
  for (auto _ : st) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString((s.dir / "printed.pdf").string()));
    printer.setResolution(300);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPageRanges ranges;
    ranges.addRange(1, last);
    printer.setPageRanges(ranges);
    print_page::PdfPrintSource source(s.pdf, std::make_shared<std::atomic<bool>>(false), nullptr);
    if (!source.print(printer)) st.SkipWithError("print failed");
  }
  st.counters["pages"] = last;
}

void BM_PdftoppmAt300Dpi(benchmark::State& st) {
  auto& s = setup();
  const int last = std::min(s.pages, 50);
  const std::string command = "pdftoppm -r 300 -png -f 1 -l " + std::to_string(last) + " '" + s.pdf.string() + "' '" +
                              (s.dir / "page").string() + "'";
  for (auto _ : st) {
    if (std::system(command.c_str()) != 0) st.SkipWithError("pdftoppm failed (poppler-utils)");
  }
  st.counters["pages"] = last;
}

BENCHMARK(BM_PrintPdfAt300Dpi)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PdftoppmAt300Dpi)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
