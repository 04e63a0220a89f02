// Release metadata: one release's description fetched from the release API (with one
// attempt at the mirror when the official API fails in a way another route may cure),
// checked and handed on as a `records::Release`. Everything the network sends is untrusted:
// the body has a budget, the release page must lie under the project's releases, and the
// texts shown to users never carry the request's address.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "i18n/i18n_message.h"
#include "records/catalog_records.h"

namespace kova::updates {

// Where releases come from. Origins are "scheme://host[:port]" without a trailing "/".
struct UpdateSource {
  std::string api;        // the release API
  std::string web;        // the code-hosting site's pages
  std::string owner;      // the owner segment of the project's paths
  std::string mirror;     // the mirror's base address, ending in "/"
  std::string mirror_id;  // names the mirror in diagnostics and cache files
  std::vector<std::string> assets;  // the two asset-download origins
};

// The build's defaults (CMake cache settings).
UpdateSource default_source();
// Reads the JSON object of `KOVA_UPDATE_SOURCE` over the defaults: every origin https, or
// http on 127.0.0.1 only. A message when the value is refused.
std::variant<UpdateSource, std::string> source_from_json(std::string_view text);
// The source in effect for this process: `KOVA_UPDATE_SOURCE` when set and acceptable (read on
// first use; a refused value is logged once and ignored), else the defaults.
const UpdateSource& active_source();
void set_active_source(UpdateSource source);
// Reads `KOVA_UPDATE_SOURCE` now rather than at the first check.
void apply_source_from_environment();

// The version this build runs (the project's version).
std::string_view running_version();
std::string user_agent(std::string_view version);

inline constexpr std::uint64_t kMetadataBudget = 1'048'576;
inline constexpr std::size_t kReleaseNotesCap = 65'536;
inline constexpr std::chrono::milliseconds kRequestTimeout{15'000};

struct FetchOptions {
  UpdateSource source = active_source();
  std::string version = std::string(running_version());
  std::chrono::milliseconds timeout = kRequestTimeout;
  // Asked every few tens of milliseconds while a request waits: true ends the transfer at once
  // and the mirror is not tried (the user quit, or the check was dropped).
  std::function<bool()> cancelled;
};
// How often a waiting request asks `cancelled`.
inline constexpr std::chrono::milliseconds kCancelPoll{50};

struct ReleaseFetchFailure {
  LocalizedMessage message;
  bool try_mirror = false;
};

using ReleaseResult = std::variant<records::Release, LocalizedMessage>;

// One request to one address.
std::variant<records::Release, ReleaseFetchFailure> request_release_metadata(const FetchOptions& options,
                                                                             const std::string& url);
// One fetch with its single mirror attempt; blocking.
ReleaseResult fetch_release_metadata(const FetchOptions& options, const std::string& url);
// The body the update check runs on the blocking pool.
ReleaseResult release_fetch_task(const FetchOptions& options, const std::string& url);

std::string latest_release_url(const UpdateSource& source);
std::string running_release_url(const UpdateSource& source, std::string_view version);
// The mirror's address of one of the two official addresses, or none.
std::optional<std::string> mirror_release_url(const UpdateSource& source, std::string_view version,
                                              std::string_view url);

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const Version&) const = default;
};
std::optional<Version> parse_version(std::string_view text);
std::optional<std::string_view> is_sha256_hex(std::optional<std::string_view> text);

// Whether `url` is an address on `origin` (same scheme, host and port, no port written where the
// origin has none, no user name or password).
bool on_origin(std::string_view url, std::string_view origin);
// The client's text for an HTTP error status: its kind, code and reason, never the address.
std::string http_status_text(long status);

// Cuts `text` to at most `cap` bytes on a UTF-8 character boundary.
void cut_utf8(std::string& text, std::size_t cap);

}  // namespace kova::updates
