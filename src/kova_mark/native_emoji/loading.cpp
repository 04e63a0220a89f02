/*
 * Produces the shared emoji index and decides where its data comes from. load_index owns one
 * IndexLoader, which under the process lock first tries its weak slot and otherwise asks
 * CatalogLoader for a catalogue and builds the index from it. CatalogLoader tries the cache before
 * the mirrors. Errors travel up as messages, and a failed load leaves the slot as it was, so a
 * later call tries again.
 */
#include "kova_mark/native_emoji/loading.h"

#include <cstdio>

namespace kova::native_emoji {

namespace {

// The clock is allocated and never destroyed, so a loader that keeps a pointer to it can still use
// it while the process exits.
const framework::Clock& system_clock() {
  static const auto& clock = *new framework::SystemClock;
  return clock;
}

}  // namespace

CatalogLoader::CatalogLoader(LoaderSetup setup) : setup_(std::move(setup)) {
  if (!setup_.clock) setup_.clock = &system_clock();
  if (!setup_.diagnostic)
    setup_.diagnostic = [](std::string_view line) {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    };
}

Expected<LoadedCatalog> CatalogLoader::load_catalog(Instant budget_end) const {
  using R = Expected<LoadedCatalog>;
  // A missing or damaged cache is not worth a word: the download replaces it.
  if (auto cached = read_cache(setup_.cache)) {
    if (auto catalog = validate_catalog(*cached)) return LoadedCatalog{std::move(*catalog), true};
  }
  if (setup_.clock->now() >= budget_end) return R::fail(std::string(kLoadTimedOut));
  auto transport = setup_.transport(setup_.timings);
  if (!transport) return R::fail(transport.message());
  Download download(**transport, *setup_.clock, setup_.mirrors, setup_.timings);
  auto files = download.run(budget_end);
  if (!files) return R::fail(files.message());
  records::CachedCatalog cached{std::string(kDataVersion), {}};
  for (auto& f : *files) cached.files.push_back(std::move(f));
  // The downloaded files pass the same validation as a cached set, and before the write, so a set
  // that fails it does not reach the cache.
  auto catalog = validate_catalog(cached);
  if (!catalog) return R::fail(catalog.message());
  // A failed write is only reported: the catalogue in hand is still good for this run.
  if (auto written = write_cache(setup_.cache, cached); !written)
    setup_.diagnostic("[Emoji] Cannot cache emoji data: " + written.message());
  return LoadedCatalog{std::move(*catalog), false};
}

IndexLoader::IndexLoader(const framework::Clock& clock, CatalogStep catalog)
    : clock_(clock), catalog_(std::move(catalog)) {}

std::mutex& index_load_lock() {
  static std::mutex lock;
  return lock;
}

Expected<LoadedIndex> IndexLoader::load() {
  using R = Expected<LoadedIndex>;
  std::lock_guard hold(index_load_lock());
  // A caller that waited for the lock while another one loaded finds that caller's index here,
  // provided somebody still holds it.
  if (auto live = slot_.lock()) return LoadedIndex{std::move(live), IndexSource::Live};
  // Time spent waiting for the lock is not the load's own.
  const Instant budget_end = clock_.now() + kLoadBudget;
  auto loaded = catalog_(budget_end);
  if (!loaded) return R::fail(loaded.message());
  const bool from_cache = loaded->from_cache;
  EmojiCatalog& c = loaded->catalog;
  auto built = emoji_index::build_index(std::move(c.version), std::move(c.english), std::move(c.chinese),
                                        std::move(c.shortcodes));
  if (!built) return R::fail(built.message());
  auto index = std::make_shared<const emoji_index::EmojiIndex>(std::move(*built));
  slot_ = index;
  return LoadedIndex{std::move(index), from_cache ? IndexSource::Cache : IndexSource::Download};
}

Expected<std::shared_ptr<const emoji_index::EmojiIndex>> load_index() {
  static IndexLoader loader(system_clock(), [catalog = CatalogLoader(LoaderSetup{})](Instant budget_end) {
    return catalog.load_catalog(budget_end);
  });
  auto loaded = loader.load();
  if (!loaded) return Expected<std::shared_ptr<const emoji_index::EmojiIndex>>::fail(loaded.message());
  return std::move(loaded->index);
}

}  // namespace kova::native_emoji
