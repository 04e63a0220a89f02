/*
 * Drives the embed store through its life: requests, queued jobs, posted results, budgets,
 * eviction and pruning. Most tests use a harness with a manual clock and manual executors, so a
 * job or its result moves on only when the test runs that executor. Two queue tests use a real
 * thread pool instead, to check the bound on running jobs and the deadline of a diagram that does
 * not end. The last tests check that the request forms of the editor, the markdown renderer and
 * the host convert to the same store request.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "embeds/embed_store.h"
#include "embeds/render.h"
#include "i18n/interface_texts.h"
#include "framework/executor.h"

namespace kova::embeds {
namespace {

using framework::ManualClock;
using framework::ManualExecutor;
using framework::Millis;

constexpr uint64_t kMiB = 1024 * 1024;

// The trailing {} leaves the text colour at its default, so two calls differ in key only by the
// arguments given here.
EmbedRequest formula(std::string source, bool display = false, float size = 16, bool dark = false) {
  return EmbedRequest{std::move(source), EmbedKind::formula(display), size, dark, {}};
}
EmbedRequest diagram(std::string source, float size = 16) {
  return EmbedRequest{std::move(source), EmbedKind::mermaid(), size, false, {}};
}

// A store on manual executors whose jobs give bitmaps of a chosen byte size.
struct Harness {
  // Declared before the executors, which take its address. The store comes last and so is
  // destroyed first, while everything it points to still exists.
  ManualClock clock;
  ManualExecutor foreground{&clock};
  ManualExecutor background{&clock};
  std::vector<EmbedRequest> jobs;  // what the job ran, in order
  // The size a result claims, not the size of its 2 by 2 image. This lets tests fill budgets of
  // many mebibytes without allocating them.
  uint64_t bytes = 1000;
  // When set, it replaces the default result below. Tests change it between a first render and a
  // re-render.
  std::function<EmbedStore::JobOutput(const EmbedRequest&)> answer;
  std::unique_ptr<EmbedStore> store;

  explicit Harness(size_t max_running = 64) {
    EmbedStore::Services s;
    s.foreground = &foreground;
    s.background = &background;
    s.clock = &clock;
    s.max_running = max_running;
    // Captures `this`, so the harness must stay where it was built.
    s.job = [this](const EmbedRequest& r) -> EmbedStore::JobOutput {
      jobs.push_back(r);
      if (answer) return answer(r);
      // The width is twice the font size, the height equals it and the baseline is 3, so size 16
      // gives 32 by 16. Later tests rely on these numbers.
      return RenderedEmbed{QImage(2, 2, QImage::Format_ARGB32_Premultiplied), r.font_size * 2, r.font_size, 3, bytes};
    };
    store = std::make_unique<EmbedStore>(std::move(s));
  }
  void settle() {
    // A result handled in the foreground can start another background job, so the rounds repeat
    // until neither executor had anything to run.
    while (background.run_until_idle() + foreground.run_until_idle() > 0) {
    }
  }
  // Returns the key whatever the outcome. With a failing `answer` the key ends up Failed rather
  // than Ready.
  uint64_t ready(const EmbedRequest& r) {
    store->request({r});
    settle();
    return render_key_hash(r);
  }
};

TEST(EmbedStore, FullKeyBudgetGivesTheCacheTextUntilAPruning) {
  Harness h;
  std::set<uint64_t> owned;
  std::vector<EmbedRequest> many;
  for (int i = 0; i < 2048; ++i) many.push_back(formula("x_{" + std::to_string(i) + "}"));
  for (const auto& r : many) owned.insert(render_key_hash(r));
  h.store->request(many);
  EXPECT_EQ(h.store->entry_count(), 2048u);
  const EmbedRequest extra = formula("y");
  const uint64_t key = render_key_hash(extra);
  // This key has not been requested yet. While the store is full, an unknown key already reads as
  // Failed with the cache text, so a view can show the reason.
  EXPECT_EQ(h.store->status(key).state, RenderState::Failed);
  EXPECT_EQ(h.store->status(key).message, kCacheBudgetText);
  h.store->request({extra});
  // The refused request adds no entry.
  EXPECT_EQ(h.store->entry_count(), 2048u);
  // One owner fewer lets the pruning free one entry. The refused key then reads as Unknown again,
  // and a new request for it is accepted.
  owned.erase(render_key_hash(many.front()));
  (void)h.store->retain_owned(owned, false);
  EXPECT_EQ(h.store->status(key).state, RenderState::Unknown);
  h.store->request({extra});
  EXPECT_EQ(h.store->status(key).state, RenderState::Pending);
}

TEST(EmbedStore, SourceBudgetAcceptsExactlyEightMebibytes) {
  Harness h;
  // With half being 4 MiB, the two sources are 4 MiB + 1 and 4 MiB - 2 bytes long, which leaves
  // exactly one byte free.
  const std::string half(kMaxRequestBytes / 2, 'a');
  h.store->request({diagram(half + "1"), diagram(half.substr(3) + "2")});
  EXPECT_EQ(h.store->request_bytes(), kMaxRequestBytes - 1);
  const uint64_t revision = h.store->revision();
  // "xy" needs two bytes and is refused, while "z" fits the last one. A refusal must not stop the
  // rest of its batch.
  h.store->request({diagram("xy"), diagram("z")});
  EXPECT_EQ(h.store->status(render_key_hash(diagram("xy"))).message, kCacheBudgetText);
  EXPECT_EQ(h.store->status(render_key_hash(diagram("z"))).state, RenderState::Pending);
  EXPECT_EQ(h.store->request_bytes(), kMaxRequestBytes);
  EXPECT_GT(h.store->revision(), revision);
}

TEST(EmbedStore, WhiteSpaceAroundASourceSharesOneJob) {
  Harness h;
  // The third source begins with an ideographic space, so trimming must go beyond ASCII white
  // space.
  h.store->request({formula("x^2"), formula("  x^2\n"), formula("\u3000x^2\t")});
  h.settle();
  EXPECT_EQ(h.jobs.size(), 1u);
  EXPECT_EQ(h.store->entry_count(), 1u);
}

TEST(EmbedStore, FormKindSizeAndThemeAreDistinctKeys) {
  const EmbedRequest base = formula("x");
  EmbedRequest colored = base;
  colored.text_color = {1, 2, 3};
  const std::vector<EmbedRequest> distinct = {base, formula("x", true), formula("x", false, 24),
                                              formula("x", false, 16, true), colored, diagram("x")};
  std::set<uint64_t> keys;
  for (const auto& r : distinct) keys.insert(render_key_hash(r));
  EXPECT_EQ(keys.size(), distinct.size());
  // This second key leaves out the size, so one diagram at 16 and at 30 shares it. Formulas have
  // none.
  EXPECT_FALSE(render_key_hash_opt(base));
  EXPECT_EQ(render_key_hash_opt(diagram("x", 16)), render_key_hash_opt(diagram(" x ", 30)));
}

TEST(EmbedStore, ScaleFallbackTakesTheNearestRatioTiesToTheSmallerKey) {
  struct Case {
    std::vector<float> ready;
    float wanted;
    std::optional<float> chosen;
  };
  // Distance is the logarithm of the size ratio. For 18, size 20 is at 0.11, 32 at 0.58 and 8 at
  // 0.81, so 20 is chosen. A wanted size of 0 has no usable ratio and gives nothing.
  const std::vector<Case> cases = {
      {{8, 32, 20}, 18, 20},
      {{8, 32}, 16, std::nullopt},  // |ln 2| both ways: the smaller key, checked below
      {{}, 16, std::nullopt},
      {{16}, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    Harness h;
    for (float size : c.ready) h.ready(diagram("graph", size));
    const auto f = h.store->nearest_scale_fallback(diagram("graph", c.wanted));
    if (c.chosen) {
      ASSERT_TRUE(f);
      EXPECT_EQ(f->key, render_key_hash(diagram("graph", *c.chosen)));
      const float r = c.wanted / *c.chosen;
      // The stored geometry is scaled to the wanted size: 18 / 20 is 0.9, so the width of 40
      // becomes 36 and the baseline of 3 becomes 2.7.
      EXPECT_FLOAT_EQ(f->width, r * *c.chosen * 2);
      EXPECT_FLOAT_EQ(f->baseline, r * 3);
    } else if (c.ready.size() == 2) {
      ASSERT_TRUE(f);
      EXPECT_EQ(f->key, std::min(render_key_hash(diagram("graph", 8)), render_key_hash(diagram("graph", 32))));
    } else {
      EXPECT_FALSE(f);
    }
  }
  Harness h;
  h.ready(formula("x", false, 16));
  // A formula does not borrow a bitmap of another size, even when one is ready.
  EXPECT_FALSE(h.store->nearest_scale_fallback(formula("x", false, 20)));
  // A pending size paints the other size's bitmap.
  const uint64_t at20 = h.ready(diagram("g", 20));
  const EmbedRequest wanted = diagram("g", 22);
  h.store->request({wanted});
  ASSERT_TRUE(h.store->image(render_key_hash(wanted)));
  // Equal cache keys mean that both calls return the same image data and not a scaled copy.
  EXPECT_EQ(h.store->image(render_key_hash(wanted))->cacheKey(), h.store->image(at20)->cacheKey());
}

// A ready key's placeholder carries its key: every view shows it in its language as the page's
// own placeholder reads, and the Chinese stays the catalogue's.
void expect_placeholder(std::string_view key, std::string_view zh, std::string_view page_key) {
  EXPECT_EQ(i18n::app_text("zh-CN", key), zh);
  for (const char* language : {"zh-CN", "zh-TW", "en-US", "ja-JP"}) {
    EXPECT_NE(i18n::app_text(language, key), key) << language;
    EXPECT_EQ(i18n::app_text(language, key), i18n::app_text(language, page_key)) << language;
  }
}

TEST(EmbedStore, BitmapBudget) {
  {  // Larger than the whole budget: ready with its size, no bitmap, the budget placeholder.
    Harness h;
    h.bytes = kMaxBitmapBytes + 1;
    const uint64_t key = h.ready(formula("big"));
    EXPECT_EQ(h.store->status(key).state, RenderState::Ready);
    // The geometry is kept without the bitmap, so a page can reserve the right space: 16 * 2 = 32.
    EXPECT_EQ(h.store->status(key).width, 32);
    EXPECT_FALSE(h.store->image(key));
    EXPECT_EQ(h.store->placeholder_key(key), kDeferredKey);
    expect_placeholder(h.store->placeholder_key(key), "图表／公式位图预算不足，暂缓显示", "render.embedOverBudget");
    EXPECT_EQ(h.store->bitmap_bytes(), 0u);
  }
  {  // Every held bitmap painted within the second: nothing is evicted, the newcomer waits.
    Harness h;
    h.bytes = 60 * kMiB;
    // Two bitmaps of 60 MiB fit the budget together. A third would bring the total to 180 MiB and
    // does not.
    const uint64_t a = h.ready(formula("a")), b = h.ready(formula("b"));
    h.clock.advance(std::chrono::seconds(5));
    // Asking for the image counts as painting it and renews its protection. a is asked for before
    // b, which makes a the older one.
    ASSERT_TRUE(h.store->image(a));
    ASSERT_TRUE(h.store->image(b));
    h.clock.advance(std::chrono::milliseconds(1000));  // exactly one second ago: still protected
    const uint64_t c = h.ready(formula("c"));
    // A deferred key is Ready without a bitmap, so the total stays at the two held ones.
    EXPECT_TRUE(h.store->deferred(c));
    EXPECT_EQ(h.store->bitmap_bytes(), 120 * kMiB);
    // A moment later both may go: the least recently used one is evicted for the newcomer.
    h.clock.advance(std::chrono::milliseconds(1));
    (void)h.store->image(c);
    h.settle();  // the re-render of c
    EXPECT_FALSE(h.store->deferred(c));
    EXPECT_TRUE(h.store->image(c));
    EXPECT_EQ(h.store->status(a).state, RenderState::Ready);
    // b and c are held now; a has lost its bitmap but keeps its Ready state.
    EXPECT_EQ(h.store->bitmap_bytes(), 120 * kMiB);
    // An evicted bitmap reads as loading, while one that found no room reads as deferred.
    EXPECT_EQ(h.store->placeholder_key(a), kLoadingKey);
    expect_placeholder(h.store->placeholder_key(a), "正在加载图表／公式…", "render.embedLoading");
  }
}

TEST(EmbedStore, APrunedJobsResultIsDropped) {
  Harness h;
  const EmbedRequest r = formula("x");
  h.store->request({r});
  h.background.run_until_idle();  // the job ran; its result waits on the UI thread
  (void)h.store->retain_owned({}, false);
  // Read after the pruning, so the check below shows that the late result itself changes nothing a
  // view would redraw for.
  const uint64_t revision = h.store->revision();
  h.foreground.run_until_idle();
  EXPECT_EQ(h.store->status(render_key_hash(r)).state, RenderState::Unknown);
  EXPECT_EQ(h.store->revision(), revision);
  EXPECT_EQ(h.store->bitmap_bytes(), 0u);
  EXPECT_EQ(h.store->request_bytes(), 0u);
}

TEST(EmbedStore, OverflowedOwnersRemoveNothing) {
  Harness h;
  const uint64_t key = h.ready(formula("x"));
  (void)h.store->retain_owned({}, true);
  // The flag marks the owner set as incomplete. Pruning by it would drop embeds that are still in
  // use, so nothing is removed.
  EXPECT_EQ(h.store->status(key).state, RenderState::Ready);
  // The same empty set without the flag removes the entry and returns what it removed.
  EXPECT_EQ(h.store->retain_owned({}, false).size(), 1u);
}

TEST(EmbedStore, FailureMessagesAreCutOnACharacterBoundary) {
  std::string three;
  // Each 公 takes three bytes, so the text has 1026. A cut at 1024 would split the last character,
  // and the longest whole prefix is 341 * 3 = 1023 bytes.
  for (int i = 0; i < 342; ++i) three += "公";
  // The limit is 1024 bytes, lowered to the last whole character. After 1023 or 1022 letters the
  // three bytes of 公 would cross the limit, so the whole character goes.
  const std::vector<std::pair<std::string, size_t>> cases = {
      {std::string(2000, 'a'), 1024}, {std::string(1030, 'a'), 1024}, {three, 1023}, {std::string(1024, 'b'), 1024},
      {std::string(1023, 'c') + "公x", 1023}, {std::string(1022, 'c') + "公x", 1022}, {"短", 3}};
  for (const auto& [message, kept] : cases) {
    Harness h;
    h.answer = [&](const EmbedRequest&) -> EmbedStore::JobOutput { return Message{message}; };
    const uint64_t key = h.ready(formula("x"));
    const EmbedStatus s = h.store->status(key);
    EXPECT_EQ(s.state, RenderState::Failed);
    EXPECT_EQ(s.message, message.substr(0, kept));
  }
}

TEST(EmbedStore, AFailedReRenderReturnsItsBytes) {
  Harness h;
  h.bytes = 100 * kMiB;
  const uint64_t a = h.ready(formula("a"));
  h.bytes = 50 * kMiB;
  // Moves a out of its one second of protection. Since 100 + 50 MiB is over the budget, b can then
  // take its place.
  h.clock.advance(std::chrono::seconds(2));
  const uint64_t b = h.ready(formula("b"));  // evicts a
  // Asking for the evicted image also schedules its re-render, which the foreground step below
  // starts.
  EXPECT_FALSE(h.store->image(a));
  EXPECT_EQ(h.store->bitmap_bytes(), 50 * kMiB);
  h.clock.advance(std::chrono::seconds(2));
  h.answer = [](const EmbedRequest&) -> EmbedStore::JobOutput { return Message{"bad"}; };
  h.foreground.run_until_idle();  // the re-render task: b is evicted, a's bytes reserved
  // Only a's reservation is counted, made before its job has run. b's 50 MiB have already been
  // given back.
  EXPECT_EQ(h.store->bitmap_bytes(), 100 * kMiB);
  EXPECT_FALSE(h.store->image(b));
  h.settle();
  EXPECT_EQ(h.store->status(a).message, "bad");
  // The failure must release the reservation, or those 100 MiB would stay charged with no bitmap
  // behind them.
  EXPECT_EQ(h.store->bitmap_bytes(), 0u);
}

TEST(EmbedStore, ReRenderKeepsTheLaidOutGeometry) {
  Harness h;
  h.bytes = 100 * kMiB;
  const uint64_t a = h.ready(formula("a"));
  h.clock.advance(std::chrono::seconds(2));
  (void)h.ready(formula("b"));
  // The second render claims another geometry, 7 for each value, to show which one the store
  // reports afterwards.
  h.answer = [](const EmbedRequest&) -> EmbedStore::JobOutput {
    return RenderedEmbed{QImage(1, 1, QImage::Format_ARGB32_Premultiplied), 7, 7, 7, 10};
  };
  h.clock.advance(std::chrono::seconds(2));
  (void)h.store->image(a);
  h.settle();
  EXPECT_TRUE(h.store->image(a));
  // The geometry of the first render stays, 32 wide with baseline 3, so a page already laid out
  // does not shift when a bitmap comes back.
  EXPECT_EQ(h.store->status(a).width, 32);
  EXPECT_EQ(h.store->status(a).baseline, 3);
}

// ---- The job queue ----

TEST(EmbedStoreQueue, QueuedJobsStayPendingAndPrunedOnesNeverStart) {
  Harness h(2);
  std::vector<EmbedRequest> rs;
  for (int i = 0; i < 5; ++i) rs.push_back(diagram("graph " + std::to_string(i)));
  h.store->request(rs);
  // Running counts jobs handed to the executor, even though the manual one has not executed any
  // yet.
  EXPECT_EQ(h.store->running_jobs(), 2u);
  EXPECT_EQ(h.store->queued_jobs(), 3u);
  EXPECT_EQ(h.background.pending(), 2u);
  for (const auto& r : rs) EXPECT_EQ(h.store->status(render_key_hash(r)).state, RenderState::Pending);
  // Keep all but the third.
  std::set<uint64_t> owned;
  // Index 2 is the first job still waiting in the queue. 0 and 1 have already been handed over.
  for (size_t i = 0; i < rs.size(); ++i)
    if (i != 2) owned.insert(render_key_hash(rs[i]));
  (void)h.store->retain_owned(owned, false);
  h.settle();
  ASSERT_EQ(h.jobs.size(), 4u);
  for (const auto& job : h.jobs) EXPECT_NE(job.source, "graph 2");
  // Without "graph 2" the order is 0, 1, 3, 4, so the third job run is "graph 3".
  EXPECT_EQ(h.jobs[2].source, "graph 3");  // first in, first out
  EXPECT_EQ(h.store->running_jobs(), 0u);
}

TEST(EmbedStoreQueue, DefaultBoundIsAllButOneCoreAtLeastTwo) {
  const unsigned cores = std::thread::hardware_concurrency();
  EmbedStore store;
  // hardware_concurrency() may return 0 when the count is unknown, and the bound is then 2. With 8
  // cores it is 7.
  EXPECT_EQ(store.max_running(), std::max<size_t>(2, cores > 1 ? cores - 1 : 1));
}

TEST(EmbedStoreQueue, TwoHundredDiagramsKeepAtMostTheBoundRunning) {
  constexpr size_t kBound = 3;
  // The pool has more threads than the bound, so it is the store and not the pool that keeps the
  // number of jobs at 3.
  framework::ThreadPoolExecutor pool(8);
  ManualExecutor foreground;
  std::atomic<int> running{0}, peak{0}, done{0};
  EmbedStore::Services s;
  s.background = &pool;
  s.foreground = &foreground;
  s.max_running = kBound;
  s.job = [&](const EmbedRequest&) -> EmbedStore::JobOutput {
    const int now = ++running;
    int seen = peak.load();
    // Raises the peak to `now` unless another thread has already stored more. A failed exchange
    // reloads `seen`, so the test is repeated with the fresh value.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    // Keeps each job alive long enough to overlap with others, which the lower check on the peak
    // needs.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    --running;
    ++done;
    return RenderedEmbed{QImage(1, 1, QImage::Format_ARGB32_Premultiplied), 1, 1, 0, 4};
  };
  EmbedStore store(std::move(s));
  std::vector<EmbedRequest> rs;
  for (int i = 0; i < 200; ++i) rs.push_back(diagram("graph " + std::to_string(i)));
  store.request(rs);
  // A job counts itself done before its result is posted back, so wait for every status.
  const auto all_ready = [&] {
    for (const auto& r : rs)
      if (store.status(render_key_hash(r)).state != RenderState::Ready) return false;
    return true;
  };
  // A limit in real time, so a lost result ends in failed checks below and not in a hanging test.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!all_ready() && std::chrono::steady_clock::now() < give_up) {
    // Results wait on the manual foreground executor until this call delivers them, and their
    // delivery lets queued jobs start.
    foreground.run_until_idle();
    EXPECT_LE(store.running_jobs(), kBound);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  EXPECT_EQ(done.load(), 200);
  EXPECT_LE(peak.load(), static_cast<int>(kBound));
  // Without this check, a store that ran its jobs one by one would pass too.
  EXPECT_GE(peak.load(), 2);
  for (const auto& r : rs) EXPECT_EQ(store.status(render_key_hash(r)).state, RenderState::Ready);
}

// A diagram that never ends on its own stops at the editor's deadline; the others finish.
class UntilDeadline final : public DiagramRenderer {
 public:
  explicit UntilDeadline(const framework::Clock& clock) : clock_(clock) {}
  DiagramOutput render(const DiagramInput& in) const override {
    // Any other source returns at once. "forever" polls the clock every millisecond, and without a
    // deadline it would not return at all.
    if (in.source != "forever")
      return DiagramSvg{"<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>"};
    while (!in.deadline || clock_.now() < *in.deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return DiagramError{"deadline exceeded"};
  }

 private:
  // Borrowed, so the clock must outlive the renderer, including any render still running on a pool
  // thread.
  const framework::Clock& clock_;
};

TEST(EmbedStoreQueue, ANeverEndingDiagramFailsAfterThreeSeconds) {
  ManualClock clock;
  set_diagram_renderer(std::make_shared<UntilDeadline>(clock));
  framework::ThreadPoolExecutor pool(4);
  ManualExecutor foreground;
  EmbedStore::Services s;
  s.background = &pool;
  s.foreground = &foreground;
  s.clock = &clock;  // the real render job, its deadline on this clock
  s.max_running = 2;
  EmbedStore store(std::move(s));
  std::vector<EmbedRequest> rs = {diagram("forever")};
  for (int i = 0; i < 6; ++i) rs.push_back(diagram("graph " + std::to_string(i)));
  store.request(rs);
  // Keeps delivering posted results while it waits, since no status becomes Ready or Failed unless
  // the foreground runs.
  auto wait_for = [&](auto done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < give_up) {
      foreground.run_until_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  auto ready = [&] {
    size_t n = 0;
    // Starts at 1 to leave out "forever", and adds 1 for each status that is Ready.
    for (size_t i = 1; i < rs.size(); ++i) n += store.status(render_key_hash(rs[i])).state == RenderState::Ready;
    return n;
  };
  // With one of two slots held by the endless one, the other six still go through.
  wait_for([&] { return ready() == 6; });
  EXPECT_EQ(ready(), 6u);
  EXPECT_EQ(store.status(render_key_hash(rs[0])).state, RenderState::Pending);
  // One millisecond before the limit of 3000. The manual clock is what the deadline is measured
  // on, so no test time is spent waiting for it.
  clock.advance(std::chrono::milliseconds(2999));
  // Real time for the polling thread to see the new clock value, so that a deadline set too early
  // would show up here.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  foreground.run_until_idle();
  EXPECT_EQ(store.status(render_key_hash(rs[0])).state, RenderState::Pending);
  clock.advance(std::chrono::milliseconds(1));
  wait_for([&] { return store.status(render_key_hash(rs[0])).state == RenderState::Failed; });
  EXPECT_EQ(store.status(render_key_hash(rs[0])).message, "Mermaid 渲染失败：deadline exceeded");
  // The failed job must free its slot, or the store would be left with one slot fewer for good.
  EXPECT_EQ(store.running_jobs(), 0u);
  set_diagram_renderer(nullptr);
}

TEST(EmbedRequestForms, TheEditorsThreeFormsMapToOneRequest) {
  const RenderContext context{24, true, {1, 2, 3}};
  const EmbedRequest want{"x^2", EmbedKind::formula(true), 24, true, {1, 2, 3}};
  resources::EmbedRequest editor;
  editor.kind = 0;
  // Bit 0 asks for display form, and the text colour sits above the low eight bits, where 0x010203
  // stands for {1, 2, 3}.
  editor.flags = 1 | (0x010203u << 8);
  editor.theme = "dark";
  // The editor sends a scale and not a font size: 1.5 * 16 = 24.
  editor.scale = 1.5f;
  EXPECT_EQ(embed_request(editor, "x^2", {}), want);
  // The markdown form carries neither size, theme nor colour, so those come from the context.
  EXPECT_EQ(embed_request(markdown_render::EmbedKind{0, true}, "x^2", context), want);
  // A host request carries its own source, so the text passed beside it is not used. Converting
  // there and back must lose nothing.
  EXPECT_EQ(embed_request(host_request(want), "ignored", {}), want);
  const EmbedRequest chart{"graph", EmbedKind::mermaid(), 16, false, {}};
  EXPECT_EQ(embed_request(host_request(chart), "", {}), chart);
  EXPECT_EQ(embed_request(markdown_render::EmbedKind{markdown_render::EmbedKind::kMermaid, false}, "graph", {}), chart);
}

// The view's theme travels with a diagram to the host and the store, and keys it: the same
// source in two themes is two pictures, and a formula ignores the diagram theme.
TEST(EmbedRequestForms, TheDiagramThemeTravelsWithTheRequest) {
  // The last number is the theme, and 2 is the base theme, the one whose colours reach the
  // renderer.
  const MermaidThemeColors base{
      {0xffffff, 0xf5efe0, 0x3c3836, 0xd5c4a1, 0x7c6f64, 0xebdbb2, 0xfbf1c7, 0xb57614, 0x9d0006}, 2};
  const MermaidThemeColors plain{{}, 0};
  const markdown_render::EmbedKind diagram{markdown_render::EmbedKind::kMermaid, false};
  RenderContext context{16, false, {1, 2, 3}, base};
  const EmbedRequest themed = embed_request(diagram, "graph", context);
  EXPECT_EQ(themed.kind, EmbedKind::mermaid_themed(base));
  EXPECT_EQ(embed_request(host_request(themed), "", {}), themed);
  // The context still holds a diagram theme here, but a formula's kind must not take it in, or its
  // key would change with it.
  EXPECT_EQ(embed_request(markdown_render::EmbedKind{0, true}, "x", context).kind, EmbedKind::formula(true));
  context.diagram_theme = plain;
  const EmbedRequest light = embed_request(diagram, "graph", context);
  EXPECT_EQ(embed_request(host_request(light), "", {}), light);
  EXPECT_NE(render_key_hash(themed), render_key_hash(light));
  // The key without the size must differ too, so that the two themes are not taken for one picture
  // at different sizes.
  EXPECT_NE(render_key_hash_opt(themed), render_key_hash_opt(light));
  // Only the base theme sends its colours to the renderer.
  const std::string with = mermaid_configuration(false, base), without = mermaid_configuration(false, plain);
  EXPECT_NE(with.find("\"theme\":\"base\""), std::string::npos) << with;
  EXPECT_NE(with.find("\"primaryColor\":\"#f5efe0\""), std::string::npos) << with;
  EXPECT_NE(with.find("\"titleColor\":\"#9d0006\""), std::string::npos) << with;
  EXPECT_EQ(without.find("themeVariables"), std::string::npos) << without;
  EXPECT_NE(without.find("\"theme\":\"default\""), std::string::npos) << without;
}

}  // namespace
}  // namespace kova::embeds
