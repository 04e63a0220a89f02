// The workspace's road to the disk (save.cpp): a tab's save in place or under a chosen path, the
// one waiting save per host that holds until the table of contents is current, its completion,
// the per-tab auto-save and what a tab's host reports. The workspace owns one, built over the
// record's cells it names.
//
//   ws->save_steps().save_host_document(host, /*save_as=*/false, /*after_close_prompt=*/false);
#pragma once

#include <QPointer>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "document_host/records.h"
#include "workspace/workspace_tab.h"

namespace kova::host {
class DocumentHost;
}
namespace kova::framework {
class WindowServices;
}
namespace kova::library {
class Library;
}
namespace kova::comparison {
struct ComparisonClose;
}
namespace kova::document_transitions {
struct ExternalChangeState;
}
namespace kova::folder_tree {
class FolderTree;
}

namespace kova::workspace {

// The parts of the window's record (workspace_model.h) the cells below name.
struct DialogsRecord;
struct FolderRecord;
struct IdentityRecord;
struct TabsRecord;

class Workspace;

// The record's cells the saves read and write.
struct SaveCells {
  const IdentityRecord& identity;
  TabsRecord& tab_state;
  DialogsRecord& dialogs;
  const FolderRecord& folder;
  document_transitions::ExternalChangeState& external_changes;
  const std::optional<folder_tree::FolderTree>& tree;  // the explorer's folder tree
};

class SaveSteps {
 public:
  SaveSteps(Workspace& ws, framework::WindowServices& services, SaveCells cells)
      : ws_(ws), services_(services), cells_(cells) {}

  // Saves a tab's document; with `after_close_prompt` its tab closes when the save succeeded.
  void save_host_document(host::DocumentHost* host, bool save_as, bool after_close_prompt);
  // Starts the save now, or queues it until the host's table of contents is current. A queued
  // record takes the newest explicit target: a path chosen in the save-as prompt replaces the
  // queued one, an in-place save never does; the close flags add up.
  void start_save(host::DocumentHost* host, std::filesystem::path path, bool save_in_place,
                  bool after_close_prompt);
  // Restarts the tab's auto-save delay after a new revision.
  void schedule_auto_save(host::DocumentHost* host);
  // What a tab's host reports: a refreshed table of contents restarts its queued save, a new
  // revision restarts the auto-save.
  void on_host_event(host::DocumentHost* host, const host::HostEvent& event);
  // The window's focus changed while `host` is a tab's document: leaving with unsaved input
  // starts the auto-save.
  void on_host_window_focus(QPointer<host::DocumentHost> host, bool focused);

 private:
  bool save_may_start(host::DocumentHost& host);
  void on_save_finished(QPointer<host::DocumentHost> host, bool after_close_prompt,
                        host::EditResult<markdown_session::DocumentStatus> saved);
  void auto_save_now(QPointer<host::DocumentHost> host);

  Workspace& ws_;
  framework::WindowServices& services_;
  SaveCells cells_;
};

}  // namespace kova::workspace
