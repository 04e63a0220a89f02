// The workspace's road to the disk: a tab's save (in place or under a chosen path), the one
// waiting save per host that holds until the table of contents is current, the background
// session save and its completion and the per-tab auto-save.
#include <algorithm>
#include <chrono>

#include "app/settings.h"
#include "app/startup_hooks.h"
#include "document_host/document_host.h"
#include "framework/window.h"
#include "document_host/background_tasks.h"
#include "document_host/host_steps.h"
#include "document_transitions/external_change.h"
#include "framework/app.h"
#include "framework/window_services.h"
#include "workspace/save.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace {

// An edit or a save makes the document newer than any draft an earlier session left of it: its
// drafts are no longer offered by themselves, only from the recovery list.
void drop_draft_offers(host::DocumentHost& host) {
  auto* catalog = framework::App::get().try_global<RecoveryCatalog>();
  const auto path = document_host_path(host);
  if (catalog && path) comparison::drop_automatic_offers(*catalog, *path);
}

}  // namespace

void Workspace::dismiss_application_dialog() {
  model_.application_dialog = false;
  // Tabs waiting to close one after the other stay open.
  model_.close_prompts = false;
  model_.pending_group_closes.clear();
  // A folder open ends with it: the window keeps its tabs and its folder.
  model_.pending_folder_open.reset();
  model_.folder_open_check.cancel();
  model_.window_closing = false;
  model_.close_window_requested = false;
  // Whatever was dismissed also stops a quit that waited for this window.
  if (const auto& cancel = kova::startup_hooks().cancel_pending_quit) cancel();
  // What changed while the dialog was open is saved now.
  schedule_layout_save();
  model_.notify();
}

void SaveSteps::save_host_document(host::DocumentHost* host, bool save_as, bool after_close_prompt) {
  if (!host || !ws_.tab_of(host)) return;
  // 1. A change on disk is put to the user before anything overwrites it.
  if (!save_as && ws_.prompt_pending_external_change(host)) {
    if (after_close_prompt) ws_.dismiss_application_dialog();
    return;
  }
  // 2.
  if (!save_as && host->status().path) {
    start_save(host, *host->status().path, true, after_close_prompt);
    return;
  }
  // 3. Save-as, or a document that has no file yet.
  host->set_workspace_root(cells_.folder.explorer_root);
  QPointer<Workspace> weak(&ws_);
  QPointer<host::DocumentHost> target(host);
  // The steps live as long as their workspace: `this` holds while `weak` does.
  auto started = host->request_save_path(
      [this, weak, target, after_close_prompt](host::EditResult<std::optional<std::filesystem::path>> chosen) {
        if (!weak) return;
        if (!chosen) {
          services_.notice(framework::Notice::Secondary, Workspace::error_text(chosen.error()));
          weak->dismiss_application_dialog();
        } else if (!*chosen) {
          weak->dismiss_application_dialog();
        } else if (target) {
          weak->save_steps().start_save(target.data(), **chosen, false, after_close_prompt);
        }
        services_.redraw();
      });
  if (!started) {
    services_.notice(framework::Notice::Secondary, Workspace::error_text(started.error()));
    ws_.dismiss_application_dialog();
  }
}

bool SaveSteps::save_may_start(host::DocumentHost& host) {
  // The host's own refusal, if any, comes with the save preparation.
  if (host.status().read_only || host.session().locked || !host.session().session_ready) return true;
  if (host.toc_state().toc_settled_revision == host.revision() && host.edit_blocker(false)) return true;
  // No refresh will come (a settled revision, a host that cannot take one): waiting would
  // never end, so the preparation decides.
  return !host.schedule_toc_update(0, true);
}

