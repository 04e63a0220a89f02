// A window's tab layout in the layout store: capture, the deferred save, the closing window's
// saves, and the restore of a saved layout member after member.
#include "comparison/layout_restore.h"

#include <algorithm>

#include "comparison/layout_store.h"
#include "comparison/recovery_catalog.h"
#include "comparison/window_layout.h"
#include "common/path_form.h"
#include "framework/app.h"
#include "i18n/toolbar_i18n.h"

namespace kova::comparison {

namespace fs = std::filesystem;
using records::SavedDocument;
using records::SavedLayout;

namespace {

std::string render_notice(const LocalizedMessage& message) {
  return i18n_message::render(message, toolbar_i18n::interface_language());
}

}  // namespace

void register_with_layout_store(LayoutHost& window) {
  if (auto* store = framework::App::get().try_global<LayoutStore>())
    store->open[window.layout_state().layout_id] = window.layout_owner();
}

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

void schedule_layout_save(LayoutHost& window) {
  LayoutRestoreState& s = window.layout_state();
  if (window.window_closing_or_dialog() || s.layout_save_task.active()) return;
  if (!window.layout_saves_allowed()) return;
  QPointer<QObject> weak(window.layout_owner());
  LayoutHost* w = &window;
  s.layout_save_task = framework::after(kLayoutSaveDelay, window.layout_owner(), [weak, w] {
    if (weak) save_layout_now(*w);
  });
}

void save_layout_now(LayoutHost& window) {
  LayoutRestoreState& s = window.layout_state();
  s.layout_save_task.stop();
  if (window.window_closing_or_dialog() || s.restore_member) return;
  register_with_layout_store(window);
  if (auto error = store_layouts({capture_saved_layout(window)})) {
    window.set_notice_secondary(*error);
    return;
  }
  window.redraw();
}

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
    doc->second.dirty = false;
    // An untitled document closed without saving leaves nothing to bring back.
    if (discard && !doc->second.path) {
      layout.documents.erase(doc);
      normalize(layout);
    }
  }
  if (auto error = store_layouts({layout})) {
    window.set_notice_secondary(render_notice(LocalizedMessage::make("layout.saveFailed").with_arg("error", *error)));
    if (window.application_dialog_open()) window.give_up_application_dialog();
  }
}

bool may_restore_layout(const LayoutHost& window) {
  return window.window_idle_for_restore() && window.layout_state().restore_queue.empty();
}

bool closed_layout_available() {
  const auto* store = framework::App::get().try_global<LayoutStore>();
  return store && latest_closed_layout(*store);
}

void restore_saved_layout(LayoutHost& window) {
  if (!may_restore_layout(window)) return;
  // The drafts decide how a dirty document comes back: the list must be ready.
  const RecoveryLookup ready = find_recovery_entry("");
  if (const auto* refusal = std::get_if<std::string>(&ready)) {
    window.set_notice_secondary(*refusal);
    return;
  }
  const auto* store = framework::App::get().try_global<LayoutStore>();
  const SavedLayout* closed = store ? latest_closed_layout(*store) : nullptr;
  if (closed) restore_folder_layout(window, *closed);
}

void restore_folder_layout(LayoutHost& window, SavedLayout layout) {
  LayoutRestoreState& s = window.layout_state();
  // 1, 2.
  normalize(layout);
  std::error_code ec;
  const bool folder_ok = layout.folder && fs::is_directory(*layout.folder, ec);
  if (!folder_ok && layout.documents.empty()) {
    if (layout.folder) window.set_notice_secondary(render_notice(LocalizedMessage::make("layout.folderUnavailable")));
    return;
  }
  // 3. Fresh tab ids, in the order of the saved ones.
  std::map<uint64_t, uint64_t> ids;
  for (const auto& [old_id, doc] : layout.documents) ids[old_id] = window.new_tab_id();
  // 4. Out of the home screen.
  window.leave_home_for_layout();
  // 6, 7, 8.
  if (auto* store = framework::App::get().try_global<LayoutStore>()) store->open.erase(s.layout_id);
  s.layout_id = layout.id;
  s.restore_pending.clear();
  for (auto& [old_id, doc] : layout.documents) s.restore_pending[ids.at(old_id)] = std::move(doc);
  register_with_layout_store(window);
  // 9.
  window.restore_explorer_root(folder_ok ? layout.folder : std::nullopt);
  // 5, 10. The groups come back as their members load, in strip order; the active one last.
  s.restore_items.clear();
  for (const auto& item : layout.items) {
    auto group = group_of(item);
    group.left = ids.at(group.left);
    if (group.kind == ComparisonGroup::Kind::Pair) {
      group.right = ids.at(group.right);
      group.focused = ids.at(group.focused);
    } else {
      group.focused = group.left;
    }
    s.restore_items.push_back(item_of(group));
    for (uint64_t id : members_of(item_of(group))) s.restore_queue.push_back(id);
  }
  s.restore_active =
      layout.active ? std::optional<uint64_t>(ids.count(*layout.active) ? ids.at(*layout.active) : 0) : std::nullopt;
  s.restore_generation = ++window.activation_generation();
  if (s.restore_queue.empty()) schedule_layout_save(window);
  window.redraw();
  open_next_restore_member(window);
}

