/*
 * Follows a held tab from press to release and turns the release into a reorder, a pairing or a
 * move between windows. A press starts a task whose ticks decide where a drop would land and keep
 * the marker in whichever window is under the pointer. The release tick dispatches to a drop here
 * or to a move, which hands the documents to the target's `accept_tab_handoff`. Both work on a
 * copy of the groups and store it only once nothing can refuse any more. Steps that must wait get
 * a callback that runs the whole operation again, so each begins by checking its group afresh.
 */
#include "comparison/tab_drag.h"

#include <QCursor>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "app/startup_hooks.h"
#include "document_host/document_host.h"
#include "framework/app.h"
#include "framework/executor.h"
#include "framework/window.h"
#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"

namespace kova::comparison {

namespace {

// The pointer moves this far (logical pixels) with the button held before a press is a drag.
constexpr double kDragStartDistance = 6.0;
// Clicks on tabs are ignored this long after a drag's last tick.
constexpr framework::Millis kDragHoldOff{250};

// Compares kind and tab ids only, and for a single just `left`, so a change in another field of
// the group does not end a drag. The drop and the move compare with `==` instead.
bool same_shape(const ComparisonGroup& a, const ComparisonGroup& b) {
  if (a.kind != b.kind) return false;
  return a.kind == ComparisonGroup::Kind::Single ? a.left == b.left : a.left == b.left && a.right == b.right;
}

// Left comes first. A single gives one id, and its `right` is not read.
std::vector<uint64_t> group_members(const ComparisonGroup& g) {
  if (g.kind == ComparisonGroup::Kind::Pair) return {g.left, g.right};
  return {g.left};
}

std::string render_drag_notice(const LocalizedMessage& message) {
  return i18n_message::render(message, i18n::interface_language());
}

}  // namespace

// Where one tick of a drag would drop.
struct TabDrags::DropPlace {
  // None drops nothing; Here is the drag's own window; Other is a workspace window that takes the
  // drop; Outside opens a new window.
  enum class Kind : uint8_t { None, Here, Other, Outside };
  Kind kind = Kind::None;
  QPointer<TabDrags> window;  // Other
  std::optional<TabDropSlot> slot;
  std::optional<QPointF> at;  // in that window
  // Slot and point are left out: sliding along one strip stays the same place, while entering
  // another window is a new one.
  bool same_place(const DropPlace& o) const { return kind == o.kind && window == o.window; }
};

// The drag's own state, kept by its task between ticks.
struct TabDrags::DragProgress {
  // The group as it stood at the press. It is looked up again at release, because the strip may
  // have changed during the drag.
  ComparisonGroup group;
  std::optional<uint64_t> member;
  bool may_combine = false;
  QPointF press;
  std::string label;
  // Once set it stays set, so moving back to the press point does not turn the drag into a click
  // again.
  bool started = false;
  DropPlace previous;
};

TabDrags* TabDrags::drags_of(QWindow* window) const {
  if (!window) return nullptr;
  for (const auto& drags : host_.window_drags()) {
    if (drags && drags->host_.native_window() == window) return drags.data();
  }
  return nullptr;
}

// Posted rather than run at once, so the caller finishes before its window closes. Emptiness is
// tested when the post runs: a tab that arrived meanwhile keeps the window open.
void TabDrags::close_if_empty() {
  QPointer<TabDrags> weak(this);
  framework::foreground_executor().post([weak] {
    if (!weak || !weak->window_.tab_ids().empty() || !weak->window_.groups().empty()) return;
    weak->host_.close_empty_window();
  });
}

void TabDrags::start_tab_drag(const ComparisonGroup& pressed, std::optional<uint64_t> member, QPointF at,
                              std::shared_ptr<PointerProbe> probe) {
  // 1.
  const auto current = group_containing(window_.groups(), pressed.left);
  // The press reports what the strip had drawn, so the group is matched against the current list
  // first. From here on `*current` is used, not `pressed`.
  if (!current || !same_shape(*current, pressed)) return;
  if (member && (current->kind != ComparisonGroup::Kind::Pair || !current->holds(*member))) return;
  // 2, 3.
  if (!window_.tab_operations_allowed()) return;
  for (uint64_t id : group_members(*current)) {
    if (!pairs_.tab_is_markdown_file(id)) return;
  }
  // 4.
  std::vector<std::string> titles;
  for (uint64_t id : member ? std::vector<uint64_t>{*member} : group_members(*current)) {
    if (const auto* host = window_.tab_host(id)) titles.push_back(host->display_title());
  }
  auto progress = std::make_shared<DragProgress>();
  progress->group = *current;
  progress->member = member;
  // A pair has two sides, so a whole pair cannot be paired again. A single can, and so can one
  // member taken out of its pair.
  progress->may_combine = member || current->kind == ComparisonGroup::Kind::Single;
  progress->press = at;
  progress->label = comparison_drag::drag_label(titles);
  // 5, 6. A new release record; storing the task drops an earlier drag's.
  QPointer<TabDrags> weak(this);
  // The progress is shared with the closure, so what one tick learns is there for the next. When
  // the window's `TabDrags` has gone, the answer ends the task.
  start_tab_drag_tracking(std::move(probe), nullptr, [weak, progress](const TabDragTick& tick) {
    if (!weak) return TabDragAnswer{.over = true};
    return weak->on_tab_drag_move(tick, *progress);
  });
}

void TabDrags::start_tab_drag_tracking(std::shared_ptr<PointerProbe> probe, std::shared_ptr<TabDragRecord> record,
                                       TabDragTask::Continuation continuation) {
  if (!probe) probe = std::make_shared<ApplicationPointerProbe>();
  state_.tab_drag_record = record ? record : std::make_shared<TabDragRecord>();
  framework::App::get().set_global<ActiveTabDrag>(ActiveTabDrag{state_.tab_drag_record});
  QPointer<TabDrags> weak(this);
  // Held weakly so that the end callback can recognise its own record without keeping it alive.
  std::weak_ptr<TabDragRecord> started = state_.tab_drag_record;
  // Runs when tracking ends. The global slot is emptied only if it still holds this drag's record;
  // neither `owner_before` being true means both share one owner. A record that a later drag put
  // there is left alone.
  auto ended = [weak, started] {
    // An ended drag takes no more releases.
    if (auto* slot = framework::App::get().try_global<ActiveTabDrag>(); slot && !slot->record.owner_before(started) &&
                                                                       !started.owner_before(slot->record))
      slot->record.reset();
    if (!weak) return;
    // The task may still be on the stack: it goes once this tick is over.
    weak->state_.tab_drag_record.reset();
    // By the time this post runs a new drag may have stored its own task, so only a task that no
    // longer runs is destroyed.
    framework::foreground_executor().post([weak] {
      if (weak && weak->state_.tab_drag && !weak->state_.tab_drag->running()) weak->state_.tab_drag.reset();
    });
    weak->services_.redraw();
  };
  state_.tab_drag = TabDragTask::start(window_.owner(), std::move(probe), state_.tab_drag_record, std::move(continuation),
                                       std::move(ended));
}

void TabDrags::update_tab_drag_target(std::optional<TabDropSlot> target, std::optional<QPointF> pointer,
                                      std::string_view text) {
  if (!tab_drag_target_changes(state_.tab_drop_target, state_.tab_drag_pointer, target, pointer, text)) return;
  state_.tab_drop_target = target;
  if (pointer) {
    state_.tab_drag_pointer = TabDragPointer{*pointer, std::string(text)};
  } else {
    state_.tab_drag_pointer.reset();
  }
  services_.redraw();
}

std::optional<TabDropSlot> TabDrags::tab_drop_index_at(QPointF at, bool may_combine) const {
  return comparison_drag::drop_slot_at(at, may_combine, cells_.home_shown, window_.groups(),
                                       host_.strip_geometry(),
                                       [this](uint64_t id) { return pairs_.tab_is_markdown_file(id); });
}

TabDrags::RemoteHit TabDrags::remote_drop_hit(const DragPointer& pointer, bool may_combine) const {
  RemoteHit hit;
  // 1.
  QWindow* mine = host_.native_window();
  // The null tests matter: without them a missing native window and a missing pointer window would
  // compare equal and count as a hit.
  if (!mine || !pointer.window || mine != pointer.window) return hit;
  hit.over = true;
  // 2.
  if (cells_.window_removed || !window_.tab_operations_allowed() || host_.opening()) return hit;
  // 3.
  hit.takes = true;
  // Mapped again from the screen point, because the position the dragging window works with is in
  // its own coordinates.
  hit.at = QPointF(host_.top_level()->mapFromGlobal(pointer.screen));
  hit.slot = tab_drop_index_at(*hit.at, may_combine);
  return hit;
}

// Runs on the dragging window, whatever window the pointer is over. It works out the place, moves
// the markers, then drops if the button went up. The markers go first, so a release tick clears
// them before the groups change.
TabDragAnswer TabDrags::on_tab_drag_move(const TabDragTick& tick, DragProgress& state) {
  const auto now = framework::App::get().clock().now();
  QWidget* top = host_.top_level();
  // 1.
  const bool blocked = tick.cancel || !window_.tab_operations_allowed();
  // 2.
  std::optional<QPointF> position;
  if (tick.pointer && top) position = QPointF(top->mapFromGlobal(tick.pointer->screen));
  // 3.
  const bool moved = position && std::hypot(position->x() - state.press.x(), position->y() - state.press.y()) >=
                                     kDragStartDistance;
  // The distance is a straight line: from a press at (100, 10), (103, 14) is 5 away and still a
  // click, while (104, 15) is about 6.4 and starts the drag. With the button already up, a tick
  // starts one only if `shared_pointer` is set.
  if (moved && !blocked && (tick.button_down || tick.shared_pointer)) state.started = true;
  // 4.
  DropPlace place;
  if (state.started && !blocked && tick.pointer) {
    QWindow* under = tick.pointer->window;
    QWindow* mine = host_.native_window();
    // Where other windows cannot be told (Wayland), a point inside this window is this window.
    const bool here_unseen = !under && QGuiApplication::platformName().startsWith("wayland") && position &&
                             top->rect().contains(position->toPoint());
    if ((under && under == mine) || here_unseen) {
      place.kind = DropPlace::Kind::Here;
      if (position) place.slot = tab_drop_index_at(*position, state.may_combine);
      place.at = position;
    } else if (under) {
      if (TabDrags* other = drags_of(under); other && other != this) {
        const RemoteHit hit = other->remote_drop_hit(*tick.pointer, state.may_combine);
        // A workspace window that is busy leaves the place at None, so a release over it does
        // nothing instead of opening a new window.
        if (hit.over && hit.takes) {
          place.kind = DropPlace::Kind::Other;
          place.window = other;
          place.slot = hit.slot;
          place.at = hit.at;
        }
      }
      // A window of this program that is no workspace (settings, a prompt) takes no drop.
    } else {
      place.kind = DropPlace::Kind::Outside;
    }
  }
  // 5.
  if (place.slot && place.slot->kind == TabDropKind::Combine) {
    // A tab cannot be paired with itself or with a tab of the group it came from. Without a slot,
    // a release over this window or another one leaves everything as it is.
    const ComparisonGroup dragged = state.member ? ComparisonGroup::single(*state.member) : state.group;
    if (dragged.holds(place.slot->target) || state.group.holds(place.slot->target)) place.slot.reset();
  }
  // 6.
  const bool button_up = !tick.button_down;
  // The marker was stored in the other window's state, so that window must be told to clear it
  // when the pointer leaves, the button goes up or the drag is blocked.
  if (state.previous.kind == DropPlace::Kind::Other && state.previous.window &&
      (!place.same_place(state.previous) || button_up || blocked)) {
    state.previous.window->update_tab_drag_target(std::nullopt, std::nullopt, {});
  }
  // 7.
  if (state.started) cells_.tab_click_hold = now + kDragHoldOff;
  const bool live = state.started && tick.button_down && !blocked;
  // 8.
  if (live && place.kind == DropPlace::Kind::Here) {
    // The slot may be none here: the label still follows the pointer, with no landing place
    // stored.
    update_tab_drag_target(place.slot, position, state.label);
  } else {
    update_tab_drag_target(std::nullopt, std::nullopt, {});
  }
  // 9.
  if (live && place.kind == DropPlace::Kind::Other && place.window) {
    place.window->update_tab_drag_target(place.slot, place.at, state.label);
  }
  // 10.
  TabDragAnswer answer;
  // Asked for only on entering a window. Staying in it gives the same place as the previous tick,
  // so the window is not raised again and again.
  if (live && (place.kind == DropPlace::Kind::Here || place.kind == DropPlace::Kind::Other) &&
      !place.same_place(state.previous) && tick.pointer) {
    answer.raise = tick.pointer->window;
  }
  state.previous = place;
  // 11.
  answer.over = button_up || blocked;
  // A release without a started drag is a plain click and drops nothing, and so does a blocked
  // tick.
  if (button_up && !blocked && state.started) {
    const auto current = group_containing(window_.groups(), state.group.left);
    // `*current` is passed on instead of the copy from the press, because the drop and the move
    // require equality with the group in the list.
    if (current && same_shape(*current, state.group)) {
      switch (place.kind) {
        case DropPlace::Kind::Here:
          if (place.slot) drop_dragged_tab(*current, state.member, *place.slot);
          break;
        case DropPlace::Kind::Other:
          // The window is tested because a null target means a new window: if the target closed
          // during the tick, the tab would otherwise be moved out into one.
          if (place.slot && place.window) move_tab_to_window(*current, state.member, place.window, *place.slot);
          break;
        case DropPlace::Kind::Outside:
          move_tab_to_window(*current, state.member, nullptr, TabDropSlot::append());
          break;
        case DropPlace::Kind::None:
          break;
      }
    }
  }
  return answer;
}

// ---- a drop in this window ----

void TabDrags::drop_dragged_tab(const ComparisonGroup& group, std::optional<uint64_t> member, TabDropSlot slot) {
  // 1.
  if (!window_.tab_operations_allowed()) return;
  const auto current = group_containing(window_.groups(), group.left);
  if (!current || !(*current == group)) return;
  const std::vector<uint64_t> members = group_members(group);
  QPointer<TabDrags> weak(this);
  // Runs the drop from its first check, so a group that changed during the wait ends it there.
  auto again = [weak, group, member, slot] {
    if (weak) weak->drop_dragged_tab(group, member, slot);
  };
  // 2. A member still to be restored comes back first; the drop runs again then.
  if (window_.defer_until_group_restored(members, again)) return;
  // 3.
  if (slot.kind == TabDropKind::Combine) {
    if (group.holds(slot.target)) return;
    // Without a member the group is a single, since `may_combine` keeps whole pairs from getting a
    // Combine slot during a drag; its `left` is the tab.
    pairs_.combine_tabs_side_by_side(member.value_or(group.left), slot.target);
    return;
  }
  // 4. A group dropped next to itself.
  if (!member && slot.kind != TabDropKind::Append && group.holds(slot.target)) return;
  // 5.
  for (uint64_t id : members) {
    if (!window_.tab_host(id)) return;
  }
  if (!window_.prepare_tabs_for_regroup(members, again)) return;
  // 6.
  GroupList copy = window_.groups();
  auto taken = comparison_drag::take_group(copy, group, member);
  if (!taken) return;
  // 7. A member dropped beside its own pair goes beside its former partner.
  if (member && (slot.kind == TabDropKind::Before || slot.kind == TabDropKind::After) && slot.target == *member) {
    // With pair 4 and 7, dropping 4 before 4 becomes before 7, as 4 itself has just been taken out
    // of the copy.
    slot.target = group.left == *member ? group.right : group.left;
  }
  // 8.
  if (!comparison_drag::place_dropped_group(copy, *taken, slot, host_.language())) return;
  // 9.
  window_.groups() = std::move(copy);
  // The active id stays the same, but its group may have been split or moved, so it is activated
  // again under the new list.
  if (const auto active = window_.active_tab_id()) window_.activate_tab(*active);
  window_.schedule_layout_save();
  services_.redraw();
}

// ---- a move to another window ----

void TabDrags::move_tab_to_window(const ComparisonGroup& group, std::optional<uint64_t> member,
                                  QPointer<TabDrags> target, TabDropSlot slot) {
  // 1.
  if (!window_.tab_operations_allowed()) return;
  const auto current = group_containing(window_.groups(), group.left);
  if (!current || !(*current == group)) return;
  // 2.
  if (host_.opening()) return;
  QPointer<TabDrags> weak(this);
  // Remembered as a flag because a `QPointer` also turns null when its window is destroyed. On a
  // rerun, null alone could not tell a requested new window from a lost target.
  const bool to_new_window = !target;
  std::function<void()> again = [weak, group, member, target, slot, to_new_window] {
    // A target that went meanwhile leaves nothing to move to.
    if (weak && (to_new_window || target)) weak->move_tab_to_window(group, member, target, slot);
  };
  // 3.
  if (window_.defer_until_group_restored(group_members(group), again)) return;
  // 4, 5.
  records::SavedLayout captured = host_.capture_saved_layout();
  // Read before the group is taken out, as step 9 needs the place it had.
  const size_t index = group_index(window_.groups(), group.left).value_or(0);
  GroupList remaining = window_.groups();
  auto taken = comparison_drag::take_group(remaining, group, member);
  if (!taken) return;
  const std::vector<uint64_t> moved = group_members(*taken);
  // 7 before 6: a saving document would only make the settlement wait, without a word.
  for (uint64_t id : moved) {
    const auto* host = window_.tab_host(id);
    if (host && host->session().saving) {
      services_.notice(framework::Notice::Secondary,
                       std::string(i18n::app_text(host_.language(), "drag.waitSave")));
      services_.redraw();
      return;
    }
  }
  // 6.
  if (!window_.prepare_tabs_for_regroup(moved, again)) return;
  // 8. Everything the target needs is read here, while the documents are still this window's.
  TabHandoff handoff;
  handoff.moved = *taken;
  handoff.slot = slot;
  handoff.rerun = again;
  // Reads the documents without changing this window's groups, so any return up to step 14 leaves
  // the tabs here.
  handoff.documents = host_.hand_over(moved, captured);
  if (!handoff.documents) return;
  // 9. The active tab, when it moves, gives way to the group now in the moved one's place.
  std::optional<uint64_t> active = captured.active;
  if (active && taken->holds(*active)) {
    if (remaining.empty()) {
      active.reset();
    } else {
      // With singles 1, 2, 3, moving active 2 (index 1) gives 3, now at index 1. Moving active 3
      // (index 2) is capped to the last index, 1, and gives 2.
      active = remaining[std::min(index, remaining.size() - 1)].current_tab();
    }
  }
  // 10.
  if (!target) {
    // 11. Dragged out (a drag ticked within the hold-off), the new window opens under the
    // pointer; the tab menu's move opens it where a new window goes. The hold-off is read
    // before the window is built: building it can take longer than the hold-off lasts.
    const auto now = framework::App::get().clock().now();
    const auto& held = cells_.tab_click_hold;
    const bool dropped = held && now < *held;
    const auto& hooks = kova::startup_hooks();
    // The opener reports only an error, not the window, so the new one is found by comparing the
    // window list before and after.
    std::vector<QPointer<TabDrags>> before = host_.window_drags();
    std::optional<LocalizedMessage> error;
    if (dropped && hooks.open_window_at) error = hooks.open_window_at(QCursor::pos() - QPoint(70, 15));
    else if (hooks.open_window) error = hooks.open_window();
    else error = LocalizedMessage::raw("no window opener");
    if (!error) {
      for (const auto& drags : host_.window_drags()) {
        if (drags && std::find(before.begin(), before.end(), drags) == before.end()) target = drags;
      }
      if (!target) error = LocalizedMessage::raw("no window opened");
    }
    if (error) {
      host_.window_open_failed(*error);
      services_.redraw();
      return;
    }
    handoff.new_window = true;
    // A window manager may have placed it on its own way: it moves under the pointer again.
    if (dropped && target->host_.frame_window()) {
      framework::Window* opened = target->host_.frame_window();
      // The pointer is read again, since it may have moved while the window was built. At (500,
      // 300) the wanted corner is (430, 285), unless fitting into the work area shifts it.
      const QRect under(QCursor::pos() - QPoint(70, 15), opened->size());
      const QPoint want = framework::fit_into_work_area(under, framework::work_area_at(QCursor::pos())).topLeft();
      if (opened->pos() != want) opened->move(want);
    }
  }
  // 12, 13.
  const HandoffResult result = target->accept_tab_handoff(handoff);
  // Nothing has changed here; the target holds `rerun`, which starts the move again from its first
  // check.
  if (result.outcome == HandoffOutcome::Deferred) return;
  if (result.outcome == HandoffOutcome::Refused) {
    // A window opened just for this move would be left with nothing in it.
    if (handoff.new_window) target->close_if_empty();
    if (!result.message.empty()) {
      services_.notice(framework::Notice::Secondary,
                       render_drag_notice(LocalizedMessage::make("drag.failed").with_arg("error", result.message)));
    }
    services_.redraw();
    return;
  }
  // 14. Committed here only now: the target holds the documents.
  window_.groups() = std::move(remaining);
  // Runs after the group list is replaced and only for an accepted handoff, so the documents are
  // not dropped before the target has them.
  host_.release_tabs(moved, active);
  if (window_.tab_ids().empty() && window_.groups().empty()) {
    // Requests still waiting here open in the target.
    host_.pass_open_requests(target->window_.owner());
    host_.save_layout_now();
    services_.redraw();
    close_if_empty();
    return;
  }
  if (active) {
    if (auto g = group_containing(window_.groups(), *active)) host_.switch_to_tab(*g);
  }
  host_.save_layout_now();
  services_.redraw();
}

// Everything that can refuse or wait comes before `adopt`, and the placing is done on a copy. The
// one earlier change, the target tab's mode, is put back if `adopt` refuses.
HandoffResult TabDrags::accept_tab_handoff(TabHandoff& handoff) {
  auto refuse = [this](std::string_view key) {
    return HandoffResult{HandoffOutcome::Refused, std::string(i18n::app_text(host_.language(), key))};
  };
  // 1.
  if (cells_.window_removed || !window_.tab_operations_allowed() || host_.opening() ||
      host_.folder_open_pending())
    return refuse("drag.busy");
  // 2. Paths compared component by component.
  for (const auto& path : handoff.documents->paths()) {
    // Keeps one file from being open in two tabs at once. An untitled document has no path and is
    // skipped.
    if (path && host_.shows_path(*path)) return refuse("drag.duplicate");
  }
  // 3.
  const TabDropSlot slot = handoff.slot;
  const bool combine = slot.kind == TabDropKind::Combine;
  std::vector<uint64_t> affected;
  if (combine) {
    const auto g = group_containing(window_.groups(), slot.target);
    // Checked again on this side, as the strip may have changed since the slot was worked out,
    // above all when the move is a rerun.
    if (!g || g->kind != ComparisonGroup::Kind::Single || g->left != slot.target || !pairs_.tab_is_markdown_file(slot.target))
      return refuse("drag.targetCombine");
    if (window_.pending_restore_path(slot.target)) {
      auto rerun = handoff.rerun;
      if (window_.defer_until_group_restored({slot.target}, [rerun] {
            if (rerun) rerun();
          }))
        return {HandoffOutcome::Deferred, {}};
    }
    affected.push_back(slot.target);
  }
  // 4. The shown tab gives way: its pending input is settled first.
  if (const auto shown = window_.active_tab_id()) {
    // When the active tab is also the Combine target it is already listed, and is not added twice.
    if (std::find(affected.begin(), affected.end(), *shown) == affected.end()) affected.push_back(*shown);
  }
  if (!affected.empty() && !host_.prepare_tabs_for_drop(affected, handoff.rerun)) return {HandoffOutcome::Deferred, {}};
  // 5.
  GroupList copy = window_.groups();
  auto placed = comparison_drag::place_dropped_group(copy, handoff.moved, slot, host_.language());
  if (!placed) return {HandoffOutcome::Refused, placed.error()};
  // 6. A pair shows both sides in one mode: source when the target is in source, else semantic.
  std::optional<uint8_t> pair_mode;
  std::optional<uint8_t> target_mode_before;
  if (combine) {
    target_mode_before = window_.editor_mode(slot.target);
    if (!target_mode_before) return refuse("drag.targetCombine");
    // Mode 1 stays 1 and every other value becomes 0, so a target in mode 2 would be switched to 0
    // while one in mode 0 needs no change.
    pair_mode = *target_mode_before == 1 ? 1 : 0;
    if (*pair_mode != *target_mode_before && !pairs_.set_tabs_editor_mode({slot.target}, *pair_mode))
      return refuse("drag.mode");
  }
  // 7-9. The sessions change owner: from here on the documents are this window's.
  if (auto refused = host_.adopt(*handoff.documents, pair_mode, std::move(copy))) {
    // Only a mode that was really changed is set back, so a refused move leaves the target tab as
    // it was.
    if (target_mode_before && pair_mode && *target_mode_before != *pair_mode)
      (void)pairs_.set_tabs_editor_mode({slot.target}, *target_mode_before);
    return {HandoffOutcome::Refused, *refused};
  }
  if (combine) window_.clear_preview(slot.target);
  host_.register_with_layout_store();
  window_.activate_tab(placed->current_tab());
  host_.come_forward();
  host_.save_layout_now();
  services_.redraw();
  return {HandoffOutcome::Accepted, {}};
}

}  // namespace kova::comparison
