#include "images/simple_readers.h"

#include <array>

namespace kova::images {

namespace {

uint32_t be32(const QByteArray& b, qsizetype at) {
  auto u = [&](qsizetype i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])); };
  return (u(0) << 24) | (u(1) << 16) | (u(2) << 8) | u(3);
}

struct Px {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

QImage decode_qoi(const QByteArray& bytes, const SimpleHeader& h) {
  QImage image(static_cast<int>(h.width), static_cast<int>(h.height), QImage::Format_ARGB32);
  if (image.isNull()) return {};
  std::array<Px, 64> index{};
  Px px;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype end = bytes.size();
  qsizetype at = 14;
  int64_t run = 0;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (run > 0) {
        --run;
      } else {
        if (at >= end) return {};
        const unsigned char op = data[at++];
        if (op == 0xFE || op == 0xFF) {
          const qsizetype n = op == 0xFE ? 3 : 4;
          if (at + n > end) return {};
          px.r = data[at];
          px.g = data[at + 1];
          px.b = data[at + 2];
          if (n == 4) px.a = data[at + 3];
          at += n;
        } else if ((op >> 6) == 0) {
          px = index[op & 0x3F];
        } else if ((op >> 6) == 1) {
          px.r = static_cast<uint8_t>(px.r + ((op >> 4) & 3) - 2);
          px.g = static_cast<uint8_t>(px.g + ((op >> 2) & 3) - 2);
          px.b = static_cast<uint8_t>(px.b + (op & 3) - 2);
        } else if ((op >> 6) == 2) {
          if (at >= end) return {};
          const unsigned char next = data[at++];
          const int dg = (op & 0x3F) - 32;
          px.r = static_cast<uint8_t>(px.r + dg + ((next >> 4) & 0x0F) - 8);
          px.g = static_cast<uint8_t>(px.g + dg);
          px.b = static_cast<uint8_t>(px.b + dg + (next & 0x0F) - 8);
        } else {
          run = op & 0x3F;  // this pixel and `run` more
        }
        index[(px.r * 3 + px.g * 5 + px.b * 7 + px.a * 11) % 64] = px;
      }
      line[x] = qRgba(px.r, px.g, px.b, px.a);
    }
  }
  return image;
}

QImage decode_farbfeld(const QByteArray& bytes, const SimpleHeader& h) {
  if (bytes.size() - 16 < h.width * h.height * 8) return {};
  QImage image(static_cast<int>(h.width), static_cast<int>(h.height), QImage::Format_ARGB32);
  if (image.isNull()) return {};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + 16;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x, p += 8) line[x] = qRgba(p[0], p[2], p[4], p[6]);  // high bytes
  }
  return image;
}

}  // namespace

std::optional<SimpleHeader> read_simple_header(SimpleFormat format, const QByteArray& bytes) {
  SimpleHeader h;
  if (format == SimpleFormat::Qoi) {
    if (bytes.size() < 14 || !bytes.startsWith("qoif")) return std::nullopt;
    const auto channels = static_cast<unsigned char>(bytes[12]);
    if (channels != 3 && channels != 4) return std::nullopt;
    h.width = be32(bytes, 4);
    h.height = be32(bytes, 8);
    h.bytes_per_pixel = channels;
  } else {
    if (bytes.size() < 16 || !bytes.startsWith("farbfeld")) return std::nullopt;
    h.width = be32(bytes, 8);
    h.height = be32(bytes, 12);
    h.bytes_per_pixel = 8;
  }
  return h;
}

QImage decode_simple(SimpleFormat format, const QByteArray& bytes, const SimpleHeader& header) {
  return format == SimpleFormat::Qoi ? decode_qoi(bytes, header) : decode_farbfeld(bytes, header);
}

}  // namespace kova::images
