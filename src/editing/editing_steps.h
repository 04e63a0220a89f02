// The editing steps of a document: each is the one step of its command, a short body run inside
// an update of the tab's DocumentHost that calls exactly one host operation. Every trigger of a
// command (its action, its toolbar button, the command dispatcher, a popup) runs the same step,
// so a command edits the same way from each.
//
//   editing_steps::underline(host);
//   editing_steps::inline_format(host, "**");   // the same step by the argument a trigger carries
//
// The gates and the focus move belong to the trigger; refusals inside a step are the host's and
// the view's to report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "document_host/document_host.h"

namespace kova::editing_steps {

using host::DocumentHost;
using host::EditStatus;
using host::RequestIdentity;

// A step without arguments of its own.
using Step = void (*)(DocumentHost&);

// The callout's template: the caret goes after it, ready for the first line.
inline constexpr std::string_view kCalloutTemplate = "> [!NOTE]\n> ";
inline constexpr uint64_t kCalloutCaret = 12;

// Inline formats: the host picks the kind from the opening marker.
void bold(DocumentHost& host);
void italic(DocumentHost& host);
void inline_code(DocumentHost& host);
void strikethrough(DocumentHost& host);
void underline(DocumentHost& host);
void highlight(DocumentHost& host);
// No marker of their own: sent as inline format kinds 6 and 7.
void superscript(DocumentHost& host);
void subscript(DocumentHost& host);
void clear_formatting(DocumentHost& host);

// Headings: level 0 is a paragraph.
void heading(DocumentHost& host, uint8_t level);
void paragraph(DocumentHost& host);
void heading_1(DocumentHost& host);
void heading_2(DocumentHost& host);
void heading_3(DocumentHost& host);
void heading_4(DocumentHost& host);
void heading_5(DocumentHost& host);
void heading_6(DocumentHost& host);
void promote_or_demote(DocumentHost& host, bool promote);
void promote_heading(DocumentHost& host);
void demote_heading(DocumentHost& host);

// Line prefixes.
void quote(DocumentHost& host);
void bullet_list(DocumentHost& host);
void task_list(DocumentHost& host);
void ordered_list(DocumentHost& host);

// Blocks.
void callout(DocumentHost& host);
void details(DocumentHost& host);
void horizontal_rule(DocumentHost& host);
// Takes `defaultCodeBlockLanguage` as it reads when the step runs.
void code_block(DocumentHost& host);
void display_math(DocumentHost& host);

// Structures inserted through the session.
void footnote(DocumentHost& host);
void table_of_contents(DocumentHost& host);

// History: the host decides for itself whether it may.
void undo(DocumentHost& host);
void redo(DocumentHost& host);

// The popup's math step, checked against the identity captured when the popup opened; it hands
// the edit result back.
EditStatus display_math_checked(DocumentHost& host, const RequestIdentity& identity);

// ---- the same steps by the arguments the actions and the menu commands carry ----

inline void inline_format(DocumentHost& h, std::string_view marker) { h.toggle_inline_format(marker); }
inline void line_prefix(DocumentHost& h, const char* prefix) { h.toggle_line_prefix(prefix); }
inline void shift_heading(DocumentHost& h, uint8_t promote) { promote_or_demote(h, promote != 0); }
inline void diagram(DocumentHost& h, std::string text) {
  h.send_editor_command(host::cmd::InsertDiagram{std::move(text)});
}
inline constexpr auto math_block = display_math;
inline constexpr auto rule = horizontal_rule;

}  // namespace kova::editing_steps
