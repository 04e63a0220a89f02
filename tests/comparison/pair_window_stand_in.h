// A stand-in window for the comparison's steps: its groups, its open tabs' documents and its
// tabs still to be restored by id, and the last secondary notice; every other answer is the
// quiet one (no active tab, nothing to defer, regrouping allowed).
#pragma once

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "comparison/pair_steps.h"
#include "document_host/background_tasks.h"

namespace kova::comparison::test {

class PairWindowStandIn final : public PairStepsHost {
 public:
  QObject* owner() override { return &owner_; }
  GroupList& groups() override { return groups_; }
  const GroupList& groups() const override { return groups_; }
  bool tab_operations_allowed() const override { return allowed; }
  std::optional<uint64_t> active_tab_id() const override { return std::nullopt; }
  std::vector<uint64_t> tab_ids() const override {
    std::vector<uint64_t> ids;
    for (const auto& [id, host] : hosts) ids.push_back(id);
    return ids;
  }
  bool has_tab(uint64_t tab_id) const override { return hosts.count(tab_id) > 0; }
  host::DocumentHost* tab_host(uint64_t tab_id) const override {
    auto it = hosts.find(tab_id);
    return it == hosts.end() ? nullptr : it->second;
  }
  std::optional<std::filesystem::path> document_path(const host::DocumentHost& host) const override {
    if (!paths_from_hosts) return std::nullopt;
    return host::document_host_path(host);
  }
  std::optional<std::optional<std::filesystem::path>> pending_restore_path(uint64_t tab_id) const override {
    auto it = pending.find(tab_id);
    if (it == pending.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::uint8_t> editor_mode(uint64_t) const override { return 0; }
  void set_editor_mode(uint64_t, std::uint8_t) override {}
  host::EditStatus arrange_panes(host::DocumentHost&, std::uint8_t) override { return {}; }
  void clear_preview(uint64_t) override {}
  void activate_tab(uint64_t) override {}
  bool defer_until_group_restored(const std::vector<uint64_t>&, std::function<void()>) override { return false; }
  bool prepare_tabs_for_regroup(const std::vector<uint64_t>&, std::function<void()>) override { return true; }
  void schedule_layout_save() override {}

  // The divider's cells, for the pair steps over this window.
  PairDividerCells divider() { return {area_bounds, divider_dragging}; }

  QObject owner_;
  GroupList groups_;
  std::optional<QRect> area_bounds;
  bool divider_dragging = false;
  bool allowed = true;
  // Whether a tab's document path is its host's (the menu's rows name files) or none.
  bool paths_from_hosts = false;
  std::map<uint64_t, host::DocumentHost*> hosts;
  std::map<uint64_t, std::optional<std::filesystem::path>> pending;
};

}  // namespace kova::comparison::test
