// Renaming a folder of 3,000 files from the explorer until the tree lists it under its new
// name (the session's rename, then the root's read applied to the tree), beside `find` over the
// same folder in the same run: the ratio says what a rename costs next to merely walking it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "document_session/service.h"
#include "document_session/tree_rename.h"
#include "folder_explorer/folder_tree.h"

namespace {

namespace fs = std::filesystem;

const fs::path& rename_root() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("kova-bench-rename-" + std::to_string(::getpid()));
    fs::create_directories(d / "tree" / "big");
    for (int i = 0; i < 3000; ++i) std::ofstream(d / "tree" / "big" / ("note" + std::to_string(i) + ".md")) << "# n\n";
    for (int i = 0; i < 20; ++i) std::ofstream(d / "tree" / ("side" + std::to_string(i) + ".md"));
    std::atexit([] { fs::remove_all(rename_root()); });
    return d;
  }();
  return dir;
}

void BM_RenameFolderUntilListed(benchmark::State& state) {
  const fs::path root = fs::canonical(rename_root() / "tree");
  auto svc = kova::markdown_session::service_new(rename_root() / "session");
  if (!svc) {
    state.SkipWithError("no session service");
    return;
  }
  std::atomic<bool> cancel{false};
  kova::folder_tree::FolderTree tree(root);
  for (auto _ : state) {
    // Back and forth; the folder keeps its last name between runs.
    const bool there = fs::exists(root / "big");
    const std::string from = there ? "big" : "big-renamed", to = there ? "big-renamed" : "big";
    auto renamed = kova::rename::rename_tree_entry(root, root / from, to, **svc);
    if (!renamed) {
      state.SkipWithError(("rename failed: " + kova::i18n_message::render(renamed.error(), "en-US")).c_str());
      return;
    }
    auto out = kova::folder_snapshot::read_directory(root, root, cancel);
    tree.request_load(root, true);
    (void)tree.apply_listing(root, std::get<kova::folder_snapshot::TreeListing>(out));
    bool listed = false;
    for (const auto& r : *tree.rows) listed = listed || r.node->name == to;
    if (!listed) {
      state.SkipWithError("the tree does not show the new name");
      return;
    }
  }
}
BENCHMARK(BM_RenameFolderUntilListed)->Unit(benchmark::kMillisecond);

void BM_FindOverTheFolder(benchmark::State& state) {
  const fs::path root = rename_root() / "tree";
  const std::string command = "find '" + root.string() + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("find failed");
      return;
    }
  }
}
BENCHMARK(BM_FindOverTheFolder)->Unit(benchmark::kMillisecond);

}  // namespace
