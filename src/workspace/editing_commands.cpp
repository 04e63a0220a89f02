// The editing steps of the active document, the toolbar command table and the workspace members
// that run them through the forwarding gates.
#include "workspace/editing_commands.h"

#include <QPointer>

#include <algorithm>

#include "app/settings.h"
#include "document_host/document_host.h"
#include "editor_view/kova_mark.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/window.h"
#include "i18n/toolbar_i18n.h"
#include "workspace/host_steps.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace {

// The settings as they read now: a replaced settings object counts from the next command on.
const Settings& settings_now() {
  if (const auto* s = framework::App::get().try_global<Settings>()) return *s;
  static const Settings defaults{};
  return defaults;
}

}  // namespace

// ---- the steps ----

namespace editing_steps {

using host::EditorCommand;
namespace cmd = host::cmd;

void bold(DocumentHost& host) { host.toggle_inline_format("**"); }
void italic(DocumentHost& host) { host.toggle_inline_format("*"); }
void inline_code(DocumentHost& host) { host.toggle_inline_format("`"); }
void strikethrough(DocumentHost& host) { host.toggle_inline_format("~~"); }
void underline(DocumentHost& host) { host.toggle_inline_format("<u>"); }
void highlight(DocumentHost& host) { host.toggle_inline_format("<mark>"); }
void superscript(DocumentHost& host) { host.send_editor_command(cmd::ToggleInline{6}); }
void subscript(DocumentHost& host) { host.send_editor_command(cmd::ToggleInline{7}); }
void clear_formatting(DocumentHost& host) { host.send_editor_command(cmd::ClearInline{}); }

void heading(DocumentHost& host, uint8_t level) { host.set_heading_level(level); }
void paragraph(DocumentHost& host) { heading(host, 0); }
void heading_1(DocumentHost& host) { heading(host, 1); }
void heading_2(DocumentHost& host) { heading(host, 2); }
void heading_3(DocumentHost& host) { heading(host, 3); }
void heading_4(DocumentHost& host) { heading(host, 4); }
void heading_5(DocumentHost& host) { heading(host, 5); }
void heading_6(DocumentHost& host) { heading(host, 6); }
void promote_or_demote(DocumentHost& host, bool promote) {
  host.send_editor_command(cmd::ShiftHeading{static_cast<uint8_t>(promote ? 1 : 0)});
}
void promote_heading(DocumentHost& host) { promote_or_demote(host, true); }
void demote_heading(DocumentHost& host) { promote_or_demote(host, false); }

void quote(DocumentHost& host) { host.toggle_line_prefix("> "); }
void bullet_list(DocumentHost& host) { host.toggle_line_prefix("- "); }
void task_list(DocumentHost& host) { host.toggle_line_prefix("- [ ] "); }
void ordered_list(DocumentHost& host) { host.toggle_line_prefix("1. "); }

void callout(DocumentHost& host) { host.insert_block_template(std::string(kCalloutTemplate), kCalloutCaret); }
void details(DocumentHost& host) { host.send_editor_command(cmd::InsertDetails{}); }
void horizontal_rule(DocumentHost& host) { host.send_editor_command(cmd::InsertRule{}); }
void code_block(DocumentHost& host) {
  host.send_editor_command(cmd::InsertCodeBlock{settings_now().default_code_language});
}
void display_math(DocumentHost& host) { host.send_editor_command(cmd::InsertMathBlock{}); }
void diagram_by_type(DocumentHost& host, uint8_t type) {
  const std::string setting = settings_now().string_value("defaultDiagramType");
  host.send_editor_command(cmd::InsertDiagram{std::string(diagram_template(type, setting))});
}

void footnote(DocumentHost& host) { host.insert_structure(0); }
void table_of_contents(DocumentHost& host) { host.insert_structure(1); }

void undo(DocumentHost& host) { host.undo_redo(false); }
void redo(DocumentHost& host) { host.undo_redo(true); }

EditStatus display_math_checked(DocumentHost& host, const RequestIdentity& identity) {
  return host.send_checked_editor_command(identity, cmd::InsertMathBlock{});
}

EditStatus diagram_checked(DocumentHost& host, const RequestIdentity& identity, size_t index) {
  if (index >= kDiagramTemplates.size()) return EditWindowError::range();
  return host.send_checked_editor_command(identity, cmd::InsertDiagram{std::string(kDiagramTemplates[index].text)});
}

}  // namespace editing_steps

// ---- diagram templates ----

