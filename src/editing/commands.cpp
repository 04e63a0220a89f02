#include "editing/commands.h"

#include "editing/quick_insert.h"
#include "editing/table_insert.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "document_host/projection.h"
#include "editing/block_commands.h"
#include "editing/block_reading.h"
#include "editing/code_block_commands.h"
#include "editing/comments.h"
#include "editing/edit_lists.h"
#include "editing/convert_to_block.h"
#include "editing/html_guards.h"
#include "editing/inline_format.h"
#include "editing/link_edit.h"
#include "editing/list_structure.h"
#include "editing/rule_commands.h"
#include "common/syntax.h"
#include "kova_mark/parse.h"
#include "kova_mark/table_inline.h"
#include "text_layout/navigation.h"

namespace kova::commands {
namespace {

namespace cmd = host::cmd;

// The names of the command layer's contract, by variant index.
constexpr std::array<std::string_view, std::variant_size_v<EditCommand>> kCommandNames = {
    "InsertText",     "ToggleInline",   "ClearFormat",     "SetHeading",    "ShiftHeading",  "InsertRule",
    "IndentLines",    "ToggleLinePrefix", "Indent",        "Newline",       "NewParagraph",  "SoftBreak",
    "DeleteBackward", "DeleteForward",  "InsertBlock",     "InsertTemplate", "InsertCodeBlock", "InsertMathBlock",
    "InsertDetails",  "InsertDiagram",  "InsertParagraph", "InsertLink",
    "InsertTable"};

inline constexpr const char* kHtmlHeadingMessage = "请在源码模式调整 HTML 标题级别。";
inline constexpr const char* kHeadingInCell = "表格单元格内不能使用标题";
inline constexpr const char* kListInCell = "表格单元格内不能使用列表";
inline constexpr const char* kNeedPreviousWindow = "需要前一窗口以继续删除";
inline constexpr const char* kNeedNextWindow = "需要后一窗口以继续删除";

bool dispatch_blank_or_tab(char c) { return c == ' ' || c == '\t'; }

bool dispatch_all_white(std::string_view s) { return rest_is_blank(s, 0); }

// The selection [min, max) as local offsets, or the conversion's refusal.
host::EditResult<std::pair<uint64_t, uint64_t>> dispatch_local(const parse::ParsedWindow& w, uint64_t anchor,
                                                               uint64_t head) {
  return inline_commands::window_local_range(*w.text, w.identity.window_start, std::min(anchor, head),
                                             std::max(anchor, head));
}

// One replacement of local [from, to) by `text`, the caret at local `caret`.
CommandOutcome dispatch_replace(const parse::ParsedWindow& w, uint64_t from, uint64_t to, std::string text,
                                uint64_t caret) {
  return caret_outcome(w.identity.window_start, from, to, std::move(text), caret);
}

bool dispatch_in_inline_code(const parse::ParsedWindow& w, uint64_t at, bool end_inclusive) {
  return std::any_of(w.events.begin(), w.events.end(), [&](const WindowEvent& e) {
    return e.kind == markdown_parser::EventKind::code && e.start <= at && (end_inclusive ? at <= e.end : at < e.end);
  });
}

bool dispatch_is_line_break(const EditCommand& c) {
  return std::holds_alternative<cmd::InsertNewline>(c) || std::holds_alternative<cmd::SplitBlock>(c) ||
         std::holds_alternative<cmd::SoftBreak>(c);
}

bool dispatch_is_caret_delete(const EditCommand& c) {
  return std::holds_alternative<cmd::DeleteBackward>(c) || std::holds_alternative<cmd::DeleteForward>(c);
}

StepAnswer dispatch_code_block_step(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head, const EditCommand& c) {
  return code_blocks::apply_code_command(w, anchor, head, c);
}
// Steps whose commands are not built yet: each lets the next step run.
StepAnswer dispatch_rule_step(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head, const EditCommand& c) {
  return editing_rules::apply_rule_command(w, anchor, head, c);
}
StepAnswer dispatch_list_step(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head, const EditCommand& c) {
  return list_commands::apply_list_command(w, anchor, head, c);
}
StepAnswer dispatch_convert_to_block_step(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head, uint64_t s,
                                          uint64_t e, const EditCommand& command) {
  return semantic_selection::convert_to_block(w, anchor, head, s, e, command);
}
StepAnswer dispatch_join_blocks_step(const parse::ParsedWindow& w, uint64_t s, uint64_t e, const EditCommand& c) {
  return join_blocks_on_delete(w, s, e, c);
}
StepAnswer dispatch_inline_template_toggle(const parse::ParsedWindow& w, uint64_t, uint64_t head, uint8_t format) {
  return toggle_inline_template(w, head, format);
}
// A range that fills its lines, widened over them and the blank lines after it, so that one
// blank line stays between the blocks around; any other range as it is.
std::pair<uint64_t, uint64_t> dispatch_block_lines(std::string_view text, uint64_t a, uint64_t b) {
  auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; };
  uint64_t from = a;
  while (from > 0 && blank(text[from - 1])) --from;
  if (from > 0 && text[from - 1] != '\n') return {a, b};
  // The blank lines after it go only where one stands above it to part the blocks around.
  uint64_t up = from;
  if (up > 0) --up;
  while (up > 0 && blank(text[up - 1])) --up;
  const bool blank_above = from == 0 || (up > 0 && text[up - 1] == '\n');
  uint64_t to = b;
  for (;;) {
    uint64_t i = to;
    while (i < text.size() && blank(text[i])) ++i;
    if (i < text.size() && text[i] != '\n') {
      if (to == b) return {a, b};  // text after it on its line
      break;
    }
    to = i < text.size() ? i + 1 : i;
    if (i >= text.size() || !blank_above) break;
  }
  return {from, to};
}

// Objects deleted whole by a caret deletion at probe position p: an image before the rules,
// then for Backspace an object before the caret; after the rules a comment, then one decoded
// character of a percent-encoded link destination.
std::optional<std::pair<uint64_t, uint64_t>> dispatch_object_before_rules(const parse::ParsedWindow& w, uint64_t c,
                                                                          bool backward) {
  if (backward && c == 0) return std::nullopt;
  const uint64_t p = backward ? c - 1 : c;
  if (auto image = table_inline::image_at(w, p)) return std::pair{image->start, image->end};
  // A footnote reference is one unit for the caret, so for deletion too: never a part of "[^1]".
  for (const WindowEvent& e : w.events)
    if (e.kind == markdown_parser::EventKind::footnote_reference && e.start <= p && p < e.end)
      return std::pair{e.start, e.end};
  if (backward) return editing_rules::object_before_caret(w, c);
  return std::nullopt;
}
std::optional<std::pair<uint64_t, uint64_t>> dispatch_object_after_rules(const parse::ParsedWindow& w, uint64_t c,
                                                                         bool backward) {
  const uint64_t base = w.identity.window_start;
  if (auto hit = comments::comment_at(w, base + (backward ? c - 1 : c)))
    return dispatch_block_lines(*w.text, hit->start - base, hit->end - base);
  return link_destination_deletion(w, c, backward);
}

// The whole of local [a, b) deleted, the caret at a.
CommandOutcome dispatch_delete_whole(const parse::ParsedWindow& w, std::pair<uint64_t, uint64_t> range) {
  return dispatch_replace(w, range.first, range.second, {}, range.first);
}

// A "table-cell" node holds [s, e).
// Headings and lists have no place in a pipe table's row: a command that would make one there
// says so instead of doing nothing. None for any other command or selection.
std::optional<EditWindowError> refused_in_table(const parse::ParsedWindow& w, uint64_t s, uint64_t e,
                                                const EditCommand& command) {
  const bool heading = std::holds_alternative<cmd::SetHeading>(command) || std::holds_alternative<cmd::ShiftHeading>(command);
  const auto* prefix = std::get_if<cmd::ToggleLinePrefix>(&command);
  const bool list = prefix && (prefix->prefix == "- " || prefix->prefix == "1. " || prefix->prefix == "- [ ] ");
  if ((!heading && !list) || w.context.skip_parse) return std::nullopt;
  const bool inside = std::any_of(w.nodes.begin(), w.nodes.end(),
                                  [&](const WindowNode& n) { return n.kind == "table" && n.start <= s && e < n.end; });
  if (!inside) return std::nullopt;
  return EditWindowError::context(heading ? kHeadingInCell : kListInCell);
}

bool dispatch_in_table_cell(const parse::ParsedWindow& w, uint64_t s, uint64_t e) {
  return std::any_of(w.nodes.begin(), w.nodes.end(),
                     [&](const WindowNode& n) { return n.kind == "table-cell" && n.start <= s && e <= n.end; });
}

// Delete at a pipe-table cell's end would only eat the padding before its closing pipe (and
// then the pipe): true when nothing but blanks stands between the caret and that pipe.
bool dispatch_at_cell_end(const parse::ParsedWindow& w, uint64_t c) {
  const std::string_view text = *w.text;
  if (!dispatch_in_table_cell(w, c, c)) return false;
  uint64_t i = c;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return i < text.size() && text[i] == '|' && !(i > 0 && text[i - 1] == '\\');
}

// Backspace at a pipe-table cell's text start would only eat the padding after the pipe before it.
bool dispatch_at_cell_start(const parse::ParsedWindow& w, uint64_t c) {
  const std::string_view text = *w.text;
  if (!dispatch_in_table_cell(w, c, c)) return false;
  uint64_t i = c;
  while (i > 0 && (text[i - 1] == ' ' || text[i - 1] == '\t')) --i;
  return i > 0 && text[i - 1] == '|' && !(i > 1 && text[i - 2] == '\\');
}

// A caret deletion that would only join the caret's line to a display formula's lone "$$" fence
// or to a lone tag line of the HTML block it stands in: the view draws neither line, so the join
// changes bytes and nothing visible.
bool dispatch_joins_fence_line(const parse::ParsedWindow& w, uint64_t c, bool backward) {
  const std::string_view text = *w.text;
  const auto blank = [&](uint64_t a, uint64_t b) {
    return std::all_of(text.begin() + a, text.begin() + b, [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; });
  };
  uint64_t from = 0, to = 0;  // the neighbouring line
  if (backward) {
    const uint64_t ls = line_start(text, c);
    if (ls == 0 || !blank(ls, c)) return false;
    from = line_start(text, ls - 1);
    to = ls - 1;
  } else {
    const size_t lf = text.find('\n', c);
    if (lf == std::string_view::npos || !blank(c, lf)) return false;
    from = lf + 1;
    to = std::min<uint64_t>(text.find('\n', from), text.size());
  }
  std::string_view line = text.substr(from, to - from);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
  if (line.empty()) return false;
  const auto holds = [&](uint64_t a, uint64_t b) { return a <= std::min(c, from) && std::max(c, to) <= b; };
  if (line == "$$")
    return std::any_of(w.events.begin(), w.events.end(), [&](const WindowEvent& ev) {
      return ev.kind == markdown_parser::EventKind::display_math && holds(ev.start, ev.end);
    });
  const auto tag = syntax::parse_html_tag(line, 0);
  if (!tag || tag->end != line.size()) return false;
  return std::any_of(w.nodes.begin(), w.nodes.end(),
                     [&](const WindowNode& n) { return n.kind == "html" && !n.parent && holds(n.start, n.end); });
}

CommandOutcome block_line_break(const parse::ParsedWindow& w, uint64_t s, uint64_t e, const EditCommand& command) {
  const std::string_view text = *w.text;
  const uint64_t L = line_start(text, s);
  const std::string_view eol = line_ending_near(text, s);
  const bool incode = dispatch_in_inline_code(w, s, false);
  if (std::holds_alternative<cmd::SoftBreak>(command)) {
    std::string t = incode ? std::string(eol) : std::string("<br>");
    const uint64_t caret = s + t.size();
    return dispatch_replace(w, s, e, std::move(t), caret);
  }
  const std::string_view head = text.substr(L, s - L);
  std::string prefix;
  if (incode) {
    size_t i = 0;
    while (i < head.size() && dispatch_blank_or_tab(head[i])) ++i;
    prefix = std::string(head.substr(0, i));
  } else {
    prefix = continuation_prefix(head);
  }
  const size_t lf = text.find('\n', e);
  const std::string_view rest = text.substr(e, (lf == std::string_view::npos ? text.size() : lf) - e);
  const bool rest_blank = dispatch_all_white(rest);
  if (!incode && s == e && rest_blank) {
    // A line of quote markers only: one quote level less.
    size_t i = 0, last = std::string_view::npos;
    for (;;) {
      size_t j = i;
      while (j < head.size() && dispatch_blank_or_tab(head[j])) ++j;
      if (j < head.size() && head[j] == '>') {
        last = j;
        i = j + 1;
        continue;
      }
      i = j;
      break;
    }
    if (last != std::string_view::npos && i == head.size()) {
      const std::string marks(head.substr(0, last));
      const WindowNode* quote = nullptr;
      for (const WindowNode& n : w.nodes) {
        if (n.kind != "quote" || n.start > s || s > n.end) continue;
        if (!quote || n.end - n.start < quote->end - quote->start) quote = &n;
      }
      std::string t = quote && quote->start < L ? marks + std::string(eol) + marks : marks;
      // An empty quote line of the same depth just above (the one Enter left) goes too: the
      // quote ends at its last text.
      uint64_t from = L;
      if (L > 0 && quote && quote->start < L) {
        const uint64_t above = line_start(text, L - 1);
        std::string_view line = text.substr(above, L - 1 - above);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const auto trimmed = [](std::string_view v) {
          while (!v.empty() && dispatch_blank_or_tab(v.back())) v.remove_suffix(1);
          return v;
        };
        if (quote->start < above && trimmed(line) == trimmed(head)) from = above;
      }
      const uint64_t caret = from + t.size();
      return dispatch_replace(w, from, e, std::move(t), caret);
    }
  }
  const auto marker = list_marker_end(head);
  if (!incode && rest_blank && marker && dispatch_all_white(head.substr(*marker))) {
    // Leaving a list: a blank line after it, so that what is typed next is no part of the last item.
    const bool after_text = L > 0 && !dispatch_all_white(text.substr(line_start(text, L - 1), L - 1 - line_start(text, L - 1)));
    std::string t = after_text ? std::string(eol) : std::string();
    const uint64_t caret = L + t.size();
    return dispatch_replace(w, L, e, std::move(t), caret);
  }
  std::string t(eol);
  // Blanks at the split point stay at the end of the first block: the new one would start with
  // a blank the view does not draw, and Backspace there gives the original text back.
  std::string blanks;
  if (std::holds_alternative<cmd::SplitBlock>(command) && !incode && !rest_blank) {
    uint64_t after = e;
    while (after < text.size() && (text[after] == ' ' || text[after] == '\t')) ++after;
    blanks = std::string(text.substr(e, after - e));
    e = after;
  }
  if (std::holds_alternative<cmd::SplitBlock>(command) && !incode) {
    const bool quote_only = prefix.find('>') != std::string::npos &&
                            prefix.find_first_not_of(" \t>") == std::string::npos;
    if (!quote_only) {
      t = marker ? std::string(eol) + prefix : std::string(eol) + std::string(eol) + prefix;
    } else if (head.starts_with(prefix) && !dispatch_all_white(head.substr(prefix.size()))) {
      t = std::string(eol) + prefix + std::string(eol) + prefix;
    } else {
      t = std::string(eol) + prefix;
    }
  } else {
    t += prefix;
  }
  t = blanks + t;
  const uint64_t caret = s + t.size();
  return dispatch_replace(w, s, e, std::move(t), caret);
}

CommandOutcome block_delete_character(const parse::ParsedWindow& w, uint64_t s, uint64_t e, bool backward) {
  const std::string_view text = *w.text;
  if (s != e) return dispatch_replace(w, s, e, {}, s);
  const uint64_t c = s;
  if (backward) {
    if (c == 0) return EditWindowError::context(kNeedPreviousWindow);
    const uint64_t L = line_start(text, c);
    const auto m = list_marker_end(text.substr(L, c - L));
    if (m && L + *m == c && !dispatch_in_inline_code(w, c, true)) return dispatch_replace(w, L, c, {}, L);
    const uint64_t g = navigation::step_offset(text.substr(0, c), c, navigation::CaretUnit::Grapheme, false);
    return dispatch_replace(w, g, c, {}, g);
  }
  if (c >= text.size()) return EditWindowError::context(kNeedNextWindow);
  const uint64_t g = navigation::step_offset(text, c, navigation::CaretUnit::Grapheme, true);
  return dispatch_replace(w, c, g, {}, c);
}

}  // namespace

