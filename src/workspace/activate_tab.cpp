// Making a tab the active one: both documents must be able to change hands, then the switch
// itself (the tab's pair, the home screen, the recent record, the title, focus, the find query)
// and the follow-ups the caller asked for.

#include <QApplication>

#include "document_host/document_host.h"
#include "editor_view/kova_mark.h"
#include "framework/window.h"
#include "comparison/comparison.h"
#include "document_host/host_steps.h"
#include "workspace/workspace.h"

namespace kova::workspace {

bool Workspace::keyboard_in_tree() const {
  const QWidget* focus = QApplication::focusWidget();
  if (!window_ || !focus || focus->window() != window_) return false;
  for (const QWidget* w = focus; w && w != window_; w = w->parentWidget())
    if (w->objectName() == QLatin1String("tree-viewport")) return true;
  return false;
}

bool Workspace::window_shows_prompt() const {
  return window_ && window_->shows_prompt();
}

void Workspace::activate_tab(size_t index, uint64_t generation, ActivateOptions options) {
  // 1. A stale number or a tab that is gone.
  if (generation != model_.activation_generation || index >= model_.tabs.size()) return;
  // 2. The target.
  QPointer<host::DocumentHost> target = model_.tabs[index].host.get();
  if (!target) return;
  QPointer<Workspace> weak(this);
  auto resume = [weak, target, generation, options] {
    if (!weak || !target) return;
    if (auto at = weak->tab_of(target.data())) weak->activate_tab(*at, generation, options);
  };
  // 3. The leaving document.
  const bool leaving_shown = !model_.home_shown && model_.active_tab < model_.tabs.size();
  if (leaving_shown) {
    if (check_readiness(*model_.tabs[model_.active_tab].host, resume) != Readiness::Ready) return;
  }
  if (!target || index >= model_.tabs.size() || model_.tabs[index].host.get() != target.data()) return;
  // 4. The arriving document, unless it is the one just checked.
  const bool same_as_active = !model_.home_shown && model_.active_tab < model_.tabs.size() &&
                              model_.tabs[model_.active_tab].host.get() == target.data();
  if (!same_as_active) {
    if (check_readiness(*target, resume) != Readiness::Ready) return;
  }
  // 5. Mini mode.
  if (!ensure_not_in_mini()) return;
  // 6. The tabs to be shown must be able to go live.
  const uint64_t target_id = model_.tabs[index].tab_id;
  std::optional<comparison::ComparisonGroup> group = comparison::group_containing(model_.groups, target_id);
  std::vector<uint64_t> shown;
  if (group) {
    shown.push_back(group->left);
    if (group->kind == comparison::ComparisonGroup::Kind::Pair) shown.push_back(group->right);
  } else {
    shown.push_back(target_id);
  }
  if (!pairs_->check_tabs_idle(shown)) return;
  // 7. A pair shows its activated member as the focused one.
  if (group && group->kind == comparison::ComparisonGroup::Kind::Pair) {
    if (auto* entry = comparison::find_group_entry(model_.groups, target_id)) entry->focused = target_id;
  }
  // 8. Entering a pair from another tab starts without the find bar.
  if (index != model_.active_tab && group && group->kind == comparison::ComparisonGroup::Kind::Pair) {
    model_.find_bar.reset();
  }
  // 9. The home screen goes.
  const bool home_was_shown = model_.home_shown;
  model_.home_shown = false;
  model_.home->set_active(false);
  // 10. The recent record.
  host::DocumentHost& host = *target;
  if (options.record_recent && host.status().path) {
    model_.library->enqueue_request(library::LibraryRequest{
        .kind = library::LibraryRequest::Kind::RecordOpened, .path = *host.status().path});
  }
  // 11. The popovers of the document being left close, and the status bar's with them.
  model_.editor_popover.reset();
  model_.toolbar_popup.reset();
  close_status_popups();
  // 12.
  model_.active_tab = index;
  model_.hidden_tabs_menu_open = false;
  // 13. The strip brings the tab's entry into sight on the next frame.
  if (auto entry = comparison::group_index(model_.groups, target_id)) model_.strip_reveal = *entry;
  // 14. The window's layout records the new active tab.
  schedule_layout_save();
  // 15. The tree's mark follows; it only slides and scrolls when a document was shown before.
  sync_tree_selection(!home_was_shown);
  // 16. The title.
  if (window_) window_->setWindowTitle(QString::fromStdString(host.display_title() + " — Kova"));
  // 17. Focus, unless a prompt of the window holds it or the folder tree does: a click on a
  // file row gives the keyboard to the tree's speed search, and the document it opens must not
  // take it back.
  if (!window_shows_prompt() && !keyboard_in_tree())
    if (QWidget* view = keyboard_view(index)) view->setFocus();
  // 18. The progress notice clears; the find query runs again in the new document.
  model_.notice_progress.reset();
  // 19. Follow-ups.
  if (options.reveal_kind == 1) {
    host_steps::request_window_at(host, std::min(options.reveal_byte, host.status().length));
  } else if (options.link_target) {
    host_steps::jump_to_link_target(host, *options.link_target);
  }
  if (options.save_as) save_steps_->save_host_document(&host, true, false);
  // 20.
  model_.notify();
}

void Workspace::activate_strip_entry(size_t entry) {
  if (entry >= model_.groups.size()) return;
  // A group restored from a layout opens its documents when it is first shown.
  if (restore_layout_member(model_.groups[entry], comparison::RestoreMode::Activate)) return;
  const uint64_t id = model_.groups[entry].current_tab();
  for (size_t i = 0; i < model_.tabs.size(); ++i) {
    if (model_.tabs[i].tab_id == id) {
      activate_tab(i, ++model_.activation_generation, ActivateOptions{});
      return;
    }
  }
}

}  // namespace kova::workspace
