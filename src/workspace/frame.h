// The frame's per-region renders that bring the widgets of a workspace window's frame in line
// with the record (window_frame.cpp): the title bar's state, the toolbar row, the document area,
// the surface's layers and the overlays. The widgets are the neighbours' own: the collapsing
// rows (framework/collapsing_row.h), the document body, empty state and split guide
// (workspace_surface/document_surface.h), the reveal tab (workspace_panels/reveal_toolbar.h).
#pragma once

#include <QPointer>

#include <functional>
#include <memory>
#include <utility>

#include "chrome/chrome.h"
#include "framework/clock.h"
#include "framework/collapsing_row.h"
#include "framework/frame_step.h"
#include "workspace_panels/reveal_toolbar.h"
#include "workspace_surface/document_surface.h"

class QColor;
class QLabel;
class QStackedWidget;
class QWidget;

namespace kova::chrome {
class TabStrip;
}
namespace kova::components::toast {
class ToastView;
}
namespace kova::framework {
class WindowServices;
}
namespace kova::framework::frame_parts {
class ProfileCanvas;
}
namespace kova::workspace_surface {
struct PaintContext;
class SurfaceLayer;
struct SurfaceState;
}

namespace kova::workspace {

class Workspace;
class WorkspaceModel;

// The workspace's frame widgets the regions bring in line, as references to its pointers (the
// widgets are built after the regions), and what the frame keeps beside them.
struct FrameWidgets {
  QWidget* const& main_column;
  chrome::TabStrip* const& tab_strip;
  QWidget* const& document_surface;
  const std::shared_ptr<workspace_surface::SurfaceState>& surface_state;
  QColor& root_fill;  // the rail the root paints behind everything
  workspace_surface::SurfaceLayer* const& surface_back;
  workspace_surface::SurfaceLayer* const& surface_front;
  QWidget* const& toolbar_row;
  workspace_surface::DocumentBody* const& document_body;
  QStackedWidget* const& documents;
  workspace_surface::EmptyState* const& empty_state;
  workspace_surface::SplitGuide* const& split_guide;
  workspace_panels::RevealToolbarButton* const& reveal_toolbar;
  const QPointer<components::toast::ToastView>& toast;
  QPointer<QLabel>& drag_hint;
  QPointer<QWidget>& update_notice;
  framework::FrameStep& profile_step;
};

// The workspace's own renders the regions run inside theirs.
struct FrameHooks {
  std::function<bool()> render_comparison_panes;  // false when the active tab is in no pair
  std::function<void(framework::Instant)> render_toolbar;
};

// The regions one frame of the window renders besides the tab strip and the panels; the
// workspace owns one and runs them from `Workspace::render`.
class FrameRegions {
 public:
  // The regions mirror the whole record, so they hold it.
  FrameRegions(Workspace& ws, framework::WindowServices& services, WorkspaceModel& record,
               FrameWidgets widgets, FrameHooks hooks)
      : ws_(ws), services_(services), record_(record), widgets_(widgets), hooks_(std::move(hooks)) {}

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
  framework::WindowServices& services_;
  WorkspaceModel& record_;
  FrameWidgets widgets_;
  FrameHooks hooks_;
};

}  // namespace kova::workspace
