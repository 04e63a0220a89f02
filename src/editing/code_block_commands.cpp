/*
 * Decides what typing, line breaks, deletion and indentation do inside a code block, answering
 * with an edit plan, an error or NotHandled. A command's document offsets are first made local to
 * the parsed window; the fence found there then selects the path for fenced blocks, and without
 * one line breaks and deletions go to the path for indented code. Edits of fenced content pass
 * through the fence guard, which lengthens the fences when a content line would otherwise close
 * them. Plans carry document offsets again, so the window's start is added back. Separate entry
 * points complete a fence as it is typed and report the line prefix or the block at a selection.
 */
#include "editing/code_block_commands.h"

#include <algorithm>
#include <string>

#include "document_host/projection.h"
#include "editing/edit_lists.h"
#include "editing/text_filters.h"
#include "kova_mark/dialect.h"
#include "kova_mark/parse.h"

namespace kova::code_blocks {
namespace {

namespace cmd = host::cmd;

// The range is half open. It must have a <= b, because the unsigned difference would wrap, and a
// within the text, because substr throws beyond it.
std::string_view codecmd_slice(std::string_view text, uint64_t a, uint64_t b) { return text.substr(a, b - a); }

// The three are alike up to one point: apply_code_command does not copy the line's indentation for
// a SoftBreak.
bool codecmd_is_line_break(const commands::EditCommand& c) {
  return std::holds_alternative<cmd::InsertNewline>(c) || std::holds_alternative<cmd::SplitBlock>(c) ||
         std::holds_alternative<cmd::SoftBreak>(c);
}

// A prefix holding more than blanks, tabs and quote markers (a list marker) is written blank.
std::string codecmd_written_prefix(std::string_view prefix) {
  if (prefix.find_first_not_of(" \t>") == std::string_view::npos) return std::string(prefix);
  return text_filters::blank_prefix_keep_quotes(prefix);
}

// Counts the carriage return, so an empty line ending in CR LF is blank too.
bool codecmd_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Every content line, its prefix removed where it begins with it, is blank.
bool codecmd_content_blank(std::string_view content, std::string_view prefix) {
  size_t pos = 0;
  for (;;) {
    const size_t lf = content.find('\n', pos);
    std::string_view line = content.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
    if (!prefix.empty() && line.starts_with(prefix)) line.remove_prefix(prefix.size());
    if (!std::all_of(line.begin(), line.end(), codecmd_blank)) return false;
    // The last line has no line feed and ends the search; empty content is one empty line and so
    // is blank.
    if (lf == std::string_view::npos) return true;
    pos = lf + 1;
  }
}

// The longest run of the fence character opening a line of `lines` (after blanks and quotes).
uint64_t codecmd_longest_fence_run(std::string_view lines, char fence_char) {
  uint64_t best = 0;
  size_t pos = 0;
  for (;;) {
    size_t i = pos;
    while (i < lines.size() && (lines[i] == ' ' || lines[i] == '\t' || lines[i] == '\r' || lines[i] == '>')) ++i;
    uint64_t run = 0;
    while (i + run < lines.size() && lines[i + run] == fence_char) ++run;
    best = std::max(best, run);
    const size_t lf = lines.find('\n', i + run);
    if (lf == std::string_view::npos) return best;
    pos = lf + 1;
  }
}

commands::StepAnswer codecmd_guarded(const parse::ParsedWindow& w, commands::CommandOutcome out) {
  // An outcome that is an error is passed on as it is.
  if (out) guard_fences(w, out);
  return out;
}

// The bytes of a line's indentation that make it a line of indented code: up to four blanks,
// or blanks and the tab that reaches the fourth column.
uint64_t codecmd_code_indent(std::string_view line) {
  // Stops at the first other character, so the result may fall short of a full indentation: two
  // blanks before "a" give 2, and a blank with a tab gives 2 as well, having reached column four.
  uint64_t i = 0, column = 0;
  while (i < line.size() && column < 4) {
    if (line[i] == ' ') ++column;
    else if (line[i] == '\t') column = 4;
    else break;
    ++i;
  }
  return i;
}

bool codecmd_code_indented(std::string_view line) {
  const uint64_t n = codecmd_code_indent(line);
  // Tells a full indentation from a partial one: the last byte counted is a tab, or there are
  // four.
  return n > 0 && (line[n - 1] == '\t' || n == 4);
}

bool codecmd_blank_line(std::string_view line) { return std::all_of(line.begin(), line.end(), codecmd_blank); }

// Keys in an indented code block behave as in a fenced one: a line break is one new code line
// with the line's indentation, Backspace at a line's text start joins it to the line above
// (nothing at the first line), Delete at a line's end joins the next one (nothing at the last).
// A plain edit there would leave the code as a paragraph or split it in two.
commands::StepAnswer codecmd_indented(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head, uint64_t s,
                                      uint64_t e, const commands::EditCommand& command) {
  // Everything below measures indentation from the line's first byte, which would be wrong behind
  // a container's prefix.
  if (!w.container_prefix.empty()) return commands::NotHandled{};
  const std::string_view text = *w.text;
  const auto line_end = [&](uint64_t ls) {
    const size_t lf = text.find('\n', ls);
    uint64_t le = lf == std::string_view::npos ? text.size() : lf;
    // The carriage return belongs to the line ending, so an edit at a line's end does not split CR
    // LF.
    if (le > ls && text[le - 1] == '\r') --le;
    return le;
  };
  const auto next_line = [&](uint64_t ls) {
    const size_t lf = text.find('\n', ls);
    return lf == std::string_view::npos ? text.size() : lf + 1;
  };
  const WindowNode* node = nullptr;
  uint64_t end = 0;
  for (const WindowNode& n : w.nodes) {
    // Considers code nodes without a parent that begin at or before the selection.
    if (n.kind != "code" || n.parent || n.start > s) continue;
    // Indented blank lines right after the code are the lines Enter added at its end: the
    // block's own until text fills them.
    uint64_t to = std::min<uint64_t>(n.end, text.size());
    while (to < text.size()) {
      const std::string_view line = codecmd_slice(text, to, line_end(to));
      if (!codecmd_blank_line(line) || !codecmd_code_indented(line)) break;
      to = next_line(to);
    }
    // The selection has to end within the block, counting the blank lines added to it.
    if (e <= to) {
      node = &n;
      end = to;
    }
  }
  if (!node) return commands::NotHandled{};
  const uint64_t ls = commands::line_start(text, s);
  const uint64_t le = line_end(ls);
  const uint64_t text_start = ls + codecmd_code_indent(codecmd_slice(text, ls, le));
  // Left to others: a line beyond the block, a selection beginning inside the indentation, and one
  // that spans lines.
  if (ls >= end || s < text_start || commands::line_start(text, e) != ls) return commands::NotHandled{};
  const uint64_t base = w.identity.window_start;
  const std::string_view eol = commands::line_ending_near(text, s);
  if (codecmd_is_line_break(command)) {
    // Copies all the blanks before the caret, not just the four that make it code, so deeper
    // indentation carries on.
    uint64_t lead = ls;
    while (lead < s && (text[lead] == ' ' || text[lead] == '\t')) ++lead;
    std::string inserted(eol);
    inserted += codecmd_slice(text, ls, lead);
    const uint64_t caret = s + inserted.size();
    return commands::caret_outcome(base, s, e, std::move(inserted), caret);
  }
  const bool backward = std::holds_alternative<cmd::DeleteBackward>(command);
  const bool forward = std::holds_alternative<cmd::DeleteForward>(command);
  // A deletion elsewhere in the line needs no special care, and neither does one of selected text.
  if (s != e || !((backward && s == text_start) || (forward && s == le))) return commands::NotHandled{};
  // A plan without edits consumes the key, whereas NotHandled would let another handler act on it.
  const auto stay = [&] { return commands::CommandOutcome(host::EditPlan{{}, std::nullopt, anchor, head}); };
  if (backward) {
    if (ls <= node->start) return stay();
    const uint64_t above = commands::line_start(text, ls - 1);
    // A blank line above is removed whole and the caret's line keeps its indentation, the caret
    // moving back by the bytes removed.
    if (codecmd_blank_line(codecmd_slice(text, above, ls))) return commands::caret_outcome(base, above, ls, {}, s - (ls - above));
    const uint64_t above_end = line_end(above);
    // Line ending and indentation go together: in "    a\n    b" with the caret at 10, bytes 5 to
    // 10 are removed, leaving "    ab" with the caret at 5.
    return commands::caret_outcome(base, above_end, s, {}, above_end);
  }
  // The next line that holds code, across the blank lines inside the block.
  uint64_t below = next_line(ls);
  if (below >= end || below >= text.size()) return stay();
  const uint64_t below_end = line_end(below);
  if (codecmd_blank_line(codecmd_slice(text, below, below_end))) {
    uint64_t more = below;
    while (more < end && more < text.size() && codecmd_blank_line(codecmd_slice(text, more, line_end(more))))
      more = next_line(more);
    // With nothing but blank lines up to the block's end the key does nothing. If code follows,
    // only the line break before the first blank line goes.
    if (more >= end || more >= text.size()) return stay();
    return commands::caret_outcome(base, s, below, {}, s);
  }
  // At most four columns are removed, so deeper indentation of the next line stays as blanks
  // inside the joined one.
  const uint64_t below_text = below + codecmd_code_indent(codecmd_slice(text, below, below_end));
  return commands::caret_outcome(base, s, below_text, {}, s);
}

}  // namespace

// Works on edits in document offsets and changes the outcome in place. The result is how many
// characters the opening fence grew, which is also how far the selection moved; 0 may still mean
// that an edit's text was extended.
uint64_t guard_fences(const parse::ParsedWindow& window, commands::CommandOutcome& outcome) {
  if (!outcome || outcome->edits.empty()) return 0;
  const std::string_view text = *window.text;
  const uint64_t base = window.identity.window_start;
  auto& edits = outcome->edits;
  // Clamped because the offsets are unsigned and an edit before the window would wrap.
  const uint64_t first = edits.front().start < base ? 0 : edits.front().start - base;
  const auto fence = fence_info_at(window, first);
  if (!fence || fence->single_line) return 0;
  for (const host::Replacement& r : edits) {
    // One edit that reaches outside the content leaves the whole plan alone, since the fences
    // themselves may be what it changes.
    if (r.start < base || r.end - base > fence->content_end || r.start - base < fence->content_start) return 0;
  }
  const char fence_char = text[fence->opening_start];
  uint64_t longest = 0;
  for (const host::Replacement& r : edits) {
    const uint64_t rs = r.start - base, re = r.end - base;
    // The lines are put together as they will read after the edit, because a run can arise from
    // old and new text: one backtick typed after two makes three. The bounds keep the fences' own
    // lines out.
    const uint64_t from = std::max(commands::line_start(text, rs), fence->content_start);
    const size_t lf = text.find('\n', re);
    const uint64_t to = std::min<uint64_t>(lf == std::string_view::npos ? text.size() : lf, fence->content_end);
    std::string lines(codecmd_slice(text, from, rs));
    lines += r.text;
    lines += codecmd_slice(text, re, std::max(re, to));
    longest = std::max(longest, codecmd_longest_fence_run(lines, fence_char));
  }
  // Text typed into an empty block: the closing fence keeps a line of its own.
  if (fence->closed && fence->content_end == fence->closing_start) {
    for (host::Replacement& r : edits) {
      if (r.end - base != fence->content_end || r.text.empty()) continue;
      r.text += commands::line_ending_near(text, r.start - base);
      // The insertion point lies behind the closing line's prefix, so the prefix is repeated for
      // the fence now pushed down: typing "a" behind "> " gives "> a" and a new line starting with
      // "> ".
      r.text += codecmd_slice(text, commands::line_start(text, fence->closing_start), fence->closing_start);
    }
  }
  const uint64_t opening = fence->opening_end - fence->opening_start;
  // A run shorter than the opening fence cannot close the block. One as long can, so three in a
  // block opened by three make both fences four.
  if (longest < opening) return 0;
  const std::string grown(longest + 1, fence_char);
  edits.push_back({grown, base + fence->opening_start, base + fence->opening_end});
  // A closing fence that is already long enough is left as it is.
  if (fence->closed && fence->closing_end - fence->closing_start < grown.size())
    edits.push_back({grown, base + fence->closing_start, base + fence->closing_end});
  // Brings the opening fence's edit to the front. The sort must be stable: in an empty block the
  // inserted text and the closing fence start at the same offset, and the text has to stay first.
  std::stable_sort(edits.begin(), edits.end(),
                   [](const host::Replacement& a, const host::Replacement& b) { return a.start < b.start; });
  const uint64_t growth = grown.size() - opening;
  // Only the opening fence lies before the content, so only its growth shifts the selection.
  outcome->anchor += growth;
  outcome->head += growth;
  return growth;
}

commands::StepAnswer apply_code_command(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head,
                                        const commands::EditCommand& command) {
  const bool line_break = codecmd_is_line_break(command);
  const bool backward = std::holds_alternative<cmd::DeleteBackward>(command);
  const bool forward = std::holds_alternative<cmd::DeleteForward>(command);
  const auto* insert = std::get_if<cmd::InsertText>(&command);
  const auto* indent = std::get_if<cmd::IndentLines>(&command);
  if (!line_break && !backward && !forward && !insert && !indent) return commands::NotHandled{};
  const std::string_view text = *window.text;
  const uint64_t base = window.identity.window_start;
  // From here s and e are ordered and local to the window, while anchor and head keep the document
  // offsets and direction of the selection.
  auto local = inline_commands::window_local_range(text, base, std::min(anchor, head), std::max(anchor, head));
  if (!local) return commands::NotHandled{};
  const auto [s, e] = *local;
  const auto fence = fence_info_at(window, s);
  if (!fence) {
    // Inserted text and indentation need no special treatment in indented code.
    if (!line_break && !backward && !forward) return commands::NotHandled{};
    return codecmd_indented(window, anchor, head, s, e, command);
  }
  const std::string_view prefix = codecmd_slice(text, fence->prefix_start, fence->prefix_end);
  const std::string_view eol = commands::line_ending_near(text, s);
  // The caret at the end of a lone opening line: a new line, no closing fence.
  if (fence->single_line && s == e && s == fence->content_start) {
    if (!line_break) return commands::NotHandled{};
    return commands::run_block_command(window, anchor, head,
                                       cmd::InsertText{std::string(eol) + codecmd_written_prefix(prefix)});
  }
  // A selection touching a fence is not a code edit and is left to others.
  if (fence->single_line || s < fence->content_start || e > fence->content_end) return commands::NotHandled{};
  if (s == e && ((backward && s == fence->content_start) || (forward && s == fence->content_end))) {
    const std::string_view content = codecmd_slice(text, fence->content_start, fence->content_end);
    // Deleting at the edge of a closed block with blank content removes the block, fences
    // included. An unclosed one is kept even when blank.
    if (fence->closed && codecmd_content_blank(content, prefix))
      return commands::caret_outcome(base, fence->block_start, fence->closing_end, {}, fence->block_start);
    // The key is consumed: the fences stay.
    return commands::CommandOutcome(host::EditPlan{{}, std::nullopt, anchor, head});
  }
  if (line_break) {
    std::string inserted(eol);
    inserted += prefix;
    if (!std::holds_alternative<cmd::SoftBreak>(command)) {
      uint64_t i = commands::line_start(text, s);
      // The prefix was added already; counting its blanks again as indentation would push each new
      // line further in.
      if (!prefix.empty() && codecmd_slice(text, i, s).starts_with(prefix)) i += prefix.size();
      const uint64_t from = i;
      while (i < s && (text[i] == ' ' || text[i] == '\t')) ++i;
      inserted += codecmd_slice(text, from, i);
    }
    return codecmd_guarded(window, commands::run_block_command(window, anchor, head, cmd::InsertText{inserted}));
  }
  if (insert && !prefix.empty() && insert->text.find('\n') != std::string::npos) {
    std::string expanded;
    for (char c : insert->text) {
      expanded += c;
      // With a prefix of "> ", "a\nb" is inserted as "a\n> b"; without it the second line would
      // fall out of the container.
      if (c == '\n') expanded += prefix;
    }
    return codecmd_guarded(window, commands::run_block_command(window, anchor, head, cmd::InsertText{expanded}));
  }
  if (indent && !prefix.empty()) {
    const std::string_view unit = indent->text;
    // Other units are answered with a range error, not NotHandled, so the command ends here.
    if (unit != "\t" && unit != "  " && unit != "    ") return commands::CommandOutcome(EditWindowError::range());
    std::vector<host::Replacement> edits;
    for (const auto& [ls, le] : commands::selection_lines(text, s, e)) {
      // Indentation goes behind the prefix. The bounds keep the point inside the content even on a
      // line shorter than the prefix.
      const uint64_t p = std::min(std::max(ls + prefix.size(), fence->content_start), fence->content_end);
      if (!indent->outdent) {
        edits.push_back({std::string(unit), base + p, base + p});
        continue;
      }
      // Nothing stands behind the prefix, so there is nothing to take away.
      if (p >= le) continue;
      auto edit = line_edits::indent_edit(text, p, le, true, unit, unit.size());
      if (edit.start != edit.end) edits.push_back({{}, base + edit.start, base + edit.end});
    }
    // The positions are mapped before the edits are moved into the plan, which leaves the vector
    // unusable.
    const uint64_t a = commands::map_position(edits, anchor, true), h = commands::map_position(edits, head, true);
    return codecmd_guarded(window, commands::CommandOutcome(host::EditPlan{std::move(edits), std::nullopt, a, h}));
  }
  if (backward && !prefix.empty() && s == e && s == commands::line_start(text, s) + prefix.size()) {
    // The line joins the one before it together with its prefix.
    uint64_t from = commands::line_start(text, s);
    // Steps back over the line feed and a carriage return before it, so the whole line ending goes
    // with the prefix. The first content line was dealt with above.
    if (from > 0) --from;
    if (from > 0 && text[from] == '\n' && text[from - 1] == '\r') --from;
    return codecmd_guarded(window, commands::caret_outcome(base, from, s, {}, from));
  }
  if (forward && !prefix.empty() && s == e && codecmd_slice(text, s, text.size()).starts_with(eol) &&
      s + eol.size() + prefix.size() <= fence->content_end) {
    return codecmd_guarded(window, commands::caret_outcome(base, s, s + eol.size() + prefix.size(), {}, s));
  }
  return codecmd_guarded(window, commands::run_block_command(window, anchor, head, command));
}

std::optional<commands::CommandOutcome> complete_fence_on_type(const parse::ParsedWindow& window, uint64_t caret,
                                                               std::string_view default_language) {
  const std::string_view text = *window.text;
  // Unlike the anchor and head of apply_code_command, this caret is already local to the window.
  const uint64_t c = caret;
  if (c < 2 || c > text.size() || codecmd_slice(text, c - 2, c) != "``") return std::nullopt;
  const uint64_t s = c - 2;
  const uint64_t ls = commands::line_start(text, s);
  const std::string_view lead = codecmd_slice(text, ls, s);
  if (lead.find('[') != std::string_view::npos) return std::nullopt;  // a task item never becomes a fence
  const std::string_view rest = lead.substr(commands::line_markers_end(lead));
  // Between the line's markers and the two backticks only blanks may stand.
  if (rest.find_first_not_of(' ') != std::string_view::npos) return std::nullopt;
  const auto holds = [&](const WindowNode& n) { return n.start <= s && s < n.end; };
  // Four blanks or more would make the line indented code, unless it continues a list item.
  if (rest.size() >= 4 && std::none_of(window.nodes.begin(), window.nodes.end(),
                                       [&](const WindowNode& n) { return n.kind == "item" && holds(n); }))
    return std::nullopt;
  // Inside any other kind of node, such as code, backticks are kept as typed.
  for (const WindowNode& n : window.nodes) {
    if (holds(n) && n.kind != "list" && n.kind != "item" && n.kind != "quote" && n.kind != "paragraph")
      return std::nullopt;
  }
  // Both backticks must lie in one text event, which leaves out those the parser has read as
  // something else.
  if (std::none_of(window.events.begin(), window.events.end(), [&](const WindowEvent& ev) {
        return ev.kind == markdown_parser::EventKind::text && ev.start <= s && ev.end >= c;
      }))
    return std::nullopt;
  const std::string p = text_filters::blank_prefix_keep_whitespace(lead);
  const std::string_view eol = commands::line_ending_near(text, c);
  const std::string_view language = commands::valid_code_language(default_language) ? default_language : "";
  std::string inserted = "`";
  inserted += language;
  inserted += eol;
  inserted += p;
  // Taken before the closing fence is added, so the caret lands on the empty line between the
  // fences: after two backticks at offset 2 and no language, "`\n" puts it at 4.
  const uint64_t caret_after = c + inserted.size();
  inserted += eol;
  inserted += p;
  inserted += "```";
  // Text behind the caret moves to a line of its own, since on the closing fence's line it would
  // keep that fence from closing.
  if (c < text.size() && text[c] != '\n' && text[c] != '\r') {
    inserted += eol;
    inserted += p;
  }
  return commands::CommandOutcome(commands::caret_outcome(window.identity.window_start, c, c, inserted, caret_after));
}

std::string_view line_prefix_at(const parse::ParsedWindow& window, uint64_t start, uint64_t end) {
  const auto fence = fence_info_at(window, start);
  // An empty result stands both for a range outside fenced content and for a block without a
  // prefix. Otherwise the view leads into the window's text.
  if (!fence || fence->single_line || start < fence->content_start || end > fence->content_end) return {};
  return codecmd_slice(*window.text, fence->prefix_start, fence->prefix_end);
}

std::optional<std::pair<uint64_t, uint64_t>> block_at_selection(const parse::ParsedWindow& window, uint64_t anchor,
                                                                 uint64_t head) {
  const std::string_view text = *window.text;
  const uint64_t base = window.identity.window_start;
  auto local = inline_commands::window_local_range(text, base, std::min(anchor, head), std::max(anchor, head));
  if (!local) return std::nullopt;
  const auto [s, e] = *local;
  for (const WindowEvent& ev : window.events) {
    // Blocks whose event has the flag set are passed over here and left to the fence lookup below.
    if (ev.kind != markdown_parser::EventKind::start || ev.tag != markdown_parser::Tag::code_block || ev.flag)
      continue;
    if (ev.start > s || ev.end < e) continue;
    uint64_t end = ev.end;
    // The final line ending is not part of the block's range, and a selection reaching into it
    // gets no block.
    if (end > ev.start && text[end - 1] == '\n') {
      --end;
      if (end > ev.start && text[end - 1] == '\r') --end;
    }
    if (end < e) return std::nullopt;
    return std::pair{base + ev.start, base + end};
  }
  const auto fence = fence_info_at(window, s);
  if (!fence || fence->single_line || s < fence->content_start || e > fence->content_end) return std::nullopt;
  // For a fenced block the range is the content between the fences, not the fences themselves.
  return std::pair{base + fence->content_start, base + fence->content_end};
}

}  // namespace kova::code_blocks
