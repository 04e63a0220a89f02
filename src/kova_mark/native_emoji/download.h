// Downloading the three emoji data files from the mirrors: for each file one attempt per
// mirror, started 1.5 s apart, the first that delivers the file's exact bytes winning and
// cancelling its siblings, all within a 12 s deadline.
//
//   auto transport = native_emoji::make_curl_transport(timings);
//   native_emoji::Download d(*transport, clock, mirrors, timings);
//   auto files = d.run(budget_end);  // the three texts, or the first error
//
// The HTTP side sits behind HttpTransport, so tests drive the same schedule on a clock of
// their own without a network.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/outcome.h"
#include "framework/clock.h"

namespace kova::native_emoji {

using Instant = framework::Instant;
using Millis = std::chrono::milliseconds;

struct DownloadTimings {
  Millis connect_timeout{5000};  // of one request
  Millis request_timeout{5000};  // of one request, until its whole body is read
  Millis mirror_step{1500};      // mirror m of a file starts m steps after the download
  Millis deadline{12000};        // for all three files, from the moment the client is ready
};

// The three mirrors; each base ends with "/" and a file's path is appended to it.
std::vector<std::string> default_mirrors();

inline constexpr std::size_t kMaxResponseBytes = 2'097'152;
inline constexpr std::string_view kResponseOverBudget = "Emoji response exceeds budget";
inline constexpr std::string_view kDownloadTimedOut = "Emoji download timed out";
inline constexpr std::string_view kLoadTimedOut = "Emoji load timed out";

// What a transport reports of its requests, on the thread that runs it.
class TransportSink {
 public:
  virtual ~TransportSink() = default;
  // The final response's status and declared body length; false stops the request.
  virtual bool head(uint64_t request, long status, std::optional<uint64_t> declared_length) = 0;
  // One piece of the body; false stops the request.
  virtual bool body(uint64_t request, std::string_view piece) = 0;
  // The request ended: the transport's error text, or none when the whole response was read.
  // Not reported for a request the sink stopped or that was cancelled.
  virtual void done(uint64_t request, std::optional<std::string> error) = 0;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual void start(uint64_t request, const std::string& url) = 0;
  // Drops a request; nothing more is reported for it.
  virtual void cancel(uint64_t request) = 0;
  // Moves the transfers on, reporting to `sink`, until `until` or until something was reported.
  virtual void run(TransportSink& sink, Instant until) = 0;
};

// One libcurl multi handle, driven on the calling thread.
Expected<std::unique_ptr<HttpTransport>> make_curl_transport(const DownloadTimings& timings);

class Download final : private TransportSink {
 public:
  Download(HttpTransport& transport, const framework::Clock& clock, std::vector<std::string> mirrors,
           DownloadTimings timings = {});
  ~Download() override;

  // The three file texts in file order, checked against their digests; or the first failure
  // ("Cannot load {path}: {errors}"), kDownloadTimedOut, or kLoadTimedOut once `budget_end`
  // has passed. Everything still running is cancelled before it returns.
  Expected<std::array<std::string, 3>> run(Instant budget_end);

 private:
  enum class State { Waiting, Running, Failed, Succeeded, Cancelled };
  struct Attempt {
    std::size_t file = 0;
    std::size_t mirror = 0;
    Instant start_at{};
    State state = State::Waiting;
    std::string body;
  };
  struct Finished {
    std::size_t attempt;
    Expected<std::string> result;
  };

  void fetch_file(std::size_t file, Instant ready);
  void fetch_from_mirror(std::size_t mirror, std::size_t file, Instant start_at);
  void cancel_file(std::size_t file);
  void cancel_all();
  void finish(std::size_t attempt, Expected<std::string> result);

  bool head(uint64_t request, long status, std::optional<uint64_t> declared_length) override;
  bool body(uint64_t request, std::string_view piece) override;
  void done(uint64_t request, std::optional<std::string> error) override;

  HttpTransport& transport_;
  const framework::Clock& clock_;
  std::vector<std::string> mirrors_;
  DownloadTimings timings_;
  std::vector<Attempt> attempts_;  // the request id is the position
  std::vector<Finished> finished_;
};

}  // namespace kova::native_emoji
