// The mean time of the timed part of a benchmark's iterations, where each iteration also does
// work that is not counted (a painter, a changed request):
//
//   kova::bench::MeanTimer t;
//   for (auto _ : state) { QPainter painter(&image); t.time([&] { paint(painter); }); }
//   state.counters["ms"] = t.mean_ms();
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace kova::bench {

struct MeanTimer {
  using Clock = std::chrono::steady_clock;
  Clock::duration total{};
  uint64_t runs = 0;

  template <class F>
  void time(F&& timed) {
    const auto t0 = Clock::now();
    timed();
    total += Clock::now() - t0;
    ++runs;
  }
  double mean_ms() const {
    return std::chrono::duration<double, std::milli>(total).count() / static_cast<double>(std::max<uint64_t>(runs, 1));
  }
  double mean_us() const { return mean_ms() * 1000.0; }
};

}  // namespace kova::bench
