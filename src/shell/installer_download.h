// The work of one download source: its URL, the update file created privately in the cache,
// the HTTP transfer streamed into it with progress, cancellation, redirect and size limits, and
// the proof that it is the file the project published: its size, its SHA-256 digest and the
// project's Ed25519 signature over its name, version and digest. Nothing downloaded is run.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "i18n/i18n_message.h"
#include "platform/files.h"
#include "shell/release_metadata.h"
#include "shell/update_cache.h"

namespace kova::installer {

using Clock = std::chrono::steady_clock;

// What the in-app update downloads (fixed by check_release).
struct InstallTarget {
  std::string version;     // canonical: three numbers joined by "."
  std::string asset_name;  // the published file's name
  std::string url;         // its official download URL
  std::string signature_url;  // the official URL of its detached signature
  std::uint64_t size = 0;  // 1 to kMaxAssetSize
  std::array<std::uint8_t, 32> sha256{};
};

inline constexpr std::uint64_t kMaxAssetSize = 134'217'728;
inline constexpr std::size_t kMaxSignatureBytes = 1024;
inline constexpr std::size_t kVerifyReadSize = 32'768;
inline constexpr int kMaxVisitedBeforeRedirect = 4;

// The key compiled into the program (a build setting); empty when the build has none, and then
// no download verifies.
std::string builtin_public_key();

// Limits of one download; tests shorten them.
struct DownloadOptions {
  updates::UpdateSource source = updates::active_source();
  std::string version = std::string(updates::running_version());  // of the User-Agent
  std::string public_key = builtin_public_key();  // 32 raw bytes of the Ed25519 key that signs releases
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds read_timeout{25'000};
  std::chrono::milliseconds total_timeout{300'000};
  std::chrono::milliseconds stall{8'000};   // official silence before the mirror starts
  std::chrono::milliseconds quiet{300'000};  // no message at all once the mirror runs
  // Tests: called after each read of the digest with the bytes read so far.
  std::function<void(std::uint64_t)> after_verify_read;
};
// 64 hex digits to 32 bytes; none for anything else.
std::optional<std::string> decode_key_hex(std::string_view hex);

// The shared control of one download. Every change of the two flags is published as one value
// (bit 0 cancelled, bit 1 superseded) and wakes every wait registered with it.
class DownloadControl {
 public:
  static std::shared_ptr<DownloadControl> create() { return std::make_shared<DownloadControl>(); }
  DownloadControl();

  // The user's cancel; any thread, any number of times.
  void cancel();
  // Set once the download has its answer, so that the sources still running stop.
  void supersede();
  bool cancelled() const;
  bool superseded() const;
  bool stopped() const { return state() != 0; }
  std::uint8_t state() const;
  // Every value published so far, in order.
  std::vector<std::uint8_t> published() const;

  // A wait to end whenever the state changes; the callback runs under the control's lock.
  std::uint64_t add_waker(std::function<void()> wake);
  void remove_waker(std::uint64_t id);

  void mark_official_activity();
  Clock::time_point last_official_activity() const;

 private:
  void publish_locked();
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  bool superseded_ = false;
  std::vector<std::uint8_t> published_;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> wakers_;
  std::uint64_t next_waker_ = 1;
  Clock::time_point last_official_;
};

enum class DownloadSource : std::uint8_t { Official = 0, Mirror = 1 };
std::string source_id(DownloadSource source, const updates::UpdateSource& where);

struct DownloadFailure {
  LocalizedMessage message;
  bool try_other_source = false;
};

// A verified file and the read descriptor it was proven through, kept open.
struct VerifiedDownload {
  CachedFile file;
  platform::UniqueFd handle;
};

using SourceResult = std::variant<VerifiedDownload, DownloadFailure>;

// From a source thread to the orchestrator.
struct SourceMessage {
  struct Progress {
    std::uint8_t percent;
  };
  struct Finished {
    DownloadSource source;
    SourceResult result;
  };
  std::variant<Progress, Finished> value;
};
using MessageSink = std::function<void(SourceMessage)>;

// The URL a source fetches `official` from: itself, or behind the mirror's prefix when it lies
// under the project's release downloads. None when the mirror cannot serve it.
std::optional<std::string> source_url(DownloadSource source, const std::string& official,
                                      const updates::UpdateSource& where);

// One source from start to verified file. Blocking.
SourceResult download_from_source(const InstallTarget& target, DownloadSource source,
                                  const std::filesystem::path& dir, const CacheLease& lease,
                                  const std::shared_ptr<DownloadControl>& control, const MessageSink& sink,
                                  const DownloadOptions& options);

// SHA-256 of a file read back through one descriptor, in reads of at most 32,768 bytes, the
// control looked at before each. It can follow a writer, so the file is hashed from disk while
// the network is waited for rather than after it.
class FileDigest {
 public:
  FileDigest();
  ~FileDigest();
  FileDigest(const FileDigest&) = delete;
  FileDigest& operator=(const FileDigest&) = delete;
  // Reads on from the descriptor's position until `end` bytes are hashed.
  std::optional<DownloadFailure> read_to(int fd, std::uint64_t end, DownloadControl& control,
                                         const DownloadOptions& options);
  std::uint64_t hashed() const { return hashed_; }
  std::array<std::uint8_t, 32> finish();

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
  std::uint64_t hashed_ = 0;
  std::vector<char> buffer_;
};

// Called after each block is written with the bytes written so far; a failure ends the transfer.
using AfterWrite = std::function<std::optional<DownloadFailure>(std::uint64_t written)>;

// The HTTP transfer of `url` into `fd`; none on success.
std::optional<DownloadFailure> download(const std::string& url, const InstallTarget& target,
                                        DownloadControl& control, DownloadSource source, int fd,
                                        const MessageSink& sink, const DownloadOptions& options,
                                        const AfterWrite& after_write = {});

// Proves the file through `handle`: size, digest (going on from `digest` when the transfer
// already hashed part of it through `handle`), then the signature fetched from this source.
SourceResult verify_download(const InstallTarget& target, CachedFile file, platform::UniqueFd handle,
                             DownloadControl& control, DownloadSource source, const DownloadOptions& options,
                             FileDigest* digest = nullptr);

// The signed text: "kova-release-v1\n{name}\n{version}\n{sha256 lower-case hex}\n".
std::string signed_message(std::string_view asset_name, std::string_view version,
                           const std::array<std::uint8_t, 32>& sha256);
// Whether `signature` (64 bytes) is the key's Ed25519 signature of the message.
bool signature_valid(std::string_view public_key, std::string_view message, std::string_view signature);

// Whether a redirect to `url` is followed, `visited` URLs having been fetched in this request.
bool redirect_policy(std::string_view url, int visited, const updates::UpdateSource& where);

// An HTTP client failure as the transfer sees it.
struct HttpError {
  enum class Kind : std::uint8_t { Build, Status, Transport, Redirect } kind = Kind::Transport;
  long status = 0;
  std::string text;  // the client's text, never the address
};
DownloadFailure classify_http_error(const HttpError& error);

void mark_official_activity(DownloadControl& control, DownloadSource source);

// SHA-256 of a whole file; none when it cannot be read.
std::optional<std::array<std::uint8_t, 32>> sha256_file(const std::filesystem::path& path);

// Hex of the digest, lower case.
std::string hex_digest(const std::array<std::uint8_t, 32>& digest);

}  // namespace kova::installer
