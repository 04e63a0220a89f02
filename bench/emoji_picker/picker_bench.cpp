// One frame of the open emoji picker over the whole index (the results ranked for the empty
// query, then the panel laid out and painted with the grid's visible rows), beside the
// ranking alone, in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "components/match_ranking.h"
#include "emoji_picker/picker_view.h"
#include "framework/app.h"
#include "framework/executor.h"
#include "i18n/interface_texts.h"
#include "kova_mark/native_emoji/loading.h"
#include "records/api.h"

namespace {

namespace fs = std::filesystem;
using namespace kova;

// Builds the whole emoji index once, opens a picker on it without a display, and times a full
// frame against ranking alone. Both benchmarks share one setup, made on first use, which installs
// a manual clock and executors in the application singleton and drains them by hand. The index is
// held through a shared pointer to const, so the picker and the bare ranking work on the same
// entries.
std::shared_ptr<const emoji_index::EmojiIndex> full_index() {
  std::vector<std::string> files;
  for (const auto& f : native_emoji::kDataFiles) {
    std::ifstream in(fs::path(KOVA_SOURCE_DIR) / "resources" / "emoji" / std::string(f.path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    files.push_back(s.str());
  }
  auto catalog = native_emoji::validate_catalog({std::string(native_emoji::kDataVersion), files});
  if (!catalog) std::abort();
  auto index = emoji_index::build_index(catalog->version, std::move(catalog->english), std::move(catalog->chinese),
                                        std::move(catalog->shortcodes));
  if (!index) std::abort();
  return std::make_shared<const emoji_index::EmojiIndex>(std::move(*index));
}

struct Setup {
  // Members, not constructor locals: QApplication keeps referring to argc and argv for its whole
  // life.
  int argc = 1;
  char name[8] = "bench";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QApplication> qapp;
  // Comes before the executors, which take its address.
  framework::ManualClock clock;
  framework::ManualExecutor foreground{&clock}, background{&clock};
  std::shared_ptr<const emoji_index::EmojiIndex> index;
  std::unique_ptr<emoji_picker::EmojiPicker> picker;
  Setup() {
    // Has to happen before the QApplication below, which picks its platform on construction.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qapp = std::make_unique<QApplication>(argc, argv);
    auto& app = framework::App::get();
    // Installed before the picker is made, so work it queues lands on the executors drained below.
    app.set_clock(&clock);
    app.set_foreground(&foreground);
    app.set_background(&background);
    i18n::set_interface_language("en-US");
    index = full_index();
    // The loader hands back the finished index through its own shared pointer, so opening the
    // picker reads no files.
    picker = std::make_unique<emoji_picker::EmojiPicker>(
        framework::PopoverAnchor{},
        [i = index]() -> Expected<std::shared_ptr<const emoji_index::EmojiIndex>> { return i; }, QSize(1280, 820));
    // Background goes first, so that whatever it posts to the foreground is run by the next line.
    background.run_until_idle();
    foreground.run_until_idle();
    picker->show();
  }
};

// A process may hold one QApplication at a time, so both benchmarks must go through this single
// instance.
Setup& setup() {
  static Setup s;
  return s;
}

void BM_PickerFrameFullIndex(benchmark::State& state) {
  auto& s = setup();
  // Allocated once at the picker's size, outside the timing.
  QImage image(s.picker->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    s.picker->model().set_query("");
    s.picker->set_window_size(QSize(1280, 820));
    // Made anew each iteration, so ending the painter belongs to the frame's cost.
    QPainter p(&image);
    // DrawChildren without DrawWindowBackground skips the background Qt would fill in, and the
    // image is not cleared, so each frame goes over the last.
    s.picker->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  }
  state.counters["results"] = static_cast<double>(s.picker->model().results().size());
}
BENCHMARK(BM_PickerFrameFullIndex)->Unit(benchmark::kMillisecond);

void BM_RankMatchesAloneFullIndex(benchmark::State& state) {
  auto& s = setup();
  std::size_t hits = 0;
  for (auto _ : state) {
    auto found = components::search_filter::rank_matches(s.index->entries, "", false, 0);
    hits = found.size();
    benchmark::DoNotOptimize(found);
  }
  // Reported under the same name as in the frame benchmark, so the two result counts can be
  // compared.
  state.counters["results"] = static_cast<double>(hits);
}
BENCHMARK(BM_RankMatchesAloneFullIndex)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
