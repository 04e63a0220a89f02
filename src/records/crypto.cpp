/*
 * Forwards each call through one table of function pointers and hands libcrypto's result back
 * unchanged. The first call of any wrapper fills the table by way of library() and open_library();
 * a missing symbol ends the process, so wrappers need no test for an empty slot. The OpenSSL
 * headers supply types only, and calling one of their functions directly here would bring back the
 * link dependency. A new function needs a slot, a bind line and a wrapper.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include "records/crypto.h"

#include <dlfcn.h>
#include <openssl/opensslv.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace kova::records::crypto {

namespace {

#define KOVA_CRYPTO_TEXT(x) #x
// The second macro is needed because # does not expand its argument: a version of 3 gives
// "libcrypto.so.3", while #v here would give the macro's name.
#define KOVA_CRYPTO_SONAME(v) "libcrypto.so." KOVA_CRYPTO_TEXT(v)

// decltype does not evaluate its operand, so these slots take the exact signatures without
// referring to the symbols.
struct Library {
  decltype(&::EVP_MD_CTX_new) md_ctx_new;
  decltype(&::EVP_MD_CTX_free) md_ctx_free;
  decltype(&::EVP_sha256) sha256_md;
  decltype(&::EVP_DigestInit_ex) digest_init;
  decltype(&::EVP_DigestUpdate) digest_update;
  decltype(&::EVP_DigestFinal_ex) digest_final;
  decltype(&::EVP_DigestVerifyInit) digest_verify_init;
  decltype(&::EVP_DigestVerify) digest_verify;
  decltype(&::EVP_PKEY_new_raw_public_key) new_raw_public_key;
  decltype(&::EVP_PKEY_free) pkey_free;
  decltype(&::SHA256_Init) sha256_init;
  decltype(&::SHA256_Update) sha256_update;
  decltype(&::SHA256_Final) sha256_final;
};

// dlerror() may return null, hence the fallback text. _Exit runs no destructors or exit handlers
// and need not flush streams, so stderr is flushed first.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "%s: %s\n", KOVA_CRYPTO_SONAME(OPENSSL_SHLIB_VERSION), what ? what : "cannot be opened");
  std::fflush(stderr);
  std::_Exit(127);
}

// F comes from the slot, so nothing checks that the name belongs to it; a mismatched pair would
// compile and call the wrong function.
template <class F>
void bind(void* handle, F& slot, const char* name) {
  void* symbol = dlsym(handle, name);
  if (!symbol) fail(dlerror());
  slot = reinterpret_cast<F>(symbol);
}

Library open_library() {
  // RTLD_NOW resolves the library's own symbols here, so a broken one fails now and not in a later
  // call. RTLD_LOCAL keeps its symbols out of later lookups by other libraries.
  void* handle = dlopen(KOVA_CRYPTO_SONAME(OPENSSL_SHLIB_VERSION), RTLD_NOW | RTLD_LOCAL);
  if (!handle) fail(dlerror());
  Library l{};
  bind(handle, l.md_ctx_new, "EVP_MD_CTX_new");
  bind(handle, l.md_ctx_free, "EVP_MD_CTX_free");
  bind(handle, l.sha256_md, "EVP_sha256");
  bind(handle, l.digest_init, "EVP_DigestInit_ex");
  bind(handle, l.digest_update, "EVP_DigestUpdate");
  bind(handle, l.digest_final, "EVP_DigestFinal_ex");
  bind(handle, l.digest_verify_init, "EVP_DigestVerifyInit");
  bind(handle, l.digest_verify, "EVP_DigestVerify");
  bind(handle, l.new_raw_public_key, "EVP_PKEY_new_raw_public_key");
  bind(handle, l.pkey_free, "EVP_PKEY_free");
  bind(handle, l.sha256_init, "SHA256_Init");
  bind(handle, l.sha256_update, "SHA256_Update");
  bind(handle, l.sha256_final, "SHA256_Final");
  return l;  // the handle stays open for the process
}

const Library& library() {
  // Initialised once; threads that arrive during the first call wait for it.
  static const Library l = open_library();
  return l;
}

}  // namespace

EVP_MD_CTX* md_ctx_new() { return library().md_ctx_new(); }
void md_ctx_free(EVP_MD_CTX* ctx) { library().md_ctx_free(ctx); }
const EVP_MD* sha256_md() { return library().sha256_md(); }
int digest_init(EVP_MD_CTX* ctx, const EVP_MD* type) { return library().digest_init(ctx, type, nullptr); }
int digest_update(EVP_MD_CTX* ctx, const void* data, std::size_t size) {
  return library().digest_update(ctx, data, size);
}
int digest_final(EVP_MD_CTX* ctx, unsigned char* out, unsigned int* size) {
  return library().digest_final(ctx, out, size);
}
int digest_verify_init(EVP_MD_CTX* ctx, EVP_PKEY* key) {
  // The null digest leaves the choice to the key's algorithm; Ed25519, for one, accepts no other
  // value.
  return library().digest_verify_init(ctx, nullptr, nullptr, nullptr, key);
}
// Only 1 means a valid signature. Failures can be negative, so a plain truth test would accept
// them.
int digest_verify(EVP_MD_CTX* ctx, const unsigned char* signature, std::size_t signature_size,
                  const unsigned char* data, std::size_t size) {
  return library().digest_verify(ctx, signature, signature_size, data, size);
}
// Null on failure; otherwise the caller owns the key and releases it with pkey_free().
EVP_PKEY* new_raw_public_key(int type, const unsigned char* key, std::size_t size) {
  return library().new_raw_public_key(type, nullptr, key, size);
}
void pkey_free(EVP_PKEY* key) { library().pkey_free(key); }
int sha256_init(SHA256state_st* ctx) { return library().sha256_init(ctx); }
int sha256_update(SHA256state_st* ctx, const void* data, std::size_t size) {
  return library().sha256_update(ctx, data, size);
}
int sha256_final(unsigned char* out, SHA256state_st* ctx) { return library().sha256_final(out, ctx); }

}  // namespace kova::records::crypto