std::string_view command_name(const EditCommand& command) { return kCommandNames[command.index()]; }

namespace {

// An edit on one line of a pipe table keeps the pipe after it from being escaped or crowded: a
// backslash left against it, or text typed against it, gets one blank before it, and the caret
// stays before that blank.
void keep_closing_pipe(const parse::ParsedWindow& w, host::EditPlan& plan) {
  if (plan.edits.size() != 1) return;
  Replacement& r = plan.edits.front();
  const uint64_t base = w.identity.window_start;
  const std::string_view text = *w.text;
  if (r.start < base || r.end < r.start || r.end - base > text.size()) return;
  const uint64_t a = r.start - base, b = r.end - base;
  if (text.substr(a, b - a).find('\n') != std::string_view::npos || r.text.find('\n') != std::string::npos) return;
  const bool in_table = std::any_of(w.nodes.begin(), w.nodes.end(),
                                    [&](const WindowNode& n) { return n.kind == "table" && n.start <= a && b < n.end; });
  if (!in_table || !table_inline::pad_closing_pipe(text, a, b, r.text)) return;
  const uint64_t pad = r.start + r.text.size() - 1;
  for (uint64_t* x : {&plan.anchor, &plan.head})
    if (*x > pad) ++*x;
}

// Whether the line at `at`, after its blanks and quote markers, may be a rule, a formula's
// fence, an HTML block or comment, a definition or (with `headings`) an ATX heading, or is
// blank: only there do the guards below read the blocks.
bool object_line(std::string_view text, uint64_t at, bool headings) {
  const uint64_t ls = line_start(text, at);
  const size_t lf = text.find('\n', at);
  const std::string_view line = text.substr(ls, (lf == std::string_view::npos ? text.size() : lf) - ls);
  const size_t i = line.find_first_not_of(" \t>\r");
  if (i == std::string_view::npos) return true;
  const char c = line[i];
  if (c == '-' || c == '*' || c == '_') {
    const std::string set = std::string(1, c) + " \t\r";
    return line.find_first_not_of(set, i) == std::string_view::npos;
  }
  return c == '$' || c == '\\' || c == '<' || c == '[' || (headings && c == '#');
}

// A caret deletion across a block's edge, or into a heading's, rule's or formula's own syntax,
// keeps every block as saving and export read it: two texts may join into the first one's
// block, an object may go whole; else the texts join without the second block's markers, or
// nothing changes.
void keep_block_syntax(const parse::ParsedWindow& w, uint64_t caret, bool backward, host::EditPlan& plan) {
  if (plan.edits.empty()) return;
  const std::string_view text = *w.text;
  const uint64_t base = w.identity.window_start;
  uint64_t from = UINT64_MAX, to = 0;
  bool breaks = false;
  for (const Replacement& r : plan.edits) {
    if (r.start < base || r.end < r.start || r.end - base > text.size()) return;
    from = std::min(from, r.start - base);
    to = std::max(to, r.end - base);
    breaks = breaks || text.substr(r.start - base, r.end - r.start).find('\n') != std::string_view::npos;
  }
  if (caret < base || caret - base > text.size()) return;
  const uint64_t c = caret - base;
  if (!breaks && !object_line(text, from, true)) return;
  const auto before = block_reading::leaves_of(text);
  if (!breaks) {
    const auto holder = std::find_if(before.begin(), before.end(), [&](const block_reading::Leaf& l) {
      return l.start <= from && to <= l.end;
    });
    if (holder == before.end()) return;
    const bool in_text = holder->text_start && *holder->text_start <= from && to <= *holder->text_end;
    const size_t lead = text.find_first_not_of(' ', holder->start);
    const bool atx = holder->path.find("heading") != std::string::npos && lead != std::string_view::npos &&
                     text[lead] == '#';
    const bool object = holder->path.ends_with("rule") || (!holder->text_leaf && holder->path.ends_with("paragraph"));
    if (in_text || !(atx || object)) return;
  }
  const auto edited = block_reading::apply_edits(text, base, plan.edits);
  if (!edited) return;
  if (block_reading::classify(before, block_reading::leaves_of(*edited), from, to) != block_reading::Change::broken)
    return;
  // The texts joined without the markers between them.
  for (size_t i = 0; i < before.size(); ++i) {
    const block_reading::Leaf& l = before[i];
    if (!l.text_leaf || !l.text_start) continue;
    const bool here = backward ? *l.text_start == c && i > 0 : *l.text_end == c && i + 1 < before.size();
    if (!here) continue;
    const block_reading::Leaf& a = backward ? before[i - 1] : l;
    const block_reading::Leaf& b = backward ? l : before[i + 1];
    if (!a.text_leaf || !b.text_leaf || !a.text_end || !b.text_start || *a.text_end > *b.text_start) break;
    host::EditPlan join{{{std::string(), base + *a.text_end, base + *b.text_start}}, std::nullopt, base + *a.text_end,
                        base + *a.text_end};
    const auto joined = block_reading::apply_edits(text, base, join.edits);
    if (joined && block_reading::classify(before, block_reading::leaves_of(*joined), *a.text_end, *b.text_start) ==
                      block_reading::Change::join) {
      plan = std::move(join);
      return;
    }
    break;
  }
  plan = host::EditPlan{{}, std::nullopt, caret, caret};
}

// The display formula (a paragraph of one $$ or \\[ formula) holding the local offset `c`.
const block_reading::Leaf* formula_at(const std::vector<block_reading::Leaf>& leaves, std::string_view text, uint64_t c) {
  for (const block_reading::Leaf& l : leaves) {
    if (l.text_leaf || l.path != "paragraph" || c < l.start || c > l.end) continue;
    const std::string_view body = text.substr(l.start, l.end - l.start);
    if (body.starts_with("$$") || body.starts_with("\\[")) return &l;
  }
  return nullptr;
}

// Enter and Shift+Enter inside a display formula's source: one line break there, so no blank
// line ever splits the formula; at its start or on its closing line an empty line before or
// after it.
std::optional<CommandOutcome> formula_line_break(const parse::ParsedWindow& w, uint64_t caret) {
  const std::string_view text = *w.text;
  const uint64_t base = w.identity.window_start;
  if (caret < base || caret - base > text.size()) return std::nullopt;
  const uint64_t c = caret - base;
  // Only a paragraph holding a fence before the caret may be a formula.
  const size_t blank = text.substr(0, c).rfind("\n\n");
  const std::string_view para = text.substr(blank == std::string_view::npos ? 0 : blank, c - (blank == std::string_view::npos ? 0 : blank));
  if (para.find("$$") == std::string_view::npos && para.find("\\[") == std::string_view::npos) return std::nullopt;
  const auto leaves = block_reading::leaves_of(text);
  const block_reading::Leaf* f = formula_at(leaves, text, c);
  if (!f) return std::nullopt;
  const std::string eol(line_ending_near(text, c));
  const uint64_t first_end = text.find('\n', f->start);
  const uint64_t last_start = line_start(text, f->end);
  if (first_end == std::string_view::npos || first_end >= f->end) return std::nullopt;
  if (c <= first_end + 1) {
    // The formula's start: an empty line before it, the caret staying with the formula.
    const uint64_t at = f->start;
    const uint64_t moved = caret + 2 * eol.size();
    return CommandOutcome{host::EditPlan{{{eol + eol, base + at, base + at}}, std::nullopt, moved, moved}};
  }
  if (c >= last_start) {
    const uint64_t at = f->end;
    return CommandOutcome{
        host::EditPlan{{{eol + eol, base + at, base + at}}, std::nullopt, base + at + 2 * eol.size(), base + at + 2 * eol.size()}};
  }
  return CommandOutcome{host::EditPlan{{{eol, caret, caret}}, std::nullopt, caret + eol.size(), caret + eol.size()}};
}

bool formula_line_gap_local(const parse::ParsedWindow& w, uint64_t caret) {
  const std::string_view text = *w.text;
  const uint64_t base = w.identity.window_start;
  if (caret < base || caret - base > text.size()) return false;
  const uint64_t c = caret - base;
  const size_t blank = text.substr(0, c).rfind("\n\n");
  const std::string_view para = text.substr(blank == std::string_view::npos ? 0 : blank, c - (blank == std::string_view::npos ? 0 : blank));
  if (para.find("$$") == std::string_view::npos && para.find("\\[") == std::string_view::npos) return false;
  const auto leaves = block_reading::leaves_of(text);
  const block_reading::Leaf* f = formula_at(leaves, text, c);
  if (!f) return false;
  const uint64_t first_end = text.find('\n', f->start);
  const uint64_t last_start = line_start(text, f->end);
  if (first_end == std::string_view::npos || first_end >= f->end || c <= first_end + 1 || c >= last_start) return false;
  return text[c] == '\n' || text[c] == '\r' || text[c - 1] == '\n';
}

// A caret key on an object the view draws whole (a rule, a display formula, a comment or HTML
// block, a definition) or on a blank line between blocks leaves every block read as before; a
// paragraph of text may be added.
void keep_objects(const parse::ParsedWindow& w, uint64_t caret, host::EditPlan& plan, bool typed = false) {
  if (plan.edits.empty()) return;
  const std::string_view text = *w.text;
  const uint64_t base = w.identity.window_start;
  if (caret < base || caret - base > text.size()) return;
  const uint64_t c = caret - base;
  if (!object_line(text, c, false)) return;
  const auto before = block_reading::leaves_of(text);
  const auto holder = std::find_if(before.begin(), before.end(), [&](const block_reading::Leaf& l) {
    return l.start <= c && c <= l.end;
  });
  if (holder == before.end()) {
    const uint64_t ls = line_start(text, c);
    const size_t lf = text.find('\n', c);
    if (!dispatch_all_white(text.substr(ls, (lf == std::string_view::npos ? text.size() : lf) - ls))) return;
  } else if (holder->text_leaf || !(holder->path == "rule" || holder->path == "paragraph" ||
                                    holder->path == "html_block" || holder->path == "definition")) {
    return;
  }
  // A comment is never shown: nothing typed goes into it.
  const std::string_view held = holder == before.end() ? std::string_view() : text.substr(holder->start, holder->end - holder->start);
  const bool comment = holder != before.end() && held.starts_with("<!--") && held.ends_with("-->");
  // Letters typed at an HTML block or comment stay where the caret is, as long as the caret may
  // stand there.
  if (typed && holder != before.end() && holder->path == "html_block") return;
  const auto edited = block_reading::apply_edits(text, base, plan.edits);
  if (!edited) return;
  const auto after = block_reading::leaves_of(*edited);
  if (comment) {
    if (std::find(after.begin(), after.end(), *holder) == after.end()) plan = host::EditPlan{{}, std::nullopt, caret, caret};
    return;
  }
  if (holder == before.end()) {
    // On a blank line the texts around may join or part (a list may turn loose); no object comes
    // or goes.
    auto objects = [](const std::vector<block_reading::Leaf>& leaves) {
      std::vector<std::string> out;
      for (const block_reading::Leaf& l : leaves)
        if (!l.text_leaf) out.push_back(l.path.substr(l.path.rfind('/') + 1));
      return out;
    };
    if (objects(before) != objects(after)) plan = host::EditPlan{{}, std::nullopt, caret, caret};
    return;
  }
  if (block_reading::classify(before, after, c, c) == block_reading::Change::same) return;
  // Every block kept, in order, and only paragraphs of text added.
  size_t k = 0;
  bool added_text = after.size() > before.size();
  for (const block_reading::Leaf& l : after) {
    if (k < before.size() && l == before[k]) ++k;
    else added_text = added_text && l.text_leaf;
  }
  if (added_text && k == before.size()) return;
  plan = host::EditPlan{{}, std::nullopt, caret, caret};
}

// A line break never changes how a block before the caret's line reads: an empty list item
// right under a line of text would be that text's setext underline.
void keep_blocks_above(const parse::ParsedWindow& w, uint64_t caret, host::EditPlan& plan) {
  if (plan.edits.empty()) return;
  const std::string_view text = *w.text;
  const uint64_t base = w.identity.window_start;
  if (caret < base || caret - base > text.size()) return;
  const uint64_t ls = line_start(text, caret - base);
  // Only a break that writes markers can make a line above read otherwise.
  if (std::all_of(plan.edits.begin(), plan.edits.end(),
                  [](const Replacement& r) { return r.text.find_first_not_of(" \t\r\n") == std::string::npos; }))
    return;
  const auto edited = block_reading::apply_edits(text, base, plan.edits);
  if (!edited) return;
  const auto before = block_reading::leaves_of(text);
  const auto after = block_reading::leaves_of(*edited);
  for (size_t i = 0; i < before.size() && before[i].end < ls; ++i) {
    if (before[i].path == "definition") continue;
    if (i >= after.size() || !(after[i] == before[i])) {
      plan = host::EditPlan{{}, std::nullopt, caret, caret};
      return;
    }
  }
}

// Typed letters take the view's own test (typing_keeps_objects); inserted text, as a paste, is
// the user's whole text; a tab is a key.
bool caret_key(const EditCommand& c) {
  if (const auto* t = std::get_if<cmd::InsertText>(&c)) return t->text == "\t";
  return std::holds_alternative<cmd::SoftBreak>(c) ||
         std::holds_alternative<cmd::SplitBlock>(c) || std::holds_alternative<cmd::InsertNewline>(c) ||
         std::holds_alternative<cmd::IndentList>(c) || std::holds_alternative<cmd::IndentLines>(c);
}

CommandOutcome apply_command_steps(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head,
                                   EditCommand command);

}  // namespace

