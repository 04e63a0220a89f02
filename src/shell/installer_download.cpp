/*
 * Fetches a release file from one source into the cache and hands it back only once its size,
 * SHA-256 digest and signature match the target. download_from_source creates the file, download
 * fills it through perform_get and the libcurl callbacks, and a DigestFollower thread hashes it
 * through a second descriptor while it grows. verify_download then settles the digest and fetches
 * the signature with another perform_get. Threads share a DownloadControl, whose mutex guards its
 * state and whose wakers interrupt a transfer waiting on the network. Each failure carries a flag
 * telling whether another source could still succeed.
 */
#include "shell/installer_download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QUrl>

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <cerrno>
#include <system_error>

#include "platform/sys_error.h"
#include "records/crypto.h"

namespace kova::installer {

namespace crypto = records::crypto;

namespace {

// The flag `other` is true for faults of the source or its answer, such as a wrong size, and false
// for local ones, such as a failed write, which a second source would meet as well.
DownloadFailure failure(std::string_view key, bool other) { return {LocalizedMessage::make(key), other}; }
DownloadFailure sys_failure(int code) { return {LocalizedMessage::raw(platform::SysError::from_errno(code).message), false}; }
DownloadFailure cancelled_failure() { return failure("installer.cancelled", false); }
// Cancellation is recognised by its message key alone, so cancelled_failure and this test must
// keep using the same key.
bool is_cancel(const DownloadFailure& f) { return f.message.key() == "installer.cancelled"; }

// One request, one response: what the callbacks saw of it.
struct Hop {
  using OnHead = std::function<std::optional<DownloadFailure>(long status, std::optional<std::uint64_t> length)>;
  using OnBlock = std::function<std::optional<DownloadFailure>(const char* data, std::size_t size)>;
  DownloadControl* control = nullptr;
  const OnHead* on_head = nullptr;
  const OnBlock* on_block = nullptr;
  long status = 0;
  // Empty when the answer declared no length, UINT64_MAX when it declared one that cannot be read.
  // The head checks accept the first and refuse the second.
  std::optional<std::uint64_t> length;
  bool location = false;
  // Set only at the blank line ending a 3xx head that had a Location. From then on on_body
  // discards data and perform_get looks for the next address.
  bool redirect = false;
  // A callback can only abort by returning a short count, which libcurl reports as a plain write
  // error. The real reason is kept in these two fields and read after the transfer.
  std::optional<HttpError> http_error;
  std::optional<DownloadFailure> failure;
};

// Only `line` is lowered, so `prefix` must already be in lower case or it will not match.
bool starts_with_nocase(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != prefix[i]) return false;
  }
  return true;
}

// Accepts plain decimal digits between blanks and the line end: " 1048576\r\n" gives 1048576,
// while an empty value, "12a" or "+5" gives nothing.
std::optional<std::uint64_t> parse_length(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    // The bound is tested before multiplying, so v * 10 + 9 still fits in 64 bits and a huge
    // number is refused instead of wrapping to a small one.
    if (c < '0' || c > '9' || v > (UINT64_MAX - 9) / 10) return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// libcurl calls this once per header line. Returning n goes on; returning 0 aborts the transfer,
// so the reason has to be stored in the Hop first.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* h = static_cast<Hop*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // In "HTTP/1.1 200 OK" the space is at index 8, so the three characters from index 9 give 200.
    // A line without a space gives status 0, which on_head refuses.
    const auto space = line.find(' ');
    h->status = space == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
    // One transfer can bring several heads, for example an interim 100 before the final 200. Each
    // status line clears what the previous head left behind.
    h->length.reset();
    h->location = false;
    h->redirect = false;
  } else if (starts_with_nocase(line, "content-length:")) {
    // A length that does not parse counts as one that differs from the size.
    h->length = parse_length(line.substr(15)).value_or(UINT64_MAX);
  } else if (starts_with_nocase(line, "location:")) {
    h->location = true;
  } else if (line == "\r\n" || line == "\n") {
    if (h->status >= 100 && h->status < 200) return n;  // an interim answer
    // A 3xx without a Location, such as 304, is no redirect here. It falls through to on_head,
    // which accepts nothing but 200.
    if (h->status >= 300 && h->status < 400 && h->location) {
      h->redirect = true;
      return n;
    }
    if (h->status >= 400 && h->status <= 599) {
      h->http_error = HttpError{HttpError::Kind::Status, h->status, updates::http_status_text(h->status)};
      return 0;
    }
    // The caller judges status and length here, before the first body byte arrives, so a wrong
    // answer costs no download and writes nothing.
    if (auto f = (*h->on_head)(h->status, h->length)) {
      h->failure = std::move(f);
      return 0;
    }
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* h = static_cast<Hop*>(user);
  const std::size_t n = size * count;
  if (h->redirect) return n;  // a redirect's own body is not kept
  // Checked for every block as well as in the perform_get loop, because one curl_multi_perform
  // call may deliver many blocks before it returns.
  if (h->control->stopped()) {
    h->failure = cancelled_failure();
    return 0;
  }
  if (auto f = (*h->on_block)(data, n)) {
    h->failure = std::move(f);
    return 0;
  }
  return n;
}

