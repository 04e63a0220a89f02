// A statistics job on real Markdown (the /usr/share/doc corpus cut to 100 MB): the whole job
// from scratch (scan into a job folder, the counting walk, characters and lines), with `wc -m`
// on the same file timed in the same run as the reference; and a repeated request answered from
// the tape cache. Typing one letter into a paragraph and into a list item of a 20 MB document,
// with the previous revision's tape offered, beside the from-scratch job of the same revision.
// Peak memory over 10 MB and 100 MB documents is bench/writing_stats/job_memory.sh.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <cctype>

#include "support/markdown_corpus.h"
#include "support/scratch_dir.h"
#include "text_document/chunk_reader.h"
#include "text_document/piece_tree.h"
#include "writing_stats/scheduler.h"

namespace {

namespace fs = std::filesystem;
namespace ws = kova::writing_stats;
namespace td = kova::text_document;

constexpr size_t kJobSize = 100 * 1000 * 1000;

// Its own folder inside the shared scratch folder, apart from the counting benchmark's tape.
const fs::path& job_scratch() {
  static const fs::path dir = [] {
    fs::path d = kova::bench::scratch_dir() / "job";
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

const fs::path& corpus_file() {
  static const fs::path file = [] {
    auto c = kova::bench::markdown_corpus(kJobSize);
    c.text.resize(kJobSize);
    while (!c.text.empty() && (static_cast<unsigned char>(c.text.back()) & 0xC0) == 0x80) c.text.pop_back();
    if (!c.text.empty() && static_cast<unsigned char>(c.text.back()) >= 0xC0) c.text.pop_back();
    const fs::path f = job_scratch() / "corpus.md";
    std::ofstream(f, std::ios::binary) << c.text;
    return f;
  }();
  return file;
}

td::PieceTree corpus_tree() {
  td::PieceTree tree;
  tree.original = kova::document_files::open_for_read(corpus_file(), 0).value();
  tree.added = td::AddedStore::open(job_scratch() / "added").value();
  tree.root = kova::piece_tree::new_root(fs::file_size(corpus_file()));
  return tree;
}

ws::StatsJob corpus_job(const td::PieceTree& tree) {
  ws::StatsJob job;
  job.owner = "bench";
  job.document_id = "corpus";
  job.revision = 1;
  job.snapshot = tree;
  job.recovery_folder = job_scratch();
  return job;
}

// Seconds `wc -m` takes over the file.
double wc_seconds() {
  const std::string command = "wc -m '" + corpus_file().string() + "' > /dev/null";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) std::abort();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_StatsJobFromScratch(benchmark::State& state) {
  const auto tree = corpus_tree();
  const double bytes = static_cast<double>(fs::file_size(corpus_file()));
  double job_seconds = 0;
  for (auto _ : state) {
    ws::StatsScheduler s;  // an empty cache
    auto job = corpus_job(tree);
    const auto start = std::chrono::steady_clock::now();
    auto r = ws::compute_job(s, job);
    job_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r) std::abort();
    benchmark::DoNotOptimize(r->document.words);
  }
  const double wc = wc_seconds();
  const double job = job_seconds / static_cast<double>(state.iterations());
  state.counters["job_MBps"] = bytes / 1e6 / job;
  state.counters["wc_m_MBps"] = bytes / 1e6 / wc;
  state.counters["job_over_wc_m"] = wc / job;  // 1 = as fast as wc -m
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_StatsJobFromScratch)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StatsCacheHit(benchmark::State& state) {
  const auto tree = corpus_tree();
  ws::StatsScheduler s;
  {
    auto job = corpus_job(tree);
    if (!ws::compute_job(s, job)) std::abort();
  }
  for (auto _ : state) {
    auto job = corpus_job(tree);
    auto r = ws::compute_job(s, job);
    if (!r || !r->cache_hit) std::abort();
    benchmark::DoNotOptimize(r->document.words);
  }
}
BENCHMARK(BM_StatsCacheHit)->Unit(benchmark::kMicrosecond);

// 20 MB of the corpus without its "<!-- toc -->" lines: the one in bats' README ends with a
// marker the statistics do not know, which leaves everything after it out of the counts. The
// corpus holds text such as "<U+2D544,U+E0100>" and "<country_code>-<code>" that reads as an
// inline formatting tag left open, after which no block may be copied; the "no raw HTML" runs
// type into the same text with every "<" written "&lt;".
constexpr size_t kTypingSize = 20 * 1000 * 1000;

struct TypingDocument {
  fs::path file;
  std::string text;
};

TypingDocument make_typing_document(bool escape_angles) {
  {
    auto c = kova::bench::markdown_corpus(2 * kTypingSize);
    std::string text;
    text.reserve(kTypingSize + 4096);
    for (size_t at = 0; at < c.text.size() && text.size() < kTypingSize;) {
      const size_t end = std::min(c.text.find('\n', at), c.text.size());
      const std::string_view line(c.text.data() + at, end - at);
      if (line != "<!-- toc -->") {
        for (char ch : std::string_view(c.text.data() + at, end + 1 - at)) {
          if (escape_angles && ch == '<') text += "&lt;";
          else text.push_back(ch);
        }
      }
      at = end + 1;
    }
    text.resize(std::min(text.size(), kTypingSize));
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    const fs::path f = job_scratch() / (escape_angles ? "typing-escaped.md" : "typing.md");
    std::ofstream(f, std::ios::binary) << text;
    return TypingDocument{f, std::move(text)};
  }
}

const TypingDocument& typing_document(bool escape_angles) {
  static const TypingDocument plain = make_typing_document(false);
  if (!escape_angles) return plain;
  static const TypingDocument escaped = make_typing_document(true);
  return escaped;
}

// Where a letter goes: inside the first word of a paragraph's first line (after a blank line,
// a capital and four or more letters, followed by a line of the same paragraph), or of a "- "
// list item's, in the second half of the text.
size_t typing_position(const std::string& text, bool list) {
  auto letters = [&](size_t at) {
    size_t n = 0;
    while (at + n < text.size() && std::isalpha(static_cast<unsigned char>(text[at + n]))) ++n;
    return n;
  };
  for (size_t at = text.find('\n', text.size() / 2); at != std::string::npos && at + 1 < text.size();
       at = text.find('\n', at + 1)) {
    const size_t line = at + 1;
    const size_t end = std::min(text.find('\n', line), text.size());
    if (end - line < 30 || end + 1 >= text.size()) continue;
    if (list) {
      if (text.compare(line, 2, "- ") == 0 && letters(line + 2) >= 4) return line + 4;
    } else if (at > 0 && text[at - 1] == '\n' && std::isupper(static_cast<unsigned char>(text[line])) &&
               letters(line) >= 5 && text[line + letters(line)] == ' ' &&
               std::isalpha(static_cast<unsigned char>(text[end + 1]))) {
      return line + 2;
    }
  }
  std::abort();
}

void typing(benchmark::State& state, bool list, bool escape_angles) {
  const auto& doc = typing_document(escape_angles);
  td::PieceTree tree;
  tree.original = kova::document_files::open_for_read(doc.file, 0).value();
  tree.added = td::AddedStore::open(job_scratch() / "typing-added").value();
  tree.root = kova::piece_tree::new_root(doc.text.size());
  const uint64_t at = typing_position(doc.text, list);
  ws::StatsScheduler s;
  // The tape of 20 MB is larger than the cache's default bound, which would keep no previous
  // tape to reuse; the figure of that bound is reported beside.
  s.tape_bytes_limit = UINT64_MAX;
  uint64_t revision = 1;
  auto job = [&](const td::PieceTree& t) {
    ws::StatsJob j = corpus_job(t);
    j.document_id = "typing";
    j.revision = revision;
    return j;
  };
  {
    auto first = job(tree);
    if (!ws::compute_job(s, first)) std::abort();
  }
  double typed = 0, scratch = 0, bytes = 0, copied = 0, scratch_bytes = 0, tape = 0;
  for (auto _ : state) {
    auto piece = tree.added->append_piece("e").value();
    tree.root = kova::piece_tree::replace_range(tree.root, at, at, *piece).value();
    ++revision;
    auto j = job(tree);
    auto start = std::chrono::steady_clock::now();
    auto r = ws::compute_job(s, j);
    typed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r) std::abort();
    bytes += static_cast<double>(r->bytes_read);
    tape = static_cast<double>(r->tape_size);
    copied += static_cast<double>(r->copied_blocks);
    state.PauseTiming();
    ws::StatsScheduler fresh;
    auto k = job(tree);
    start = std::chrono::steady_clock::now();
    auto full = ws::compute_job(fresh, k);
    scratch += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!full || full->document != r->document) std::abort();
    scratch_bytes += static_cast<double>(full->bytes_read);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["typed_ms"] = typed / n * 1e3;
  state.counters["scratch_ms"] = scratch / n * 1e3;
  state.counters["typed_over_scratch"] = typed / scratch;
  state.counters["bytes_read"] = bytes / n;
  state.counters["scratch_bytes_read"] = scratch_bytes / n;
  state.counters["copied_blocks"] = copied / n;
  state.counters["tape_MB"] = tape / 1e6;
  state.counters["tape_over_default_bound"] = tape / static_cast<double>(ws::kTapeBytesLimit);
}

void BM_StatsTypingInAParagraph(benchmark::State& state) { typing(state, false, false); }
BENCHMARK(BM_StatsTypingInAParagraph)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StatsTypingInAListItem(benchmark::State& state) { typing(state, true, false); }
BENCHMARK(BM_StatsTypingInAListItem)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StatsTypingInAParagraphNoRawHtml(benchmark::State& state) { typing(state, false, true); }
BENCHMARK(BM_StatsTypingInAParagraphNoRawHtml)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StatsTypingInAListItemNoRawHtml(benchmark::State& state) { typing(state, true, true); }
BENCHMARK(BM_StatsTypingInAListItemNoRawHtml)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
