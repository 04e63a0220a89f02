// The GIF path: the record reader's budgets, the compositor's disposal and transparency,
// delays, loop counts with reopening, and the still preview of costly animations.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "images/gif/gif_animation.h"
#include "images/gif/gif_decoder.h"
#include "images/image_decode.h"
#include "gif_writer.h"

namespace kova::gif_test {
namespace {

using images::gif::AnimationEnd;
using images::gif::DecodedFrame;
using images::gif::GifAnimation;
using gif_writer::Frame;
using gif_writer::make_gif;

constexpr QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kBlue = qRgb(0, 0, 255), kWhite = qRgb(255, 255, 255);
constexpr QRgb kClear = qRgba(0, 0, 0, 0);

images::DecodedImage decoded(images::DecodeResult r) {
  if (const auto* e = std::get_if<ImageLoadError>(&r)) {
    ADD_FAILURE() << "failed: " << images::image_load_error_name(*e);
    return {};
  }
  return std::move(std::get<images::DecodedImage>(r));
}

std::optional<ImageLoadError> failure(const images::DecodeResult& r) {
  if (const auto* e = std::get_if<ImageLoadError>(&r)) return *e;
  return std::nullopt;
}

std::vector<QRgb> pixels(const QImage& image) {
  std::vector<QRgb> out;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) out.push_back(image.pixel(x, y));
  return out;
}

TEST(Gif, CompositorDisposalTransparencyAndOffsets) {
  const uint8_t T = 1;  // green, made transparent where a frame says so
  const QByteArray gif = make_gif(3, 2, {
      {0, 0, 3, 2, {}, 1},                   // all red, kept
      {1, 0, 1, 1, {1}, 3},                  // green at (1,0), then restored to what was before
      {0, 1, 2, 1, {2, T}, 2, T},            // blue at (0,1), (1,1) transparent; then cleared
      {0, 0, 3, 2, {3, 3, 3, 3, 3, 2}, 0},   // a full frame replaces everything
  });
  const std::vector<std::vector<QRgb>> want = {
      {kRed, kRed, kRed, kRed, kRed, kRed},
      {kRed, kGreen, kRed, kRed, kRed, kRed},
      {kRed, kRed, kRed, kBlue, kRed, kRed},
      {kWhite, kWhite, kWhite, kWhite, kWhite, kBlue},
  };
  images::DecodedImage d = decoded(images::decode_image(gif));
  ASSERT_TRUE(d.animation);
  EXPECT_EQ(pixels(d.image), want[0]);
  for (size_t i = 1; i < want.size(); ++i) {
    auto r = images::gif::next_frame(*d.animation);
    ASSERT_TRUE(std::holds_alternative<DecodedFrame>(r)) << i;
    EXPECT_EQ(pixels(std::get<DecodedFrame>(r).pixels), want[i]) << "frame " << i;
  }

  // With a transparent index on the last frame, the cleared area shows through.
  const QByteArray holes = make_gif(3, 2, {
      {0, 0, 3, 2, {}, 1},
      {0, 1, 2, 1, {2, 2}, 2},
      {0, 0, 3, 2, {T, T, 3, T, T, T}, 0, T},
  });
  images::DecodedImage h = decoded(images::decode_image(holes));
  ASSERT_TRUE(h.animation);
  images::gif::next_frame(*h.animation);
  auto last = images::gif::next_frame(*h.animation);
  ASSERT_TRUE(std::holds_alternative<DecodedFrame>(last));
  EXPECT_EQ(pixels(std::get<DecodedFrame>(last).pixels), (std::vector<QRgb>{kRed, kRed, kWhite, kClear, kClear, kRed}));
}

TEST(Gif, FirstFrameOnTransparentScreenAndInterlace) {
  // A frame covering part of the screen leaves the rest transparent.
  images::DecodedImage d = decoded(images::decode_image(make_gif(2, 1, {{1, 0, 1, 1, {2}}})));
  EXPECT_EQ(pixels(d.image), (std::vector<QRgb>{kClear, kBlue}));
  // Interlaced rows arrive in pass order and land in place.
  std::vector<uint8_t> column;
  for (int y = 0; y < 10; ++y) column.push_back(static_cast<uint8_t>(y % 4));
  Frame f{0, 0, 1, 10, column};
  f.interlace = true;
  images::DecodedImage i = decoded(images::decode_image(make_gif(1, 10, {f})));
  const QRgb order[4] = {kRed, kGreen, kBlue, kWhite};
  for (int y = 0; y < 10; ++y) EXPECT_EQ(i.image.pixel(0, y), order[y % 4]) << y;
}

// Frames shown in all: the first from decode_first_frame, then next_frame until the end.
int frames_played(const QByteArray& gif, int cap) {
  images::DecodedImage d = decoded(images::decode_image(gif));
  if (!d.animation) return 0;
  int shown = 1;
  while (shown < cap) {
    auto r = images::gif::next_frame(*d.animation);
    if (!std::holds_alternative<DecodedFrame>(r)) {
      EXPECT_TRUE(std::holds_alternative<AnimationEnd>(r));
      break;
    }
    ++shown;
  }
  return shown;
}

TEST(Gif, LoopCounts) {
  const std::vector<Frame> two = {{0, 0, 1, 1, {0}}, {0, 0, 1, 1, {1}}};
  struct Case {
    std::optional<uint16_t> loop;
    int played;
  };
  const Case cases[] = {
      {std::nullopt, 2},  // no extension: once
      {3, 8},             // three more passes
      {1, 4},
      {0, 100},           // for ever (stopped at the cap)
  };
  for (const Case& c : cases)
    EXPECT_EQ(frames_played(make_gif(1, 1, two, c.loop), 100), c.played) << (c.loop ? *c.loop : -1);
  // A single frame never loops, whatever the extension says.
  EXPECT_EQ(frames_played(make_gif(1, 1, {{0, 0, 1, 1, {0}}}, 0), 100), 1);
}

TEST(Gif, ReopenedPassStartsOnAFreshScreen) {
  // The second frame only adds a pixel; after the reopen the first frame shows alone again.
  const QByteArray gif = make_gif(2, 1, {{0, 0, 1, 1, {0}, 1}, {1, 0, 1, 1, {2}, 1}}, 0);
  images::DecodedImage d = decoded(images::decode_image(gif));
  ASSERT_TRUE(d.animation);
  EXPECT_EQ(pixels(d.image), (std::vector<QRgb>{kRed, kClear}));
  images::gif::next_frame(*d.animation);
  auto again = images::gif::next_frame(*d.animation);
  ASSERT_TRUE(std::holds_alternative<DecodedFrame>(again));
  EXPECT_EQ(pixels(std::get<DecodedFrame>(again).pixels), (std::vector<QRgb>{kRed, kClear}));
  EXPECT_EQ(d.animation->frames_in_pass, 1u);
}

TEST(Gif, Delays) {
  struct Case {
    int cs;
    uint32_t ms;
  };
  for (const Case& c : {Case{0, 20}, Case{1, 20}, Case{2, 20}, Case{3, 30}, Case{50, 500}}) {
    const QByteArray gif = make_gif(1, 1, {{0, 0, 1, 1, {0}, 0, -1, c.cs}, {0, 0, 1, 1, {1}, 0, -1, c.cs}});
    images::DecodedImage d = decoded(images::decode_image(gif));
    EXPECT_EQ(d.delay_ms, c.ms) << c.cs;
    ASSERT_TRUE(d.animation);
    auto r = images::gif::next_frame(*d.animation);
    ASSERT_TRUE(std::holds_alternative<DecodedFrame>(r));
    EXPECT_EQ(std::get<DecodedFrame>(r).delay_ms, c.ms) << c.cs;
  }
}

TEST(Gif, StillPreviewWhenAnimatingCostsTooMuch) {
  // 1000 × 1000: the estimate is 34,262,144 bytes, over 32 MiB.
  const std::vector<Frame> frames = {{0, 0, 2, 2, {1, 1, 1, 1}}, {0, 0, 1, 1, {2}}};
  images::DecodedImage still = decoded(images::decode_image(make_gif(1000, 1000, frames, 0)));
  EXPECT_EQ(still.width, 1000u);
  EXPECT_EQ(still.image.size(), QSize(1000, 1000));
  EXPECT_EQ(still.notice, ImageLoadError::Budget);
  EXPECT_FALSE(still.animation);
  EXPECT_EQ(still.image.pixel(1, 1), kGreen);  // the first frame, not the second
  EXPECT_EQ(still.image.pixel(500, 500), kClear);

  images::DecodedImage animated = decoded(images::decode_image(make_gif(800, 800, frames, 0)));
  EXPECT_EQ(animated.image.size(), QSize(800, 800));
  EXPECT_FALSE(animated.notice);
  ASSERT_TRUE(animated.animation);
  EXPECT_EQ(animated.animation->estimate, 20u * 640000 + 14u * 640000 + 262144);

  // A wide GIF animates at the preview size: every frame is scaled down alike.
  images::DecodedImage wide = decoded(images::decode_image(make_gif(2500, 100, frames, 0)));
  EXPECT_EQ(wide.image.size(), QSize(2400, 96));
  ASSERT_TRUE(wide.animation);
  auto r = images::gif::next_frame(*wide.animation);
  ASSERT_TRUE(std::holds_alternative<DecodedFrame>(r));
  EXPECT_EQ(std::get<DecodedFrame>(r).pixels.size(), QSize(2400, 96));
}

// A screen of sw × sh with one image descriptor of w × h whose data is cut short.
QByteArray descriptor_only(int sw, int sh, int w, int h) {
  QByteArray g("GIF89a", 6);
  auto le16 = [&](int v) { g.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
  le16(sw);
  le16(sh);
  g.append("\x80\x00\x00\xff\x00\x00\x00\x00\xff", 9);  // two colours
  g.append(',');
  le16(0);
  le16(0);
  le16(w);
  le16(h);
  g.append('\0');
  g.append("\x02\x02\x44\x01", 4);
  return g;
}

TEST(Gif, DecoderMemoryIsCounted) {
  // The frame's index buffer alone passes the 16 MiB of the animated path.
  EXPECT_EQ(failure(images::decode_image(descriptor_only(10, 10, 4100, 4100))), ImageLoadError::Budget);
  // The still path allows 50,000,000 bytes: 7100 × 7100 passes it, 4100 × 4100 does not.
  EXPECT_EQ(failure(images::decode_image(descriptor_only(1000, 1000, 7100, 7100))), ImageLoadError::Budget);
  EXPECT_EQ(failure(images::decode_image(descriptor_only(1000, 1000, 4100, 4100))), ImageLoadError::Unsupported);
  // Truncated data within the budget is damage, not a budget matter.
  EXPECT_EQ(failure(images::decode_image(descriptor_only(10, 10, 4, 4))), ImageLoadError::Unsupported);
}

TEST(Gif, DamageAndScreenLimits) {
  const QByteArray good = make_gif(1, 1, {{0, 0, 1, 1, {0}}, {0, 0, 1, 1, {1}}});
  struct Case {
    const char* what;
    QByteArray bytes;
    ImageLoadError want;
  };
  const Case cases[] = {
      {"header only", good.left(10), ImageLoadError::Unsupported},
      {"zero-width screen", descriptor_only(0, 10, 1, 1), ImageLoadError::Budget},
      {"screen over 32768", descriptor_only(40000, 1, 1, 1), ImageLoadError::Budget},
      {"screen over the pixel count", descriptor_only(5000, 5000, 1, 1), ImageLoadError::Budget},
      {"zero-width frame", descriptor_only(4, 4, 0, 4), ImageLoadError::Unsupported},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(images::decode_image(c.bytes)), c.want) << c.what;

  // A later frame cut short plays the frames before it, then fails.
  images::DecodedImage d = decoded(images::decode_image(good.left(good.size() - 6)));
  ASSERT_TRUE(d.animation);
  EXPECT_EQ(images::gif::next_frame(*d.animation).index(), 2u);
  // A missing trailer is damage too, noticed at the end of the pass.
  images::DecodedImage t = decoded(images::decode_image(good.left(good.size() - 1)));
  ASSERT_TRUE(t.animation);
  EXPECT_TRUE(std::holds_alternative<DecodedFrame>(images::gif::next_frame(*t.animation)));
  EXPECT_EQ(images::gif::next_frame(*t.animation).index(), 2u);
}

TEST(Gif, FramePixelsSwapsToBgraOverTheStride) {
  const uint8_t canvas[] = {10, 20, 30, 40, 50, 60, 70, 80, 1, 2, 3, 4,  // row 0, third pixel is padding
                            90, 100, 110, 120, 130, 140, 150, 160, 5, 6, 7, 8};
  const QImage out = images::gif::frame_pixels(2, 2, canvas, 3);
  ASSERT_EQ(out.size(), QSize(2, 2));
  const uchar* row1 = out.constScanLine(1);
  EXPECT_EQ(std::vector<int>(row1, row1 + 8), (std::vector<int>{110, 100, 90, 120, 150, 140, 130, 160}));
  EXPECT_TRUE(images::gif::frame_pixels(3, 1, canvas, 2).isNull());
}

}  // namespace
}  // namespace kova::gif_test