// These codes come from the request or the local set-up and not from the server's answer, so they
// are reported as Build, which does not suggest trying another source.
bool build_error(CURLcode code) {
  return code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_FAILED_INIT ||
         code == CURLE_OUT_OF_MEMORY;
}

// A GET of `url` on a multi handle in this thread, redirects followed by hand through the
// redirect rule; any change of the control's state ends it where it waits.
std::optional<DownloadFailure> perform_get(const std::string& url, DownloadControl& control,
                                           const DownloadOptions& options, const Hop::OnHead& on_head,
                                           const Hop::OnBlock& on_block) {
  // The total time-out covers the whole redirect chain. With 60 s allowed and 20 s spent on the
  // first request, the second one gets the remaining 40 s.
  const auto start = Clock::now();
  const std::string agent = updates::user_agent(options.version);
  std::string current = url;
  // `visited` counts the requests made so far, the current one included, and is what
  // redirect_policy compares with its limit.
  for (int visited = 1;; ++visited) {
    if (control.stopped()) return cancelled_failure();
    const auto left = options.total_timeout - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (left.count() <= 0) return classify_http_error({HttpError::Kind::Transport, 0, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)});
    Hop hop;
    hop.control = &control;
    hop.on_head = &on_head;
    hop.on_block = &on_block;
    CURL* easy = curl_easy_init();
    // A null `multi` stands for the failure of either handle, so the clean-up below frees the easy
    // handle only if it was made.
    CURLM* multi = easy ? curl_multi_init() : nullptr;
    if (!multi) {
      if (easy) curl_easy_cleanup(easy);
      return classify_http_error({HttpError::Kind::Build, 0, curl_easy_strerror(CURLE_FAILED_INIT)});
    }
    curl_easy_setopt(easy, CURLOPT_URL, current.c_str());
    // Transfers run on several threads, and libcurl must not use signals for its time-outs in such
    // a program.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, agent.c_str());
    // libcurl must not follow redirects itself: every new address has to pass redirect_policy
    // before a request goes to it.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    // A read that receives nothing for the read time-out fails.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // libcurl counts this in whole seconds, so the time-out is rounded up: 1500 ms gives 2 s. The
    // minimum of 1 matters because 0 would switch the check off.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(std::max<std::int64_t>(1, (options.read_timeout.count() + 999) / 1000)));
    // Larger blocks than libcurl's 16 KiB default: fewer writes and wake-ups of the hashing.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 128L * 1024);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop);
    curl_multi_add_handle(multi, easy);
    // Registered before the loop's first look at the control. A stop that came earlier is seen by
    // that look, and a later one wakes the poll, so neither is missed.
    const std::uint64_t waker = control.add_waker([multi] { curl_multi_wakeup(multi); });
    CURLcode code = CURLE_OK;
    bool done = false;
    bool abandoned = false;
    while (!done) {
      if (control.stopped()) {
        abandoned = true;
        break;
      }
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        // A failure of the multi handle has no CURLcode of its own; this one makes it count as a
        // Build error below.
        code = CURLE_FAILED_INIT;
        break;
      }
      int queued = 0;
      while (CURLMsg* m = curl_multi_info_read(multi, &queued)) {
        if (m->msg == CURLMSG_DONE) {
          code = m->data.result;
          done = true;
        }
      }
      if (done) break;
      // Returns early on network activity or a wake-up. The 1000 ms is only an upper limit on the
      // wait, after which the loop looks at the control and the transfer again.
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Must come before curl_multi_cleanup. Wakers run under the control's mutex, which
    // remove_waker also takes, so once it returns no thread can still call into `multi`.
    control.remove_waker(waker);
    std::string next;
    if (done && code == CURLE_OK && hop.redirect) {
      char* target = nullptr;
      // libcurl gives the absolute address even for a relative Location. The string belongs to the
      // easy handle, so it is copied before the handle is cleaned up.
      curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &target);
      if (target) next = target;
    }
    curl_multi_remove_handle(multi, easy);
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
    // The order matters: a stop comes first, then the reasons stored by the callbacks, and only
    // then libcurl's own code, which after a callback abort would say no more than "write error".
    if (abandoned) return cancelled_failure();
    if (hop.failure) return hop.failure;
    if (hop.http_error) return classify_http_error(*hop.http_error);
    if (code != CURLE_OK) {
      return classify_http_error({build_error(code) ? HttpError::Kind::Build : HttpError::Kind::Transport, 0,
                                  curl_easy_strerror(code)});
    }
    if (hop.redirect) {
      if (next.empty() || !redirect_policy(next, visited, options.source))
        return classify_http_error({HttpError::Kind::Redirect, 0, {}});
      current = std::move(next);
      continue;
    }
    return std::nullopt;
  }
}

