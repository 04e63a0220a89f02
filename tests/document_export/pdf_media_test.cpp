/*
 * Exports generated Markdown to PDF and checks the result by reading the file back with outside
 * programs. Small helpers build flat or noisy images and encode them, and a test writes those into
 * a temporary folder before the export, because the Markdown names them by relative path. One
 * struct runs the export in its constructor and then serves the PDF's text, whole or split by
 * page, along with the notes collected on the way. The last test runs the command-line tool as a
 * child process instead, so it can set the environment and inspect what stays on disk.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <atomic>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "document_export/pdf_pipeline.h"
#include "subprocess.h"
#include "temp_dir.h"

namespace kova::test {
namespace {

namespace de = document_export;
namespace fs = std::filesystem;

std::string pdfm_encoded(const QImage& image, const char* format) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, format)) << format;
  return out.toStdString();
}

QImage pdfm_filled(int w, int h, QRgb color) {
  QImage image(w, h, QImage::Format_RGBA8888);
  image.fill(color);
  return image;
}

// Random pixels hardly compress, so the encoded file stays large, and a fixed seed gives the same
// picture on each run. OR-ing in 0xFF000000 makes every pixel opaque on a little-endian machine,
// where the top byte is alpha.
QImage pdfm_noise(int side, unsigned seed) {
  QImage image(side, side, QImage::Format_RGBA8888);
  std::mt19937 random(seed);
  for (int y = 0; y < side; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int x = 0; x < side; ++x) row[x] = random() | 0xFF000000u;
  }
  return image;
}

// Exports Markdown written next to its pictures in `dir`; the text of each page.
struct PdfMediaExport {
  PdfMediaExport(const TempDir& dir, const std::string& markdown) {
    de::ExportRequest request;
    request.text_font_family = "DejaVu Serif";
    request.code_font_family = "DejaVu Sans Mono";
    const fs::path source = dir.write("doc.md", markdown);
    target = dir / "doc.pdf";
    // The deadline holds the address of this object's own flag, which is already initialised when
    // the constructor body runs. A returned error only records a failure, so the test goes on and
    // its later checks may fail too.
    auto e = de::export_pdf_or_word(de::ExportFormat::Pdf, markdown, target, "doc.md", request, source,
                                    de::ExportDeadline{&cancel, de::Clock::now()}, notes);
    EXPECT_FALSE(e) << e->to_zh_cn_text();
  }
  std::string text(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> args = extra;
    args.push_back(target.string());
    args.push_back("-");
    return run_process("/usr/bin/pdftotext", args).out;
  }
  std::vector<std::string> pages() const {
    std::vector<std::string> out;
    std::stringstream all(text());
    std::string page;
    // pdftotext ends each page with a form feed, which makes it the page separator here.
    while (std::getline(all, page, '\f'))
      if (!page.empty()) out.push_back(page);
    return out;
  }
  std::atomic<bool> cancel{false};
  de::ExportNotes notes;
  fs::path target;
};

TEST(PdfMedia, ALongTableReadsInRowOrderWithItsHeaderOnEveryPage) {
  TempDir dir("kova-pdfm-table");
  std::string md = "| Name | Value |\n|---|---:|\n";
  for (int r = 1; r <= 90; ++r) md += "| row" + std::to_string(r) + " | v" + std::to_string(r) + " |\n";
  PdfMediaExport run(dir, md);
  const auto pages = run.pages();
  ASSERT_GE(pages.size(), 2u);
  size_t at = 0;
  const std::string all = run.text();
  for (int r = 1; r <= 90; ++r) {
    // The line feed keeps "row1" from matching inside "row10", and starting at the previous hit
    // makes a row that is out of order fail.
    const size_t found = all.find("row" + std::to_string(r) + "\n", at);
    ASSERT_NE(found, std::string::npos) << r;
    at = found;
  }
  for (const auto& page : pages) {
    // The header must be the first thing on the page that is not blank, not merely present
    // somewhere.
    EXPECT_EQ(page.find("Name"), page.find_first_not_of(" \n")) << page.substr(0, 80);
    EXPECT_NE(page.find("Value"), std::string::npos);
  }
  EXPECT_TRUE(run.notes.empty());
}

TEST(PdfMedia, ANumberedCodeBlockShowsOneNumberPerLine) {
  TempDir dir("kova-pdfm-code");
  PdfMediaExport run(dir, "```python\ndef f():\n    return 1\n\nprint(f())\n```\n");
  const std::string layout = run.text({"-layout"});
  std::vector<int> numbers;
  std::vector<std::string> code;
  std::istringstream lines(layout);
  std::string line;
  // The second \s* swallows indentation, so "    return 1" is compared as "return 1". An empty
  // code line still matches, with an empty second group.
  const std::regex numbered(R"(^\s*(\d+)\s*(.*)$)");
  while (std::getline(lines, line)) {
    std::smatch m;
    if (std::regex_match(line, m, numbered)) {
      numbers.push_back(std::stoi(m[1]));
      code.push_back(m[2]);
    }
  }
  EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4})) << layout;  // no number for the final line feed
  EXPECT_EQ(code, (std::vector<std::string>{"def f():", "return 1", "", "print(f())"})) << layout;
}

TEST(PdfMedia, EachDistinctPictureIsOneImageObject) {
  TempDir dir("kova-pdfm-images");
  const QImage red = pdfm_filled(60, 30, 0xFFCC2222);
  dir.write("a.png", pdfm_encoded(red, "PNG"));
  dir.write("same.bmp", pdfm_encoded(red, "BMP"));  // other file, same pixels
  dir.write("b.jpg", pdfm_encoded(pdfm_noise(64, 1), "JPEG"));
  dir.write("c.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='30' height='30'><circle cx='15' cy='15' r='10'/></svg>");
  PdfMediaExport run(dir, "![a](a.png) ![a again](a.png \"t\")\n\n![](same.bmp)\n\n![](b.jpg)\n\n![](c.svg)\n\n$x^2$ and\n\n$$\\frac{a}{b}$$\n");
  const auto list = run_process("/usr/bin/pdfimages", {"-list", run.target.string()});
  std::istringstream rows(list.out);
  std::string line;
  // The first two lines of the listing are column titles and a rule.
  std::getline(rows, line);
  std::getline(rows, line);
  std::set<std::string> objects;
  size_t placements = 0;
  while (std::getline(rows, line)) {
    std::istringstream fields(line);
    std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
    // Column 2 is the type, which leaves out soft masks, and column 10 is the object number, equal
    // for placements that share one image.
    if (f.size() < 12 || f[2] != "image") continue;
    ++placements;
    objects.insert(f[10]);
  }
  // a.png twice and same.bmp: one picture; b.jpg; c.svg; the inline and the display formula.
  EXPECT_EQ(placements, 7u) << list.out;
  EXPECT_EQ(objects.size(), 5u) << list.out;
  EXPECT_TRUE(run.notes.empty()) << run.notes.front();
}

TEST(PdfMedia, ASpoolPastItsMemoryLeavesNoFileBehindAlsoWhenTheExportFails) {
  const std::string tool = kova_tool_binary();
  if (tool.empty() || !fs::exists(tool)) GTEST_SKIP() << "kova-tool is not built";
  TempDir dir("kova-pdfm-spool"), tmp("kova-pdfm-tmp");
  std::string md;
  for (unsigned i = 0; i < 3; ++i) {
    dir.write("n" + std::to_string(i) + ".png", pdfm_encoded(pdfm_noise(800, i), "PNG"));
    md += "![](n" + std::to_string(i) + ".png)\n\n";
  }
  struct Case {
    std::string markdown;
    int exit_code;
  } cases[] = {{md, 0}, {md + [] {
                          std::string many;
                          // With the three real pictures this makes 2049 references, and the
                          // export must be refused.
                          for (int i = 0; i < 2046; ++i) many += "![](missing.png) ";
                          return many;
                        }(),
                        1}};
  for (const auto& c : cases) {
    const fs::path source = dir.write("doc.md", c.markdown);
    ProcessOptions options;
    // The tool gets an empty temporary folder of its own, so anything found there afterwards was
    // left by the export.
    options.env["TMPDIR"] = tmp.path().string();
    auto r = run_process(tool, {"export", "pdf", source.string(), (dir / "doc.pdf").string()}, options);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    if (c.exit_code != 0) {
      EXPECT_EQ(r.err, "图片数量超过导出预算。\n");
    }
    EXPECT_TRUE(fs::is_empty(tmp.path()));
  }
}

}  // namespace
}  // namespace kova::test
