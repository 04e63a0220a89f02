/*
 * Reads the headers and pixels of a few simple image formats into 32-bit QImages.
 * read_simple_header checks the signature and reports the size, and decode_simple then takes the
 * same bytes with that header. EXR goes to its own pair of functions, while QOI, farbfeld and
 * Radiance HDR are decoded here row by row. Damaged or truncated pixel data that a decoder detects
 * gives a null image, not a partial one.
 */
#include "images/simple_readers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace kova::images {

namespace {

// Big-endian: 00 00 01 2C gives 300. The step through unsigned char keeps bytes from 0x80 up from
// being sign-extended. The caller must make sure that four bytes exist at `at`.
uint32_t be32(const QByteArray& b, qsizetype at) {
  auto u = [&](qsizetype i) { return static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])); };
  return (u(0) << 24) | (u(1) << 16) | (u(2) << 8) | u(3);
}

// The defaults, opaque black, are the pixel that QOI decoding starts from.
struct Px {
  uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Each pixel comes from the previous one, from a table of 64 recent colours or from literal bytes.
// `px`, `index` and `run` carry over from row to row, so a run may cross the end of a line.
QImage decode_qoi(const QByteArray& bytes, const SimpleHeader& h) {
  QImage image(static_cast<int>(h.width), static_cast<int>(h.height), QImage::Format_ARGB32);
  if (image.isNull()) return {};
  // The table starts with zeroes, alpha included, as the format requires; Px's own default would
  // make the slots opaque.
  std::array<Px, 64> index{};
  Px px;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype end = bytes.size();
  // Pixel data follows the 14-byte header.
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
        // The two full-byte codes are tested first, because their top bits are also those of a
        // run.
        if (op == 0xFE || op == 0xFF) {
          const qsizetype n = op == 0xFE ? 3 : 4;
          if (at + n > end) return {};
          px.r = data[at];
          px.g = data[at + 1];
          px.b = data[at + 2];
          // The three-byte form leaves alpha as it was.
          if (n == 4) px.a = data[at + 3];
          at += n;
        } else if ((op >> 6) == 0) {
          px = index[op & 0x3F];
        } else if ((op >> 6) == 1) {
          // Two-bit differences are stored with a bias of 2, so they span -2 to 1. The cast wraps
          // modulo 256: 0 with a stored 1 becomes 255.
          px.r = static_cast<uint8_t>(px.r + ((op >> 4) & 3) - 2);
          px.g = static_cast<uint8_t>(px.g + ((op >> 2) & 3) - 2);
          px.b = static_cast<uint8_t>(px.b + (op & 3) - 2);
        } else if ((op >> 6) == 2) {
          if (at >= end) return {};
          const unsigned char next = data[at++];
          // Green's difference has a bias of 32; red and blue add their own, with a bias of 8, to
          // it. With a green difference of 5 and a red nibble of 10, red changes by 5 + 10 - 8 =
          // 7.
          const int dg = (op & 0x3F) - 32;
          px.r = static_cast<uint8_t>(px.r + dg + ((next >> 4) & 0x0F) - 8);
          px.g = static_cast<uint8_t>(px.g + dg);
          px.b = static_cast<uint8_t>(px.b + dg + (next & 0x0F) - 8);
        } else {
          run = op & 0x3F;  // this pixel and `run` more
        }
        // The slot is computed from the colour, as the encoder does. Opaque black lands in (255 *
        // 11) % 64 = 53.
        index[(px.r * 3 + px.g * 5 + px.b * 7 + px.a * 11) % 64] = px;
      }
      line[x] = qRgba(px.r, px.g, px.b, px.a);
    }
  }
  return image;
}

// Pixels start after the 16-byte header and take 8 bytes: four big-endian 16-bit channels. A 2 x 2
// image therefore needs 32 bytes of pixel data.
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

// Radiance header: "#?RADIANCE" or "#?RGBE", variable lines up to a blank one, then the
// resolution line. Only the usual orientation (rows top to bottom, "-Y h +X w") is read.
std::optional<SimpleHeader> read_hdr_header(const QByteArray& bytes) {
  const std::string_view text(bytes.constData(), static_cast<size_t>(bytes.size()));
  size_t at = 0;
  // Returns the next line without its newline and moves `at` past it. An unterminated line counts
  // as missing, so a header cut short is refused.
  auto line = [&]() -> std::optional<std::string_view> {
    const size_t end = text.find('\n', at);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view l = text.substr(at, end - at);
    at = end + 1;
    return l;
  };
  auto first = line();
  if (!first || (*first != "#?RADIANCE" && *first != "#?RGBE")) return std::nullopt;
  for (;;) {
    auto l = line();
    if (!l) return std::nullopt;
    if (l->empty()) break;
    if (l->substr(0, 7) == "FORMAT=" && *l != "FORMAT=32-bit_rle_rgbe") return std::nullopt;  // XYZE
  }
  auto res = line();
  if (!res || res->substr(0, 3) != "-Y ") return std::nullopt;
  auto number = [](std::string_view s, int64_t& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The whole text must be a number: "480x" is refused for what is left over, "-5" for its sign.
    return ec == std::errc() && p == s.data() + s.size() && out >= 0;
  };
  const std::string_view rest = res->substr(3);
  // For "-Y 480 +X 640", `rest` is "480 +X 640": the height stands before the separator and the
  // width four characters after it starts.
  const size_t x = rest.find(" +X ");
  SimpleHeader h;
  if (x == std::string_view::npos || !number(rest.substr(0, x), h.height) || !number(rest.substr(x + 4), h.width))
    return std::nullopt;
  h.bytes_per_pixel = 4;
  // `at` is now just past the resolution line, where the first row begins.
  h.data_offset = static_cast<int64_t>(at);
  return h;
}

