// SipHash-1-3 with a zero key, fed incrementally: the in-process keys of cached
// layouts and highlight results (never stored, never compared across processes).
//
//   kova::SipHasher13 h;
//   h.write(text.data(), text.size());
//   h.put(uint8_t{0xFF});
//   uint64_t key = h.finish();
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kova {

class SipHasher13 {
 public:
  void write(const void* data, size_t len) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < len; ++i) {
      tail_ |= static_cast<uint64_t>(bytes[i]) << (8 * ntail_);
      if (++ntail_ == 8) {
        compress(tail_);
        tail_ = 0;
        ntail_ = 0;
      }
    }
    length_ += len;
  }
  // The bytes of a trivially copyable value.
  template <typename T>
  void put(const T& v) { write(&v, sizeof v); }
  void put_bytes(std::string_view s) { write(s.data(), s.size()); }
  uint64_t finish() const {
    SipHasher13 h = *this;
    h.compress(h.tail_ | (static_cast<uint64_t>(h.length_ & 0xFF) << 56));
    h.v2_ ^= 0xFF;
    for (int i = 0; i < 3; ++i) h.round();
    return h.v0_ ^ h.v1_ ^ h.v2_ ^ h.v3_;
  }

 private:
  static uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  void round() {
    v0_ += v1_; v1_ = rotl(v1_, 13); v1_ ^= v0_; v0_ = rotl(v0_, 32);
    v2_ += v3_; v3_ = rotl(v3_, 16); v3_ ^= v2_;
    v0_ += v3_; v3_ = rotl(v3_, 21); v3_ ^= v0_;
    v2_ += v1_; v1_ = rotl(v1_, 17); v1_ ^= v2_; v2_ = rotl(v2_, 32);
  }
  void compress(uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }
  uint64_t v0_ = 0x736f6d6570736575ULL, v1_ = 0x646f72616e646f6dULL, v2_ = 0x6c7967656e657261ULL,
           v3_ = 0x7465646279746573ULL;
  uint64_t tail_ = 0;
  size_t ntail_ = 0;
  uint64_t length_ = 0;
};

}  // namespace kova
