// The editing steps that the actions and the menu commands hand to
// `Workspace::forward_to_active_document`, by the arguments those triggers carry. Each is the
// one step of its command (editing_commands.h), so a command edits the same way from every
// trigger.
#pragma once

#include <string>
#include <string_view>

#include "document_host/document_host.h"
#include "workspace/editing_commands.h"

namespace kova::workspace::steps {

inline void inline_format(host::DocumentHost& h, std::string_view marker) { h.toggle_inline_format(marker); }
inline void line_prefix(host::DocumentHost& h, const char* prefix) { h.toggle_line_prefix(prefix); }
inline void shift_heading(host::DocumentHost& h, uint8_t promote) { editing_steps::promote_or_demote(h, promote != 0); }
inline void diagram(host::DocumentHost& h, std::string text) {
  h.send_editor_command(host::cmd::InsertDiagram{std::move(text)});
}
using editing_steps::callout;
using editing_steps::clear_formatting;
using editing_steps::code_block;
using editing_steps::details;
using editing_steps::footnote;
using editing_steps::heading;
using editing_steps::table_of_contents;
inline constexpr auto math_block = editing_steps::display_math;
inline constexpr auto rule = editing_steps::horizontal_rule;

}  // namespace kova::workspace::steps