namespace {

// Commands that insert a block of their own: at a bare caret the block goes beside the caret's
// paragraph or heading, never into the middle of a word.
bool inserts_block(const EditCommand& c) {
  return std::holds_alternative<cmd::InsertCodeBlock>(c) || std::holds_alternative<cmd::InsertMathBlock>(c) ||
         std::holds_alternative<cmd::InsertDiagram>(c) || std::holds_alternative<cmd::InsertDetails>(c) ||
         std::holds_alternative<cmd::InsertTemplate>(c) || std::holds_alternative<cmd::InsertBlock>(c);
}

void move_caret_to_block_point(const parse::ParsedWindow& window, uint64_t& anchor, uint64_t& head,
                               const EditCommand& command) {
  if (anchor == head && inserts_block(command)) anchor = head = block_caret_point(window, anchor);
}

}  // namespace

uint64_t block_caret_point(const parse::ParsedWindow& window, uint64_t caret) {
  if (!window.text || window.context.skip_parse) return caret;
  auto local = dispatch_local(window, caret, caret);
  if (!local) return caret;
  return window.identity.window_start + block_insert_point(window, local->first);
}

CommandOutcome apply_command(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head, EditCommand command) {
  move_caret_to_block_point(window, anchor, head, command);
  const bool typed_or_deleted = std::holds_alternative<cmd::InsertText>(command) || dispatch_is_caret_delete(command);
  const bool caret_delete = anchor == head && dispatch_is_caret_delete(command);
  const bool backward = std::holds_alternative<cmd::DeleteBackward>(command);
  const bool parsed = window.text && !window.context.skip_parse;
  if (parsed && anchor == head && dispatch_is_line_break(command))
    if (auto f = formula_line_break(window, anchor)) return std::move(*f);
  const bool key = anchor == head && caret_key(command);
  const bool line_break = anchor == head && dispatch_is_line_break(command);
  auto out = apply_command_steps(window, anchor, head, std::move(command));
  if (out && caret_delete && parsed) keep_block_syntax(window, anchor, backward, *out);
  if (out && key && parsed) keep_objects(window, anchor, *out);
  if (out && line_break && parsed) keep_blocks_above(window, anchor, *out);
  if (out && typed_or_deleted && window.text) keep_closing_pipe(window, *out);
  return out;
}

