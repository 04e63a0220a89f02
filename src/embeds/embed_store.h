// The application-wide cache of rendered formulas and diagrams. Views ask it for the status
// and bitmap of a key while they lay out and paint; their hosts hand it the requests of keys
// it does not know; the resource owners' sweep prunes what no view owns. It lives on the UI
// thread without locks; every render is a background job whose result is applied back here.
//
//   EmbedStore& store = framework::App::get().global<EmbedStore>();
//   store.request({embeds::EmbedRequest{"x^2", EmbedKind::formula(false), 16}});
//   if (auto bitmap = store.image(key)) paint(*bitmap);
//   else draw(i18n::ui_text(store.placeholder_key(key)));
//
// Budgets: 2048 keys, 8 MiB of retained source, 128 MiB of bitmaps (painted within the last
// second never evicted), failure messages cut to 1024 bytes. Jobs run from one FIFO queue, at
// most max(2, cores - 1) at a time; a queued job whose key was pruned never starts.
#pragma once

#include <QImage>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "embeds/render.h"
#include "embeds/request.h"
#include "framework/clock.h"
#include "framework/executor.h"
#include "kova_mark/resources.h"

namespace kova::embeds {

inline constexpr size_t kMaxEntries = 2048;
inline constexpr uint64_t kMaxRequestBytes = 8'388'608;
inline constexpr uint64_t kMaxBitmapBytes = 134'217'728;
inline constexpr size_t kMaxMessageBytes = 1024;
inline constexpr std::chrono::seconds kPaintProtection{1};
inline constexpr std::string_view kCacheBudgetText = "图表／公式超过缓存预算；原文已保留";
// The placeholders of a ready key without a bitmap, by their application catalogue keys.
inline constexpr std::string_view kLoadingKey = "render.embedLoading";
inline constexpr std::string_view kDeferredKey = "render.embedOverBudget";

using EmbedStatus = resources::EmbedStatus;
using RenderState = resources::RenderState;

struct ScaleFallback {
  uint64_t key = 0;
  float width = 0, height = 0, baseline = 0;
  bool operator==(const ScaleFallback&) const = default;
};

// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string cut_message(std::string message, size_t limit = kMaxMessageBytes);

class EmbedStore final : public resources::EmbedStoreAccess {
 public:
  using JobOutput = Rendered<RenderedEmbed>;
  using JobFunction = std::function<JobOutput(const EmbedRequest&)>;
  using ReleaseFunction = std::function<void(const std::vector<resources::RenderingId>&)>;

  // What the store runs on; every unset member takes the application's own.
  struct Services {
    framework::Executor* background = nullptr;
    framework::Executor* foreground = nullptr;
    const framework::Clock* clock = nullptr;
    JobFunction job;                // render_job on `clock`
    ReleaseFunction release;        // frees bitmaps from the windows' caches
    std::function<void()> refresh;  // lays out and repaints every window
    size_t max_running = 0;         // 0: max(2, cores - 1)
  };

  EmbedStore();
  explicit EmbedStore(Services services);
  ~EmbedStore() override;
  EmbedStore(const EmbedStore&) = delete;
  EmbedStore& operator=(const EmbedStore&) = delete;

  void request(std::vector<EmbedRequest> requests);
  EmbedStatus status(uint64_t key) const override;
  // The bitmap to paint (maybe that of the nearest other scale); marks it painted and used and
  // queues the re-render of an evicted one.
  std::optional<QImage> image(uint64_t key) const;
  std::optional<ScaleFallback> nearest_scale_fallback(const EmbedRequest& request) const;
  std::string_view placeholder_key(uint64_t key) const;
  // Forgets every key not owned (nothing while `overflow`); returns the removed bitmaps.
  std::vector<resources::RenderingId> retain_owned(const std::set<uint64_t>& owned, bool overflow);
  uint64_t revision() const { return revision_; }

  // The editor's side.
  resources::RenderKey render_key(const resources::EmbedRequest& request, const std::string& source) const override;
  std::optional<std::pair<resources::RenderKey, resources::EmbedStatus>> nearest_scale_fallback(
      const resources::EmbedRequest& request, const std::string& source) const override;
  std::vector<resources::RenderingId> retain_only(const resources::ResourceUsage& collection) override;

  // Counters for tests and diagnostics.
  size_t entry_count() const { return entries_.size(); }
  uint64_t request_bytes() const { return request_bytes_; }
  uint64_t bitmap_bytes() const { return bitmap_bytes_; }
  size_t running_jobs() const { return running_; }
  size_t queued_jobs() const { return queue_.size(); }
  size_t max_running() const { return max_running_; }
  bool deferred(uint64_t key) const;

 private:
  struct Pending {
    uint64_t job = 0;
  };
  struct Ready {
    std::optional<uint64_t> scale_free_key;
    float font_size = 0;
    std::optional<uint64_t> rerender;
    std::optional<QImage> bitmap;
    uint64_t bytes = 0;
    mutable uint64_t last_use = 0;
    mutable std::optional<framework::Instant> last_painted;
    float width = 0, height = 0, baseline = 0;
    bool deferred = false;
  };
  struct Failed {
    std::shared_ptr<const std::string> message;
  };
  using Entry = std::variant<Pending, Ready, Failed>;
  struct QueuedJob {
    uint64_t key = 0;
    uint64_t job = 0;
    EmbedRequest request;
  };

  void spawn_render(uint64_t key, uint64_t job, EmbedRequest request);
  void pump();
  bool awaits(uint64_t key, uint64_t job) const;
  bool admit_bitmap(uint64_t bytes, std::vector<resources::RenderingId>& released, framework::Instant now);
  void run_rerenders();
  void apply_render_result(uint64_t key, uint64_t job, JobOutput output);
  void release(const std::vector<resources::RenderingId>& ids) const;
  void refresh() const;
  framework::Instant now() const;

  std::unordered_map<uint64_t, Entry> entries_;
  std::unordered_map<uint64_t, EmbedRequest> requests_;
  uint64_t request_bytes_ = 0;
  mutable std::set<uint64_t> rerender_queue_;
  uint64_t bitmap_bytes_ = 0;
  mutable uint64_t use_clock_ = 0;
  uint64_t job_counter_ = 0;
  uint64_t revision_ = 0;
  mutable bool rerender_scheduled_ = false;

  Services services_;
  size_t max_running_ = 2;
  size_t running_ = 0;
  std::deque<QueuedJob> queue_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kova::embeds
