// Speed of the document session on the paths users wait for:
//   opening a 100 MB file (copied into the recovery folder, validated), next to `cat` of the
//   same file;
//   committing 10,000 single-character edits, each durable (added text, journal and manifest
//   flushed); the cost per edit must not grow with the edits before it;
//   saving a 100 MB file after one edit.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "document_session/service.h"

namespace {

namespace fs = std::filesystem;
namespace ms = kova::markdown_session;
using Clock = std::chrono::steady_clock;

constexpr size_t kSessionSize = 100 * 1000 * 1000;
constexpr const char* kSessionOwner = "bench";

const fs::path& session_scratch() {
  static const fs::path dir = [] {
    // mkdtemp fills in the X characters in place, so the string must be writable and holds the
    // real path afterwards.
    std::string tmpl = (fs::temp_directory_path() / "kova-session-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(session_scratch(), ec);
      fs::remove_all(fs::path("/dev/shm") / (session_scratch().filename().string() + "-commit"), ec);
    });
    return fs::path(tmpl);
  }();
  return dir;
}

// The file is written on the first call and only its path is returned later, so a benchmark should
// make that first call before it starts a clock. Benchmarks share the file and must not change it.
const fs::path& big_file() {
  static const fs::path path = [] {
    fs::path p = session_scratch() / "big.md";
    std::ofstream out(p, std::ios::binary);
    std::string line = "## Heading\n\nSome *Markdown* text with a [link](https://example.com) and 中文.\n\n";
    std::string block;
    while (block.size() < (1 << 20)) block += line;
    size_t n = 0;
    // Only whole blocks are written here, so no multi-byte character is cut. What is left, 380,530
    // bytes for this line of text, is filled with newlines.
    for (; n + block.size() <= kSessionSize; n += block.size()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    // Whole characters only: the tail is ASCII.
    out << std::string(kSessionSize - n, '\n');
    return p;
  }();
  return path;
}

// Empties the folder first, so each service starts without the state of an earlier one. The caller
// must have destroyed any service of the same name by then; the loops below do, as theirs ends
// with each iteration.
std::unique_ptr<ms::MarkdownSessionService> service(const std::string& name, bool in_memory = false) {
  // The tmpfs folder borrows the unique name of the scratch folder, so two runs at once do not
  // share it.
  const fs::path folder = in_memory ? fs::path("/dev/shm") / (session_scratch().filename().string() + "-" + name)
                                    : session_scratch() / name;
  std::error_code ec;
  fs::remove_all(folder, ec);
  auto svc = ms::service_new(folder);
  return std::move(svc.value());
}

// Counts the calling thread only: time spent blocked on a flush, or work done by another thread,
// does not appear.
double thread_cpu_us() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// Includes starting the shell. A failure gives 0, which BM_Open100MB turns into a ratio of 0
// instead of dividing by it.
double seconds_of_cat() {
  const auto t0 = Clock::now();
  const std::string cmd = "cat '" + big_file().string() + "' > /dev/null";
  if (std::system(cmd.c_str()) != 0) return 0;
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_Open100MB(benchmark::State& state) {
  // Creates the file now; otherwise the first timed open would include writing 100 MB.
  big_file();
  double open_total = 0;
  for (auto _ : state) {
    auto svc = service("open");
    const auto t0 = Clock::now();
    auto st = ms::open(*svc, kSessionOwner, big_file(), std::nullopt, false);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!st) state.SkipWithError(st.error().message.c_str());
    // With UseManualTime the library takes this value as the iteration's time, so creating and
    // destroying the service stays out of the result.
    state.SetIterationTime(s);
    open_total += s;
  }
  const double cat = seconds_of_cat();
  state.counters["open_ms"] = 1000 * open_total / static_cast<double>(state.iterations());
  state.counters["cat_ms"] = 1000 * cat;
  state.counters["ratio_to_cat"] = cat > 0 ? (open_total / static_cast<double>(state.iterations())) / cat : 0;
}
BENCHMARK(BM_Open100MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Commit10kEdits(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto svc = service("commit", state.range(0) == 1);
    auto st = ms::open(*svc, kSessionOwner, std::nullopt, std::string("start\n"), false);
    state.ResumeTiming();
    double first = 0, last = 0, first_cpu = 0, last_cpu = 0;
    uint64_t len = st->length;
    for (int i = 0; i < 10000; ++i) {
      ms::EditTransaction tx;
      tx.document_id = st->document_id;
      // Relies on a new document being at revision 0 and each commit raising it by one, so edit i
      // is based on revision i.
      tx.base_revision = static_cast<uint64_t>(i);
      tx.operation_id = "op" + std::to_string(i);
      // Twenty edits in a row share a history group: edits 0 to 19 are in g0, 20 to 39 in g1,
      // which makes 500 groups in all.
      tx.history_group_id = "g" + std::to_string(i / 20);
      // An empty range at the end makes this an insertion. The text starts as 6 bytes, so edit i
      // goes in at offset 6 + i; len moves on only after a commit succeeds.
      tx.edits.push_back({len, len, "x"});
      const auto t0 = Clock::now();
      const double c0 = thread_cpu_us();
      auto r = ms::commit(*svc, kSessionOwner, tx);
      const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
      const double cpu = thread_cpu_us() - c0;
      if (!r) {
        state.SkipWithError(r.error().message.c_str());
        break;
      }
      ++len;
      // The comma keeps both sums under the one condition. Comparing the first thousand edits with
      // the last shows whether the cost grows with the edits already made.
      if (i < 1000) first += us, first_cpu += cpu;
      if (i >= 9000) last += us, last_cpu += cpu;
    }
    state.counters["first_1000_us_each"] = first / 1000;
    state.counters["last_1000_us_each"] = last / 1000;
    // Thread CPU time: what the machine's other load does not distort.
    state.counters["first_1000_cpu_us"] = first_cpu / 1000;
    state.counters["last_1000_cpu_us"] = last_cpu / 1000;
  }
  // The rate is edits per second, and kInvert turns it into seconds per edit: 10,000 edits in 20 s
  // would give 0.002.
  state.counters["us_per_edit"] =
      benchmark::Counter(10000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate |
                                                                                 benchmark::Counter::kInvert);
}
// Arg 0: the recovery folder on the disk (every edit waits for four flushes); arg 1: on tmpfs,
// the session's own cost.
BENCHMARK(BM_Commit10kEdits)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Save100MBAfterOneEdit(benchmark::State& state) {
  auto svc = service("save");
  // The session opens a copy, so saving cannot alter the file that big_file shares with the other
  // benchmarks.
  const fs::path copy = session_scratch() / "save.md";
  fs::copy_file(big_file(), copy, fs::copy_options::overwrite_existing);
  auto st = ms::open(*svc, kSessionOwner, copy, std::nullopt, false);
  // Counts the successful commits, and so serves both as the next base revision and as a distinct
  // operation id.
  uint64_t rev = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ms::EditTransaction tx;
    tx.document_id = st->document_id;
    tx.base_revision = rev;
    tx.operation_id = "op" + std::to_string(rev);
    tx.history_group_id = "g";
    tx.edits.push_back({kSessionSize - 10, kSessionSize - 10, "edit"});  // the ASCII tail: a boundary
    if (auto r = ms::commit(*svc, kSessionOwner, tx); !r) {
      state.SkipWithError(r.error().message.c_str());
      break;
    }
    ++rev;
    // Taken after the commit so that it holds the new edit; save is given the snapshot's id, not
    // the document's. Committing and taking the snapshot are both untimed.
    auto snap = ms::take_snapshot(*svc, kSessionOwner, st->document_id, false);
    state.ResumeTiming();
    auto r = ms::save(*svc, kSessionOwner, ms::SaveRequest{snap->snapshot_id, std::nullopt, false, false, std::nullopt});
    // The timer stops before the release, and the release comes before the result is checked, so a
    // failed save gives its snapshot back too.
    state.PauseTiming();
    (void)ms::release_snapshot(*svc, kSessionOwner, snap->snapshot_id);
    if (!r) {
      state.SkipWithError(r.error().message.c_str());
      break;
    }
    // The next pass begins with PauseTiming, which needs a running timer.
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Save100MBAfterOneEdit)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// The BENCHMARK macros register their functions during static initialisation, so this one main
// runs the benchmarks of whatever files are linked with it. A second main in one of them would
// break the link.
BENCHMARK_MAIN();
