// Obtaining the one emoji index of the process: from a live index when some holder still has
// one, else from the cache file, else from the mirrors, under a 12 s budget that starts once
// the load holds the process-wide lock.
//
//   auto index = native_emoji::load_index();   // blocks: call it from a background task
//   if (index) rank((*index)->entries, query);
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "app/outcome.h"
#include "framework/clock.h"
#include "kova_mark/native_emoji/cache.h"
#include "kova_mark/native_emoji/catalog.h"
#include "kova_mark/native_emoji/download.h"
#include "kova_mark/native_emoji/emoji_index.h"

namespace kova::native_emoji {

inline constexpr Millis kLoadBudget{12000};

struct LoadedCatalog {
  EmojiCatalog catalog;
  bool from_cache = false;
};

using TransportFactory = std::function<Expected<std::unique_ptr<HttpTransport>>(const DownloadTimings&)>;
using DiagnosticSink = std::function<void(std::string_view line)>;

struct LoaderSetup {
  CacheLocation cache = default_cache();
  std::vector<std::string> mirrors = default_mirrors();
  DownloadTimings timings;
  TransportFactory transport = make_curl_transport;
  const framework::Clock* clock = nullptr;  // the system clock when null
  DiagnosticSink diagnostic;                // standard error when empty
};

// The cache when it is complete and valid, else a download that then rewrites the cache.
class CatalogLoader {
 public:
  explicit CatalogLoader(LoaderSetup setup);
  // Fails with kLoadTimedOut once `budget_end` passes while waiting for the mirrors.
  Expected<LoadedCatalog> load_catalog(Instant budget_end) const;

 private:
  LoaderSetup setup_;
};

enum class IndexSource { Live, Cache, Download };

struct LoadedIndex {
  std::shared_ptr<const emoji_index::EmojiIndex> index;
  IndexSource source = IndexSource::Live;
};

// The load's steps under one lock for the whole process. The slot does not keep the index
// alive: once its last holder lets go, the next load builds it again (from the cache).
class IndexLoader {
 public:
  using CatalogStep = std::function<Expected<LoadedCatalog>(Instant budget_end)>;
  IndexLoader(const framework::Clock& clock, CatalogStep catalog);
  Expected<LoadedIndex> load();

 private:
  const framework::Clock& clock_;
  CatalogStep catalog_;
  std::weak_ptr<const emoji_index::EmojiIndex> slot_;
};

// The lock every index load holds from start to end.
std::mutex& index_load_lock();

// The process's shared index, through the program's own cache and mirrors.
Expected<std::shared_ptr<const emoji_index::EmojiIndex>> load_index();

}  // namespace kova::native_emoji
