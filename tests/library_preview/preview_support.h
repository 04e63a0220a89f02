// Shared pieces of the preview tests: a style that does not depend on the machine's theme
// or fonts, PNG fixtures, and reading a page's SVG back with Qt's XML reader.
#pragma once

#include <QBuffer>
#include <QImage>
#include <QXmlStreamReader>

#include <string>
#include <vector>

#include "library/thumbnail.h"

namespace kova::test {

inline thumbnail::PreviewStyle fixed_style(const char* language = "en-US") {
  thumbnail::PreviewStyle s;
  s.ui_font = "Noto Sans";
  s.document_font = "Noto Serif";
  s.language = language;
  s.background = 0xfffffe;
  s.text = 0x111111;
  s.heading = 0x222222;
  s.muted = 0x333333;
  s.rule = 0x444444;
  s.quote_background = 0x555555;
  s.quote_text = 0x666666;
  s.quote_bar = 0x777777;
  s.code_background = 0x888888;
  s.code_text = 0x999999;
  s.table_header_background = 0xaaaaaa;
  s.table_border = 0xbbbbbb;
  s.link = 0x0000cc;
  s.accent_tint = 0xdddddd;
  s.inline_code = 0x00cc00;
  return s;
}

inline std::string png_bytes(int w, int h, QColor color) {
  QImage img(w, h, QImage::Format_RGBA8888);
  img.fill(color);
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  return out.toStdString();
}

// Every element's name, and the text of each <text> element (its tspans joined).
struct SvgRead {
  bool ok = false;
  std::vector<std::string> elements;
  std::vector<std::string> texts;
};
inline SvgRead read_svg(const std::string& svg) {
  SvgRead out;
  QXmlStreamReader xml(QByteArray::fromStdString(svg));
  std::string* text = nullptr;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      out.elements.push_back(xml.name().toString().toStdString());
      if (xml.name() == u"text") {
        out.texts.emplace_back();
        text = &out.texts.back();
      }
    } else if (xml.isEndElement() && xml.name() == u"text") {
      text = nullptr;
    } else if (xml.isCharacters() && text) {
      *text += xml.text().toString().toStdString();
    }
  }
  out.ok = !xml.hasError();
  return out;
}

inline std::size_t count_of(const std::vector<std::string>& v, const std::string& x) {
  return static_cast<std::size_t>(std::count(v.begin(), v.end(), x));
}

// The straight RGBA pixel at (x, y).
inline std::uint32_t pixel(const thumbnail::PreviewBitmap& b, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &b.pixels[(static_cast<std::size_t>(y) * b.width + x) * 4];
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

}  // namespace kova::test
