// Playback of an animated GIF beside its image store entry: the record, its byte reservation
// and the background job that decodes the next frames.
//
//   animation::AnimationState record(std::move(decoded.animation), preview, store_bytes);
//   animation::FrameJobResult r = animation::frame_job(std::move(gif), cancel, 2);  // blocking pool
//
// A record's bytes (data + working-memory estimate + 4096 − the first frame) are charged to the
// store's shared counter and given back when the last holder of its reservation lets it go, so
// a frame job still running after its record was dropped keeps them counted until it returns.
// Everything but frame_job runs on the UI thread.
#pragma once

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "framework/clock.h"
#include "images/bitmap.h"
#include "images/gif/gif_animation.h"
#include "images/image_decode.h"

namespace kova::animation {

using GifState = std::unique_ptr<images::gif::GifAnimation, images::gif::GifAnimationDeleter>;
using ByteCounter = std::shared_ptr<std::atomic<uint64_t>>;

inline constexpr size_t kMaxViewers = 32;

// Bytes charged to a counter until the last clone goes.
class Reservation {
 public:
  Reservation(ByteCounter counter, uint64_t bytes) : counter_(std::move(counter)), bytes_(bytes) {
    counter_->fetch_add(bytes_);
  }
  ~Reservation() { counter_->fetch_sub(bytes_); }
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;
  uint64_t bytes() const { return bytes_; }

 private:
  ByteCounter counter_;
  uint64_t bytes_;
};

using SharedReservation = std::shared_ptr<const Reservation>;

// A wake timer's handle: dropping it disarms the posted wake-up.
class WakeHandle {
 public:
  WakeHandle() = default;
  explicit WakeHandle(std::shared_ptr<bool> armed) : armed_(std::move(armed)) {}
  WakeHandle(WakeHandle&& o) noexcept : armed_(std::move(o.armed_)) {}
  WakeHandle& operator=(WakeHandle&& o) noexcept {
    if (this != &o) {
      reset();
      armed_ = std::move(o.armed_);
    }
    return *this;
  }
  ~WakeHandle() { reset(); }
  void reset() {
    if (armed_) *armed_ = false;
    armed_.reset();
  }
  explicit operator bool() const { return armed_ != nullptr; }

 private:
  std::shared_ptr<bool> armed_;
};

class AnimationState {
 public:
  // Charges the reservation; `preview` is the entry's bitmap and the first frame shown.
  AnimationState(GifState gif, images::SharedBitmap preview, ByteCounter counter);
  ~AnimationState() { cancel->store(true); }
  AnimationState(const AnimationState&) = delete;
  AnimationState& operator=(const AnimationState&) = delete;

  SharedReservation reservation;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);

  // The playback fields, reached through Access only.
  struct Playback {
    std::deque<images::gif::DecodedFrame> frames;
    std::vector<QPointer<QWidget>> viewers;
    GifState gif;
    std::optional<framework::Instant> next_due;
    WakeHandle timer;
    images::SharedBitmap current;
    bool viewers_overflow = false;
    bool request_queued = false;
    bool job_running = false;
    bool release_pending = false;
    bool source_ended = false;
  };

  // Exclusive access for one short step; a nested access stops the process.
  class Access {
   public:
    explicit Access(AnimationState& s);
    ~Access() { state_.busy_ = false; }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;
    Playback* operator->() { return &state_.playback_; }
    Playback& operator*() { return state_.playback_; }

   private:
    AnimationState& state_;
  };

 private:
  Playback playback_;
  bool busy_ = false;
};

struct FrameJobResult {
  enum class Kind : uint8_t { Cancelled, Failed, Frames };
  Kind kind = Kind::Cancelled;
  ImageLoadError error = ImageLoadError::Unsupported;  // Failed: Budget or Unsupported
  std::deque<images::gif::DecodedFrame> frames;
  GifState gif;  // handed back; absent when the stream ended
  bool ended = false;
};

// Up to `batch` frames, stopping at the end of the stream, on a failure, or when `cancel` is
// set (checked before each frame and at the end).
FrameJobResult frame_job(GifState gif, const std::shared_ptr<std::atomic<bool>>& cancel, size_t batch);

// How long a bitmap shows: its delay in whole milliseconds, 20 for anything below 21.
std::chrono::milliseconds frame_delay(const images::Bitmap& bitmap);

}  // namespace kova::animation
