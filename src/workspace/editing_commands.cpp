// The toolbar command table and the inline comment.
#include "workspace/editing_commands.h"

#include "app/settings.h"
#include "document_host/document_host.h"
#include "framework/actions.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "workspace/workspace.h"

namespace kova::workspace {

// ---- the toolbar command table ----

namespace {

template <editing_steps::Step Step>
void forwarded(Workspace& w, ToolbarPoint) {
  w.forward_to_active_document(Step);
}

void inline_comment_button(Workspace& w, ToolbarPoint) { w.insert_comment(); }
void link_button(Workspace& w, ToolbarPoint at) { w.show_editor_popover(false, QPointF(at.x, at.y)); }
void table_button(Workspace& w, ToolbarPoint at) { w.show_editor_popover(true, QPointF(at.x, at.y)); }
void math_button(Workspace& w, ToolbarPoint at) {
  w.toolbar_controller().toggle_toolbar_popup(toolbar::kFormulaPopup, at.x, at.y);
}
void diagram_button(Workspace& w, ToolbarPoint at) {
  w.toolbar_controller().toggle_toolbar_popup(toolbar::kDiagramPopup, at.x, at.y);
}

constexpr ToolbarCommand forwarding_row(std::string_view id, ToolbarHandler handler) {
  return ToolbarCommand{false, ToolbarOpener::None, id, handler, 0};
}
constexpr ToolbarCommand opening_row(ToolbarOpener opener, std::string_view id, ToolbarHandler handler) {
  return ToolbarCommand{true, opener, id, handler, 0};
}

}  // namespace

const std::array<ToolbarCommand, kToolbarCommandCount> kToolbarCommands = {{
    forwarding_row("h1", forwarded<editing_steps::heading_1>),
    forwarding_row("bold", forwarded<editing_steps::bold>),
    forwarding_row("italic", forwarded<editing_steps::italic>),
    forwarding_row("strike", forwarded<editing_steps::strikethrough>),
    forwarding_row("underline", forwarded<editing_steps::underline>),
    forwarding_row("highlight", forwarded<editing_steps::highlight>),
    forwarding_row("superscript", forwarded<editing_steps::superscript>),
    forwarding_row("subscript", forwarded<editing_steps::subscript>),
    opening_row(ToolbarOpener::Link, "link", link_button),
    // Runs at once like the dispatcher's inline comment; not a forwarding member.
    forwarding_row("inline-comment", inline_comment_button),
    forwarding_row("quote", forwarded<editing_steps::quote>),
    forwarding_row("callout", forwarded<editing_steps::callout>),
    forwarding_row("details", forwarded<editing_steps::details>),
    forwarding_row("ul", forwarded<editing_steps::bullet_list>),
    forwarding_row("task", forwarded<editing_steps::task_list>),
    opening_row(ToolbarOpener::Table, "table", table_button),
    forwarding_row("codeblock", forwarded<editing_steps::code_block>),
    opening_row(ToolbarOpener::Math, "math", math_button),
    opening_row(ToolbarOpener::Diagram, "diagram", diagram_button),
    forwarding_row("footnote", forwarded<editing_steps::footnote>),
    forwarding_row("toc", forwarded<editing_steps::table_of_contents>),
}};

void run_toolbar_command(Workspace& workspace, size_t index, ToolbarPoint anchor) {
  if (index >= kToolbarCommands.size()) return;
  kToolbarCommands[index].handler(workspace, anchor);
}

std::optional<size_t> toolbar_command_index(std::string_view id) {
  for (size_t i = 0; i < kToolbarCommands.size(); ++i) {
    if (kToolbarCommands[i].id == id) return i;
  }
  return std::nullopt;
}

bool click_toolbar_button(Workspace& workspace, std::string_view element_id, ToolbarPoint click) {
  static constexpr std::pair<std::string_view, const char*> kActions[] = {
      {"search", "workspace::Find"},
      {"outline", "workspace::ToggleOutline"},
      {"split-guide", "workspace::ToggleSplitGuide"},
      {"hide-toolbar", "workspace::ToggleToolbar"},
  };
  if (element_id == "more-tools") {
    workspace.toolbar_controller().toggle_toolbar_popup(toolbar::kMoreToolsPopup, click.x, click.y);
    return true;
  }
  for (const auto& [id, action] : kActions) {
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
  const host::EditStatus done = host->insert_inline_comment();
  if (!done) set_notice_primary(error_text(done.error()));
}

}  // namespace kova::workspace
