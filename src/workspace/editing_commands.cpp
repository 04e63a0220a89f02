// The diagram steps, the toolbar command table and the workspace members that run the editing
// steps through the forwarding gates.
#include "workspace/editing_commands.h"

#include "workspace_panels/diagram_templates.h"

#include "app/settings.h"
#include "document_host/document_host.h"
#include "framework/actions.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "workspace/workspace.h"

namespace kova::editing_steps {

void diagram_by_type(DocumentHost& host, uint8_t type) {
  const std::string setting = settings_or_defaults().string_value("defaultDiagramType");
  host.send_editor_command(host::cmd::InsertDiagram{workspace_panels::toolbar::diagram_template(type, setting)});
}

EditStatus diagram_checked(DocumentHost& host, const RequestIdentity& identity, size_t index) {
  if (index >= workspace_panels::toolbar::kDiagramTemplateCount) return EditWindowError::range();
  return host.send_checked_editor_command(
      identity, host::cmd::InsertDiagram{std::string(workspace_panels::toolbar::diagram_template_row(index).text)});
}

}  // namespace kova::editing_steps

namespace kova::workspace {

// ---- the actions ----

const std::array<EditingAction, kEditingActionCount> kEditingActions = {{
    {"workspace::Bold", [](Workspace& w) { w.bold(); }},
    {"workspace::Italic", [](Workspace& w) { w.italic(); }},
    {"workspace::Strike", [](Workspace& w) { w.strikethrough(); }},
    {"workspace::Underline", [](Workspace& w) { w.underline(); }},
    {"workspace::Highlight", [](Workspace& w) { w.highlight(); }},
    {"workspace::InlineCode", [](Workspace& w) { w.inline_code(); }},
    {"workspace::ClearFormatting", [](Workspace& w) { w.clear_formatting(); }},
    {"workspace::Paragraph", [](Workspace& w) { w.paragraph(); }},
    {"workspace::Heading1", [](Workspace& w) { w.heading(1); }},
    {"workspace::Heading2", [](Workspace& w) { w.heading(2); }},
    {"workspace::Heading3", [](Workspace& w) { w.heading(3); }},
    {"workspace::Heading4", [](Workspace& w) { w.heading(4); }},
    {"workspace::Heading5", [](Workspace& w) { w.heading(5); }},
    {"workspace::Heading6", [](Workspace& w) { w.heading(6); }},
    {"workspace::PromoteHeading", [](Workspace& w) { w.promote_heading(); }},
    {"workspace::DemoteHeading", [](Workspace& w) { w.demote_heading(); }},
    {"workspace::Quote", [](Workspace& w) { w.quote(); }},
    {"workspace::BulletList", [](Workspace& w) { w.bullet_list(); }},
    {"workspace::OrderedList", [](Workspace& w) { w.ordered_list(); }},
    {"workspace::TaskList", [](Workspace& w) { w.task_list(); }},
    {"workspace::CodeBlock", [](Workspace& w) { w.code_block(); }},
    {"workspace::MathBlock", [](Workspace& w) { w.display_math(); }},
    {"workspace::Rule", [](Workspace& w) { w.horizontal_rule(); }},
    {"workspace::InsertFootnote", [](Workspace& w) { w.footnote(); }},
    {"workspace::InsertToc", [](Workspace& w) { w.table_of_contents(); }},
    {"editor::Undo", [](Workspace& w) { w.undo(); }},
    {"editor::Redo", [](Workspace& w) { w.redo(); }},
}};

void (*editing_action(std::string_view name))(Workspace&) {
  for (const auto& action : kEditingActions) {
    if (action.name == name) return action.run;
  }
  return nullptr;
}

// ---- the toolbar command table ----

namespace {

template <void (Workspace::*Member)()>
void toolbar_member(Workspace& w, ToolbarPoint) {
  (w.*Member)();
}

void heading_1_button(Workspace& w, ToolbarPoint) { w.heading(1); }
void link_button(Workspace& w, ToolbarPoint at) { w.show_editor_popover(false, QPointF(at.x, at.y)); }
void table_button(Workspace& w, ToolbarPoint at) { w.show_editor_popover(true, QPointF(at.x, at.y)); }
void math_button(Workspace& w, ToolbarPoint at) { w.toggle_toolbar_popup(1, at.x, at.y); }
void diagram_button(Workspace& w, ToolbarPoint at) { w.toggle_toolbar_popup(2, at.x, at.y); }

constexpr ToolbarCommand forwarding_row(std::string_view id, ToolbarHandler handler) {
  return ToolbarCommand{false, ToolbarOpener::None, id, handler, 0};
}
constexpr ToolbarCommand opening_row(ToolbarOpener opener, std::string_view id, ToolbarHandler handler) {
  return ToolbarCommand{true, opener, id, handler, 0};
}

}  // namespace

const std::array<ToolbarCommand, kToolbarCommandCount> kToolbarCommands = {{
    forwarding_row("h1", heading_1_button),
    forwarding_row("bold", toolbar_member<&Workspace::bold>),
    forwarding_row("italic", toolbar_member<&Workspace::italic>),
    forwarding_row("strike", toolbar_member<&Workspace::strikethrough>),
    forwarding_row("underline", toolbar_member<&Workspace::underline>),
    forwarding_row("highlight", toolbar_member<&Workspace::highlight>),
    forwarding_row("superscript", toolbar_member<&Workspace::superscript>),
    forwarding_row("subscript", toolbar_member<&Workspace::subscript>),
    opening_row(ToolbarOpener::Link, "link", link_button),
    // Runs at once like the dispatcher's inline comment; not a forwarding member.
    forwarding_row("inline-comment", toolbar_member<&Workspace::insert_comment>),
    forwarding_row("quote", toolbar_member<&Workspace::quote>),
    forwarding_row("callout", toolbar_member<&Workspace::callout>),
    forwarding_row("details", toolbar_member<&Workspace::details>),
    forwarding_row("ul", toolbar_member<&Workspace::bullet_list>),
    forwarding_row("task", toolbar_member<&Workspace::task_list>),
    opening_row(ToolbarOpener::Table, "table", table_button),
    forwarding_row("codeblock", toolbar_member<&Workspace::code_block>),
    opening_row(ToolbarOpener::Math, "math", math_button),
    opening_row(ToolbarOpener::Diagram, "diagram", diagram_button),
    forwarding_row("footnote", toolbar_member<&Workspace::footnote>),
    forwarding_row("toc", toolbar_member<&Workspace::table_of_contents>),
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
    workspace.toggle_toolbar_popup(3, click.x, click.y);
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


// ---- the members ----


void Workspace::bold() { forward_to_active_document(editing_steps::bold); }
void Workspace::italic() { forward_to_active_document(editing_steps::italic); }
void Workspace::inline_code() { forward_to_active_document(editing_steps::inline_code); }
void Workspace::strikethrough() { forward_to_active_document(editing_steps::strikethrough); }
void Workspace::underline() { forward_to_active_document(editing_steps::underline); }
void Workspace::highlight() { forward_to_active_document(editing_steps::highlight); }
void Workspace::superscript() { forward_to_active_document(editing_steps::superscript); }
void Workspace::subscript() { forward_to_active_document(editing_steps::subscript); }
void Workspace::clear_formatting() { forward_to_active_document(editing_steps::clear_formatting); }
void Workspace::paragraph() { forward_to_active_document(editing_steps::paragraph); }
void Workspace::heading(uint8_t level) {
  forward_to_active_document([level](host::DocumentHost& h) { editing_steps::heading(h, level); });
}
void Workspace::promote_heading() { forward_to_active_document(editing_steps::promote_heading); }
void Workspace::demote_heading() { forward_to_active_document(editing_steps::demote_heading); }
void Workspace::promote_or_demote(bool promote) {
  forward_to_active_document([promote](host::DocumentHost& h) { editing_steps::promote_or_demote(h, promote); });
}
void Workspace::quote() { forward_to_active_document(editing_steps::quote); }
void Workspace::bullet_list() { forward_to_active_document(editing_steps::bullet_list); }
void Workspace::task_list() { forward_to_active_document(editing_steps::task_list); }
void Workspace::ordered_list() { forward_to_active_document(editing_steps::ordered_list); }
void Workspace::callout() { forward_to_active_document(editing_steps::callout); }
void Workspace::details() { forward_to_active_document(editing_steps::details); }
void Workspace::horizontal_rule() { forward_to_active_document(editing_steps::horizontal_rule); }
void Workspace::code_block() { forward_to_active_document(editing_steps::code_block); }
void Workspace::display_math() { forward_to_active_document(editing_steps::display_math); }
void Workspace::diagram_by_type(uint8_t type) {
  forward_to_active_document([type](host::DocumentHost& h) { editing_steps::diagram_by_type(h, type); });
}
void Workspace::footnote() { forward_to_active_document(editing_steps::footnote); }
void Workspace::table_of_contents() { forward_to_active_document(editing_steps::table_of_contents); }
void Workspace::undo() { forward_undo_redo(false); }
void Workspace::redo() { forward_undo_redo(true); }

void Workspace::insert_comment() {
  host::DocumentHost* host = active_document_host();
  if (!host) return;
  // The host has no inline comment command yet: the refusal is shown, nothing changes.
  const host::EditStatus done = EditWindowError::unsupported("inline comment");
  if (!done) {
    model_.notice_primary = error_text(done.error());
    model_.notify();
  }
}





}  // namespace kova::workspace
