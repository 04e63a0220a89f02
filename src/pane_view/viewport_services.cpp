#include "pane_view/viewport_services.h"

#include <QPointer>

#include "app/settings.h"
#include "framework/app.h"
#include "app/motion.h"

namespace kova::window_panes {

std::shared_ptr<PaneServices> ViewportPaneServices::retain() {
  return std::make_shared<ViewportPaneServices>(driver_, host_, settings_);
}

std::unique_ptr<HostedView> ViewportPaneServices::create_view(bool semantic, bool read_only) {
  const auto& factory = driver_.view_factory();
  return factory ? factory(semantic, read_only) : nullptr;
}

viewport::ViewSubscription ViewportPaneServices::subscribe(std::unique_ptr<HostedView> owned, HostedView& view) {
  QPointer<host::DocumentHost> weak(&host_);
  view.set_event_sink([weak](HostedView& v, host::KovaMarkEvent event) {
    if (weak) weak->on_view_event(v, std::move(event));
  });
  return viewport::ViewSubscription([owned = std::move(owned), &view]() mutable {
    view.set_event_sink({});
    owned.reset();
  });
}

bool ViewportPaneServices::reduce_motion() const {
  const auto* m = framework::App::get().try_global<kova::MotionPreference>();
  return m && m->reduce_motion;
}

bool ViewportPaneServices::source_semantic_layout() const { return host_.settings().source_first; }

void ViewportPaneServices::store_zoom_percent(uint32_t percent) {
  if (settings_) settings_->set_value("zoomPercent", percent, false);
  else if (auto* app = framework::App::get().try_global<Settings>()) app->set_value("zoomPercent", percent, true);
}

}  // namespace kova::window_panes