struct DigestContext {
  EVP_MD_CTX* ctx = crypto::md_ctx_new();
  ~DigestContext() { crypto::md_ctx_free(ctx); }
};

}  // namespace

// Hashes a file through its read descriptor on a thread of its own, following the writer.
class DigestFollower {
 public:
  // `fd`, `control` and `options` are used from the new thread and are not owned, so they must
  // outlive this object. The descriptor must stand at the start of the file, since hashing follows
  // its position.
  DigestFollower(int fd, DownloadControl& control, const DownloadOptions& options)
      : fd_(fd), control_(control), options_(options), thread_([this] { run(); }) {}
  ~DigestFollower() { end(); }

  // The writer has written `bytes` in all; a failure of the hashing so far ends the transfer.
  std::optional<DownloadFailure> written(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    written_ = bytes;
    cv_.notify_one();
    // Hands the writer a failure the hashing thread hit earlier, perhaps blocks ago. Returned
    // through AfterWrite, it stops the transfer at this block.
    return failure_;
  }
  // Waits until what was written is hashed (or the hashing failed) and the thread has ended.
  std::optional<DownloadFailure> end() {
    {
      // Safe to call again: the thread is joined only once, and later calls return the same
      // result. The destructor relies on this after an explicit end().
      std::lock_guard lock(mutex_);
      ended_ = true;
      cv_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
    return failure_;
  }
  // To be used only after end(), because until then the hashing thread changes the digest without
  // holding the mutex.
  FileDigest& digest() { return digest_; }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      // Ending does not skip work: with `ended_` set and bytes still unhashed, the loop reads them
      // first and returns on the next pass, when both counts agree.
      cv_.wait(lock, [&] { return ended_ || written_ > digest_.hashed(); });
      if (written_ == digest_.hashed()) return;  // ended with everything hashed
      // The target is copied so the lock can be released during the slow reading. The writer may
      // raise `written_` meanwhile, and the next pass picks that up.
      const std::uint64_t to = written_;
      lock.unlock();
      auto f = digest_.read_to(fd_, to, control_, options_);
      lock.lock();
      if (f) {
        failure_ = std::move(f);
        return;
      }
    }
  }

  int fd_;
  DownloadControl& control_;
  const DownloadOptions& options_;
  FileDigest digest_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::uint64_t written_ = 0;
  bool ended_ = false;
  std::optional<DownloadFailure> failure_;
  std::thread thread_;  // last: starts once the rest is made
};

