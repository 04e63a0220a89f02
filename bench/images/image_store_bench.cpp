// One paint of 32 playing animations through ImageStore::animated_frame (the frame choice,
// viewer registration, frame requests and wake timers) beside the plain preview lookups of
// ImageStore::image for the same 32 keys. Frame jobs and timers run between paints, untimed.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <QApplication>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "images/image_decode.h"
#include "images/image_store.h"

namespace {

using kova::ImageSource;
using kova::framework::ManualClock;
using kova::framework::ManualExecutor;
using kova::framework::Millis;

constexpr int kAnimations = 32;
constexpr int kSide = 200;

// A looping GIF of three full-screen frames of 20 ms, each its own colour.
QByteArray three_frame_gif() {
  QByteArray out;
  int error = 0;
  GifFileType* g = EGifOpen(&out,
                            [](GifFileType* f, const GifByteType* b, int n) {
                              static_cast<QByteArray*>(f->UserData)->append(reinterpret_cast<const char*>(b), n);
                              return n;
                            },
                            &error);
  GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, kSide, kSide, 8, 0, map);
  // The looping extension: an 11-byte identifier, then a data block with sub-block id 1 and a
  // 16-bit repeat count, where 0 means forever.
  EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE);
  EGifPutExtensionBlock(g, 11, "NETSCAPE2.0");
  const unsigned char loop[3] = {1, 0, 0};
  EGifPutExtensionBlock(g, 3, loop);
  EGifPutExtensionTrailer(g);
  std::vector<GifByteType> row(kSide);
  for (int f = 0; f < 3; ++f) {
    // A delay of 2 hundredths of a second is the 20 ms that between_paints advances, so the two
    // belong together.
    GraphicsControlBlock gcb{0, false, 2, -1};
    GifByteType ext[4];
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(EGifGCBToExtension(&gcb, ext)), ext);
    EGifPutImageDesc(g, 0, 0, kSide, kSide, false, nullptr);
    for (int y = 0; y < kSide; ++y) {
      // Squares of 8 pixels cycle through the four colours and move on by one each frame: pixel
      // (20, 9) is 2 + 1 + 0 = 3, white, in frame 0 and 4 % 4 = 0, red, in frame 1.
      for (int x = 0; x < kSide; ++x) row[x] = static_cast<GifByteType>((x / 8 + y / 8 + f) % 4);
      EGifPutLine(g, row.data(), kSide);
    }
  }
  EGifCloseFile(g, &error);
  GifFreeMapObject(map);
  return out;
}

QApplication& app() {
  // QApplication keeps referring to argc and argv, so they are static. The platform is set before
  // construction, which is when Qt chooses its plugin.
  static int argc = 1;
  static char name[] = "bench_images";
  static char* argv[] = {name, nullptr};
  static QApplication* a = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *a;
}

// Member order matters: the executors take the clock's address and the store is given pointers to
// all three, so it is declared after them and destroyed before them.
struct Playing {
  ManualClock clock;
  ManualExecutor jobs{&clock};
  ManualExecutor foreground{&clock};
  std::unique_ptr<kova::ImageStore> store;
  std::vector<ImageSource> keys;
  QWidget window;

  Playing() {
    const QByteArray gif = three_frame_gif();
    kova::ImageStore::Services s;
    s.blocking = &jobs;
    s.foreground = &foreground;
    s.clock = &clock;
    // The key is ignored, so all 32 paths decode the same GIF. The lambda holds its own QByteArray
    // because the constructor's local is gone by later calls.
    s.load = [gif](const ImageSource&, bool) { return kova::images::decode_image(gif); };
    s.remote_allowed = [] { return false; };
    s.refresh_all = [] {};
    s.redraw_window = [](QWidget*) {};
    s.window_hidden = [](QWidget*) { return false; };
    s.reduce_motion = [] { return false; };
    store = std::make_unique<kova::ImageStore>(std::move(s));
    for (int i = 0; i < kAnimations; ++i) keys.emplace_back("/bench/a" + std::to_string(i) + ".gif");
    store->request_paths(keys);
    // The images have to be loaded before the first paint, as both benchmarks dereference the
    // lookup results without a null check.
    settle();
  }
  void settle() {
    // Work on one executor may post to the other, so this repeats until a round runs nothing on
    // either.
    while (jobs.run_until_idle() + foreground.run_until_idle() > 0) {
    }
  }
  // The time between two paints: timers fire, frame jobs decode ahead.
  void between_paints() {
    foreground.advance(Millis(20));
    settle();
  }
};

Playing& playing() {
  // Playing holds a QWidget, which needs a QApplication to exist first.
  app();
  static Playing p;
  return p;
}

void BM_AnimatedFramePerPaint32(benchmark::State& state) {
  Playing& p = playing();
  uint64_t changed = 0, last = 0;
  for (auto _ : state) {
    uint64_t sum = 0;
    for (const ImageSource& key : p.keys) sum += p.store->animated_frame(key, &p.window)->id;
    // The sum of frame ids stands for what a paint showed. A paint counts as changed when its sum
    // differs from the previous one, so 150 changes in 300 paints report 0.5.
    changed += sum != last;
    last = sum;
    state.PauseTiming();
    p.between_paints();
    state.ResumeTiming();
  }
  state.counters["frames_changed"] = static_cast<double>(changed) / static_cast<double>(state.iterations());
  state.SetLabel("µs per paint of 32 playing animations");
}
BENCHMARK(BM_AnimatedFramePerPaint32)->Unit(benchmark::kMicrosecond);

void BM_ImagePerPaint32(benchmark::State& state) {
  Playing& p = playing();
  for (auto _ : state) {
    // No time passes between these paints, so the same lookups repeat on an unchanged clock.
    uint64_t sum = 0;
    for (const ImageSource& key : p.keys) sum += p.store->image(key)->id;
    benchmark::DoNotOptimize(sum);
  }
  state.SetLabel("µs per paint of 32 preview lookups");
}
BENCHMARK(BM_ImagePerPaint32)->Unit(benchmark::kMicrosecond);

}  // namespace
