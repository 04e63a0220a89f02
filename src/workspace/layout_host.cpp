// The window's side of its saved layout and of the drafts: what the layout's save and restore
// ask of the window (comparison/layout_restore.h) with the window's entries into them, the tabs as
// saved documents, the draft listing of the process and the window's claims on drafts.
#include <QApplication>

#include <algorithm>

#include "comparison/layout_restore.h"
#include "comparison/recovery_catalog.h"
#include "document_host/document_host.h"
#include "framework/app.h"
#include "pane_view/host_view.h"
#include "window_panes/pane_viewport.h"
#include "workspace/background.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace fs = std::filesystem;
using records::SavedDocument;
using records::SavedLayout;

// ---- the window's entries into its layout ----

void Workspace::register_with_layout_store() { comparison::register_with_layout_store(*this); }
SavedLayout Workspace::capture_saved_layout() { return comparison::capture_saved_layout(*this); }
void Workspace::schedule_layout_save() { comparison::schedule_layout_save(*this); }
void Workspace::save_layout_now() { comparison::save_layout_now(*this); }

void Workspace::save_closed_window_layout(uint64_t tab_id, const host::DocumentHost* host, bool discard) {
  comparison::save_closed_window_layout(*this, tab_id, host ? document_host_path(*host) : std::nullopt, discard);
}

bool Workspace::may_restore_layout() const { return comparison::may_restore_layout(*this); }
bool Workspace::closed_layout_available() const { return comparison::closed_layout_available(); }
void Workspace::restore_saved_layout() { comparison::restore_saved_layout(*this); }
void Workspace::restore_folder_layout(SavedLayout layout) { comparison::restore_folder_layout(*this, std::move(layout)); }
void Workspace::open_next_restore_member() { comparison::open_next_restore_member(*this); }
void Workspace::finish_restore_member(uint64_t tab_id, bool) { comparison::finish_restore_member(*this, tab_id); }
void Workspace::finish_layout_restore() { comparison::finish_layout_restore(*this); }
void Workspace::drop_restore_entry(uint64_t tab_id) { comparison::drop_restore_entry(*this, tab_id); }
void Workspace::apply_restored_group() { comparison::apply_restored_group(*this); }

const SavedDocument* Workspace::restoring_document(uint64_t tab_id) const {
  return comparison::restoring_document(model_, tab_id);
}

bool Workspace::defer_until_group_restored(const std::vector<uint64_t>& tab_ids,
                                           framework::UniqueFunction<void()> request) {
  return comparison::defer_until_group_restored(*this, tab_ids, std::move(request));
}

bool Workspace::defer_until_group_restored(uint64_t tab_id) { return comparison::defer_until_group_restored(*this, tab_id); }

std::optional<uint64_t> Workspace::is_restoring_path(const fs::path& path) const {
  return comparison::is_restoring_path(model_, path);
}

bool Workspace::continue_layout_restore(const fs::path& path, const std::optional<std::string>&) {
  // A restored member opens where it was read.
  return comparison::continue_layout_restore(*this, path);
}

// ---- what the layout asks of the window ----

std::vector<std::pair<uint64_t, SavedDocument>> Workspace::saved_tabs() const {
  std::vector<std::pair<uint64_t, SavedDocument>> out;
  for (auto& tab : model_.tabs) {
    if (!tab.host) continue;
    host::DocumentHost& host = *tab.host;
    SavedDocument doc;
    doc.path = document_host_path(host);
    doc.session = host.session().context.document_id;
    doc.mode = static_cast<records::EditorMode>(std::min<uint8_t>(tab.editor_mode, 2));
    doc.dirty = host.status().dirty || host.primary_has_pending_input() || host.any_view_awaiting_host();
    doc.revision = host.revision();
    const host::Selection selection = host.primary_selection();
    doc.selection = records::DocumentSelection{selection.anchor, selection.head};
    // The byte at 30 % of the pane's height; the caret when the pane cannot tell.
    doc.byte = selection.head;
    doc.fraction = 0.3f;
    if (tab.panes && tab.area && tab.area->height() > 0) {
      if (auto at = tab.panes->pane_position_at(host, 0, 0.3f * static_cast<float>(tab.area->height()))) {
        doc.byte = *at;
      }
    }
    out.emplace_back(tab.tab_id, std::move(doc));
  }
  return out;
}

