// Speed of the document text model on large texts:
//   decoding 100 MB of UTF-8 (validation only) and of UTF-16 (transcoding), next to memcpy
//   and a plain read of the same file in the same run;
//   100,000 random single-character edits, on texts of several sizes (an edit must not grow
//   with the document);
//   reading a 1 MiB window from the middle of a heavily edited 100 MB text.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "text_document/chunk_reader.h"
#include "text_document/markdown_codec.h"
#include "text_document/piece_tree.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace kova::text_document;

constexpr size_t kSize = 100 * 1000 * 1000;

const fs::path& scratch() { return kova::bench::scratch_dir(); }

// Markdown-like UTF-8. Prose: English text with a rare accented letter. Mixed: a Chinese and
// English document, a non-ASCII character about every 40 bytes.
std::string markdown_text(size_t size, bool mixed) {
  std::mt19937_64 rng(1);
  const std::vector<std::string> ascii = {"# Heading\n", "Some *emphasis* and `code`. ", "\n\n", "- list item\n",
                                          "[link](http://example.com) ", "plain words and more plain words. "};
  const std::vector<std::string> wide = {"\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x98\x80", "caf\xC3\xA9 "};
  std::string s;
  s.reserve(size + 64);
  while (s.size() < size) {
    const bool pick_wide = mixed ? rng() % 3 == 0 : rng() % 200 == 0;
    const auto& from = pick_wide ? wide : ascii;
    s += from[rng() % from.size()];
  }
  // Cut back to a character boundary.
  while (s.size() > size || (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80 ||
         static_cast<unsigned char>(s.back()) >= 0xC0) {
    s.pop_back();
  }
  return s;
}

// The UTF-16LE file (with its mark) of the text's first characters, up to max_bytes.
std::string utf16le_of(const std::string& utf8, size_t max_bytes) {
  std::string out = "\xFF\xFE";
  out.reserve(max_bytes + 4);
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  for (size_t i = 0; i < utf8.size() && out.size() + 4 <= max_bytes;) {
    char32_t cp;
    unsigned char b = p[i];
    size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
    i += n;
    auto unit = [&](char32_t u) {
      out.push_back(static_cast<char>(u & 0xFF));
      out.push_back(static_cast<char>(u >> 8));
    };
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

const std::string& text100(bool mixed = true) {
  static const std::string prose = markdown_text(kSize, false);
  static const std::string mix = markdown_text(kSize, true);
  return mixed ? mix : prose;
}

fs::path write_once(const std::string& name, const std::string& bytes) {
  const fs::path p = scratch() / name;
  if (!fs::exists(p)) {
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  return p;
}

const fs::path& utf8_file(bool mixed = true) {
  static const fs::path prose = write_once("prose.md", text100(false));
  static const fs::path mix = write_once("mixed.md", text100(true));
  return mixed ? mix : prose;
}

const fs::path& utf16_file() {
  static const fs::path p = write_once("utf16.md", utf16le_of(text100(), kSize));
  return p;
}

void BM_Memcpy100MB(benchmark::State& state) {
  const std::string& src = text100();
  std::vector<char> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_Memcpy100MB)->Unit(benchmark::kMillisecond);

// The same 64 KiB reads the UTF-8 decoder makes, without looking at the bytes.
void BM_ReadFile100MB(benchmark::State& state) {
  const fs::path& p = utf8_file();
  std::vector<char> buf(65536);
  for (auto _ : state) {
    int fd = ::open(p.c_str(), O_RDONLY);
    while (::read(fd, buf.data(), buf.size()) > 0) benchmark::DoNotOptimize(buf.data());
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(p)));
}
BENCHMARK(BM_ReadFile100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg 0: English prose; 1: Chinese and English mixed.
void BM_DecodeUtf8_100MB(benchmark::State& state) {
  const fs::path& p = utf8_file(state.range(0) != 0);
  for (auto _ : state) {
    auto m = kova::markdown_codec::detect_encoding(p, scratch() / "unused");
    if (!m || m->utf8_len != fs::file_size(p)) state.SkipWithError("decode failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(p)));
}
BENCHMARK(BM_DecodeUtf8_100MB)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeUtf16_100MB(benchmark::State& state) {
  const fs::path& p = utf16_file();
  for (auto _ : state) {
    auto m = kova::markdown_codec::detect_encoding(p, scratch() / "working");
    if (!m) state.SkipWithError("decode failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(p)));
}
// Includes writing the decoded text and flushing it to the disk.
BENCHMARK(BM_DecodeUtf16_100MB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// 100,000 random single-character edits (alternately an insertion and a replacement), the
// inserted byte appended to a real added store as the session does.
void BM_RandomEdits(benchmark::State& state) {
  const uint64_t text_len = static_cast<uint64_t>(state.range(0));
  constexpr int kEdits = 100000;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(scratch() / "added-edits");
    PieceTree tree;
    tree.added = *AddedStore::open(scratch() / "added-edits");
    tree.root = kova::piece_tree::new_root(text_len);
    std::mt19937_64 rng(9);
    state.ResumeTiming();
    for (int i = 0; i < kEdits; ++i) {
      const uint64_t len = tree.length();
      const uint64_t at = rng() % (len + 1);
      auto piece = tree.added->append_piece(std::string_view("x", 1));
      auto root = kova::piece_tree::replace_range(tree.root, at, std::min(len, at + (i & 1)), *piece);
      tree.root = std::move(*root);
    }
    state.PauseTiming();
    tree = PieceTree{};  // freeing the nodes is not part of an edit
    state.ResumeTiming();
  }
  state.counters["per_edit"] =
      benchmark::Counter(static_cast<double>(kEdits), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_RandomEdits)
    ->Arg(1'000'000)
    ->Arg(100'000'000)
    ->Arg(10'000'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The tree's share of an edit: the same edits without writing to the added store.
void BM_RandomTreeEdits(benchmark::State& state) {
  constexpr int kEdits = 100000;
  for (auto _ : state) {
    state.PauseTiming();
    NodeRef root = kova::piece_tree::new_root(static_cast<uint64_t>(state.range(0)));
    std::mt19937_64 rng(9);
    state.ResumeTiming();
    for (int i = 0; i < kEdits; ++i) {
      const uint64_t len = root->length;
      const uint64_t at = rng() % (len + 1);
      const Piece piece{{PieceBuffer::Added, static_cast<uint64_t>(i), 1}, 0};
      root = std::move(*kova::piece_tree::replace_range(root, at, std::min(len, at + (i & 1)), piece));
    }
    state.PauseTiming();
    root.reset();
    state.ResumeTiming();
  }
  state.counters["per_edit"] =
      benchmark::Counter(static_cast<double>(kEdits), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_RandomTreeEdits)->Arg(100'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);

// A 1 MiB window from the middle of a 100 MB text after 100,000 random edits.
void BM_ReadWindowEdited(benchmark::State& state) {
  static PieceTree tree = [] {
    PieceTree t;
    t.original = *kova::document_files::open_for_read(utf8_file(), 0);
    fs::remove(scratch() / "added-window");
    t.added = *AddedStore::open(scratch() / "added-window");
    t.root = kova::piece_tree::new_root(t.original->length());
    std::mt19937_64 rng(4);
    for (int i = 0; i < 100000; ++i) {
      // Edits land on ASCII bytes' boundaries often enough; the window read widens anyway.
      const uint64_t len = t.length();
      const uint64_t at = rng() % (len + 1);
      auto piece = t.added->append_piece(std::string_view("y", 1));
      t.root = *kova::piece_tree::replace_range(t.root, at, at, *piece);
    }
    return t;
  }();
  const uint64_t mid = tree.length() / 2;
  size_t pieces = 0;
  for (auto _ : state) {
    auto w = kova::chunk_reader::read_range(tree, mid, 1 << 20);
    if (!w) state.SkipWithError(w.error().message.c_str());
    benchmark::DoNotOptimize(w->data());
  }
  pieces = PieceTree::collect_slices(tree.root, mid, mid + (1 << 20)).size();
  state.counters["pieces"] = static_cast<double>(pieces);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_ReadWindowEdited)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
