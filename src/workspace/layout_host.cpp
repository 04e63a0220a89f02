// The window's side of its saved layout and of the drafts: what the layout's save and restore
// ask of the window (comparison/layout_restore.h) with the window's entries into them, the tabs as
// saved documents, the draft listing of the process and the window's claims on drafts.
#include <QApplication>

#include <algorithm>

#include "app/startup_hooks.h"
#include "comparison/background_reads.h"
#include "comparison/layout_restore.h"
#include "comparison/recovery_catalog.h"
#include "comparison/saved_tab.h"
#include "document_host/document_host.h"
#include "document_transitions/application_dialogs.h"
#include "framework/app.h"
#include "pane_view/host_view.h"
#include "folder_explorer/folder_tree.h"
#include "window_panes/pane_viewport.h"
#include "document_host/background_tasks.h"
#include "workspace/layout_host.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace fs = std::filesystem;
using records::SavedDocument;
using records::SavedLayout;

// ---- the window's entries into its layout ----

LayoutCells Workspace::layout_cells() {
  // The one record of the window fills every cell, each taking the part it names. What the layout
  // host changes through a cell is therefore the window's own state, with nothing to copy back.
  return {.identity = model_,
          .tab_state = model_,
          .dialogs = model_,
          .folder = model_,
          .routing = model_,
          .state = model_};
}

void Workspace::register_with_layout_store() { comparison::register_with_layout_store(*layout_host_); }
SavedLayout Workspace::capture_saved_layout() { return comparison::capture_saved_layout(*layout_host_); }
void Workspace::schedule_layout_save() { comparison::schedule_layout_save(*layout_host_); }
void Workspace::save_layout_now() { comparison::save_layout_now(*layout_host_); }

// Without a host there is no document path to pass, so the store gets none and has only the tab id
// to go by.
void Workspace::save_closed_window_layout(uint64_t tab_id, const host::DocumentHost* host, bool discard) {
  comparison::save_closed_window_layout(*layout_host_, tab_id, host ? document_host_path(*host) : std::nullopt, discard);
}

bool Workspace::closed_layout_available() const { return comparison::closed_layout_available(); }
void Workspace::restore_saved_layout() { comparison::restore_saved_layout(*layout_host_); }
void Workspace::restore_folder_layout(SavedLayout layout) { comparison::restore_folder_layout(*layout_host_, std::move(layout)); }
bool Workspace::restore_layout_member(const comparison::ComparisonGroup& group, comparison::RestoreMode mode) {
  return comparison::restore_layout_member(*layout_host_, group, mode);
}
void Workspace::finish_restore_member(uint64_t tab_id, bool opened) {
  comparison::finish_restore_member(*layout_host_, tab_id, opened);
}
void Workspace::drop_restore_entry(uint64_t tab_id) { comparison::drop_restore_entry(*layout_host_, tab_id); }
void Workspace::apply_restored_group() { comparison::apply_restored_group(*layout_host_); }

const SavedDocument* Workspace::restoring_document(uint64_t tab_id) const {
  return comparison::restoring_document(model_, tab_id);
}

bool Workspace::defer_until_group_restored(const std::vector<uint64_t>& tab_ids,
                                           framework::UniqueFunction<void()> request) {
  return comparison::defer_until_group_restored(*layout_host_, tab_ids, std::move(request));
}

// ---- what the layout asks of the window ----

std::vector<std::pair<uint64_t, SavedDocument>> LayoutHost::saved_tabs() const {
  // Tabs that have no host yet are left out, so the result can be shorter than the tab list and
  // its positions are not tab indexes. The id paired with each document is what links it back to
  // its tab.
  std::vector<std::pair<uint64_t, SavedDocument>> out;
  for (auto& tab : cells_.tab_state.tabs) {
    if (tab.host) out.emplace_back(tab.tab_id, comparison::saved_tab(*tab.host, tab.editor_mode, tab.panes.get()));
  }
  return out;
}

std::optional<uint64_t> LayoutHost::active_tab_id() const {
  // `active_tab` can point past the end, as it does when the window has no tabs, so it is checked
  // before use.
  if (cells_.tab_state.active_tab < cells_.tab_state.tabs.size())
    return cells_.tab_state.tabs[cells_.tab_state.active_tab].tab_id;
  return std::nullopt;
}

