// Giving up a document: the close of one tab (at once when nothing would be lost, else after the
// save-before-close prompt; a pair closes whole through comparison/pair_close.h), the removal of
// its entry, the choice of the next tab, the window's state after its tabs changed, and the home
// screen shown in front of the tabs.
#include "document_host/document_host.h"
#include "editor_view/kova_mark.h"
#include "framework/element.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "document_host/background_tasks.h"
#include "document_host/host_steps.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace {

// How the question names the document: its file name as free text, or "Untitled".
LocalizedMessage close_prompt_title(const host::DocumentHost& host) {
  const std::string file_name =
      host.status().path ? std::filesystem::path(*host.status().path).filename().string() : std::string();
  return file_name.empty() ? LocalizedMessage::make("document.untitled") : LocalizedMessage::raw(file_name);
}

}  // namespace

void Workspace::close_tab(size_t index) {
  // 1.
  if (model_.close_prompt_open || model_.close_prompts || window_shows_prompt() ||
      index >= model_.tabs.size()) {
    return;
  }
  QPointer<host::DocumentHost> host = model_.tabs[index].host.get();
  if (!host) return;
  // 2. A pair closes as a whole, never half.
  if (auto group = comparison::group_containing(model_.groups, model_.tabs[index].tab_id);
      group && group->kind == comparison::ComparisonGroup::Kind::Pair) {
    pair_close_->close_pair(*group);
    return;
  }
  // 3. The readiness check, of the closing kind.
  QPointer<Workspace> weak(this);
  auto again = [weak, host] {
    if (!weak || !host) return;
    if (auto at = weak->tab_of(host.data())) weak->close_tab(*at);
  };
  ReadinessRules rules{TransitionKind::Closing, false, true};
  if (check_readiness(*host, std::move(again), rules) != Readiness::Ready) return;
  // 4.
  if (!ensure_not_in_mini() || !host) return;
  // 5. Nothing would be lost.
  const bool awaiting = host->any_view_awaiting_host();
  const bool queued = !host->primary().projection().edit_history.empty();
  if (!host->status().dirty && !queued && !awaiting) {
    close_tab_of_host(host.data(), false);
    return;
  }
  // 6, 7. Ask.
  ask_before_close(*host, [weak, host](dialogs::CloseChoice choice) {
    if (weak) weak->on_close_prompt_answer(host, choice);
  });
  model_.notify();
}

void Workspace::close_group_member(const comparison::ComparisonGroup& snapshot) {
  // 1.
  const auto group = comparison::group_containing(model_.groups, snapshot.left);
  if (!group || !(*group == snapshot)) return;
  // 2. A group still to be restored comes back first; its close then runs on the whole group.
  if (restore_layout_member(*group, comparison::RestoreMode::Close)) return;
  const uint64_t current = snapshot.current_tab();
  // 3. A pair closes whole through its member.
  if (const auto at = tab_with_id(current)) close_tab(*at);
}

void Workspace::ask_before_close(host::DocumentHost& host, std::function<void(dialogs::CloseChoice)> answer) {
  model_.close_prompt_open = true;
  dialogs::ClosePrompt asked;
  if (window_) asked = dialogs::close_document_prompt(close_prompt_title(host), host.any_view_awaiting_host(), *window_);
  prompt_wait_ = dialogs::await_dialog_choice(std::move(asked), framework::foreground_executor(), std::move(answer));
}

void Workspace::on_close_prompt_answer(QPointer<host::DocumentHost> host, dialogs::CloseChoice answer) {
  model_.close_prompt_open = false;
  if (!host || !tab_of(host.data())) {
    model_.notify();
    return;
  }
  if (answer == dialogs::CloseChoice::Save) {
    save_steps_->save_host_document(host.data(), false, true);
  } else if (answer == dialogs::CloseChoice::Discard) {
    close_tab_of_host(host.data(), true);
  } else {
    // Cancel also gives up a window close in progress.
    dismiss_application_dialog();
  }
  model_.notify();
}

bool Workspace::close_tab_of_host(host::DocumentHost* host, bool discard) {
  auto at = tab_of(host);
  if (!at) return false;
  // A question still asked about the closing document goes unanswered.
  if (model_.close_prompt_open && window_) {
    if (QWidget* prompt = window_->prompt_view()) prompt->deleteLater();
  }
  // Its export goes first: the job's snapshot would keep the document open.
  cancel_export_for(host);
  auto sessions = document_sessions();
  const SessionContext ctx = host->session().context;
  host::EditStatus closed = discard ? sessions->discard_document(ctx) : sessions->close_document(ctx);
  if (!closed) {
    model_.notice_primary = error_text(closed.error());
    model_.application_dialog = false;
    // A folder open whose tabs were closing keeps the rest of them.
    if (model_.pending_folder_open && model_.pending_folder_open->closing_tabs) dismiss_application_dialog();
    model_.notify();
    return false;
  }
  const bool had_active = model_.active_tab < model_.tabs.size();
  const uint64_t previous_id = had_active ? model_.tabs[model_.active_tab].tab_id : 0;
  if (auto position = remove_tab_entry(host, discard))
    select_tab_after_close(had_active, previous_id, *position);
  return true;
}