// Each row is first unpacked into `row` as four bytes per pixel, three mantissas and a shared
// exponent, and then converted to 8-bit colour.
QImage decode_hdr(const QByteArray& bytes, const SimpleHeader& h) {
  QImage image(static_cast<int>(h.width), static_cast<int>(h.height), QImage::Format_ARGB32);
  if (image.isNull()) return {};
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
  const size_t end = static_cast<size_t>(bytes.size());
  size_t at = static_cast<size_t>(h.data_offset);
  const int w = image.width();
  std::vector<unsigned char> row(static_cast<size_t>(w) * 4);
  for (int y = 0; y < image.height(); ++y) {
    // A run-length coded row opens with 2, 2 and the width in two bytes: for 300 they are 2, 2, 1,
    // 44. The choice is made anew for each row, so both layouts can occur in one file.
    const bool rle = w >= 8 && w < 32768 && at + 4 <= end && data[at] == 2 && data[at + 1] == 2 &&
                     ((data[at + 2] << 8) | data[at + 3]) == w;
    if (rle) {
      at += 4;
      // Each of the four components, run-length coded on its own.
      for (int c = 0; c < 4; ++c) {
        int x = 0;
        while (x < w) {
          if (at >= end) return {};
          int n = data[at++];
          // Above 128 the count is a repeat: 131 means the next byte three times. From 1 to 128 it
          // is that many literal bytes. A count that would pass the end of the row fails the
          // decode.
          if (n > 128) {
            n -= 128;
            if (at >= end || x + n > w) return {};
            const unsigned char v = data[at++];
            for (int i = 0; i < n; ++i) row[static_cast<size_t>(x++) * 4 + c] = v;
          } else {
            if (n == 0 || x + n > w || at + static_cast<size_t>(n) > end) return {};
            for (int i = 0; i < n; ++i) row[static_cast<size_t>(x++) * 4 + c] = data[at++];
          }
        }
      }
    } else {
      // Flat pixels, where (1, 1, 1, n) repeats the pixel before it.
      int x = 0;
      // Repeat markers in direct succession give a count byte by byte, lowest first: 5 and then 1
      // repeat 5 + (1 << 8) = 261 pixels. An ordinary pixel resets the shift.
      int shift = 0;
      while (x < w) {
        if (at + 4 > end) return {};
        const unsigned char* p = data + at;
        at += 4;
        if (p[0] == 1 && p[1] == 1 && p[2] == 1) {
          // A repeat needs an earlier pixel in this row, and a fourth marker in succession is
          // refused.
          if (x == 0 || shift > 16) return {};
          const int64_t n = static_cast<int64_t>(p[3]) << shift;
          if (x + n > w) return {};
          for (int64_t i = 0; i < n; ++i, ++x)
            std::copy_n(&row[static_cast<size_t>(x - 1) * 4], 4, &row[static_cast<size_t>(x) * 4]);
          shift += 8;
        } else {
          std::copy_n(p, 4, &row[static_cast<size_t>(x) * 4]);
          ++x;
          shift = 0;
        }
      }
    }
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = &row[static_cast<size_t>(x) * 4];
      // A zero exponent stands for black, whatever the mantissas hold.
      if (p[3] == 0) {
        line[x] = qRgb(0, 0, 0);
        continue;
      }
      // The exponent's bias of 128 and the mantissa's 8 fraction bits make 136. With exponent 129
      // the factor is 2^-7, so a mantissa of 64 gives 0.5 and one of 128 reaches full white.
      const float f = std::ldexp(1.0f, p[3] - 136);
      line[x] = qRgb(unit_byte(p[0] * f), unit_byte(p[1] * f), unit_byte(p[2] * f));
    }
  }
  return image;
}

}  // namespace

// Maps 0 to 1 onto 0 to 255, rounding to nearest: 0.5 gives 127.5 and so 128. Brighter values clip
// to 255.
uint8_t unit_byte(float value) {
  if (!(value > 0.0f)) return 0;  // negatives and NaN
  if (value >= 1.0f) return 255;
  return static_cast<uint8_t>(std::lround(value * 255.0f));
}

// Checks the length before reading fields at fixed offsets. For QOI and farbfeld data_offset keeps
// its default, as their decoders know where the pixels start.
std::optional<SimpleHeader> read_simple_header(SimpleFormat format, const QByteArray& bytes) {
  if (format == SimpleFormat::Hdr) return read_hdr_header(bytes);
  if (format == SimpleFormat::Exr) return read_exr_header(bytes);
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

// The header must come from read_simple_header for the same format and bytes, since the decoders
// take its sizes and offset from there.
QImage decode_simple(SimpleFormat format, const QByteArray& bytes, const SimpleHeader& header) {
  switch (format) {
    case SimpleFormat::Qoi:
      return decode_qoi(bytes, header);
    case SimpleFormat::Farbfeld:
      return decode_farbfeld(bytes, header);
    case SimpleFormat::Hdr:
      return decode_hdr(bytes, header);
    case SimpleFormat::Exr:
      return decode_exr(bytes, header);
  }
  return {};
}

}  // namespace kova::images