namespace {

CommandOutcome apply_command_steps(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head,
                                   EditCommand command) {
  // Every table insertion runs its own tests, the code block's refusal among them; a window
  // parsed without structure keeps the plain template.
  if (const auto* t = std::get_if<cmd::InsertTable>(&command))
    return table_insert::insert_table(window, anchor, head, t->rows, t->columns, !window.context.skip_parse);
  // 1. Code blocks.
  if (auto a = dispatch_code_block_step(window, anchor, head, command); auto* out = std::get_if<CommandOutcome>(&a))
    return std::move(*out);
  // 2. The selection as local offsets.
  auto local = dispatch_local(window, anchor, head);
  if (!local) return local.error();
  const auto [s, e] = *local;
  const std::string_view text = *window.text;
  // 3. HTML headings keep their level in the source surface.
  if (std::holds_alternative<cmd::SetHeading>(command) || std::holds_alternative<cmd::ShiftHeading>(command)) {
    const auto lines = selection_lines(text, s, e);
    const uint64_t l1 = lines.front().first, l2 = lines.back().second;
    for (const html_table::HtmlBlock& b : window.html_tables)
      if (b.heading_level && b.start < l2 && l1 < b.end) return EditWindowError::unsupported(kHtmlHeadingMessage);
  }
  if (auto refused = refused_in_table(window, s, e, command)) return *refused;
  const bool caret_delete = s == e && dispatch_is_caret_delete(command);
  const bool backward = std::holds_alternative<cmd::DeleteBackward>(command);
  // 4. Objects deleted whole before the rules.
  if (caret_delete) {
    if (auto r = dispatch_object_before_rules(window, s, backward)) return dispatch_delete_whole(window, *r);
  }
  // 5. Editing rules.
  if (auto a = dispatch_rule_step(window, anchor, head, command); auto* out = std::get_if<CommandOutcome>(&a))
    return std::move(*out);
  // 6. Objects deleted whole after the rules.
  if (caret_delete && !(backward && s == 0)) {
    if (auto r = dispatch_object_after_rules(window, s, backward)) return dispatch_delete_whole(window, *r);
  }
  if (caret_delete && !backward && dispatch_at_cell_end(window, s))
    return host::EditPlan{{}, std::nullopt, anchor, head};
  if (caret_delete && ((backward && dispatch_at_cell_start(window, s)) || dispatch_joins_fence_line(window, s, backward)))
    return host::EditPlan{{}, std::nullopt, anchor, head};
  // 7. and 8. Pipe-table cells: text that cannot end the cell, line breaks as soft breaks.
  if (auto* insert = std::get_if<cmd::InsertText>(&command); insert && dispatch_in_table_cell(window, s, e)) {
    return run_block_command(window, anchor, head, cmd::InsertText{table_inline::escape_pipes(text, s, insert->text)});
  }
  if (dispatch_is_line_break(command) && dispatch_in_table_cell(window, s, e)) {
    return run_block_command(window, anchor, head, cmd::SoftBreak{});
  }
  // 9. Selected formatting into a block.
  if (std::holds_alternative<cmd::InsertCodeBlock>(command) || std::holds_alternative<cmd::InsertMathBlock>(command) ||
      std::holds_alternative<cmd::InsertDiagram>(command)) {
    if (auto a = dispatch_convert_to_block_step(window, anchor, head, s, e, command);
        auto* out = std::get_if<CommandOutcome>(&a))
      return std::move(*out);
  }
  // 10. HTML paragraph items.
  if (const html_table::SemanticCell* item = window.node_at(s); item && item->element_end >= e) {
    return html_item_command(window, anchor, head, s, e, *item, command,
                             [](const parse::ParsedWindow& w, uint64_t a, uint64_t h, const EditCommand& c) {
                               return run_block_command(w, a, h, c);
                             });
  }
  // 11. Lists, block joins, then the plain commands under the HTML guard.
  if (auto a = dispatch_list_step(window, anchor, head, command); auto* out = std::get_if<CommandOutcome>(&a))
    return std::move(*out);
  if (auto a = dispatch_join_blocks_step(window, s, e, command); auto* out = std::get_if<CommandOutcome>(&a))
    return std::move(*out);
  auto out = run_block_command(window, anchor, head, std::move(command));
  if (!out) return out;
  if (auto checked = check_html_integrity(window, out->edits); !checked) return std::move(checked).error();
  return out;
}

}  // namespace

