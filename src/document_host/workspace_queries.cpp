/*
 * Runs blocking work away from the UI thread and brings its outcome back, and supplies the
 * settings and clock the host reads. A background job returns a closure, which runs only if the
 * job succeeded; a delayed call is dropped once the host is gone.
 */
#include "document_host/workspace_queries.h"

#include "document_host/document_host.h"
#include "app/settings.h"

namespace kova::host {

void DocumentHost::run_background(UniqueFunction<UniqueFunction<void()>()> work) {
  ++outstanding_;
  auto task = framework::spawn_blocking(
      [work = std::move(work)](framework::CancelToken) mutable -> UniqueFunction<void()> { return work(); });
  task.then_on(this, [this](framework::TaskResult<UniqueFunction<void()>> r) mutable {
    // Failed jobs are counted down too, and before the closure runs, so the closure sees a count
    // without its own job.
    --outstanding_;
    if (r.ok()) std::move(r).value()();
  });
  task.detach();
}

void DocumentHost::after_ms(uint64_t ms, UniqueFunction<void()> fn) {
  QPointer<DocumentHost> self(this);
  framework::foreground_executor().post_after(framework::Millis(ms), [self, fn = std::move(fn)]() mutable {
    if (self) fn();
  });
}

const Settings& DocumentHost::settings() const {
  if (options_.settings) return *options_.settings;
  if (!own_settings_)
    const_cast<DocumentHost*>(this)->own_settings_ = std::make_unique<Settings>(Settings::from_document(std::nullopt));
  return *own_settings_;
}

framework::Instant DocumentHost::now() const {
  static const auto& system = *new framework::SystemClock;
  return (options_.clock ? *options_.clock : static_cast<const framework::Clock&>(system)).now();
}

void DocumentHost::cancel_search_later(std::string search_id) {
  // The context is taken before the task starts, so the task never touches the host.
  auto ctx = context();
  framework::spawn_blocking([ctx, id = std::move(search_id)](framework::CancelToken) {
    markdown_search::cancel_search(*ctx.service, ctx.owner, id);
  }).detach();
}

}  // namespace kova::host
