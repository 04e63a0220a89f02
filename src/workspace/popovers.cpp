// The window's side of the link and table popovers: what popovers/editor_popover_flow.h asks
// of the window, answered from the workspace's record.
#include "workspace/popovers.h"

#include "workspace/workspace.h"

namespace kova::workspace {

namespace ep = editor_popovers;

class PopoverHostAdapter final : public ep::EditorPopoverHost {
 public:
  explicit PopoverHostAdapter(Workspace& workspace) : ws_(workspace) {}

  std::unique_ptr<EditorPopoverState>& popover_state() override { return ws_.model_.editor_popover; }
  const PopoverSteps& popover_steps() override { return ws_.popover_steps_; }
  QWidget* popover_owner() override { return &ws_; }
  host::DocumentHost* active_document() override { return ws_.active_document_host(); }
  bool document_shown() override { return !ws_.model_.home_shown && ws_.model_.active_tab < ws_.model_.tabs.size(); }
  void focus_document() override {
    if (QWidget* view = ws_.keyboard_view(ws_.model_.active_tab)) view->setFocus();
  }
  void show_refusal(const EditWindowError& error) override { ws_.set_notice_primary(Workspace::error_text(error)); }
  AnchorCell popover_anchor() override { return ws_.model_.popover_anchor; }
  AnchorCell toolbar_anchor(PopoverKind kind) override {
    return ws_.model_.toolbar_anchors[ep::toolbar_anchor_slot(kind, ws_.model_.toolbar_inline_count)];
  }
  void popover_shown() override { ws_.model_.notice_progress.reset(); }
  void changed() override { ws_.model_.notify(); }

 private:
  Workspace& ws_;
};

std::unique_ptr<ep::EditorPopoverHost> Workspace::make_popover_host(Workspace& workspace) {
  return std::make_unique<PopoverHostAdapter>(workspace);
}

void Workspace::show_editor_popover(bool table, std::optional<QPointF> toolbar_point) {
  ep::show_editor_popover(*popover_host_, table, toolbar_point);
}
void Workspace::close_editor_popover(bool refocus) { ep::close_editor_popover(*popover_host_, refocus); }
bool Workspace::open_quick_insert_link(host::DocumentHost& host, const host::QuickInsertRequest& request,
                                       const link_edit::LinkSelection& context) {
  return ep::open_quick_insert_link(*popover_host_, host, request, context);
}
void Workspace::check_quick_insert_popover(host::DocumentHost& host) {
  ep::check_quick_insert_popover(*popover_host_, host);
}

}  // namespace kova::workspace
