// The workspace's road to the disk (save.cpp): a tab's save in place or under a chosen path, the
// one waiting save per host that holds until the table of contents is current, its completion,
// the per-tab auto-save and what a tab's host reports. The workspace owns one.
//
//   ws->save_steps().save_host_document(host, /*save_as=*/false, /*after_close_prompt=*/false);
#pragma once

#include <QPointer>

#include <filesystem>

#include "document_host/records.h"

namespace kova::host {
class DocumentHost;
}

namespace kova::workspace {

class Workspace;

class SaveSteps {
 public:
  explicit SaveSteps(Workspace& ws) : ws_(ws) {}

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
};

}  // namespace kova::workspace