// A build key that does not decode becomes an empty string, which signature_valid refuses by its
// length, so no signature is accepted with it.
std::string builtin_public_key() { return decode_key_hex(KOVA_UPDATE_SIGNING_KEY).value_or(std::string()); }

std::optional<std::string> decode_key_hex(std::string_view hex) {
  if (hex.size() != 64 || !updates::is_sha256_hex(hex)) return std::nullopt;
  std::string out(32, '\0');
  // Setting bit 0x20 turns 'A' to 'F' into lower case, so both cases work: "4F" gives 4 << 4 | 15
  // = 79. The hex check above guarantees that no other characters get here.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (std::size_t i = 0; i < 32; ++i) out[i] = static_cast<char>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  return out;
}

// Construction counts as activity, so a stall is measured from here even if the official source
// never sends a byte.
DownloadControl::DownloadControl() : last_official_(Clock::now()) {}

// The caller must hold mutex_. Bit 1 means cancelled and bit 2 superseded, so both together record
// 3. The wakers run under the lock and must therefore not call back into the control, which would
// deadlock.
void DownloadControl::publish_locked() {
  published_.push_back(static_cast<std::uint8_t>((cancelled_ ? 1 : 0) | (superseded_ ? 2 : 0)));
  for (auto& [id, wake] : wakers_) wake();
}

void DownloadControl::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  publish_locked();
}

void DownloadControl::supersede() {
  std::lock_guard lock(mutex_);
  superseded_ = true;
  publish_locked();
}

bool DownloadControl::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

bool DownloadControl::superseded() const {
  std::lock_guard lock(mutex_);
  return superseded_;
}

std::uint8_t DownloadControl::state() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::uint8_t>((cancelled_ ? 1 : 0) | (superseded_ ? 2 : 0));
}

std::vector<std::uint8_t> DownloadControl::published() const {
  std::lock_guard lock(mutex_);
  return published_;
}

// Ids only count up, so removing one waker cannot hit another that was added later.
std::uint64_t DownloadControl::add_waker(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wakers_.emplace_back(next_waker_, std::move(wake));
  return next_waker_++;
}

void DownloadControl::remove_waker(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  std::erase_if(wakers_, [id](const auto& w) { return w.first == id; });
}

void DownloadControl::mark_official_activity() {
  std::lock_guard lock(mutex_);
  last_official_ = Clock::now();
}

Clock::time_point DownloadControl::last_official_activity() const {
  std::lock_guard lock(mutex_);
  return last_official_;
}

// Mirror data is ignored, since the time kept here says how long the official source has been
// silent.
void mark_official_activity(DownloadControl& control, DownloadSource source) {
  if (source == DownloadSource::Official) control.mark_official_activity();
}

std::string source_id(DownloadSource source, const updates::UpdateSource& where) {
  return source == DownloadSource::Official ? std::string("official") : where.mirror_id;
}

// The mirror takes the whole official address appended to its own. It gets only addresses on the
// web origin, below this project's release downloads and without query or fragment; others give no
// address, which callers report as an invalid asset.
std::optional<std::string> source_url(DownloadSource source, const std::string& official,
                                      const updates::UpdateSource& where) {
  if (source == DownloadSource::Official) return official;
  if (where.mirror.empty() || !updates::on_origin(official, where.web)) return std::nullopt;
  const QUrl u(QString::fromStdString(official), QUrl::StrictMode);
  if (u.hasQuery() || u.hasFragment()) return std::nullopt;
  const std::string prefix = "/" + where.owner + "/kova/releases/download/";
  // The path is compared in its encoded form, so an escaped character such as %2F is not taken for
  // a real slash.
  if (!u.path(QUrl::FullyEncoded).toStdString().starts_with(prefix)) return std::nullopt;
  return where.mirror + official;
}

