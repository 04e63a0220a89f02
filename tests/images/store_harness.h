// An image store on manual executors and a manual clock, with fake load jobs: each key's result
// is made by a function of the test, run when the test runs the blocking executor.
#pragma once

#include <QImage>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "framework/executor.h"
#include "images/image_decode.h"
#include "images/image_store.h"

namespace kova::store_test {

inline images::DecodedImage still_image(uint32_t w, uint32_t h, uint64_t bytes = 0) {
  images::DecodedImage d;
  d.image = QImage(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32);
  d.image.fill(Qt::gray);
  d.width = w;
  d.height = h;
  d.bytes = bytes ? bytes : 4ull * w * h;
  return d;
}

struct StoreHarness {
  framework::ManualClock clock;
  framework::ManualExecutor blocking{&clock};
  framework::ManualExecutor foreground{&clock};
  // The result of a key's load; unset keys are Unreadable.
  std::map<std::string, std::function<images::LoadResult()>> results;
  std::map<std::string, int> loads;  // load jobs run per key
  std::map<std::string, bool> remote_passed;  // the consent each key's last load job was given
  std::vector<resources::RenderingId> released;
  std::vector<QWidget*> redrawn;
  int refreshes = 0;
  bool reduced = false;
  std::set<QWidget*> hidden;
  std::unique_ptr<ImageStore> store;

  explicit StoreHarness(size_t max_outstanding = ImageStore::kMaxOutstanding) {
    ImageStore::Services s;
    s.blocking = &blocking;
    s.foreground = &foreground;
    s.clock = &clock;
    s.load = [this](const ImageSource& key, bool remote) -> images::LoadResult {
      ++loads[key.text()];
      remote_passed[key.text()] = remote;
      auto it = results.find(key.text());
      if (it == results.end()) return ImageLoadError::Unreadable;
      return it->second();
    };
    s.remote_allowed = [] { return false; };
    s.release = [this](const std::vector<resources::RenderingId>& ids) {
      released.insert(released.end(), ids.begin(), ids.end());
    };
    s.refresh_all = [this] { ++refreshes; };
    s.redraw_window = [this](QWidget* w) { redrawn.push_back(w); };
    s.window_hidden = [this](QWidget* w) { return hidden.count(w) != 0; };
    s.reduce_motion = [this] { return reduced; };
    s.max_outstanding = max_outstanding;
    store = std::make_unique<ImageStore>(std::move(s));
  }

  // Runs jobs and completions until nothing is left that is due now.
  void settle() {
    while (blocking.run_until_idle() + foreground.run_until_idle() > 0) {
    }
  }
  void request(const std::vector<std::string>& keys) {
    std::vector<ImageSource> list;
    for (const auto& k : keys) list.emplace_back(k);
    store->request_paths(list);
  }
  void still(const std::string& key, uint32_t w = 4, uint32_t h = 4, uint64_t bytes = 0) {
    results[key] = [w, h, bytes] { return images::LoadResult(still_image(w, h, bytes)); };
  }
  void bytes_of(const std::string& key, QByteArray data) {
    results[key] = [data] { return images::decode_image(data); };
  }
  void failing(const std::string& key, ImageLoadError kind) {
    results[key] = [kind] { return images::LoadResult(kind); };
  }
  std::optional<ImageStore::State> state(const std::string& key) const {
    const ImageStore::Entry* e = store->entry(ImageSource(key));
    if (!e) return std::nullopt;
    return e->state;
  }
};

}  // namespace kova::store_test
