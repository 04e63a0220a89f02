/*
 * Sets up the playback record of an animated GIF, guards access to it and decodes its next frames
 * in batches. The decoder's ownership travels: the record holds it, frame_job takes it over, and
 * the result hands it back while frames may remain.
 */
#include "images/animation/animation.h"

#include <cstdio>
#include <cstdlib>

namespace kova::animation {

namespace {

uint64_t reserved_bytes(const images::gif::GifAnimation& gif, const images::SharedBitmap& preview) {
  uint64_t reserved = static_cast<uint64_t>(gif.data ? gif.data->size() : 0) + gif.estimate + 4096;
  const uint64_t first = preview && !preview->image.isNull() ? static_cast<uint64_t>(preview->image.sizeInBytes()) : 0;
  // The first frame's bytes are taken off, and the comparison keeps the unsigned subtraction from
  // wrapping. Data of 100,000, an estimate of 50,000 and a first frame of 40,000 reserve 114,096
  // bytes.
  return reserved > first ? reserved - first : 0;
}

}  // namespace

AnimationState::AnimationState(GifState gif, images::SharedBitmap preview, ByteCounter counter) {
  // Computed before the moves below, which would leave both pointers empty. The counter must not
  // be null.
  reservation = std::make_shared<const Reservation>(std::move(counter), gif ? reserved_bytes(*gif, preview) : 0);
  playback_.gif = std::move(gif);
  playback_.current = std::move(preview);
}

AnimationState::Access::Access(AnimationState& s) : state_(s) {
  if (state_.busy_) {
    std::fprintf(stderr, "animation record accessed re-entrantly\n");
    std::abort();
  }
  state_.busy_ = true;
}

// On a cancel or a failure the decoder is destroyed with the parameter and the frames decoded so
// far are dropped, so the caller gets neither back.
FrameJobResult frame_job(GifState gif, const std::shared_ptr<std::atomic<bool>>& cancel, size_t batch) {
  FrameJobResult out;
  for (size_t i = 0; i < batch; ++i) {
    if (cancel->load()) return {};
    images::gif::NextFrame next = images::gif::next_frame(*gif);
    if (auto* frame = std::get_if<images::gif::DecodedFrame>(&next)) {
      out.frames.push_back(std::move(*frame));
    } else if (std::holds_alternative<images::gif::AnimationEnd>(next)) {
      out.ended = true;
      break;
    } else {
      FrameJobResult failed;
      failed.kind = FrameJobResult::Kind::Failed;
      failed.error = std::get<ImageLoadError>(next);
      return failed;
    }
  }
  if (cancel->load()) return {};
  out.kind = FrameJobResult::Kind::Frames;
  if (!out.ended) out.gif = std::move(gif);
  return out;
}

std::chrono::milliseconds frame_delay(const images::Bitmap& bitmap) {
  const uint32_t ms = bitmap.delay_ms;
  return std::chrono::milliseconds(ms < 21 ? 20 : ms);
}

}  // namespace kova::animation
