// The window's tab layout in the layout store: captured from the tabs, saved 160 ms after a
// change (at once before the window closes), kept in step while a closing window's tabs go one
// by one, and brought back into an empty window, member after member; the window's claims on
// the drafts of the recovery catalogue. The records and their rules live in comparison.
#include <algorithm>
#include <chrono>

#include "common/path_form.h"
#include "document_host/document_host.h"
#include "framework/app.h"
#include "pane_view/host_view.h"
#include "window_panes/pane_viewport.h"
#include <QApplication>

#include "comparison/layout_store.h"
#include "comparison/recovery_catalog.h"
#include "comparison/window_layout.h"
#include "framework/task.h"
#include "workspace/background.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace fs = std::filesystem;
using records::SavedDocument;
using records::SavedLayout;

using comparison::group_of;
using comparison::item_of;
using comparison::members_of;

void Workspace::register_with_layout_store() {
  if (auto* store = framework::App::get().try_global<LayoutStore>()) store->open[model_.layout_id] = this;
}

SavedLayout Workspace::capture_saved_layout() {
  SavedLayout layout;
  layout.id = model_.layout_id;
  layout.documents = model_.restore_pending;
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
    layout.documents[tab.tab_id] = std::move(doc);
  }
  for (const auto& group : model_.groups) layout.items.push_back(item_of(group));
  if (model_.active_tab < model_.tabs.size()) layout.active = model_.tabs[model_.active_tab].tab_id;
  layout.folder = model_.explorer_root;
  return layout;
}

void Workspace::schedule_layout_save() {
  if (model_.window_closing || model_.application_dialog || model_.layout_save_task.active()) return;
  if (!model_.session || model_.pending_folder_open) return;
  QPointer<Workspace> weak(this);
  model_.layout_save_task = framework::after(comparison::kLayoutSaveDelay, this, [weak] {
    if (weak) weak->save_layout_now();
  });
}

void Workspace::save_layout_now() {
  model_.layout_save_task.stop();
  if (model_.window_closing || model_.application_dialog || model_.restore_member) return;
  register_with_layout_store();
  if (auto error = comparison::store_layouts({capture_saved_layout()})) model_.notice_secondary = *error;
  model_.notify();
}

void Workspace::save_closed_window_layout(uint64_t tab_id, const host::DocumentHost* host, bool discard) {
  const bool folder_closing = model_.pending_folder_open && model_.pending_folder_open->closing_tabs;
  if (!model_.window_closing && !model_.application_dialog && !folder_closing) return;
  auto* store = framework::App::get().try_global<LayoutStore>();
  if (!store) return;
  auto stored = std::find_if(store->book.windows.begin(), store->book.windows.end(),
                             [&](const SavedLayout& l) { return l.id == model_.layout_id; });
  if (stored == store->book.windows.end()) return;
  SavedLayout layout = *stored;
  if (auto doc = layout.documents.find(tab_id); doc != layout.documents.end()) {
    doc->second.path = host ? document_host_path(*host) : std::nullopt;
    doc->second.dirty = false;
    // An untitled document closed without saving leaves nothing to bring back.
    if (discard && !doc->second.path) {
      layout.documents.erase(doc);
      comparison::normalize(layout);
    }
  }
  if (auto error = comparison::store_layouts({layout})) {
    model_.notice_secondary = render_message(LocalizedMessage::make("layout.saveFailed").with_arg("error", *error));
    if (model_.application_dialog) dismiss_application_dialog();
    model_.notify();
  }
}

bool Workspace::may_restore_layout() const {
  return model_.tabs.empty() && model_.in_flight_opens.empty() && !window_shows_prompt() &&
         !model_.close_prompt_open && !model_.close_prompts && !model_.window_closing &&
         !model_.application_dialog && !model_.dialog_open && model_.restore_queue.empty();
}

bool Workspace::closed_layout_available() const {
  const auto* store = framework::App::get().try_global<LayoutStore>();
  return store && comparison::latest_closed_layout(*store);
}

void Workspace::restore_saved_layout() {
  if (!may_restore_layout()) return;
  // The drafts decide how a dirty document comes back: the list must be ready.
  const comparison::RecoveryLookup ready = comparison::find_recovery_entry("");
  if (const auto* refusal = std::get_if<std::string>(&ready)) {
    model_.notice_secondary = *refusal;
    model_.notify();
    return;
  }
  const auto* store = framework::App::get().try_global<LayoutStore>();
  const SavedLayout* closed = store ? comparison::latest_closed_layout(*store) : nullptr;
  if (closed) restore_folder_layout(*closed);
}

