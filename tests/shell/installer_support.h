// A release server on the loopback interface for the update download tests: the official source
// under /{owner}/… and the mirror under /mirror/…, each serving the update file and its signature
// as the test says, and a key pair of the test's own to sign with.
#pragma once

#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "loopback_server.h"
#include "shell/installer.h"

namespace kova::test {

inline std::string key_of(const LocalizedMessage& m) { return std::string(m.key()); }
// The free text of an "app.raw" message.
inline std::string raw_text(const LocalizedMessage& m) {
  for (const auto& a : m.args())
    if (a.name == "value") return a.value;
  return {};
}

class SigningKey {
 public:
  SigningKey() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key_);
    EVP_PKEY_CTX_free(ctx);
    std::size_t len = 32;
    public_.resize(32);
    EVP_PKEY_get_raw_public_key(key_, reinterpret_cast<unsigned char*>(public_.data()), &len);
  }
  ~SigningKey() { EVP_PKEY_free(key_); }
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;
  const std::string& public_key() const { return public_; }
  std::string public_hex() const {
    std::string out;
    static const char* d = "0123456789abcdef";
    for (unsigned char c : public_) {
      out += d[c >> 4];
      out += d[c & 15];
    }
    return out;
  }
  std::string sign(const std::string& message) const {
    std::string out(64, '\0');
    std::size_t len = 64;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return out;
  }

 private:
  EVP_PKEY* key_ = nullptr;
  std::string public_;
};

inline std::array<std::uint8_t, 32> sha256_of(const std::string& bytes) {
  std::array<std::uint8_t, 32> out{};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_sha256(), nullptr);
  return out;
}

// Bytes that differ from position to position, so a shifted or changed byte shows.
inline std::string payload(std::size_t size) {
  std::string s(size, '\0');
  std::uint32_t x = 12345;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// A head with no declared length: the body ends when the connection closes.
inline std::string unsized_answer(int status, std::string_view body) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nConnection: close\r\n\r\n" + std::string(body);
}

class ReleaseServer {
 public:
  // Answers one request of a source: whether it came through the mirror, whether it asks for
  // the signature, and the request.
  using Answer = std::function<void(int fd, bool mirror, bool signature, const Request& r)>;

  explicit ReleaseServer(std::string version = "0.8.0", std::size_t size = 300'000)
      : server_([this](int fd, const Request& r) { serve(fd, r); }) {
    const std::string origin = "http://127.0.0.1:" + std::to_string(server_.port());
    source.api = origin;
    source.web = origin;
    source.owner = "kova-app";
    source.mirror = origin + "/mirror/";
    source.mirror_id = "kova-mirror";
    source.assets = {origin};
    bytes = payload(size);
    target.version = version;
    target.asset_name = installer::asset_name(version);
    target.url = origin + "/kova-app/kova/releases/download/v" + version + "/" + target.asset_name;
    target.signature_url = target.url + ".sig";
    target.size = bytes.size();
    target.sha256 = sha256_of(bytes);
    signature = key.sign(installer::signed_message(target.asset_name, version, target.sha256));
    answer = [this](int fd, bool, bool sig, const Request&) { send_all(fd, http_answer(200, sig ? signature : bytes)); };
  }

  installer::DownloadOptions options() const {
    installer::DownloadOptions o;
    o.source = source;
    o.version = "0.7.3";
    o.public_key = key.public_key();
    o.stall = std::chrono::milliseconds(8'000);
    return o;
  }

  // Waits without answering until the test ends.
  void hang() const {
    while (!server_.stopping() && !release_hung) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  int requests_to(bool mirror) const {
    int n = 0;
    for (const auto& r : server_.requests()) n += r.target.starts_with("/mirror/") == mirror;
    return n;
  }
  std::vector<Request> requests() const { return server_.requests(); }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

  SigningKey key;
  updates::UpdateSource source;
  installer::InstallTarget target;
  std::string bytes;
  std::string signature;
  Answer answer;
  std::atomic<bool> release_hung{false};

 private:
  void serve(int fd, const Request& r) {
    const bool mirror = r.target.starts_with("/mirror/");
    const bool sig = r.target.ends_with(".sig");
    answer(fd, mirror, sig, r);
  }
  LoopbackServer server_;
};

}  // namespace kova::test
