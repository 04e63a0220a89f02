/*
 * Turns list toggles and indent changes on a parsed window into text replacements. A command
 * arrives with document offsets, which `apply_list_command` maps to window-local ones; the item at
 * the selection start then decides which branch runs. The branches share one pattern: helpers
 * append to a replacement list whose offsets refer to the unedited text, and `finish_local` turns
 * that list into the outcome. A helper can refuse at any line, and its caller then returns the
 * refusal and drops the list, so a command goes through whole or not at all.
 */
#include "editing/list_structure.h"

#include <algorithm>

#include "common/white_space.h"
#include "document_host/projection.h"
#include "editing/list_edit_support.h"

namespace kova::list_commands {

namespace cmd = host::cmd;
namespace ls = support;

namespace {

// Reasons carried by the refusals below. They are returned in place of an outcome, so no
// replacements go with them.
inline constexpr const char* kOtherQuotePrefix = "列表包含不同引用前缀，需完整结构操作";
inline constexpr const char* kShortIndent = "列表续行缩进不足，原文已保留";
inline constexpr const char* kAncestorIndent = "列表祖先缩进没有完整映射";
inline constexpr const char* kCrossWindowIndent = "跨窗口列表缩进需要完整结构；选区已保留";

bool list_structure_blank(std::string_view s) { return white_space::trim(s).empty(); }

// The column at `to` on the line starting at `line_start`: a tab runs to the next multiple of
// four, as the parser counts, so an item indented with a tab is as deep as one with four spaces.
uint64_t column_at(std::string_view text, uint64_t line_start, uint64_t to) {
  // Counting has to start at the line's beginning because a tab's width depends on what stands
  // before it: at column 2 it runs to 2 / 4 * 4 + 4 = 4, at column 4 to 8. Callers therefore
  // subtract two columns instead of measuring a piece of the line alone.
  uint64_t column = 0;
  for (uint64_t i = line_start; i < to && i < text.size(); ++i)
    column = text[i] == '\t' ? column / 4 * 4 + 4 : column + 1;
  return column;
}

// The list switched between bullets, numbers and tasks, or removed.
commands::CommandOutcome list_structure_toggle(const parse::ParsedWindow& w, const ItemMarker& item, uint64_t anchor,
                                               uint64_t head, std::string_view prefix) {
  const std::string_view text = *w.text;
  const auto items = items_of_list(w, item.list);
  // The item at the selection start speaks for the whole list: its first marker character decides
  // whether the request repeats the present kind, which removes the list, or changes it.
  const bool ordered = ls::is_digit(text[item.marker_start]);
  std::vector<host::Replacement> reps;
  if ((prefix == "- " && !ordered) || (prefix == "1. " && ordered)) return lift_items(w, items, anchor, head, true);
  if (prefix == "- [ ] ") {
    // A mixed list first becomes all tasks; only when each item already has a box does the toggle
    // take the boxes away. The markers stay, so "1. a" becomes "1. [ ] a".
    const bool all = std::all_of(items.begin(), items.end(), [](const ItemMarker& m) { return m.task; });
    for (const ItemMarker& m : items) {
      if (all) reps.push_back({{}, m.after_marker, m.content_start});
      else if (!m.task) reps.push_back({"[ ] ", m.content_start, m.content_start});
    }
    return ls::finish_local(w, std::move(reps), anchor, head);
  }
  // Numbering starts at 1 and follows list order. The replaced range ends at `after_marker`, so a
  // task box behind the marker survives the change.
  uint64_t number = 1;
  for (const ItemMarker& m : items) {
    const std::string marker = prefix == "- " ? std::string("- ") : std::to_string(number++) + ". ";
    reps.push_back({marker, m.marker_start, m.after_marker});
    // Continuation lines must follow the content column or they could fall out of the item. Going
    // from "- " to "10. " widens the marker from 2 to 4, so they move by +2. The first line is
    // left out because the marker replacement already moves its text.
    shift_continuation_lines(w, m, ls::second_line_start(text, m, m.line_start),
                             static_cast<int64_t>(marker.size()) - static_cast<int64_t>(m.after_marker - m.marker_start),
                             reps);
  }
  return ls::finish_local(w, std::move(reps), anchor, head);
}

commands::CommandOutcome list_structure_indent(const parse::ParsedWindow& w, const ItemMarker& item, uint64_t anchor,
                                               uint64_t head, uint64_t s, uint64_t e, bool outdent) {
  const std::string_view text = *w.text;
  // When the selection runs past the starting item, climb to the enclosing item until it covers
  // the end. The climb stops early if the end still lies in the current list, since the siblings
  // there can then move together; a selection from a nested item into the next top-level item
  // works on the top level.
  ItemMarker level = item;
  while (level.end < e) {
    const auto& parent = w.nodes[level.list].parent;
    if (!parent) break;
    auto up = item_marker(w, *parent);
    if (!up || e <= w.nodes[level.list].end) break;
    level = *up;
  }
  const auto items = items_of_list(w, level.list);
  // A selection that ends beyond this list is not indented in part: the answer is an outcome
  // without changes.
  if (items.empty() || std::max(w.nodes[level.list].end, items.back().end) < e) return ls::unchanged(anchor, head);
  const auto k = ls::index_of(items, level);
  if (!k) return ls::unchanged(anchor, head);
  const auto moved = items_from(items, *k, s, e);
  if (outdent) return lift_items(w, moved, anchor, head, false, true);
  // The item moves right by the width of the previous sibling's marker, which puts it at that
  // sibling's content column: 2 after "- ", 4 after "10. ".
  int64_t shift = 0;
  std::optional<uint64_t> number;
  if (*k > 0) {
    const ItemMarker& prev = items[*k - 1];
    shift = static_cast<int64_t>(prev.after_marker - prev.marker_start);
    if (ls::is_digit(text[level.marker_start])) {
      number = 1;
      // A numbered item joining an existing nested list goes on from its numbers: a first number
      // of 3 and two items give 3 + 2 = 5. Without a nested numbered list it starts at 1, and an
      // unreadable number refuses the command.
      if (auto nested = nested_list_of(w, prev.item)) {
        const auto nested_items = items_of_list(w, *nested);
        if (auto first = first_ordered_item(text, nested_items)) {
          auto n = ls::read_number(text.substr(first->marker_start, ls::digit_count(text, first->marker_start)));
          if (!n) return EditWindowError::range();
          number = ls::saturating_add(*n, nested_items.size());
        }
      }
    }
  } else {
    // The first item has no sibling to go under, so the last item of a preceding sibling list
    // serves instead. Without one there is nothing to nest into and the text stays. `number` is
    // left empty on this path, so the marker is kept.
    const auto before = previous_sibling_list(w, level.list, level.line_start);
    const auto last = before ? last_item(w, *before) : std::nullopt;
    if (!last) return ls::unchanged(anchor, head);
    shift = static_cast<int64_t>(last->after_marker - last->marker_start);
  }
  std::vector<host::Replacement> reps;
  for (const ItemMarker& m : moved) {
    if (auto refused = shift_item_lines(w, m, shift, reps)) return *refused;
    if (!number) continue;
    // The new marker keeps the item's own delimiter, ")" or ".".
    const std::string_view old = text.substr(m.marker_start, m.after_marker - m.marker_start);
    const std::string marker = std::to_string(*number) + (old.find(')') != std::string_view::npos ? ")" : ".") + " ";
    reps.push_back({marker, m.marker_start, m.after_marker});
    // This adjustment comes on top of the indent shift and covers only the change in marker width:
    // "10. " to "1. " gives -1.
    shift_continuation_lines(w, m, ls::second_line_start(text, m, m.line_start),
                             static_cast<int64_t>(marker.size()) - static_cast<int64_t>(old.size()), reps);
    number = ls::saturating_add(*number, 1);
  }
  return ls::finish_local(w, std::move(reps), anchor, head);
}

}  // namespace

// Needs at least one item, all from the same list, because the first one's list and indent stand
// for the rest. If the list's parent is an item, the items move to that item's level; otherwise
// they turn into paragraphs. On a refusal `reps` may already hold entries for earlier lines, so
// the caller must discard it.
std::optional<EditWindowError> support::lift_collect(const parse::ParsedWindow& w, const std::vector<ItemMarker>& items,
                                                     bool drop_boxes, std::vector<host::Replacement>& reps,
                                                     bool continue_numbers) {
  const std::string_view text = *w.text;
  const WindowNode& list = w.nodes[items.front().list];
  const auto parent = list.parent ? item_marker(w, *list.parent) : std::nullopt;
  if (parent) {
    // Indent is measured in columns after the quote prefix, so tabs and spaces compare equally.
    auto indent = [&](const ItemMarker& m) {
      const uint64_t from = column_at(text, m.line_start, m.prefix_end);
      const uint64_t to = column_at(text, m.line_start, m.marker_start);
      return static_cast<int64_t>(to > from ? to - from : 0);
    };
    const int64_t parent_indent = indent(*parent), own_indent = indent(items.front());
    // Past this check the shift is negative: a parent at column 0 and items at column 2 give -2.
    if (parent_indent >= own_indent) return EditWindowError::context(kAncestorIndent);
    std::string marker(text.substr(parent->marker_start, parent->after_marker - parent->marker_start));
    // Outdented items go on with the parent's list: after "2." the first one is "3.".
    const uint64_t digits = ls::digit_count(text, parent->marker_start);
    // Stays empty when numbers are not to continue, or the parent's marker has no readable number.
    // Each item then takes the parent's marker text as it is.
    std::optional<uint64_t> number;
    if (continue_numbers && digits > 0)
      if (auto n = ls::read_number(text.substr(parent->marker_start, digits))) number = ls::saturating_add(*n, 1);
    for (const ItemMarker& m : items) {
      if (number) {
        marker = std::to_string(*number) + marker.substr(digits);
        number = ls::saturating_add(*number, 1);
      }
      if (auto refused = shift_item_lines(w, m, parent_indent - own_indent, reps)) return refused;
      reps.push_back({marker, m.marker_start, m.after_marker});
      shift_continuation_lines(w, m, ls::second_line_start(text, m, m.line_start),
                               static_cast<int64_t>(marker.size()) -
                                   static_cast<int64_t>(m.after_marker - m.marker_start),
                               reps);
      // Toggling a list off also removes the boxes; a plain outdent keeps them.
      if (drop_boxes && m.task) reps.push_back({{}, m.after_marker, m.content_start});
    }
    return std::nullopt;
  }
  for (const ItemMarker& m : items) {
    const std::string_view quote = text.substr(m.line_start, m.prefix_end - m.line_start);
    // Without a blank line between them, the lifted text would run on from the line above as one
    // paragraph. A previous line holding only whitespace and ">" already separates, and the item
    // on the list's first line is not checked. "- a", "- b" becomes "a", a blank line, "b".
    bool separate = false;
    if (list.start < m.line_start && m.line_start > 0) {
      const uint64_t prev = commands::line_start(text, m.line_start - 1);
      const std::string_view line = text.substr(prev, m.line_start - prev);
      const size_t a = line.find_first_not_of(" \t\r\n>");
      separate = a != std::string_view::npos;
    }
    if (separate)
      reps.push_back({std::string(commands::line_ending_near(text, m.line_start)) + std::string(quote), m.prefix_end,
                      m.content_start});
    else
      reps.push_back({{}, m.prefix_end, m.content_start});
    // Continuation lines lose at most the marker's width in spaces, and a line with fewer loses
    // just those it has. Unlike `shift_item_lines`, this does not refuse.
    const uint64_t width = m.after_marker - m.marker_start;
    for (uint64_t l = ls::second_line_start(text, m, m.line_start); l < m.end;) {
      if (text.substr(l).starts_with(quote)) {
        uint64_t x = l + quote.size(), n = 0;
        while (n < width && x + n < text.size() && text[x + n] == ' ') ++n;
        if (n > 0) reps.push_back({{}, x, x + n});
      }
      const size_t lf = text.find('\n', l);
      if (lf == std::string_view::npos) break;
      l = lf + 1;
    }
  }
  // If the list goes on after the last lifted item, a blank line keeps the new paragraph apart
  // from the items that remain.
  const ItemMarker& last = items.back();
  // Inside a quote the blank line keeps the quote prefix, or the quote would end there.
  if (last.end < list.end)
    reps.push_back({std::string(text.substr(last.line_start, last.prefix_end - last.line_start)) +
                        std::string(commands::line_ending_near(text, last.end)),
                    last.end, last.end});
  return std::nullopt;
}

commands::CommandOutcome lift_items(const parse::ParsedWindow& window, const std::vector<ItemMarker>& items,
                                    uint64_t anchor, uint64_t head, bool drop_boxes, bool continue_numbers) {
  std::vector<host::Replacement> reps;
  if (auto refused = ls::lift_collect(window, items, drop_boxes, reps, continue_numbers)) return *refused;
  return ls::finish_local(window, std::move(reps), anchor, head);
}

// Works line by line on the unedited text. After a refusal, entries for earlier lines are still in
// `replacements`, so callers must not use the list.
std::optional<EditWindowError> shift_item_lines(const parse::ParsedWindow& window, const ItemMarker& item,
                                                int64_t delta, std::vector<host::Replacement>& replacements) {
  const std::string_view text = *window.text;
  const std::string_view prefix = text.substr(item.line_start, item.prefix_end - item.line_start);
  for (uint64_t l = item.line_start; l < item.end;) {
    const uint64_t le = line_end(text, l);
    // Blank lines need neither the prefix nor any indent, so they are skipped instead of causing a
    // refusal.
    if (!list_structure_blank(text.substr(l, le - l))) {
      if (!text.substr(l).starts_with(prefix)) return EditWindowError::context(kOtherQuotePrefix);
      const uint64_t x = l + prefix.size();
      uint64_t y = x;
      while (y < text.size() && (text[y] == ' ' || text[y] == '\t')) ++y;
      if (text.substr(x, y - x).find('\t') != std::string_view::npos) {
        // Tabs: the indent is rewritten as spaces of the new width, so the shift counts columns.
        const int64_t width = static_cast<int64_t>(column_at(text, l, y) - column_at(text, l, x)) + delta;
        // A line indented by one tab from column 0 is 4 columns wide: a `delta` of -2 leaves two
        // spaces, while -5 would go below zero and is refused.
        if (width < 0) return EditWindowError::context(kShortIndent);
        replacements.push_back({std::string(static_cast<size_t>(width), ' '), x, y});
      } else if (delta >= 0) {
        replacements.push_back({std::string(static_cast<size_t>(delta), ' '), x, x});
      } else {
        const uint64_t n = static_cast<uint64_t>(-delta);
        // All the characters to remove must be spaces. This also keeps the deletion within the
        // line, since a line break among them refuses too.
        if (x + n > text.size() || text.substr(x, n).find_first_not_of(' ') != std::string_view::npos)
          return EditWindowError::context(kShortIndent);
        replacements.push_back({{}, x, x + n});
      }
    }
    const size_t lf = text.find('\n', l);
    if (lf == std::string_view::npos) break;
    l = lf + 1;
  }
  return std::nullopt;
}

// Never refuses: lines that do not qualify are left as they are. Indents are judged on the
// unedited text, without regard to entries already in `replacements`.
void shift_continuation_lines(const parse::ParsedWindow& window, const ItemMarker& item, uint64_t from,
                              int64_t delta, std::vector<host::Replacement>& replacements) {
  if (delta == 0) return;
  const std::string_view text = *window.text;
  const std::string_view prefix = text.substr(item.line_start, item.prefix_end - item.line_start);
  // The content column counted from the quote prefix, including the marker's own indent: "  - a"
  // gives 4.
  const uint64_t column = item.after_marker - item.prefix_end;
  for (uint64_t l = from; l < item.end;) {
    const uint64_t le = line_end(text, l);
    if (text.substr(l).starts_with(prefix)) {
      const uint64_t x = l + prefix.size();
      uint64_t n = 0;
      while (x + n < le && text[x + n] == ' ') ++n;
      // A less indented line is a lazy continuation and stays put. `x <= le` must be tested before
      // `le - x`, which is unsigned and would wrap. The callers here never shrink a marker by more
      // than its old width, which is at most `column`, so the deletion below takes only spaces.
      if (n >= column && x <= le && !list_structure_blank(text.substr(x, le - x))) {
        if (delta > 0)
          replacements.push_back({std::string(static_cast<size_t>(delta), ' '), x, x});
        else
          replacements.push_back({{}, x, x + static_cast<uint64_t>(-delta)});
      }
    }
    const size_t lf = text.find('\n', l);
    if (lf == std::string_view::npos) break;
    l = lf + 1;
  }
}

commands::StepAnswer indent_selection(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head,
                                      bool outdent) {
  if (!outdent) {
    // Only a finished outcome ends the key press here; with another answer the key goes on as an
    // ordinary indent.
    if (auto a = space_after_marker(window, anchor, head); std::holds_alternative<commands::CommandOutcome>(a))
      return a;
  }
  const auto local = inline_commands::window_local_range(*window.text, window.identity.window_start, std::min(anchor, head),
                                                         std::max(anchor, head));
  if (!local) return commands::CommandOutcome(EditWindowError::context(kCrossWindowIndent));
  const auto [s, e] = *local;
  // Either end inside an item counts, and so does an item lying between two ends that are both
  // outside. The overlap test is strict, so an item that merely borders the selection does not
  // match it.
  const bool touches = item_at(window, s) || item_at(window, e) ||
                       std::any_of(window.nodes.begin(), window.nodes.end(), [&](const WindowNode& n) {
                         return n.kind == "item" && n.start < e && n.end > s;
                       });
  if (!touches) return commands::NotHandled{};
  auto a = apply_list_command(window, anchor, head, cmd::IndentList{static_cast<uint8_t>(outdent ? 1 : 0)});
  // The selection touches a list, so the key is answered here even if the command declined, as it
  // does when the selection starts in a code node. Passing `NotHandled` on would let the caller
  // apply its ordinary behaviour.
  if (std::holds_alternative<commands::NotHandled>(a)) return ls::unchanged(anchor, head);
  return a;
}

commands::StepAnswer indent_source_lines(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head,
                                         bool outdent) {
  const auto local = inline_commands::window_local_range(*window.text, window.identity.window_start, std::min(anchor, head),
                                                         std::max(anchor, head));
  // Unlike `indent_selection`, a range that does not map into the window is left to the caller,
  // not refused.
  if (!local) return commands::NotHandled{};
  const std::string_view text = *window.text;
  // Both ends on lines that start an item: elsewhere the source keeps its plain indent.
  for (const uint64_t at : {local->first, local->second}) {
    const uint64_t l = commands::line_start(text, at);
    if (!item_on_line(window, line_end(text, l), l)) return commands::NotHandled{};
  }
  return indent_selection(window, anchor, head, outdent);
}

commands::StepAnswer apply_list_command(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head,
                                        const commands::EditCommand& command) {
  const auto local = inline_commands::window_local_range(*window.text, window.identity.window_start, std::min(anchor, head),
                                                         std::max(anchor, head));
  if (!local) return commands::NotHandled{};
  const auto [s, e] = *local;
  // Tested before the item lookup, so code nested inside an item is left alone as well. Only the
  // selection start counts.
  if (std::any_of(window.nodes.begin(), window.nodes.end(),
                  [&](const WindowNode& n) { return n.kind == "code" && n.start <= s && s < n.end; }))
    return commands::NotHandled{};
  const auto item = item_at(window, s);
  if (item) {
    if (const auto* toggle = std::get_if<cmd::ToggleLinePrefix>(&command)) {
      // `list_structure_toggle` relies on this check: it treats a prefix other than "- " and "- [
      // ] " as a request for numbers.
      if (toggle->prefix != "- " && toggle->prefix != "1. " && toggle->prefix != "- [ ] ") return commands::NotHandled{};
      return list_structure_toggle(window, *item, anchor, head, toggle->prefix);
    }
    if (const auto* indent = std::get_if<cmd::IndentList>(&command))
      return list_structure_indent(window, *item, anchor, head, s, e, indent->outdent != 0);
  }
  // Commands not answered above arrive here even without an item; the null pointer tells
  // `list_keys` that the selection does not start in one.
  return ls::list_keys(window, item ? &*item : nullptr, anchor, head, s, e, command);
}

}  // namespace kova::list_commands
