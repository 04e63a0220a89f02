/*
 * Exercises two loading layers: CatalogLoader, which reads the cache file or else downloads and
 * writes it, and IndexLoader, which builds an index from such a catalogue and shares it among
 * callers. Loader supplies a temporary cache folder, a manual clock and a fake network, and its
 * transports member counts how often a load turned to the network. The IndexLoader tests pass the
 * catalogue step in as a callback, which lets them count calls, take time or block inside it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <thread>

#include "fake_transport.h"
#include "fixtures.h"
#include "kova_mark/native_emoji/loading.h"

namespace kova::native_emoji {
namespace {

using namespace std::chrono_literals;
using testing::data_files;
using testing::FakeTransport;
using testing::serve;

// A catalogue loader over a cache in a folder of the test's own and a fake network.
struct Loader {
  test::TempDir root;
  framework::ManualClock clock;
  std::atomic<int> transports{0};
  std::vector<std::string> diagnostics;
  // Called when a transport is made, not when the loader is, so a test may replace it after make()
  // and the next download uses the new one.
  std::function<void(FakeTransport&)> network = [this](FakeTransport& t) {
    for (std::size_t f = 0; f < 3; ++f)
      t.scripts["m0/" + std::string(kDataFiles[f].path)] = serve(data_files()[f], 300ms);
  };
  CacheLocation cache{root.path(), root.path() / "kova-control-resources" / "emoji" / "catalog-v1.json"};

  // The returned loader refers to this object's clock and members, so the Loader must outlive it
  // and stay where it is.
  CatalogLoader make() {
    LoaderSetup setup;
    setup.cache = cache;
    setup.mirrors = {"m0/", "m1/", "m2/"};
    setup.clock = &clock;
    setup.transport = [this](const DownloadTimings&) -> Expected<std::unique_ptr<HttpTransport>> {
      ++transports;
      auto t = std::make_unique<FakeTransport>(clock);
      network(*t);
      return std::unique_ptr<HttpTransport>(std::move(t));
    };
    setup.diagnostic = [this](std::string_view line) { diagnostics.emplace_back(line); };
    return CatalogLoader(std::move(setup));
  }
  // Makes a new CatalogLoader each time, so the cache file is what carries data from one load to
  // the next.
  Expected<LoadedCatalog> load() { return make().load_catalog(clock.now() + kLoadBudget); }
};

TEST(EmojiCatalogLoad, DownloadsOnceThenReadsTheCache) {
  Loader l;
  auto first = l.load();
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_FALSE(first->from_cache);
  EXPECT_EQ(l.transports, 1);
  EXPECT_TRUE(l.diagnostics.empty());
  auto second = l.load();
  ASSERT_TRUE(second.ok()) << second.message();
  EXPECT_TRUE(second->from_cache);
  EXPECT_EQ(l.transports, 1) << "a valid cache makes no request";
}

TEST(EmojiCatalogLoad, ABadCacheIsReplacedByADownload) {
  const auto& f = data_files();
  const std::string head = R"({"version":"17.0.0","files":[")";
  const std::string tail = R"("]})";
  struct Case {
    const char* name;
    // The "over budget" text is padded to kMaxCacheBytes + 1 bytes in all, one over the limit.
    std::string cache;
  } cases[] = {
      {"another version", records::to_json(records::CachedCatalog{"16.0.0", {f[0], f[1], f[2]}})},
      {"a damaged file", records::to_json(records::CachedCatalog{"17.0.0", {f[0], f[1] + "x", f[2]}})},
      {"not JSON", "{"},
      {"over budget", head + std::string(kMaxCacheBytes + 1 - head.size() - tail.size(), 'a') + tail},
  };
  for (const auto& c : cases) {
    Loader l;
    // This call is needed for the folders it makes; the next statement overwrites the file with
    // the case's raw bytes, and its temporary stream closes before load reads.
    ASSERT_TRUE(write_cache(l.cache, records::CachedCatalog{"x", {}}).ok());
    std::ofstream(l.cache.file, std::ios::binary) << c.cache;
    auto r = l.load();
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.message();
    EXPECT_FALSE(r->from_cache) << c.name;
    EXPECT_EQ(l.transports, 1) << c.name;
    EXPECT_TRUE(l.diagnostics.empty()) << c.name << ": read failures are silent";
    EXPECT_TRUE(read_cache(l.cache)->version == "17.0.0") << c.name << ": replaced";
  }
}

TEST(EmojiCatalogLoad, ACacheThatCannotBeWrittenStillGivesTheCatalogue) {
  Loader l;
  // A plain file where the cache path needs a folder makes the write fail, after the download has
  // already succeeded.
  std::ofstream(l.root.path() / "kova-control-resources") << "a plain file";
  auto r = l.load();
  ASSERT_TRUE(r.ok()) << r.message();
  ASSERT_EQ(l.diagnostics.size(), 1u);
  EXPECT_TRUE(l.diagnostics[0].starts_with("[Emoji] Cannot cache emoji data: ")) << l.diagnostics[0];
}

TEST(EmojiCatalogLoad, DownloadFailuresAreTheResult) {
  Loader l;
  l.network = [](FakeTransport& t) {
    // The three attempts end at 10, 1510 and 3010 ms. The other two files have no script and hang
    // until this failure ends the load.
    for (int m = 0; m < 3; ++m) t.scripts["m" + std::to_string(m) + "/zh/compact.json"] = testing::fail("down", 10ms);
  };
  auto r = l.load();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), "Cannot load zh/compact.json: down; down; down");
  EXPECT_FALSE(std::filesystem::exists(l.cache.file)) << "nothing of a failed download is kept";
  Loader broken;
  LoaderSetup setup;
  setup.cache = broken.cache;
  // Without a client no download starts, and the factory's text is passed on unchanged.
  setup.transport = [](const DownloadTimings&) { return Expected<std::unique_ptr<HttpTransport>>::fail("no client"); };
  auto no_client = CatalogLoader(std::move(setup)).load_catalog(Instant::max());
  ASSERT_FALSE(no_client.ok());
  EXPECT_EQ(no_client.message(), "no client");
}

// ---- the shared index ----

TEST(EmojiIndexLoad, AnIndexIsSharedWhileHeldAndRebuiltFromTheCacheAfter) {
  Loader l;
  auto catalog = l.make();
  IndexLoader loader(l.clock, [&](Instant end) { return catalog.load_catalog(end); });
  auto first = loader.load();
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_EQ(first->source, IndexSource::Download);
  EXPECT_EQ(first->index->entries.size(), 3944u);
  auto again = loader.load();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->source, IndexSource::Live);
  EXPECT_EQ(again->index, first->index);
  const auto* was = first->index.get();
  // Both holders have to let go; the loader does not keep the index alive itself, so the next load
  // builds anew from the cache file.
  first->index.reset();
  again->index.reset();
  auto rebuilt = loader.load();
  ASSERT_TRUE(rebuilt.ok());
  EXPECT_EQ(rebuilt->source, IndexSource::Cache);
  EXPECT_EQ(l.transports, 1) << "no network after the first load";
  (void)was;
}

TEST(EmojiIndexLoad, TwoSimultaneousLoadsMakeOneDownload) {
  Loader l;
  auto catalog = l.make();
  std::atomic<int> catalog_loads{0};
  IndexLoader loader(l.clock, [&](Instant end) {
    ++catalog_loads;
    std::this_thread::sleep_for(50ms);  // lets the other caller reach the lock meanwhile
    return catalog.load_catalog(end);
  });
  // Placeholders for the threads to assign; they are read only after both joins.
  Expected<LoadedIndex> a = Expected<LoadedIndex>::fail(""), b = Expected<LoadedIndex>::fail("");
  std::thread ta([&] { a = loader.load(); });
  std::thread tb([&] { b = loader.load(); });
  ta.join();
  tb.join();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->index, b->index);
  // A caller that comes late still gets the same index, because the other result keeps it alive
  // until the test ends.
  EXPECT_EQ(catalog_loads, 1);
  EXPECT_EQ(l.transports, 1);
}

TEST(EmojiIndexLoad, TheBudgetStartsWhenTheLockIsHeld) {
  framework::ManualClock clock;
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::vector<Instant> budgets;
  int calls = 0;
  IndexLoader loader(clock, [&](Instant budget_end) -> Expected<LoadedCatalog> {
    // m guards budgets, calls and release. The wait gives it up while blocked, which lets the loop
    // below see calls reach 1.
    std::unique_lock lock(m);
    budgets.push_back(budget_end);
    if (++calls == 1) {
      cv.wait(lock, [&] { return release; });
      return Expected<LoadedCatalog>::fail("offline");
    }
    return Expected<LoadedCatalog>::fail("still offline");
  });
  const Instant start = clock.now();
  Expected<LoadedIndex> first = Expected<LoadedIndex>::fail(""), second = Expected<LoadedIndex>::fail("");
  std::thread t1([&] { first = loader.load(); });
  // Once the callback has been entered, the first load holds the loader's lock, so the second
  // thread cannot overtake it.
  while (true) {
    std::lock_guard lock(m);
    if (calls == 1) break;
  }
  std::thread t2([&] { second = loader.load(); });
  std::this_thread::sleep_for(20ms);  // the second caller now waits for the lock
  // The clock moves while the first load is still blocked, so the second budget ends 17 s after
  // start rather than 12 s.
  clock.advance(5s);
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  t1.join();
  t2.join();
  ASSERT_EQ(budgets.size(), 2u);
  EXPECT_EQ(budgets[0], start + 12s);
  EXPECT_EQ(budgets[1], start + 5s + 12s) << "the wait for the lock is not counted";
  // A failure is not remembered: each caller got its own load's text.
  EXPECT_EQ(first.message(), "offline");
  EXPECT_EQ(second.message(), "still offline");
}

TEST(EmojiIndexLoad, SlowMirrorsRunOutTheLoadBudget) {
  Loader l;
  l.network = [&](FakeTransport& t) {
    for (std::size_t f = 0; f < 3; ++f) t.scripts["m0/" + std::string(kDataFiles[f].path)] = serve(data_files()[f], 11s);
  };
  auto catalog = l.make();
  IndexLoader loader(l.clock, [&](Instant end) {
    l.clock.advance(2s);  // the cache step took its time: the download deadline is at 14 s
    return catalog.load_catalog(end);
  });
  const Instant start = l.clock.now();
  auto r = loader.load();
  ASSERT_FALSE(r.ok());
  // The files would arrive at 13 s, past the load's end at 12 s but before the download's own
  // limit at 14 s, so the message is the load's.
  EXPECT_EQ(r.message(), "Emoji load timed out");
  EXPECT_EQ(l.clock.now(), start + 12s);
  // The next call is a new load, not the old error.
  l.network = [&](FakeTransport& t) {
    // The callback again takes 2 s, so the files arrive 3 s into a fresh budget of 12 s.
    for (std::size_t f = 0; f < 3; ++f) t.scripts["m0/" + std::string(kDataFiles[f].path)] = serve(data_files()[f], 1s);
  };
  auto retry = loader.load();
  EXPECT_TRUE(retry.ok()) << retry.message();
}

}  // namespace
}  // namespace kova::native_emoji
