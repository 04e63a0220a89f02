// The window's side of its explorer: what the explorer panel asks of the window (the on-screen
// gate, notices, openings, the tree's mark, favourites, the session) and what the explorer's
// file flows ask of every window (a delete's checks of the window's documents, its auto-saves
// and exports, the paths it lets go).
//
//   ExplorerHost host(workspace, services, cells);   // the workspace owns one
//   explorer_panel::Explorer explorer(model.explorer, services, host, explorer_actions::sync_moved_paths,
//   motion);
#pragma once

#include <QPointF>
#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "comparison/comparison.h"
#include "comparison/layout_restore.h"
#include "document_transitions/document_transition.h"
#include "document_transitions/routing.h"
#include "explorer_panel/delete_documents.h"
#include "explorer_panel/explorer.h"
#include "explorer_panel/explorer_steps.h"
#include "framework/window_services.h"
#include "workspace/workspace_tab.h"

namespace kova::home {
class Home;
}
namespace kova::library {
class Library;
}
namespace kova::markdown_session {
struct SessionServiceRecord;
}

namespace kova::workspace {

// The parts of the window's record (workspace_model.h) the cells below name.
struct DialogsRecord;
struct FolderRecord;
struct IdentityRecord;
struct LibraryRecord;
struct NoticesRecord;
struct TabsRecord;

class Workspace;

// The window's cells the explorer's seam reads and writes.
struct ExplorerHostCells {
  IdentityRecord& identity;
  TabsRecord& tab_state;
  DialogsRecord& dialogs;
  FolderRecord& folder;
  LibraryRecord& library_state;
  NoticesRecord& notices;
  // What a delete checks: loads, restores, closes, saves and the pending transition.
  document_transitions::RoutingRecord& routing;
  comparison::LayoutRestoreState& layout;
};

// One adapter for the explorer's seam: it answers the explorer, the file flows and a delete's
// check of the window's documents (the answers the three share are given once).
class ExplorerHost final : public explorer_panel::ExplorerHost,
                           public explorer_panel::ExplorerWindow,
                           public explorer_panel::DeleteDocumentsHost {
 public:
  ExplorerHost(Workspace& ws, framework::WindowServices& services, ExplorerHostCells cells)
      : ws_(ws), services_(services), cells_(cells) {}

  // ---- shared ----
  std::optional<std::filesystem::path> explorer_root() const override;
  std::shared_ptr<markdown_session::MarkdownSessionService> explorer_session_service() const override;
  std::vector<host::DocumentHost*> document_hosts() const override;

  // ---- the explorer ----
  bool explorer_on_screen() const override;
  void explorer_root_changed(const std::filesystem::path& root, bool fresh) override;
  void explorer_rows_changed() override;
  void open_explorer_path(const std::filesystem::path& path, bool preview) override;
  void open_created_file(const std::filesystem::path& path) override;
  void open_clicked_file(const std::filesystem::path& path, uint32_t clicks) override;
  void cancel_clicked_open() override;
  void prompt_open_folder() override;
  void delete_explorer_entry(const std::filesystem::path& path) override;
  bool is_favorite_folder(const std::filesystem::path& path) const override;
  void set_favorite_folder(const std::filesystem::path& path, bool favorite) override;
  void set_tree_menu_target(std::optional<std::filesystem::path> path) override;
  void set_inline_field(QWidget* field) override;
  std::optional<std::filesystem::path> active_document_path() const override;
  std::optional<std::filesystem::path> preview_document_path() const override;
  std::optional<QPointF> sliding_tree_marker(framework::Instant now) const override;
  QWidget* explorer_window_widget() override;
  void refresh_tree_rows(const tree_drag::PathDragPayload& entry) override;
  bool focus_active_document() override;

  // ---- the file flows ----
  QObject* window_object() override;
  framework::Window* window_handle() const override;
  std::vector<explorer_panel::ExplorerWindow*> explorer_windows() override;
  uint64_t window_generation() const override;
  bool window_is_closing() const override;
  explorer_panel::DeleteCheck check_documents_before_delete(const std::filesystem::path& target,
                                                            std::set<uint64_t>& forced_restores) override;
  std::vector<std::filesystem::path> restoring_paths() const override;
  bool holds_host(const host::DocumentHost& host) const override;
  framework::WindowServices& window_services() override { return services_; }
  void cancel_export_for(const host::DocumentHost* host) override;
  bool stop_auto_save(host::DocumentHost& host) override;
  void schedule_auto_save(host::DocumentHost* host) override;
  std::set<std::string>& favorite_folders() override;
  void on_removed_paths(const explorer_panel::RemovedPaths& removed) override;
  void on_entry_operation_done(explorer_panel::EntryOperationOutcome outcome) override;
  void apply_moved_paths(const std::vector<explorer_actions::PathChange>& changes,
                         const std::vector<LocalizedMessage>& warnings) override;
  std::shared_ptr<void>& tree_delete_slot() override;
  explorer_panel::Explorer& explorer() override;
  platform::SaveDialog& copy_save_dialog() override;
  library::Library* window_library() override;

  // ---- a delete's check of the documents ----
  std::vector<std::optional<std::filesystem::path>> loading_paths() const override;
  std::vector<Restoring> restoring_documents() const override;
  std::variant<std::string, bool> find_draft(const std::string& session) const override;
  bool restores_blocked() const override;
  bool group_holds(uint64_t tab_id) const override;
  bool restore_group_first(uint64_t tab_id) override;
  bool closing_documents() const override;
  bool save_queued(const host::DocumentHost& host) const override;
  bool transition_pending() const override;
  Settle settle(host::DocumentHost& host) override;

 private:
  Workspace& ws_;
  framework::WindowServices& services_;
  ExplorerHostCells cells_;
};

}  // namespace kova::workspace

namespace kova::explorer_actions {

// A finished rename's or move's path changes for the library and every workspace window, in the
// order of the top-level windows (explorer_panel/file_actions.h).
void sync_moved_paths(const std::vector<PathChange>& changes, const std::vector<LocalizedMessage>& warnings);

}  // namespace kova::explorer_actions
