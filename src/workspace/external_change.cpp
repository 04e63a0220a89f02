// Files changed on disk by other programs: the periodic check of the active document's file,
// the record of the versions the user has seen, the automatic behaviour of the setting, the
// four-choice prompt's answers, and the overwrite that writes the document over the file only
// while it is still the version the user decided about. The prompt and its rules live in
// document_transitions.
#include <algorithm>

#include "app/settings.h"
#include "document_host/document_host.h"
#include "document_transitions/application_dialogs.h"
#include "document_transitions/prompt_tasks.h"
#include "framework/app.h"
#include "framework/window.h"
#include "workspace/background.h"
#include "workspace/host_steps.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace fs = std::filesystem;
using document_transitions::ExternalChangeAction;
using document_transitions::ExternalChangeBehavior;
using CheckResult = text_document::Result<std::optional<markdown_session::ExternalFileChange>>;

namespace {

const Settings* external_change_settings() { return framework::App::get().try_global<Settings>(); }

std::optional<fs::path> host_file(const host::DocumentHost& host) { return document_host_path(host); }

bool same_document_path(const std::optional<fs::path>& a, const fs::path& b) { return a && a->compare(b) == 0; }

}  // namespace

void Workspace::check_active_file_on_disk() {
  // 1. Nothing holds the check back.
  if (model_.disk_check_running || window_shows_prompt() || model_.dialog_open) return;
  host::DocumentHost* host = active_document_host();
  if (!host || !host->edit_blocker(false)) return;
  const auto path = host_file(*host);
  if (!path) return;
  // 2. Records of documents no longer open at their path go.
  std::erase_if(model_.external_changes, [this](const auto& entry) {
    for (const auto& tab : model_.tabs) {
      if (tab.host && tab.host->session().context.document_id == entry.first &&
          same_document_path(host_file(*tab.host), entry.second.path))
        return false;
    }
    return true;
  });
  std::erase_if(model_.deferred_external_changes,
                [this](const std::string& id) { return !model_.external_changes.count(id); });
  // 3-6.
  model_.disk_check_running = true;
  const uint64_t generation = model_.external_check_generation;
  QPointer<Workspace> weak(this);
  QPointer<host::DocumentHost> held(host);
  auto task = framework::spawn_blocking(
      [sessions = document_sessions(), ctx = host->session().context](const framework::CancelToken&) {
        return application_dialogs::file_identity_task(sessions, ctx);
      });
  task.then_on(this, [weak, generation, held](framework::TaskResult<CheckResult> got) {
    if (!weak) return;
    CheckResult result = got ? std::move(got).value()
                             : CheckResult(text_document::SessionError::make("io-error", got.error().message));
    weak->on_external_check_result(generation, held, std::move(result));
  });
  model_.disk_check_task = std::move(task);
}

void Workspace::on_external_check_result(uint64_t generation, QPointer<host::DocumentHost> host, CheckResult result) {
  // 1.
  model_.disk_check_running = false;
  // 2. Anything that moved meanwhile drops the result.
  if (generation != model_.external_check_generation || !host || active_document_host() != host.data() ||
      window_shows_prompt() || model_.dialog_open || !model_.in_flight_opens.empty() ||
      model_.pending_transition.pending() || !host->edit_blocker(false))
    return;
  // 3. A failure is shown once until the checks succeed again.
  if (!result) {
    const auto& error = result.error();
    const std::string id = host->session().context.document_id;
    const auto path = host_file(*host);
    const uint64_t hash = document_transitions::check_failure_hash(id, path ? path->string() : std::string(), error.message);
    if (model_.last_check_failure != hash) {
      model_.last_check_failure = hash;
      model_.notice_secondary =
          render_message(LocalizedMessage::make("dialog.externalCheckFailed").with_arg("error", error.message));
      model_.notify();
    }
    return;
  }
  // 4.
  model_.last_check_failure.reset();
  if (!*result) return;
  // 5. The document did not change or move since its identity was read.
  const markdown_session::ExternalFileChange& change = **result;
  if (host->revision() != change.revision || !same_document_path(host_file(*host), change.path)) return;
  // 6, 7. A version the user has seen is not asked again, unless it waited for Mini mode's end.
  const std::string id = host->session().context.document_id;
  const bool was_deferred = !model_.mini_mode && model_.deferred_external_changes.erase(id) > 0;
  auto seen = model_.external_changes.find(id);
  const bool is_new = seen == model_.external_changes.end() || seen->second.change.fingerprint != change.fingerprint ||
                      was_deferred;
  if (!is_new) return;
  ExternalChangeRecord record{change, change.path.string()};
  // 8. Nothing is asked or applied in Mini mode; the change waits for its end.
  if (model_.mini_mode) {
    model_.deferred_external_changes.insert(id);
    model_.external_changes[id] = std::move(record);
    model_.notify();
    return;
  }
  // 9.
  if (!apply_external_change_behavior(*host, record)) show_external_change_dialog(host, std::move(record));
}