CommandOutcome run_block_command(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head,
                                 EditCommand command) {
  move_caret_to_block_point(window, anchor, head, command);
  auto local = dispatch_local(window, anchor, head);
  if (!local) return local.error();
  const auto [s, e] = *local;
  if (auto refused = refused_in_table(window, s, e, command)) return *refused;
  if (const auto* toggle = std::get_if<cmd::ToggleInline>(&command); toggle && s == e) {
    if (auto a = dispatch_inline_template_toggle(window, anchor, head, toggle->kind);
        auto* out = std::get_if<CommandOutcome>(&a))
      return std::move(*out);
  }
  if (const auto* toggle = std::get_if<cmd::ToggleInline>(&command))
    return inline_commands::toggle_inline(window, anchor, head, toggle->kind);
  if (std::holds_alternative<cmd::ClearInline>(command)) return inline_commands::clear_format(window, anchor, head);
  if (auto* insert = std::get_if<cmd::InsertText>(&command)) {
    const uint64_t caret = s + insert->text.size();
    return dispatch_replace(window, s, e, std::move(insert->text), caret);
  }
  if (dispatch_is_line_break(command)) return block_line_break(window, s, e, command);
  if (dispatch_is_caret_delete(command))
    return block_delete_character(window, s, e, std::holds_alternative<cmd::DeleteBackward>(command));
  if (const auto* c = std::get_if<cmd::SetHeading>(&command)) return set_heading(window, anchor, head, s, e, c->level);
  if (std::holds_alternative<cmd::InsertRule>(command)) return quick_insert::toggle_horizontal_rule(window, anchor, head);
  if (const auto* c = std::get_if<cmd::ShiftHeading>(&command))
    return editing_rules::shift_heading_levels(window, anchor, head, c->value != 0);
  if (const auto* c = std::get_if<cmd::IndentLines>(&command))
    return editing_rules::indent_lines(window, anchor, head, c->outdent != 0, c->text);
  if (const auto* c = std::get_if<cmd::ToggleLinePrefix>(&command))
    return toggle_line_prefix(window, anchor, head, s, e, c->prefix);
  if (const auto* c = std::get_if<cmd::IndentList>(&command)) return plain_indent(window, anchor, head, s, e, c->outdent);
  // The host's InsertTemplate is the plain block, its InsertBlock the block with a caret.
  if (const auto* c = std::get_if<cmd::InsertTemplate>(&command)) return insert_block(window, s, e, c->text);
  if (const auto* c = std::get_if<cmd::InsertBlock>(&command)) {
    // A callout or comment over a selection within one line takes the selected text at its
    // caret, so inserting it loses nothing.
    const std::string_view selected = std::string_view(*window.text).substr(s, e - s);
    if (c->takes_selection && s < e && c->caret <= c->text.size() &&
        selected.find_first_of("\r\n") == std::string_view::npos) {
      const std::string block = c->text.substr(0, c->caret) + std::string(selected) + c->text.substr(c->caret);
      return insert_template(window, s, e, block, c->caret + selected.size());
    }
    return insert_template(window, s, e, c->text, c->caret);
  }
  if (const auto* c = std::get_if<cmd::InsertTable>(&command))
    return table_insert::insert_table(window, anchor, head, c->rows, c->columns, false);
  if (const auto* c = std::get_if<cmd::InsertParagraph>(&command)) return insert_paragraph(window, s, c->before);
  // Every link goes through the link editor, which keeps the selected text, edits a link under
  // the caret in place and escapes for pipe cells, HTML and destinations with blanks.
  if (const auto* c = std::get_if<cmd::InsertLink>(&command)) {
    auto request = link_edit::link_at_selection(window, anchor, head);
    if (!request) return request.error();
    return link_edit::apply_link(*request, window, c->label, c->address);
  }
  if (const auto* c = std::get_if<cmd::InsertCodeBlock>(&command))
    return insert_fenced_block(window, anchor, head, s, e, std::string_view(c->text), {}, true);
  if (std::holds_alternative<cmd::InsertMathBlock>(command))
    return insert_fenced_block(window, anchor, head, s, e, std::nullopt, {}, true);
  if (const auto* c = std::get_if<cmd::InsertDiagram>(&command))
    return insert_fenced_block(window, anchor, head, s, e, std::string_view("mermaid"), c->text, false);
  if (std::holds_alternative<cmd::InsertDetails>(command)) return insert_details(window, s, e);
  return EditWindowError::unsupported(std::string(command_name(command)));
}

