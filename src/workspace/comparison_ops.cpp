// Side-by-side pairs made and undone by the user: combining two Markdown tabs, swapping a pair's
// sides, ungrouping it, the divider's ratio, and the guard every tab command checks first.
#include <algorithm>

#include "document_host/document_host.h"
#include "editor_view/kova_mark.h"
#include "framework/window.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace {

using Group = comparison::ComparisonGroup;

// "md" or "markdown", ASCII case-insensitive; an extension that is not valid UTF-8 is neither.
bool has_markdown_extension(const std::filesystem::path& path) {
  const std::string ext = path.extension().string();
  if (ext.size() < 2) return false;
  std::string lower;
  for (unsigned char c : std::string_view(ext).substr(1)) {
    if (c >= 0x80) return false;  // anything past ASCII cannot spell either name
    lower.push_back(static_cast<char>(std::tolower(c)));
  }
  return lower == "md" || lower == "markdown";
}

bool paths_equal_by_component(const std::filesystem::path& a, const std::filesystem::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}  // namespace

bool Workspace::tab_operations_allowed() const {
  return !model_.window_removed && !model_.close_prompt_open && !model_.close_prompts && !model_.window_closing &&
         !model_.application_dialog && !model_.dialog_open && !window_shows_prompt() && !model_.mini_mode;
}

host::DocumentHost* Workspace::tab_entity_by_id(uint64_t tab_id) const {
  const auto at = tab_with_id(tab_id);
  return at ? model_.tabs[*at].host.get() : nullptr;
}

bool Workspace::tab_is_markdown_file(uint64_t tab_id) const {
  if (const auto at = tab_with_id(tab_id)) {
    if (const auto* host = model_.tabs[*at].host.get()) {
      const auto path = document_host_path(*host);
      return !path || has_markdown_extension(*path);
    }
  }
  const auto& pending = model_.restore_pending;
  if (auto it = pending.find(tab_id); it != pending.end()) {
    return !it->second.path || has_markdown_extension(*it->second.path);
  }
  return false;
}

bool Workspace::can_combine_tabs(uint64_t moved, uint64_t target) const {
  // 1.
  if (moved == target || model_.groups.empty()) return false;
  // 2. Only a single is a target.
  const auto target_group = comparison::group_containing(model_.groups, target);
  if (!target_group || target_group->kind != Group::Kind::Single) return false;
  // 3.
  if (!tab_is_markdown_file(moved) || !tab_is_markdown_file(target)) return false;
  // 4. Not the same file twice.
  const auto* a = tab_entity_by_id(moved);
  const auto* b = tab_entity_by_id(target);
  if (a && b) {
    const auto pa = document_host_path(*a);
    const auto pb = document_host_path(*b);
    if (pa && pb && paths_equal_by_component(*pa, *pb)) return false;
  }
  return true;
}

std::optional<Group> Workspace::active_pair() const {
  if (model_.home_shown || model_.active_tab >= model_.tabs.size()) return std::nullopt;
  auto group = comparison::group_containing(model_.groups, model_.tabs[model_.active_tab].tab_id);
  if (!group || group->kind != Group::Kind::Pair) return std::nullopt;
  return group;
}

bool Workspace::set_tabs_editor_mode(const std::vector<uint64_t>& tab_ids, uint8_t mode) {
  std::vector<std::pair<size_t, uint8_t>> changed;
  for (uint64_t id : tab_ids) {
    const auto at = tab_with_id(id);
    if (!at) return false;
    WorkspaceTab& tab = model_.tabs[*at];
    if (tab.editor_mode == mode) continue;
    if (!tab.host) return false;
    if (auto arranged = arrange_panes(*tab.host, mode); !arranged) {
      // Both change or neither: the tabs switched so far go back, newest first.
      for (auto it = changed.rbegin(); it != changed.rend(); ++it) {
        WorkspaceTab& back = model_.tabs[it->first];
        if (back.host && arrange_panes(*back.host, it->second)) back.editor_mode = it->second;
      }
      model_.notice_secondary = error_text(arranged.error());
      model_.notify();
      return false;
    }
    changed.emplace_back(*at, tab.editor_mode);
    tab.editor_mode = mode;
  }
  return true;
}

bool Workspace::check_tabs_idle(const std::vector<uint64_t>& tab_ids) {
  std::vector<comparison::IdleCheckTab> idle;
  for (const auto& tab : model_.tabs) {
    comparison::IdleCheckTab entry;
    entry.tab_id = tab.tab_id;
    entry.holds_live = true;  // hosts are not parked in this window
    idle.push_back(std::move(entry));
  }
  if (!comparison::check_tabs_idle(idle, tab_ids, [this](const EditWindowError& e) {
        model_.notice_secondary = error_text(e);
      })) {
    model_.notify();
    return false;
  }
  return true;
}

