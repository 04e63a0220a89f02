// A window's tab layout in the layout store: capture, the deferred save, the closing window's
// saves, and the lazy restore of a saved layout, one group when it is shown.
#include "comparison/layout_restore.h"

#include <algorithm>

#include "comparison/layout_store.h"
#include "comparison/recovery_catalog.h"
#include "comparison/window_layout.h"
#include "common/path_form.h"
#include "framework/app.h"
#include "i18n/interface_texts.h"

namespace kova::comparison {

namespace fs = std::filesystem;
using records::SavedDocument;
using records::SavedLayout;

namespace {

std::string render_notice(const LocalizedMessage& message) {
  return i18n_message::render(message, i18n::interface_language());
}

}  // namespace

void register_with_layout_store(LayoutHost& window) {
  if (auto* store = framework::App::get().try_global<LayoutStore>())
    store->open[window.layout_state().layout_id] = window.layout_owner();
}

// Combines two sources, because a restored window holds tabs that are not open yet. The pending
// entries go in first and the live tabs overwrite them by id: with 10 and 11 pending and 11
// already a tab, 10 keeps its saved record and 11 gets the current one. Without the pending part,
// a save would lose every group not shown so far.
SavedLayout capture_saved_layout(LayoutHost& window) {
  const LayoutRestoreState& s = window.layout_state();
  SavedLayout layout;
  layout.id = s.layout_id;
  layout.documents = s.restore_pending;
  for (auto& [tab_id, doc] : window.saved_tabs()) layout.documents[tab_id] = std::move(doc);
  for (const auto& group : window.tab_groups()) layout.items.push_back(item_of(group));
  layout.active = window.active_tab_id();
  layout.folder = window.explorer_root();
  return layout;
}

// A running timer is left alone, not restarted, so steady changes cannot push the save back. The
// layout is captured when the timer fires, so changes made in the meantime are included.
void schedule_layout_save(LayoutHost& window) {
  LayoutRestoreState& s = window.layout_state();
  if (window.window_closing_or_dialog() || s.layout_save_task.active()) return;
  if (!window.layout_saves_allowed()) return;
  // The timer callback holds a plain pointer to the window, so it is used only after the weak
  // pointer shows that the owner still lives.
  QPointer<QObject> weak(window.layout_owner());
  LayoutHost* w = &window;
  s.layout_save_task = framework::after(kLayoutSaveDelay, window.layout_owner(), [weak, w] {
    if (weak) save_layout_now(*w);
  });
}

void save_layout_now(LayoutHost& window) {
  LayoutRestoreState& s = window.layout_state();
  // Stopped before the checks below, so a call that then declines to save has still dropped the
  // deferred one.
  s.layout_save_task.stop();
  if (window.window_closing_or_dialog() || s.restore_member) return;
  register_with_layout_store(window);
  // The file is written on the pool; a failure there is told to this window, if it still lives.
  QPointer<QObject> owner(window.layout_owner());
  LayoutHost* w = &window;
  auto failed = [owner, w](const LocalizedMessage& error) {
    if (!owner) return;
    w->services().notice(framework::Notice::Secondary, render_notice(error));
    w->services().redraw();
  };
  // An error returned here is known at once and ends the call; one from the later write arrives
  // through the callback instead.
  if (auto error = store_layouts({capture_saved_layout(window)}, failed)) {
    window.services().notice(framework::Notice::Secondary, *error);
    return;
  }
  window.services().redraw();
}

// Edits the copy already in the store instead of capturing afresh. The tabs go one by one, so a
// capture after the first of three had closed would hold only two documents.
void save_closed_window_layout(LayoutHost& window, uint64_t tab_id, const std::optional<fs::path>& path,
                               bool discard) {
  if (!window.window_closing_or_dialog() && !window.folder_open_closing_tabs()) return;
  auto* store = framework::App::get().try_global<LayoutStore>();
  if (!store) return;
  const uint64_t id = window.layout_state().layout_id;
  auto stored = std::find_if(store->book.windows.begin(), store->book.windows.end(),
                             [&](const SavedLayout& l) { return l.id == id; });
  if (stored == store->book.windows.end()) return;
  SavedLayout layout = *stored;
  if (auto doc = layout.documents.find(tab_id); doc != layout.documents.end()) {
    doc->second.path = path;
    // Clean, so that layouts_left_with_drafts does not take this document for work left by a
    // crash.
    doc->second.dirty = false;
    // An untitled document closed without saving leaves nothing to bring back.
    if (discard && !doc->second.path) {
      // Erasing the document can leave a group that names it, so the layout is normalised again
      // before it is stored.
      layout.documents.erase(doc);
      normalize(layout);
    }
  }
  if (auto error = store_layouts({layout})) {
    window.services().notice(framework::Notice::Secondary,
                             render_notice(LocalizedMessage::make("layout.saveFailed").with_arg("error", *error)));
    if (window.application_dialog_open()) window.give_up_application_dialog();
  }
}

bool may_restore_layout(const LayoutHost& window) { return window.window_idle_for_restore(); }

bool closed_layout_available() {
  const auto* store = framework::App::get().try_global<LayoutStore>();
  return store && latest_closed_layout(*store);
}

// The checks run before anything in the window changes, so each early return leaves its tabs,
// groups and folder as they were.
void restore_saved_layout(LayoutHost& window) {
  // 1.
  if (!may_restore_layout(window)) return;
  const auto* store = framework::App::get().try_global<LayoutStore>();
  // 2. The earlier generation's layouts are still coming in.
  if (store && store->legacy_pending) {
    window.services().notice(framework::Notice::Primary, render_notice(LocalizedMessage::make("layout.loading")));
    window.services().redraw();
    return;
  }
  // 3. The drafts decide how a dirty document comes back: the list must be ready.
  const RecoveryLookup ready = find_recovery_entry("");
  if (const auto* refusal = std::get_if<std::string>(&ready)) {
    window.services().notice(framework::Notice::Secondary, *refusal);
    window.services().redraw();
    return;
  }
  // 4.
  const SavedLayout* closed = store ? latest_closed_layout(*store) : nullptr;
  if (!closed) return;
  // The other windows a crash left come back beside this one: each with its own folder, and
  // their drafts are not left for the user to stumble on.
  std::vector<SavedLayout> others = layouts_left_with_drafts();
  const uint64_t taken = closed->id;
  // The newest closed layout may itself hold drafts and so be in this list too; left in, it would
  // open a second time in another window.
  std::erase_if(others, [taken](const SavedLayout& l) { return l.id == taken; });
  restore_folder_layout(window, *closed);
  // The first window that fails to open ends the loop. The list holds copies, so the layouts not
  // reached are still in the store.
  for (auto& layout : others) {
    if (!window.restore_in_new_window(std::move(layout))) break;
  }
}

// A layout counts when no window has it open and at least one of its documents is both dirty and
// has a draft. Dirty without a draft does not count, nor does a draft whose document was saved as
// clean.
std::vector<SavedLayout> layouts_left_with_drafts() {
  std::vector<SavedLayout> out;
  const auto* store = framework::App::get().try_global<LayoutStore>();
  if (!store) return out;
  for (const auto& layout : store->book.windows) {
    if (is_open_layout(*store, layout.id)) continue;
    const bool left = std::any_of(layout.documents.begin(), layout.documents.end(), [](const auto& entry) {
      if (!entry.second.dirty) return false;
      auto lookup = find_recovery_entry(entry.second.session);
      // Alternative 0 is a refusal text and alternative 1 an optional entry, so a draft exists
      // only when the second is present and not empty.
      const auto* found = std::get_if<1>(&lookup);
      return found && found->has_value();
    });
    if (left) out.push_back(layout);
  }
  return out;
}

// Installs the groups under new tab ids without opening their documents, then aims a restore at
// the active group. The saved ids serve only as keys for the translation; from the pending entries
// on, the window uses the new ones.
void restore_folder_layout(LayoutHost& window, SavedLayout layout) {
  LayoutRestoreState& s = window.layout_state();
  // 1, 2.
  normalize(layout);
  std::error_code ec;
  const bool folder_ok = layout.folder && fs::is_directory(*layout.folder, ec);
  // Decided before the home screen is left: with neither a usable folder nor a document, the
  // window stays as it is.
  if (!folder_ok && layout.documents.empty()) {
    if (layout.folder) {
      window.services().notice(framework::Notice::Secondary,
                               render_notice(LocalizedMessage::make("layout.folderUnavailable")));
      window.services().redraw();
    }
    return;
  }
  // 3. Fresh tab ids, in the order of the saved ones.
  std::map<uint64_t, uint64_t> ids;
  // The map is walked in ascending order, so the saved order carries over: if 3 and 7 are saved
  // and the next ids are 20 and 21, then 3 becomes 20 and 7 becomes 21.
  for (const auto& [old_id, doc] : layout.documents) ids[old_id] = window.new_tab_id();
  auto fresh = [&](uint64_t old_id) {
    auto it = ids.find(old_id);
    return it == ids.end() ? 0 : it->second;  // normalised: every member is a document
  };
  // 4. Out of the home screen.
  window.leave_home_for_layout();
  // 5. The groups at once, in strip order.
  GroupList& groups = window.tab_groups();
  groups.clear();
  for (const auto& item : layout.items) {
    auto group = group_of(item);
    group.left = fresh(group.left);
    if (group.kind == ComparisonGroup::Kind::Pair) {
      group.right = fresh(group.right);
      group.focused = fresh(group.focused);
    } else {
      group.focused = group.left;
    }
    groups.push_back(group);
  }
  // 6, 7, 8.
  if (auto* store = framework::App::get().try_global<LayoutStore>()) unregister_layout(*store, s.layout_id);
  // The window takes over the saved layout's id, so later saves go to that record. The old id is
  // unregistered before this line and the new one registered after it; in another order the store
  // would list the wrong layout as open.
  s.layout_id = layout.id;
  s.restore_pending.clear();
  s.restore_target.reset();
  s.parked_request = {};
  // Moves the documents out but leaves the keys of ids intact, which the lookup of the active tab
  // below still needs.
  for (auto& [old_id, doc] : layout.documents) s.restore_pending[ids.at(old_id)] = std::move(doc);
  register_with_layout_store(window);
  // 9.
  window.restore_explorer_root(folder_ok ? layout.folder : std::nullopt);
  // 10. The active group opens now; the others wait until they are shown.
  if (groups.empty()) {
    schedule_layout_save(window);
    window.services().redraw();
    return;
  }
  // Held as a copy, because the restore may detach members and change the group list while it
  // runs.
  std::optional<ComparisonGroup> start;
  if (layout.active && ids.count(*layout.active)) start = group_containing(groups, ids.at(*layout.active));
  if (!start) start = groups.front();
  if (!restore_layout_member(window, *start, RestoreMode::Activate)) schedule_layout_save(window);
  window.services().redraw();
}

namespace {

// Sets the restore target under a fresh activation number and advances it.
void start_target(LayoutHost& window, uint64_t tab_id, RestoreMode mode, std::optional<std::string> link_target,
                  framework::UniqueFunction<void()> request) {
  LayoutRestoreState& s = window.layout_state();
  // Replaces the earlier waiting step even when the new request is empty, so a step cannot run
  // after a restore it did not ask for.
  s.parked_request = std::move(request);
  window.clear_pending_open_error();
  // The raised number makes earlier activations stale. The target keeps the same number, and
  // apply_restored_group drops it once the window's number has moved on.
  const uint64_t generation = ++window.activation_generation();
  s.restore_target = RestoreTarget{tab_id, generation, mode, std::move(link_target)};
  apply_restored_group(window);
}

std::vector<uint64_t> members_of_group(const ComparisonGroup& group) {
  if (group.kind == ComparisonGroup::Kind::Pair) return {group.left, group.right};
  return {group.left};
}

std::string display_name_notice(const SavedDocument& doc) {
  auto message = LocalizedMessage::make("layout.restoreFailed");
  if (doc.path && !doc.path->filename().empty())
    return render_notice(std::move(message).with_arg("name", doc.path->filename().string()));
  return render_notice(std::move(message).with_localized_arg("name", "document.untitled"));
}

// A member with nothing to come back from leaves the window's groups; a restore aimed at it
// goes on with its partner, else with the first group.
void leave_layout(LayoutHost& window, uint64_t tab_id) {
  LayoutRestoreState& s = window.layout_state();
  GroupList& groups = window.tab_groups();
  s.restore_pending.erase(tab_id);
  // Looked up before detach_tab, which takes the tab out of its group and with it the link to the
  // partner.
  std::optional<uint64_t> partner;
  if (auto group = group_containing(groups, tab_id); group && group->kind == ComparisonGroup::Kind::Pair)
    partner = group->left == tab_id ? group->right : group->left;
  detach_tab(groups, tab_id);
  if (s.restore_target && s.restore_target->tab_id == tab_id) {
    s.parked_request = {};
    if (partner) {
      // The mode stays: for the pair 20 and 21 in close mode, losing 20 leaves a target that still
      // closes the group of 21.
      s.restore_target->tab_id = *partner;
    } else if (!groups.empty()) {
      s.restore_target->tab_id = groups.front().current_tab();
      // The first group is only a fallback, so a close meant for the departed group must not carry
      // over to it.
      s.restore_target->mode = RestoreMode::Activate;
    } else {
      s.restore_target.reset();
    }
  }
}

}  // namespace

// Aims at the group's current tab even when only its partner is pending, since
// apply_restored_group looks at both members. True means that a restore was started, not that the
// documents opened.
bool restore_layout_member(LayoutHost& window, const ComparisonGroup& group, RestoreMode mode) {
  LayoutRestoreState& s = window.layout_state();
  // 1.
  if (s.restore_pending.empty() || !first_pending_member(members_of_group(group), s.restore_pending)) return false;
  // 2.
  start_target(window, group.current_tab(), mode, std::nullopt, {});
  return true;
}

void begin_layout_restore(LayoutHost& window, uint64_t tab_id, std::optional<std::string> link_target) {
  start_target(window, tab_id, RestoreMode::Activate, std::move(link_target), {});
}

std::optional<std::pair<uint64_t, SavedDocument>> first_pending_member(
    const std::vector<uint64_t>& members, const std::map<uint64_t, SavedDocument>& pending) {
  // The order of members decides, not the order of ids: for members 21 and 20, both pending, the
  // result is 21.
  for (uint64_t id : members) {
    if (auto it = pending.find(id); it != pending.end()) return std::make_pair(id, it->second);
  }
  return std::nullopt;
}

// Takes one step per call and is called again by finish_restore_member. For a pair 20 and 21, both
// pending, the first call opens 20, the second opens 21, and the third finds the group complete
// and activates it. It does nothing while a member or another document is opening, so loads do not
// overlap.
void apply_restored_group(LayoutHost& window) {
  LayoutRestoreState& s = window.layout_state();
  // 1.
  if (s.restore_member || window.document_open_in_flight() || !s.restore_target) return;
  // 2. A newer activation came since.
  if (s.restore_target->generation != window.activation_generation()) {
    s.restore_target.reset();
    s.parked_request = {};
    return;
  }
  // 3.
  const auto group = group_containing(window.tab_groups(), s.restore_target->tab_id);
  if (!group) {
    s.restore_target.reset();
    return;
  }
  // 4.
  const auto pending = first_pending_member(members_of_group(*group), s.restore_pending);
  // 5. Complete: the waiting step, the close, or the activation.
  if (!pending) {
    RestoreTarget target = std::move(*s.restore_target);
    // Cleared before the final step runs, because that step may start a restore of its own;
    // clearing afterwards would wipe out the new target.
    s.restore_target.reset();
    // A waiting step takes precedence over both modes, so the tab is not activated here when one
    // is set.
    if (auto request = std::move(s.parked_request)) {
      s.parked_request = {};
      request();
    } else if (target.mode == RestoreMode::Close) {
      window.close_restored_group(*group);
    } else if (auto index = window.tab_with_id(target.tab_id)) {
      window.activate_restored_tab(*index, target.generation, target.link_target);
    }
    return;
  }
  // 6.
  const auto& [member, doc] = *pending;
  auto lookup = find_recovery_entry(doc.session);
  if (const auto* refusal = std::get_if<std::string>(&lookup)) {
    window.services().notice(framework::Notice::Secondary, *refusal);
    // The pending entry is kept, so showing the group again later starts a new attempt.
    s.restore_target.reset();
    if (window.application_dialog_open()) window.give_up_application_dialog();
    window.services().redraw();
    return;
  }
  auto& entry = std::get<1>(lookup);
  std::error_code ec;
  const bool file_gone = doc.path && !fs::is_regular_file(*doc.path, ec);
  // Without a draft there is nothing to show for a missing file, and a dirty document would come
  // back without its unsaved changes. A clean untitled document passes this test and is opened.
  if (!entry && (file_gone || doc.dirty)) {
    window.services().notice(framework::Notice::Secondary, display_name_notice(doc));
    finish_restore_member(window, member, false);
    return;
  }
  // When the open starts, the target stays set and finish_restore_member continues from there.
  // When it does not, the member is finished here as failed.
  if (!window.open_layout_member(doc, std::move(entry), member, s.restore_target->generation))
    finish_restore_member(window, member, false);
}

// Runs in turn with apply_restored_group. The two calls end because each round either removes a
// pending entry or, for a member that stays, drops the target.
void finish_restore_member(LayoutHost& window, uint64_t tab_id, bool opened) {
  LayoutRestoreState& s = window.layout_state();
  // 1, 2.
  s.restore_member.reset();
  if (opened) {
    s.restore_pending.erase(tab_id);
  } else if (auto it = s.restore_pending.find(tab_id); it != s.restore_pending.end()) {
    // 3. Something is left to come back from: the member stays, to be tried again.
    const SavedDocument& doc = it->second;
    std::error_code ec;
    bool stays = doc.path && fs::is_regular_file(*doc.path, ec);
    if (!stays) {
      auto lookup = find_recovery_entry(doc.session);
      const auto* found = std::get_if<1>(&lookup);
      stays = found && found->has_value();
    }
    if (stays) {
      // With the target still set, the next step would pick the same member again and fail in the
      // same way. The entry stays for a later request.
      s.restore_target.reset();
      s.parked_request = {};
      if (window.application_dialog_open()) window.give_up_application_dialog();
      window.services().redraw();
      return;
    }
    // 4. Nothing to come back from: it leaves the layout.
    s.parked_request = {};
    leave_layout(window, tab_id);
  }
  // 5.
  apply_restored_group(window);
  // With no group left there is nothing to activate, so the emptied layout is saved from here.
  if (window.tab_groups().empty()) schedule_layout_save(window);
  window.services().redraw();
}

// The pointer leads into the pending map and is valid only until that entry is erased, for
// instance when the member finishes opening.
const SavedDocument* restoring_document(const LayoutRestoreState& state, uint64_t tab_id) {
  auto it = state.restore_pending.find(tab_id);
  return it == state.restore_pending.end() ? nullptr : &it->second;
}

std::optional<uint64_t> is_restoring_path(const LayoutRestoreState& state, const fs::path& path) {
  // Untitled documents have no path and cannot match. The map is in id order, so of two entries
  // with the same path the smaller id is returned.
  for (const auto& [id, doc] : state.restore_pending) {
    if (doc.path && path_form::same(doc.path->string(), path.string())) return id;
  }
  return std::nullopt;
}

void rebase_restore_paths(LayoutRestoreState& state, const std::vector<std::pair<fs::path, fs::path>>& pairs) {
  for (auto& [id, doc] : state.restore_pending) {
    if (!doc.path) continue;
    // Only the path changes. The tab id and session stay, so a running target and the draft lookup
    // still find the entry.
    if (auto moved = path_form::rebased_by_pairs(doc.path->native(), pairs)) doc.path = fs::path(std::move(*moved));
  }
}

// True means that the request was taken over by a restore, so the caller should not open the file
// a second time.
bool continue_layout_restore(LayoutHost& window, const fs::path& path, std::optional<std::string> link_target) {
  const auto id = is_restoring_path(window.layout_state(), path);
  if (!id) return false;
  begin_layout_restore(window, *id, std::move(link_target));
  window.services().redraw();
  return true;
}

// ---- steps that wait for a restored group ----

bool defer_until_group_restored(LayoutHost& window, const std::vector<uint64_t>& tab_ids,
                                framework::UniqueFunction<void()> request) {
  const LayoutRestoreState& s = window.layout_state();
  std::optional<uint64_t> waiting;
  // Stops at the first tab that is both pending and in a group. Only that tab's group is restored
  // before the request runs, so tabs of another group may still be pending then.
  for (uint64_t id : tab_ids) {
    if (s.restore_pending.count(id) && group_containing(window.tab_groups(), id)) {
      waiting = id;
      break;
    }
  }
  // On false the request is neither run nor kept; the step is left to the caller.
  if (!waiting) return false;
  // One waiting step; an earlier one is dropped.
  start_target(window, *waiting, RestoreMode::Activate, std::nullopt, std::move(request));
  return true;
}

void drop_restore_entry(LayoutHost& window, uint64_t tab_id) {
  LayoutRestoreState& s = window.layout_state();
  // If the dropped member was the one opening, its mark is removed too, since it would otherwise
  // hold back later restores and saves. A target moved to the partner advances at the next
  // apply_restored_group call.
  if (s.restore_member == tab_id) s.restore_member.reset();
  leave_layout(window, tab_id);
}

// Passes a request that does nothing rather than an empty one. apply_restored_group runs a request
// in place of the activation, so the documents open and the shown tab stays; an empty request
// would let the tab be activated.
bool defer_until_group_restored(LayoutHost& window, uint64_t tab_id) {
  if (!window.layout_state().restore_pending.count(tab_id) || !group_containing(window.tab_groups(), tab_id))
    return false;
  // The group comes back where it stands; what is shown does not change.
  start_target(window, tab_id, RestoreMode::Activate, std::nullopt, [] {});
  return true;
}

}  // namespace kova::comparison