uint64_t line_start(std::string_view text, uint64_t offset) {
  if (offset > text.size()) offset = text.size();
  const auto lf = text.substr(0, offset).rfind('\n');
  return lf == std::string_view::npos ? 0 : lf + 1;
}

std::vector<std::pair<uint64_t, uint64_t>> selection_lines(std::string_view text, uint64_t start, uint64_t end) {
  std::vector<std::pair<uint64_t, uint64_t>> lines;
  uint64_t ls = line_start(text, start);
  for (;;) {
    const size_t lf = text.find('\n', ls);
    const uint64_t stop = lf == std::string_view::npos ? text.size() : lf;
    const uint64_t le = lf != std::string_view::npos && stop > ls && text[stop - 1] == '\r' ? stop - 1 : stop;
    lines.emplace_back(ls, le);
    if (lf == std::string_view::npos || lf + 1 >= end) break;
    ls = lf + 1;
  }
  return lines;
}

std::optional<uint64_t> list_marker_end(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && dispatch_blank_or_tab(line[i])) ++i;
  const std::string_view rest = line.substr(i);
  const bool bullet = !rest.empty() && (rest[0] == '-' || rest[0] == '*' || rest[0] == '+');
  if (bullet && rest.size() >= 6) {
    const std::string_view box = rest.substr(1, 5);
    if (box == " [ ] " || box == " [x] " || box == " [X] ") return i + 6;
  }
  if ((bullet || rest.starts_with('>')) && rest.size() >= 2 && rest[1] == ' ') return i + 2;
  size_t d = 0;
  while (d < rest.size() && rest[d] >= '0' && rest[d] <= '9') ++d;
  if (d > 0 && d + 1 < rest.size() && (rest[d] == '.' || rest[d] == ')') && rest[d + 1] == ' ') return i + d + 2;
  return std::nullopt;
}