const std::array<DiagramTemplate, 8> kDiagramTemplates = {{
    {"空白图表", "mermaid", ""},
    {"流程图", "flowchart",
     "flowchart TD\n  A[Start] --> B{Continue?}\n  B -- Yes --> C[Process]\n  B -- No --> D[End]\n  C --> D"},
    {"时序图", "sequenceDiagram",
     "sequenceDiagram\n  participant User\n  participant App\n  User->>App: Request action\n  App-->>User: Return "
     "result"},
    {"类图", "classDiagram",
     "classDiagram\n  class Document {\n    +string title\n    +save()\n  }\n  class Editor {\n    +render()\n  }\n"
     "  Document --> Editor"},
    {"状态图", "stateDiagram",
     "stateDiagram-v2\n  [*] --> Draft\n  Draft --> Review\n  Review --> Published\n  Published --> [*]"},
    {"饼图", "pie", "pie title Content share\n  \"Writing\" : 45\n  \"Editing\" : 30\n  \"Organizing\" : 25"},
    {"甘特图", "gantt",
     "gantt\n  title Project plan\n  dateFormat  YYYY-MM-DD\n  section Phase one\n  Design :a1, 2026-06-01, 3d\n"
     "  Build :after a1, 5d"},
    {"实体关系图", "erDiagram",
     "erDiagram\n  USER ||--o{ DOCUMENT : owns\n  DOCUMENT ||--o{ ASSET : references\n  USER {\n    string id\n    "
     "string name\n  }\n  DOCUMENT {\n    string id\n    string title\n  }"},
}};

std::string_view diagram_template(uint8_t type, std::string_view default_type) {
  if (type >= 1 && type <= 8) return kDiagramTemplates[type - 1].text;
  // The setting names a typed row; the blank row is never a default.
  for (size_t row = 1; row < kDiagramTemplates.size(); ++row) {
    if (kDiagramTemplates[row].type_id == default_type) return kDiagramTemplates[row].text;
  }
  return kDiagramTemplates[1].text;
}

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
void link_button(Workspace& w, ToolbarPoint at) { w.show_editor_popover_stub(false, at); }
void table_button(Workspace& w, ToolbarPoint at) { w.show_editor_popover_stub(true, at); }
void math_button(Workspace& w, ToolbarPoint at) { w.toggle_toolbar_popup_stub(1, at); }
void diagram_button(Workspace& w, ToolbarPoint at) { w.toggle_toolbar_popup_stub(2, at); }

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
    workspace.toggle_toolbar_popup_stub(3, click);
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

// ---- popover anchors ----

PopoverAnchor editor_popover_anchor(bool table, std::optional<ToolbarPoint> toolbar_point,
                                    size_t toolbar_inline_count,
                                    const std::array<std::optional<AnchorBounds>, kToolbarAnchorSlots>& toolbar_anchors,
                                    std::optional<ToolbarPoint> caret) {
  if (!toolbar_point) return PopoverAnchor{caret.value_or(kFallbackPopoverAnchor), std::nullopt};
  // A tool in the overflow opens its popover at the more-tools button.
  const size_t entry = *toolbar_command_index(table ? "table" : "link");
  const size_t slot =
      toolbar_inline_count > entry ? (table ? kTableAnchorSlot : kLinkAnchorSlot) : kMoreToolsAnchorSlot;
  return PopoverAnchor{*toolbar_point, toolbar_anchors[slot]};
}

// ---- the members ----

void Workspace::forward_to_active_document_stub(const std::function<void(host::DocumentHost&)>& step, bool reduced) {
  if (model_.home_shown || model_.active_tab >= model_.tabs.size()) return;
  QPointer<host::DocumentHost> host(model_.tabs[model_.active_tab].host.get());
  if (!host) return;
  if (!reduced && (host->status().read_only || host->session().locked)) return;
  step(*host);
  if (reduced || !host) return;
  // After the step, so that it overrides any focus change the step made.
  if (auto tab = tab_of(host.data()); tab && model_.tabs[*tab].view) model_.tabs[*tab].view->setFocus();
}

