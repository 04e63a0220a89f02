// Files changed on disk by other programs: the check, the records and the prompt's answers.
#include "document_transitions/external_change.h"

#include <QObject>

#include <algorithm>
#include <filesystem>

#include "app/settings.h"
#include "document_host/background_tasks.h"
#include "document_host/document_host.h"
#include "document_host/host_steps.h"
#include "document_transitions/prompt_tasks.h"
#include "framework/object_ref.h"
#include "i18n/failure_text.h"
#include "i18n/interface_texts.h"
#include "framework/window.h"

namespace kova::document_transitions {

namespace fs = std::filesystem;

namespace {

// A document without a path gives none, and both the check and every comparison of paths then stop
// there.
std::optional<fs::path> host_file(const host::DocumentHost& host) {
  const auto& path = host.status().path;
  if (!path) return std::nullopt;
  return fs::path(*path);
}

// The comparison is lexical, one path element at a time, and never touches the disk: "a//b" equals
// "a/b", but "a/./b" does not. A document without a path matches nothing, so a record can't be
// applied to it.
bool same_document_path(const std::optional<fs::path>& a, const fs::path& b) { return a && a->compare(b) == 0; }

}  // namespace

// First half of the check: it prunes the records, marks a check as running and starts the read of
// the file's identity. The second half is on_external_check_result, which repeats most of these
// conditions because they can change while the read runs.
void check_active_file_on_disk(ExternalChangeHost& window) {
  ExternalChangeState& s = window.external_state();
  // 1. Nothing holds the check back.
  if (s.disk_check_running || window.window_shows_prompt() || window.workspace_question_open()) return;
  host::DocumentHost* host = window.services().active_document();
  if (!host || !host->edit_blocker(false)) return;
  const auto path = host_file(*host);
  if (!path) return;
  // 2. Records of documents no longer open at their path go.
  const std::vector<host::DocumentHost*> open = window.document_hosts();
  // A record survives only if some open document has both its id and its path. After a save under
  // a new name the id still matches but the path does not, so the old record goes.
  std::erase_if(s.external_changes, [&open](const auto& entry) {
    for (const host::DocumentHost* tab : open) {
      if (tab && tab->session().context.document_id == entry.first &&
          same_document_path(host_file(*tab), entry.second.path))
        return false;
    }
    return true;
  });
  // Runs after the records are pruned, so that an id whose record has just gone leaves this set
  // too. A deferred id without a record would make a later change count as deferred for no reason.
  std::erase_if(s.deferred_external_changes, [&s](const std::string& id) { return !s.external_changes.count(id); });
  // 3-6.
  s.disk_check_running = true;
  // Copied before the read starts. If forget_external_change runs meanwhile, say from 4 to 5, the
  // result still carries 4 and is dropped, so a finished save isn't reported as a change by an
  // older read.
  const uint64_t generation = s.external_check_generation;
  // The continuation holds the window and the host only through references that become null, since
  // either may be gone when the read ends.
  const framework::ObjectRef<ExternalChangeHost> weak(&window, window.transition_owner());
  QPointer<host::DocumentHost> held(host);
  auto task = window.check_file_identity(*host);
  task.then_on(window.transition_owner(), [weak, generation, held](framework::TaskResult<ExternalCheckResult> got) {
    ExternalChangeHost* w = weak.get();
    if (!w) return;
    // A task that failed as a whole becomes an ordinary "io-error" result, so the handler has a
    // single failure path, and disk_check_running is cleared in this case as well.
    ExternalCheckResult result =
        got ? std::move(got).value()
            : ExternalCheckResult(text_document::SessionError::make("io-error", got.error().message));
    on_external_check_result(*w, generation, held, std::move(result));
  });
  // The continuation is attached first because the task is moved from here into the window's
  // state.
  s.disk_check_task = std::move(task);
}

// Second half of the check. The running flag is cleared before any return, otherwise one dropped
// result would block all later checks. After that the order matters: stale results go first, then
// failures, then changes already seen, and only what remains is deferred, applied or asked.
void on_external_check_result(ExternalChangeHost& window, uint64_t generation, QPointer<host::DocumentHost> host,
                              ExternalCheckResult result) {
  ExternalChangeState& s = window.external_state();
  // 1.
  s.disk_check_running = false;
  // 2. Anything that moved meanwhile drops the result.
  if (generation != s.external_check_generation || !host || window.services().active_document() != host.data() ||
      window.window_shows_prompt() || window.workspace_question_open() || window.opens_pending() ||
      !host->edit_blocker(false))
    return;
  // 3. A failure is shown once until the checks succeed again.
  if (!result) {
    const auto& error = result.error();
    const std::string id = host->session().context.document_id;
    const auto path = host_file(*host);
    // The hash covers document, path and message, so the same error on another document is shown
    // again. Only the last hash is kept, and a successful check clears it.
    const uint64_t hash = check_failure_hash(id, path ? path->string() : std::string(), error.message);
    if (s.last_check_failure != hash) {
      s.last_check_failure = hash;
      window.services().notice(framework::Notice::Secondary,
          render_message(LocalizedMessage::make("dialog.externalCheckFailed").with_arg("error", error.message)));
    }
    return;
  }
  // 4.
  s.last_check_failure.reset();
  // A successful check without a change ends here, after the failure hash was reset, so that a
  // later failure with the same text is shown anew.
  if (!*result) return;
  // 5. The document did not change or move since its identity was read.
  const markdown_session::ExternalFileChange& change = **result;
  // With text typed since the read, for example revision 8 against 7 in the change, nothing is
  // recorded, and a later check can find the change again with the current revision.
  if (host->revision() != change.revision || !same_document_path(host_file(*host), change.path)) return;
  // 6, 7. A version the user has seen is not asked again, unless it waited for Mini mode's end.
  const std::string id = host->session().context.document_id;
  // The order of the two operands matters: in Mini mode the erase is not reached, so the id stays
  // deferred. The first result after Mini mode removes it, and the change counts as new once.
  const bool was_deferred = !window.mini_mode() && s.deferred_external_changes.erase(id) > 0;
  auto seen = s.external_changes.find(id);
  // If version A was seen and kept, A is not asked again, while a version B with another
  // fingerprint is. A deferred A passes too, because it was recorded in Mini mode without a
  // question.
  const bool is_new =
      seen == s.external_changes.end() || seen->second.change.fingerprint != change.fingerprint || was_deferred;
  if (!is_new) return;
  ExternalChangeRecord record{change, change.path.string()};
  // 8. Nothing is asked or applied in Mini mode; the change waits for its end.
  if (window.mini_mode()) {
    // Both entries are needed: the record stops repeated checks in Mini mode from handling the
    // same version again, and the deferred id lets it through afterwards.
    s.deferred_external_changes.insert(id);
    s.external_changes[id] = std::move(record);
    window.services().redraw();
    return;
  }
  // 9.
  if (!apply_external_change_behavior(window, *host, record))
    show_external_change_dialog(window, host, std::move(record));
}

// A missing file or unsaved input returns false whatever the setting says, so the automatic
// answers never discard typed text or recreate a deleted file.
bool apply_external_change_behavior(ExternalChangeHost& window, host::DocumentHost& host,
                                    const ExternalChangeRecord& record) {
  if (record.change.missing || host.has_unsaved_input()) return false;
  const Settings* settings = installed_settings();
  // Without installed settings the behaviour is that of "reload-external".
  const std::string setting = settings ? settings->string_value("externalFileChangeBehavior") : "reload-external";
  const ExternalChangeBehavior behaviour = external_change_behavior(setting);
  if (behaviour == ExternalChangeBehavior::Ask) return false;
  // 1. Nothing of this document may still write over the file.
  window.hold_document_writes(host);
  // 2.
  ExternalChangeRecord seen = record;
  seen.change.missing = false;
  // Recorded before the action starts, so that the next check finds the same fingerprint and does
  // not act twice. After Ignore the record stays, and has_pending_external_change keeps answering
  // true for this path.
  window.external_state().external_changes[host.session().context.document_id] = seen;
  // 3.
  switch (behaviour) {
    case ExternalChangeBehavior::Reload:
      window.reload_document(host, record);
      break;
    case ExternalChangeBehavior::Overwrite:
      overwrite_changed_file(window, &host, seen);
      break;
    case ExternalChangeBehavior::Ignore:
      window.services().notice(framework::Notice::Primary,
                               render_message(LocalizedMessage::toolbar("externalChangeKeptCurrent")));
      break;
    case ExternalChangeBehavior::Ask:
      break;
  }
  // 4.
  window.services().redraw();
  return true;
}

// The record is stored only when the answer arrives. Until then the open workspace question stops
// new checks and drops results in flight, so the same change can't open a second prompt.
void show_external_change_dialog(ExternalChangeHost& window, QPointer<host::DocumentHost> host,
                                 ExternalChangeRecord record) {
  // 1. The change stays unrecorded: the next check meets it again.
  if (!host || !window.services().leave_mini()) return;
  // 2.
  window.give_up_application_dialog();
  // 3, 4.
  const bool missing = record.change.missing;
  secondary::SecondaryPrompt prompt = external_change_prompt(missing, host->has_unsaved_input());
  // 5. Until the answer, nothing of this document writes the file.
  window.set_workspace_question_open(true);
  window.hold_document_writes(*host);
  // 6.
  secondary::OpenedPrompt opened;
  // Without a window frame no prompt is opened, and this fallback makes the wait begin with the
  // cancel choice.
  opened.fallback = kExternalChangeCancel;
  framework::Window* frame = window.window_handle();
  if (frame) opened = secondary::open_prompt(std::move(prompt), *frame);
  const framework::ObjectRef<ExternalChangeHost> weak(&window, window.transition_owner());
  // The continuation owns the record and a copy of the missing flag, so the answer is read against
  // the change the prompt described, whatever the state holds by then.
  window.external_state().external_change_wait = await_prompt_answer(
      window.transition_owner(), frame, std::move(opened),
      [weak, record = std::move(record), missing, host](secondary::PromptAnswer answer) {
        if (ExternalChangeHost* w = weak.get())
          on_external_change_resolved(*w, answer.index, missing, record, host);
      });
  window.services().redraw();
}

// Applies the answer only if the document is still in this window, at the recorded path and at the
// recorded revision. The question flag is cleared before these tests, so that an answer that no
// longer applies still lets the checks run again.
void on_external_change_resolved(ExternalChangeHost& window, int answer, bool file_missing,
                                 const ExternalChangeRecord& record, QPointer<host::DocumentHost> host) {
  // 1.
  window.set_workspace_question_open(false);
  // 2.
  if (!host || !window.holds_host(*host) || !same_document_path(host_file(*host), record.path)) {
    window.services().redraw();
    return;
  }
  // 3. Typed meanwhile: the answer was given for another text.
  if (host->revision() != record.change.revision) {
    window.services().notice(framework::Notice::Secondary,
                             render_message(LocalizedMessage::make("dialog.externalChanged")));
    return;
  }
  // 4. Seen, whatever the answer: Ignore keeps autosave paused and brings the prompt back on save.
  window.external_state().external_changes[host->session().context.document_id] = record;
  // 5.
  switch (external_change_action(answer, file_missing)) {
    case ExternalChangeAction::Reload:
      window.reload_document(*host, record);
      break;
    case ExternalChangeAction::SaveAs:
      window.save_document_as(*host);
      break;
    case ExternalChangeAction::Overwrite:
    case ExternalChangeAction::Recreate:
      overwrite_changed_file(window, host, record);
      break;
    case ExternalChangeAction::CloseAndDiscard:
      window.discard_document(*host);
      break;
    case ExternalChangeAction::Keep:
      break;
  }
  // 6.
  window.services().redraw();
}

// Returning false leaves the caller free to go on: there is no host, no record, or the record
// belonged to an earlier path and is erased here.
bool prompt_pending_external_change(ExternalChangeHost& window, host::DocumentHost* host) {
  if (!host) return false;
  auto& changes = window.external_state().external_changes;
  const std::string id = host->session().context.document_id;
  // 1.
  auto entry = changes.find(id);
  if (entry == changes.end()) return false;
  // 2. Recorded for a path the document no longer has.
  if (!same_document_path(host_file(*host), entry->second.path)) {
    changes.erase(entry);
    return false;
  }
  // 3.
  ExternalChangeRecord again = entry->second;
  // The record may date from revision 3 while the text is now at 7. Without this update
  // on_external_change_resolved would compare 7 with 3 and refuse every answer as given for
  // another text.
  again.change.revision = host->revision();
  show_external_change_dialog(window, QPointer<host::DocumentHost>(host), std::move(again));
  return true;
}

bool has_pending_external_change(const ExternalChangeState& state, const host::DocumentHost* host) {
  if (!host) return false;
  auto it = state.external_changes.find(host->session().context.document_id);
  return it != state.external_changes.end() && host->status().path && it->second.path == *host->status().path;
}

// Raising the generation is what drops a check in flight, since its result carries the earlier
// number. Record and deferred id go together, so the next change found starts as new.
void forget_external_change(ExternalChangeState& state, const host::DocumentHost* host) {
  if (!host) return;
  const std::string& id = host->session().context.document_id;
  state.external_changes.erase(id);
  state.deferred_external_changes.erase(id);
  ++state.external_check_generation;
}

// ---- the overwrite of a file changed on disk ----

namespace {

// The record is forgotten only when finish_save accepts the outcome. After a failure it stays, so
// automatic writing remains paused, and the status text left in the session is shown.
void after_file_rewrite(ExternalChangeHost& window, QPointer<host::DocumentHost> host,
                        host::EditResult<markdown_session::DocumentStatus> outcome) {
  if (!host || !window.holds_host(*host)) return;
  std::optional<EditWindowError> error;
  if (!outcome) error = outcome.error();
  if (host_steps::finish_save(*host, error)) {
    forget_external_change(window.external_state(), host.data());
    window.file_rewritten();
  } else {
    window.services().notice(framework::Notice::Secondary, host->session().status_text);
  }
  window.services().redraw();
}

}  // namespace

// Works in three stages: the host prepares a save job, a background task writes it, and
// after_file_rewrite settles the result. Window and host are tested again at each stage because
// either may go in between.
void overwrite_changed_file(ExternalChangeHost& window, QPointer<host::DocumentHost> host,
                            ExternalChangeRecord record) {
  if (!host || !window.holds_host(*host)) return;
  const framework::ObjectRef<ExternalChangeHost> weak(&window, window.transition_owner());
  // 1, 2. The host takes its snapshot, or says why it cannot now.
  host->prepare_save([weak, host, record = std::move(record)](host::EditResult<host::SaveJob> job) mutable {
    ExternalChangeHost* w = weak.get();
    if (!w || !host) return;
    if (!job) {
      w->services().notice(framework::Notice::Secondary,
                           i18n::localized_error_text(i18n::interface_language(), job.error()));
      w->services().redraw();
      return;
    }
    // 3. Written only while the file is still the version the user decided about.
    const Settings* settings = installed_settings();
    const bool keep_snapshot = settings ? settings->snapshot_before_save : true;
    // The path and fingerprint come from the record the user or the setting decided on, not from a
    // fresh read, which would accept a newer version nobody has seen.
    external::ExternalChangeDecision decision{record.change.path, record.change.fingerprint};
    // The background work captures the sessions, the job's context and the snapshot id, and no
    // pointer to the window or host, which may be destroyed while it runs.
    auto task = framework::spawn_blocking([sessions = w->document_sessions(), ctx = job->context,
                                           id = job->snapshot.snapshot_id, decision = std::move(decision),
                                           keep_snapshot](const framework::CancelToken&) {
      return application_dialogs::overwrite_task(sessions, ctx, id, decision, keep_snapshot);
    });
    // 4.
    task.then_on(w->transition_owner(), [weak, host](host::EditResult<markdown_session::DocumentStatus> outcome) {
      if (ExternalChangeHost* w = weak.get()) after_file_rewrite(*w, host, std::move(outcome));
    });
    // No handle is kept in the window's state, unlike that of the disk check, so a later check or
    // overwrite does not replace this write.
    task.detach();
  });
}

}  // namespace kova::document_transitions