bool Workspace::apply_external_change_behavior(host::DocumentHost& host, const ExternalChangeRecord& record) {
  if (record.change.missing || host.has_unsaved_input()) return false;
  const Settings* settings = external_change_settings();
  const std::string setting = settings ? settings->string_value("externalFileChangeBehavior") : "reload-external";
  const ExternalChangeBehavior behaviour = document_transitions::external_change_behavior(setting);
  if (behaviour == ExternalChangeBehavior::Ask) return false;
  // 1. Nothing of this document may still write over the file.
  std::erase_if(model_.queued_saves, [&host](const QueuedSave& q) { return q.host.data() == &host; });
  if (auto at = tab_of(&host)) model_.tabs[*at].autosave_task.stop();
  // 2.
  ExternalChangeRecord seen = record;
  seen.change.missing = false;
  model_.external_changes[host.session().context.document_id] = seen;
  // 3.
  switch (behaviour) {
    case ExternalChangeBehavior::Reload:
      open_document(fs::path(record.path), false, std::nullopt,
                    OpenTarget{.kind = OpenTargetKind::Reload, .host = QPointer<host::DocumentHost>(&host),
                               .host_revision = record.change.revision},
                    ++model_.activation_generation);
      break;
    case ExternalChangeBehavior::Overwrite:
      run_external_change_choice(&host, seen);
      break;
    case ExternalChangeBehavior::Ignore:
      model_.notice_primary = render_message(LocalizedMessage::toolbar("externalChangeKeptCurrent"));
      break;
    case ExternalChangeBehavior::Ask:
      break;
  }
  // 4.
  model_.notify();
  return true;
}

void Workspace::show_external_change_dialog(QPointer<host::DocumentHost> host, ExternalChangeRecord record) {
  // 1. The change stays unrecorded: the next check meets it again.
  if (!host || !ensure_not_in_mini()) return;
  // 2.
  dismiss_application_dialog();
  // 3, 4.
  const bool missing = record.change.missing;
  secondary::SecondaryPrompt prompt = document_transitions::external_change_prompt(missing, host->has_unsaved_input());
  // 5. Until the answer, nothing of this document writes the file.
  model_.dialog_open = true;
  std::erase_if(model_.queued_saves, [&host](const QueuedSave& q) { return q.host == host; });
  if (auto at = tab_of(host.data())) model_.tabs[*at].autosave_task.stop();
  // 6.
  secondary::OpenedPrompt opened;
  opened.fallback = document_transitions::kExternalChangeCancel;
  if (window_) opened = secondary::open_prompt(std::move(prompt), *window_);
  QPointer<Workspace> weak(this);
  model_.external_change_wait = document_transitions::await_prompt_answer(
      this, window_, std::move(opened),
      [weak, record = std::move(record), missing, host](secondary::PromptAnswer answer) {
        weak->on_external_change_resolved(answer.index, missing, record, host);
      });
  model_.notify();
}

