// Structure index speed.
//   IndexRealMarkdown: 100 MB of real Markdown (the documentation under /usr/share/doc, see
//     bench/support/markdown_corpus.h) indexed from nothing into a fresh store; MB/s, with the
//     store's bytes per text byte, the headings found and the MB/s of processor time as counters,
//     beside the Markdown parser's HTML of the same text in the same run (mdHtmlMs, and the
//     build's ratio to it, ratioToMdHtml; goal <= 2).
//   BlockPagesRealMarkdown/0: every block page of that index read in order, whole blocks; /1:
//     the same pages of block summaries, as the window's geometry pass reads them; ms for the walk.
//   ScanPagesRealMarkdown: the page scanner alone over the same text, in the worker's pages.
//   IndexFromScratch: a 100 MB synthetic document (headings, paragraphs, lists, code and
//     link definitions) indexed from nothing into a fresh store; MB/s.
//   ReindexAfterOneLineEdit: the same document after one line in the middle
//     changed; ms until the new generation is ready.
//   ReindexAfterOneLineEditOverPieceTree: as the session edits: the document is a file under a
//     piece tree, each edit an added piece, and the edit starts a paragraph so that the new
//     generation looks for unmoved text through the reference's piece list.
//   ReindexAfterHeadingRename: a heading in the middle renamed back and forth; ms until the new
//     generation (slugs re-assigned for the renamed base) is ready.
//   HeadingReadsAfterAnEdit: reads of a generation that maps most of its text onto an older
//     one: a heading page in the middle, a slug resolved there and the first outline page of a
//     new view (counters in ms).
//   The re-index runs report the longest single worker step (ms) as a counter.
// KOVA_INDEX_BENCH_MB sets a smaller size (MB of 2^20 bytes for the synthetic document, of
// 10^6 bytes for the real one, as the parser benchmark counts) for profiling runs.
// KOVA_INDEX_BENCH_DUMP=FILE copies the real-Markdown index's store to FILE (a new file).
// KOVA_INDEX_BENCH_PROFILE=1 prints the store's statements by total time after the real-Markdown
// index and the re-index runs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "markdown_parser/markdown_parser.h"
#include "statement_profile.h"
#include "structure/scanner.h"
#include "structure_index/index.h"
#include "support/markdown_corpus.h"
#include "text_document/chunk_reader.h"

namespace si = kova::structure_index;

