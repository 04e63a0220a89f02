// The window's side of its side-by-side pairs (comparison/pair_steps.h), and the guard and the
// activation by id that every tab and group command uses.
#include "document_host/document_host.h"
#include "document_host/background_tasks.h"
#include "workspace/workspace.h"

namespace kova::workspace {

// The record's cells the pair steps read and write.
struct PairStepsCells {
  // Writable, unlike the layout below: the steps change groups, editor modes and preview flags in
  // place.
  TabsRecord& tab_state;
  const comparison::LayoutRestoreState& layout;
};

// The window's private calls the pair steps make.
struct PairStepsHooks {
  std::function<std::optional<size_t>(uint64_t)> tab_with_id;
};

// Answers the pair steps from the live record and passes actions on to the workspace. Tabs are
// named by id and looked up again on each call, since a position may shift when tabs are closed or
// moved.
class PairStepsHostAdapter final : public comparison::PairStepsHost {
 public:
  PairStepsHostAdapter(PairStepsCells cells, PairStepsHooks hooks, Workspace& workspace)
      : cells_(cells), hooks_(std::move(hooks)), ws_(workspace) {}

  QObject* owner() override { return &ws_; }
  comparison::GroupList& groups() override { return cells_.tab_state.groups; }
  const comparison::GroupList& groups() const override { return cells_.tab_state.groups; }
  bool tab_operations_allowed() const override { return ws_.tab_operations_allowed(); }
  std::optional<uint64_t> active_tab_id() const override {
    // The home view counts as having no active tab, even when active_tab still points at a valid
    // entry.
    if (cells_.tab_state.home_shown || cells_.tab_state.active_tab >= cells_.tab_state.tabs.size())
      return std::nullopt;
    return cells_.tab_state.tabs[cells_.tab_state.active_tab].tab_id;
  }
  std::vector<uint64_t> tab_ids() const override {
    std::vector<uint64_t> ids;
    for (const auto& tab : cells_.tab_state.tabs) ids.push_back(tab.tab_id);
    return ids;
  }
  bool has_tab(uint64_t tab_id) const override { return hooks_.tab_with_id(tab_id).has_value(); }
  host::DocumentHost* tab_host(uint64_t tab_id) const override { return ws_.tab_entity_by_id(tab_id); }
  std::optional<std::filesystem::path> document_path(const host::DocumentHost& host) const override {
    return document_host_path(host);
  }
  // The two levels answer different questions. An empty outer value means the tab is not waiting
  // to be restored; a filled outer value with an empty inner one means it is waiting but has no
  // path. Callers must test the outer level first.
  std::optional<std::optional<std::filesystem::path>> pending_restore_path(uint64_t tab_id) const override {
    const auto& pending = cells_.layout.restore_pending;
    if (auto it = pending.find(tab_id); it != pending.end()) return it->second.path;
    return std::nullopt;
  }
  std::optional<std::uint8_t> editor_mode(uint64_t tab_id) const override {
    const auto at = hooks_.tab_with_id(tab_id);
    // Empty rather than 0, so a missing tab is not mistaken for one whose mode is 0.
    if (!at) return std::nullopt;
    return cells_.tab_state.tabs[*at].editor_mode;
  }
  void set_editor_mode(uint64_t tab_id, std::uint8_t mode) override {
    // Only records the mode, and an unknown id is ignored; the panes themselves are arranged
    // through arrange_panes.
    if (const auto at = hooks_.tab_with_id(tab_id)) cells_.tab_state.tabs[*at].editor_mode = mode;
  }
  host::EditStatus arrange_panes(host::DocumentHost& host, std::uint8_t mode) override {
    return ws_.editor_modes().arrange_panes(host, mode);
  }
  void clear_preview(uint64_t tab_id) override {
    if (const auto at = hooks_.tab_with_id(tab_id)) cells_.tab_state.tabs[*at].preview = false;
  }
  void activate_tab(uint64_t tab_id) override { ws_.activate_tab_by_id(tab_id); }
  bool defer_until_group_restored(const std::vector<uint64_t>& tab_ids, std::function<void()> request) override {
    return ws_.defer_until_group_restored(tab_ids, std::move(request));
  }
  bool prepare_tabs_for_regroup(const std::vector<uint64_t>& tab_ids, std::function<void()> request) override {
    return ws_.prepare_tabs_for_regroup(tab_ids, std::move(request));
  }
  void schedule_layout_save() override { ws_.schedule_layout_save(); }

 private:
  PairStepsCells cells_;
  PairStepsHooks hooks_;
  Workspace& ws_;
};

std::unique_ptr<comparison::PairStepsHost> Workspace::make_pair_steps_host(Workspace& workspace) {
  WorkspaceModel& m = workspace.model_;
  PairStepsCells cells{.tab_state = m, .layout = m};
  // Written inside a Workspace member, the lambda may make the private lookup that the adapter
  // could not. It captures the workspace by reference, which ties the hook's life to the window's.
  PairStepsHooks hooks{[&workspace](uint64_t tab_id) { return workspace.tab_with_id(tab_id); }};
  return std::make_unique<PairStepsHostAdapter>(cells, std::move(hooks), workspace);
}

// A single raised condition is enough to refuse: an open dialog blocks tab and group commands even
// when no close is under way, and so does mini mode.
bool Workspace::tab_operations_allowed() const {
  return !model_.window_removed && !model_.close_prompt_open && !model_.close_prompts && !model_.window_closing &&
         !model_.application_dialog && !model_.dialog_open && !window_shows_prompt() && !model_.mini_mode;
}

// Null has two meanings here: no tab has this id, or the tab exists but has no document host.
host::DocumentHost* Workspace::tab_entity_by_id(uint64_t tab_id) const {
  const auto at = tab_with_id(tab_id);
  return at ? model_.tabs[*at].host.get() : nullptr;
}

void Workspace::activate_tab_by_id(uint64_t tab_id) {
  const auto at = tab_with_id(tab_id);
  if (!at) return;
  // The generation is raised before the call, so each activation carries a new number: from 4,
  // this one gets 5. An unknown id has already returned and leaves the count alone.
  activate_tab(*at, ++model_.activation_generation, ActivateOptions{});
}

void Workspace::switch_to_tab(const comparison::ComparisonGroup& group) { pairs_->switch_to_group(group); }

}  // namespace kova::workspace
