#include "editor_view/command_layer.h"

#include <algorithm>

#include "text_layout/navigation.h"

#include <type_traits>

namespace kova::editor_view {

RuleAnswer CommandLayer::marker_space_edit(const host::WindowModel&, uint64_t, uint64_t) { return std::nullopt; }

bool CommandLayer::last_block_object(const host::WindowModel&) { return false; }

RuleAnswer CommandLayer::complete_fence_on_type(const host::WindowModel&, uint64_t, const std::string&) {
  return std::nullopt;
}

std::string CommandLayer::code_content_prefix(const host::WindowModel&, uint64_t, uint64_t) { return {}; }

uint64_t CommandLayer::edits_inside_block(const host::WindowModel&, host::EditPlan&) { return 0; }

host::EditResult<std::string> CommandLayer::build_replacement(const host::WindowModel&, uint64_t, uint64_t,
                                                              std::string text) {
  return text;
}

host::EditStatus CommandLayer::check_html_integrity(const host::WindowModel&, const std::vector<host::Replacement>&) {
  return {};
}

host::EditResult<host::EditPlan> CommandLayer::apply_command(const host::WindowModel& model, uint64_t anchor,
                                                             uint64_t head, const host::EditorCommand& command,
                                                             bool semantic) {
  if (!semantic || !model.parsed) return plain_source_command(model, anchor, head, command);
  auto out = commands::apply_command(*model.parsed, anchor, head, edit_command_of(command));
  if (!out) return std::move(out).error();
  return host::EditPlan{std::move(out->replacements), std::move(out->templates), out->anchor, out->head};
}

RuleAnswer CommandLayer::apply_rule_command(const host::WindowModel&, uint64_t, uint64_t,
                                            const host::EditorCommand&) {
  return std::nullopt;
}

RuleAnswer CommandLayer::apply_cell_command(const host::WindowModel&, uint64_t, uint64_t,
                                            const host::EditorCommand&) {
  return std::nullopt;
}

RuleAnswer CommandLayer::indent_selection(const host::WindowModel&, uint64_t, uint64_t, bool) { return std::nullopt; }

commands::EditCommand edit_command_of(const host::EditorCommand& command) {
  namespace c = host::cmd;
  namespace e = commands;
  // Both vocabularies share their order; only some names and payload forms differ.
  return std::visit(
      [](const auto& v) -> e::EditCommand {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, c::InsertText>) return e::InsertText{v.text};
        else if constexpr (std::is_same_v<T, c::ToggleInline>) return e::ToggleInline{v.kind};
        else if constexpr (std::is_same_v<T, c::ClearInline>) return e::ClearFormat{};
        else if constexpr (std::is_same_v<T, c::SetHeading>) return e::SetHeading{v.level};
        else if constexpr (std::is_same_v<T, c::ShiftHeading>) return e::ShiftHeading{v.value != 0};
        else if constexpr (std::is_same_v<T, c::InsertRule>) return e::InsertRule{};
        else if constexpr (std::is_same_v<T, c::IndentLines>) return e::IndentLines{v.text, v.outdent != 0};
        else if constexpr (std::is_same_v<T, c::ToggleLinePrefix>) return e::ToggleLinePrefix{v.prefix};
        else if constexpr (std::is_same_v<T, c::IndentList>) return e::Indent{v.outdent != 0};
        else if constexpr (std::is_same_v<T, c::InsertNewline>) return e::Newline{};
        else if constexpr (std::is_same_v<T, c::SplitBlock>) return e::NewParagraph{};
        else if constexpr (std::is_same_v<T, c::SoftBreak>) return e::SoftBreak{};
        else if constexpr (std::is_same_v<T, c::DeleteBackward>) return e::DeleteBackward{};
        else if constexpr (std::is_same_v<T, c::DeleteForward>) return e::DeleteForward{};
        else if constexpr (std::is_same_v<T, c::InsertTemplate>) return e::InsertBlock{v.text};
        else if constexpr (std::is_same_v<T, c::InsertBlock>) return e::InsertTemplate{v.text, v.caret};
        else if constexpr (std::is_same_v<T, c::InsertCodeBlock>) return e::InsertCodeBlock{v.text};
        else if constexpr (std::is_same_v<T, c::InsertMathBlock>) return e::InsertMathBlock{};
        else if constexpr (std::is_same_v<T, c::InsertDetails>) return e::InsertDetails{};
        else if constexpr (std::is_same_v<T, c::InsertDiagram>) return e::InsertDiagram{v.text};
        else if constexpr (std::is_same_v<T, c::InsertParagraph>) return e::InsertParagraph{v.before != 0};
        else return e::InsertLink{v.label, v.address};
      },
      command);
}

CommandLayer& command_layer() {
  static CommandLayer layer;
  return layer;
}

host::EditResult<host::EditPlan> plain_source_command(const host::WindowModel& model, uint64_t anchor, uint64_t head,
                                                      const host::EditorCommand& command) {
  const uint64_t ws = model.identity.window_start;
  auto local = inline_commands::window_local_range(*model.text, ws, std::min(anchor, head), std::max(anchor, head));
  if (!local) return local.error();
  auto [from, to] = *local;
  if (const auto* insert = std::get_if<host::cmd::InsertText>(&command)) {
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
    if (step == from) return host::EditPlan{{}, std::nullopt, anchor, head};  // nothing to delete here
    from = std::min(from, step);
    to = std::max(to, step);
  }
  return host::EditPlan{{{"", ws + from, ws + to}}, std::nullopt, ws + from, ws + from};
}

}  // namespace kova::editor_view
