/*
 * Fits a PDF page into a printable area and turns it into pixels, for a printer's painter and for
 * a preview image alike. draw_pdf_page is the shared path: it takes the page's size, lets
 * place_page choose the target rectangle and the bitmap's pixels, then renders and paints.
 * render_preview_page calls it with a scaled painter on an image of its own. Each step hands its
 * error back before the next one uses the result.
 */
#include "print_page/page_render.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kova::print_page {

using platform::HResultError;

namespace {

HResultError print_invalid_argument() { return HResultError::from_code(platform::kEInvalidArg); }

// `!(r >= 1)` catches NaN as well as zero, and the upper limit is tested before the cast because
// converting a double beyond int's range is undefined.
int print_pixels_of(double v) {
  const double r = std::round(v);
  if (!(r >= 1)) return 1;
  return r >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(r);
}

}  // namespace

double drawing_dpi(uint32_t dpi_x, uint32_t dpi_y) {
  const double dpi = std::max(dpi_x, dpi_y);
  if (dpi < 97) return 96;
  return std::min(dpi, 300.0);
}

platform::PrintResult<QSizeF> pdf_page_size(const PdfFile& pdf, int page) {
  if (page < 1 || page > pdf.page_count()) return print_invalid_argument();
  const QSizeF points = pdf.page_point_size(page - 1);
  return QSizeF(points.width() * 96.0 / 72.0, points.height() * 96.0 / 72.0);
}

platform::PrintResult<PagePlacement> place_page(QSizeF size, const PageDescription& d, double dpi) {
  const double w = size.width(), h = size.height();
  // The `!(x > 0)` form refuses NaN along with zero and negatives, so the divisions below have
  // positive divisors.
  if (!(w > 0) || !(h > 0) || !(d.imageable.width() > 0) || !(d.imageable.height() > 0) || !(dpi > 0))
    return print_invalid_argument();
  const double s = std::min(d.imageable.height() / h, d.imageable.width() / w);
  const double fw = w * s, fh = h * s;
  PagePlacement out;
  out.target = QRectF(d.imageable.x() + (d.imageable.width() - fw) * 0.5,
                      d.imageable.y() + (d.imageable.height() - fh) * 0.5, fw, fh);
  // A page of 816 x 1056 in an area of 794 x 1123 gets s = 0.973 and a target of 794 x 1027.5,
  // starting 47.7 down. At 300 DPI k is min(3.125, 3.414), which gives a bitmap of 2481 x 3211.
  const double k = std::min(dpi / 96.0, kPrintBitmapCap / std::max(fw, fh));
  out.bitmap = QSize(print_pixels_of(fw * k), print_pixels_of(fh * k));
  return out;
}

platform::PrintResult<void> draw_pdf_page(PdfFile& pdf, QPainter& painter, int page, const PageDescription& d,
                                          double dpi) {
  auto size = pdf_page_size(pdf, page);
  if (!size) return std::move(size).error();
  auto placed = place_page(*size, d, dpi);
  if (!placed) return std::move(placed).error();
  QImage bitmap = pdf.render(page - 1, placed->bitmap);
  if (bitmap.isNull()) return HResultError::from_code(platform::kEFail);
  // Painting starts once the bitmap exists, so a failure above leaves the painter untouched. The
  // white covers the margins outside the imageable area too.
  painter.fillRect(QRectF(0, 0, d.width, d.height), Qt::white);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter.drawImage(placed->target, bitmap);
  return {};
}

platform::PrintResult<double> preview_scale(const PageDescription& d, float width, float height) {
  if (!(d.width > 0) || !(d.height > 0)) return print_invalid_argument();
  const double fit = std::min(double(width) / d.width, double(height) / d.height);
  // The cap is applied last and beats the minimum: a side of 30000 gives 0.068, not 0.1. An empty
  // box falls back to 0.1.
  return std::min(kPreviewBitmapCap / std::max(d.width, d.height), std::max(fit, kPreviewMinScale));
}

platform::PrintResult<PreviewPage> render_preview_page(PdfFile& pdf, int page, const PageDescription& d,
                                                       float width, float height) {
  auto e = preview_scale(d, width, height);
  if (!e) return std::move(e).error();
  PreviewPage out;
  // With this DPI the page bitmap gets about one pixel per preview pixel, as the painter is scaled
  // by the same factor.
  out.dpi = 96.0 * *e;
  out.image = QImage(print_pixels_of(d.width * *e), print_pixels_of(d.height * *e), QImage::Format_ARGB32_Premultiplied);
  if (out.image.isNull()) return HResultError::from_code(platform::kEFail);
  const int per_metre = static_cast<int>(std::lround(out.dpi / 0.0254));
  out.image.setDotsPerMeterX(per_metre);
  out.image.setDotsPerMeterY(per_metre);
  out.image.fill(Qt::white);
  QPainter painter(&out.image);
  painter.scale(*e, *e);
  if (auto drawn = draw_pdf_page(pdf, painter, page, d, out.dpi); !drawn) return std::move(drawn).error();
  // The result is built from `out` while the painter is still in scope, so painting on the image
  // has to end first.
  painter.end();
  return out;
}

}  // namespace kova::print_page
