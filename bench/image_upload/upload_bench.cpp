// One upload through PicGo Server on the loopback interface and one PicGo-Core run of a
// script that prints its URL; and how long a cancel takes to end each while the uploader is
// slow (the `cancel_ms` counter: the time from setting the flag to the upload's return).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "image_upload/upload.h"
#include "loopback_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace kova;
using image_import::ImageHandlingSettings;
using image_import::ImageImportControl;

ImageHandlingSettings defaults() { return ImageHandlingSettings::from_json(nlohmann::ordered_json()); }

struct Script {
  fs::path dir = fs::temp_directory_path() / ("kova-picgo-bench-" + std::to_string(::getpid()));
  fs::path path;
  explicit Script(const std::string& body) {
    fs::create_directories(dir);
    path = dir / "picgo";
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
  }
  ~Script() { fs::remove_all(dir); }
};

void BM_ServerUpload(benchmark::State& state) {
  test::LoopbackServer server([](int fd, const test::Request&) {
    test::send_all(fd, test::http_answer(200, R"({"success":true,"result":["https://x.test/a.png"]})"));
  });
  auto s = defaults();
  s.picgo_server_url = server.url();
  for (auto _ : state) {
    ImageImportControl control;
    auto url = image_upload::upload_image("/tmp/a.png", s, control);
    if (!url) state.SkipWithError(url.message().c_str());
  }
}
BENCHMARK(BM_ServerUpload)->Unit(benchmark::kMillisecond);

void BM_CoreUpload(benchmark::State& state) {
  Script script("echo https://x.test/a.png");
  auto s = defaults();
  s.upload_provider = "picgo-core";
  s.picgo_core_command = script.path.string();
  for (auto _ : state) {
    ImageImportControl control;
    auto url = image_upload::upload_image("/tmp/a.png", s, control);
    if (!url) state.SkipWithError(url.message().c_str());
  }
}
BENCHMARK(BM_CoreUpload)->Unit(benchmark::kMillisecond);

// Cancels 230 ms into a slow upload (off the poll grid); reports the delay from the flag to the return.
template <class Setup>
void cancel_run(benchmark::State& state, Setup&& settings) {
  double total_ms = 0;
  for (auto _ : state) {
    ImageImportControl control;
    std::chrono::steady_clock::time_point set_at;
    std::thread canceller([&] {
      std::this_thread::sleep_for(230ms);
      set_at = std::chrono::steady_clock::now();
      control.cancelled = true;
    });
    auto r = image_upload::upload_image("/tmp/a.png", settings, control);
    const auto ended = std::chrono::steady_clock::now();
    canceller.join();
    if (r) state.SkipWithError("the upload was not cancelled");
    total_ms += std::chrono::duration<double, std::milli>(ended - set_at).count();
  }
  state.counters["cancel_ms"] = total_ms / static_cast<double>(state.iterations());
}

void BM_ServerCancel(benchmark::State& state) {
  test::LoopbackServer server([](int fd, const test::Request&) { std::this_thread::sleep_for(1s); });
  auto s = defaults();
  s.picgo_server_url = server.url();
  cancel_run(state, s);
}
BENCHMARK(BM_ServerCancel)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CoreCancel(benchmark::State& state) {
  Script script("sleep 60");
  auto s = defaults();
  s.upload_provider = "picgo-core";
  s.picgo_core_command = script.path.string();
  cancel_run(state, s);
}
BENCHMARK(BM_CoreCancel)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
