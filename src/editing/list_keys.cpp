/*
 * Carries out Enter, Backspace, Delete and the space typed after a marker inside lists, each as a
 * set of replacements on the window's text. The key handlers first check that the caret stands
 * where a list edit applies and answer NotHandled otherwise; a handled key builds window-local
 * replacements that finish_local shifts to document offsets. Caret values passed to finish_local
 * must therefore already include the window start. Enter splits an item or lifts an empty one,
 * while Backspace and Delete try a merge of an empty numbered item before they join texts.
 */
#include <algorithm>

#include "common/white_space.h"
#include "document_host/projection.h"
#include "editing/list_edit_support.h"
#include "editing/list_structure.h"

namespace kova::list_commands {

namespace cmd = host::cmd;
namespace lk = support;

namespace {

inline constexpr const char* kSelectionCrossesStructure = "列表选区跨越子结构，需要完整结构操作；选区已保留";
inline constexpr const char* kSplitInsideDelimiter = "列表回车不能截断行内格式标记；原文已保留";

bool list_keys_blank(std::string_view s) { return white_space::trim(s).empty(); }

// The position moved past every inline format opening delimiter that begins there.
uint64_t list_keys_past_openers(const parse::ParsedWindow& w, uint64_t at) {
  // Repeats until a pass moves nothing, so the order of the marks does not matter. For "**_a_**"
  // position 0 goes to 2 and then 3. Requiring open_end > at makes each move a step forward, which
  // ends the loop.
  for (bool moved = true; moved;) {
    moved = false;
    for (const InlineMark& m : w.marks)
      if (m.open_start == at && m.open_end > at) {
        at = m.open_end;
        moved = true;
      }
  }
  return at;
}

// An item whose text is only white space and empty template delimiters.
bool list_keys_item_empty(const parse::ParsedWindow& w, const ItemMarker& item) {
  const std::string_view text = *w.text;
  const uint64_t base = w.identity.window_start;
  uint64_t p = item.content_start;
  // White space and delimiters may alternate, so both are tried again after each step. With an
  // empty template opening at [2, 4) and closing at [4, 6), p goes 2, 4, 6 and the item counts as
  // empty if it ends at 6.
  for (bool moved = true; moved && p < item.end;) {
    moved = false;
    const uint64_t skip = white_space::leading_bytes(text.substr(p, item.end - p));
    if (skip > 0) {
      p += skip;
      moved = true;
    }
    for (const auto& t : w.context.templates) {
      // Template offsets are document offsets; one before the window would wrap around when the
      // base is subtracted.
      if (t.from_byte < base || t.to_byte < base) continue;
      if (t.from_byte - base == p && t.open_end_byte > t.from_byte) {
        p = t.open_end_byte - base;
        moved = true;
      } else if (t.close_start_byte - base == p && t.to_byte > t.close_start_byte) {
        p = t.to_byte - base;
        moved = true;
      }
    }
  }
  return p == item.end;
}

// Backspace on a blank line after a list: the list goes on with its next marker.
commands::StepAnswer list_keys_continue_list(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head, uint64_t c) {
  const std::string_view text = *w.text;
  const uint64_t l = commands::line_start(text, c);
  if (!list_keys_blank(text.substr(l, line_end(text, c) - l))) return commands::NotHandled{};
  std::optional<size_t> best;
  for (size_t k = 0; k < w.nodes.size(); ++k) {
    const WindowNode& n = w.nodes[k];
    if (n.kind != "list" || n.end > c) continue;
    // A list nested in an item is passed over, so the outer list is continued even when its last
    // line belongs to a nested one. A list inside a quote still qualifies.
    if (n.parent && w.nodes[*n.parent].kind == "item") continue;
    if (!list_keys_blank(text.substr(n.end, c - n.end))) continue;
    if (!best || n.end >= w.nodes[*best].end) best = k;
  }
  if (!best) return commands::NotHandled{};
  const auto last = last_item(w, *best);
  if (!last) return commands::NotHandled{};
  // Copied from the line start, so the quote prefix and indentation come along with the marker.
  std::string marker(text.substr(last->line_start, last->after_marker - last->line_start));
  if (last->task) marker += "[ ] ";
  const uint64_t digits = lk::digit_count(text, last->marker_start);
  if (digits > 0) {
    auto n = lk::read_number(text.substr(last->marker_start, digits));
    // The largest number has no successor; its digits are then kept as they are.
    if (n && *n != UINT64_MAX)
      marker.replace(last->marker_start - last->line_start, digits, std::to_string(*n + 1));
  }
  // The list's own final line breaks are stepped over, so the replacement covers the blank lines
  // up to the caret. "1. a\n\n" with the caret at 6 replaces [4, 6) with "\n2. ", and the caret
  // lands at 8.
  uint64_t end = w.nodes[*best].end;
  while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
  return lk::finish_local(w, {{std::string(commands::line_ending_near(text, c)) + marker, end, c}}, anchor, head);
}

// Backspace at a task item's text: the box goes, or the whole item when it has no text.
commands::CommandOutcome list_keys_task_backspace(const parse::ParsedWindow& w, const std::vector<ItemMarker>& items,
                                                  size_t k) {
  const std::string_view text = *w.text;
  const uint64_t base = w.identity.window_start;
  const ItemMarker& item = items[k];
  // With text present only the box and the blanks after it go: in "- [ ] a" the range [2, 6) is
  // cut, and the caret moves from 6 to 2.
  if (!list_keys_blank(text.substr(item.content_start, item.end - item.content_start))) {
    return lk::finish_local(w, {{{}, item.after_marker, item.content_start}}, base + item.content_start,
                            base + item.content_start);
  }
  host::Replacement cut{{}, item.line_start, item.end};
  // The only item of a quoted list leaves its "> " prefix standing, with a line ending in place of
  // the item, so the quote keeps its line.
  if (items.size() == 1 && item.line_start < item.prefix_end)
    cut = {std::string(commands::line_ending_near(text, item.line_start)), item.prefix_end, item.end};
  uint64_t caret = item.line_start;
  if (k > 0) {
    const ItemMarker& prev = items[k - 1];
    // When a block ends the previous item there is no join target, and the caret goes to the end
    // of that item's first line.
    caret = join_target(w, prev.end, prev.content_start).value_or(line_end(text, prev.content_start));
  }
  auto out = lk::finish_local(w, {std::move(cut)}, base + caret, base + caret);
  if (out) out->anchor = out->head = base + caret;
  return out;
}

// Acts only with the caret exactly at the item's text. The order of attempts matters: merging an
// empty first item, then the task box, then joining onto the previous item, and lifting the item
// as the last resort.
commands::StepAnswer list_keys_backspace(const parse::ParsedWindow& w, const ItemMarker& item, uint64_t anchor,
                                         uint64_t head, uint64_t c) {
  const std::string_view text = *w.text;
  if (c != item.content_start) return commands::NotHandled{};
  const auto items = items_of_list(w, item.list);
  const auto k = lk::index_of(items, item);
  if (!k) return commands::NotHandled{};
  if (*k == 0 && items.size() > 1) {
    if (auto merged = merge_empty_ordered_item(w, item, items[1])) return std::move(*merged);
  }
  if (item.task) return list_keys_task_backspace(w, items, *k);
  if (*k > 0) {
    const ItemMarker& prev = items[*k - 1];
    const auto target = join_target(w, prev.end, prev.content_start);
    // The first test keeps the subtraction from wrapping. In "- a\n- b" with the caret at 6 the
    // target is 3; cutting [3, 6) gives "- ab" with the caret at 3.
    if (target && *target <= item.line_start && list_keys_blank(text.substr(*target, item.line_start - *target)))
      return lk::finish_local(w, {{{}, *target, c}}, anchor, head);
  }
  return lift_items(w, {item}, anchor, head, false);
}

// Acts only at the end of the item's first content line. The next item of the same list is tried
// first, then an item on the very next line that belongs to another list.
commands::StepAnswer list_keys_delete(const parse::ParsedWindow& w, const ItemMarker& item, uint64_t anchor,
                                      uint64_t head, uint64_t c) {
  const std::string_view text = *w.text;
  if (c != line_end(text, item.content_start)) return commands::NotHandled{};
  const auto items = items_of_list(w, item.list);
  const auto k = lk::index_of(items, item);
  if (!k) return commands::NotHandled{};
  if (*k + 1 < items.size()) {
    const ItemMarker& next = items[*k + 1];
    if (*k == 0 && c == item.content_start) {
      if (auto merged = merge_empty_ordered_item(w, item, next)) return std::move(*merged);
    }
    // Fails when this item has more text below the caret, such as a second line or a nested list.
    // The code after this block then looks at the very next line alone.
    if (next.line_start >= c && list_keys_blank(text.substr(c, next.line_start - c)))
      return lk::finish_local(w, {{{}, c, next.content_start}}, anchor, head);
  }
  // An item on the very next line of another list (nested in this one, or an outer one after
  // it): its text comes up the same way; deleting the line break alone would turn its marker
  // into text of this line.
  const uint64_t below = c + (text.substr(c).starts_with("\r\n") ? 2 : text.substr(c).starts_with("\n") ? 1 : 0);
  // No line feed or CRLF follows the caret, for example at the end of the text, so there is no
  // line to pull up.
  if (below == c) return commands::NotHandled{};
  const auto next = item_on_line(w, line_end(text, below), below);
  if (!next || next->line_start != below || next->content_start < below) return commands::NotHandled{};
  return lk::finish_local(w, {{{}, c, next->content_start}}, anchor, head);
}

}  // namespace

// `item` may be null; then only Backspace with an empty selection can do anything. Of the keys
// handled here Enter alone accepts a non-empty selection, and it must lie between the item's
// content start and its end.
commands::StepAnswer support::list_keys(const parse::ParsedWindow& w, const ItemMarker* item, uint64_t anchor,
                                        uint64_t head, uint64_t s, uint64_t e, const commands::EditCommand& command) {
  const bool backward = std::holds_alternative<cmd::DeleteBackward>(command);
  if (!item) {
    if (backward && s == e) return list_keys_continue_list(w, anchor, head, s);
    return commands::NotHandled{};
  }
  if (std::holds_alternative<cmd::InsertNewline>(command) || std::holds_alternative<cmd::SplitBlock>(command)) {
    if (s < item->content_start || e > item->end) return commands::NotHandled{};
    // A quote, table or HTML block inside the item takes precedence: Enter there is not an item
    // split.
    for (const WindowNode& n : w.nodes)
      if ((n.kind == "html" || n.kind == "quote" || n.kind == "table") && n.start >= item->content_start &&
          n.start <= s && s < n.end)
        return commands::NotHandled{};
    return enter_in_item(w, *item, anchor, head, s, e);
  }
  if (s != e) return commands::NotHandled{};
  if (backward) return list_keys_backspace(w, *item, anchor, head, s);
  if (std::holds_alternative<cmd::DeleteForward>(command)) return list_keys_delete(w, *item, anchor, head, s);
  return commands::NotHandled{};
}

// Splits the item at [s, e), or lifts it out of the list when it has no text. The split is one
// replacement made of, in order, blanks moved back from the split point, closing delimiters, a
// line ending, the new item's prefix and reopened delimiters.
commands::CommandOutcome enter_in_item(const parse::ParsedWindow& window, const ItemMarker& item, uint64_t anchor,
                                       uint64_t head, uint64_t s, uint64_t e) {
  const std::string_view text = *window.text;
  if (s < e) {
    // Only block starts strictly inside the selection are refused; a selection that stays within
    // one block passes.
    for (const WindowNode& n : window.nodes)
      if ((n.kind == "table" || n.kind == "item" || n.kind == "list" || n.kind == "code" || n.kind == "html") &&
          s < n.start && n.start < e)
        return EditWindowError::context(kSelectionCrossesStructure);
  }
  if (list_keys_item_empty(window, item)) {
    std::vector<host::Replacement> reps;
    if (auto refused = lk::lift_collect(window, {item}, true, reps)) return *refused;
    // The item's final line breaks are kept while leftover blanks and empty delimiters before them
    // are cut, so the following line stays separate.
    uint64_t end = item.end;
    while (end > item.content_start && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    if (end > item.content_start) reps.push_back({{}, item.content_start, end});
    return lk::finish_local(window, std::move(reps), anchor, head);
  }
  std::string prefix(text.substr(item.line_start, item.content_start - item.line_start));
  // The new item starts unchecked even when the split one is done. A task item has its box at
  // after_marker, so the character after the bracket is the state.
  if (item.task) prefix[item.after_marker + 1 - item.line_start] = ' ';
  const uint64_t digits = lk::digit_count(text, item.marker_start);
  if (digits > 0) {
    const auto items = items_of_list(window, item.list);
    const auto k = lk::index_of(items, item);
    if (!k) return EditWindowError::range();
    const auto first = lk::read_number(text.substr(items.front().marker_start, lk::digit_count(text, items.front().marker_start)));
    if (!first) return EditWindowError::range();
    // The number comes from the first item and the position in the list, not from this item's own
    // digits. In a list starting at 5, Enter in the second item (k is 1) writes 7.
    prefix.replace(item.marker_start - item.line_start, digits, std::to_string(lk::saturating_add(*first, *k + 1)));
  }
  uint64_t ss = s, se = e;
  // Moves split points off the inner edges of marks so that no empty delimiter pair is left
  // behind. In "**ab**" a selection of [2, 4) grows to [0, 6), and a caret at 2 goes to 0. Nested
  // marks can need several passes, and the limit bounds their number.
  for (size_t round = 0; round <= 2 * window.marks.size(); ++round) {
    bool moved = false;
    for (const InlineMark& m : window.marks) {
      if (ss < se) {
        if (ss == m.content_start && m.open_start != ss) ss = m.open_start, moved = true;
        if (se == m.content_end && m.close_end != se) se = m.close_end, moved = true;
      } else if (m.content_start < m.content_end) {
        if (ss == m.content_end && m.close_end != ss) ss = se = m.close_end, moved = true;
        else if (ss == m.content_start && m.open_start != ss) ss = se = m.open_start, moved = true;
      }
    }
    if (!moved) break;
  }
  // Tested after the widening, since a point still between the characters of a delimiter would cut
  // it in two.
  for (const InlineMark& m : window.marks)
    for (uint64_t p : {ss, se})
      if ((m.open_start < p && p < m.open_end) || (m.close_start < p && p < m.close_end))
        return EditWindowError::context(kSplitInsideDelimiter);
  // Blanks at the split point stay at the end of this item: the next one starts at its text.
  std::string inserted;
  if (ss == se) {
    uint64_t after = se;
    while (after < text.size() && (text[after] == ' ' || text[after] == '\t')) ++after;
    if (after > se && after < text.size() && text[after] != '\n' && text[after] != '\r') {
      inserted = std::string(text.substr(se, after - se));
      se = after;
    }
  }
  // Marks around the split are closed here in reverse order and reopened below in forward order,
  // which nests them properly as long as outer marks come first. "- **ab**" split at 5 becomes "-
  // **a**" and "- **b**".
  for (auto it = window.marks.rbegin(); it != window.marks.rend(); ++it)
    if (it->content_start < ss && ss < it->content_end) inserted += text.substr(it->close_start, it->close_end - it->close_start);
  inserted += commands::line_ending_near(text, ss);
  inserted += prefix;
  for (const InlineMark& m : window.marks)
    if (m.content_start < se && se < m.content_end) inserted += text.substr(m.open_start, m.open_end - m.open_start);
  std::vector<host::Replacement> reps{{inserted, ss, se}};
  const int64_t delta = static_cast<int64_t>(prefix.size()) - static_cast<int64_t>(item.content_start - item.line_start);
  // A longer or shorter number moves the text column, as from "9." to "10.". The lines after the
  // split now belong to the new item and have to shift by the same amount to remain its
  // continuation.
  if (delta != 0) {
    const size_t lf = text.find('\n', se);
    shift_continuation_lines(window, item, lf == std::string_view::npos ? item.end : lf + 1, delta, reps);
  }
  // Opening delimiters already standing at the split point stay in the text after the inserted
  // part, so the caret must also pass them. The position mapped by finish_edits would stop in
  // front, which is why it is overwritten below.
  const uint64_t caret = window.identity.window_start + ss + inserted.size() + (list_keys_past_openers(window, se) - se);
  auto out = lk::finish_local(window, std::move(reps), anchor, head);
  if (out) out->anchor = out->head = caret;
  return out;
}

// Removes the empty item `a` and gives its number to `b`; no value means the pair does not qualify
// and the caller should go on. `a` must be numbered, have only blanks before the line of `b`, and
// sit in a list with no ancestors other than quotes.
std::optional<commands::CommandOutcome> merge_empty_ordered_item(const parse::ParsedWindow& window,
                                                                 const ItemMarker& a, const ItemMarker& b) {
  const std::string_view text = *window.text;
  if (!lk::is_digit(text[a.marker_start]) || b.line_start < a.content_start) return std::nullopt;
  if (text.substr(a.content_start, b.line_start - a.content_start).find_first_not_of(" \t\r\n") !=
      std::string_view::npos)
    return std::nullopt;
  for (auto p = window.nodes[a.list].parent; p; p = window.nodes[*p].parent)
    if (window.nodes[*p].kind != "quote") return std::nullopt;
  const uint64_t i = lk::digit_count(text, a.marker_start), j = lk::digit_count(text, b.marker_start);
  // The range runs from the line of `a` through the digits of `b`, whose own delimiter stays. "1.
  // \n2. x" replaces [0, 5) with "1" and becomes "1. x"; the caret maps from 7 to 3.
  std::vector<host::Replacement> reps{{std::string(text.substr(b.line_start, b.marker_start - b.line_start)) +
                                           std::string(text.substr(a.marker_start, i)),
                                       a.line_start, b.marker_start + j}};
  // Differing digit counts move the text column of `b`, so its continuation lines shift too: by -1
  // when 9 replaces 10.
  if (i != j) {
    const size_t lf = text.find('\n', b.content_start);
    shift_continuation_lines(window, b, lf == std::string_view::npos ? b.end : lf + 1,
                             static_cast<int64_t>(i) - static_cast<int64_t>(j), reps);
  }
  const uint64_t caret = window.identity.window_start + list_keys_past_openers(window, b.content_start);
  return lk::finish_local(window, std::move(reps), caret, caret);
}

// Gives the standard form of a typed marker without its indentation, ending in one space: "*"
// becomes "- ", and "- [X]" becomes "- [x] ". No value for anything else, including "1)", a box
// directly after the marker as in "-[ ]", and numbers over nine digits, the CommonMark limit.
std::optional<std::string> normalize_marker(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const std::string_view rest = text.substr(i);
  if (rest.empty()) return std::nullopt;
  std::string form;
  size_t m = 0;
  if (rest[0] == '-' || rest[0] == '*' || rest[0] == '+') {
    form = "-";
    m = 1;
  } else {
    while (m < rest.size() && lk::is_digit(rest[m])) ++m;
    if (m == 0 || m > 9 || m >= rest.size() || rest[m] != '.') return std::nullopt;
    form = std::string(rest.substr(0, m)) + ".";
    ++m;
  }
  const std::string_view after = rest.substr(m);
  const size_t blanks = std::min(after.find_first_not_of(" \t"), after.size());
  if (blanks == after.size()) return form + " ";
  std::string box(after.substr(blanks));
  if (blanks == 0 || (box != "[ ]" && box != "[x]" && box != "[X]")) return std::nullopt;
  if (box[1] == 'X') box[1] = 'x';
  return form + " " + box + " ";
}

// Answers a space typed at the end of a line that holds nothing but a marker; the replacement
// already contains that space. It needs an empty selection with a character before it in the
// window.
commands::StepAnswer space_after_marker(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head) {
  const std::string_view text = *window.text;
  const auto local = inline_commands::window_local_range(text, window.identity.window_start, std::min(anchor, head),
                                                         std::max(anchor, head));
  if (!local || local->first != local->second || local->first == 0) return commands::NotHandled{};
  const uint64_t c = local->first;
  const uint64_t l = commands::line_start(text, c);
  if (std::string_view("*+-.]").find(text[c - 1]) == std::string_view::npos || c != line_end(text, c))
    return commands::NotHandled{};
  // Rejects ordinary text early: a single character that cannot occur in a quote prefix, number,
  // marker or box means the line is no bare marker.
  if (text.substr(l, c - l).find_first_not_of(" \t0123456789*+-.>Xx[]") != std::string_view::npos)
    return commands::NotHandled{};
  for (const WindowNode& n : window.nodes)
    if ((n.kind == "table" || n.kind == "code" || n.kind == "html") && n.start <= c && c <= n.end)
      return commands::NotHandled{};
  for (const InlineMark& m : window.marks)
    if (m.format == InlineFormat::Code && m.open_start <= c && c <= m.close_end) return commands::NotHandled{};
  const auto item = item_on_line(window, c, l);
  // Without an item the quote prefix is not stripped, so a line beginning with '>' does not
  // normalize below.
  const uint64_t from = item ? item->prefix_end : l;
  const std::string_view typed = text.substr(from, c - from);
  if (auto form = normalize_marker(typed)) {
    // The indentation typed before the marker is put back in front of the normalized form, so the
    // nesting depth does not change.
    const size_t lead = std::min(typed.find_first_not_of(" \t"), typed.size());
    return lk::finish_local(window, {{std::string(typed.substr(0, lead)) + *form, from, c}}, anchor, head);
  }
  // A lone "-" or "1." at a line's end already parses as an empty item of its own inside the
  // item being typed in: the marker belongs to the item around it.
  std::vector<ItemMarker> on_line;
  for (size_t k = 0; k < window.nodes.size(); ++k) {
    const WindowNode& n = window.nodes[k];
    if (n.kind != "item" || n.start > c || c > n.end) continue;
    if (auto m = item_marker(window, k); m && m->line_start == l) on_line.push_back(*m);
  }
  // Innermost first. For "- 1." the inner item has no text after its marker and fails to
  // normalize, so the outer item, whose text is "1.", is the one that matches.
  std::sort(on_line.begin(), on_line.end(),
            [](const ItemMarker& a, const ItemMarker& b) { return a.marker_start > b.marker_start; });
  for (const ItemMarker& it : on_line) {
    if (it.task || c < it.content_start || c > it.end || !list_keys_blank(text.substr(c, it.end - c))) continue;
    const auto form = normalize_marker(text.substr(it.content_start, c - it.content_start));
    if (!form) continue;
    const auto items = items_of_list(window, it.list);
    const auto k = lk::index_of(items, it);
    if (!k) return commands::NotHandled{};
    uint64_t indent = it.marker_start - it.prefix_end;
    // Indents by the width of the previous item's marker, which nests the new item under it: "-
    // a\n- 1." becomes "- a\n  1. ". A first item has nothing to nest under, so the typed marker
    // simply replaces its own.
    if (*k > 0) indent += items[*k - 1].after_marker - items[*k - 1].marker_start;
    return lk::finish_local(window, {{std::string(indent, ' ') + *form, it.prefix_end, c}}, anchor, head);
  }
  return commands::NotHandled{};
}

}  // namespace kova::list_commands
