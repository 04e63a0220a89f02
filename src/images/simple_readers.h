// Readers for the formats Qt has no codec for: QOI, Farbfeld, Radiance HDR (RGBE, run-length
// or flat) and OpenEXR (through the OpenEXR library). The header is read first so the budgets
// apply before any pixel is decoded.
#pragma once

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <optional>

namespace kova::images {

struct SimpleHeader {
  int64_t width = 0;
  int64_t height = 0;
  int64_t bytes_per_pixel = 4;  // of the buffer the decoder fills
  int64_t data_offset = 0;      // where the pixel data begins (HDR)
};

enum class SimpleFormat { Qoi, Farbfeld, Hdr, Exr };

// Nothing when the header is malformed or truncated.
std::optional<SimpleHeader> read_simple_header(SimpleFormat format, const QByteArray& bytes);
// A straight-alpha ARGB32 image, or a null image when the data is damaged or truncated. An EXR
// whose buffer cannot be allocated also gives a null image.
QImage decode_simple(SimpleFormat format, const QByteArray& bytes, const SimpleHeader& header);

// A float sample as 8 bits: clamped to [0, 1], scaled, rounded; no transfer curve, as other
// viewers convert these formats.
uint8_t unit_byte(float linear);

std::optional<SimpleHeader> read_exr_header(const QByteArray& bytes);
QImage decode_exr(const QByteArray& bytes, const SimpleHeader& header);

}  // namespace kova::images
