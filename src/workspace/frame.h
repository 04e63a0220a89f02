// The frame's per-region renders that bring the widgets of a workspace window's frame in line
// with the record (window_frame.cpp): the title bar's state, the toolbar row, the document area,
// the surface's layers and the overlays. The widgets are the neighbours' own: the collapsing
// rows (framework/collapsing_row.h), the document body, empty state and split guide
// (workspace_surface/document_surface.h), the reveal tab (workspace_panels/reveal_toolbar.h).
#pragma once

#include "chrome/chrome.h"
#include "framework/clock.h"
#include "framework/collapsing_row.h"
#include "framework/frame_step.h"
#include "workspace_panels/reveal_toolbar.h"
#include "workspace_surface/document_surface.h"

namespace kova::framework::frame_parts {
class ProfileCanvas;
}
namespace kova::workspace_surface {
struct PaintContext;
}

namespace kova::workspace {

class Workspace;

// The regions one frame of the window renders besides the tab strip and the panels; the
// workspace owns one and runs them from `Workspace::render`.
class FrameRegions {
 public:
  explicit FrameRegions(Workspace& ws) : ws_(ws) {}

  // What the title bar shows, as this frame sees it.
  chrome::ChromeState chrome_state() const;
  void render_document_area(float fade);
  // The surface's layers for this frame; the tracker of the active tab (run before they paint).
  void render_surface(bool tabs_animate);
  void track_surface_tab(workspace_surface::PaintContext& ctx);
  void render_toolbar_row(framework::Instant now);
  void render_overlays();
  // Looks again, off the UI thread, which recent files are gone: for a new list, and when a menu
  // is open a while after the last look.
  void check_recent_files();
  // The frame profile's per-render step (its page mode), one per frame.
  void step_frame_profile();

 private:
  Workspace& ws_;
};

}  // namespace kova::workspace
