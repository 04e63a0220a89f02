// libcrypto's digest and signature functions, through the library opened on their first use:
// linked, its loading and relocation came before main() on every start, though nothing the
// first window shows needs it. A library that cannot be opened ends the process with the
// loader's message, as an unresolved library did before.
//
//   EVP_MD_CTX* ctx = crypto::md_ctx_new();
//   crypto::digest_init(ctx, crypto::sha256_md());
#pragma once

#include <openssl/evp.h>

#include <cstddef>

struct SHA256state_st;

namespace kova::records::crypto {

EVP_MD_CTX* md_ctx_new();
void md_ctx_free(EVP_MD_CTX* ctx);
const EVP_MD* sha256_md();
int digest_init(EVP_MD_CTX* ctx, const EVP_MD* type);
int digest_update(EVP_MD_CTX* ctx, const void* data, std::size_t size);
int digest_final(EVP_MD_CTX* ctx, unsigned char* out, unsigned int* size);
int digest_verify_init(EVP_MD_CTX* ctx, EVP_PKEY* key);
int digest_verify(EVP_MD_CTX* ctx, const unsigned char* signature, std::size_t signature_size,
                  const unsigned char* data, std::size_t size);
EVP_PKEY* new_raw_public_key(int type, const unsigned char* key, std::size_t size);
void pkey_free(EVP_PKEY* key);

// The plain SHA-256 functions (no per-digest fetch of an implementation).
int sha256_init(SHA256state_st* ctx);
int sha256_update(SHA256state_st* ctx, const void* data, std::size_t size);
int sha256_final(unsigned char* out, SHA256state_st* ctx);

}  // namespace kova::records::crypto
