// The window's side of its saved layout: what the layout's save and restore
// (comparison/layout_restore.h) ask of the window, answered over the window's record.
//
//   LayoutHost host(workspace, services, cells);   // the workspace owns one
//   comparison::schedule_layout_save(host);
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "comparison/layout_restore.h"
#include "document_transitions/document_transition.h"
#include "document_transitions/in_flight_opens.h"
#include "workspace/workspace_tab.h"

namespace kova::home {
class Home;
}
namespace kova::markdown_session {
struct SessionServiceRecord;
}

namespace kova::workspace {

// The parts of the window's record (workspace_model.h) the cells below name.
struct DialogsRecord;
struct FolderRecord;
struct IdentityRecord;
struct TabsRecord;

class Workspace;
struct PendingFolderOpen;

// The window's cells the layout's save and restore read and change.
struct LayoutCells {
  const IdentityRecord& identity;
  TabsRecord& tab_state;
  const DialogsRecord& dialogs;
  const FolderRecord& folder;
  const document_transitions::RoutingRecord& routing;
  comparison::LayoutRestoreState& state;
};

class LayoutHost final : public comparison::LayoutHost {
 public:
  LayoutHost(Workspace& ws, framework::WindowServices& services, LayoutCells cells)
      : ws_(ws), services_(services), cells_(cells) {}

  framework::WindowServices& services() override { return services_; }
  comparison::LayoutRestoreState& layout_state() override;
  const comparison::LayoutRestoreState& layout_state() const override;
  comparison::GroupList& tab_groups() override;
  QObject* layout_owner() override;
  std::vector<std::pair<uint64_t, records::SavedDocument>> saved_tabs() const override;
  std::optional<uint64_t> active_tab_id() const override;
  std::optional<std::filesystem::path> explorer_root() const override;
  void restore_explorer_root(std::optional<std::filesystem::path> folder) override;
  bool window_closing_or_dialog() const override;
  bool application_dialog_open() const override;
  bool layout_saves_allowed() const override;
  bool folder_open_closing_tabs() const override;
  bool window_idle_for_restore() const override;
  bool document_open_in_flight() const override;
  void clear_pending_open_error() override {}
  void give_up_application_dialog() override;
  void leave_home_for_layout() override;
  uint64_t new_tab_id() override;
  uint64_t& activation_generation() override;
  bool open_layout_member(const records::SavedDocument& doc, std::optional<markdown_session::RecoveryEntry> draft,
                          uint64_t id, uint64_t generation) override;
  std::optional<size_t> tab_with_id(uint64_t tab_id) const override;
  void activate_restored_tab(size_t index, uint64_t generation, const std::optional<std::string>& link_target) override;
  void close_restored_group(const comparison::ComparisonGroup& group) override;
  bool restore_in_new_window(records::SavedLayout layout) override;

 private:
  Workspace& ws_;
  framework::WindowServices& services_;
  LayoutCells cells_;
};

}  // namespace kova::workspace