void SaveSteps::start_save(host::DocumentHost* host, std::filesystem::path path, bool save_in_place,
                           bool after_close_prompt) {
  // 1.
  if (!host || !ws_.tab_of(host)) return;
  // 2, 3. Not yet: one waiting record per host, holding the newest explicit target. A running
  // replace-all has not shown its text yet; the save writes that text once it has.
  const bool behind_replace = host->session().replacing_all;
  if (behind_replace || !save_may_start(*host)) {
    // The contents cannot settle while an object form is open (in this pane or the other): a
    // save queued behind them would wait unseen for as long as the form stays.
    if (host->any_view_holds_object_draft()) {
      cells_.dialogs.queued_saves.erase(
          std::remove_if(cells_.dialogs.queued_saves.begin(), cells_.dialogs.queued_saves.end(),
                         [host](const QueuedSave& q) { return q.host.data() == host; }),
          cells_.dialogs.queued_saves.end());
      services_.notice(framework::Notice::Primary,
                       Workspace::render_message(LocalizedMessage::toolbar("save_blocked")));
      if (after_close_prompt) ws_.dismiss_application_dialog();
      services_.redraw();
      return;
    }
    auto queued = std::find_if(cells_.dialogs.queued_saves.begin(), cells_.dialogs.queued_saves.end(),
                               [host](const QueuedSave& q) { return q.host.data() == host; });
    if (queued == cells_.dialogs.queued_saves.end()) {
      cells_.dialogs.queued_saves.push_back(
          QueuedSave{std::move(path), host, save_in_place, after_close_prompt, behind_replace});
      return;
    }
    queued->behind_replace = queued->behind_replace || behind_replace;
    if (!save_in_place) {
      queued->path = std::move(path);
      queued->save_in_place = false;
    }
    queued->after_close_prompt = queued->after_close_prompt || after_close_prompt;
    return;
  }
  // 4. Now.
  QPointer<Workspace> weak(&ws_);
  QPointer<host::DocumentHost> target(host);
  std::optional<std::filesystem::path> to;
  if (!save_in_place) to = std::move(path);
  host->prepare_save([this, weak, target, to, after_close_prompt](host::EditResult<host::SaveJob> job) {
    if (!weak || !target) return;
    if (!job) {
      services_.notice(framework::Notice::Secondary, Workspace::error_text(job.error()));
      weak->dismiss_application_dialog();
      return;
    }
    const Settings* settings = installed_settings();
    const bool keep_snapshot = settings ? settings->snapshot_before_save : true;
    auto task = framework::spawn_blocking([sessions = document_sessions(), ctx = job->context,
                                           id = job->snapshot.snapshot_id, to,
                                           keep_snapshot](const framework::CancelToken&) {
      return save_in_background(sessions, ctx, id, to, keep_snapshot);
    });
    // Holds only weak handles: a closed window drops the outcome.
    task.then_on(weak.data(), [weak, target, after_close_prompt](host::EditResult<DocumentStatus> saved) {
      if (weak) weak->save_steps().on_save_finished(target, after_close_prompt, std::move(saved));
    });
    task.detach();
  });
}

void SaveSteps::on_save_finished(QPointer<host::DocumentHost> host, bool after_close_prompt,
                                 host::EditResult<DocumentStatus> saved) {
  if (!host || !ws_.tab_of(host.data())) return;
  std::optional<EditWindowError> error;
  if (!saved) error = saved.error();
  const bool ok = host_steps::finish_save(*host, error);
  if (!ok) {
    // A failed save says so in the host's words (the file and why; its notice event brings
    // the same text later) and keeps the tab and its changes, also when the close or quit
    // prompt asked for it.
    if (error) services_.notice(framework::Notice::Secondary, host->session().status_text);
    if (after_close_prompt) ws_.dismiss_application_dialog();
    services_.redraw();
    return;
  }
  document_transitions::forget_external_change(cells_.external_changes, host.data());
  drop_draft_offers(*host);
  // The save before a close marks the document changed for the home previews.
  if (host->status().path)
    cells_.identity.library->enqueue_request(
        library::LibraryRequest{.kind = after_close_prompt ? library::LibraryRequest::Kind::RecordSaved
                                                           : library::LibraryRequest::Kind::RecordOpened,
                                .path = *host->status().path});
  if (ws_.window_handle() && services_.active_document() == host.data())
    ws_.window_handle()->setWindowTitle(QString::fromStdString(host->display_title() + " — Kova"));
  if (after_close_prompt) {
    if (cells_.dialogs.close_prompts && cells_.dialogs.comparison_close) {
      ws_.pair_close().member_saved(host.data());  // a pair member: the pair close goes on
    } else if (host->status().dirty || host->has_unsaved_input()) {
      services_.notice(framework::Notice::Primary,
                       Workspace::render_message(LocalizedMessage::make("workspace.saveChanged")));
      ws_.dismiss_application_dialog();
    } else {
      ws_.close_tab_of_host(host.data(), false);
    }
  }
  services_.redraw();
}

