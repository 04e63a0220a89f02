// Open profile: measures one document open, from the request to the first
// painted frames of its editor view, and appends one JSON line per measured
// frame to the file named by KOVA_OPEN_PROFILE. Costs nothing when unset.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace kova::open_profile {

inline constexpr std::string_view kFirstFrame = "first_frame_ms";
inline constexpr std::string_view kSemanticFrame = "semantic_frame_ms";

// Frame stages: nothing painted yet, first frame was source-only, finished.
enum : std::uint8_t { kStageNone = 0, kStageSourceOnly = 1, kStageDone = 2 };

struct Record {
  std::string output_path;
  std::chrono::steady_clock::time_point start;

  // Guarded by `mutex`. A holder that fails leaves the record poisoned and
  // later measurements are skipped.
  std::mutex mutex;
  bool poisoned = false;
  nlohmann::ordered_json measurements = nlohmann::ordered_json::object();

  std::atomic<std::uint8_t> frame_stage{kStageNone};
};

using RecordPtr = std::shared_ptr<Record>;

// What the painted window reports about itself at the measured frame.
struct FrameWindow {
  float width = 0;
  float height = 0;
  float scale_factor = 1;
};

// A new record when KOVA_OPEN_PROFILE is set (any value, also empty), else none.
RecordPtr start();

// Records the milliseconds elapsed since the record's start under `key`.
void mark(Record& record, std::string_view key);
// Records a count under `key`.
void set_count(Record& record, std::string_view key, std::uint64_t value);

// Applies the frame stage rule to a painted frame: returns the frame key to
// finish with, or none when this frame is not measured. Concurrent paints of
// the same document get each key at most once.
std::optional<std::string_view> advance_frame_stage(Record& record, bool source_only);

// Marks the frame key, adds the frame's facts and appends the line on a
// background task without waiting for it.
void finish(const RecordPtr& record, std::string_view frame_key, std::uint64_t window_bytes,
            bool source_only, const FrameWindow& window);

// The background body of finish(): appends `text` plus a line feed to the
// file, or reports the serialisation error. Failures go to standard error
// with the tag "OpenProfile".
struct SerializeError {
  std::string message;
};
void append_record(const std::string& output_path,
                   const std::variant<std::string, SerializeError>& text);

// The start-up profile's home-ready mark: the first call records the time, later calls
// change nothing.
void mark_home_ready();
std::optional<std::chrono::steady_clock::time_point> home_ready_at();

// Elapsed milliseconds as the profile records them (seconds with the
// nanoseconds as fraction, times 1000).
double elapsed_ms(std::chrono::steady_clock::time_point since,
                  std::chrono::steady_clock::time_point now);

}  // namespace kova::open_profile