void open_next_restore_member(LayoutHost& window) {
  LayoutRestoreState& s = window.layout_state();
  while (!s.restore_queue.empty() && !s.restore_member) {
    const uint64_t id = s.restore_queue.front();
    s.restore_queue.pop_front();
    auto pending = s.restore_pending.find(id);
    if (pending == s.restore_pending.end()) continue;
    const SavedDocument& doc = pending->second;
    auto lookup = find_recovery_entry(doc.session);
    if (auto* refusal = std::get_if<std::string>(&lookup)) {
      s.restore_queue.clear();
      window.set_notice_secondary(*refusal);
      return;
    }
    auto& entry = std::get<1>(lookup);
    std::error_code ec;
    const bool file_gone = doc.path && !fs::is_regular_file(*doc.path, ec);
    if (!entry && (file_gone || doc.dirty)) {
      auto message = LocalizedMessage::make("layout.restoreFailed");
      window.set_notice_secondary(
          render_notice(doc.path ? std::move(message).with_arg("name", doc.path->filename().string())
                                 : std::move(message).with_localized_arg("name", "document.untitled")));
      s.restore_pending.erase(pending);
      continue;
    }
    window.open_layout_member(doc, std::move(entry), id, s.restore_generation);
    if (!s.restore_member) s.restore_pending.erase(id);  // refused before it started
  }
  if (s.restore_queue.empty() && !s.restore_member) finish_layout_restore(window);
}

void finish_restore_member(LayoutHost& window, uint64_t tab_id) {
  LayoutRestoreState& s = window.layout_state();
  GroupList& groups = window.tab_groups();
  s.restore_member.reset();
  s.restore_pending.erase(tab_id);
  // A pair is whole again once both members are tabs.
  for (const auto& item : s.restore_items) {
    const auto wanted = group_of(item);
    if (wanted.kind != ComparisonGroup::Kind::Pair || !window.tab_with_id(wanted.left) ||
        !window.tab_with_id(wanted.right)) {
      continue;
    }
    auto left = group_index(groups, wanted.left);
    auto right = group_index(groups, wanted.right);
    if (!left || !right || groups[*left].kind != ComparisonGroup::Kind::Single) continue;
    groups[*left] = wanted;
    groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(*right));
  }
  // A step that waits for its group goes on once the group is back.
  if (s.restore_target) {
    apply_restored_group(window);
    if (s.restore_member) return;
  }
  open_next_restore_member(window);
}

void finish_layout_restore(LayoutHost& window) {
  LayoutRestoreState& s = window.layout_state();
  if (s.restore_items.empty()) return;
  s.restore_items.clear();
  std::optional<uint64_t> active = s.restore_active;
  s.restore_active.reset();
  if (!active || !window.tab_with_id(*active)) {
    if (!window.tab_groups().empty()) active = window.tab_groups().front().current_tab();
  }
  if (window.tab_count() == 0) {
    schedule_layout_save(window);
    window.redraw();
    return;
  }
  if (active) {
    if (auto index = window.tab_with_id(*active)) window.activate_restored_tab(*index, s.restore_generation);
  }
  schedule_layout_save(window);
  window.redraw();
}

const SavedDocument* restoring_document(const LayoutRestoreState& state, uint64_t tab_id) {
  auto it = state.restore_pending.find(tab_id);
  return it == state.restore_pending.end() ? nullptr : &it->second;
}