void SaveSteps::on_host_event(host::DocumentHost* host, const host::HostEvent& event) {
  // A host whose tab is gone reports nothing any more.
  if (!host || !ws_.tab_of(host)) return;
  if (const auto* toc = std::get_if<host::hev::TocSettled>(&event)) {
    const auto with_warning = [&toc](const LocalizedMessage& text) {
      return Workspace::render_message(text) + ": " + *toc->warning;
    };
    if (toc->warning)
      services_.notice(framework::Notice::Primary, with_warning(LocalizedMessage::toolbar("toc_warning")));
    auto queued = std::find_if(cells_.dialogs.queued_saves.begin(), cells_.dialogs.queued_saves.end(),
                               [host](const QueuedSave& q) { return q.host.data() == host; });
    if (queued != cells_.dialogs.queued_saves.end()) {
      QueuedSave save = std::move(*queued);
      cells_.dialogs.queued_saves.erase(queued);
      if (toc->warning && host->any_view_awaiting_host()) {
        // The draft that blocks the contents is not written; the document stays modified.
        services_.notice(framework::Notice::Primary, with_warning(LocalizedMessage::toolbar("save_blocked")));
        ws_.dismiss_application_dialog();
      } else {
        start_save(host, std::move(save.path), save.save_in_place, save.after_close_prompt);
      }
    }
  } else if (std::holds_alternative<host::hev::StatusSynced>(event)) {
    // The replace-all a save waited for has ended: the save goes on (and may wait for the
    // contents as any save does).
    auto queued =
        std::find_if(cells_.dialogs.queued_saves.begin(), cells_.dialogs.queued_saves.end(),
                     [host](const QueuedSave& q) { return q.host.data() == host && q.behind_replace; });
    if (queued != cells_.dialogs.queued_saves.end() && !host->session().replacing_all) {
      QueuedSave save = std::move(*queued);
      cells_.dialogs.queued_saves.erase(queued);
      start_save(host, std::move(save.path), save.save_in_place, save.after_close_prompt);
    }
  } else if (std::holds_alternative<host::hev::RevisionMoved>(event)) {
    // An edited preview stays as a normal tab.
    if (host->status().dirty || host->primary_has_pending_input() || host->any_view_awaiting_host()) {
      if (auto at = ws_.tab_of(host)) cells_.tab_state.tabs[*at].preview = false;
      drop_draft_offers(*host);
    }
    schedule_auto_save(host);
  } else if (std::holds_alternative<host::hev::PathOrModifiedChanged>(event)) {
    ws_.schedule_layout_save();
  } else if (const auto* open = std::get_if<host::hev::OpenDocument>(&event)) {
    // A followed link goes through the open queue like every other open.
    ws_.opens().open_path_now(open->path, open->fragment);
  } else if (const auto* notice = std::get_if<host::hev::Notice>(&event)) {
    services_.notice(framework::Notice::Secondary, notice->text);
  } else if (const auto* message = std::get_if<host::hev::ImageInsertMessage>(&event)) {
    services_.notice(framework::Notice::Primary, message->text);
  } else if (std::holds_alternative<host::hev::FileWritten>(event)) {
    // The host saved on its own (before images are copied beside a new file).
    document_transitions::forget_external_change(cells_.external_changes, host);
    drop_draft_offers(*host);
    if (host->status().path)
      cells_.identity.library->enqueue_request(library::LibraryRequest{
          .kind = library::LibraryRequest::Kind::RecordOpened, .path = *host->status().path});
    if (ws_.window_handle() && services_.active_document() == host && !host->session().source_mode)
      ws_.window_handle()->setWindowTitle(QString::fromStdString(host->file_name_or_untitled() + " — Kova"));
    // The files written beside the document show in the tree.
    if (cells_.tree) {
      ws_.explorer().reload_expanded_folders();
      ws_.sync_tree_selection(false);
    }
  }
  services_.redraw();
}

void SaveSteps::on_host_window_focus(QPointer<host::DocumentHost> host, bool focused) {
  if (!host || !ws_.tab_of(host.data())) return;
  if (focused && (host->status().dirty || host->primary_has_pending_input() || host->any_view_awaiting_host()))
    schedule_auto_save(host.data());
}

void SaveSteps::schedule_auto_save(host::DocumentHost* host) {
  // 1. An auto-save must not overwrite a change made on disk.
  if (!host || document_transitions::has_pending_external_change(cells_.external_changes, host)) return;
  // 2.
  const Settings* settings = installed_settings();
  if (!settings || !settings->auto_save_delay) return;
  // 3.
  if (!host->status().path) return;
  // 4. A new revision restarts the delay.
  auto at = ws_.tab_of(host);
  if (!at) return;
  const int64_t delay =
      std::clamp<int64_t>(settings->auto_save_delay->count(), kAutoSaveMinDelayMs, kAutoSaveMaxDelayMs);
  QPointer<Workspace> weak(&ws_);
  QPointer<host::DocumentHost> target(host);
  cells_.tab_state.tabs[*at].autosave_task = framework::after(framework::Millis(delay), &ws_, [weak, target] {
    if (weak) weak->save_steps().auto_save_now(target);
  });
}

void SaveSteps::auto_save_now(QPointer<host::DocumentHost> host) {
  if (!host || !ws_.tab_of(host.data())) return;
  // 5. An unchanged document is not rewritten, nor one whose file changed on disk meanwhile.
  if (document_transitions::has_pending_external_change(cells_.external_changes, host.data())) return;
  if (!host->status().dirty && !host->primary_has_pending_input() && !host->any_view_awaiting_host()) return;
  save_host_document(host.data(), false, false);
}

}  // namespace kova::workspace
