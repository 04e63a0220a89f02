// The editing steps that the actions, the menu commands and the toolbar hand to
// `Workspace::forward_to_active_document`: one host operation each, so a command edits the same
// way from every trigger.
#pragma once

#include <string>

#include "app/settings.h"
#include "document_host/document_host.h"
#include "framework/app.h"

namespace kova::workspace::steps {

inline void inline_format(host::DocumentHost& h, std::string_view marker) { h.toggle_inline_format(marker); }
inline void inline_kind(host::DocumentHost& h, uint8_t kind) { h.send_editor_command(host::cmd::ToggleInline{kind}); }
inline void clear_formatting(host::DocumentHost& h) { h.send_editor_command(host::cmd::ClearInline{}); }
inline void heading(host::DocumentHost& h, uint8_t level) { h.set_heading_level(level); }
inline void shift_heading(host::DocumentHost& h, uint8_t promote) {
  h.send_editor_command(host::cmd::ShiftHeading{promote});
}
inline void line_prefix(host::DocumentHost& h, const char* prefix) { h.toggle_line_prefix(prefix); }
// "> [!NOTE]", a line feed and "> ", the caret after the second "> ".
inline constexpr std::string_view kCalloutTemplate = "> [!NOTE]\n> ";
inline void callout(host::DocumentHost& h) {
  h.insert_block_template(std::string(kCalloutTemplate), kCalloutTemplate.size());
}
inline void details(host::DocumentHost& h) { h.send_editor_command(host::cmd::InsertDetails{}); }
inline void rule(host::DocumentHost& h) { h.send_editor_command(host::cmd::InsertRule{}); }
inline void code_block(host::DocumentHost& h) {
  // Read when the step runs, so a settings change takes effect with the next command.
  std::string language;
  if (auto* s = framework::App::get().try_global<Settings>()) language = s->string_value("defaultCodeBlockLanguage");
  h.send_editor_command(host::cmd::InsertCodeBlock{std::move(language)});
}
inline void math_block(host::DocumentHost& h) { h.send_editor_command(host::cmd::InsertMathBlock{}); }
inline void footnote(host::DocumentHost& h) { h.insert_structure(0); }
inline void table_of_contents(host::DocumentHost& h) { h.insert_structure(1); }
inline void diagram(host::DocumentHost& h, std::string text) {
  h.send_editor_command(host::cmd::InsertDiagram{std::move(text)});
}

}  // namespace kova::workspace::steps