void Workspace::restore_folder_layout(SavedLayout layout) {
  // 1, 2.
  comparison::normalize(layout);
  std::error_code ec;
  const bool folder_ok = layout.folder && fs::is_directory(*layout.folder, ec);
  if (!folder_ok && layout.documents.empty()) {
    if (layout.folder) {
      model_.notice_secondary = render_message(LocalizedMessage::make("layout.folderUnavailable"));
      model_.notify();
    }
    return;
  }
  // 3. Fresh tab ids, in the order of the saved ones.
  std::map<uint64_t, uint64_t> ids;
  for (const auto& [old_id, doc] : layout.documents) ids[old_id] = next_document_number();
  // 4. Out of the home screen.
  model_.home_shown = false;
  if (model_.home) model_.home->set_library_mode(false);
  setFocus();
  // 6, 7, 8.
  if (auto* store = framework::App::get().try_global<LayoutStore>()) store->open.erase(model_.layout_id);
  model_.layout_id = layout.id;
  model_.restore_pending.clear();
  for (auto& [old_id, doc] : layout.documents) model_.restore_pending[ids.at(old_id)] = std::move(doc);
  register_with_layout_store();
  // 9.
  model_.explorer_root = folder_ok ? layout.folder : std::nullopt;
  // 5, 10. The groups come back as their members load, in strip order; the active one last.
  model_.restore_items.clear();
  for (const auto& item : layout.items) {
    auto group = group_of(item);
    group.left = ids.at(group.left);
    if (group.kind == comparison::ComparisonGroup::Kind::Pair) {
      group.right = ids.at(group.right);
      group.focused = ids.at(group.focused);
    } else {
      group.focused = group.left;
    }
    model_.restore_items.push_back(item_of(group));
    for (uint64_t id : members_of(item_of(group))) model_.restore_queue.push_back(id);
  }
  model_.restore_active = layout.active ? std::optional<uint64_t>(ids.count(*layout.active) ? ids.at(*layout.active) : 0)
                                        : std::nullopt;
  model_.restore_generation = ++model_.activation_generation;
  if (model_.restore_queue.empty()) schedule_layout_save();
  model_.notify();
  open_next_restore_member();
}

void Workspace::open_next_restore_member() {
  while (!model_.restore_queue.empty() && !model_.restore_member) {
    const uint64_t id = model_.restore_queue.front();
    model_.restore_queue.pop_front();
    auto pending = model_.restore_pending.find(id);
    if (pending == model_.restore_pending.end()) continue;
    const SavedDocument& doc = pending->second;
    auto lookup = comparison::find_recovery_entry(doc.session);
    if (auto* refusal = std::get_if<std::string>(&lookup)) {
      model_.notice_secondary = *refusal;
      model_.restore_queue.clear();
      model_.notify();
      return;
    }
    auto& entry = std::get<1>(lookup);
    std::error_code ec;
    const bool file_gone = doc.path && !fs::is_regular_file(*doc.path, ec);
    if (!entry && (file_gone || doc.dirty)) {
      auto message = LocalizedMessage::make("layout.restoreFailed");
      model_.notice_secondary = render_message(
          doc.path ? std::move(message).with_arg("name", doc.path->filename().string())
                   : std::move(message).with_localized_arg("name", "document.untitled"));
      model_.restore_pending.erase(pending);
      continue;
    }
    OpenTarget target{.kind = OpenTargetKind::LayoutMember};
    target.recovery = std::move(entry);
    target.member_id = id;
    open_document(doc.path, false, std::nullopt, std::move(target), model_.restore_generation);
    if (!model_.restore_member) model_.restore_pending.erase(id);  // refused before it started
  }
  if (model_.restore_queue.empty() && !model_.restore_member) finish_layout_restore();
}

void Workspace::finish_restore_member(uint64_t tab_id, bool opened) {
  (void)opened;  // a member that could not be opened is left out of the window
  model_.restore_member.reset();
  model_.restore_pending.erase(tab_id);
  // A pair is whole again once both members are tabs.
  for (const auto& item : model_.restore_items) {
    const auto wanted = group_of(item);
    if (wanted.kind != comparison::ComparisonGroup::Kind::Pair || !tab_with_id(wanted.left) ||
        !tab_with_id(wanted.right)) {
      continue;
    }
    auto left = comparison::group_index(model_.groups, wanted.left);
    auto right = comparison::group_index(model_.groups, wanted.right);
    if (!left || !right || model_.groups[*left].kind != comparison::ComparisonGroup::Kind::Single) continue;
    model_.groups[*left] = wanted;
    model_.groups.erase(model_.groups.begin() + static_cast<std::ptrdiff_t>(*right));
  }
  // A step that waits for its group goes on once the group is back.
  if (model_.restore_target) {
    apply_restored_group();
    if (model_.restore_member) return;
  }
  open_next_restore_member();
}

void Workspace::finish_layout_restore() {
  if (model_.restore_items.empty()) return;
  model_.restore_items.clear();
  std::optional<uint64_t> active = model_.restore_active;
  model_.restore_active.reset();
  if (!active || !tab_with_id(*active)) {
    if (!model_.groups.empty()) active = model_.groups.front().current_tab();
  }
  if (model_.tabs.empty()) {
    schedule_layout_save();
    model_.notify();
    return;
  }
  if (active) {
    if (auto index = tab_with_id(*active)) activate_tab(*index, model_.restore_generation, ActivateOptions{});
  }
  schedule_layout_save();
  model_.notify();
}

