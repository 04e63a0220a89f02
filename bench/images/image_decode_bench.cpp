// A photo-sized PNG: the budgeted preview beside a plain decode of the same bytes.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>

#include "images/image_decode.h"

namespace {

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
  state.SetLabel("ms per preview (2364 x 1773)");
}
BENCHMARK(BM_PreviewOf4000x3000Png)->Unit(benchmark::kMillisecond);

void BM_PlainQImageReaderDecode(benchmark::State& state) {
  const QByteArray& bytes = photo_png();
  for (auto _ : state) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    benchmark::DoNotOptimize(reader.read());
  }
}
BENCHMARK(BM_PlainQImageReaderDecode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
