// The print source onto a PDF printer: page ranges, the drawing DPI, cancellation before a
// page, and a PDF without pages.
#include <QPageRanges>
#include <QPdfDocument>
#include <QPrinter>
#include <gtest/gtest.h>

#include "pdf_fixture.h"
#include "print_page/pdf_print_source.h"
#include "temp_dir.h"

namespace kova::print_page {
namespace {

// Prints small generated PDF files through the print source onto a printer that itself writes PDF,
// so each result can be loaded again and its pages counted. One table covers successful runs and
// the DPI chosen for drawing, the other covers runs that must fail. A source takes the file path,
// a shared cancel flag and a callback that stores the error. The tests read that stored error only
// after print has returned.
TEST(PdfPrintSource, PrintsTheChosenPagesAtTheDrawingDpi) {
  test::TempDir dir;
  const auto path = dir / "three.pdf";
  test::write_black_pages(path, {{200, 300}, {200, 300}, {200, 300}});
  struct Case {
    const char* name;
    int resolution;
    std::vector<std::pair<int, int>> ranges;
    int pages;
    double dpi;
  } cases[] = {
      {"all pages", 96, {}, 3, 96},
      {"pages 2-3", 72, {{2, 3}}, 2, 96},
      {"page 1 and 3", 600, {{1, 1}, {3, 3}}, 2, 300},
      {"beyond the end", 150, {{3, 9}}, 1, 150},
  };
  // The counter gives each case its own output file, so a page count cannot come from an earlier
  // print.
  int n = 0;
  for (const auto& c : cases) {
    QPrinter printer(QPrinter::HighResolution);
    const auto out = dir / ("out" + std::to_string(n++) + ".pdf");
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(out.string()));
    printer.setResolution(c.resolution);
    QPageRanges ranges;
    for (auto [a, b] : c.ranges) ranges.addRange(a, b);
    printer.setPageRanges(ranges);
    std::optional<platform::HResultError> failure;
    PdfPrintSource source(path, std::make_shared<std::atomic<bool>>(false), [&](auto e) { failure = e; });
    ASSERT_TRUE(source.print(printer)) << c.name << ": " << (failure ? failure->message : "");
    // A printer resolution of 72 is drawn at 96 and one of 600 at 300, while 96 and 150 are kept.
    EXPECT_EQ(source.last_dpi(), c.dpi) << c.name;
    QPdfDocument printed;
    ASSERT_EQ(printed.load(QString::fromStdString(out.string())), QPdfDocument::Error::None) << c.name;
    EXPECT_EQ(printed.pageCount(), c.pages) << c.name;
  }
}

TEST(PdfPrintSource, FailuresReachTheCompletion) {
  test::TempDir dir;
  const auto pages = dir / "one.pdf";
  test::write_black_pages(pages, {{100, 100}});
  const auto pageless = dir / "none.pdf";
  test::write_pageless_pdf(pageless);
  struct Case {
    const char* name;
    std::filesystem::path pdf;
    bool cancelled;
    platform::HResultError failure;
  } cases[] = {
      {"cancelled", pages, true, platform::HResultError::from_code(platform::kEAbort)},
      {"no pages", pageless, false, {platform::kEInvalidArg, kNoPages}},
      {"no file", dir / "missing.pdf", false, {platform::kEFail, "无法读取打印稿：文件不存在"}},
  };
  for (const auto& c : cases) {
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString((dir / "never.pdf").string()));
    std::optional<platform::HResultError> failure;
    // The cancel flag is set before print starts, so the cancelled case has to stop without
    // drawing the valid page.
    PdfPrintSource source(c.pdf, std::make_shared<std::atomic<bool>>(c.cancelled), [&](auto e) { failure = e; });
    EXPECT_FALSE(source.print(printer)) << c.name;
    ASSERT_TRUE(failure) << c.name;
    EXPECT_EQ(*failure, c.failure) << c.name;
  }
  // Counting pages on its own gives the same message for a pageless file as printing it does.
  auto counted = pdf_page_count(pageless);
  ASSERT_FALSE(counted);
  EXPECT_EQ(counted.error().message, kNoPages);
  EXPECT_EQ(*pdf_page_count(pages), 1);
}

}  // namespace
}  // namespace kova::print_page
