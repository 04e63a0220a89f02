/*
 * Turns GIF bytes into preview-sized frames. decode_first_frame opens the stream, weighs the
 * memory that playing it would take, and returns either a picture with a live GifAnimation or a
 * still with a notice. next_frame then moves that animation on: the decoder yields a frame, the
 * compositor draws it over the earlier ones, and the canvas is copied out at the target size.
 * Frames depend on the canvas left by those before them, so one animation must be advanced in
 * order and by one caller at a time.
 */
#include "images/gif/gif_animation.h"

#include <cmath>
#include <limits>
#include <new>

#include "images/preview.h"

namespace kova::images {

namespace gif {

void GifAnimationDeleter::operator()(GifAnimation* a) const { delete a; }

namespace {

// The canvas is the large allocation here; failing to get it is reported as a budget error instead
// of an exception.
std::variant<std::unique_ptr<GifCompositor>, ImageLoadError> new_compositor(const GifDecoder& d) {
  try {
    return std::make_unique<GifCompositor>(d.screen_width(), d.screen_height());
  } catch (const std::bad_alloc&) {
    return ImageLoadError::Budget;
  }
}

// `remaining` counts replays: a loop value of 3 is taken down at three stream ends, and the fourth
// one finishes playback.
Repeat repeat_of(std::optional<uint16_t> loop) {
  if (!loop) return {Repeat::Kind::Finite, 0};
  if (*loop == 0) return {Repeat::Kind::Infinite, 0};
  return {Repeat::Kind::Finite, *loop};
}

QImage canvas_image(const GifCompositor& c, uint32_t tw, uint32_t th) {
  QImage image = frame_pixels(static_cast<uint32_t>(c.width()), static_cast<uint32_t>(c.height()), c.pixels(),
                              static_cast<size_t>(c.width()));
  return to_preview(std::move(image), {tw, th});
}

}  // namespace

// `stride` is in pixels, not bytes. A null image means a stride below the width or a failed
// allocation, and callers must check for it.
QImage frame_pixels(uint32_t width, uint32_t height, const uint8_t* rgba, size_t stride) {
  if (stride < width) return {};
  QImage out(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32);
  if (out.isNull()) return out;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* src = rgba + static_cast<size_t>(y) * stride * 4;
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(static_cast<int>(y)));
    for (uint32_t x = 0; x < width; ++x, src += 4) dst[x] = qRgba(src[0], src[1], src[2], src[3]);
  }
  return out;
}

// An end or an error is final for the caller, while the end of a pass is handled inside: the
// stream is reopened and its first frame returned as the next one.
NextFrame next_frame(GifAnimation& a) {
  FrameRead r = a.decoder->next();
  if (auto* e = std::get_if<ImageLoadError>(&r)) return *e;
  if (std::holds_alternative<EndOfStream>(r)) {
    // Checked before the loop count, so a single picture ends even when its stream asks to loop
    // for ever.
    if (a.frames_in_pass < 2) return AnimationEnd{};
    // Read once, at the end of the first pass, and kept in the animation: the decoder opened for
    // the next pass must not restart the count.
    if (a.repeat.kind == Repeat::Kind::NotRead) a.repeat = repeat_of(a.decoder->loop_count());
    if (a.repeat.kind == Repeat::Kind::Finite) {
      if (a.repeat.remaining == 0) return AnimationEnd{};
      --a.repeat.remaining;
    }
    auto opened = open_decoder(a.data, DecodeLimits::kGifAnimatedMemory);
    if (auto* e = std::get_if<ImageLoadError>(&opened)) return *e;
    a.decoder = std::move(std::get<std::unique_ptr<GifDecoder>>(opened));
    // A new pass needs a blank canvas; on the old one the last frame would show through the
    // transparent parts of the first.
    auto compositor = new_compositor(*a.decoder);
    if (auto* e = std::get_if<ImageLoadError>(&compositor)) return *e;
    a.compositor = std::move(std::get<std::unique_ptr<GifCompositor>>(compositor));
    a.frames_in_pass = 0;
    r = a.decoder->next();
    if (auto* e = std::get_if<ImageLoadError>(&r)) return *e;
    if (std::holds_alternative<EndOfStream>(r)) return AnimationEnd{};
  }
  const GifFrame& f = std::get<GifFrame>(r);
  if (f.width == 0 || f.height == 0) return ImageLoadError::Unsupported;
  uint32_t delay = f.delay_cs * 10;
  // Delays come in hundredths of a second, so 0, 1 and 2 all become 20 ms, while 3 stays 30 ms.
  if (delay < 21) delay = 20;
  if (!a.compositor->draw(f)) return ImageLoadError::Unsupported;
  // Stops at the maximum, since wrapping to 0 could make a long pass look like a single picture at
  // its end.
  if (a.frames_in_pass < std::numeric_limits<uint32_t>::max()) ++a.frames_in_pass;
  DecodedFrame out;
  // A copy, because the next draw changes the canvas in place.
  out.pixels = canvas_image(*a.compositor, a.target_width, a.target_height);
  if (out.pixels.isNull()) return ImageLoadError::Budget;
  out.width = a.target_width;
  out.height = a.target_height;
  out.delay_ms = delay;
  return out;
}

