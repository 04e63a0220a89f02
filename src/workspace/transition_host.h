// The window's side of its transitions and of the open queue's routing: what the readiness
// check, the request road and the routing (document_transitions/) read and change of the window.
//
//   TransitionHost host(workspace, services, cells);  // the workspace owns one
//   document_transitions::process_open_queue(host);
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "comparison/layout_restore.h"
#include "document_transitions/routing.h"
#include "framework/task.h"
#include "popovers/dialog_wait.h"
#include "workspace/workspace_tab.h"

namespace kova::workspace {

// The parts of the window's record (workspace_model.h) the cells below name.
struct DialogsRecord;
struct FolderRecord;
struct LibraryRecord;
struct TabsRecord;

class Workspace;
struct PendingFolderOpen;

// The window's cells the transitions and the routing read and change.
struct TransitionCells {
  TabsRecord& tab_state;
  DialogsRecord& dialogs;
  FolderRecord& folder;
  LibraryRecord& library_state;
  document_transitions::RoutingRecord& routing;
  const comparison::LayoutRestoreState& layout;  // which paths a restore still opens
  // The window's state beside the record; the requests are made after this host (they borrow it).
  dialogs::DialogWait& prompt_wait;
  const document_transitions::PathLookupFn& route_lookup;
  const std::unique_ptr<document_transitions::OpenPathRequests>& requests;
};

class TransitionHost final : public document_transitions::RoutingHost {
 public:
  TransitionHost(Workspace& ws, framework::WindowServices& services, TransitionCells cells)
      : ws_(ws), services_(services), cells_(cells) {}
  Workspace& workspace() { return ws_; }

  // ---- the readiness check ----
  QObject* transition_owner() override;
  QWidget* transition_window() const override;
  document_transitions::PendingTransitionSlot& transition_slot() override;
  bool holds_host(const host::DocumentHost& host) const override;
  void give_up_application_dialog() override;
  void transition_refused(std::optional<EditWindowError> error) override;
  void composition_failed(std::string notice) override;
  void transition_resumed() override;

  // ---- the request road ----
  framework::WindowServices& services() override { return services_; }
  std::optional<std::filesystem::path> active_document_folder() const override;
  std::optional<std::filesystem::path> explorer_root() const override;
  std::optional<std::filesystem::path> last_open_folder() const override;
  bool home_shown() const override;
  bool explorer_holds(const std::filesystem::path& path) const override;
  bool file_preview_enabled() const override;
  void request_open_folder(const std::filesystem::path& folder, const document_transitions::OpenRequest& request) override;
  bool continue_layout_restore(const std::filesystem::path& path, const std::optional<std::string>& link_target) override;
  std::optional<size_t> tab_showing(const std::filesystem::path& path) const override;
  void end_tab_preview(size_t index) override;
  void activate_tab(size_t index, uint64_t sequence, const std::optional<std::string>& link_target) override;
  void open_document(document_transitions::PathOpen open) override;
  void path_check_finished() override;
  void start_open_dialog_task(framework::OneShotReceiver<std::vector<std::filesystem::path>> answer,
                              bool flag) override;

  // ---- the routing ----
  document_transitions::RoutingRecord& routing() override;
  const document_transitions::RoutingRecord& routing() const override;
  uint64_t& activation_generation() override;
  std::vector<document_transitions::RoutingHost*> routing_windows() override;
  framework::Window* window_handle() const override;
  void show_and_focus() override;
  document_transitions::OpenQueueBlockers queue_blockers() const override;
  void dismiss_close_question() override;
  void set_prompt_wait(dialogs::DialogWait wait) override;
  size_t tab_count() const override;
  void open_untitled(std::optional<std::string> link_target, uint64_t sequence) override;
  document_transitions::PathLookupFn route_lookup() const override;
  document_transitions::OpenPathRequests* path_requests() override;
  std::set<std::string>& favorite_folders() override;
  bool offer_folder_elsewhere(const std::filesystem::path& folder, bool activate) override;
  std::optional<uint64_t> is_restoring_path(const std::filesystem::path& path) const override;

 private:
  Workspace& ws_;
  framework::WindowServices& services_;
  TransitionCells cells_;
};

}  // namespace kova::workspace
