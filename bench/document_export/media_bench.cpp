// Staging JPEG photos of 3000 × 2000 for a PDF export (read, decode, fit to 2048 px, convert to
// RGBA, encode as PNG, spool) against decoding the same files alone with the same codec, in the
// same run. Each photo differs (its own colour bands), so nothing is shared between them. Runs
// with 50 and then 200 photos: peak resident memory (a process-wide high-water mark) should not
// rise from the first to the second, since each bitmap is dropped once it is staged.
// Counters: seconds of staging and of decoding alone, their ratio, staged MiB, peak RSS.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "document_export/media.h"

namespace {

namespace de = kova::document_export;
namespace fs = std::filesystem;
namespace m = de::model;

constexpr int kMaxPhotos = 200;

// A folder of distinct photo-like JPEGs, made once per process.
const fs::path& photo_folder() {
  static const fs::path folder = [] {
    fs::path dir = fs::temp_directory_path() / ("kova-media-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    QImage image(3000, 2000, QImage::Format_RGB32);
    for (int i = 0; i < kMaxPhotos; ++i) {
      QPainter p(&image);
      QLinearGradient g(0, 0, 3000, 2000);
      g.setColorAt(0, QColor::fromHsv((i * 37) % 360, 160, 230));
      g.setColorAt(1, QColor::fromHsv((i * 37 + 120) % 360, 200, 90));
      p.fillRect(image.rect(), g);
      for (int band = 0; band < 12; ++band)
        p.fillRect(band * 250, (i * 13 + band * 150) % 1800, 180, 200, QColor::fromHsv((i + band * 29) % 360, 90, 250));
      p.end();
      image.save(QString::fromStdString((dir / ("p" + std::to_string(i) + ".jpg")).string()), "JPEG", 85);
    }
    return dir;
  }();
  return folder;
}

void BM_StagePhotos(benchmark::State& state) {
  const int photos = static_cast<int>(state.range(0));
  const fs::path& folder = photo_folder();
  double stage_s = 0, decode_s = 0;
  uint64_t staged_bytes = 0;
  bool failed = false;
  for (auto _ : state) {
    std::atomic<bool> cancel{false};
    de::ExportRequest request;
    de::ExportNotes notes;
    const de::ExportDeadline deadline{&cancel, de::Clock::now() + std::chrono::hours(1)};
    m::ExportDocument document;
    for (int i = 0; i < photos; ++i) {
      m::Paragraph p;
      p.runs.push_back(m::ExportRun{{}, m::ImageContent{"p" + std::to_string(i) + ".jpg", "", "", "", ""}});
      document.blocks.push_back(std::move(p));
    }
    auto t0 = std::chrono::steady_clock::now();
    auto media = de::media::stage_document_media(document, folder / "doc.md", request, deadline, notes);
    stage_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    failed |= !media || media->image_ranges.size() != static_cast<size_t>(photos);
    if (media) staged_bytes = media->spool.size();

    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < photos; ++i) {
      std::ifstream in(folder / ("p" + std::to_string(i) + ".jpg"), std::ios::binary);
      QByteArray bytes = QByteArray::fromStdString({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::ReadOnly);
      QImageReader reader(&buffer, "jpeg");
      QImage image;
      benchmark::DoNotOptimize(reader.read(&image));
    }
    decode_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double n = static_cast<double>(state.iterations());
  state.counters["stage_s"] = stage_s / n;
  state.counters["decode_alone_s"] = decode_s / n;
  state.counters["ratio"] = stage_s / decode_s;
  state.counters["staged_MiB"] = static_cast<double>(staged_bytes) / 1048576.0;
  state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["failed"] = failed ? 1 : 0;
}
BENCHMARK(BM_StagePhotos)->Arg(50)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond);

struct PhotoFolderCleanup {
  ~PhotoFolderCleanup() {
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / ("kova-media-bench-" + std::to_string(::getpid())), ec);
  }
} photo_folder_cleanup;

}  // namespace

BENCHMARK_MAIN();
