/*
 * Collects the timings and facts of one document open in a shared record and writes them out as
 * JSON lines. Callers get the record from start, add to it with mark and set_count, ask
 * advance_frame_stage whether a painted frame counts, and pass the key it returns to finish.
 * Measurements are changed under the record's mutex through with_measurements, while the frame
 * stage is a separate atomic. finish builds the text on the calling thread and leaves the file
 * work to a background task.
 */
#include "app/open_profile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "framework/task.h"

namespace kova::open_profile {

namespace {

using Json = nlohmann::ordered_json;

// Runs `fn` on the measurements under the lock; a failure inside poisons the
// record. Returns false when the record was already poisoned.
template <class Fn>
bool with_measurements(Record& record, Fn&& fn) {
  std::lock_guard lock(record.mutex);
  if (record.poisoned) return false;
  try {
    fn(record.measurements);
  } catch (...) {
    record.poisoned = true;
    throw;
  }
  return true;
}

// JSON has no NaN or infinity, so such a number is stored as an explicit null.
Json finite_or_null(float v) {
  if (!std::isfinite(v)) return nullptr;
  return static_cast<double>(v);
}

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

void report(const std::string& message) {
  std::string line = "[OpenProfile] " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

// A now earlier than since counts as 0. Whole seconds and the remainder are converted apart:
// 1,234,567,890 ns becomes 1 + 0.23456789 s, then 1234.56789 ms.
double elapsed_ms(std::chrono::steady_clock::time_point since,
                  std::chrono::steady_clock::time_point now) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - since).count();
  if (ns < 0) ns = 0;
  double secs = static_cast<double>(ns / 1'000'000'000) +
                static_cast<double>(ns % 1'000'000'000) / 1e9;
  return secs * 1000.0;
}

RecordPtr start() {
  const char* path = std::getenv("KOVA_OPEN_PROFILE");
  if (!path) return nullptr;
  auto record = std::make_shared<Record>();
  record->output_path = path;
  record->start = std::chrono::steady_clock::now();
  return record;
}

void mark(Record& record, std::string_view key) {
  // Taken before the lock, so waiting for another holder does not lengthen the measured time.
  auto now = std::chrono::steady_clock::now();
  with_measurements(record, [&](Json& m) { m[std::string(key)] = elapsed_ms(record.start, now); });
}

void set_count(Record& record, std::string_view key, std::uint64_t value) {
  with_measurements(record, [&](Json& m) { m[std::string(key)] = value; });
}

// Paints that are source-only, source-only, then full give first_frame_ms, none,
// semantic_frame_ms. A full first paint goes straight to kStageDone, so no semantic frame follows
// it.
std::optional<std::string_view> advance_frame_stage(Record& record, bool source_only) {
  std::uint8_t stage = record.frame_stage.load();
  if (stage == kStageNone) {
    std::uint8_t expected = kStageNone;
    std::uint8_t next = source_only ? kStageSourceOnly : kStageDone;
    // When several threads have loaded the same stage, one wins the exchange and the others get no
    // key.
    if (record.frame_stage.compare_exchange_strong(expected, next)) return kFirstFrame;
    return std::nullopt;
  }
  if (stage == kStageSourceOnly && !source_only) {
    std::uint8_t expected = kStageSourceOnly;
    if (record.frame_stage.compare_exchange_strong(expected, kStageDone)) return kSemanticFrame;
  }
  return std::nullopt;
}

void finish(const RecordPtr& record, std::string_view frame_key, std::uint64_t window_bytes,
            bool source_only, const FrameWindow& window) {
  if (!record) return;
  mark(*record, frame_key);
  std::variant<std::string, SerializeError> text;
  bool ok = with_measurements(*record, [&](Json& m) {
    m["window_bytes"] = window_bytes;
    m["source_only"] = source_only;
    m["width"] = finite_or_null(window.width);
    m["height"] = finite_or_null(window.height);
    m["scale_factor"] = finite_or_null(window.scale_factor);
    m["pid"] = static_cast<std::uint64_t>(getpid());
    m["frame"] = std::string(frame_key);
    // Caught here, a dump failure such as invalid UTF-8 becomes the task's error text; if it
    // reached with_measurements it would poison the record.
    try {
      std::string out;
      out.reserve(128);
      out = m.dump();
      text = std::move(out);
    } catch (const Json::exception& e) {
      text = SerializeError{e.what()};
    }
  });
  if (!ok) return;
  // The task gets its own path and text, so it does not depend on the record staying alive.
  std::string path = record->output_path;
  framework::background_executor().post(
      [path = std::move(path), text = std::move(text)] { append_record(path, text); });
}

void append_record(const std::string& output_path,
                   const std::variant<std::string, SerializeError>& text) {
  if (const auto* err = std::get_if<SerializeError>(&text)) {
    report(err->message);
    return;
  }
  std::string line = std::get<std::string>(text);
  line.push_back('\n');
  int fd = ::open(output_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    report(os_error_text(errno));
    return;
  }
  size_t off = 0;
  // write may take just part of the line, so the loop goes on from off.
  while (off < line.size()) {
    ssize_t n = ::write(fd, line.data() + off, line.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      int code = errno;
      ::close(fd);
      report(os_error_text(code));
      return;
    }
    off += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) report(os_error_text(errno));
}

namespace {
std::once_flag home_ready_once;
std::optional<std::chrono::steady_clock::time_point> home_ready_mark;
}  // namespace

void mark_home_ready() {
  std::call_once(home_ready_once, [] { home_ready_mark = std::chrono::steady_clock::now(); });
}

// Empty until mark_home_ready has run.
std::optional<std::chrono::steady_clock::time_point> home_ready_at() { return home_ready_mark; }

}  // namespace kova::open_profile
