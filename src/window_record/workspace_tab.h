// One tab of a window as the window's record keeps it: the tab's parts (its document host, the
// primary editor view, the panes and the area shown) and how the strip draws it; with the saves
// queued for the window's hosts. The workspace's steps build and change them.
//
//   WorkspaceTab tab;                      // moved into `TabsRecord::tabs` once built
//   tab.release();                         // the area, then the host, its view and its panes
#pragma once

#include <QMetaObject>
#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "components/motion.h"
#include "framework/clock.h"
#include "framework/task.h"

namespace kova::host {
class DocumentHost;
}
namespace kova::editor_view {
class KovaMark;
}
namespace kova::viewport {
class PaneViewport;
}
namespace kova::window_panes {
class HostView;
class ViewportPaneServices;
}

namespace kova::window_record {

// How the tab strip draws one tab: when it appeared, when it last turned dirty, and its
// hover, close-button hover and active motions (0..1).
struct TabRenderState {
  framework::Instant created{};
  bool last_dirty = false;
  std::optional<framework::Instant> dirty_since;
  components::motion::Fade hover;
  components::motion::Fade close_hover;
  components::motion::Fade active;
};

// A save waiting until its host's table of contents is current for the document.
struct QueuedSave {
  std::filesystem::path path;
  QPointer<host::DocumentHost> host;
  bool save_in_place = true;       // over the document's own file; false: to `path`
  bool after_close_prompt = false;  // the tab closes once the save succeeded
  bool behind_replace = false;      // waits for a replace-all to end, not for the contents
};

// One tab: its document host with the host's primary editor view.
struct WorkspaceTab {
  WorkspaceTab();
  WorkspaceTab(WorkspaceTab&&) noexcept;
  WorkspaceTab& operator=(WorkspaceTab&&) noexcept;
  ~WorkspaceTab();  // the area, then the host, its view and its panes
  void release();

  std::unique_ptr<editor_view::KovaMark> view;
  std::unique_ptr<host::DocumentHost> host;
  // The tab's panes: the viewport's driver (its windows load into views of their own), the
  // services the document area calls, and the area shown in the window.
  std::unique_ptr<viewport::PaneViewport> panes;
  std::unique_ptr<window_panes::ViewportPaneServices> pane_services;
  std::unique_ptr<window_panes::HostView> area;
  uint64_t tab_id = 0;
  bool preview = false;
  uint8_t editor_mode = 0;  // 0 semantic, 1 source, 2 split
  bool unsaved_at_open = false;
  std::optional<framework::Instant> restored_at;  // placed from a draft
  std::vector<QMetaObject::Connection> subscriptions;
  TabRenderState render;
  framework::Timer autosave_task;  // dropping the tab cancels it
};

}  // namespace kova::window_record
