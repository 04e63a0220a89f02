// What opens a document into a tab of a window: the target of an open, what an activation does
// after the switch, how a host arranges its panes, and the auto-save delay bounds. The tab itself
// is the window record's (window_record/workspace_tab.h).
//
//   OpenTarget reload{.kind = OpenTargetKind::Reload, .host = QPointer<host::DocumentHost>(&host)};
//   ActivateOptions after{.record_recent = true};
#pragma once

#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document_host/open_task.h"
#include "document_host/records.h"
#include "document_session/recovery_catalogue.h"
#include "framework/clock.h"
#include "framework/task.h"
#include "window_record/workspace_tab.h"

namespace kova::host {
class DocumentHost;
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

// The tab, its strip motions and the queued saves are the window record's (window_record/).
using window_record::QueuedSave;
using window_record::TabRenderState;
using window_record::WorkspaceTab;

// ---- saving ----
// The auto-save delay bounds, in milliseconds.
inline constexpr int64_t kAutoSaveMinDelayMs = 300;
inline constexpr int64_t kAutoSaveMaxDelayMs = 60000;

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
