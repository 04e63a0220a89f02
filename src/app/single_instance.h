// Single instance: one primary process per login session and data folder.
//
// The primary holds the exclusive lock of ".open-request-{session}.lock" in
// the data folder and serves open requests on a local socket in a private
// runtime folder, on its own thread "kova-open-requests". A later start sends
// its paths there (a compact JSON array of absolute paths) and ends once the
// primary answers 1; the primary answers 0 to anything it does not queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "platform/files.h"

namespace kova::single_instance {

using PathList = std::vector<std::filesystem::path>;

inline constexpr std::size_t kMaxPaths = 64;
inline constexpr std::size_t kMaxPayload = 131072;
inline constexpr std::size_t kMaxPathBytes = 32768;
inline constexpr std::size_t kQueueCapacity = 8;
// Marks a request frame; the same in sender and receiver.
inline constexpr std::uint32_t kRequestTag = 0x4B4F5631;  // "KOV1"
inline constexpr int kSendTimeoutMs = 5000;
// How long the server waits for a connected start to send its request.
inline constexpr int kReceiveTimeoutMs = 2000;
inline constexpr int kRounds = 100;
inline constexpr int kRoundPauseMs = 50;

inline constexpr const char* kTooManyPaths = "一次最多打开 64 个文件，请分批打开。";
inline constexpr const char* kPayloadTooLong = "打开请求超过长度限制。";
inline constexpr const char* kNotAccepted = "现有 Kova 窗口未接受打开请求，请稍后重试。";
inline constexpr const char* kStillStarting = "现有 Kova 实例仍在启动或退出，请稍后重试。";
inline constexpr const char* kNoDataDir = "无法确定应用数据目录";

// Bounded queue of path lists between the server thread and the UI thread.
class OpenRequestQueue {
 public:
  explicit OpenRequestQueue(std::size_t capacity) : capacity_(capacity) {}

  // Takes the list without waiting; false when full or closed.
  bool try_push(PathList list);
  // Either side going away closes the queue.
  void close();
  bool closed() const;
  // Closes the queue because the instance quits: later starts are told to wait for its end.
  void close_for_quit();
  bool quitting() const;
  // The next list, or none when empty (check closed() to tell the end).
  std::optional<PathList> try_pop();
  // Called, from whichever thread pushed or closed, after each push and at close.
  void set_waker(std::function<void()> waker);
  std::size_t size() const;

 private:
  void wake();
  mutable std::mutex mutex_;
  std::deque<PathList> items_;
  std::size_t capacity_;
  bool closed_ = false;
  bool quitting_ = false;
  std::function<void()> waker_;
};

// The consuming end; dropping it closes the queue so later requests get 0.
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<OpenRequestQueue> q) : queue_(std::move(q)) {}
  ~Receiver() {
    if (queue_) queue_->close();
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  OpenRequestQueue& queue() { return *queue_; }

 private:
  std::shared_ptr<OpenRequestQueue> queue_;
};

// Where the identity of an instance comes from.
struct Identity {
  std::filesystem::path canonical_folder;
  std::string session_id;
  std::string key;                   // 64 lowercase hex digits
  std::string endpoint_name;         // "Kova.OpenRequests.{session}.{key}"
  std::filesystem::path lock_path;   // canonical folder / ".open-request-{session}.lock"
};

// The primary instance: the lock, the server thread and the queue's receiving
// end. Destroying it stops the server, removes its socket and gives up the lock.
class PrimaryInstance {
 public:
  ~PrimaryInstance();
  PrimaryInstance(const PrimaryInstance&) = delete;
  PrimaryInstance& operator=(const PrimaryInstance&) = delete;

  // The receiving end, once; none when already taken.
  std::unique_ptr<Receiver> take_receiver() { return std::move(receiver_); }
  const std::filesystem::path& socket_path() const { return socket_path_; }

 private:
  friend struct PrimaryAccess;
  PrimaryInstance() = default;
  std::unique_ptr<Receiver> receiver_;
  std::thread thread_;
  int wake_fd_ = -1;  // eventfd that asks the server thread to end
  std::filesystem::path socket_path_;
  platform::UniqueFd lock_;
};

struct Secondary {};
struct Failed {
  std::string message;
};
using InstanceRole = std::variant<Secondary, std::unique_ptr<PrimaryInstance>, Failed>;

// Decides the role of this start and, for a later start, hands the paths over. A primary that
// is ending is waited for (this start then becomes the primary); one that has not ended within
// the rounds gives the catalogue's "app.instanceQuitting" text.

InstanceRole acquire(const PathList& paths);
// "Kova is quitting; try again" in the interface language of the settings file.
std::string quitting_text();

// The pieces of acquire(), exposed for tests.
std::string folder_key(const std::filesystem::path& canonical_folder);
Identity identity_for(const std::filesystem::path& canonical_folder, const std::string& session_id);
// The private runtime folder (created when missing; checked: a real directory
// owned by this user with mode 0700), or a message.
std::variant<std::filesystem::path, std::string> runtime_folder();
// The payload: compact JSON array of strings, or the writer's message.
std::variant<std::string, std::string> encode_request(const PathList& absolute_paths);
// True when a path is not absolute, is longer than 32,768 bytes or holds NUL.
bool has_invalid_path(const std::vector<std::string>& paths);
// Parses and checks a payload; the list when it may be queued.
std::optional<PathList> decode_request(std::string_view payload);

// The reply of a primary that is ending: it queues nothing more (1 is queued, 0 refused).
inline constexpr char kReplyQuitting = 2;

// Result of one exchange with a primary.
enum class SendOutcome { Accepted, Refused, NoServer, Quitting };
// Sends one framed request (tag, length, payload) and waits for the reply.
// NoServer when nothing listens at the path (yet, or any more).
SendOutcome send_frame(const std::filesystem::path& socket_path, std::uint32_t tag,
                       std::string_view payload, std::uint32_t declared_length);

}  // namespace kova::single_instance