void Workspace::bold() { forward_to_active_document_stub(editing_steps::bold); }
void Workspace::italic() { forward_to_active_document_stub(editing_steps::italic); }
void Workspace::inline_code() { forward_to_active_document_stub(editing_steps::inline_code); }
void Workspace::strikethrough() { forward_to_active_document_stub(editing_steps::strikethrough); }
void Workspace::underline() { forward_to_active_document_stub(editing_steps::underline); }
void Workspace::highlight() { forward_to_active_document_stub(editing_steps::highlight); }
void Workspace::superscript() { forward_to_active_document_stub(editing_steps::superscript); }
void Workspace::subscript() { forward_to_active_document_stub(editing_steps::subscript); }
void Workspace::clear_formatting() { forward_to_active_document_stub(editing_steps::clear_formatting); }
void Workspace::paragraph() { forward_to_active_document_stub(editing_steps::paragraph); }
void Workspace::heading(uint8_t level) {
  forward_to_active_document_stub([level](host::DocumentHost& h) { editing_steps::heading(h, level); });
}
void Workspace::promote_heading() { forward_to_active_document_stub(editing_steps::promote_heading); }
void Workspace::demote_heading() { forward_to_active_document_stub(editing_steps::demote_heading); }
void Workspace::promote_or_demote(bool promote) {
  forward_to_active_document_stub([promote](host::DocumentHost& h) { editing_steps::promote_or_demote(h, promote); });
}
void Workspace::quote() { forward_to_active_document_stub(editing_steps::quote); }
void Workspace::bullet_list() { forward_to_active_document_stub(editing_steps::bullet_list); }
void Workspace::task_list() { forward_to_active_document_stub(editing_steps::task_list); }
void Workspace::ordered_list() { forward_to_active_document_stub(editing_steps::ordered_list); }
void Workspace::callout() { forward_to_active_document_stub(editing_steps::callout); }
void Workspace::details() { forward_to_active_document_stub(editing_steps::details); }
void Workspace::horizontal_rule() { forward_to_active_document_stub(editing_steps::horizontal_rule); }
void Workspace::code_block() { forward_to_active_document_stub(editing_steps::code_block); }
void Workspace::display_math() { forward_to_active_document_stub(editing_steps::display_math); }
void Workspace::diagram_by_type(uint8_t type) {
  forward_to_active_document_stub([type](host::DocumentHost& h) { editing_steps::diagram_by_type(h, type); });
}
void Workspace::footnote() { forward_to_active_document_stub(editing_steps::footnote); }
void Workspace::table_of_contents() { forward_to_active_document_stub(editing_steps::table_of_contents); }
void Workspace::undo() { forward_to_active_document_stub(editing_steps::undo, true); }
void Workspace::redo() { forward_to_active_document_stub(editing_steps::redo, true); }

void Workspace::insert_comment() {
  host::DocumentHost* host = active_document_host();
  if (!host) return;
  // The host has no inline comment command yet: the refusal is shown, nothing changes.
  const host::EditStatus done = EditWindowError::unsupported("inline comment");
  if (!done) {
    model_.notice_primary = toolbar_i18n::edit_error_text(toolbar_i18n::interface_language(), done.error());
    model_.notify();
  }
}

void Workspace::replace_all_matches(std::string replacement) {
  // A stale button of a closed find bar replaces nothing.
  host::DocumentHost* host = active_document_host();
  if (!model_.find_bar_open || !host) return;
  host_steps::replace_all(*host, std::move(replacement));
}

PopoverAnchor Workspace::editor_popover_anchor(bool table, std::optional<ToolbarPoint> toolbar_point) const {
  std::optional<ToolbarPoint> caret;
  if (!toolbar_point && !model_.home_shown && model_.active_tab < model_.tabs.size()) {
    const auto& view = model_.tabs[model_.active_tab].view;
    if (view && window_) {
      if (auto rect = view->caret_rectangle()) {
        const QPointF at = view->mapTo(view->window(), rect->bottomLeft());
        caret = ToolbarPoint{static_cast<float>(at.x()), static_cast<float>(at.y())};
      }
    }
  }
  return workspace::editor_popover_anchor(table, toolbar_point, model_.toolbar_inline_count, model_.toolbar_anchors,
                                          caret);
}

void Workspace::show_editor_popover_stub(bool table, std::optional<ToolbarPoint> toolbar_point) {
  // A second click of the same button closes the popover.
  if (toolbar_point && model_.editor_popover_request && model_.editor_popover_request->table == table) {
    model_.editor_popover_request.reset();
    if (model_.active_tab < model_.tabs.size() && model_.tabs[model_.active_tab].view)
      model_.tabs[model_.active_tab].view->setFocus();
    model_.notify();
    return;
  }
  if (!active_document_host()) return;
  model_.editor_popover_request = WorkspaceModel::EditorPopoverRequest{table, editor_popover_anchor(table, toolbar_point)};
  model_.toolbar_popup_request.reset();
  model_.notice_progress.reset();
  model_.notify();
}

void Workspace::toggle_toolbar_popup_stub(uint8_t kind, ToolbarPoint position) {
  if (model_.toolbar_popup_request && model_.toolbar_popup_request->kind == kind) {
    model_.toolbar_popup_request.reset();
  } else if (active_document_host()) {
    model_.toolbar_popup_request = WorkspaceModel::ToolbarPopupRequest{kind, position};
  }
  model_.notify();
}

}  // namespace kova::workspace
