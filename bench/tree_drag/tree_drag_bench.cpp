// The tree drag's pointer mapping and row sync over 10,000 visible rows of a real file tree
// (/usr/share walked depth first, as an expanded explorer shows it), beside a plain copy of the
// same rows. bench/tree_drag/against_python.py checks the placements against a Python model.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "framework/clock.h"
#include "tree_drag/tree_drag.h"

namespace {

using namespace kova::tree_drag;
namespace fs = std::filesystem;

constexpr std::size_t kRows = 10000;

void walk(const fs::path& folder, std::uint64_t depth, std::vector<TreeDragRow>& rows) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
       it.increment(ec))
    entries.push_back(*it);
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const bool da = a.is_directory(), db = b.is_directory();
    return da != db ? da : a.path().filename() < b.path().filename();
  });
  for (const auto& e : entries) {
    if (rows.size() >= kRows) return;
    const bool folder_entry = e.is_directory(ec) && !e.is_symlink(ec);
    rows.push_back({e.path(), e.path(), depth, folder_entry});
    if (folder_entry) walk(e.path(), depth + 1, rows);
  }
}

const std::vector<TreeDragRow>& tree() {
  static const std::vector<TreeDragRow> rows = [] {
    std::vector<TreeDragRow> out;
    walk("/usr/share", 0, out);
    // Fewer files than that: pad with a flat folder of notes.
    for (std::size_t i = 0; out.size() < kRows; ++i) {
      const fs::path p = fs::path("/padding") / ("note-" + std::to_string(i) + ".md");
      out.push_back({p, p, 0, false});
    }
    return out;
  }();
  return rows;
}

PathDragPayload bench_payload() {
  // A file near the middle of the tree.
  const auto& rows = tree();
  std::size_t i = rows.size() / 2;
  while (i < rows.size() && rows[i].is_folder) ++i;
  return {rows[i].path, rows[i].path, std::make_shared<const std::string>("x"), std::make_shared<DragGeometry>(), false};
}

void BM_PlainRowCopy(benchmark::State& state) {
  const auto& rows = tree();
  for (auto _ : state) {
    std::vector<TreeDragRow> copy = rows;
    benchmark::DoNotOptimize(copy.data());
  }
  state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_PlainRowCopy)->Unit(benchmark::kMicrosecond);

void BM_SyncRows(benchmark::State& state) {
  kova::framework::SystemClock clock;
  TreeDrag drag(clock);
  const auto payload = bench_payload();
  std::uint64_t generation = 0;
  for (auto _ : state) {
    drag.sync_rows(payload, tree(), ++generation, false);  // a new snapshot each time: never skipped
    benchmark::DoNotOptimize(drag.subtree_end().data());
  }
  state.counters["rows"] = static_cast<double>(tree().size());
}
BENCHMARK(BM_SyncRows)->Unit(benchmark::kMicrosecond);

void BM_HoverAtPosition(benchmark::State& state) {
  kova::framework::SystemClock clock;
  TreeDrag drag(clock);
  drag.sync_rows(bench_payload(), tree(), 1, false);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> y(0, static_cast<float>(kRows) * kLineHeight);
  std::uniform_real_distribution<float> x(0, 240);
  std::vector<std::pair<float, float>> points(4096);
  for (auto& p : points) p = {x(random), y(random)};
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& p = points[i++ & 4095];
    benchmark::DoNotOptimize(drag.hover_at_position(p.first, p.second, false));
  }
}
BENCHMARK(BM_HoverAtPosition)->Unit(benchmark::kNanosecond);

// The pointer moving within one line: the hover stays, nothing is stored.
void BM_HoverWithinALine(benchmark::State& state) {
  kova::framework::SystemClock clock;
  TreeDrag drag(clock);
  drag.sync_rows(bench_payload(), tree(), 1, false);
  const float line_top = kLineHeight * (kRows / 3);
  drag.hover_at_position(60, line_top + 20, false);
  float jitter = 0;
  for (auto _ : state) {
    jitter = jitter > 5 ? 0 : jitter + 0.25f;
    benchmark::DoNotOptimize(drag.hover_at_position(60 + jitter, line_top + 17 + jitter, false));
  }
}
BENCHMARK(BM_HoverWithinALine)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
