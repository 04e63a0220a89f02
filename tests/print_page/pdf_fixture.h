// Small PDFs for the print tests: pages of given point sizes, each filled black, and a
// well-formed PDF without any page.
#pragma once

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kova::test {

// Writes one black page per size, in order. The list must hold at least one size, because the
// first sets the layout before the painter starts on page one.
inline void write_black_pages(const std::filesystem::path& path, const std::vector<QSizeF>& points) {
  QPdfWriter writer(QString::fromStdString(path.string()));
  // At 72 DPI one painter unit is one point, so the sizes serve directly as the rectangle to fill.
  writer.setResolution(72);
  auto layout_of = [](QSizeF s) {
    return QPageLayout(QPageSize(s, QPageSize::Point), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
  };
  writer.setPageLayout(layout_of(points.front()));
  QPainter painter(&writer);
  for (size_t i = 0; i < points.size(); ++i) {
    if (i) {
      // A new layout applies from the next page on, so it has to be set before newPage.
      writer.setPageLayout(layout_of(points[i]));
      writer.newPage();
    }
    painter.fillRect(QRectF(0, 0, points[i].width(), points[i].height()), Qt::black);
  }
  painter.end();
}

inline void write_pageless_pdf(const std::filesystem::path& path) {
  std::string body = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (const char* object : {"1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n",
                             "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n"}) {
    // The xref table needs the byte position of each object, taken just before the object is
    // appended. The first is 9, the length of the header line.
    offsets.push_back(body.size());
    body += object;
  }
  const size_t xref = body.size();
  std::ostringstream table;
  table << "xref\n0 3\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    table << line;
  }
  table << "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" << xref << "\n%%EOF\n";
  body += table.str();
  // Binary mode keeps line ends as they are; a translated one would shift the recorded offsets.
  std::ofstream(path, std::ios::binary) << body;
}

}  // namespace kova::test
