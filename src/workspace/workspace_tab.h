// One tab of a window and what opens a document into it: the tab's parts (its document host,
// the primary editor view, the panes and the area shown), how the strip draws it, the saves
// queued for its host, the target of an open, and what an activation does after the switch.
//
//   WorkspaceTab tab;                      // moved into `WorkspaceModel::tabs` once built
//   tab.release();                         // the area, then the host, its view and its panes
#pragma once

#include <QMetaObject>
#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/motion.h"
#include "document_host/open_task.h"
#include "document_host/records.h"
#include "document_session/recovery_catalogue.h"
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

namespace kova::workspace {

// The session calls and records of the window's document steps and its background open, as its
// code names them.
using host::DocumentSessions;
using host::EditResult;
using host::EditStatus;
using host::OpenOutcome;
using host::OpenPosition;
using host::OpenWindowKind;
using host::RecoveryOpen;
using host::service_sessions;
using host::SessionOpenRequest;
using markdown_session::DocumentStatus;
using session_calls::SessionContext;
using session_window::SessionWindow;
using session_window::StartupWindow;
using structure_index::StructureIdentity;
using structure_index::StructurePage;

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

// ---- saving ----
// A save waiting until its host's table of contents is current for the document.
struct QueuedSave {
  std::filesystem::path path;
  QPointer<host::DocumentHost> host;
  bool save_in_place = true;       // over the document's own file; false: to `path`
  bool after_close_prompt = false;  // the tab closes once the save succeeded
  bool behind_replace = false;      // waits for a replace-all to end, not for the contents
};
// The auto-save delay bounds, in milliseconds.
inline constexpr int64_t kAutoSaveMinDelayMs = 300;
inline constexpr int64_t kAutoSaveMaxDelayMs = 60000;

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

// What a document is loaded from.
enum class OpenTargetKind : uint8_t {
  Request = 0,
  WritableRequest = 1,  // chosen in the open dialog: never opened read-only
  LayoutMember = 2,
  Reload = 3,
  Draft = 4,
  DiskVersion = 5,
};
struct OpenTarget {
  OpenTargetKind kind = OpenTargetKind::Request;
  // Reload, Draft and DiskVersion: the tab's host (empty once it is gone) and its revision when
  // the open was decided.
  std::optional<QPointer<host::DocumentHost>> host;
  uint64_t host_revision = 0;
  std::optional<markdown_session::RecoveryEntry> recovery;
  std::optional<uint64_t> member_id;  // LayoutMember
  bool save_as = false;               // Draft
  // Request: the file name the user gave when it differs from the resolved file's (a link).
  std::optional<std::string> shown_name;
};

// What an activation does after the switch. The plain options only change tabs.
struct ActivateOptions {
  uint32_t reveal_kind = 0;   // 1: show `reveal_byte` after the switch
  uint64_t reveal_extra = 0;  // the caller's second word; travels along unread
  uint64_t reveal_byte = 0;
  std::optional<std::string> link_target;  // followed when no position is shown
  bool save_as = false;                    // save under a new path after the switch
  bool record_recent = false;              // record the path as recently opened
};

// How a host arranges its panes for an editor mode (0 semantic, 1 source, 2 split).
using PaneLayoutFn = std::function<host::EditStatus(host::DocumentHost&, uint8_t mode)>;

}  // namespace kova::workspace
