// The DPI rule, the fit into the imageable area with its caps, the preview scale with its
// floor, and pages drawn from a PDF: centred with equal margins, invalid pages refused.
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

#include "pdf_fixture.h"
#include "print_page/page_render.h"
#include "print_page/pdf_print_source.h"
#include "temp_dir.h"

namespace kova::print_page {
namespace {

// The larger of the two values is held between 96 and 300. 150 x 300 gives 300, 600 x 600 comes
// down to 300, and a printer that reports 0 x 0 still gets 96.
TEST(PrintPage, DrawingDpiTakesTheLargerWithinNinetySixToThreeHundred) {
  struct Case {
    uint32_t x, y;
    double dpi;
  } cases[] = {{72, 72, 96}, {96, 96, 96}, {97, 97, 97}, {150, 300, 300}, {600, 600, 300}, {96, 150, 150}, {0, 0, 96}};
  for (const auto& c : cases) EXPECT_EQ(drawing_dpi(c.x, c.y), c.dpi) << c.x << "x" << c.y;
}

// Targets are in units of 1/96 inch, bitmaps in pixels. The square page fits an 80 x 180 area at
// 80 x 80; the 100 left over is halved, so its top is 10 + 50 = 60. At 192 DPI a 100 x 50 target
// needs 200 x 100 pixels. The last row would need 31250 pixels, so its long side is cut to 3508
// and the short one follows to 1754.
TEST(PrintPage, APageIsFittedCentredAndItsBitmapCapped) {
  struct Case {
    const char* name;
    QSizeF page;
    PageDescription description;
    double dpi;
    QRectF target;
    QSize bitmap;
  } cases[] = {
      {"same aspect fills", {100, 200}, {100, 200, QRectF(0, 0, 100, 200)}, 96, QRectF(0, 0, 100, 200), {100, 200}},
      {"square in a tall area: equal top and bottom margins", {100, 100}, {100, 200, QRectF(10, 10, 80, 180)}, 96,
       QRectF(10, 60, 80, 80), {80, 80}},
      {"wide in a square: equal top and bottom margins", {200, 100}, {100, 100, QRectF(0, 0, 100, 100)}, 192,
       QRectF(0, 25, 100, 50), {200, 100}},
      {"300 DPI", {96, 96}, {96, 96, QRectF(0, 0, 96, 96)}, 300, QRectF(0, 0, 96, 96), {300, 300}},
      {"capped at 3508 px", {1000, 500}, {10000, 5000, QRectF(0, 0, 10000, 5000)}, 300, QRectF(0, 0, 10000, 5000),
       {3508, 1754}},
  };
  for (const auto& c : cases) {
    auto placed = place_page(c.page, c.description, c.dpi);
    ASSERT_TRUE(placed) << c.name;
    EXPECT_EQ(placed->target, c.target) << c.name;
    EXPECT_EQ(placed->bitmap, c.bitmap) << c.name;
  }
  struct Invalid {
    const char* name;
    QSizeF page;
    QRectF imageable;
  } invalid[] = {
      {"page without width", {0, 100}, QRectF(0, 0, 100, 100)},
      {"page without height", {100, -1}, QRectF(0, 0, 100, 100)},
      {"no imageable width", {100, 100}, QRectF(0, 0, 0, 100)},
      {"no imageable height", {100, 100}, QRectF(0, 0, 100, 0)},
  };
  for (const auto& c : invalid) {
    // The sheet is a valid 100 x 100 here, so the refusal can come only from the page or the
    // imageable area.
    auto placed = place_page(c.page, {100, 100, c.imageable}, 96);
    ASSERT_FALSE(placed) << c.name;
    EXPECT_EQ(placed.error().code, platform::kEInvalidArg) << c.name;
  }
}

// The scale is the smaller of the two ratios: 400 / 800 against 1000 / 1000 gives 0.5. 40 / 800 =
// 0.05 is raised to 0.1, and 10 is cut to 2048 / 1000 = 2.048 by the longer side.
TEST(PrintPage, APreviewScalesToItsBoxBetweenATenthAndTheCap) {
  struct Case {
    const char* name;
    float w, h;
    double scale;
  } cases[] = {
      {"half", 400, 500, 0.5},
      {"the smaller ratio wins", 400, 1000, 0.5},
      {"under a tenth renders at a tenth", 40, 50, 0.1},
      {"an empty box renders at a tenth", 0, 0, 0.1},
      {"capped at 2048 px", 8000, 10000, 2.048},
  };
  const PageDescription page{800, 1000, QRectF(0, 0, 800, 1000)};
  for (const auto& c : cases) {
    auto e = preview_scale(page, c.w, c.h);
    ASSERT_TRUE(e) << c.name;
    EXPECT_NEAR(*e, c.scale, 1e-9) << c.name;
  }
  EXPECT_EQ(preview_scale({0, 1000, QRectF()}, 100, 100).error().code, platform::kEInvalidArg);
  EXPECT_EQ(preview_scale({800, 0, QRectF()}, 100, 100).error().code, platform::kEInvalidArg);
}

TEST(PrintPage, PagesOfAPdfRenderCentredAndInvalidPagesAreRefused) {
  test::TempDir dir;
  const auto path = dir / "pages.pdf";
  test::write_black_pages(path, {{72, 72}, {144, 72}, {72, 144}});
  auto reader = open_pdf_reader();
  PdfFile& pdf = *reader;
  ASSERT_TRUE(load_pdf(pdf, path));
  ASSERT_EQ(pdf.page_count(), 3);
  // Pages count from 1, so page 2 is the one of 144 x 72 points.
  auto size = pdf_page_size(pdf, 2);
  ASSERT_TRUE(size);
  EXPECT_NEAR(size->width(), 192, 0.01);  // points x 96/72
  EXPECT_NEAR(size->height(), 96, 0.01);

  // A wide page drawn into a square sheet: black band in the middle, equal white margins.
  QImage sheet(200, 200, QImage::Format_RGB32);
  // Red marks what the drawing leaves untouched. Its grey value is below 128, so a margin that was
  // not cleared would count as dark and move the band's edges.
  sheet.fill(Qt::red);
  {
    QPainter painter(&sheet);
    ASSERT_TRUE(draw_pdf_page(pdf, painter, 2, {200, 200, QRectF(0, 0, 200, 200)}, 96));
  }
  // Samples the middle column. The 192 x 96 page grows to 200 x 100, so the band should cover rows
  // 50 to 149.
  auto dark = [&](int y) { return qGray(sheet.pixel(100, y)) < 128; };
  int first = -1, last = -1;
  for (int y = 0; y < 200; ++y)
    if (dark(y)) {
      if (first < 0) first = y;
      last = y;
    }
  ASSERT_GE(first, 0);
  EXPECT_NEAR(first, 50, 1);
  EXPECT_NEAR(199 - last, first, 1) << "equal margins above and below";
  EXPECT_EQ(qGray(sheet.pixel(100, 10)), 255) << "the sheet is cleared to white";

  // Preview of page 1 (96 x 96 DIPs) in a box of 48 x 48: half size, 48 DPI.
  const PageDescription own{96, 96, QRectF(0, 0, 96, 96)};
  auto preview = render_preview_page(pdf, 1, own, 48, 48);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->image.size(), QSize(48, 48));
  EXPECT_DOUBLE_EQ(preview->dpi, 48);
  // A box of 1 x 1 asks for about a hundredth of the page. The floor of a tenth gives 9.6 pixels,
  // rounded to 10.
  auto tiny = render_preview_page(pdf, 1, own, 1, 1);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->image.size(), QSize(10, 10)) << "a tenth of the page at least";
  // The file has three pages, so 0 and 4 lie just outside on either side.
  for (int page : {0, 4, -1}) {
    auto refused = render_preview_page(pdf, page, own, 48, 48);
    ASSERT_FALSE(refused) << page;
    EXPECT_EQ(refused.error().code, platform::kEInvalidArg) << page;
  }
}

}  // namespace
}  // namespace kova::print_page
