// SHA-256 digests: of bytes held at once, in hexadecimal, or of bytes fed in pieces.
//
//   records::sha256_hex("abc");   // "ba7816bf..."
//   records::Sha256Stream s; s.update(a); s.update(b); auto d = s.finish();
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kova::records {

// SHA-256 of bytes, and its lower-case hexadecimal form.
std::array<uint8_t, 32> sha256(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

// SHA-256 of bytes fed in pieces, for inputs too large to hold at once.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  void update(std::string_view bytes);
  // The digest of everything fed; the stream starts over afterwards.
  std::array<uint8_t, 32> finish();

 private:
  void* ctx_;
};

}  // namespace kova::records
