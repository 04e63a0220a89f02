// Frames of an animated GIF, produced one at a time from its decoder state, and the first
// frame that decides whether a GIF animates at all.
//
//   auto r = gif::decode_first_frame(bytes);        // DecodedImage with .animation, or still
//   while (auto* f = std::get_if<gif::DecodedFrame>(&(n = gif::next_frame(*anim)))) show(*f);
//
// Every frame is the whole composited logical screen at the preview size. At the end of a
// pass the stream is reopened while its loop count allows: none plays once, n plays n + 1
// times, 0 loops for ever; a single-frame GIF never loops.
#pragma once

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <memory>
#include <variant>

#include "images/gif/gif_compositor.h"
#include "images/gif/gif_decoder.h"
#include "images/image_decode.h"

namespace kova::images::gif {

struct Repeat {
  enum class Kind { NotRead, Finite, Infinite };
  Kind kind = Kind::NotRead;
  uint16_t remaining = 0;  // passes still to play after this one, when finite
};

struct GifAnimation {
  std::unique_ptr<GifDecoder> decoder;
  std::unique_ptr<GifCompositor> compositor;
  std::shared_ptr<const QByteArray> data;
  uint32_t target_width = 0;
  uint32_t target_height = 0;
  uint64_t estimate = 0;
  Repeat repeat;
  uint32_t frames_in_pass = 0;  // saturating
};

struct DecodedFrame {
  QImage pixels;  // straight-alpha ARGB32 (BGRA in memory), target size
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t delay_ms = 0;  // the delay ratio's numerator; its denominator is 1
};

struct AnimationEnd {};

using NextFrame = std::variant<DecodedFrame, AnimationEnd, ImageLoadError>;

NextFrame next_frame(GifAnimation& animation);

// A copy of an RGBA canvas (rows of `stride` pixels, stride ≥ width) as BGRA pixels.
QImage frame_pixels(uint32_t width, uint32_t height, const uint8_t* rgba, size_t stride);

// The first frame: animated when the working-memory estimate fits, else a still preview
// with the Budget notice.
DecodeResult decode_first_frame(const QByteArray& bytes);

}  // namespace kova::images::gif
