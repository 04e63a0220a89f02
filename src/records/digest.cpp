#include "records/digest.h"

// The digest stream hashes many short inputs (one per block of a statistics tape), where the
// EVP layer's per-digest set-up costs more than the hashing; the plain SHA-256 functions give
// the same digest without it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include "records/crypto.h"

namespace kova::records {

std::array<uint8_t, 32> sha256(std::string_view bytes) {
  // SHA256() fetches its implementation on every call; the context functions do not.
  std::array<uint8_t, 32> out{};
  SHA256_CTX ctx;
  crypto::sha256_init(&ctx);
  crypto::sha256_update(&ctx, bytes.data(), bytes.size());
  crypto::sha256_final(out.data(), &ctx);
  return out;
}

Sha256Stream::Sha256Stream() : ctx_(new SHA256_CTX) { crypto::sha256_init(static_cast<SHA256_CTX*>(ctx_)); }

Sha256Stream::~Sha256Stream() { delete static_cast<SHA256_CTX*>(ctx_); }

void Sha256Stream::update(std::string_view bytes) { crypto::sha256_update(static_cast<SHA256_CTX*>(ctx_), bytes.data(), bytes.size()); }

std::array<uint8_t, 32> Sha256Stream::finish() {
  std::array<uint8_t, 32> out{};
  auto* ctx = static_cast<SHA256_CTX*>(ctx_);
  crypto::sha256_final(out.data(), ctx);
  crypto::sha256_init(ctx);
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (uint8_t b : sha256(bytes)) {
    out += hex[b >> 4];
    out += hex[b & 0xF];
  }
  return out;
}

}  // namespace kova::records