std::optional<size_t> Workspace::remove_tab_entry(const host::DocumentHost* host, bool discard) {
  // 1.
  auto at = tab_of(host);
  if (!at) return std::nullopt;
  // 2-5. What waited on this document goes with it.
  (void)model_.pending_transition.cancel_for(host);
  cancel_export_for(host);
  // 6.
  const uint64_t id = model_.tabs[*at].tab_id;
  const size_t position = comparison::group_index(model_.groups, id).value_or(0);
  // A closing window keeps the document in its stored layout.
  save_closed_window_layout(id, host, discard);
  // 7. The tab goes, and with it its hold on the host, its subscriptions and its timer.
  model_.tabs.erase(model_.tabs.begin() + static_cast<std::ptrdiff_t>(*at));
  // Its waiting saves go too.
  std::erase_if(model_.queued_saves, [host](const QueuedSave& q) { return !q.host || q.host.data() == host; });
  // 9. A pair keeps its other member; a single goes.
  comparison::detach_tab(model_.groups, id);
  return position;
}

void Workspace::select_tab_after_close(bool had_active, uint64_t previous_tab_id, size_t group_position) {
  size_t chosen = 0;
  bool found = false;
  // 1. Closing another tab keeps the active one.
  if (had_active) {
    for (size_t i = 0; i < model_.tabs.size(); ++i) {
      if (model_.tabs[i].tab_id == previous_tab_id) {
        chosen = i;
        found = true;
      }
    }
  }
  // 2. The entry now standing where the closed one stood, or the last; one still to be
  // restored opens its documents and is activated by the restore.
  if (!found && !model_.groups.empty()) {
    const auto& next = model_.groups[std::min(group_position, model_.groups.size() - 1)];
    // Not while tabs close one after another (a window close, a folder open, a queue of closes).
    const bool closing_many = model_.window_closing || !model_.pending_group_closes.empty() ||
                              (model_.pending_folder_open && model_.pending_folder_open->closing_tabs);
    if (!closing_many && !model_.application_dialog &&
        restore_layout_member(next, comparison::RestoreMode::Activate)) {
      model_.active_tab = model_.tabs.size();
      schedule_layout_save();
      model_.notify();
      return;
    }
    const uint64_t id = next.current_tab();
    for (size_t i = 0; i < model_.tabs.size(); ++i) {
      if (model_.tabs[i].tab_id == id) chosen = i;
    }
  }
  // 3, 4.
  model_.active_tab = chosen;
  schedule_layout_save();
  // 6.
  after_tabs_changed();
}

void Workspace::after_tabs_changed() {
  if (model_.tabs.empty()) {
    // 1. The empty state: no mark in the tree, no popup, no find bar.
    model_.notice_progress.reset();
    sync_tree_selection(false);
    model_.toolbar_popup.reset();
    model_.hidden_tabs_menu_open = false;
    model_.find_bar.reset();
    close_status_popups();
    if (window_) window_->setWindowTitle("Kova");
    if (model_.window_closing) {
      window_close_->request_close_window();
    } else if (!model_.home_shown && !window_shows_prompt()) {
      setFocus();
    }
  } else if (!model_.application_dialog && (!model_.home_shown || model_.window_closing)) {
    // 2. The next document; a window close takes the tabs one by one.
    model_.activation_generation++;
    activate_tab(model_.active_tab, model_.activation_generation, ActivateOptions{});
    if (model_.window_closing) close_tab(model_.active_tab);
  }
  // 3. The next group of a batch close; a folder open finishes after its last one.
  if (!model_.window_closing &&
      (!model_.pending_group_closes.empty() || (model_.pending_folder_open && model_.pending_folder_open->closing_tabs))) {
    folder_open_->close_next_queued_member();
  }
  // 4.
  model_.notify();
}

void Workspace::show_home() {
  // 1.
  if (model_.window_closing || window_shows_prompt()) return;
  // 2.
  model_.application_dialog = false;
  // 3. Every earlier open and activation becomes stale.
  model_.activation_generation++;
  model_.open_queue.clear();
  model_.open_task.stop();
  folder_open_->drop_waiting_folder_open();
  for (auto& open : model_.in_flight_opens) open.cancelled->store(true);
  // 4.
  if (model_.home_shown) {
    model_.notify();
    return;
  }
  // 5.
  if (model_.active_tab < model_.tabs.size()) {
    QPointer<Workspace> weak(this);
    auto again = [weak] {
      if (weak) weak->show_home();
    };
    if (check_readiness(*model_.tabs[model_.active_tab].host, std::move(again)) != Readiness::Ready) return;
  }
  // 6.
  if (!ensure_not_in_mini()) return;
  // 8.
  for (auto& open : model_.in_flight_opens) open.cancelled->store(true);
  model_.open_task.stop();
  folder_open_->drop_waiting_folder_open();
  model_.editor_popover.reset();
  model_.toolbar_popup.reset();
  model_.find_bar.reset();
  model_.hidden_tabs_menu_open = false;
  close_status_popups();
  // 9, 10. The tree's mark goes with the document.
  model_.home_shown = true;
  sync_tree_selection(false);
  model_.home->set_active(true);
  if (window_) window_->setWindowTitle("Kova");
  setFocus();
  schedule_layout_save();
  model_.notify();
}

}  // namespace kova::workspace