namespace {

std::string document(std::size_t target) {
  std::string text;
  text.reserve(target + 4096);
  for (std::size_t i = 0; text.size() < target; ++i) {
    if (i % 40 == 0) text += "# Chapter " + std::to_string(i / 40) + "\n\n";
    if (i % 10 == 0) text += "## Section " + std::to_string(i) + "\n\n";
    // Paragraphs of about 1 KB, as in prose.
    text += "Paragraph " + std::to_string(i);
    for (int s = 0; s < 10; ++s) text += " has *some* text, a [link][ref] and `code` so the scanner works on it.";
    text += "\n\n";
    if (i % 25 == 0) text += "- item one\n- item two\n\n```\ncode block " + std::to_string(i) + "\n```\n\n";
  }
  text += "[ref]: https://example.com/\n";
  return text;
}

const std::string& big() {
  static const std::string text = [] {
    const char* mb = std::getenv("KOVA_INDEX_BENCH_MB");
    return document(std::size_t(mb ? std::max(1, std::atoi(mb)) : 100) << 20);
  }();
  return text;
}

si::fs::path folder() {
  return si::fs::temp_directory_path() / ("kova-index-bench-" + std::to_string(::getpid()));
}

// A fresh index with the first revision of `text` built.
si::StructureIndex built_index(benchmark::State& state, const std::shared_ptr<const std::string>& text,
                               const std::shared_ptr<int>& token) {
  auto index = si::StructureIndex::create(folder());
  auto first = index.ensure_generation("bench", "doc", si::snapshot_of(text, 1), nullptr, token);
  if (!first) state.SkipWithError(first.error().message.c_str());
  index.wait_idle();
  return index;
}

double process_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

const std::string& real_markdown() {
  static const std::string text = [] {
    const char* mb = std::getenv("KOVA_INDEX_BENCH_MB");
    const std::size_t size = std::size_t(mb ? std::atof(mb) * 1e6 : 100e6);
    // The corpus repeats whole files past the size; cut it there, as make_corpus.sh does, so a
    // store compared at 1 or 10 MB holds that much text and not the whole first repetition.
    std::string t = kova::bench::markdown_corpus(size).text;
    t.resize(std::min(t.size(), size));
    return t;
  }();
  return text;
}

void IndexRealMarkdown(benchmark::State& state) {
  auto text = std::make_shared<const std::string>(real_markdown());
  if (text->empty()) {
    state.SkipWithError("no Markdown files found under /usr/share/doc");
    return;
  }
  double longest = 0, store_ratio = 0, headings = 0, cpu_s = 0;
  static StatementProfile profile;
  // The reference in the same run: the Markdown parser's HTML of the same text, as
  // `kova-tool md-html` writes it, into a sink that only counts it.
  const auto html_start = std::chrono::steady_clock::now();
  std::size_t html_bytes = 0;
  {
    kova::markdown_parser::Parser parser(*text, kova::markdown_parser::Extension::none);
    kova::markdown_parser::render_html(parser, [&](std::string_view piece) { html_bytes += piece.size(); });
  }
  const double html_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - html_start).count();
  benchmark::DoNotOptimize(html_bytes);
  double build_ms = 0;
  for (auto _ : state) {
    const auto build_start = std::chrono::steady_clock::now();
    const double cpu_before = process_cpu_seconds();
    auto index = si::StructureIndex::create(folder());
    auto token = std::make_shared<int>(0);
    auto id = index.ensure_generation("bench", "doc", si::snapshot_of(text, 1), nullptr, token);
    if (!id) state.SkipWithError(id.error().message.c_str());
    profile.attach(index, "KOVA_INDEX_BENCH_PROFILE");
    index.wait_idle();
    state.PauseTiming();
    build_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - build_start).count();
    cpu_s += process_cpu_seconds() - cpu_before;
    longest = std::max(longest, index.shared().stats.longest_step_us.load() / 1000.0);
    si::StructureQuery status;
    auto page = index.query("bench", *id, status);
    if (!page || page->state != "ready")
      state.SkipWithError(page ? page->failure.value_or(page->state).c_str() : page.error().message.c_str());
    {
      std::lock_guard g(index.shared().store_mutex);
      si::Db& db = *index.shared().store.db;
      auto pages = db.scalar("PRAGMA page_count");
      auto free = db.scalar("PRAGMA freelist_count");
      auto count = db.scalar("SELECT COUNT(*) FROM headings WHERE generation=?1", id->index_generation);
      if (pages && free && count) {
        store_ratio = double((pages->value_or(0) - free->value_or(0)) * 4096) / double(text->size());
        headings = double(count->value_or(0));
      }
      // A copy of the store for comparing its tables and schema between builds.
      if (const char* dump = std::getenv("KOVA_INDEX_BENCH_DUMP")) {
        std::string sql = "VACUUM INTO '" + std::string(dump) + "'";
        if (auto r = db.exec(sql.c_str()); !r) state.SkipWithError(r.error().message.c_str());
      }
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
  state.counters["longestStepMs"] = longest;
  state.counters["storeBytesPerTextByte"] = store_ratio;
  state.counters["headings"] = headings;
  state.counters["mdHtmlMs"] = html_ms;
  state.counters["ratioToMdHtml"] = html_ms > 0 ? build_ms / double(state.iterations()) / html_ms : 0;
  // Megabytes per second of processor time: on a busy machine the wall time also counts waiting.
  state.counters["cpuMBps"] = cpu_s > 0 ? double(text->size()) * double(state.iterations()) / cpu_s / 1e6 : 0;
  profile.print();
  std::error_code ec;
  si::fs::remove_all(folder(), ec);
}
BENCHMARK(IndexRealMarkdown)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Every block page of the real Markdown's finished index read in order (items kept as values),
// of whole blocks or, as the window's geometry pass reads them, of summaries; ms for the walk.
void BlockPagesRealMarkdown(benchmark::State& state) {
  auto text = std::make_shared<const std::string>(real_markdown());
  if (text->empty()) {
    state.SkipWithError("no Markdown files found under /usr/share/doc");
    return;
  }
  auto token = std::make_shared<int>(0);
  auto index = si::StructureIndex::create(folder());
  auto id = index.ensure_generation("bench", "doc", si::snapshot_of(text, 1), nullptr, token);
  if (!id) {
    state.SkipWithError(id.error().message.c_str());
    return;
  }
  index.wait_idle();
  std::size_t items = 0, pages = 0;
  for (auto _ : state) {
    items = pages = 0;
    si::StructureQuery q;
    q.kind = si::StructureQuery::Kind::BlocksInRange;
    q.from = 0;
    q.to = text->size();
    q.summaries = state.range(0) != 0;
    for (;;) {
      auto page = index.query("bench", *id, q);
      if (!page) {
        state.SkipWithError(page.error().message.c_str());
        break;
      }
      items += page->items.size();
      ++pages;
      benchmark::DoNotOptimize(page->items.data());
      if (!page->cursor || (q.cursor && *page->cursor == *q.cursor)) break;
      q.cursor = page->cursor;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
  state.counters["blocks"] = double(items);
  state.counters["pages"] = double(pages);
  std::error_code ec;
  si::fs::remove_all(folder(), ec);
}
BENCHMARK(BlockPagesRealMarkdown)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void ScanPagesRealMarkdown(benchmark::State& state) {
  const std::string& text = real_markdown();
  std::size_t blocks = 0;
  for (auto _ : state) {
    auto r = si::scan_text(text, 1);
    if (auto* e = std::get_if<std::string>(&r)) state.SkipWithError(e->c_str());
    else blocks = std::get<si::PageScan>(r).blocks.size();
    benchmark::DoNotOptimize(blocks);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["blocks"] = double(blocks);
}
BENCHMARK(ScanPagesRealMarkdown)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void IndexFromScratch(benchmark::State& state) {
  auto text = std::make_shared<const std::string>(big());
  double longest = 0;
  for (auto _ : state) {
    auto index = si::StructureIndex::create(folder());
    auto token = std::make_shared<int>(0);
    auto id = index.ensure_generation("bench", "doc", si::snapshot_of(text, 1), nullptr, token);
    if (!id) state.SkipWithError(id.error().message.c_str());
    index.wait_idle();
    longest = std::max(longest, index.shared().stats.longest_step_us.load() / 1000.0);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
  state.counters["longestStepMs"] = longest;
  std::error_code ec;
  si::fs::remove_all(folder(), ec);
}
BENCHMARK(IndexFromScratch)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void ReindexAfterOneLineEdit(benchmark::State& state) {
  auto text = std::make_shared<const std::string>(big());
  auto token = std::make_shared<int>(0);
  auto index = built_index(state, text, token);
  static StatementProfile profile;  // outlives the index, whose worker may still run statements
  profile.attach(index, "KOVA_INDEX_BENCH_PROFILE");
  uint64_t revision = 1;
  const std::size_t at = text->find("Paragraph ", text->size() / 2) + 10;
  index.shared().stats.longest_step_us.store(0);
  for (auto _ : state) {
    state.PauseTiming();
    ++revision;
    auto edited = std::make_shared<std::string>(*text);
    (*edited)[at] = static_cast<char>('0' + revision % 10);
    state.ResumeTiming();
    index.schedule_build("doc", revision, {{at, at + 1, 1}});
    auto id = index.ensure_generation("bench", "doc", si::snapshot_of(edited, revision), nullptr, token);
    if (!id) state.SkipWithError(id.error().message.c_str());
    index.wait_idle();
    text = edited;
  }
  state.counters["longestStepMs"] = index.shared().stats.longest_step_us.load() / 1000.0;
  profile.print();
  std::error_code ec;
  si::fs::remove_all(folder(), ec);
}
BENCHMARK(ReindexAfterOneLineEdit)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void ReindexAfterOneLineEditOverPieceTree(benchmark::State& state) {
  namespace td = kova::text_document;
  const std::string& text = big();
  si::fs::create_directories(folder());
  const si::fs::path raw = folder() / "raw";
  {
    std::FILE* out = std::fopen(raw.c_str(), "wb");
    if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size()) state.SkipWithError("write raw");
    if (out) std::fclose(out);
  }
  auto original = kova::document_files::open_for_read(raw, 0);
  auto added = td::AddedStore::open(folder() / "added");
  if (!original || !added) {
    state.SkipWithError("open buffers");
    return;
  }
  td::PieceTree tree{*original, *added, 1, kova::piece_tree::new_root(text.size())};
  auto index = si::StructureIndex::create(folder());
  auto token = std::make_shared<int>(0);
  auto first = index.ensure_generation("bench", "doc", si::snapshot_of(tree, 1), nullptr, token);
  if (!first) state.SkipWithError(first.error().message.c_str());
  index.wait_idle();
  uint64_t revision = 1;
  const std::size_t at = text.find("Paragraph ", text.size() / 2);
  index.shared().stats.longest_step_us.store(0);
  for (auto _ : state) {
    state.PauseTiming();
    ++revision;
    auto piece = tree.added->append_piece(revision % 2 ? "P" : "p");
    if (!piece) {
      state.SkipWithError("append");
      break;
    }
    auto root = kova::piece_tree::replace_range(tree.root, at, at + 1, *piece);
    if (!root) {
      state.SkipWithError("edit");
      break;
    }
    tree.root = *root;
    tree.revision = revision;
    state.ResumeTiming();
    index.schedule_build("doc", revision, {{at, at + 1, 1}});
    auto id = index.ensure_generation("bench", "doc", si::snapshot_of(tree, revision), nullptr, token);
    if (!id) state.SkipWithError(id.error().message.c_str());
    index.wait_idle();
  }
  state.counters["longestStepMs"] = index.shared().stats.longest_step_us.load() / 1000.0;
  std::error_code ec;
  si::fs::remove_all(folder(), ec);
}
BENCHMARK(ReindexAfterOneLineEditOverPieceTree)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// A revision of `text` with the heading "## Section N" nearest the middle renamed.
struct Renamed {
  std::shared_ptr<const std::string> text;
  si::EditSpan span;
};
Renamed rename_middle_heading(const std::string& text, const std::string& title) {
  const std::size_t at = text.find("\n## Section ", text.size() / 2) + 4;
  const std::size_t end = text.find('\n', at);
  auto edited = std::make_shared<std::string>(text);
  edited->replace(at, end - at, title);
  return {edited, {at, end, title.size()}};
}

void ReindexAfterHeadingRename(benchmark::State& state) {
  auto text = std::make_shared<const std::string>(big());
  auto token = std::make_shared<int>(0);
  auto index = built_index(state, text, token);
  static StatementProfile profile;
  profile.attach(index, "KOVA_INDEX_BENCH_PROFILE");
  uint64_t revision = 1;
  index.shared().stats.longest_step_us.store(0);
  for (auto _ : state) {
    state.PauseTiming();
    ++revision;
    // Two titles taken in turn: the old base and the new one are both re-slugged each time.
    auto next = rename_middle_heading(*text, revision % 2 ? "Section renamed" : "Section 1");
    state.ResumeTiming();
    index.schedule_build("doc", revision, {next.span});
    auto id = index.ensure_generation("bench", "doc", si::snapshot_of(next.text, revision), nullptr, token);
    if (!id) state.SkipWithError(id.error().message.c_str());
    index.wait_idle();
    text = next.text;
  }
  state.counters["longestStepMs"] = index.shared().stats.longest_step_us.load() / 1000.0;
  profile.print();
  std::error_code ec;
  si::fs::remove_all(folder(), ec);
}
BENCHMARK(ReindexAfterHeadingRename)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void HeadingReadsAfterAnEdit(benchmark::State& state) {
  using Kind = si::StructureQuery::Kind;
  using Clock = std::chrono::steady_clock;
  auto text = std::make_shared<const std::string>(big());
  auto token = std::make_shared<int>(0);
  auto index = built_index(state, text, token);
  auto next = rename_middle_heading(*text, "Section renamed");
  index.schedule_build("doc", 2, {next.span});
  auto id = index.ensure_generation("bench", "doc", si::snapshot_of(next.text, 2), nullptr, token);
  if (!id) {
    state.SkipWithError(id.error().message.c_str());
    return;
  }
  index.wait_idle();
  const std::size_t middle = next.text->size() / 2;
  const std::size_t section = next.text->find("\n## Section ", middle) + 4;
  const std::string slug = si::base_slug(next.text->substr(section, next.text->find('\n', section) - section));
  auto ask = [&](const si::StructureQuery& q) {
    auto p = index.query("bench", *id, q);
    if (!p) state.SkipWithError(p.error().message.c_str());
    return p ? *p : si::StructurePage{};
  };
  double page_s = 0, resolve_s = 0, outline_s = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    si::StructureQuery range;
    range.kind = Kind::HeadingsInRange;
    range.from = middle;
    range.to = next.text->size();
    if (ask(range).items.empty()) state.SkipWithError("no headings in the middle");
    auto t1 = Clock::now();
    si::StructureQuery target;
    target.kind = Kind::ResolveTarget;
    target.name_space = "slug";
    target.key = slug;
    if (ask(target).items.at(0)["status"] != "found") state.SkipWithError("slug not found");
    auto t2 = Clock::now();
    si::StructureQuery open;
    open.kind = Kind::OutlineOpen;
    open.level = 2;
    si::StructureQuery outline;
    outline.kind = Kind::OutlinePage;
    outline.view_id = ask(open).items.at(0)["viewId"].get<std::string>();
    if (ask(outline).items.at(0)["rows"].empty()) state.SkipWithError("empty outline");
    auto t3 = Clock::now();
    (void)index.release_outline_view("doc", outline.view_id);
    page_s += std::chrono::duration<double>(t1 - t0).count();
    resolve_s += std::chrono::duration<double>(t2 - t1).count();
    outline_s += std::chrono::duration<double>(t3 - t2).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["headingPageMs"] = page_s / n * 1000;
  state.counters["resolveSlugMs"] = resolve_s / n * 1000;
  state.counters["outlinePageMs"] = outline_s / n * 1000;
  std::error_code ec;
  si::fs::remove_all(folder(), ec);
}
BENCHMARK(HeadingReadsAfterAnEdit)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
