/*
 * Turns user commands on side-by-side pairs into edits of the window's group list, reached through
 * `host_`. Combining and ungrouping first check that tab operations are allowed, then let members
 * load or input settle, and write the list last; a step that has to wait hands the host a closure
 * that starts it over. Groups read with `group_containing` or `active_pair` are copies, so changes
 * are written through an index or entry looked up in the live list. Pointer and keys both end in
 * the focused pair's ratio, which stays between 0.2 and 0.8.
 */
#include "comparison/pair_steps.h"

#include <QPointer>
#include <QtCore/qnamespace.h>

#include <algorithm>
#include <cctype>
#include <string_view>

#include "document_host/document_host.h"
#include "i18n/failure_text.h"
#include "i18n/interface_texts.h"

namespace kova::comparison {

namespace {

using Group = ComparisonGroup;

// "md" or "markdown", ASCII case-insensitive; an extension that is not valid UTF-8 is neither.
bool has_markdown_extension(const std::filesystem::path& path) {
  // `extension()` keeps the dot: "notes.MD" gives ".MD", which is compared as "md". A name without
  // an extension gives "" and one ending in a dot gives ".", so fewer than two characters means
  // neither.
  const std::string ext = path.extension().string();
  if (ext.size() < 2) return false;
  std::string lower;
  for (unsigned char c : std::string_view(ext).substr(1)) {
    if (c >= 0x80) return false;  // anything past ASCII cannot spell either name
    lower.push_back(static_cast<char>(std::tolower(c)));
  }
  return lower == "md" || lower == "markdown";
}

// Repeated slashes make no difference, but nothing is normalized: "a/./b.md" and "a/b.md" have
// different components and count as two files.
bool paths_equal_by_component(const std::filesystem::path& a, const std::filesystem::path& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

std::string pair_error_text(const EditWindowError& error) {
  return i18n::localized_error_text(i18n::interface_language(), error);
}

}  // namespace

bool PairSteps::tab_is_markdown_file(uint64_t tab_id) const {
  if (host_.has_tab(tab_id)) {
    if (const auto* host = host_.tab_host(tab_id)) {
      const auto path = host_.document_path(*host);
      return !path || has_markdown_extension(*path);
    }
  }
  // The outer optional says whether the tab waits to be restored, the inner one whether it has a
  // saved path. A waiting tab without a path is untitled and counts as Markdown; a tab that is
  // neither live nor waiting does not.
  if (const auto pending = host_.pending_restore_path(tab_id)) {
    return !*pending || has_markdown_extension(**pending);
  }
  return false;
}

bool PairSteps::can_combine_tabs(uint64_t moved, uint64_t target) const {
  // 1.
  if (moved == target || host_.groups().empty()) return false;
  // 2. Only a single is a target.
  const auto target_group = group_containing(host_.groups(), target);
  if (!target_group || target_group->kind != Group::Kind::Single) return false;
  // 3.
  if (!tab_is_markdown_file(moved) || !tab_is_markdown_file(target)) return false;
  // 4. Not the same file twice.
  const auto* a = host_.tab_host(moved);
  const auto* b = host_.tab_host(target);
  // Two files can be compared only when both tabs have a host and a path, so two untitled
  // documents pass. A tab still to be restored passes too; `combine_tabs_side_by_side` asks again
  // from the start once it has loaded.
  if (a && b) {
    const auto pa = host_.document_path(*a);
    const auto pb = host_.document_path(*b);
    if (pa && pb && paths_equal_by_component(*pa, *pb)) return false;
  }
  return true;
}

std::optional<Group> PairSteps::active_pair() const {
  const auto active = host_.active_tab_id();
  if (!active) return std::nullopt;
  auto group = group_containing(host_.groups(), *active);
  if (!group || group->kind != Group::Kind::Pair) return std::nullopt;
  return group;
}

bool PairSteps::set_tabs_editor_mode(const std::vector<uint64_t>& tab_ids, std::uint8_t mode) {
  std::vector<std::pair<uint64_t, std::uint8_t>> changed;
  for (uint64_t id : tab_ids) {
    const auto current = host_.editor_mode(id);
    if (!current) return false;
    // A tab already in `mode` is not recorded in `changed`, so a rollback leaves it alone.
    if (*current == mode) continue;
    host::DocumentHost* host = host_.tab_host(id);
    if (!host) return false;
    if (auto arranged = host_.arrange_panes(*host, mode); !arranged) {
      // Both change or neither: the tabs switched so far go back, newest first.
      for (auto it = changed.rbegin(); it != changed.rend(); ++it) {
        host::DocumentHost* back = host_.tab_host(it->first);
        // The recorded mode follows the panes: it goes back only when the panes could be arranged
        // back, just as it is set below only after they took the new mode.
        if (back && host_.arrange_panes(*back, it->second)) host_.set_editor_mode(it->first, it->second);
      }
      services_.notice(framework::Notice::Secondary, pair_error_text(arranged.error()));
      return false;
    }
    changed.emplace_back(id, *current);
    host_.set_editor_mode(id, mode);
  }
  return true;
}

bool PairSteps::check_tabs_idle(const std::vector<uint64_t>& tab_ids) {
  std::vector<IdleCheckTab> idle;
  for (uint64_t id : host_.tab_ids()) {
    IdleCheckTab entry;
    entry.tab_id = id;
    entry.holds_live = true;  // hosts are not parked in this window
    idle.push_back(std::move(entry));
  }
  // The qualified name is needed because this method hides the free function of the same name. The
  // refusal arrives through the callback and becomes a notice.
  if (!comparison::check_tabs_idle(idle, tab_ids, [this](const EditWindowError& e) {
        services_.notice(framework::Notice::Secondary, pair_error_text(e));
      })) {
    services_.redraw();
    return false;
  }
  return true;
}

void PairSteps::combine_tabs_side_by_side(uint64_t moved, uint64_t target) {
  // 1.
  if (!host_.tab_operations_allowed() || !can_combine_tabs(moved, target)) return;
  const auto moved_group = group_containing(host_.groups(), moved);
  const auto target_group = group_containing(host_.groups(), target);
  if (!moved_group || !target_group) return;
  QPointer<QObject> alive(host_.owner());
  // The closure holds a bare `this`, so it must test `alive` before touching anything. It keeps
  // tab ids rather than groups, since the groups may have changed by the time it runs.
  auto again = [this, alive, moved, target] {
    if (alive) combine_tabs_side_by_side(moved, target);
  };
  // 2. Members still to be restored load first; the combine then runs from the start.
  std::vector<uint64_t> members{moved_group->left, target_group->left};
  if (moved_group->kind == Group::Kind::Pair) members.push_back(moved_group->right);
  if (host_.defer_until_group_restored(members, again)) return;
  // 3, 4. Pending input settles first; a composition or a busy host runs the combine again later.
  std::vector<uint64_t> settle{moved, target};
  const auto active = host_.active_tab_id();
  // The active tab settles as well, even when it is not part of the pair: its mode decides the
  // pair's mode next.
  if (active && *active != moved && *active != target) settle.push_back(*active);
  if (!host_.prepare_tabs_for_regroup(settle, again)) return;
  // 5. The pair is semantic unless the shown document is in source.
  const std::uint8_t mode = active && host_.editor_mode(*active) == 1 ? 1 : 0;
  if (!set_tabs_editor_mode({moved, target}, mode)) return;
  // 6.
  if (!check_tabs_idle({moved, target})) return;
  // 7. The pair takes the target's place.
  GroupList& groups = host_.groups();
  detach_tab(groups, moved);
  // Detaching `moved` can shift the entries after it, so the target's index is only valid when
  // looked up afterwards.
  const auto at = group_index(groups, target);
  if (!at) return;
  // The target goes left, the moved tab goes right and takes the focus, and the two share the
  // width equally.
  groups[*at] = Group{Group::Kind::Pair, target, moved, moved, 0.5f};
  // 8.
  for (uint64_t id : {moved, target}) host_.clear_preview(id);
  host_.activate_tab(moved);
  services_.redraw();
}

void PairSteps::ungroup_comparison(uint64_t tab_id, bool swap) {
  // 1.
  if (!host_.tab_operations_allowed()) return;
  const auto group = group_containing(host_.groups(), tab_id);
  if (!group || group->kind != Group::Kind::Pair) return;
  // 2.
  QPointer<QObject> alive(host_.owner());
  auto again = [this, alive, tab_id, swap] {
    if (alive) ungroup_comparison(tab_id, swap);
  };
  if (!host_.has_tab(group->left) || !host_.has_tab(group->right)) return;
  if (!host_.prepare_tabs_for_regroup({group->left, group->right}, again)) return;
  // `group` is a copy from the start of the step, so the position to write to is looked up in the
  // live list only now.
  const auto at = group_index(host_.groups(), tab_id);
  if (!at) return;
  // Focus is a tab id, not a side, so it travels with its document: left 4, right 7, focused 7
  // becomes left 7, right 4, focused 7.
  if (swap) {
    // 3. The documents change sides; the left pane keeps its width.
    host_.groups()[*at] = Group{Group::Kind::Pair, group->right, group->left, group->focused, group->ratio};
  } else {
    // 4. Only the focused member stays live while its pair is the shown one.
    if (const auto shown = active_pair(); shown && *shown == *group) {
      if (!check_tabs_idle({group->focused})) return;
    }
    GroupList& groups = host_.groups();
    // The left member overwrites the pair and the right one is inserted just behind it, so
    // neighbours keep their order: [4|7], [9] becomes [4], [7], [9].
    groups[*at] = Group::single(group->left);
    groups.insert(groups.begin() + static_cast<std::ptrdiff_t>(*at) + 1, Group::single(group->right));
  }
  // 5.
  host_.schedule_layout_save();
  services_.redraw();
}

void PairSteps::drag_comparison_divider(float pointer_x, bool left_held) {
  if (!divider_.divider_dragging) return;
  if (!left_held) {
    // 2. The first move after the button came up ends the drag; the layout is saved once.
    divider_.divider_dragging = false;
    host_.schedule_layout_save();
    services_.redraw();
    return;
  }
  // 1.1-1.3.
  const auto active = host_.active_tab_id();
  GroupList& groups = host_.groups();
  if (!active || groups.empty()) return;
  const auto group = group_containing(groups, *active);
  const auto bounds = divider_.pair_area_bounds;
  if (!group || group->kind != Group::Kind::Pair || !bounds) return;
  // 1.4. A zero-wide area counts as 1 px wide.
  const QRect area = *bounds;
  // With the area starting at 100 and 1000 wide, a pointer at 450 gives 0.35, and one at 150 gives
  // 0.05, raised to 0.2. Moves only redraw; saving waits for the end of the drag.
  const float ratio = std::clamp(
      (pointer_x - static_cast<float>(area.left())) / std::max(static_cast<float>(area.width()), 1.0f), 0.2f,
      0.8f);
  // 1.5.
  if (auto* entry = find_group_entry(groups, group->focused)) entry->ratio = ratio;
  services_.redraw();
}

void PairSteps::set_comparison_ratio(float ratio, bool save) {
  const auto pair = active_pair();
  if (!pair) return;
  if (auto* entry = find_group_entry(host_.groups(), pair->left)) {
    entry->ratio = std::clamp(ratio, 0.2f, 0.8f);
  }
  if (save) host_.schedule_layout_save();
  services_.redraw();
}

// Returns true when the key was used, also at a limit: Left at 0.21 asks for 0.19 and ends at 0.2.
// Without a shown pair every key is reported as unused.
bool PairSteps::on_divider_key(int key, bool shift) {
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

void PairSteps::switch_to_group(const ComparisonGroup& group) {
  if (!host_.tab_operations_allowed()) return;
  const uint64_t id = group.current_tab();
  std::vector<uint64_t> members{group.left};
  if (group.kind == ComparisonGroup::Kind::Pair) members.push_back(group.right);
  QPointer<QObject> weak(host_.owner());
  PairStepsHost& host = host_;
  // Capturing `host` by reference binds to the window's object, not to this local name, so it
  // stays usable after the return for as long as `weak` is set. The tab shown later is the one
  // that was current when the switch was asked for.
  if (host_.defer_until_group_restored(members, [weak, &host, id] {
        if (weak) host.activate_tab(id);
      })) {
    return;
  }
  host_.activate_tab(id);
}

}  // namespace kova::comparison