void Workspace::on_external_change_resolved(int answer, bool file_missing, const ExternalChangeRecord& record,
                                            QPointer<host::DocumentHost> host) {
  // 1.
  model_.dialog_open = false;
  // 2.
  if (!host || !tab_of(host.data()) || !same_document_path(host_file(*host), record.path)) {
    model_.notify();
    return;
  }
  // 3. Typed meanwhile: the answer was given for another text.
  if (host->revision() != record.change.revision) {
    model_.notice_secondary = render_message(LocalizedMessage::make("dialog.externalChanged"));
    model_.notify();
    return;
  }
  // 4. Seen, whatever the answer: Ignore keeps autosave paused and brings the prompt back on save.
  model_.external_changes[host->session().context.document_id] = record;
  // 5.
  switch (document_transitions::external_change_action(answer, file_missing)) {
    case ExternalChangeAction::Reload:
      open_document(fs::path(record.path), false, std::nullopt,
                    OpenTarget{.kind = OpenTargetKind::Reload, .host = host, .host_revision = record.change.revision},
                    ++model_.activation_generation);
      break;
    case ExternalChangeAction::SaveAs:
      save_host_document(host.data(), true, false);
      break;
    case ExternalChangeAction::Overwrite:
    case ExternalChangeAction::Recreate:
      run_external_change_choice(host, record);
      break;
    case ExternalChangeAction::CloseAndDiscard:
      close_tab_of_host(host.data(), true);
      break;
    case ExternalChangeAction::Keep:
      break;
  }
  // 6.
  model_.notify();
}

void Workspace::run_external_change_choice(QPointer<host::DocumentHost> host, ExternalChangeRecord record) {
  if (!host || !tab_of(host.data())) return;
  QPointer<Workspace> weak(this);
  // 1, 2. The host takes its snapshot, or says why it cannot now.
  host->prepare_save([weak, host, record = std::move(record)](host::EditResult<host::SaveJob> job) mutable {
    if (!weak || !host) return;
    if (!job) {
      weak->model_.notice_secondary = error_text(job.error());
      weak->model_.notify();
      return;
    }
    // 3. Written only while the file is still the version the user decided about.
    const Settings* settings = external_change_settings();
    const bool keep_snapshot = settings ? settings->snapshot_before_save : true;
    external::ExternalChangeDecision decision{record.change.path, record.change.fingerprint};
    auto task = framework::spawn_blocking([sessions = document_sessions(), ctx = job->context,
                                           id = job->snapshot.snapshot_id, decision = std::move(decision),
                                           keep_snapshot](const framework::CancelToken&) {
      return application_dialogs::overwrite_task(sessions, ctx, id, decision, keep_snapshot);
    });
    // 4.
    task.then_on(weak.data(), [weak, host](host::EditResult<DocumentStatus> outcome) {
      if (weak) weak->after_host_file_change(host, std::move(outcome));
    });
    task.detach();
  });
}

void Workspace::after_host_file_change(QPointer<host::DocumentHost> host, host::EditResult<DocumentStatus> outcome) {
  if (!host || !tab_of(host.data())) return;
  std::optional<EditWindowError> error;
  if (!outcome) error = outcome.error();
  if (host_steps::finish_save(*host, error)) {
    forget_external_change(host.data());
    // A recreated file shows in the folder tree again.
    reload_expanded_folders();
  } else {
    model_.notice_secondary = host->session().status_text;
  }
  model_.notify();
}

bool Workspace::prompt_pending_external_change(host::DocumentHost* host) {
  if (!host) return false;
  const std::string id = host->session().context.document_id;
  // 1.
  auto entry = model_.external_changes.find(id);
  if (entry == model_.external_changes.end()) return false;
  // 2. Recorded for a path the document no longer has.
  if (!same_document_path(host_file(*host), entry->second.path)) {
    model_.external_changes.erase(entry);
    return false;
  }
  // 3.
  ExternalChangeRecord again = entry->second;
  again.change.revision = host->revision();
  show_external_change_dialog(QPointer<host::DocumentHost>(host), std::move(again));
  return true;
}

void Workspace::on_mini_mode_ended() {
  model_.mini_mode = false;
  if (host::DocumentHost* host = active_document_host()) prompt_pending_external_change(host);
}

}  // namespace kova::workspace
