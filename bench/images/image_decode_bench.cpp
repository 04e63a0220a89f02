// A photo-sized PNG: the budgeted preview beside a plain decode of the same bytes; an
// 800 × 800 animated GIF: its first frame and a whole pass beside Qt's own GIF reader.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <vector>

#include "images/gif/gif_animation.h"
#include "images/image_decode.h"

namespace {

// Encoded once, on the first call. The benchmarks fetch it before their timed loop, so painting
// and PNG encoding stay out of the figures.
const QByteArray& photo_png() {
  static const QByteArray bytes = [] {
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 4000, 3000);
    g.setColorAt(0, Qt::darkBlue);
    g.setColorAt(0.5, Qt::yellow);
    g.setColorAt(1, Qt::darkRed);
    p.fillRect(image.rect(), g);
    p.end();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return out;
  }();
  return bytes;
}

void BM_PreviewOf4000x3000Png(benchmark::State& state) {
  const QByteArray& bytes = photo_png();
  for (auto _ : state) benchmark::DoNotOptimize(kova::images::decode_image(bytes));
  // The size in the label is fixed text, not read from the result, so it goes stale if
  // decode_image picks another preview size.
  state.SetLabel("ms per preview (2364 x 1773)");
}
BENCHMARK(BM_PreviewOf4000x3000Png)->Unit(benchmark::kMillisecond);

void BM_PlainQImageReaderDecode(benchmark::State& state) {
  const QByteArray& bytes = photo_png();
  for (auto _ : state) {
    // Reading uses up the device, so each iteration needs a new buffer and reader. setData shares
    // the bytes, so no copy of the PNG is timed.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    benchmark::DoNotOptimize(reader.read());
  }
}
BENCHMARK(BM_PlainQImageReaderDecode)->Unit(benchmark::kMillisecond);

// Ten full-screen frames of shifting diagonal bands in a 256-colour palette.
const QByteArray& banded_gif() {
  static const QByteArray bytes = [] {
    constexpr int kSide = 800;
    QByteArray out;
    int error = 0;
    // giflib passes its output to this callback, which appends it to out through UserData.
    // Returning n reports the whole piece as written; a smaller count would be a write error.
    GifFileType* g = EGifOpen(&out,
                              [](GifFileType* f, const GifByteType* b, int n) {
                                static_cast<QByteArray*>(f->UserData)->append(reinterpret_cast<const char*>(b), n);
                                return n;
                              },
                              &error);
    GifColorType colors[256];
    for (int i = 0; i < 256; ++i)
      colors[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i), static_cast<GifByteType>(i / 2)};
    ColorMapObject* map = GifMakeMapObject(256, colors);
    EGifSetGifVersion(g, true);
    EGifPutScreenDesc(g, kSide, kSide, 8, 0, map);
    std::vector<GifPixelType> row(kSide);
    for (int frame = 0; frame < 10; ++frame) {
      // Disposal 1 leaves the frame in place, the delay of 5 hundredths is 50 ms, and -1 means no
      // transparent colour. The block applies to the image that follows, so it goes before the
      // descriptor.
      GraphicsControlBlock gcb{1, false, 5, -1};
      GifByteType ext[4];
      EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(EGifGCBToExtension(&gcb, ext)), ext);
      EGifPutImageDesc(g, 0, 0, kSide, kSide, false, nullptr);
      for (int y = 0; y < kSide; ++y) {
        // Bands are 8 wide in x + y and shift three palette steps a frame: pixel (100, 60) is 20
        // in frame 0 and 23 in frame 1. The largest index is 199 + 27 = 226, within the palette.
        for (int x = 0; x < kSide; ++x) row[x] = static_cast<GifPixelType>(((x + y) / 8 + frame * 3) & 0xFF);
        EGifPutLine(g, row.data(), kSide);
      }
    }
    // Closing writes the GIF trailer through the callback, so out is complete only after this.
    // giflib keeps its own copy of the map, hence the separate free.
    EGifCloseFile(g, &error);
    GifFreeMapObject(map);
    return out;
  }();
  return bytes;
}

void BM_GifFirstFrame800(benchmark::State& state) {
  const QByteArray& bytes = banded_gif();
  for (auto _ : state) benchmark::DoNotOptimize(kova::images::decode_image(bytes));
  state.SetLabel("ms per first frame, with the animation state");
}
BENCHMARK(BM_GifFirstFrame800)->Unit(benchmark::kMillisecond);

void BM_QtGifReaderFirstFrame800(benchmark::State& state) {
  const QByteArray& bytes = banded_gif();
  for (auto _ : state) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    benchmark::DoNotOptimize(reader.read());
  }
  state.SetLabel("ms per first frame");
}
BENCHMARK(BM_QtGifReaderFirstFrame800)->Unit(benchmark::kMillisecond);

void BM_GifWholePass800(benchmark::State& state) {
  const QByteArray& bytes = banded_gif();
  for (auto _ : state) {
    auto r = kova::images::decode_image(bytes);
    // A reference into r, which must outlive the loop below. The loop reads frames_in_pass after
    // next_frame has run, and ends when a step gives no frame or leaves that count at 1 or below.
    auto& d = std::get<kova::images::DecodedImage>(r);
    while (std::holds_alternative<kova::images::gif::DecodedFrame>(kova::images::gif::next_frame(*d.animation)) &&
           d.animation->frames_in_pass > 1) {
    }
  }
  state.SetLabel("ms per 10 frames");
}
BENCHMARK(BM_GifWholePass800)->Unit(benchmark::kMillisecond);

void BM_QtGifReaderWholePass800(benchmark::State& state) {
  const QByteArray& bytes = banded_gif();
  for (auto _ : state) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    QImage frame;
    while (reader.read(&frame)) benchmark::DoNotOptimize(frame);
  }
  state.SetLabel("ms per 10 frames");
}
BENCHMARK(BM_QtGifReaderWholePass800)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
