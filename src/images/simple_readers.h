// Readers for the small formats Qt has no codec for: QOI and Farbfeld. The header is read
// first so the budgets apply before any pixel is decoded.
#pragma once

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <optional>

namespace kova::images {

struct SimpleHeader {
  int64_t width = 0;
  int64_t height = 0;
  int64_t bytes_per_pixel = 4;  // of the decoder's natural output
};

enum class SimpleFormat { Qoi, Farbfeld };

// Nothing when the header is malformed or truncated.
std::optional<SimpleHeader> read_simple_header(SimpleFormat format, const QByteArray& bytes);
// A straight-alpha ARGB32 image, or a null image when the data is damaged or truncated.
QImage decode_simple(SimpleFormat format, const QByteArray& bytes, const SimpleHeader& header);

}  // namespace kova::images
