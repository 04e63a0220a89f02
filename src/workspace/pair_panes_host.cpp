// The window's side of the shown pair's view (comparison/comparison_panes.h): the tabs' areas
// lent to it each frame and its pointer and keys turned into the window's tab steps.
#include <QStackedWidget>

#include "comparison/comparison_panes.h"
#include "document_host/document_host.h"
#include "pane_view/host_view.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace {

class PairPanesHost final : public comparison::ComparisonPanesHost {
 public:
  explicit PairPanesHost(Workspace& workspace) : ws_(workspace) {}

  const comparison::GroupList& groups() const override { return ws_.tabs_record().groups; }
  std::optional<uint64_t> active_tab_id() const override {
    const auto& m = ws_.tabs_record();
    if (m.home_shown || m.active_tab >= m.tabs.size()) return std::nullopt;
    return m.tabs[m.active_tab].tab_id;
  }
  void activate_tab(uint64_t tab_id) override { ws_.activate_tab_by_id(tab_id); }
  void focus_active_editor() override { ws_.focus_active_editor(); }
  void start_member_drag(const comparison::ComparisonGroup& pair, uint64_t member, QPointF at) override {
    ws_.tab_drags().start_tab_drag(pair, member, at);
  }
  void start_divider_drag() override { ws_.frame_record().divider_dragging = true; }
  void drag_divider(float pointer_x, bool left_held) override { ws_.pairs().drag_comparison_divider(pointer_x, left_held); }
  void end_divider_drag() override {
    auto& m = ws_.frame_record();
    if (!m.divider_dragging) return;
    m.divider_dragging = false;
    ws_.schedule_layout_save();
    ws_.redraw();
  }
  bool on_divider_key(int key, bool shift) override { return ws_.pairs().on_divider_key(key, shift); }
  void set_pair_area_bounds(QRect bounds) override { ws_.frame_record().pair_area_bounds = bounds; }

 private:
  Workspace& ws_;
};

}  // namespace

bool Workspace::render_comparison_panes() {
  const auto pair = pairs_->active_pair();
  if (!pair) {
    // The frame without a pair ends a divider drag and gives the lent areas back.
    model_.divider_dragging = false;
    model_.pair_area_bounds.reset();
    if (comparison_panes_) comparison_panes_->release(documents_);
    return false;
  }
  if (!comparison_panes_) {
    pair_panes_host_ = std::make_shared<PairPanesHost>(*this);
    comparison_panes_ = new comparison::ComparisonPanes(pair_panes_host_, documents_);
    documents_->addWidget(comparison_panes_);
  }
  std::vector<comparison::ComparisonPanes::Member> members;
  for (uint64_t id : {pair->left, pair->right}) {
    const auto at = tab_with_id(id);
    if (!at) continue;  // a member whose tab is gone is skipped
    WorkspaceTab& tab = model_.tabs[*at];
    if (!tab.host) continue;
    QWidget* area = tab.area ? static_cast<QWidget*>(tab.area.get()) : tab.view.get();
    members.push_back({id, area, QString::fromStdString(tab.host->display_title())});
  }
  comparison_panes_->show_members(std::move(members), pair->focused, pair->ratio, documents_);
  return true;
}

}  // namespace kova::workspace