// A restore needs an empty window with nothing under way: a tab, a group, an open in flight, a
// prompt, a dialog or a closing window each makes this false.
bool LayoutHost::window_idle_for_restore() const {
  const LayoutCells& m = cells_;
  return m.tab_state.tabs.empty() && m.tab_state.groups.empty() && m.routing.in_flight_opens.empty() &&
         !ws_.window_shows_prompt() && !m.dialogs.close_prompt_open && !m.dialogs.close_prompts &&
         !m.dialogs.window_closing && !m.dialogs.application_dialog && !m.dialogs.dialog_open;
}

uint64_t LayoutHost::new_tab_id() { return next_document_number(); }

void LayoutHost::leave_home_for_layout() {
  cells_.tab_state.home_shown = false;
  if (cells_.identity.home) cells_.identity.home->set_active(false);
  ws_.setFocus();
}

bool LayoutHost::open_layout_member(const SavedDocument& doc, std::optional<markdown_session::RecoveryEntry> draft,
                                   uint64_t id, uint64_t generation) {
  OpenTarget target{.kind = OpenTargetKind::LayoutMember};
  // The draft travels in the target along with the member's id, so that `claim_recovery_target`
  // can claim it for this window. A refused claim for a layout member resets `restore_member`, the
  // same field the return value below reads.
  target.recovery = std::move(draft);
  target.member_id = id;
  ws_.open_document(doc.path, false, std::nullopt, std::move(target), generation);
  // Started (the restore-open flag is set), or waiting as the window's deferred step, which
  // runs the open again.
  return cells_.state.restore_member.has_value() || cells_.dialogs.pending_transition.pending();
}

void LayoutHost::close_restored_group(const comparison::ComparisonGroup& group) {
  // The group names its tab by id, which is resolved to an index only now because indexes shift as
  // tabs close. A tab that is already gone needs no closing.
  if (auto at = tab_with_id(group.current_tab())) ws_.close_tab(*at);
}

bool LayoutHost::restore_in_new_window(SavedLayout layout) {
  const auto& open = kova::startup_hooks().open_window;
  if (!open) return false;
  // The opener reports only an error, not the window it made, so the new one is found by comparing
  // the windows before and after. With A open before and A and B after, B is the one that receives
  // the layout.
  const std::vector<QPointer<Workspace>> before = open_workspaces();
  if (auto error = open()) {
    services_.notice(framework::Notice::Secondary, document_transitions::open_window_failed(*error));
    return false;
  }
  for (const auto& ws : open_workspaces()) {
    if (!ws || std::find(before.begin(), before.end(), ws) != before.end()) continue;
    // The layout is moved into the first new window, and the return right after keeps the emptied
    // value from being used for a second one. If no new window turns up, the result is false.
    ws->restore_folder_layout(std::move(layout));
    return true;
  }
  return false;
}

void LayoutHost::restore_explorer_root(std::optional<fs::path> folder) {
  // Three cases: no saved folder closes the current root, if there is one; the folder already
  // shown keeps its root and is reloaded; any other folder becomes the root. The comparison uses
  // path keys, not the raw paths.
  if (!folder) {
    if (cells_.folder.explorer_root) ws_.upkeep().close_explorer_root();
    return;
  }
  if (cells_.folder.explorer_root &&
      folder_tree::path_key(*cells_.folder.explorer_root) == folder_tree::path_key(*folder)) {
    ws_.explorer().reload_expanded_folders();
    ws_.explorer().ensure_folder_tree_loading();
    return;
  }
  ws_.explorer().set_root(*folder);
}

std::optional<size_t> Workspace::tab_with_id(uint64_t tab_id) const { return layout_host_->tab_with_id(tab_id); }

