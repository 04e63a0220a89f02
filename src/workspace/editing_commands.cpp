// The toolbar's tools and other buttons, and the inline comment.
#include "workspace/editing_commands.h"

#include "app/settings.h"
#include "document_host/document_host.h"
#include "framework/actions.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "workspace/workspace.h"

namespace kova::workspace {

// ---- the toolbar's tools ----

void run_toolbar_command(Workspace& w, size_t index, ToolbarPoint at) {
  if (index >= toolbar::kTools.size()) return;
  const toolbar::Tool& tool = toolbar::kTools[index];
  // A row with a step goes through the forwarding gates and ends here, so its opens value is not
  // read.
  if (tool.step) return w.forward_to_active_document(tool.step);
  switch (tool.opens) {
    case toolbar::ToolOpens::Nothing:
      return;
    case toolbar::ToolOpens::Link:
      // The flag picks the popover, false for the link and true for the table; the click point
      // goes along, where dispatch_command passes none.
      return w.show_editor_popover(false, QPointF(at.x, at.y));
    case toolbar::ToolOpens::Table:
      return w.show_editor_popover(true, QPointF(at.x, at.y));
    case toolbar::ToolOpens::Formula:
      return w.toolbar_controller().toggle_toolbar_popup(toolbar::kFormulaPopup, at.x, at.y);
    case toolbar::ToolOpens::Diagram:
      return w.toolbar_controller().toggle_toolbar_popup(toolbar::kDiagramPopup, at.x, at.y);
    case toolbar::ToolOpens::InlineComment:
      return w.insert_comment();
  }
}

std::optional<size_t> toolbar_command_index(std::string_view id) { return toolbar::tool_index(id); }

bool click_toolbar_button(Workspace& workspace, std::string_view element_id, ToolbarPoint click) {
  static constexpr std::pair<std::string_view, const char*> kActions[] = {
      {"search", "workspace::Find"},
      {"outline", "workspace::ToggleOutline"},
      {"split-guide", "workspace::ToggleSplitGuide"},
      {"hide-toolbar", "workspace::ToggleToolbar"},
  };
  // Handled before the table: the popup needs the click position, while the actions below are
  // dispatched with a null argument.
  if (element_id == "more-tools") {
    workspace.toolbar_controller().toggle_toolbar_popup(toolbar::kMoreToolsPopup, click.x, click.y);
    return true;
  }
  for (const auto& [id, action] : kActions) {
    // Ids must match exactly; an id found in no row falls through to false.
    if (id != element_id) continue;
    // The same listener as the action's, from the workspace's own root.
    framework::dispatch_action(&workspace, framework::Action{action, nullptr},
                               framework::DispatchContext{&workspace, framework::Phase::Bubble,
                                                          framework::Source::Button, false});
    return true;
  }
  return false;
}

// ---- the inline comment ----

void Workspace::insert_comment() {
  host::DocumentHost* host = active_document_host();
  if (!host) return;
  // Called on the host directly rather than through forward_to_active_document, so neither its
  // silent gates nor its focus move apply; a refusal comes back in the status and is shown as a
  // notice.
  const host::EditStatus done = host->insert_inline_comment();
  if (!done) set_notice_primary(error_text(done.error()));
}

}  // namespace kova::workspace
