// The window's side of the link and table popovers: what popovers/editor_popover_flow.h asks
// of the window, answered from the workspace's record.
#include "workspace/popovers.h"

#include "i18n/failure_text.h"
#include "i18n/interface_texts.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace ep = editor_popovers;

// The record's cells the popovers own or read; the window's own calls go through its services.
struct PopoverCells {
  // Read-only here: the adapter looks up which tab is active and whether home is shown, but never
  // switches tabs.
  const TabsRecord& tab_state;
  PopoversRecord& popovers;
  NoticesRecord& notices;
  const PopoverSteps& steps;
};

// Each call reads the cells afresh, so an answer follows the record as it is at that moment. The
// adapter holds references into the workspace and must not outlive it.
class PopoverHostAdapter final : public ep::EditorPopoverHost {
 public:
  PopoverHostAdapter(PopoverCells cells, framework::WindowServices& services, QWidget& owner,
                     std::function<QWidget*(size_t)> keyboard_view)
      : cells_(cells), services_(services), owner_(owner), keyboard_view_(std::move(keyboard_view)) {}

  // Handed out as a reference to the owning pointer, so the popover flow can create, replace or
  // drop the state in place.
  std::unique_ptr<EditorPopoverState>& popover_state() override { return cells_.popovers.editor_popover; }
  const PopoverSteps& popover_steps() override { return cells_.steps; }
  framework::WindowServices& services() override { return services_; }
  QWidget* popover_owner() override { return &owner_; }
  bool document_shown() override {
    // With no tabs, active_tab 0 fails 0 < 0 and the answer is false, so the index needs no
    // separate check for an empty window.
    return !cells_.tab_state.home_shown && cells_.tab_state.active_tab < cells_.tab_state.tabs.size();
  }
  void focus_document() override {
    // A tab without a keyboard view leaves the focus where it is.
    if (QWidget* view = keyboard_view_(cells_.tab_state.active_tab)) view->setFocus();
  }
  void show_refusal(const EditWindowError& error) override {
    // A refusal that is a whole sentence of the catalogue says why by itself.
    if (error.kind == EditWindowError::Kind::Context && i18n::is_catalogue_text(error.detail))
      return services_.notice(framework::Notice::Primary, i18n::shown_text(i18n::interface_language(), error.detail));
    // Other refusals go through the workspace's general wording of an error.
    services_.notice(framework::Notice::Primary, Workspace::error_text(error));
  }
  AnchorCell popover_anchor() override { return cells_.popovers.popover_anchor; }
  AnchorCell toolbar_anchor(PopoverKind kind) override {
    // The slot depends on the popover kind and on toolbar_inline_count, so the anchor is chosen
    // again on each call, not remembered from an earlier toolbar layout.
    return cells_.popovers
        .toolbar_anchors[ep::toolbar_anchor_slot(kind, cells_.popovers.toolbar_inline_count)];
  }
  void popover_shown() override { cells_.notices.notice_progress.reset(); }

 private:
  PopoverCells cells_;
  framework::WindowServices& services_;
  QWidget& owner_;
  std::function<QWidget*(size_t)> keyboard_view_;
};

std::unique_ptr<ep::EditorPopoverHost> Workspace::make_popover_host(Workspace& workspace) {
  WorkspaceModel& m = workspace.model_;
  // The same model is bound once per record type, as references and not copies, so what the
  // popovers write is at once visible to the rest of the window.
  PopoverCells cells{.tab_state = m, .popovers = m, .notices = m, .steps = workspace.popover_steps_};
  return std::make_unique<PopoverHostAdapter>(cells, workspace.services_, workspace,
                                              [&workspace](size_t index) { return workspace.keyboard_view(index); });
}

// This and the calls below only forward to the shared popover flow; popover_host_ must be set
// before any of them runs.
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