// Allows a redirect only to the web origin, the mirror if one is set, or a listed asset origin,
// and only while `visited` is within the limit.
bool redirect_policy(std::string_view url, int visited, const updates::UpdateSource& where) {
  if (visited > kMaxVisitedBeforeRedirect) return false;
  if (updates::on_origin(url, where.web)) return true;
  if (!where.mirror.empty() && updates::on_origin(url, where.mirror)) return true;
  return std::any_of(where.assets.begin(), where.assets.end(),
                     [&](const std::string& origin) { return updates::on_origin(url, origin); });
}

DownloadFailure classify_http_error(const HttpError& error) {
  switch (error.kind) {
    case HttpError::Kind::Build: return {LocalizedMessage::raw(error.text), false};
    case HttpError::Kind::Status: {
      const long s = error.status;
      // 403, 408, 429 and the 5xx range can be peculiar to one server, so another source is worth
      // a try. A 404 gives false.
      return {LocalizedMessage::raw(error.text), s == 403 || s == 408 || s == 429 || (s >= 500 && s <= 599)};
    }
    case HttpError::Kind::Redirect: return failure("installer.redirect", true);
    case HttpError::Kind::Transport: break;
  }
  return {LocalizedMessage::raw(error.text), true};
}

std::string hex_digest(const std::array<std::uint8_t, 32>& digest) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : digest) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

struct FileDigest::Context {
  EVP_MD_CTX* ctx = crypto::md_ctx_new();
  ~Context() { crypto::md_ctx_free(ctx); }
};

FileDigest::FileDigest() : ctx_(std::make_unique<Context>()), buffer_(kVerifyReadSize) {
  if (ctx_->ctx) crypto::digest_init(ctx_->ctx, crypto::sha256_md());
}

FileDigest::~FileDigest() = default;

// Continues from hashed_ up to `end`, reading at the descriptor's current position, which must
// therefore equal hashed_. Calls can follow each other as the file grows; if `end` is already
// reached, nothing is read.
std::optional<DownloadFailure> FileDigest::read_to(int fd, std::uint64_t end, DownloadControl& control,
                                                   const DownloadOptions& options) {
  if (!ctx_->ctx) return DownloadFailure{LocalizedMessage::raw("SHA-256 is not available"), false};
  while (hashed_ < end) {
    if (control.stopped()) return cancelled_failure();
    // Never reads past `end`: with 100 bytes left, only 100 are asked for, however large the
    // buffer is.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), end - hashed_));
    const ssize_t n = ::read(fd, buffer_.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sys_failure(errno);
    }
    if (n == 0) return failure("installer.sizeFailed", true);  // shorter than written
    crypto::digest_update(ctx_->ctx, buffer_.data(), static_cast<std::size_t>(n));
    hashed_ += static_cast<std::uint64_t>(n);
    if (options.after_verify_read) options.after_verify_read(hashed_);
  }
  return std::nullopt;
}

// Closes the hash, so it is called once, after the last read_to. Without a context it returns
// zeros, but read_to has already failed in that case.
std::array<std::uint8_t, 32> FileDigest::finish() {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  if (ctx_->ctx) crypto::digest_final(ctx_->ctx, digest.data(), &length);
  return digest;
}