comparison::LayoutRestoreState& LayoutHost::layout_state() { return cells_.state; }
const comparison::LayoutRestoreState& LayoutHost::layout_state() const { return cells_.state; }
comparison::GroupList& LayoutHost::tab_groups() {
  return cells_.tab_state.groups;
}
QObject* LayoutHost::layout_owner() { return &ws_; }
std::optional<fs::path> LayoutHost::explorer_root() const {
  return cells_.folder.explorer_root;
}
bool LayoutHost::window_closing_or_dialog() const {
  return cells_.dialogs.window_closing || cells_.dialogs.application_dialog;
}
bool LayoutHost::application_dialog_open() const {
  return cells_.dialogs.application_dialog;
}
bool LayoutHost::layout_saves_allowed() const {
  // Saving is held back for as long as a folder open is pending, because its tabs close group by
  // group and a save in between would record a half-emptied window.
  return cells_.identity.session && !cells_.folder.pending_folder_open;
}
bool LayoutHost::folder_open_closing_tabs() const {
  return cells_.folder.pending_folder_open && cells_.folder.pending_folder_open->closing_tabs;
}
bool LayoutHost::document_open_in_flight() const {
  return !cells_.routing.in_flight_opens.empty();
}
void LayoutHost::give_up_application_dialog() { ws_.dismiss_application_dialog(); }
// Returned by reference so that the layout code can advance the same counter the window raises
// when it activates a tab from the home screen.
uint64_t& LayoutHost::activation_generation() {
  return cells_.tab_state.activation_generation;
}
std::optional<size_t> LayoutHost::tab_with_id(uint64_t tab_id) const {
  // A linear search by id. The index it gives holds only until the tab list changes, so callers
  // look it up again after any step that may close or open tabs.
  for (size_t i = 0; i < cells_.tab_state.tabs.size(); ++i) {
    if (cells_.tab_state.tabs[i].tab_id == tab_id) return i;
  }
  return std::nullopt;
}
void LayoutHost::activate_restored_tab(size_t index, uint64_t generation, const std::optional<std::string>& link_target) {
  ws_.activate_tab(index, generation, ActivateOptions{.link_target = link_target});
}

// ---- the drafts of the recovery catalogue ----

std::vector<QPointer<Workspace>> open_workspaces() {
  std::vector<QPointer<Workspace>> out;
  // A workspace may be the top-level widget itself or sit somewhere inside one, and a top-level
  // widget adds at most one entry. Weak pointers are returned because callers run steps that can
  // close other windows while they go through the list.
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
  // The existence of the catalogue marks the scan as started for the whole process, so later
  // windows return here. A window without a session cannot start it, which leaves the scan to one
  // that has a session.
  if (framework::App::get().try_global<RecoveryCatalog>() || !model_.session) return;
  SessionContext ctx{model_.session->service, model_.label, {}};
  comparison::start_recovery_scan(
      [sessions = document_sessions(), ctx](std::shared_ptr<std::atomic<bool>> cancel) {
        return recovery_ui::list_recovery_task(sessions, ctx, std::move(cancel));
      },
      &recovery_ui::finish_recovery_scan);
}

bool Workspace::claim_recovery_target(const OpenTarget& target) {
  // Only these three kinds of target claim the draft they carry. Anything else passes without a
  // claim, and the short circuit below never reads `recovery` when it is empty.
  const bool carries = target.recovery && (target.kind == OpenTargetKind::Draft ||
                                           target.kind == OpenTargetKind::DiskVersion ||
                                           target.kind == OpenTargetKind::LayoutMember);
  if (!carries || comparison::claim_open_draft(*target.recovery, this)) return true;
  model_.notice_primary = render_message(LocalizedMessage::make("recovery.handled"));
  // Ends the member's restore, so the layout does not go on waiting for an open that will not
  // happen.
  if (target.kind == OpenTargetKind::LayoutMember) model_.restore_member.reset();
  model_.notify();
  return false;
}

void Workspace::release_recovery_target(const OpenTarget& target, bool used) {
  // A draft restored, saved as a new file or replaced by its disk version is consumed.
  if (target.recovery)
    comparison::release_open_draft(*target.recovery, this, used,
                                   model_.session ? std::optional<fs::path>(model_.session->folder) : std::nullopt);
}

// ---- the earlier generation's layouts ----

void start_legacy_layout_import(const fs::path& data_folder) {
  comparison::start_legacy_import(data_folder, [](const comparison::LegacyImportOutcome& outcome) {
    for (const auto& ws : open_workspaces()) {
      if (ws) ws->on_legacy_import_finished(outcome.error, outcome.warning, outcome.limited);
    }
  });
}

}  // namespace kova::workspace

namespace kova::recovery_ui {

void finish_recovery_scan(text_document::Result<markdown_session::RecoveryListing> listing) {
  auto* c = framework::App::get().try_global<workspace::RecoveryCatalog>();
  // Without a catalogue there is nothing to apply the listing to, and no window is moved on.
  if (!c) return;
  // The listing goes in before any window continues, since folder opens wait for the draft scan
  // and must find its result when they are advanced.
  comparison::apply_recovery_listing(*c, std::move(listing));
  // A window that closes on the way (a step of another may end it) is skipped.
  for (const auto& ws : workspace::open_workspaces()) {
    if (ws) ws->folder_open().advance_folder_open();
    // The pointer is tested again because advancing the folder open may have closed this very
    // window. The queue comes second, after the folder open has moved as far as it can.
    if (ws) ws->process_open_queue();
  }
}

}  // namespace kova::recovery_ui
