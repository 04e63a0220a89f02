// A window's tab layout in the layout store: captured from the tabs, saved 160 ms after a change
// (at once before the window closes), kept in step while a closing window's tabs go one by one,
// and brought back into a window lazily: the groups, folder and active group at once, the
// documents of every other group only when that group is shown, closed or asked for, with the
// steps that wait for a tab's saved group to come back. The window keeps the record as its
// `LayoutRestoreState` and answers through `LayoutHost`.
//
//   comparison::schedule_layout_save(window);            // after the tabs changed
//   comparison::restore_folder_layout(window, layout);   // an empty window takes a saved layout
#pragma once

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comparison/comparison.h"
#include "document_session/recovery_catalogue.h"
#include "framework/task.h"
#include "framework/window_services.h"
#include "framework/unique_function.h"
#include "records/layout.h"

namespace kova::comparison {

// How a restore target ends once its group is complete: the tab is activated, or the group is
// handed to the close of a group member.
enum class RestoreMode : uint8_t { Activate, Close };

// The tab whose group is being restored, the activation number it was set under (a newer one
// makes it stale), its mode and the activation options of the open request that started it.
struct RestoreTarget {
  uint64_t tab_id = 0;
  uint64_t generation = 0;
  RestoreMode mode = RestoreMode::Activate;
  std::optional<std::string> link_target;
};

// The window's layout: its id in the layout store, the deferred save, the saved documents of
// tabs that are in the groups but not opened yet (the pending restore entries), the restore
// target, the step that waits for the target's group (a combine, a drop, a delete check), and
// the member whose document opens now (the restore-open flag).
struct LayoutRestoreState {
  uint64_t layout_id = 0;
  framework::Timer layout_save_task;
  std::map<uint64_t, records::SavedDocument> restore_pending;
  std::optional<RestoreTarget> restore_target;
  framework::UniqueFunction<void()> parked_request;
  std::optional<uint64_t> restore_member;
};

// What the layout's save and restore ask of their window.
class LayoutHost {
 public:
  virtual ~LayoutHost() = default;
  virtual framework::WindowServices& services() = 0;
  virtual LayoutRestoreState& layout_state() = 0;
  virtual const LayoutRestoreState& layout_state() const = 0;
  virtual GroupList& tab_groups() = 0;
  // The window itself: the store's open layouts and the deferred save hang on it.
  virtual QObject* layout_owner() = 0;
  // The window's tabs as saved documents, by tab id in tab order, and the active tab's id.
  virtual std::vector<std::pair<uint64_t, records::SavedDocument>> saved_tabs() const = 0;
  virtual std::optional<uint64_t> active_tab_id() const = 0;
  virtual std::optional<std::filesystem::path> explorer_root() const = 0;
  // The folder a restored layout brings back becomes the window's (none: no folder).
  virtual void restore_explorer_root(std::optional<std::filesystem::path> folder) = 0;
  // The window closes or an application dialog shows: saves wait.
  virtual bool window_closing_or_dialog() const = 0;
  virtual bool application_dialog_open() const = 0;
  // A session serves the window and no folder open is under way.
  virtual bool layout_saves_allowed() const = 0;
  // A folder open closes the window's tabs.
  virtual bool folder_open_closing_tabs() const = 0;
  // No tab, load, prompt, close or dialog holds a restore back.
  virtual bool window_idle_for_restore() const = 0;
  // A document of the window is being opened.
  virtual bool document_open_in_flight() const = 0;
  virtual void clear_pending_open_error() = 0;
  virtual void give_up_application_dialog() = 0;
  // Out of the home screen, the keyboard with the window.
  virtual void leave_home_for_layout() = 0;
  // A fresh tab id (the process-wide document number).
  virtual uint64_t new_tab_id() = 0;
  virtual uint64_t& activation_generation() = 0;
  // Starts the load of a saved member as tab `id`, with its draft when one is listed; false when
  // the open did not start and will not start by itself later.
  virtual bool open_layout_member(const records::SavedDocument& doc,
                                  std::optional<markdown_session::RecoveryEntry> draft, uint64_t id,
                                  uint64_t generation) = 0;
  virtual std::optional<size_t> tab_with_id(uint64_t tab_id) const = 0;
  virtual void activate_restored_tab(size_t index, uint64_t generation,
                                     const std::optional<std::string>& link_target) = 0;
  // A group complete again, restored to be closed: its current member's tab closes now.
  virtual void close_restored_group(const ComparisonGroup& group) = 0;
  // Opens a further window and restores `layout` there; false when no window opened.
  virtual bool restore_in_new_window(records::SavedLayout layout) = 0;
};

void register_with_layout_store(LayoutHost& window);
records::SavedLayout capture_saved_layout(LayoutHost& window);
// Saves the layout 160 ms later (once for any number of changes meanwhile); nothing while the
// window closes, an application dialog is open or there is no session.
void schedule_layout_save(LayoutHost& window);
// Drops a pending deferred save and saves now (nothing while closing, with an application
// dialog, or while a restored member opens); an error goes to the notice, also one of the
// write that ends later on the pool.
void save_layout_now(LayoutHost& window);
// While the window closes, a removed tab's document stays in the stored layout with its last
// path and clean; an untitled one closed with discard leaves it.
void save_closed_window_layout(LayoutHost& window, uint64_t tab_id, const std::optional<std::filesystem::path>& path,
                               bool discard);
bool may_restore_layout(const LayoutHost& window);
bool closed_layout_available();
// The empty window's restore action: brings back the newest closed layout, and in windows of
// their own the other layouts a crash left behind.
void restore_saved_layout(LayoutHost& window);
// The closed layouts, oldest first, that hold unsaved work with a draft to come back from: the
// windows of a session that ended without closing them.
std::vector<records::SavedLayout> layouts_left_with_drafts();
// Installs a saved layout: its groups, folder and active group at once, the documents of the
// other groups as pending restore entries; the starting group's documents open.
void restore_folder_layout(LayoutHost& window, records::SavedLayout layout);
// Opens the pending members of `group`, then activates it (or closes it, in close mode); false
// when none of its members is pending.
bool restore_layout_member(LayoutHost& window, const ComparisonGroup& group, RestoreMode mode);
// An open request for the file of pending tab `tab_id`: its group is restored in place.
void begin_layout_restore(LayoutHost& window, uint64_t tab_id, std::optional<std::string> link_target);
// Advances the restore target: the next pending member of its group opens, or, complete, the
// waiting step, the close or the activation runs.
void apply_restored_group(LayoutHost& window);
// The open of member `tab_id` ended (`opened`: it is a tab now).
void finish_restore_member(LayoutHost& window, uint64_t tab_id, bool opened);
// The first of `members` that has a pending entry, with a copy of the entry.
std::optional<std::pair<uint64_t, records::SavedDocument>> first_pending_member(
    const std::vector<uint64_t>& members, const std::map<uint64_t, records::SavedDocument>& pending);
// The saved document of a member being restored; none for other tabs.
const records::SavedDocument* restoring_document(const LayoutRestoreState& state, uint64_t tab_id);
// A tab (or either tab of a pair) still to be restored: its group is restored first and
// `request` runs after it (true). False changes nothing.
bool defer_until_group_restored(LayoutHost& window, const std::vector<uint64_t>& tab_ids,
                                framework::UniqueFunction<void()> request);
// Takes a saved document out of the window: its entry and its place in the groups (a pair
// keeps its other member); a restore aimed at it moves to the partner.
void drop_restore_entry(LayoutHost& window, uint64_t tab_id);
// Restores the group of pending tab `tab_id` without activating it afterwards; false when no
// group holds it.
bool defer_until_group_restored(LayoutHost& window, uint64_t tab_id);
// The pending restore entry that holds `path` (the smallest tab id).
std::optional<uint64_t> is_restoring_path(const LayoutRestoreState& state, const std::filesystem::path& path);
// The pending restore entries follow a rename: the first (old, new) pair whose old path holds an
// entry's path moves it.
void rebase_restore_paths(LayoutRestoreState& state,
                          const std::vector<std::pair<std::filesystem::path, std::filesystem::path>>& pairs);
// A pending restore entry holds the path: its group is restored in place (true).
bool continue_layout_restore(LayoutHost& window, const std::filesystem::path& path,
                             std::optional<std::string> link_target);

}  // namespace kova::comparison