std::optional<std::array<std::uint8_t, 32>> sha256_file(const std::filesystem::path& path) {
  auto opened = platform::open_file(path, O_RDONLY);
  if (!opened) return std::nullopt;
  DigestContext sha;
  if (!sha.ctx || crypto::digest_init(sha.ctx, crypto::sha256_md()) != 1) return std::nullopt;
  std::vector<char> buffer(kVerifyReadSize);
  for (;;) {
    const ssize_t n = ::read(opened->get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    crypto::digest_update(sha.ctx, buffer.data(), static_cast<std::size_t>(n));
  }
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  crypto::digest_final(sha.ctx, digest.data(), &length);
  return digest;
}

// The exact bytes the signature covers, down to the final newline. Any change in order, separators
// or the lower-case hex makes existing signatures fail. Name and version are included so a
// signature for one release does not fit another.
std::string signed_message(std::string_view asset_name, std::string_view version,
                           const std::array<std::uint8_t, 32>& sha256) {
  return "kova-release-v1\n" + std::string(asset_name) + "\n" + std::string(version) + "\n" + hex_digest(sha256) + "\n";
}

bool signature_valid(std::string_view public_key, std::string_view message, std::string_view signature) {
  // Ed25519 uses 32-byte keys and 64-byte signatures. The key call below is given a fixed 32, so a
  // shorter key must not reach it.
  if (public_key.size() != 32 || signature.size() != 64) return false;
  EVP_PKEY* key =
      crypto::new_raw_public_key(EVP_PKEY_ED25519, reinterpret_cast<const unsigned char*>(public_key.data()), 32);
  if (!key) return false;
  DigestContext c;
  const bool ok = c.ctx && crypto::digest_verify_init(c.ctx, key) == 1 &&
                  crypto::digest_verify(c.ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                        reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  crypto::pkey_free(key);
  return ok;
}

std::optional<DownloadFailure> download(const std::string& url, const InstallTarget& target,
                                        DownloadControl& control, DownloadSource source, int fd,
                                        const MessageSink& sink, const DownloadOptions& options,
                                        const AfterWrite& after_write) {
  if (control.stopped()) return cancelled_failure();
  std::uint64_t received = 0;
  unsigned last_sent = 0;
  const Hop::OnHead on_head = [&](long status, std::optional<std::uint64_t> length) -> std::optional<DownloadFailure> {
    // A missing length is accepted, as the bytes are counted in any case; a declared one must
    // match exactly.
    if (status != 200 || (length && *length != target.size)) return failure("installer.response", true);
    return std::nullopt;
  };
  const Hop::OnBlock on_block = [&](const char* data, std::size_t n) -> std::optional<DownloadFailure> {
    if (n > 0) mark_official_activity(control, source);
    received += n;
    // Checked before writing, so the file never grows beyond the expected size even when no length
    // was declared.
    if (received > target.size) return failure("installer.oversized", true);
    if (auto s = platform::write_all(fd, std::string_view(data, n)); !s)
      return DownloadFailure{LocalizedMessage::raw(s.error().message), false};
    // Runs after the write, so the follower is only told of bytes it can already read from the
    // file.
    if (after_write) {
      if (auto f = after_write(received)) return f;
    }
    // Capped at 99 because the proof is still to come. For a size of 200, 7 bytes received give 3,
    // the first value sent; 5 would then be skipped and 6 sent.
    const auto percent = static_cast<unsigned>(std::min<std::uint64_t>(99, received * 100 / target.size));
    if (percent >= last_sent + 3) {
      last_sent = percent;
      if (sink) sink(SourceMessage{SourceMessage::Progress{static_cast<std::uint8_t>(percent)}});
    }
    return std::nullopt;
  };
  if (auto f = perform_get(url, control, options, on_head, on_block)) return f;
  // A transfer that libcurl considers complete can still be short when the server declared no
  // length.
  if (received != target.size) return failure("installer.incomplete", true);
  return std::nullopt;
}

SourceResult verify_download(const InstallTarget& target, CachedFile file, platform::UniqueFd handle,
                             DownloadControl& control, DownloadSource source, const DownloadOptions& options,
                             FileDigest* partial) {
  // On every failure the descriptor closes first, then the file goes with `file`.
  auto fail = [&](DownloadFailure f) -> SourceResult {
    handle.reset();
    return f;
  };
  struct stat st {};
  if (::fstat(handle.get(), &st) != 0) return fail(sys_failure(errno));
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != target.size)
    return fail(failure("installer.sizeFailed", true));
  std::optional<FileDigest> fresh;
  // With a `partial` digest the descriptor already stands behind the hashed bytes and must not be
  // moved. Without one, the file is hashed from its start.
  if (!partial) {
    if (::lseek(handle.get(), 0, SEEK_SET) != 0) return fail(sys_failure(errno));
    partial = &fresh.emplace();
  }
  if (auto f = partial->read_to(handle.get(), target.size, control, options)) return fail(std::move(*f));
  if (control.stopped()) return fail(cancelled_failure());
  // Compared before the signature is requested, so no request is spent on a file that is already
  // wrong.
  if (partial->finish() != target.sha256) return fail(failure("installer.digestFailed", true));

  // The digest may come from metadata a mirror served: only the project's signature over the
  // file's name, version and digest makes the file the one the project published.
  const auto sig_url = source_url(source, target.signature_url, options.source);
  if (!sig_url) return fail(failure("installer.invalidAsset", false));
  std::string signature;
  const Hop::OnHead on_head = [&](long status, std::optional<std::uint64_t> declared) -> std::optional<DownloadFailure> {
    // The signature is held in memory, so its size is limited twice: here by the declared length
    // and in on_block by what really arrives.
    if (status != 200 || (declared && *declared > kMaxSignatureBytes)) return failure("installer.signatureFailed", true);
    return std::nullopt;
  };
  const Hop::OnBlock on_block = [&](const char* data, std::size_t n) -> std::optional<DownloadFailure> {
    if (signature.size() + n > kMaxSignatureBytes) return failure("installer.signatureFailed", true);
    signature.append(data, n);
    return std::nullopt;
  };
  if (auto f = perform_get(*sig_url, control, options, on_head, on_block)) {
    // Cancellation keeps its own message. Every other transfer error becomes signatureFailed with
    // the flag set, whatever its cause, since another source may still serve the signature.
    if (is_cancel(*f)) return fail(std::move(*f));
    return fail(failure("installer.signatureFailed", true));
  }
  if (control.stopped()) return fail(cancelled_failure());
  if (!signature_valid(options.public_key, signed_message(target.asset_name, target.version, target.sha256), signature))
    return fail(failure("installer.signatureFailed", true));
  return VerifiedDownload{std::move(file), std::move(handle)};
}

SourceResult download_from_source(const InstallTarget& target, DownloadSource source,
                                  const std::filesystem::path& dir, const CacheLease& lease,
                                  const std::shared_ptr<DownloadControl>& control, const MessageSink& sink,
                                  const DownloadOptions& options) {
  if (control->stopped()) return cancelled_failure();
  const auto url = source_url(source, target.url, options.source);
  if (!url) return failure("installer.invalidAsset", false);
  const auto path = dir / cache_file_name(source_id(source, options.source));
  // A leftover from an earlier run would make the O_EXCL creation below fail. A name that does not
  // exist is the normal case and no error.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return DownloadFailure{LocalizedMessage::make("installer.cleanupFailed")
                               .with_arg("error", platform::SysError::from_errno(errno).message),
                           false};
  }
  // Never through a link, never over another file, readable by this user only.
  auto created = platform::open_file(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (!created) return DownloadFailure{LocalizedMessage::raw(created.error().message), false};
  platform::UniqueFd out = std::move(*created);
  // From here on the file is tied to `file`, so each early return below also removes it.
  CachedFile file(path, lease);
  // The read descriptor is opened on the created file itself, never on its name again; it is
  // the one kept. A helper thread hashes through it what was written, while the transfer goes on.
  platform::UniqueFd in(::open(("/proc/self/fd/" + std::to_string(out.get())).c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return sys_failure(errno);
  // `in` was opened anew, so it has its own file position and hashing does not disturb where `out`
  // writes. The follower is declared after it and so ends before it closes.
  DigestFollower follower(in.get(), *control, options);
  const AfterWrite follow = [&](std::uint64_t written) { return follower.written(written); };
  auto failed = download(*url, target, *control, source, out.get(), sink, options, follow);
  // Called whether or not the transfer failed, so the hashing thread has ended before its result
  // is read and before `out` closes.
  auto follow_failed = follower.end();
  const auto closed = out.close();
  // The transfer's failure is reported first. A close that fails can reveal a late write error, so
  // it too prevents verification.
  if (failed) return std::move(*failed);
  if (follow_failed) return std::move(*follow_failed);
  if (!closed) return DownloadFailure{LocalizedMessage::raw(closed.error().message), false};
  // The follower's digest already covers every byte written, so verification normally reads
  // nothing again and only finishes and compares it.
  return verify_download(target, std::move(file), std::move(in), *control, source, options, &follower.digest());
}

}  // namespace kova::installer