std::optional<uint64_t> is_restoring_path(const LayoutRestoreState& state, const fs::path& path) {
  for (const auto& [id, doc] : state.restore_pending) {
    if (doc.path && path_form::same(doc.path->string(), path.string())) return id;
  }
  return std::nullopt;
}

bool continue_layout_restore(LayoutHost& window, const fs::path& path) {
  LayoutRestoreState& s = window.layout_state();
  const auto id = is_restoring_path(s, path);
  if (!id) return false;
  s.restore_generation = ++window.activation_generation();
  s.restore_active = *id;
  std::erase(s.restore_queue, *id);
  s.restore_queue.push_front(*id);
  if (!s.restore_member) open_next_restore_member(window);
  window.redraw();
  return true;
}

// ---- steps that wait for a restored group ----

bool defer_until_group_restored(LayoutHost& window, const std::vector<uint64_t>& tab_ids,
                                framework::UniqueFunction<void()> request) {
  LayoutRestoreState& s = window.layout_state();
  std::optional<uint64_t> waiting;
  for (uint64_t id : tab_ids) {
    if (s.restore_pending.count(id)) {
      waiting = id;
      break;
    }
  }
  if (!waiting) return false;
  // 1, 2. The tab becomes the restore target under a fresh activation number.
  s.restore_generation = ++window.activation_generation();
  s.restore_target = waiting;
  // 3. One parked request; an earlier one is dropped.
  s.parked_request = std::move(request);
  // 4.
  apply_restored_group(window);
  return true;
}

void apply_restored_group(LayoutHost& window) {
  LayoutRestoreState& s = window.layout_state();
  if (!s.restore_target) return;
  const uint64_t target = *s.restore_target;
  // The target's group: its members still waiting for their documents open first.
  std::vector<uint64_t> members{target};
  for (const auto& group : window.tab_groups()) {
    if (group.kind == ComparisonGroup::Kind::Pair && (group.left == target || group.right == target))
      members = {group.left, group.right};
  }
  for (const auto& item : s.restore_items) {
    const auto wanted = group_of(item);
    if (wanted.kind == ComparisonGroup::Kind::Pair && (wanted.left == target || wanted.right == target))
      members = {wanted.left, wanted.right};
  }
  bool waiting = false;
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (!s.restore_pending.count(*it)) continue;
    waiting = true;
    std::erase(s.restore_queue, *it);
    s.restore_queue.push_front(*it);
  }
  if (waiting || s.restore_member) {
    // The last member's load finishing comes back here.
    if (!s.restore_member) open_next_restore_member(window);
    return;
  }
  s.restore_target.reset();
  if (auto request = std::move(s.parked_request)) {
    s.parked_request = {};
    request();
  }
}

void drop_restore_entry(LayoutHost& window, uint64_t tab_id) {
  LayoutRestoreState& s = window.layout_state();
  s.restore_pending.erase(tab_id);
  std::erase(s.restore_queue, tab_id);
  for (auto it = s.restore_items.begin(); it != s.restore_items.end();) {
    const auto group = group_of(*it);
    if (!group.holds(tab_id)) {
      ++it;
    } else if (group.kind == ComparisonGroup::Kind::Pair) {
      *it = records::SavedLayoutItem(group.left == tab_id ? group.right : group.left);
      ++it;
    } else {
      it = s.restore_items.erase(it);
    }
  }
  detach_tab(window.tab_groups(), tab_id);
  if (s.restore_member == tab_id) s.restore_member.reset();
  if (s.restore_active == tab_id) s.restore_active.reset();
}

bool defer_until_group_restored(LayoutHost& window, uint64_t tab_id) {
  LayoutRestoreState& s = window.layout_state();
  const auto item = std::find_if(s.restore_items.begin(), s.restore_items.end(),
                                 [&](const records::SavedLayoutItem& i) { return group_of(i).holds(tab_id); });
  if (item == s.restore_items.end()) return false;
  // The group's members still waiting go first, in their order.
  std::vector<uint64_t> waiting;
  for (uint64_t id : members_of(*item)) {
    if (std::find(s.restore_queue.begin(), s.restore_queue.end(), id) != s.restore_queue.end())
      waiting.push_back(id);
  }
  if (waiting.empty()) return false;
  for (uint64_t id : waiting) std::erase(s.restore_queue, id);
  s.restore_queue.insert(s.restore_queue.begin(), waiting.begin(), waiting.end());
  open_next_restore_member(window);
  return true;
}

}  // namespace kova::comparison
