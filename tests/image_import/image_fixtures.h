// The committed ImageMagick images, PNG headers rewritten to large sizes (the checks read only
// the header), and SHA-256 in hex.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <openssl/evp.h>

namespace kova::image_import {

inline std::string fixture(const std::string& name) {
  std::ifstream in(std::string(KOVA_IMAGE_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline uint32_t crc32(const unsigned char* p, std::size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

inline void put_be32(std::string& s, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

// The fixture PNG with its IHDR width and height replaced (and the chunk's CRC recomputed).
inline std::string png_with_size(const std::string& name, uint32_t width, uint32_t height) {
  std::string png = fixture(name);
  put_be32(png, 16, width);
  put_be32(png, 20, height);
  put_be32(png, 29, crc32(reinterpret_cast<const unsigned char*>(png.data()) + 12, 17));
  return png;
}

template <class Bytes>
std::string hex(const Bytes& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

inline std::string sha256_hex(const std::string& bytes) {
  std::array<unsigned char, 32> d{};
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), d.data(), &n, EVP_sha256(), nullptr);
  return hex(d);
}

}  // namespace kova::image_import
