// Remote pictures of one export, downloaded one after another on the export's thread under
// budgets for the whole export (30 s, 32 MiB) and for each picture (15 s, 8 MiB). A failure
// is a message, most of them also noted once; a failing address is tried once per export.
// Every socket is checked, after name resolution, against the local-network policy, so no
// picture is fetched from this machine or its networks, redirects included.
//
//   remote::RemoteImageState state;                       // one per export
//   auto bytes = remote::download_image(state, *url, guard, notes);
//   if (!bytes) show_link_instead(bytes.message());
#pragma once

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/outcome.h"
#include "common/url.h"
#include "document_export/html_output.h"

namespace kova::remote {

inline constexpr std::chrono::seconds kDownloadTimeBudget{30};
inline constexpr std::chrono::seconds kPerImageTime{15};
inline constexpr std::chrono::seconds kConnectTimeout{5};
inline constexpr std::chrono::seconds kReadTimeout{5};
inline constexpr std::chrono::milliseconds kGuardInterval{100};
inline constexpr uint64_t kImageByteLimit = 8388608;
inline constexpr uint64_t kDownloadByteBudget = 33554432;
inline constexpr size_t kFailureLimit = 2048;
inline constexpr int kRequestLimit = 3;  // redirects are followed while at most this many were sent

inline constexpr const char* kNotFetchable = "export.note.remoteNotFetchable";
inline constexpr const char* kTotalBytesSpent = "export.note.remoteBytes";
inline constexpr const char* kTotalTimeSpent = "export.note.remoteTime";
inline constexpr const char* kNoClient = "无法创建网络图片请求";
inline constexpr const char* kNoRuntime = "无法创建网络图片运行时";
inline constexpr const char* kOverTimeBudget = "export.note.remoteOverTime";
inline constexpr const char* kTimedOut = "export.note.remoteTimedOut";
inline constexpr const char* kConnectFailed = "export.note.remoteConnect";
inline constexpr const char* kNot200 = "export.note.remoteNot200";
inline constexpr const char* kTooLarge = "export.note.remoteTooLarge";
inline constexpr const char* kReadFailed = "export.note.remoteRead";
inline constexpr const char* kLocalAddress = "export.note.remoteLocal";

// The cancel flag and time limit of the export; a message ends the export.
using TimeGuard = std::function<std::optional<std::string>()>;

// What only tests set: loopback admitted, names pinned to addresses, and a look at every
// socket the policy lets through (returning false refuses it).
struct RemoteTestOptions {
  bool admit_loopback = false;
  std::vector<std::string> resolve;  // "host:port:address" entries
  std::function<bool(const sockaddr*)> on_connect;
  // Replace the client or runtime creation (false: it fails).
  std::function<bool()> make_client;
  std::function<bool()> make_runtime;
};

struct CurlClient;  // the multi handle and shared settings
struct CurlRuntime;

struct RemoteImageState {
  RemoteImageState();
  ~RemoteImageState();
  RemoteImageState(RemoteImageState&&) noexcept;
  RemoteImageState& operator=(RemoteImageState&&) noexcept;

  std::unique_ptr<CurlClient> client;
  std::unique_ptr<CurlRuntime> runtime;
  std::chrono::nanoseconds spent{0};
  std::map<std::array<uint8_t, 32>, const char*> failures;
  // Hosts ("scheme://host:port") that could not be reached at all (no name, no connection):
  // every later picture there fails at once with the same message rather than waiting again.
  std::map<std::string, const char*> unreachable_hosts;
  uint64_t downloaded = 0;
  std::shared_ptr<const RemoteTestOptions> test;
};

// Bytes (at most 8 MiB) or a message; the guard's message comes back unchanged.
Expected<std::string> download_image(RemoteImageState& state, url::Url url, const TimeGuard& guard,
                                     document_export::ExportNotes& notes);

// The result of one fetch before the export-wide bookkeeping.
struct FetchResult {
  std::optional<std::string> bytes;
  const char* failure = nullptr;  // set when bytes are absent and no guard message ended it
  std::optional<std::string> guard_message;
};

// Runs one image's fetch (all its redirects) to its end, checking the guard every 100 ms.
FetchResult fetch_blocking(RemoteImageState& state, const url::Url& url, std::chrono::nanoseconds time_left,
                           const TimeGuard& guard);

}  // namespace kova::remote
