// Importing one 32 MiB PNG into a document's assets folder (validate, hash, list, copy with
// the digest checked, flush) beside what the same bytes cost a plain std::filesystem::copy_file
// followed by one SHA-256 pass over the copy, in the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <openssl/evp.h>

#include "image_import/import.h"

namespace {

namespace fs = std::filesystem;
using namespace kova;

struct Folder {
  fs::path dir = fs::temp_directory_path() / ("kova-import-bench-" + std::to_string(::getpid()));
  fs::path doc = dir / "note.md";
  fs::path source = dir / "in" / "big.png";
  Folder() {
    fs::create_directories(dir / "in");
    std::ofstream(doc) << "# note\n";
    // A real PNG header (ImageMagick's) and noise up to exactly 32 MiB: the size of the
    // largest image an import takes.
    std::ifstream in(std::string(KOVA_IMAGE_FIXTURES) + "/purple.png", std::ios::binary);
    std::ostringstream png;
    png << in.rdbuf();
    std::string bytes = png.str();
    std::mt19937_64 random(7);
    while (bytes.size() < image_import::kMaxImageBytes) bytes += static_cast<char>(random());
    bytes.resize(image_import::kMaxImageBytes);
    std::ofstream(source, std::ios::binary) << bytes;
  }
  ~Folder() { fs::remove_all(dir); }
};

Folder& folder() {
  static Folder f;
  return f;
}

void BM_ImportPng32MiB(benchmark::State& state) {
  Folder& f = folder();
  auto settings = image_import::ImageHandlingSettings::from_json(nlohmann::ordered_json());
  for (auto _ : state) {
    image_import::ImageImportControl control;
    auto out = image_import::import_images({image_import::ImageImportItem::file(f.source)}, f.doc, settings, control, {});
    if (!out || out->inserted.size() != 1 || control.completed != 1) state.SkipWithError("import failed");
    state.PauseTiming();
    fs::remove_all(f.dir / "assets");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image_import::kMaxImageBytes));
}
BENCHMARK(BM_ImportPng32MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyFileThenSha256(benchmark::State& state) {
  Folder& f = folder();
  const fs::path copy = f.dir / "copy.png";
  std::string buffer(65536, '\0');
  for (auto _ : state) {
    fs::copy_file(f.source, copy, fs::copy_options::overwrite_existing);
    std::ifstream in(copy, std::ios::binary);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
      EVP_DigestUpdate(ctx, buffer.data(), static_cast<size_t>(in.gcount()));
    unsigned char digest[32];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx, digest, &n);
    EVP_MD_CTX_free(ctx);
    benchmark::DoNotOptimize(digest);
    state.PauseTiming();
    fs::remove(copy);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(image_import::kMaxImageBytes));
}
BENCHMARK(BM_CopyFileThenSha256)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
