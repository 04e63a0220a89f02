// Files changed on disk by other programs: the periodic check of the active document's file,
// the record of the versions the user has seen, the automatic behaviour of the setting and the
// four-choice prompt's answers. The window keeps the record as its `ExternalChangeState` and
// answers through `ExternalChangeHost`; the overwrite writes the document over the file only
// while it is still the version the user decided about.
//
//   document_transitions::check_active_file_on_disk(window);   // from the window's timer
//   if (document_transitions::prompt_pending_external_change(window, host)) return;  // before a save
#pragma once

#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "document_session/service.h"
#include "document_transitions/application_dialogs.h"
#include "framework/task.h"
#include "framework/window_services.h"
#include "popovers/dialog_wait.h"

class QObject;

namespace kova::framework {
class Window;
}
namespace kova::host {
class DocumentHost;
class DocumentSessions;
}

namespace kova::document_transitions {

using ExternalCheckResult = text_document::Result<std::optional<markdown_session::ExternalFileChange>>;

// The window's record: the versions the user has seen, by document id, and those waiting for
// Mini mode's end; the on-disk check of the active document (one at a time; a new one replaces
// the task), the hash of the last check failure shown, and the wait on the prompt's answer.
struct ExternalChangeState {
  std::map<std::string, ExternalChangeRecord> external_changes;
  std::set<std::string> deferred_external_changes;
  uint64_t external_check_generation = 0;
  framework::Task<ExternalCheckResult> disk_check_task;
  bool disk_check_running = false;
  std::optional<uint64_t> last_check_failure;
  dialogs::DialogWait external_change_wait;
};

// What the checks and the prompt ask of their window.
class ExternalChangeHost {
 public:
  virtual ~ExternalChangeHost() = default;
  virtual framework::WindowServices& services() = 0;
  virtual ExternalChangeState& external_state() = 0;
  // The window itself: continuations hang on it.
  virtual QObject* transition_owner() = 0;
  virtual framework::Window* window_handle() const = 0;
  virtual std::vector<host::DocumentHost*> document_hosts() const = 0;
  virtual bool holds_host(const host::DocumentHost& host) const = 0;
  virtual bool window_shows_prompt() const = 0;
  // A workspace question is in flight (the external-change prompt is one).
  virtual bool workspace_question_open() const = 0;
  virtual void set_workspace_question_open(bool open) = 0;
  // Loads run or a transition waits: a check that comes back now is dropped.
  virtual bool opens_pending() const = 0;
  virtual bool mini_mode() const = 0;
  virtual void give_up_application_dialog() = 0;
  // The identity of the document's file, read on the blocking pool.
  virtual framework::Task<ExternalCheckResult> check_file_identity(const host::DocumentHost& host) = 0;
  // Nothing of this document may write over the file now: its queued saves and auto-save stop.
  virtual void hold_document_writes(const host::DocumentHost& host) = 0;
  // The answers: the disk version into the tab, a save under a new path, the tab closed without
  // saving, the document written over the file the user decided about.
  virtual void reload_document(host::DocumentHost& host, const ExternalChangeRecord& record) = 0;
  virtual void save_document_as(host::DocumentHost& host) = 0;
  virtual void discard_document(host::DocumentHost& host) = 0;
  // The sessions the overwrite writes through.
  virtual std::shared_ptr<host::DocumentSessions> document_sessions() const = 0;
  // The file was written over or recreated: the folder tree shows it again.
  virtual void file_rewritten() = 0;
};

// Starts the check of the active document's file unless something holds it back; the result
// comes back to `on_external_check_result`.
void check_active_file_on_disk(ExternalChangeHost& window);
void on_external_check_result(ExternalChangeHost& window, uint64_t generation, QPointer<host::DocumentHost> host,
                              ExternalCheckResult result);
// The setting's automatic answer; false when the user is asked.
bool apply_external_change_behavior(ExternalChangeHost& window, host::DocumentHost& host,
                                    const ExternalChangeRecord& record);
void show_external_change_dialog(ExternalChangeHost& window, QPointer<host::DocumentHost> host,
                                 ExternalChangeRecord record);
void on_external_change_resolved(ExternalChangeHost& window, int answer, bool file_missing,
                                 const ExternalChangeRecord& record, QPointer<host::DocumentHost> host);
// A change seen earlier and not settled is put to the user again (before a save); true when asked.
bool prompt_pending_external_change(ExternalChangeHost& window, host::DocumentHost* host);
// A change the user has seen at the document's present path: nothing writes the file automatically.
bool has_pending_external_change(const ExternalChangeState& state, const host::DocumentHost* host);
// The host's document is saved or gone: its record no longer matters, a check in flight is dropped.
void forget_external_change(ExternalChangeState& state, const host::DocumentHost* host);
// Writes the document over the changed file, or recreates the missing one.
void overwrite_changed_file(ExternalChangeHost& window, QPointer<host::DocumentHost> host,
                            ExternalChangeRecord record);

}  // namespace kova::document_transitions