uint64_t line_markers_end(std::string_view line) {
  uint64_t at = 0;
  while (at < line.size()) {
    const auto m = list_marker_end(line.substr(at));
    if (!m || *m == 0) break;
    at += *m;
  }
  return at;
}

std::vector<line_edits::LineEdit> line_prefix_edits(const std::vector<line_edits::LineRange>& lines, bool outdent,
                                                    std::string_view prefix) {
  std::vector<line_edits::LineEdit> out;
  out.reserve(lines.size());
  for (const auto& line : lines) {
    if (outdent)
      out.push_back({{}, line.start, line.start + prefix.size()});
    else
      out.push_back({std::string(prefix), line.start, line.start});
  }
  return out;
}

std::vector<line_edits::LineEdit> list_indent_edits(std::string_view text,
                                                    const std::vector<line_edits::LineRange>& lines, bool outdent) {
  std::vector<line_edits::LineEdit> out;
  out.reserve(lines.size());
  for (const auto& line : lines) out.push_back(line_edits::indent_edit(text, line.start, line.end, outdent, "  ", 2));
  return out;
}

std::string continuation_prefix(std::string_view line) {
  // Quote markers repeat one after another: a loop, so a line of a million ">" is no deeper
  // than a line of one.
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t i = pos;
    while (i < line.size() && dispatch_blank_or_tab(line[i])) ++i;
    out.append(line.substr(pos, i - pos));
    const std::string_view rest = line.substr(i);
    if (rest.starts_with('>')) {
      out += '>';
      pos = i + 1;
      continue;
    }
    const bool bullet = !rest.empty() && (rest[0] == '-' || rest[0] == '*' || rest[0] == '+');
    if (bullet && rest.size() >= 6) {
      const std::string_view box = rest.substr(1, 5);
      if (box == " [ ] " || box == " [x] " || box == " [X] ") return out + rest[0] + " [ ] ";
    }
    if (bullet && rest.size() >= 2 && rest[1] == ' ') return out.append(rest.substr(0, 2));
    size_t d = 0;
    while (d < rest.size() && rest[d] >= '0' && rest[d] <= '9') ++d;
    if (d > 0 && d + 1 < rest.size() && (rest[d] == '.' || rest[d] == ')') && rest[d + 1] == ' ') {
      uint64_t n = 0;
      const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + d, n);
      if (ec != std::errc()) return out;  // too large for 64 bits
      if (n != UINT64_MAX) ++n;
      return out + std::to_string(n) + rest[d] + ' ';
    }
    return out;
  }
}

