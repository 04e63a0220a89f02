// One on-disk check of an open document's file, as the window's wait ticker runs it on the
// blocking pool (the document's path and baseline read under its lock, then the file's identity
// and, when it differs, its fingerprint), next to a bare statx of the same file in the same run.
// Arg 0: the file is unchanged; arg 1: another program rewrote it (the check answers a record).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "document_session/service.h"

namespace {

namespace fs = std::filesystem;
namespace ms = kova::markdown_session;

constexpr const char* kCheckOwner = "bench-window";

const fs::path& check_scratch() {
  static const fs::path dir = [] {
    std::string tmpl = (fs::temp_directory_path() / "kova-check-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(check_scratch(), ec);
    });
    return fs::path(tmpl);
  }();
  return dir;
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

void BM_ActiveFileCheck(benchmark::State& state) {
  const fs::path file = check_scratch() / "notes.md";
  write_text(file, "# Notes\n\nA paragraph of the document that another program may rewrite.\n");
  std::error_code ec;
  fs::remove_all(check_scratch() / "session", ec);
  auto svc = ms::service_new(check_scratch() / "session");
  if (!svc) {
    state.SkipWithError(svc.error().message.c_str());
    return;
  }
  auto opened = ms::open(**svc, kCheckOwner, file, std::nullopt, false);
  if (!opened) {
    state.SkipWithError(opened.error().message.c_str());
    return;
  }
  const bool changed = state.range(0) != 0;
  if (changed) write_text(file, "# Notes\n\nRewritten by another program, at another length.\n");
  for (auto _ : state) {
    auto found = ms::current_file_identity(**svc, kCheckOwner, opened->document_id);
    if (!found || found->has_value() != changed) {
      state.SkipWithError("the check did not answer as expected");
      break;
    }
    benchmark::DoNotOptimize(found);
  }
  (void)ms::close_document(**svc, kCheckOwner, opened->document_id, true);
}
BENCHMARK(BM_ActiveFileCheck)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_BareStatx(benchmark::State& state) {
  const fs::path file = check_scratch() / "notes.md";
  write_text(file, "# Notes\n\nA paragraph of the document that another program may rewrite.\n");
  struct statx st {};
  for (auto _ : state) {
    if (::statx(AT_FDCWD, file.c_str(), 0, STATX_BASIC_STATS, &st) != 0) {
      state.SkipWithError("statx failed");
      break;
    }
    benchmark::DoNotOptimize(st);
  }
}
BENCHMARK(BM_BareStatx)->Unit(benchmark::kMicrosecond);

}  // namespace
