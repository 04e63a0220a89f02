// The SVG text after any byte-order marks and leading blank space (shared by the path choice
// and the SVG reader, which must see the same text).
#pragma once

#include <QByteArray>

namespace kova::images {
QByteArray strip_svg_lead(const QByteArray& bytes);
}  // namespace kova::images