DecodeResult decode_first_frame(const QByteArray& bytes) {
  // The animation keeps these bytes, as each replay opens them again.
  auto data = std::make_shared<const QByteArray>(bytes);
  auto opened = open_decoder(data, DecodeLimits::kGifAnimatedMemory);
  if (auto* e = std::get_if<ImageLoadError>(&opened)) return *e;
  auto decoder = std::move(std::get<std::unique_ptr<GifDecoder>>(opened));
  const int64_t w = decoder->screen_width();
  const int64_t h = decoder->screen_height();
  // The sides are checked before their product, which is taken in 64 bits; an empty screen is
  // refused as well.
  if (w > DecodeLimits::kMaxSide || h > DecodeLimits::kMaxSide || w * h < 1 || w * h > DecodeLimits::kMaxPixels)
    return ImageLoadError::Budget;
  const PreviewSize target = preview_size(w, h);
  const bool resized = target.w != w || target.h != h;
  // Working memory in bytes for playing the GIF. A 100 x 100 screen kept at its size gives 200,000
  // + 140,000 + 0 + 262,144 = 602,144; scaling adds 20 bytes for each source pixel.
  const int64_t estimate = 20 * target.w * target.h + 14 * w * h + (resized ? 20 * w * h : 0) + 262'144;

  DecodedImage d;
  d.width = static_cast<uint32_t>(w);
  d.height = static_cast<uint32_t>(h);
  if (estimate <= DecodeLimits::kGifAnimationEstimate) {
    auto compositor = new_compositor(*decoder);
    if (auto* e = std::get_if<ImageLoadError>(&compositor)) return *e;
    std::unique_ptr<GifAnimation, GifAnimationDeleter> a(new GifAnimation);
    a->decoder = std::move(decoder);
    a->compositor = std::move(std::get<std::unique_ptr<GifCompositor>>(compositor));
    a->data = data;
    a->target_width = static_cast<uint32_t>(target.w);
    a->target_height = static_cast<uint32_t>(target.h);
    a->estimate = static_cast<uint64_t>(estimate);
    // The first picture comes from the animation itself, so playback goes on with the second frame
    // without decoding this one again.
    NextFrame first = next_frame(*a);
    if (auto* e = std::get_if<ImageLoadError>(&first)) return *e;
    if (std::holds_alternative<AnimationEnd>(first)) return ImageLoadError::Unsupported;
    DecodedFrame& f = std::get<DecodedFrame>(first);
    d.image = std::move(f.pixels);
    d.delay_ms = f.delay_ms;
    d.animation = std::move(a);
  } else {
    // Too costly to animate: only the first frame, under the larger still-preview limit.
    decoder.reset();
    // The first decoder is dropped before this one opens, so the two are not held in memory
    // together.
    auto still = open_decoder(data, DecodeLimits::kGifStillMemory);
    if (auto* e = std::get_if<ImageLoadError>(&still)) return *e;
    auto& dec = *std::get<std::unique_ptr<GifDecoder>>(still);
    // The full canvas takes 4 bytes a pixel, checked before the compositor allocates it.
    if (4 * w * h > DecodeLimits::kMaxOutputBytes) return ImageLoadError::Budget;
    auto compositor = new_compositor(dec);
    if (auto* e = std::get_if<ImageLoadError>(&compositor)) return *e;
    auto& screen = *std::get<std::unique_ptr<GifCompositor>>(compositor);
    FrameRead r = dec.next();
    if (auto* e = std::get_if<ImageLoadError>(&r)) return *e;
    if (std::holds_alternative<EndOfStream>(r)) return ImageLoadError::Unsupported;
    if (!screen.draw(std::get<GifFrame>(r))) return ImageLoadError::Unsupported;
    d.image = canvas_image(screen, static_cast<uint32_t>(target.w), static_cast<uint32_t>(target.h));
    if (d.image.isNull()) return ImageLoadError::Budget;
    // The picture is usable; the notice tells why it comes without an animation.
    d.notice = ImageLoadError::Budget;
  }
  // Counts the preview's pixels, not those of the source screen.
  d.bytes = 4ull * static_cast<uint64_t>(d.image.width()) * static_cast<uint64_t>(d.image.height());
  return d;
}

}  // namespace gif

}  // namespace kova::images
