// A home screen over a library whose jobs and reads run on the test's manual executors:
// the library answers every request with `world`, so a test publishes a new state by
// changing it and queueing a refresh, or by handing an outcome over directly.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "drivers.h"
#include "home/home.h"
#include "library/library.h"
#include "temp_dir.h"

namespace kova::test {

namespace fs = std::filesystem;
using home::Home;
using library::LibraryEntry;
using library::LibrarySnapshot;

class HomeFixture : public ::testing::Test {
 protected:
  TestApp app;
  TempDir files{"kova-home"};
  LibrarySnapshot world;
  int refreshes = 0;
  std::vector<library::LibraryRequest> requests;  // every request the library ran, in order
  std::shared_ptr<library::Library> lib = std::make_shared<library::Library>(
      [this](library::LibraryRequest r) {
        if (r.kind == library::LibraryRequest::Kind::Refresh) ++refreshes;
        requests.push_back(r);
        library::RequestOutcome out;
        out.snapshot = world;
        return out;
      },
      app.blocking(), app.foreground());

  std::unique_ptr<Home> make_home(bool active = true) {
    auto h = std::make_unique<Home>(lib, active, app.blocking(), app.foreground());
    h->set_reduce_motion_override(false);
    return h;
  }

  // Publishes `world` as the library's next snapshot and lets observers see it.
  // `saved`: the document a save just wrote, which gets a new revision.
  void publish(std::optional<fs::path> saved = std::nullopt) {
    library::RequestOutcome out;
    out.snapshot = world;
    lib->apply_outcome(std::move(out), saved);
    app.foreground().run_until_idle();
  }
  void add_folder(const fs::path& p, uint64_t opened = 1) { world.folders.push_back({p, opened, 0}); }
  void add_recent(const fs::path& p, uint64_t opened = 1) { world.recent.push_back({p, opened, 0}); }
  fs::path doc(const std::string& name, const std::string& text = "# Title\n\nBody.\n") {
    return files.write(name, text);
  }
  // Runs foreground and blocking work until none is left.
  void settle() { app.run_until_idle(); }

  static thumbnail::PreviewOutcome ready(const std::string& title, const std::string& fp = std::string(64, 'a')) {
    thumbnail::DocumentPreview p;
    p.pixels.width = thumbnail::kPageWidth;
    p.pixels.height = thumbnail::kPageHeight;
    p.pixels.pixels.assign(size_t{thumbnail::kPageWidth} * thumbnail::kPageHeight * 4, 0x7f);
    p.title = title;
    p.fingerprint = fp;
    return p;
  }
  static home::CancelFlag flag() { return std::make_shared<std::atomic<bool>>(false); }
  // Stores a ready preview for `path`, as a finished job would, with `path` among the targets.
  void store(Home& h, const fs::path& path, const std::string& title = "T") {
    h.finish_preview(path, ready(title), h.preview_style(), flag());
  }
};

inline std::vector<fs::path> numbered(const fs::path& dir, int n, const std::string& ext = ".md") {
  std::vector<fs::path> out;
  for (int i = 0; i < n; ++i) out.push_back(dir / ("d" + std::to_string(1000 + i) + ext));
  return out;
}

}  // namespace kova::test