bool valid_code_language(std::string_view language) {
  if (language.size() > 32) return false;
  return std::all_of(language.begin(), language.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' || c == '+' ||
           c == '-' || c == '.' || c == '_';
  });
}

bool formula_line_gap(const parse::ParsedWindow& window, uint64_t caret) {
  return window.text && !window.context.skip_parse && formula_line_gap_local(window, caret);
}

bool typing_keeps_objects(const parse::ParsedWindow& window, uint64_t caret, const std::string& text) {
  if (!window.text || window.context.skip_parse) return true;
  host::EditPlan plan{{{text, caret, caret}}, std::nullopt, caret + text.size(), caret + text.size()};
  keep_objects(window, caret, plan, true);
  return !plan.edits.empty();
}

std::optional<std::pair<std::string, uint64_t>> typing_beside_object(const parse::ParsedWindow& window, uint64_t caret,
                                                                   const std::string& text) {
  if (!window.text || window.context.skip_parse || dispatch_all_white(text)) return std::nullopt;
  const std::string_view w = *window.text;
  const uint64_t base = window.identity.window_start;
  if (caret < base || caret - base > w.size()) return std::nullopt;
  const uint64_t c = caret - base;
  bool beside = false;
  const auto leaves = block_reading::leaves_of(w);
  // At a text's edge the letter goes into that text.
  if (std::any_of(leaves.begin(), leaves.end(),
                  [&](const block_reading::Leaf& l) { return l.text_leaf && l.start <= c && c <= l.end; }))
    return std::nullopt;
  for (const block_reading::Leaf& l : leaves) {
    if (l.text_leaf || l.path.find('/') != std::string::npos || l.start > c + 1 || l.end + 2 < c) continue;
    std::string_view held = w.substr(l.start, l.end - l.start);
    while (!held.empty() && (held.back() == '\n' || held.back() == '\r' || held.back() == ' ' || held.back() == '\t'))
      held.remove_suffix(1);
    const bool comment = l.path == "html_block" && held.starts_with("<!--") && held.ends_with("-->");
    if (!comment && l.path != "rule") continue;
    const uint64_t end = l.start + held.size();
    if (c == l.start || (c >= end && dispatch_all_white(w.substr(end, c - end)))) beside = true;
  }
  if (!beside) return std::nullopt;
  // A blank line on each side of the new paragraph: line breaks already there count.
  auto breaks = [](std::string_view s, bool backward) {
    int n = 0;
    for (size_t i = 0; i < s.size() && n < 2; ++i) {
      const char ch = backward ? s[s.size() - 1 - i] : s[i];
      if (ch == '\n') ++n;
      else if (ch != '\r') break;
    }
    return n;
  };
  const std::string eol(line_ending_near(w, c));
  std::string out;
  if (c > 0)
    for (int n = breaks(w.substr(0, c), true); n < 2; ++n) out += eol;
  const uint64_t lead = out.size();
  out += text;
  if (c < w.size())
    for (int n = breaks(w.substr(c), false); n < 2; ++n) out += eol;
  return std::pair{std::move(out), lead + text.size()};
}

}  // namespace kova::commands