std::optional<uint64_t> Workspace::active_tab_id() const {
  if (model_.active_tab < model_.tabs.size()) return model_.tabs[model_.active_tab].tab_id;
  return std::nullopt;
}

bool Workspace::window_idle_for_restore() const {
  return model_.tabs.empty() && model_.in_flight_opens.empty() && !window_shows_prompt() &&
         !model_.close_prompt_open && !model_.close_prompts && !model_.window_closing &&
         !model_.application_dialog && !model_.dialog_open;
}

uint64_t Workspace::new_tab_id() { return next_document_number(); }

void Workspace::leave_home_for_layout() {
  model_.home_shown = false;
  if (model_.home) model_.home->set_active(false);
  setFocus();
}

void Workspace::open_layout_member(const SavedDocument& doc, std::optional<markdown_session::RecoveryEntry> draft,
                                   uint64_t id, uint64_t generation) {
  OpenTarget target{.kind = OpenTargetKind::LayoutMember};
  target.recovery = std::move(draft);
  target.member_id = id;
  open_document(doc.path, false, std::nullopt, std::move(target), generation);
}

std::optional<size_t> Workspace::tab_with_id(uint64_t tab_id) const {
  for (size_t i = 0; i < model_.tabs.size(); ++i) {
    if (model_.tabs[i].tab_id == tab_id) return i;
  }
  return std::nullopt;
}

// ---- the drafts of the recovery catalogue ----

std::vector<QPointer<Workspace>> open_workspaces() {
  std::vector<QPointer<Workspace>> out;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (auto* ws = qobject_cast<Workspace*>(top)) {
      out.emplace_back(ws);
    } else if (auto* inner = top->findChild<Workspace*>()) {
      out.emplace_back(inner);
    }
  }
  return out;
}

void Workspace::start_recovery_scan() {
  auto& app = framework::App::get();
  if (app.try_global<RecoveryCatalog>() || !model_.session) return;
  app.set_global<RecoveryCatalog>(RecoveryCatalog{});
  auto cancel = app.try_global<RecoveryCatalog>()->cancel;
  comparison::cancel_scan_at_quit(*app.try_global<RecoveryCatalog>());
  SessionContext ctx{model_.session->service, model_.label, {}};
  auto task = framework::spawn_blocking([sessions = document_sessions(), ctx, cancel](const framework::CancelToken&) {
    return recovery_ui::list_recovery_task(sessions, ctx, cancel);
  });
  // The listing belongs to the application, not to this window: it is applied even when the
  // window that started it is gone.
  task.then_on(qApp, [](text_document::Result<markdown_session::RecoveryListing> listing) {
    recovery_ui::finish_recovery_scan(std::move(listing));
  });
  task.detach();
}

bool Workspace::claim_recovery_target(const OpenTarget& target) {
  const bool carries = target.recovery && (target.kind == OpenTargetKind::Draft ||
                                           target.kind == OpenTargetKind::DiskVersion ||
                                           target.kind == OpenTargetKind::LayoutMember);
  if (!carries) return true;
  auto* c = framework::App::get().try_global<RecoveryCatalog>();
  if (!c || !comparison::claim_draft(*c, comparison::draft_key(*target.recovery), this)) {
    model_.notice_primary = render_message(LocalizedMessage::make("recovery.handled"));
    if (target.kind == OpenTargetKind::LayoutMember) model_.restore_member.reset();
    model_.notify();
    return false;
  }
  return true;
}

void Workspace::release_recovery_target(const OpenTarget& target, bool used) {
  if (!target.recovery) return;
  // A draft restored, saved as a new file or replaced by its disk version is consumed.
  if (auto* c = framework::App::get().try_global<RecoveryCatalog>())
    comparison::release_draft(*c, comparison::draft_key(*target.recovery), this, used);
}

}  // namespace kova::workspace

namespace kova::recovery_ui {

void finish_recovery_scan(text_document::Result<markdown_session::RecoveryListing> listing) {
  auto* c = framework::App::get().try_global<workspace::RecoveryCatalog>();
  if (!c) return;
  comparison::apply_recovery_listing(*c, std::move(listing));
  // A window that closes on the way (a step of another may end it) is skipped.
  for (const auto& ws : workspace::open_workspaces()) {
    if (ws) ws->advance_folder_open();
    if (ws) ws->process_open_queue();
  }
}

}  // namespace kova::recovery_ui
