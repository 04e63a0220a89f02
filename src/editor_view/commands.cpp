#include "editor_view/command_layer.h"
#include "editor_view/kova_mark.h"

#include <algorithm>

namespace kova::editor_view {

namespace {

inline constexpr const char* kNoHeadingHere = "这里没有可调整级别的标题";
inline constexpr const char* kHeadingLevelLimit = "标题已在可用的最高或最低级别";
inline constexpr const char* kAlreadyBodyText = "这里已是正文段落";
inline constexpr const char* kNoFormatHere = "这里没有可清除的格式";

}  // namespace

const char* KovaMark::nothing_to_change(const host::WindowModel& model, uint64_t caret,
                                        const host::EditorCommand& command) {
  if (std::holds_alternative<host::cmd::ClearInline>(command)) return kNoFormatHere;
  const auto* set = std::get_if<host::cmd::SetHeading>(&command);
  if (set && set->level == 0) return kAlreadyBodyText;
  if (!std::holds_alternative<host::cmd::ShiftHeading>(command)) return nullptr;
  const bool heading = model.parsed && std::any_of(model.parsed->nodes.begin(), model.parsed->nodes.end(),
                                                   [&](const WindowNode& n) {
                                                     return n.kind == "heading" && n.start <= caret && caret <= n.end;
                                                   });
  return heading ? kHeadingLevelLimit : kNoHeadingHere;
}

void KovaMark::drop_quick_insert() {
  if (!r_.quick_insert) return;
  r_.quick_insert.reset();
  send(host::ev::QuickInsertChanged{});
  update();
}

void KovaMark::run_edit_command(const host::EditorCommand& command) {
  auto& p = r_.projection;
  // A read-only view drops every command without a word.
  if (!p.window_model || p.read_only) return;
  if (!editable()) return emit_status(EditWindowError::read_only());
  if (formula_line_pending() && std::holds_alternative<host::cmd::DeleteBackward>(command)) {
    r_.pending_formula_line.reset();  // the line Enter opened goes, nothing else
    return update();
  }
  r_.pending_formula_line.reset();
  drop_quick_insert();
  // A caret moved since the last layout (Ctrl+Home right after an edit) stands where the new
  // layout draws it before the command edits there.
  if (r_.snap_caret_pending && semantic_editing()) ensure_layout();
  // A deletion over nothing but that syntax deletes nothing.
  const bool deletion = std::holds_alternative<host::cmd::DeleteBackward>(command) ||
                        std::holds_alternative<host::cmd::DeleteForward>(command);
  if (deletion || std::holds_alternative<host::cmd::InsertText>(command) ||
      std::holds_alternative<host::cmd::SplitBlock>(command) || std::holds_alternative<host::cmd::SoftBreak>(command) ||
      std::holds_alternative<host::cmd::InsertNewline>(command)) {
    if (trim_selection_after_closing_object() && deletion) return update();
  }
  if (edit_cell_range(command)) return;
  const host::WindowModel& model = *p.window_model;
  const uint64_t s = std::min(p.anchor, p.head), e = std::max(p.anchor, p.head);
  const uint64_t ws = model.identity.window_start, we = ws + model.length();
  const bool semantic = semantic_editing();
  // Delete before nothing but blanks and line breaks at the document's end would only take its
  // final line break, which nothing draws.
  if (semantic && s == e && std::holds_alternative<host::cmd::DeleteForward>(command) && !model.metadata.more_after &&
      s >= ws && s < we && model.text->find_first_not_of(" \t\r\n", s - ws) == std::string::npos)
    return update();
  // Backspace at the start of a window that does not start the document, or Delete at the
  // window's end, deletes in the neighbouring window unless a structural rule answers here.
  const bool edge = s == e && ((std::holds_alternative<host::cmd::DeleteBackward>(command) && s == ws && ws > 0) ||
                               (std::holds_alternative<host::cmd::DeleteForward>(command) && s == we));
  RuleAnswer local;
  if (edge && semantic) local = layer_->apply_rule_command(model, p.anchor, p.head, command);
  if (s < ws || e > we || (edge && !local)) {
    send(host::ev::EditBeyondWindow{identity(), s, e, command, host::Selection{p.anchor, p.head}});
    return;
  }
  // Typed text keeps the run's label; every other command starts a group of its own.
  if (!std::holds_alternative<host::cmd::InsertText>(command)) ++r_.edit_counter;
  if (!local) local = layer_->apply_cell_command(model, p.anchor, p.head, command);
  host::EditResult<host::EditPlan> plan =
      local ? std::move(*local) : layer_->apply_command(model, p.anchor, p.head, command, semantic);
  if (!plan) return emit_status(plan.error());
  // Nothing to change (a deletion at the document's start): no group. A menu command that
  // finds nothing to act on says why.
  const auto unchanged = [&](const host::Replacement& r) {
    return r.start >= ws && r.end <= we && r.start <= r.end &&
           std::string_view(*model.text).substr(r.start - ws, r.end - r.start) == r.text;
  };
  if (std::all_of(plan->edits.begin(), plan->edits.end(), unchanged) && plan->anchor == p.anchor &&
      plan->head == p.head) {
    if (auto why = nothing_to_change(model, s - ws, command)) emit_status(EditWindowError::context(why));
    return;
  }
  const uint64_t planned_head = plan->head;
  if (auto st = commit_object_draft(std::move(*plan), group_label(model.identity, "typing", r_.edit_counter)); !st)
    return emit_status(st.error());
  // The new formula opens at its own empty line, wherever the caret settles after the edit (in
  // an empty document it settles in the paragraph below).
  if (semantic && std::holds_alternative<host::cmd::InsertMathBlock>(command)) {
    r_.open_object_after_layout = true;
    r_.open_object_at = planned_head;
  }
  update_emoji_trigger();
  r_.goal_x.reset();
  update();
}

}  // namespace kova::editor_view
