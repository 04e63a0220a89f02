// A window's tab layout in the layout store: captured from the tabs, saved 160 ms after a change
// (at once before the window closes), kept in step while a closing window's tabs go one by one,
// and brought back into an empty window, member after member, with the steps that wait for a
// tab's saved group to come back. The window keeps the record as its `LayoutRestoreState` and
// answers through `LayoutHost`.
//
//   comparison::schedule_layout_save(window);            // after the tabs changed
//   comparison::restore_folder_layout(window, layout);   // an empty window takes a saved layout
#pragma once

#include <QObject>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comparison/comparison.h"
#include "document_session/recovery_catalogue.h"
#include "framework/task.h"
#include "framework/unique_function.h"
#include "records/layout.h"

namespace kova::comparison {

// The window's layout: its id in the layout store, the deferred save, and a restore under way
// (the saved documents not yet in tabs, the groups in strip order, the members still to open,
// the member whose open runs now, and the tab to activate at the end with its activation
// number); the step that waits for a tab's saved group to come back (a drop, a delete check).
struct LayoutRestoreState {
  uint64_t layout_id = 0;
  framework::Timer layout_save_task;
  std::map<uint64_t, records::SavedDocument> restore_pending;
  std::vector<records::SavedLayoutItem> restore_items;
  std::deque<uint64_t> restore_queue;
  std::optional<uint64_t> restore_active;
  uint64_t restore_generation = 0;
  std::optional<uint64_t> restore_target;
  framework::UniqueFunction<void()> parked_request;
  std::optional<uint64_t> restore_member;
};

// What the layout's save and restore ask of their window.
class LayoutHost {
 public:
  virtual ~LayoutHost() = default;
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
  virtual void set_notice_secondary(std::string text) = 0;
  virtual void give_up_application_dialog() = 0;
  virtual void redraw() = 0;
  // Out of the home screen, the keyboard with the window.
  virtual void leave_home_for_layout() = 0;
  // A fresh tab id (the process-wide document number).
  virtual uint64_t new_tab_id() = 0;
  virtual uint64_t& activation_generation() = 0;
  // Starts the load of a saved member as tab `id`, with its draft when one is listed.
  virtual void open_layout_member(const records::SavedDocument& doc,
                                  std::optional<markdown_session::RecoveryEntry> draft, uint64_t id,
                                  uint64_t generation) = 0;
  virtual std::optional<size_t> tab_with_id(uint64_t tab_id) const = 0;
  virtual size_t tab_count() const = 0;
  virtual void activate_restored_tab(size_t index, uint64_t generation) = 0;
};

void register_with_layout_store(LayoutHost& window);
records::SavedLayout capture_saved_layout(LayoutHost& window);
// Saves the layout 160 ms later (once for any number of changes meanwhile); nothing while the
// window closes, an application dialog is open or there is no session.
void schedule_layout_save(LayoutHost& window);
// Drops a pending deferred save and saves now (nothing while closing, with an application
// dialog, or while a restored member opens); an error goes to the notice.
void save_layout_now(LayoutHost& window);
// While the window closes, a removed tab's document stays in the stored layout with its last
// path and clean; an untitled one closed with discard leaves it.
void save_closed_window_layout(LayoutHost& window, uint64_t tab_id, const std::optional<std::filesystem::path>& path,
                               bool discard);
bool may_restore_layout(const LayoutHost& window);
bool closed_layout_available();
// The empty window's restore action: brings back the newest closed layout.
void restore_saved_layout(LayoutHost& window);
void restore_folder_layout(LayoutHost& window, records::SavedLayout layout);
void open_next_restore_member(LayoutHost& window);
void finish_restore_member(LayoutHost& window, uint64_t tab_id);
void finish_layout_restore(LayoutHost& window);
// The saved document of a member being restored; none for other tabs.
const records::SavedDocument* restoring_document(const LayoutRestoreState& state, uint64_t tab_id);
// A tab (or either tab of a pair) whose saved layout is still to be restored: its group is
// restored first and `request` runs after it (true). False changes nothing.
bool defer_until_group_restored(LayoutHost& window, const std::vector<uint64_t>& tab_ids,
                                framework::UniqueFunction<void()> request);
// Restores the group of the restore target once no tab loads, then runs the parked request.
void apply_restored_group(LayoutHost& window);
// Takes a saved document out of the restore: its entry, its place in the queue and in the saved
// groups (a pair keeps its other member), and the restore target when it is that one.
void drop_restore_entry(LayoutHost& window, uint64_t tab_id);
// Starts the restore of the saved group holding `tab_id` ahead of the others; false when that
// restore cannot start.
bool defer_until_group_restored(LayoutHost& window, uint64_t tab_id);
// The pending restore entry that holds `path`.
std::optional<uint64_t> is_restoring_path(const LayoutRestoreState& state, const std::filesystem::path& path);
// A pending restore entry holds the path: that member opens next, under a fresh number.
bool continue_layout_restore(LayoutHost& window, const std::filesystem::path& path);

}  // namespace kova::comparison