void Workspace::combine_tabs_side_by_side(uint64_t moved, uint64_t target) {
  // 1.
  if (!tab_operations_allowed() || !can_combine_tabs(moved, target)) return;
  const auto moved_group = comparison::group_containing(model_.groups, moved);
  const auto target_group = comparison::group_containing(model_.groups, target);
  if (!moved_group || !target_group) return;
  QPointer<Workspace> weak(this);
  auto again = [weak, moved, target] {
    if (weak) weak->combine_tabs_side_by_side(moved, target);
  };
  // 2. Members still to be restored load first; the combine then runs from the start.
  std::vector<uint64_t> members{moved_group->left, target_group->left};
  if (moved_group->kind == Group::Kind::Pair) members.push_back(moved_group->right);
  if (defer_until_group_restored(members, again)) return;
  // 3, 4. Pending input settles first; a composition or a busy host runs the combine again later.
  std::vector<uint64_t> settle{moved, target};
  if (!model_.home_shown && model_.active_tab < model_.tabs.size()) {
    const uint64_t active = model_.tabs[model_.active_tab].tab_id;
    if (active != moved && active != target) settle.push_back(active);
  }
  if (!prepare_tabs_for_regroup(settle, again)) return;
  // 5. The pair is semantic unless the shown document is in source.
  const uint8_t mode = (!model_.home_shown && model_.active_tab < model_.tabs.size() &&
                        model_.tabs[model_.active_tab].editor_mode == 1)
                           ? 1
                           : 0;
  if (!set_tabs_editor_mode({moved, target}, mode)) return;
  // 6.
  if (!check_tabs_idle({moved, target})) return;
  // 7. The pair takes the target's place.
  comparison::detach_tab(model_.groups, moved);
  const auto at = comparison::group_index(model_.groups, target);
  if (!at) return;
  model_.groups[*at] = Group{Group::Kind::Pair, target, moved, moved, 0.5f};
  // 8.
  for (uint64_t id : {moved, target}) {
    if (auto i = tab_with_id(id)) model_.tabs[*i].preview = false;
  }
  activate_tab_by_id(moved);
  model_.notify();
}

void Workspace::ungroup_comparison(uint64_t tab_id, bool swap) {
  // 1.
  if (!tab_operations_allowed()) return;
  const auto group = comparison::group_containing(model_.groups, tab_id);
  if (!group || group->kind != Group::Kind::Pair) return;
  // 2.
  QPointer<Workspace> weak(this);
  auto again = [weak, tab_id, swap] {
    if (weak) weak->ungroup_comparison(tab_id, swap);
  };
  if (!tab_with_id(group->left) || !tab_with_id(group->right)) return;
  if (!prepare_tabs_for_regroup({group->left, group->right}, again)) return;
  const auto at = comparison::group_index(model_.groups, tab_id);
  if (!at) return;
  if (swap) {
    // 3. The documents change sides; the left pane keeps its width.
    model_.groups[*at] = Group{Group::Kind::Pair, group->right, group->left, group->focused, group->ratio};
  } else {
    // 4. Only the focused member stays live while its pair is the shown one.
    if (const auto shown = active_pair(); shown && *shown == *group) {
      if (!check_tabs_idle({group->focused})) return;
    }
    model_.groups[*at] = Group::single(group->left);
    model_.groups.insert(model_.groups.begin() + static_cast<std::ptrdiff_t>(*at) + 1, Group::single(group->right));
  }
  // 5.
  schedule_layout_save();
  model_.notify();
}

void Workspace::activate_tab_by_id(uint64_t tab_id) {
  const auto at = tab_with_id(tab_id);
  if (!at) return;
  activate_tab(*at, ++model_.activation_generation, ActivateOptions{});
}

void Workspace::switch_to_tab(const Group& group) {
  if (!tab_operations_allowed()) return;
  const uint64_t id = group.current_tab();
  // A member still to be restored is loaded and shown by the restore.
  std::vector<uint64_t> members{group.left};
  if (group.kind == Group::Kind::Pair) members.push_back(group.right);
  QPointer<Workspace> weak(this);
  if (defer_until_group_restored(members, [weak, id] {
        if (weak) weak->activate_tab_by_id(id);
      })) {
    return;
  }
  activate_tab_by_id(id);
}

void Workspace::drag_comparison_divider(float pointer_x, bool left_held) {
  if (!model_.divider_dragging) return;
  if (!left_held) {
    // 2. The first move after the button came up ends the drag; the layout is saved once.
    model_.divider_dragging = false;
    schedule_layout_save();
    model_.notify();
    return;
  }
  // 1.1-1.3.
  if (model_.home_shown || model_.active_tab >= model_.tabs.size() || model_.groups.empty()) return;
  const auto group = comparison::group_containing(model_.groups, model_.tabs[model_.active_tab].tab_id);
  if (!group || group->kind != Group::Kind::Pair || !model_.pair_area_bounds) return;
  // 1.4. A zero-wide area counts as 1 px wide.
  const QRect area = *model_.pair_area_bounds;
  const float ratio = std::clamp(
      (pointer_x - static_cast<float>(area.left())) / std::max(static_cast<float>(area.width()), 1.0f), 0.2f,
      0.8f);
  // 1.5.
  if (auto* entry = comparison::find_group_entry(model_.groups, group->focused)) entry->ratio = ratio;
  model_.notify();
}

void Workspace::set_comparison_ratio(float ratio, bool save) {
  const auto pair = active_pair();
  if (!pair) return;
  if (auto* entry = comparison::find_group_entry(model_.groups, pair->left)) {
    entry->ratio = std::clamp(ratio, 0.2f, 0.8f);
  }
  if (save) schedule_layout_save();
  model_.notify();
}

bool Workspace::on_divider_key(int key, bool shift) {
  const auto pair = active_pair();
  if (!pair) return false;
  const float step = shift ? 0.1f : 0.02f;
  switch (key) {
    case Qt::Key_Left:
      set_comparison_ratio(pair->ratio - step, true);
      return true;
    case Qt::Key_Right:
      set_comparison_ratio(pair->ratio + step, true);
      return true;
    case Qt::Key_Home:
      set_comparison_ratio(0.2f, true);
      return true;
    case Qt::Key_End:
      set_comparison_ratio(0.8f, true);
      return true;
    default:
      return false;
  }
}

}  // namespace kova::workspace
