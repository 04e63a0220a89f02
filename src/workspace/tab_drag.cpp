/*
 * Turns a press on a tab into a drag and carries out its drop: a new place or a pair in this
 * window, a move to another workspace window, or a window of its own. Each tick of the tracking
 * reaches on_tab_drag_move, which sets the drop marks and, on release, calls drop_dragged_tab or
 * move_tab_to_window. A move packs the documents into a handoff for the target's
 * accept_tab_handoff, and the source removes its tabs only once that was accepted. A drop or move
 * may be put off and run again from its start, so both first check that the group is still the
 * same.
 */
#include "workspace/workspace.h"

#include <QCursor>
#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <iostream>

#include "app/startup_hooks.h"
#include "framework/app.h"
#include "framework/executor.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "shell/tray.h"
#include "workspace/background.h"
#include "workspace/host_steps.h"
#include "workspace/tab_strip.h"

namespace kova::workspace {

namespace fs = std::filesystem;
using comparison::ComparisonGroup;
using comparison::TabDropKind;

namespace {

// The pointer moves this far (logical pixels) with the button held before a press is a drag.
constexpr double kDragStartDistance = 6.0;
// Clicks on tabs are ignored this long after a drag's last tick.
constexpr framework::Millis kDragHoldOff{250};

// Compares the kind and the tab ids only, and leaves `right` out for a Single. The drop and the
// move later ask for full equality.
bool same_shape(const ComparisonGroup& a, const ComparisonGroup& b) {
  if (a.kind != b.kind) return false;
  return a.kind == ComparisonGroup::Kind::Single ? a.left == b.left : a.left == b.left && a.right == b.right;
}

// The left tab comes first: a Pair of 3 and 5 gives {3, 5}, a Single of 3 gives {3}.
std::vector<uint64_t> members_of(const ComparisonGroup& g) {
  if (g.kind == ComparisonGroup::Kind::Pair) return {g.left, g.right};
  return {g.left};
}

// Null for no window and also for a window of this program that belongs to no open workspace, such
// as the settings.
Workspace* workspace_of(QWindow* window) {
  if (!window) return nullptr;
  for (const auto& ws : open_workspaces()) {
    if (ws && ws->window_handle() && ws->window_handle()->windowHandle() == window) return ws.data();
  }
  return nullptr;
}

// A window left (or opened) without anything of the user's closes without the close question.
void close_if_empty(QPointer<Workspace> ws) {
  // Posted, because move_tab_to_window also calls this for its own window while it is still
  // running. Emptiness is tested when the task runs, so a window that got a tab in the meantime
  // stays open.
  framework::foreground_executor().post([ws] {
    if (!ws || !ws->model().tabs.empty() || !ws->model().groups.empty()) return;
    ws->model().close_window_requested = true;
    (void)ws->window_close().request_close_window();
  });
}

}  // namespace

// Where one tick of a drag would drop.
struct DropPlace {
  // None covers a drag not yet started, a blocked tick and a window that takes no drop; a release
  // there does nothing. Outside means no window of this program lies under the pointer, and a
  // release there opens a new one.
  enum class Kind : uint8_t { None, Here, Other, Outside };
  Kind kind = Kind::None;
  QPointer<Workspace> window;  // Other
  std::optional<TabDropSlot> slot;
  std::optional<QPointF> at;  // in that window
  // The slot is left out on purpose: moving along the strip of one window is not a change of
  // place, so that window is not raised again.
  bool same_place(const DropPlace& o) const { return kind == o.kind && window == o.window; }
};

// The drag's own state, kept by its task between ticks.
struct TabDragState {
  ComparisonGroup group;
  // Set when one side of a pair is dragged alone; empty when the whole group moves.
  std::optional<uint64_t> member;
  bool may_combine = false;
  QPointF press;
  std::string label;
  bool started = false;
  // The place of the last tick, needed to clear the mark in a window the pointer has just left.
  DropPlace previous;
};

void Workspace::start_tab_drag(const ComparisonGroup& pressed, std::optional<uint64_t> member, QPointF at,
                               std::shared_ptr<PointerProbe> probe) {
  // 1.
  const auto current = comparison::group_containing(model_.groups, pressed.left);
  // The group is looked up again by its left tab, since the pressed copy may be older than the
  // list. If the tab was paired or split since, no drag starts.
  if (!current || !same_shape(*current, pressed)) return;
  // Only a pair has a side that can be dragged alone, and the member must be one of its two tabs.
  if (member && (current->kind != ComparisonGroup::Kind::Pair || !current->holds(*member))) return;
  // 2, 3.
  if (!tab_operations_allowed()) return;
  // Every tab of the group must be a markdown file, even when only the other side of the pair is
  // dragged.
  for (uint64_t id : members_of(*current)) {
    if (!pairs_->tab_is_markdown_file(id)) return;
  }
  // 4.
  std::vector<std::string> titles;
  for (uint64_t id : member ? std::vector<uint64_t>{*member} : members_of(*current)) {
    if (const auto* host = tab_entity_by_id(id)) titles.push_back(host->display_title());
  }
  auto state = std::make_shared<TabDragState>();
  state->group = *current;
  state->member = member;
  // Only a lone document can become half of a pair, so a whole pair is never offered a combining
  // slot.
  state->may_combine = member || current->kind == ComparisonGroup::Kind::Single;
  state->press = at;
  state->label = comparison_drag::drag_label(titles);
  // 5, 6. A new release record; storing the task drops an earlier drag's.
  QPointer<Workspace> weak(this);
  // The callback shares ownership of the state and so keeps it alive between ticks. It holds the
  // window weakly: once the window is gone, the next tick answers `over` and the tracking can end.
  start_tab_drag_tracking(std::move(probe), nullptr, [weak, state](const TabDragTick& tick) {
    if (!weak) return TabDragAnswer{.over = true};
    return weak->on_tab_drag_move(tick, *state);
  });
}

comparison_drag::StripGeometry Workspace::strip_geometry() const {
  comparison_drag::StripGeometry g;
  // A hidden or missing strip gives an empty geometry: no strip, no items.
  if (!tab_strip_ || !tab_strip_->isVisible() || !window()) return g;
  // The strip reports its bounds in its own coordinates; adding this origin brings them into
  // window coordinates, the same space as the drop point.
  const QPoint origin = tab_strip_->mapTo(window(), QPoint(0, 0));
  g.strip = QRectF(origin, QSizeF(tab_strip_->size()));
  g.visible = tab_strip_->viewport_bounds().translated(origin);
  const size_t n = tab_strip_->entries().size();
  for (size_t i = 0; i < n; ++i) g.items.push_back(tab_strip_->tab_bounds(i).translated(origin));
  return g;
}

std::optional<TabDropSlot> Workspace::tab_drop_index_at(QPointF at, bool may_combine) const {
  return comparison_drag::drop_slot_at(at, may_combine, model_.home_shown, model_.groups, strip_geometry(),
                                       [this](uint64_t id) { return pairs_->tab_is_markdown_file(id); });
}

Workspace::RemoteHit Workspace::remote_drop_hit(const DragPointer& pointer, bool may_combine) const {
  RemoteHit hit;
  // 1.
  if (!window_ || !pointer.window || window_->windowHandle() != pointer.window) return hit;
  // `over` without `takes` means the pointer is on this window but the window cannot accept a tab
  // just now, for example while files are still opening.
  hit.over = true;
  // 2.
  if (model_.window_removed || !tab_operations_allowed() || model_.restore_member || !model_.in_flight_opens.empty())
    return hit;
  // 3.
  hit.takes = true;
  // The screen point is mapped into this window, not the one the drag came from, so the slot and
  // the mark fit the strip they belong to.
  hit.at = QPointF(window()->mapFromGlobal(pointer.screen));
  hit.slot = tab_drop_index_at(*hit.at, may_combine);
  return hit;
}

// Runs in the window the drag started from, even while the pointer is over another one. Each tick
// finds the place afresh, clears and sets the marks, and last of all carries out the drop if the
// button came up.
TabDragAnswer Workspace::on_tab_drag_move(const TabDragTick& tick, TabDragState& state) {
  const auto now = framework::App::get().clock().now();
  // 1.
  const bool blocked = tick.cancel || !tab_operations_allowed();
  // 2.
  std::optional<QPointF> position;
  if (tick.pointer && window()) position = QPointF(window()->mapFromGlobal(tick.pointer->screen));
  // 3.
  const bool moved = position && std::hypot(position->x() - state.press.x(), position->y() - state.press.y()) >=
                                     kDragStartDistance;
  // A pointer 3 right and 4 down of the press has moved 5 and starts nothing; at 6 the drag
  // begins. The flag is not taken back, so returning to the press point does not turn the drag
  // into a click.
  if (moved && !blocked && (tick.button_down || tick.shared_pointer)) state.started = true;
  // 4.
  DropPlace place;
  if (state.started && !blocked && tick.pointer) {
    QWindow* under = tick.pointer->window;
    QWindow* mine = window_ ? window_->windowHandle() : nullptr;
    // Where other windows cannot be told (Wayland), a point inside this window is this window.
    const bool here_unseen = !under && QGuiApplication::platformName().startsWith("wayland") && position &&
                             window()->rect().contains(position->toPoint());
    if ((under && under == mine) || here_unseen) {
      place.kind = DropPlace::Kind::Here;
      if (position) place.slot = tab_drop_index_at(*position, state.may_combine);
      place.at = position;
    } else if (under) {
      if (Workspace* other = workspace_of(under); other && other != this) {
        // The other window judges for itself whether it takes the tab. If it does not, the place
        // stays None and a release over it changes nothing.
        const RemoteHit hit = other->remote_drop_hit(*tick.pointer, state.may_combine);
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
    // A tab cannot be paired with itself or with the partner it already has. Without a slot the
    // release does nothing.
    const ComparisonGroup dragged = state.member ? ComparisonGroup::single(*state.member) : state.group;
    if (dragged.holds(place.slot->target) || state.group.holds(place.slot->target)) place.slot.reset();
  }
  // 6.
  const bool button_up = !tick.button_down;
  // The mark in another window is cleared when the pointer leaves that window, when the button
  // comes up and when the drag is blocked. A window closed meanwhile has become null and is
  // skipped.
  if (state.previous.kind == DropPlace::Kind::Other && state.previous.window &&
      (!place.same_place(state.previous) || button_up || blocked)) {
    state.previous.window->update_tab_drag_target(std::nullopt, std::nullopt, {});
  }
  // 7.
  if (state.started) model_.tab_click_suppressed_until = now + kDragHoldOff;
  // False on the tick of the release, so the marks are cleared below before the drop itself
  // changes the tabs.
  const bool live = state.started && tick.button_down && !blocked;
  // 8.
  if (live && place.kind == DropPlace::Kind::Here) {
    update_tab_drag_target(place.slot, position, state.label);
  } else {
    // This also clears the mark here while the pointer is over another window, so only one window
    // shows a mark.
    update_tab_drag_target(std::nullopt, std::nullopt, {});
  }
  // 9.
  if (live && place.kind == DropPlace::Kind::Other && place.window) {
    place.window->update_tab_drag_target(place.slot, place.at, state.label);
  }
  // 10.
  TabDragAnswer answer;
  if (live && (place.kind == DropPlace::Kind::Here || place.kind == DropPlace::Kind::Other) &&
      !place.same_place(state.previous) && tick.pointer) {
    // Asked for only on the tick that enters a window; while the place stays the same, the answer
    // names none.
    answer.raise = tick.pointer->window;
  }
  state.previous = place;
  // 11.
  answer.over = button_up || blocked;
  if (button_up && !blocked && state.started) {
    // The groups may have changed during the drag, so the drop works on the current group and is
    // skipped if its shape is no longer the one picked up.
    const auto current = comparison::group_containing(model_.groups, state.group.left);
    if (current && same_shape(*current, state.group)) {
      switch (place.kind) {
        case DropPlace::Kind::Here:
          if (place.slot) drop_dragged_tab(*current, state.member, *place.slot);
          break;
        case DropPlace::Kind::Other:
          if (place.slot && place.window) move_tab_to_window(*current, state.member, place.window, *place.slot);
          break;
        case DropPlace::Kind::Outside:
          // A null target stands for a new window, where the tab is simply appended.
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

void Workspace::drop_dragged_tab(const ComparisonGroup& group, std::optional<uint64_t> member, TabDropSlot slot) {
  // 1.
  if (!tab_operations_allowed()) return;
  const auto current = comparison::group_containing(model_.groups, group.left);
  // Full equality matters most for a rerun: if the group was changed while the drop waited, the
  // old request is dropped, not applied to something else.
  if (!current || !(*current == group)) return;
  const std::vector<uint64_t> members = members_of(group);
  QPointer<Workspace> weak(this);
  auto again = [weak, group, member, slot] {
    if (weak) weak->drop_dragged_tab(group, member, slot);
  };
  // 2. A member still to be restored comes back first; the drop runs again then.
  if (defer_until_group_restored(members, again)) return;
  // 3.
  if (slot.kind == TabDropKind::Combine) {
    if (group.holds(slot.target)) return;
    // Without a member the dragged group is a Single, as may_combine allows nothing else, so its
    // left tab is the one to pair.
    pairs_->combine_tabs_side_by_side(member.value_or(group.left), slot.target);
    return;
  }
  // 4. A group dropped next to itself.
  if (!member && slot.kind != TabDropKind::Append && group.holds(slot.target)) return;
  // 5.
  for (uint64_t id : members) {
    // A tab whose document is not there cannot be regrouped, so the drop ends before anything is
    // changed.
    if (!tab_entity_by_id(id)) return;
  }
  if (!prepare_tabs_for_regroup(members, again)) return;
  // 6.
  comparison::GroupList copy = model_.groups;
  // Taking out and placing both work on a copy. If either fails, the return leaves the window's
  // own groups as they were.
  auto taken = comparison_drag::take_group(copy, group, member);
  if (!taken) return;
  // 7. A member dropped beside its own pair goes beside its former partner.
  if (member && (slot.kind == TabDropKind::Before || slot.kind == TabDropKind::After) && slot.target == *member) {
    // With a pair of 3 and 5, dragging 3 to just before 3 would aim at a tab already taken out of
    // the list. The target becomes 5, the side that stayed.
    slot.target = group.left == *member ? group.right : group.left;
  }
  // 8.
  if (!comparison_drag::place_dropped_group(copy, *taken, slot, language())) return;
  // 9.
  model_.groups = std::move(copy);
  // The tab's index has not changed, but its group may have, so it is activated again under the
  // new groups.
  if (!model_.home_shown && model_.active_tab < model_.tabs.size()) activate_tab_by_id(model_.tabs[model_.active_tab].tab_id);
  schedule_layout_save();
  model_.notify();
}

// ---- a move to another window ----

void Workspace::move_tab_to_window(const ComparisonGroup& group, std::optional<uint64_t> member,
                                   QPointer<Workspace> target, TabDropSlot slot) {
  // 1.
  if (!tab_operations_allowed()) return;
  const auto current = comparison::group_containing(model_.groups, group.left);
  if (!current || !(*current == group)) return;
  // 2.
  if (model_.restore_member || !model_.in_flight_opens.empty()) return;
  QPointer<Workspace> weak(this);
  // Noted now because `target` turns null by itself when its window closes. Without the flag, a
  // rerun would take a vanished target for a wish to open a new window.
  const bool to_new_window = !target;
  std::function<void()> again = [weak, group, member, target, slot, to_new_window] {
    // A target that went meanwhile leaves nothing to move to.
    if (weak && (to_new_window || target)) weak->move_tab_to_window(group, member, target, slot);
  };
  // 3.
  if (defer_until_group_restored(members_of(group), again)) return;
  // 4, 5.
  records::SavedLayout captured = capture_saved_layout();
  // The group's position before it is taken out; it later decides which group becomes active here.
  const size_t index = comparison::group_index(model_.groups, group.left).value_or(0);
  comparison::GroupList remaining = model_.groups;
  auto taken = comparison_drag::take_group(remaining, group, member);
  if (!taken) return;
  // Only what really moves: both tabs for a whole pair, one tab for a dragged side. The partner
  // that stays is neither settled nor handed over.
  const std::vector<uint64_t> moved = members_of(*taken);
  // 7 before 6: a saving document would only make the settlement wait, without a word.
  for (uint64_t id : moved) {
    const auto* host = tab_entity_by_id(id);
    if (host && host->session().saving) {
      set_notice_secondary(std::string(i18n::app_text(language(), "drag.waitSave")));
      model_.notify();
      return;
    }
  }
  // 6.
  if (!prepare_tabs_for_regroup(moved, again)) return;
  // 8. Everything the target needs is read here, while the documents are still this window's.
  TabHandoff handoff;
  handoff.moved = *taken;
  handoff.slot = slot;
  handoff.rerun = again;
  auto sessions = document_sessions();
  for (uint64_t id : moved) {
    const auto at = tab_with_id(id);
    if (!at || !model_.tabs[*at].host) return;
    host::DocumentHost& host = *model_.tabs[*at].host;
    auto doc = captured.documents.find(id);
    if (doc == captured.documents.end()) return;
    TabHandover h;
    h.tab_id = id;
    h.saved = doc->second;
    h.context = host.session().context;
    h.status = host.status();
    h.path = document_host_path(host);
    // Input not yet in the document counts as unsaved too, so the target knows to start its
    // auto-save for it.
    h.dirty = host.has_unsaved_input() || host.status().dirty;
    const std::string& document = h.context.document_id;
    // A change seen on disk travels with the document, with its deferred state, so the target
    // carries on from the same point.
    if (auto seen = model_.external_changes.find(document); seen != model_.external_changes.end()) {
      h.external_change = seen->second;
      h.external_change_deferred = model_.deferred_external_changes.count(document) > 0;
    }
    // The flag starts false and no one else holds it, so this read is never cancelled.
    const framework::CancelToken token(std::make_shared<std::atomic<bool>>(false));
    // The text around the reading position is read ahead for the target. The position is held
    // within the document: a saved byte of 900 in a text of 700 bytes reads at 700.
    auto window = sessions->locate_and_build(h.context, token, h.status.revision,
                                             std::min<uint64_t>(h.saved.byte, h.status.length), true, h.status.length);
    // The groups and tabs have not been touched yet, so a failed read needs only a notice and a
    // return.
    if (!window) {
      set_notice_secondary(error_text(window.error()));
      model_.notify();
      return;
    }
    h.window = std::move(*window);
    handoff.documents.push_back(std::move(h));
  }
  // 9. The active tab, when it moves, gives way to the group now in the moved one's place.
  std::optional<uint64_t> active = captured.active;
  if (active && taken->holds(*active)) {
    if (remaining.empty()) {
      active.reset();
    } else {
      // The group that slid into the old position takes over, or the last one if there is none:
      // with index 2 and two groups left, min(2, 1) picks index 1.
      active = remaining[std::min(index, remaining.size() - 1)].current_tab();
    }
  }
  // 10.
  if (!target) {
    const auto& open = kova::startup_hooks().open_window;
    // The opener reports only an error, not the window, so the new one is found as the workspace
    // missing from this earlier list.
    std::vector<QPointer<Workspace>> before = open_workspaces();
    std::optional<std::string> error = open ? open() : std::optional<std::string>("no window opener");
    if (!error) {
      for (const auto& ws : open_workspaces()) {
        if (ws && std::find(before.begin(), before.end(), ws) == before.end()) target = ws;
      }
      if (!target) error = "no window opened";
    }
    if (error) {
      set_notice_secondary(document_transitions::open_window_failed(*error));
      model_.notify();
      return;
    }
    // Remembered so that a refusal can close the window that was opened just for this move.
    handoff.new_window = true;
    // 11. Dragged out, the new window sits under the pointer.
    const auto now = framework::App::get().clock().now();
    // The click hold-off still runs only shortly after a drag's tick, which tells a tab dragged
    // out from a move started some other way. Such a window is left where it opened.
    if (model_.tab_click_suppressed_until && now < *model_.tab_click_suppressed_until && target->window_handle()) {
      // Near a screen's edge it stays whole inside that screen's work area.
      framework::Window* opened = target->window_handle();
      // With the pointer at (500, 300), the window's corner goes to (430, 285), before it is
      // fitted into the work area.
      const QRect under(QCursor::pos() - QPoint(70, 15), opened->size());
      opened->move(framework::fit_into_work_area(under, framework::work_area_at(QCursor::pos())).topLeft());
    }
  }
  // 12, 13.
  const HandoffResult result = target->accept_tab_handoff(handoff);
  // The target was given the rerun, which starts this move again from its first check, so nothing
  // is changed or shown here.
  if (result.outcome == HandoffOutcome::Deferred) return;
  if (result.outcome == HandoffOutcome::Refused) {
    if (handoff.new_window) close_if_empty(target);
    if (!result.message.empty()) {
      set_notice_secondary(render_message(LocalizedMessage::make("drag.failed").with_arg("error", result.message)));
    }
    model_.notify();
    return;
  }
  // 14. Committed here only now: the target holds the documents.
  model_.groups = std::move(remaining);
  // Each tab is looked up by its id because every erase shifts the positions of those behind it.
  for (uint64_t id : moved) {
    const auto at = tab_with_id(id);
    if (!at) continue;
    host::DocumentHost* host = model_.tabs[*at].host.get();
    if (host) {
      (void)model_.pending_transition.cancel_for(host);
      cancel_export_for(host);
      save_steps_.forget_external_change(host);
      // A queued save must not outlive its tab here. Entries whose host is already gone are
      // cleared out in the same pass.
      std::erase_if(model_.queued_saves, [host](const QueuedSave& q) { return !q.host || q.host.data() == host; });
      if (auto reset = host->reset_windows(false); !reset) set_notice_secondary(error_text(reset.error()));
    }
    model_.tabs.erase(model_.tabs.begin() + static_cast<std::ptrdiff_t>(*at));
  }
  find_bar_steps_.close();
  close_status_popups();
  // The erasures may have moved the active tab, so its index is found again by id; 0 stands in
  // when no tab is active.
  model_.active_tab = 0;
  if (active) {
    if (auto at = tab_with_id(*active)) model_.active_tab = *at;
  }
  // With nothing left, the window passes its waiting open requests to the target, saves its empty
  // layout and then asks to be closed.
  if (model_.tabs.empty() && model_.groups.empty()) {
    // Requests still waiting here open in the target.
    while (auto request = model_.open_queue.pop()) (void)target->enqueue_open_request(std::move(*request));
    target->process_open_queue();
    save_layout_now();
    model_.notify();
    close_if_empty(this);
    return;
  }
  if (active) {
    if (auto g = comparison::group_containing(model_.groups, *active)) switch_to_tab(*g);
  }
  save_layout_now();
  model_.notify();
}

// Runs in the target window. Until the sessions change owner in step 7, a refusal leaves the
// documents with the source, and a later failure hands them back. Only Accepted allows the source
// to remove its tabs.
HandoffResult Workspace::accept_tab_handoff(TabHandoff& handoff) {
  auto refuse = [this](std::string_view key) {
    return HandoffResult{HandoffOutcome::Refused, std::string(i18n::app_text(language(), key))};
  };
  // 1.
  if (model_.window_removed || !tab_operations_allowed() || model_.restore_member || !model_.in_flight_opens.empty() ||
      model_.pending_folder_open)
    return refuse("drag.busy");
  // 2. Paths compared component by component.
  for (const auto& doc : handoff.documents) {
    // A document without a path has no file that could already be open here.
    if (!doc.path) continue;
    for (const auto& tab : model_.tabs) {
      if (auto p = tab_document_path(tab.tab_id); p && *p == *doc.path) return refuse("drag.duplicate");
    }
    // Tabs still waiting to be restored count as open too; otherwise the same file would show up
    // twice once they come back.
    for (const auto& [id, saved] : model_.restore_pending) {
      if (saved.path && *saved.path == *doc.path) return refuse("drag.duplicate");
    }
  }
  // 3.
  const TabDropSlot slot = handoff.slot;
  const bool combine = slot.kind == TabDropKind::Combine;
  std::vector<uint64_t> affected;
  if (combine) {
    const auto g = comparison::group_containing(model_.groups, slot.target);
    // The target must stand alone and be a markdown file: a third tab cannot join a pair.
    if (!g || g->kind != ComparisonGroup::Kind::Single || g->left != slot.target || !pairs_->tab_is_markdown_file(slot.target))
      return refuse("drag.targetCombine");
    if (model_.restore_pending.count(slot.target)) {
      // The rerun is copied, because the handoff is a local of the calling move and is gone by the
      // time the restore ends.
      auto rerun = handoff.rerun;
      if (defer_until_group_restored({slot.target}, [rerun] {
            if (rerun) rerun();
          }))
        return {HandoffOutcome::Deferred, {}};
    }
    affected.push_back(slot.target);
  }
  // 4. The shown tab gives way: its pending input is settled first.
  if (!model_.home_shown && model_.active_tab < model_.tabs.size()) {
    // When the shown tab is also the combine target, it is already in the list and is not settled
    // twice.
    const uint64_t shown = model_.tabs[model_.active_tab].tab_id;
    if (std::find(affected.begin(), affected.end(), shown) == affected.end()) affected.push_back(shown);
  }
  if (!affected.empty() && !prepare_tabs_for_drop(affected, false, handoff.rerun)) return {HandoffOutcome::Deferred, {}};
  // 5.
  comparison::GroupList copy = model_.groups;
  // Placed in a copy before any session changes hands, so an impossible slot is refused while
  // there is still nothing to undo.
  auto placed = comparison_drag::place_dropped_group(copy, handoff.moved, slot, language());
  if (!placed) return {HandoffOutcome::Refused, placed.error()};
  // 6. A pair shows both sides in one mode: source when the target is in source, else semantic.
  std::optional<uint8_t> pair_mode;
  std::optional<uint8_t> target_mode_before;
  if (combine) {
    const auto at = tab_with_id(slot.target);
    if (!at) return refuse("drag.targetCombine");
    target_mode_before = model_.tabs[*at].editor_mode;
    // A target in mode 1 keeps it and the arriving tab follows. Any other mode gives 0, and a
    // target in mode 2, say, is switched before the handover.
    pair_mode = *target_mode_before == 1 ? 1 : 0;
    if (*pair_mode != *target_mode_before && !pairs_->set_tabs_editor_mode({slot.target}, *pair_mode)) return refuse("drag.mode");
  }
  // Every failure from here on must put the target tab's mode back, as it may have been switched
  // for a pair that is not made.
  auto restore_target_mode = [&] {
    if (target_mode_before && pair_mode && *target_mode_before != *pair_mode)
      (void)pairs_->set_tabs_editor_mode({slot.target}, *target_mode_before);
  };
  // 7. The sessions change owner: from here on the documents are this window's.
  auto sessions = document_sessions();
  std::vector<DocumentSessions::HandOver> moves;
  for (const auto& doc : handoff.documents) moves.push_back({doc.context, model_.label});
  if (auto handed = sessions->hand_over(moves); !handed) {
    restore_target_mode();
    return {HandoffOutcome::Refused, error_text(handed.error())};
  }
  // The new tabs are collected here first. If the second of two cannot be built, this window's
  // tabs and groups have not yet been changed.
  std::vector<WorkspaceTab> built;
  for (auto& doc : handoff.documents) {
    SessionContext ctx = doc.context;
    ctx.owner = model_.label;
    const uint8_t mode = pair_mode ? *pair_mode : static_cast<uint8_t>(doc.saved.mode);
    const host::Selection selection{doc.saved.selection.anchor_byte, doc.saved.selection.head_byte};
    std::optional<WorkspaceTab> tab;
    if (doc.window) tab = build_document_tab(ctx, doc.status, doc.path, nullptr, std::move(*doc.window), selection, mode);
    if (!tab) {
      // Nothing is lost: the documents go back to the window they came from.
      std::vector<DocumentSessions::HandOver> back;
      // The contexts in the handoff still name the source as owner. For the way back, each is
      // copied with this window as owner and the source as the receiver.
      for (const auto& d : handoff.documents) {
        SessionContext mine = d.context;
        mine.owner = model_.label;
        back.push_back({mine, d.context.owner});
      }
      (void)sessions->hand_over(back);
      restore_target_mode();
      // The reason comes from this window's primary notice. Without one the message is empty, and
      // the source then shows no failure text.
      std::string message = model_.notice_primary.value_or(std::string());
      return {HandoffOutcome::Refused, message};
    }
    // The tab keeps the id it had in the source, since the groups placed above refer to it by that
    // id.
    tab->tab_id = doc.tab_id;
    tab->render.created = framework::App::get().clock().now();
    tab->unsaved_at_open = doc.dirty;
    subscribe_tab(*tab);
    (void)host_steps::show_editor_surface(*tab->host);
    built.push_back(std::move(*tab));
  }
  // 8, 9.
  model_.groups = std::move(copy);
  for (size_t i = 0; i < built.size(); ++i) {
    WorkspaceTab& tab = built[i];
    mount_tab_area(tab);
    if (tab.panes) {
      const auto& saved = handoff.documents[i].saved;
      host_steps::restore_reading_position(*tab.host, *tab.panes, saved.byte, saved.fraction,
                                           host::Selection{saved.selection.anchor_byte, saved.selection.head_byte});
    }
    // Taken before the tab is moved into the model; the host itself stays where it is, so the
    // pointer remains good for the call below.
    host::DocumentHost* host = tab.host.get();
    const bool dirty = handoff.documents[i].dirty;
    // The check goes on here from the version the source window had seen.
    if (const auto& seen = handoff.documents[i].external_change) {
      const std::string& document = handoff.documents[i].context.document_id;
      model_.external_changes[document] = *seen;
      if (handoff.documents[i].external_change_deferred) model_.deferred_external_changes.insert(document);
    }
    model_.tabs.push_back(std::move(tab));
    // Started only after the tab is in the model, so that the host already belongs to a tab of
    // this window.
    if (dirty) save_steps_.schedule_auto_save(host);
  }
  if (combine) {
    if (auto at = tab_with_id(slot.target)) model_.tabs[*at].preview = false;
  }
  register_with_layout_store();
  activate_tab_by_id(placed->current_tab());
  if (window_handle() && !window_handle()->isActiveWindow()) show_and_focus();
  save_layout_now();
  model_.notify();
  return {HandoffOutcome::Accepted, {}};
}

// ---- the strip's clicks and the tray's queries ----

void Workspace::on_group_member_close(const ComparisonGroup& group) { close_group_member(group); }

TrayWindowInfo Workspace::window_info_for_tray() const {
  TrayWindowInfo info;
  // The handle is null while there is no window, so the tray's side has to expect that.
  info.handle = window_ ? window_->windowHandle() : nullptr;
  info.visible = window_is_visible();
  if (window_) {
    info.title = shell::Tray::window_title(*window_);
  } else {
    // No window to read the title of (it is being torn down).
    std::cerr << "[Tray] 读取窗口标题失败：window not found\n";
    info.title = "Kova";
  }
  return info;
}

// All three must hold: a window object, a platform window behind it, and that window being shown.
bool Workspace::window_is_visible() const { return window_ && window_->windowHandle() && window_->isVisible(); }

}  // namespace kova::workspace