std::optional<size_t> Workspace::tab_with_id(uint64_t tab_id) const {
  for (size_t i = 0; i < model_.tabs.size(); ++i) {
    if (model_.tabs[i].tab_id == tab_id) return i;
  }
  return std::nullopt;
}

const SavedDocument* Workspace::restoring_document(uint64_t tab_id) const {
  auto it = model_.restore_pending.find(tab_id);
  return it == model_.restore_pending.end() ? nullptr : &it->second;
}

std::optional<uint64_t> Workspace::is_restoring_path(const fs::path& path) const {
  for (const auto& [id, doc] : model_.restore_pending) {
    if (doc.path && path_form::same(doc.path->string(), path.string())) return id;
  }
  return std::nullopt;
}

bool Workspace::continue_layout_restore(const fs::path& path, const std::optional<std::string>& link_target) {
  (void)link_target;  // a restored member opens where it was read
  const auto id = is_restoring_path(path);
  if (!id) return false;
  model_.restore_generation = ++model_.activation_generation;
  model_.restore_active = *id;
  std::erase(model_.restore_queue, *id);
  model_.restore_queue.push_front(*id);
  if (!model_.restore_member) open_next_restore_member();
  model_.notify();
  return true;
}

// ---- steps that wait for a restored group ----

bool Workspace::defer_until_group_restored(const std::vector<uint64_t>& tab_ids,
                                           framework::UniqueFunction<void()> request) {
  std::optional<uint64_t> waiting;
  for (uint64_t id : tab_ids) {
    if (model_.restore_pending.count(id)) {
      waiting = id;
      break;
    }
  }
  if (!waiting) return false;
  // 1, 2. The tab becomes the restore target under a fresh activation number.
  model_.restore_generation = ++model_.activation_generation;
  model_.restore_target = waiting;
  // 3. One parked request; an earlier one is dropped.
  model_.parked_request = std::move(request);
  // 4.
  apply_restored_group();
  return true;
}

void Workspace::apply_restored_group() {
  if (!model_.restore_target) return;
  const uint64_t target = *model_.restore_target;
  // The target's group: its members still waiting for their documents open first.
  std::vector<uint64_t> members{target};
  for (const auto& group : model_.groups) {
    if (group.kind == comparison::ComparisonGroup::Kind::Pair && (group.left == target || group.right == target))
      members = {group.left, group.right};
  }
  for (const auto& item : model_.restore_items) {
    const auto wanted = group_of(item);
    if (wanted.kind == comparison::ComparisonGroup::Kind::Pair && (wanted.left == target || wanted.right == target))
      members = {wanted.left, wanted.right};
  }
  bool waiting = false;
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (!model_.restore_pending.count(*it)) continue;
    waiting = true;
    std::erase(model_.restore_queue, *it);
    model_.restore_queue.push_front(*it);
  }
  if (waiting || model_.restore_member) {
    // The last member's load finishing comes back here.
    if (!model_.restore_member) open_next_restore_member();
    return;
  }
  model_.restore_target.reset();
  if (auto request = std::move(model_.parked_request)) {
    model_.parked_request = {};
    request();
  }
}

}  // namespace kova::workspace

namespace kova::workspace {

void Workspace::drop_restore_entry(uint64_t tab_id) {
  model_.restore_pending.erase(tab_id);
  std::erase(model_.restore_queue, tab_id);
  for (auto it = model_.restore_items.begin(); it != model_.restore_items.end();) {
    const auto group = group_of(*it);
    if (!group.holds(tab_id)) {
      ++it;
    } else if (group.kind == comparison::ComparisonGroup::Kind::Pair) {
      *it = records::SavedLayoutItem(group.left == tab_id ? group.right : group.left);
      ++it;
    } else {
      it = model_.restore_items.erase(it);
    }
  }
  comparison::detach_tab(model_.groups, tab_id);
  if (model_.restore_member == tab_id) model_.restore_member.reset();
  if (model_.restore_active == tab_id) model_.restore_active.reset();
}

bool Workspace::defer_until_group_restored(uint64_t tab_id) {
  const auto item = std::find_if(model_.restore_items.begin(), model_.restore_items.end(),
                                 [&](const records::SavedLayoutItem& i) { return group_of(i).holds(tab_id); });
  if (item == model_.restore_items.end()) return false;
  // The group's members still waiting go first, in their order.
  std::vector<uint64_t> waiting;
  for (uint64_t id : members_of(*item)) {
    if (std::find(model_.restore_queue.begin(), model_.restore_queue.end(), id) != model_.restore_queue.end())
      waiting.push_back(id);
  }
  if (waiting.empty()) return false;
  for (uint64_t id : waiting) std::erase(model_.restore_queue, id);
  model_.restore_queue.insert(model_.restore_queue.begin(), waiting.begin(), waiting.end());
  open_next_restore_member();
  return true;
}

}  // namespace kova::workspace

// ---- the drafts of the recovery catalogue ----

namespace kova::workspace {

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
