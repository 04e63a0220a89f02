// One page of a PDF turned into pixels, for printing and for previews. Sizes are device-
// independent pixels (1/96 inch); a PDF point is 96/72 of them. The page is fitted into the
// imageable rectangle and centred; its bitmap is capped so that a huge DPI cannot exhaust
// memory.
//
//   auto pdf = open_pdf_reader(); pdf->load("document.pdf");
//   PageDescription page{794, 1123, QRectF(0, 0, 794, 1123)};
//   painter.scale(printer.resolution() / 96.0, printer.resolution() / 96.0);  // DIPs
//   auto drawn = print_page::draw_pdf_page(*pdf, painter, 1, page, drawing_dpi(600, 600));
#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <cstdint>

#include "platform/print.h"
#include "print_page/pdf_file.h"

class QPainter;

namespace kova::print_page {

inline constexpr double kPrintBitmapCap = 3508;    // longer side of a printed page's bitmap
inline constexpr double kPreviewBitmapCap = 2048;  // longer side of a preview bitmap
inline constexpr double kPreviewMinScale = 0.1;

// A page as the print system describes it: its size and its imageable rectangle.
struct PageDescription {
  float width = 0;
  float height = 0;
  QRectF imageable;
};

// The DPI printed pages are drawn at: the larger of the two, below 97 taken as 96, at most 300.
double drawing_dpi(uint32_t dpi_x, uint32_t dpi_y);

// Page `page` (1-based) of the document in DIPs; E_INVALIDARG for a page it does not have.
platform::PrintResult<QSizeF> pdf_page_size(const PdfFile& pdf, int page);

// Where a page of `size` lands in `description` and the pixel size of its bitmap at `dpi`.
struct PagePlacement {
  QRectF target;
  QSize bitmap;
};
platform::PrintResult<PagePlacement> place_page(QSizeF size, const PageDescription& description, double dpi);

// Clears the painter's page to white and draws the page into its fitted rectangle. The
// painter's units are DIPs.
platform::PrintResult<void> draw_pdf_page(PdfFile& pdf, QPainter& painter, int page,
                                          const PageDescription& description, double dpi);

struct PreviewPage {
  QImage image;
  double dpi = 96;
};
// The scale of a preview of a page of `description` shown in a box of `width` x `height`.
platform::PrintResult<double> preview_scale(const PageDescription& description, float width, float height);
// A bitmap of the page for a preview box of `width` x `height` DIPs.
platform::PrintResult<PreviewPage> render_preview_page(PdfFile& pdf, int page, const PageDescription& description,
                                                       float width, float height);

}  // namespace kova::print_page
