/*
 * Puts the editing library's rules into the forms the view expects, mostly by checking that the
 * window has a parse and passing it on with the offsets. An empty RuleAnswer means the caller
 * should try its next path, while a refusal is an answer and ends the search. run_edit_command
 * asks the structural rule at a window's edge, then the cell rule, and calls apply_command only
 * when neither answers. The layer holds no state, so one instance can serve all views.
 */
#include "editor_view/command_layer.h"

#include <algorithm>

#include "editing/code_block_commands.h"
#include "editing/html_guards.h"
#include "editing/list_structure.h"
#include "editing/rule_commands.h"
#include "text_layout/navigation.h"

namespace kova::editor_view {

namespace {

// An outcome passes through whole, refusal included; whatever else the variant holds becomes an
// empty answer.
RuleAnswer layer_list_answer(commands::StepAnswer answer) {
  if (auto* out = std::get_if<commands::CommandOutcome>(&answer)) return std::move(*out);
  return std::nullopt;
}

}  // namespace

RuleAnswer CommandLayer::marker_space_edit(const host::WindowModel& model, uint64_t anchor, uint64_t head) {
  if (!model.parsed) return std::nullopt;
  return layer_list_answer(list_commands::space_after_marker(*model.parsed, anchor, head));
}

bool CommandLayer::last_block_object(const host::WindowModel& model) {
  return model.parsed && editing_rules::last_block_object(*model.parsed).has_value();
}

RuleAnswer CommandLayer::complete_fence_on_type(const host::WindowModel& model, uint64_t caret,
                                                const std::string& language) {
  if (!model.parsed) return std::nullopt;
  return code_blocks::complete_fence_on_type(*model.parsed, caret, language);
}

std::string CommandLayer::code_content_prefix(const host::WindowModel& model, uint64_t start, uint64_t end) {
  if (!model.parsed) return {};
  return std::string(code_blocks::line_prefix_at(*model.parsed, start, end));
}

// guard_fences works on a CommandOutcome, so the plan is moved into one and back out. Without a
// parse the plan stays as it was and the growth is 0.
uint64_t CommandLayer::edits_inside_block(const host::WindowModel& model, host::EditPlan& plan) {
  if (!model.parsed) return 0;
  commands::CommandOutcome outcome = std::move(plan);
  const uint64_t grown = code_blocks::guard_fences(*model.parsed, outcome);
  // The plan is empty after the move above, so this must run before the caller reads it; it needs
  // the outcome to still hold a plan.
  plan = std::move(*outcome);
  return grown;
}

host::EditResult<std::string> CommandLayer::build_replacement(const host::WindowModel& model, uint64_t start,
                                                              uint64_t end, std::string text) {
  // With no parse to read HTML from, the text goes back unescaped.
  if (!model.parsed) return text;
  auto built = commands::build_replacement(*model.parsed, start, end, text);
  if (!built) return built.error();
  return std::move(built->text);
}

host::EditStatus CommandLayer::check_html_integrity(const host::WindowModel& model,
                                                    const std::vector<host::Replacement>& edits) {
  if (!model.parsed) return {};
  return commands::check_html_integrity(*model.parsed, edits);
}

host::EditResult<host::EditPlan> CommandLayer::apply_command(const host::WindowModel& model, uint64_t anchor,
                                                             uint64_t head, const host::EditorCommand& command,
                                                             bool semantic) {
  // Tested before the semantic flag, so a window without a parse gets plain source edits even when
  // semantic is true.
  if (!model.parsed) return plain_source_command(model, anchor, head, command);
  // The source surface runs the same commands on the source text, without the semantic rules.
  if (!semantic) return commands::run_block_command(*model.parsed, anchor, head, command);
  return commands::apply_command(*model.parsed, anchor, head, command);
}

// At a window's edge, an empty answer makes run_edit_command send EditBeyondWindow instead of
// editing here.
RuleAnswer CommandLayer::apply_rule_command(const host::WindowModel& model, uint64_t anchor, uint64_t head,
                                            const host::EditorCommand& command) {
  if (!model.parsed) return std::nullopt;
  auto answer = editing_rules::apply_rule_command(*model.parsed, anchor, head, command);
  if (auto* out = std::get_if<commands::CommandOutcome>(&answer)) return std::move(*out);
  return std::nullopt;
}

RuleAnswer CommandLayer::apply_cell_command(const host::WindowModel&, uint64_t, uint64_t,
                                            const host::EditorCommand&) {
  return std::nullopt;
}

RuleAnswer CommandLayer::indent_selection(const host::WindowModel& model, uint64_t anchor, uint64_t head,
                                          bool outdent) {
  if (!model.parsed) return std::nullopt;
  return layer_list_answer(list_commands::indent_selection(*model.parsed, anchor, head, outdent));
}

RuleAnswer CommandLayer::indent_source_lines(const host::WindowModel& model, uint64_t anchor, uint64_t head,
                                             bool outdent) {
  if (!model.parsed) return std::nullopt;
  return layer_list_answer(list_commands::indent_source_lines(*model.parsed, anchor, head, outdent));
}

CommandLayer& command_layer() {
  // Allocated once and not deleted, so no destructor runs at exit and references to the layer stay
  // valid until the process ends.
  static auto& layer = *new CommandLayer;
  return layer;
}

host::EditResult<host::EditPlan> plain_source_command(const host::WindowModel& model, uint64_t anchor, uint64_t head,
                                                      const host::EditorCommand& command) {
  const uint64_t ws = model.identity.window_start;
  // Ordering the ends lets a backward selection work like a forward one. From here on, from and to
  // are window offsets, and each plan adds ws to get back to document offsets.
  auto local = inline_commands::window_local_range(*model.text, ws, std::min(anchor, head), std::max(anchor, head));
  if (!local) return local.error();
  auto [from, to] = *local;
  if (const auto* insert = std::get_if<host::cmd::InsertText>(&command)) {
    // The caret lands after the new text: with ws 100, a selection from 105 to 108 and "ab" typed,
    // from is 5 and the caret 107.
    const uint64_t caret = ws + from + insert->text.size();
    return host::EditPlan{{{insert->text, ws + from, ws + to}}, std::nullopt, caret, caret};
  }
  // A line break of any kind is a line feed in the source.
  if (std::holds_alternative<host::cmd::InsertNewline>(command) || std::holds_alternative<host::cmd::SplitBlock>(command) ||
      std::holds_alternative<host::cmd::SoftBreak>(command)) {
    const uint64_t caret = ws + from + 1;
    return host::EditPlan{{{"\n", ws + from, ws + to}}, std::nullopt, caret, caret};
  }
  const bool back = std::holds_alternative<host::cmd::DeleteBackward>(command);
  const bool forward = std::holds_alternative<host::cmd::DeleteForward>(command);
  if (!back && !forward) return EditWindowError::unsupported("editing command");
  if (from == to) {
    const uint64_t step = navigation::step_offset(*model.text, from, navigation::CaretUnit::Grapheme, forward);
    // The empty edit list and unmoved selection let run_edit_command see that nothing changed and
    // return before it commits.
    if (step == from) return host::EditPlan{{}, std::nullopt, anchor, head};  // nothing to delete here
    // The step lies before the caret for Backspace and after it for Delete. Backspace at 5 over a
    // three-byte grapheme gives step 2, so the range becomes 2 to 5.
    from = std::min(from, step);
    to = std::max(to, step);
  }
  // Deleting a selection skips the grapheme step, so both keys remove the same range and leave the
  // caret at its start.
  return host::EditPlan{{{"", ws + from, ws + to}}, std::nullopt, ws + from, ws + from};
}

}  // namespace kova::editor_view
