// Scrolls the first pane of a harness's host from the top of its document to the end and
// records what the pane holds on the way, against the resident limits: the views outside the
// visible band (the band's own windows are charged by force) and the source they hold.
//
//   viewport::PaneViewport panes(service, make_view);
//   host::HostHarness h(path, std::nullopt, {.panes = &panes}, &view);
//   auto f = viewport::walk_pane_to_end(h, panes, {.steps = 200}, [&] { lay_out_views(); });
//   bool ok = f.within_limits();
//
// Each position is held until the pane is idle (no load in flight, no timer pending) and at
// least `hold_ms` of the host's clock has passed, so the loads that wait for the scrolling to
// quiet down run too. `lay_out` stands for the render pass: it lays the mounted views out so
// that they report their heights.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "document_host/harness.h"
#include "window_panes/pane_viewport.h"

namespace kova::viewport {

struct ScrollWalk {
  uint64_t steps = 200;
  float width = 800.0f;
  float height = 900.0f;
  uint64_t hold_ms = 400;
};

struct ScrollFigures {
  uint64_t steps = 0;
  uint64_t ticks = 0;
  uint64_t slots = 0;
  bool complete = false;
  uint64_t max_views = 0;
  uint64_t max_source_bytes = 0;
  uint64_t max_views_outside_band = 0;
  uint64_t max_source_outside_band = 0;
  bool over_limits_after = false;
  std::optional<std::string> error;

  // No more than 32 views nor 1 MiB of source outside the band, nothing over a limit at rest.
  bool within_limits() const;
};

ScrollFigures walk_pane_to_end(host::HostHarness& harness, PaneViewport& panes, const ScrollWalk& walk,
                               const std::function<void()>& lay_out);

}  // namespace kova::viewport
