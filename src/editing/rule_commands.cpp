/*
 * Answers editing keys at a bare caret in places where a plain edit would damage Markdown
 * structure, such as after a closing block at the window's end, in a details block, a quote, a
 * heading or a footnote. apply_rule_command turns the caret into a window offset and asks the
 * rules in a fixed order; the first answer other than NotHandled wins. A rule reads the parsed
 * window and returns a plan, and a plan without edits means the key only moves or keeps the caret.
 * The remaining functions stand alone: they shift heading levels, indent lines, or tell what lies
 * around a position. Offsets stay local to the window until a plan is built, when window_start is
 * added.
 */
#include "editing/rule_commands.h"

#include <algorithm>

#include "editing/block_commands.h"
#include "editing/edit_lists.h"
#include "common/ascii.h"
#include "document_host/projection.h"
#include "kova_mark/dialect.h"
#include "kova_mark/parse.h"
#include "kova_mark/table_inline.h"
#include "common/syntax.h"
#include "common/white_space.h"
#include "objects/image_properties.h"

namespace kova::editing_rules {
namespace {

bool rule_blank_or_tab(char c) { return c == ' ' || c == '\t'; }

// The local replacements moved to document offsets, the selection mapped through them.
commands::CommandOutcome rule_mapped_outcome(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head,
                                             std::vector<host::Replacement> edits) {
  // The edits come in window offsets while anchor and head are document offsets, so the edits are
  // moved first; mapping before that would compare positions with different origins. With
  // window_start 100, an edit at 4 becomes one at 104.
  const uint64_t base = w.identity.window_start;
  for (host::Replacement& r : edits) {
    r.start += base;
    r.end += base;
  }
  const uint64_t a = commands::map_position(edits, anchor, true);
  const uint64_t h = commands::map_position(edits, head, true);
  // The mapped ends are computed above because this line moves the list of edits away.
  return host::EditPlan{std::move(edits), std::nullopt, a, h};
}

// Orders the two ends, so a selection made backwards gives the same range. A range that cannot be
// made local comes back as an error: apply_rule_command turns it into NotHandled, the heading and
// indent commands return it.
host::EditResult<std::pair<uint64_t, uint64_t>> rule_local(const parse::ParsedWindow& w, uint64_t anchor,
                                                           uint64_t head) {
  return inline_commands::window_local_range(*w.text, w.identity.window_start, std::min(anchor, head),
                                             std::max(anchor, head));
}

namespace rcmd = host::cmd;
namespace rmd = markdown_parser;

// Enter, or Enter at a block's split point: a new block, not a line break inside one.
bool rule_enter(const commands::EditCommand& command) {
  return std::holds_alternative<rcmd::InsertNewline>(command) || std::holds_alternative<rcmd::SplitBlock>(command);
}

bool rule_white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// An empty or reversed range counts as blank, so callers need not check the order of their bounds.
// Cutting the text at b keeps the test inside the range while a stays a window offset.
bool rule_blank(std::string_view text, uint64_t a, uint64_t b) {
  if (a >= b) return true;
  return commands::rest_is_blank(text.substr(0, b), a);
}

// Names are compared exactly, letter case included. is_complete_html_block counts nesting for
// these elements and refuses other containers.
bool rule_html_container_name(std::string_view name) {
  static constexpr std::string_view kNames[] = {"p",   "ul",      "ol",      "h1",      "h2",      "h3",
                                                "h4",  "h5",      "h6",      "div",     "pre",     "table",
                                                "aside", "figure", "details", "section", "article", "blockquote"};
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

// Images, each with an optional attribute block, and nothing else in the paragraph [a, b).
bool rule_images_only(const parse::ParsedWindow& w, uint64_t a, uint64_t b) {
  const std::string_view text = *w.text;
  uint64_t pos = a;
  int taken = 0;
  for (;;) {
    // Takes the image with the smallest start at or after pos, so the order of the node list does
    // not matter. Images that reach past b are left out.
    const WindowNode* next = nullptr;
    for (const WindowNode& n : w.nodes)
      if (n.kind == "image" && n.start >= pos && n.end <= b && (!next || n.start < next->start)) next = &n;
    if (!next) break;
    if (!rule_blank(text, pos, next->start)) return false;
    pos = next->end;
    // An attribute block directly after the image belongs to it; stepping over it keeps the next
    // blank test from seeing its braces as text.
    if (auto block = parse_attribute_block(text.substr(pos, b - pos))) pos += block->consumed;
    ++taken;
  }
  // A paragraph without an image fails even when it is blank.
  return taken > 0 && rule_blank(text, pos, b);
}

// A fenced block is closed when its last non-blank line starts with the whole opening run.
// "```cpp", "x", "```" has a run of 3 and is closed; a block opened with four backticks and ended
// with three is still open. A first line without at least three backticks or tildes gives false.
bool rule_closed_code_block(std::string_view block) {
  const size_t lf = block.find('\n');
  if (lf == std::string_view::npos) return false;
  std::string_view first = block.substr(0, lf);
  while (!first.empty() && (first.front() == ' ' || first.front() == '\t')) first.remove_prefix(1);
  if (first.empty() || (first[0] != '`' && first[0] != '~')) return false;
  size_t run = 0;
  while (run < first.size() && first[run] == first[0]) ++run;
  if (run < 3) return false;
  std::string_view rest = block;
  while (!rest.empty() && rule_white(rest.back())) rest.remove_suffix(1);
  const size_t last_lf = rest.rfind('\n');
  std::string_view last = last_lf == std::string_view::npos ? rest : rest.substr(last_lf + 1);
  while (!last.empty() && rule_white(last.front())) last.remove_prefix(1);
  // After trimming, a block that is just an opening fence has a single line, which would match
  // itself; requiring a line feed before the last line rules that out.
  return last_lf != std::string_view::npos && last.starts_with(first.substr(0, run));
}

// Handles keys at the very end of a window whose last block cannot take text directly.
// last_block_object names the line breaks still owed and the typed text goes behind them: typing
// "x" after "---" gives "---", a blank line and "x".
commands::StepAnswer rule_at_window_end(const parse::ParsedWindow& w, uint64_t c, std::string_view eol,
                                        const commands::EditCommand& command) {
  if (c != w.text->size()) return commands::NotHandled{};
  const bool line_break = rule_enter(command) || std::holds_alternative<rcmd::SoftBreak>(command);
  const bool deletion =
      std::holds_alternative<rcmd::DeleteBackward>(command) || std::holds_alternative<rcmd::DeleteForward>(command);
  const auto* insert = std::get_if<rcmd::InsertText>(&command);
  if (!line_break && !deletion && !(insert && !insert->text.empty())) return commands::NotHandled{};
  auto owed = last_block_object(w);
  // An empty string is still an answer: it means the block is there and already has its two line
  // feeds. Only nullopt passes the key on.
  if (!owed) return commands::NotHandled{};
  const uint64_t base = w.identity.window_start;
  // Deletion is swallowed with the caret kept in place, since removing the byte before it could
  // break the block's closing markup.
  if (deletion) return commands::CommandOutcome(host::EditPlan{{}, std::nullopt, base + c, base + c});
  std::string added = *owed;
  if (line_break) {
    // The line breaks owed put the caret on a paragraph of its own after the block; with a line
    // feed already after the block it stands there, and Enter adds no empty paragraph.
    if (std::count(added.begin(), added.end(), '\n') < 2)
      return commands::CommandOutcome(host::EditPlan{{}, std::nullopt, base + c, base + c});
    return single_edit_outcome(base, c, c, added, c + added.size());
  }
  // insert cannot be null here: line breaks and deletions have returned, and the earlier check let
  // nothing else through but non-empty text.
  added += insert->text;
  // The caret is fixed before the closing line ending is added, so it stays right behind the typed
  // text. For "---" with one line feed, c is 4, one break is owed, and typing "x" puts the caret
  // at 6.
  const uint64_t caret = c + added.size();
  // A window that ended with a line break still does: the new paragraph goes in front of it.
  if (c > 0 && w.text->back() == '\n') added += eol;
  return single_edit_outcome(base, c, c, added, caret);
}

// Treats the block as two zones, the summary text [s0, s1] and the body [b0, b1], both with
// inclusive ends. Enter in the summary moves into the body, Backspace at the body's start moves
// back to the summary, and Enter on a blank tail of the body leaves the block.
commands::StepAnswer rule_in_details(const parse::ParsedWindow& w, uint64_t c, std::string_view eol,
                                     const commands::EditCommand& command) {
  const std::string_view text = *w.text;
  // With nested details blocks the shortest one around the caret is used, so the innermost
  // answers.
  const dialect::DetailsRecord* details = nullptr;
  for (const auto& d : w.details)
    if (d.start <= c && c < d.end && (!details || d.end - d.start < details->end - details->start)) details = &d;
  if (!details) return commands::NotHandled{};
  const uint64_t base = w.identity.window_start;
  const auto [s0, s1] = dialect::summary_text_at(*details, text);
  const uint64_t b0 = details->body_start, b1 = details->body_end;
  const auto stay = [&] { return commands::CommandOutcome(host::EditPlan{{}, std::nullopt, base + c, base + c}); };
  const bool line_break = rule_enter(command) || std::holds_alternative<rcmd::SoftBreak>(command);
  const bool backward = std::holds_alternative<rcmd::DeleteBackward>(command);
  if (s0 <= c && c <= s1) {
    if (line_break) {
      // The caret goes to the earliest code, heading or paragraph node that lies wholly in the
      // body. The list is searched for the smallest start rather than trusted to be in order.
      const WindowNode* first = nullptr;
      for (const WindowNode& n : w.nodes)
        if ((n.kind == "code" || n.kind == "heading" || n.kind == "paragraph") && n.start >= b0 && n.end <= b1 &&
            (!first || n.start < first->start))
          first = &n;
      uint64_t to = b0;
      if (first) {
        to = first->start;
        // For a code node the caret goes to the line after its first one, which in a fenced block
        // is the opening fence; text typed at the node's start would spoil that fence.
        if (first->kind == "code") {
          const size_t lf = text.substr(first->start, first->end - first->start).find('\n');
          if (lf != std::string_view::npos) to = first->start + lf + 1;
        }
      } else if (rule_blank(text, b0, b1)) {
        // A blank body has no node to aim at, so the offset comes from the details record, with
        // the body's start as fallback.
        to = dialect::blank_details_body_offset(*details, text).value_or(b0);
      }
      return commands::CommandOutcome(host::EditPlan{{}, std::nullopt, base + to, base + to});
    }
    // Backspace at the summary's start removes the whole block when summary and body are both
    // blank. Otherwise the caret stays, because the byte before it is not summary text.
    if (backward && c == s0) {
      if (rule_blank(text, s0, s1) && rule_blank(text, b0, b1))
        return single_edit_outcome(base, details->start, details->end, {}, details->start);
      return stay();
    }
    // Delete at the summary's end would reach into what follows the text, so it does nothing.
    if (std::holds_alternative<rcmd::DeleteForward>(command) && c == s1) return stay();
  }
  if (b0 <= c && c <= b1) {
    // With only blanks between the body's start and the caret, Backspace steps to the end of the
    // summary and deletes nothing, which keeps the markup between the two zones whole.
    if (backward && rule_blank(text, b0, c))
      return commands::CommandOutcome(host::EditPlan{{}, std::nullopt, base + s1, base + s1});
    const bool enter = rule_enter(command);
    // The line start is clamped to b0 because the body may begin in the middle of a line, behind
    // the summary's markup. A soft break is not accepted here and falls through to NotHandled.
    if (enter && rule_blank(text, std::max(b0, commands::line_start(text, c)), c) && rule_blank(text, c, b1)) {
      // Leave the block: the caret on a fresh paragraph line after it.
      uint64_t at = details->end, counted = 0;
      // Counts up to two line feeds already present so that only the missing ones are added. With
      // one line feed after the block, counted is 1, one ending is inserted at details->end, and
      // the caret lands behind both, at `at` plus the length added. A "\r" is stepped over without
      // being counted.
      while (at < text.size() && counted < 2 && (text[at] == '\n' || text[at] == '\r')) {
        if (text[at] == '\n') ++counted;
        ++at;
      }
      std::string added;
      for (uint64_t i = counted; i < 2; ++i) added += eol;
      return single_edit_outcome(base, details->end, details->end, added, at + added.size());
    }
  }
  return commands::NotHandled{};
}

// Gives Enter and the delete keys their meaning in an empty quote or callout: the quote goes away
// as a whole. A callout that has only its title line first gets a body line when Enter is pressed
// at its end.
commands::StepAnswer rule_in_quote(const parse::ParsedWindow& w, uint64_t c, std::string_view eol,
                                   const commands::EditCommand& command) {
  const bool enter = rule_enter(command);
  const bool deletion =
      std::holds_alternative<rcmd::DeleteBackward>(command) || std::holds_alternative<rcmd::DeleteForward>(command);
  if (!enter && !deletion) return commands::NotHandled{};
  const std::string_view text = *w.text;
  const WindowEvent* quote = nullptr;
  uint64_t q0 = 0, q1 = 0;
  for (const WindowEvent& ev : w.events) {
    if (ev.kind != rmd::EventKind::start || ev.tag != rmd::Tag::block_quote) continue;
    uint64_t end = std::min<uint64_t>(ev.end, text.size());
    while (end > ev.start && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    // Trailing line breaks were trimmed from the range, so a caret on the line below is outside
    // the quote. Of nested quotes the shortest one around the caret is taken.
    if (ev.start <= c && c <= end && (!quote || end - ev.start < q1 - q0)) {
      quote = &ev;
      q0 = ev.start;
      q1 = end;
    }
  }
  if (!quote) return commands::NotHandled{};
  const uint64_t base = w.identity.window_start;
  const bool callout = quote->alert != rmd::AlertKind::none;
  const size_t first_lf = text.substr(q0, q1 - q0).find('\n');
  // The new line carries on the prefix of the title line, so that what is typed next stays in the
  // callout. This must come before the blank test below, which would see no body and remove the
  // callout.
  if (callout && enter && c == q1 && first_lf == std::string_view::npos) {
    const uint64_t ls = commands::line_start(text, c);
    std::string added(eol);
    added += commands::continuation_prefix(text.substr(ls, c - ls));
    return single_edit_outcome(base, c, c, added, c + added.size());
  }
  // Start of the part that must be blank: the whole of a plain quote, or what follows a callout's
  // title line. A callout without a line feed has an empty body.
  const uint64_t i = !callout ? q0 : first_lf == std::string_view::npos ? q1 : q0 + first_lf + 1;
  const std::string_view body = text.substr(i, q1 - i);
  // Quote markers count as blank here, so a quote of two lines with just ">" is removed, and so is
  // one holding only nested markers.
  if (body.find_first_not_of("> \t\r\n") == std::string_view::npos)
    return single_edit_outcome(base, q0, q1, {}, q0);
  return commands::NotHandled{};
}

// Enter at the start of an ATX heading's text opens an empty paragraph before it instead of
// parting the "#" run from its text. In "## Title" at offset 0, h is 2 and p is 3, so the rule
// acts at caret 3, inserts two line endings at 0 and leaves the caret at 0, on the new empty line.
commands::StepAnswer rule_before_heading(const parse::ParsedWindow& w, uint64_t c, std::string_view eol,
                                         const commands::EditCommand& command) {
  if (!rule_enter(command)) return commands::NotHandled{};
  const std::string_view text = *w.text;
  const auto heading = std::find_if(w.nodes.begin(), w.nodes.end(),
                                    [&](const WindowNode& n) { return n.kind == "heading" && n.start <= c && c <= n.end; });
  if (heading == w.nodes.end()) return commands::NotHandled{};
  uint64_t p = heading->start;
  while (p < text.size() && text[p] == '#') ++p;
  const uint64_t h = p - heading->start;
  while (p < text.size() && rule_blank_or_tab(text[p])) ++p;
  // A heading node without "#" is a setext heading and is left to rule_in_setext.
  if (h == 0 || c != p) return commands::NotHandled{};
  std::string added(eol);
  added += eol;
  return single_edit_outcome(w.identity.window_start, heading->start, heading->start, added, heading->start);
}

// At the start of a footnote's note, Enter opens an empty paragraph before the definition (as
// before a heading) and Backspace keeps the label's blank; inside its first line Enter starts the
// footnote's next paragraph. Either key would otherwise move the note out of its footnote or
// change bytes the view does not draw.
commands::StepAnswer rule_at_footnote_text(const parse::ParsedWindow& w, uint64_t c, std::string_view,
                                           const commands::EditCommand& command) {
  const bool enter = rule_enter(command);
  if (!enter && !std::holds_alternative<rcmd::DeleteBackward>(command)) return commands::NotHandled{};
  // In a window that sits in a container, lines carry a prefix that the breaks built here would
  // lack, so the rule steps aside.
  if (!w.container_prefix.empty()) return commands::NotHandled{};
  const std::string_view text = *w.text;
  for (const WindowNode& n : w.nodes) {
    // Only top-level footnotes count, and the caret must be past the definition's first byte; its
    // end is included.
    if (n.parent || n.kind != "footnote" || c <= n.start || c > n.end) continue;
    if (commands::line_start(text, n.start) != n.start) return commands::NotHandled{};
    const size_t colon = text.find("]:", n.start);
    const size_t lf = text.find('\n', n.start);
    // The "]:" has to stand on the definition's first line; a match further down would belong to
    // other text.
    if (colon == std::string_view::npos || (lf != std::string_view::npos && colon > lf)) return commands::NotHandled{};
    uint64_t note = colon + 2;
    while (note < text.size() && rule_blank_or_tab(text[note])) ++note;
    const uint64_t line_end = lf == std::string_view::npos ? text.size() : lf;
    const uint64_t base = w.identity.window_start;
    const std::string eol(commands::line_ending_near(text, c));
    // In "[^1]: abc def" the note starts at 6. Enter at 9 replaces the blank [9, 10) with two line
    // endings and four spaces, and with "\n" endings the caret lands at 15, before "def". The four
    // spaces keep the new paragraph in the footnote. The test for text after the caret also
    // ensures that the loop over blanks stops before the line's end.
    if (enter && c > note && c < line_end && !rule_blank(text, c, line_end)) {
      // Split inside the note's first line: the rest is the footnote's next paragraph, indented.
      uint64_t rest = c;
      while (rule_blank_or_tab(text[rest])) ++rest;
      const std::string added = eol + eol + "    ";
      return single_edit_outcome(base, c, rest, added, c + added.size());
    }
    // From here on only a caret exactly at the note's start counts, with at least one blank after
    // the colon and some text on the line. "[^1]:abc" has no blank to protect and is passed on.
    if (c != note || note == colon + 2 || note >= line_end || text[note] == '\r') return commands::NotHandled{};
    if (!enter) return commands::CommandOutcome(host::EditPlan{{}, std::nullopt, base + c, base + c});
    return single_edit_outcome(base, n.start, n.start, eol + eol, n.start);
  }
  return commands::NotHandled{};
}

// Enter in a setext heading's text splits it as in an ATX heading: at the text's start an empty
// paragraph before it, at its end one after the underline, in between the rest becomes a
// paragraph after the underline. A plain line break there would move the underline or leave
// the heading a paragraph.
commands::StepAnswer rule_in_setext(const parse::ParsedWindow& w, uint64_t c, std::string_view eol,
                                    const commands::EditCommand& command) {
  if (!rule_enter(command)) return commands::NotHandled{};
  const std::string_view text = *w.text;
  const auto headings = commands::setext_headings(w, c, c);
  if (headings.size() != 1) return commands::NotHandled{};
  const commands::SetextHeading& h = headings.front();
  // True when only blanks stand before the position on its line. A quote or list marker there
  // means the heading is in a container, whose prefix the rewritten lines would lose.
  const auto top_level = [&](uint64_t at) {
    const uint64_t ls = commands::line_start(text, at);
    return text.substr(ls, at - ls).find_first_not_of(" \t") == std::string_view::npos;
  };
  if (!w.container_prefix.empty() || !top_level(h.underline.first)) return commands::NotHandled{};
  for (const auto& line : h.content)
    if (!top_level(line.first)) return commands::NotHandled{};
  const uint64_t first = h.content.front().first, last = h.content.back().second;
  if (c < first || c > last) return commands::NotHandled{};
  const uint64_t base = w.identity.window_start;
  // The insertion goes to the line's start rather than the text's start, so any indentation stays
  // with the heading.
  if (c == first) {
    const uint64_t ls = commands::line_start(text, first);
    return single_edit_outcome(base, ls, ls, std::string(eol) + std::string(eol), ls);
  }
  // Blanks after the caret are skipped, so a caret before trailing blanks counts as being at the
  // end, and a split does not leave the new paragraph starting with them.
  uint64_t rest = c;
  while (rest < last && rule_white(text[rest])) ++rest;
  const uint64_t ue = h.underline.second;
  // The underline is taken from its line's start, so its indentation is copied with it.
  const uint64_t us = commands::line_start(text, h.underline.first);
  // A paragraph line right after the underline stays a paragraph of its own.
  const size_t lf = text.find('\n', ue);
  const bool next_text = lf != std::string_view::npos &&
                         !rule_blank(text, lf + 1, std::min<uint64_t>(text.find('\n', lf + 1), text.size()));
  // For "Title" over "===" with "\n" endings, caret 5 gives rest == last and the underline ends at
  // 9. Two endings are inserted there and the caret goes to 11. If text follows directly, a third
  // ending behind the caret keeps it from joining the new paragraph.
  if (rest == last) {
    std::string added = std::string(eol) + std::string(eol);
    const uint64_t caret = ue + added.size();
    if (next_text) added += eol;
    return single_edit_outcome(base, ue, ue, std::move(added), caret);
  }
  // The underline moves up behind the first part and the rest follows as a paragraph. For "Big
  // title" over "===" with caret 3, [3, 13) is replaced by a line break, "===", two more breaks
  // and "title"; the caret is 3 + 6 = 9, right before "title".
  std::string added = std::string(eol) + std::string(text.substr(us, ue - us)) + std::string(eol) + std::string(eol);
  const uint64_t caret = c + added.size();
  added += text.substr(rest, last - rest);
  if (next_text) added += eol;
  return single_edit_outcome(base, c, ue, std::move(added), caret);
}

}  // namespace

// A selection or a caret outside the window is NotHandled, which leaves the command to the caller;
// no error is reported from here.
commands::StepAnswer apply_rule_command(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head,
                                        const commands::EditCommand& command) {
  if (anchor != head) return commands::NotHandled{};
  auto local = rule_local(window, anchor, head);
  if (!local) return commands::NotHandled{};
  const uint64_t c = local->first;
  const std::string_view eol = commands::line_ending_near(*window.text, c);
  // The order decides between rules that could both answer: a caret in a quote inside a details
  // block goes to the details rule first. A new rule must return NotHandled for cases it does not
  // own, or it hides those after it.
  for (auto rule : {rule_at_window_end, rule_in_details, rule_in_quote, rule_before_heading, rule_in_setext,
                    rule_at_footnote_text}) {
    auto answer = rule(window, c, eol, command);
    if (!std::holds_alternative<commands::NotHandled>(answer)) return answer;
  }
  return commands::NotHandled{};
}

// Finds an image, or the single object of a "<p>" HTML block, that ends just above a caret
// standing at a block boundary, and returns its source range. The boundary is the start of a
// top-level node, or the end of the text in a window without a container prefix.
std::optional<std::pair<uint64_t, uint64_t>> object_before_caret(const parse::ParsedWindow& window, uint64_t c) {
  const std::string_view text = *window.text;
  if (c == 0 || c > text.size()) return std::nullopt;
  const bool boundary = std::any_of(window.nodes.begin(), window.nodes.end(),
                                    [&](const WindowNode& n) { return !n.parent && n.start == c; });
  if (!boundary && !(c == text.size() && window.container_prefix.empty())) return std::nullopt;
  uint64_t e = c;
  while (e > 0 && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\r' || text[e - 1] == '\n')) --e;
  if (e == 0) return std::nullopt;
  const char x = text[e - 1];
  // A quick filter before the costlier lookups: a Markdown image, its attribute block and an HTML
  // tag end in one of these bytes.
  if (x != ']' && x != '}' && x != ')' && x != '>') return std::nullopt;
  // One line break or one blank line may separate object and caret; three line feeds make two
  // blank lines, and the object no longer counts as adjacent.
  if (std::count(text.begin() + e, text.begin() + c, '\n') >= 3) return std::nullopt;
  if (e < c) {
    // The lookup uses the last byte of the object, since e itself is already behind it. The image
    // must end exactly at e, so nothing but white space lies between it and the caret.
    if (auto image = table_inline::image_at(window, e - 1); image && image->end == e) {
      const uint64_t i = image->start;
      const uint64_t ls = commands::line_start(text, i);
      const std::string_view source = text.substr(i, e - i);
      // The image must begin its line; in "text ![a](b)" it is inline and does not qualify.
      if (rule_blank(text, ls, i) && (source.starts_with("![") || (source.size() >= 4 && ascii::iequal(source.substr(0, 4), "<img"))))
        return std::pair{i, e};
    }
  }
  // The block must hold exactly one item with one node, and that node must be an object. The
  // result is the object's own range, not that of the surrounding "<p>".
  for (const html_table::HtmlBlock& b : window.html_tables) {
    if (b.end != e || b.label != "<p>" || b.items.size() != 1 || b.items[0].nodes.size() != 1) continue;
    const html_table::InlineNode& atom = b.items[0].nodes[0];
    if (atom.object) return std::pair{atom.source_start, atom.source_end};
  }
  return std::nullopt;
}

// Returns the line endings still missing for a blank line after the block that closes the window,
// provided that block is one text must not run into. nullopt means there is no such block; an
// empty string means nothing is missing.
std::optional<std::string> last_block_object(const parse::ParsedWindow& window) {
  const std::string_view text = *window.text;
  if (window.context.skip_parse || !window.container_prefix.empty() || text.empty() || window.events.empty())
    return std::nullopt;
  // Start and end events nest, so depth 0 marks top-level blocks. Display math and rules come as
  // single events without a start, hence their own branch.
  const WindowEvent* last = nullptr;
  uint64_t depth = 0;
  for (const WindowEvent& ev : window.events) {
    if (ev.kind == rmd::EventKind::start) {
      if (depth == 0) last = &ev;
      ++depth;
    } else if (ev.kind == rmd::EventKind::end) {
      // depth is unsigned, and an end event without a start would otherwise wrap it round.
      if (depth > 0) --depth;
    } else if (depth == 0 && (ev.kind == rmd::EventKind::display_math || ev.kind == rmd::EventKind::rule)) {
      last = &ev;
    }
  }
  if (!last) return std::nullopt;
  const uint64_t a = last->start, b = std::min<uint64_t>(last->end, text.size());
  // A top-level node beginning at or after the block's end means the block found is not really the
  // last one.
  for (const WindowNode& n : window.nodes)
    if (!n.parent && n.start >= b) return std::nullopt;
  if (!rule_blank(text, b, text.size())) return std::nullopt;
  bool object = false;
  if (last->kind != rmd::EventKind::start) {
    object = true;
  } else if (last->tag == rmd::Tag::paragraph) {
    // A paragraph qualifies when it is drawn as images alone: Markdown images with optional
    // attributes, or one img tag with nothing but white space around it. Ordinary text paragraphs
    // take typing directly and are left out.
    std::string_view body = text.substr(a, b - a);
    while (!body.empty() && rule_white(body.front())) body.remove_prefix(1);
    if (body.starts_with("![")) {
      object = rule_images_only(window, a, b);
    } else {
      const auto tag = find_img_tag(text, a, b);
      object = tag && object_fills_block(text, a, b, tag->start, tag->end);
    }
  } else if (last->tag == rmd::Tag::code_block) {
    // In a code block that is still open, text at the window's end belongs to the code, so only a
    // closed one counts.
    object = rule_closed_code_block(text.substr(a, b - a));
  } else if (last->tag == rmd::Tag::html_block) {
    // Front matter alone in the note is drawn as its card: text goes after it, never into it.
    const bool front_matter = a == 0 && window.identity.window_start == 0 && syntax::front_matter_end(text);
    object = front_matter || is_complete_html_block(text.substr(a, b - a));
  } else if (last->tag == rmd::Tag::footnote_definition) {
    // A caret at the end of the definition's own last line is where its note is typed (the
    // footnote command leaves it there); only from the line below does text start a block.
    object = text.back() == '\n' || text.back() == '\r';
  } else {
    // Of the remaining block types only a table qualifies; headings, lists and quotes give
    // nullopt.
    object = last->tag == rmd::Tag::table;
  }
  if (!object) return std::nullopt;
  // Two line feeds make the blank line. A "\r\n" pair counts once, so a text ending in one such
  // pair owes one more ending.
  uint64_t feeds = 0;
  for (uint64_t i = text.size(); i > 0 && (text[i - 1] == '\n' || text[i - 1] == '\r'); --i)
    if (text[i - 1] == '\n') ++feeds;
  std::string out;
  for (uint64_t i = feeds; i < 2; ++i) out += commands::line_ending_near(text, text.size());
  return out;
}

// Tells whether a tab inserted at the caret would be invisible: at the end of a line, before a
// lone closing tag that ends the line, or in the white space that leads the line's text.
bool tab_draws_nothing(const parse::ParsedWindow& window, uint64_t caret) {
  const std::string_view text = *window.text;
  if (caret > text.size()) return false;
  const uint64_t ls = commands::line_start(text, caret);
  const size_t lf = text.find('\n', caret);
  const std::string_view rest = text.substr(caret, (lf == std::string_view::npos ? text.size() : lf) - caret);
  if (rest.find_first_not_of(" \t\r") == std::string_view::npos) return true;
  if (const auto tag = syntax::parse_html_tag(rest, 0);
      tag && tag->closing && rest.substr(tag->end).find_first_not_of(" \t\r") == std::string_view::npos)
    return true;
  // The line's markers, then blanks: a tab among them is leading white space of the text.
  const std::string_view line = text.substr(ls, caret - ls);
  uint64_t i = commands::line_markers_end(line);
  const auto blanks = [&] {
    while (i < line.size() && rule_blank_or_tab(line[i])) ++i;
  };
  blanks();
  uint64_t hashes = i;
  while (hashes < line.size() && line[hashes] == '#') ++hashes;
  // One to six "#" followed by a blank are heading markup and are passed over. For "## " with the
  // caret at 3, i goes from 0 to 2 and then 3, the length of the line part, so the answer is true.
  // "#tag" keeps i at 0 and gives false.
  if (hashes > i && hashes - i <= 6 && hashes < line.size() && rule_blank_or_tab(line[hashes])) {
    i = hashes;
    blanks();
  }
  // An opening tag in front of the text is passed over as well, so a caret right after "<p>" still
  // counts as leading.
  if (i < line.size() && line[i] == '<') {
    if (const auto tag = syntax::parse_html_tag(line, i); tag && !tag->closing) {
      i = tag->end;
      blanks();
    }
  }
  // Reaching the caret means that nothing but markup and blanks stands before it.
  return i == line.size();
}

// Whether the text, trimmed of white space, is one HTML element from its opening tag to the
// matching closing tag, or one comment. Text after the closing tag makes it incomplete.
bool is_complete_html_block(std::string_view text) {
  while (!text.empty() && rule_white(text.front())) text.remove_prefix(1);
  while (!text.empty() && rule_white(text.back())) text.remove_suffix(1);
  if (text.size() > 3 && text.starts_with("<!--")) return text.ends_with("-->");
  const auto open = syntax::parse_html_tag(text, 0);
  if (!open || open->closing) return false;
  // These elements have no closing tag, so the block is complete when the tag is the whole text.
  if (open->name == "hr" || open->name == "img") return open->end == text.size();
  if (!rule_html_container_name(open->name)) return false;
  // Counts open elements of the outer name only; other tags are stepped over without checking
  // their balance. "<div><div></div></div>" goes 1, 2, 1, 0, and the tag that reaches 0 must end
  // the text.
  uint64_t count = 1;
  size_t i = open->end;
  while (i < text.size()) {
    // Comments are skipped whole, so a tag written inside one does not change the count. An
    // unclosed comment swallows the rest and makes the block incomplete.
    if (text.substr(i).starts_with("<!--")) {
      const size_t close = text.find("-->", i + 4);
      if (close == std::string_view::npos) return false;
      i = close + 3;
      continue;
    }
    if (text[i] != '<') {
      ++i;
      continue;
    }
    const auto tag = syntax::parse_html_tag(text, i);
    // A "<" that begins no tag is ordinary text.
    if (!tag) {
      ++i;
      continue;
    }
    if (tag->name == open->name && !tag->self_closing) {
      if (!tag->closing) {
        ++count;
      } else if (--count == 0) {
        return tag->end == text.size();
      }
    }
    i = tag->end;
  }
  return false;
}

// Gives the range of the smallest listed node that contains x, with its end excluded. Code, HTML,
// tables and images keep their full source; headings and paragraphs are narrowed to their content.
// Without such a node the result is the line around x, without its line break.
std::pair<uint64_t, uint64_t> node_kind_at(const parse::ParsedWindow& window, uint64_t x) {
  const std::string_view text = *window.text;
  const WindowNode* best = nullptr;
  for (const WindowNode& n : window.nodes) {
    if (n.kind != "code" && n.kind != "html" && n.kind != "table" && n.kind != "image" && n.kind != "heading" &&
        n.kind != "paragraph")
      continue;
    if (n.start <= x && x < n.end && (!best || n.end - n.start < best->end - best->start)) best = &n;
  }
  if (!best) {
    const size_t lf = x == 0 ? std::string_view::npos : text.substr(0, x).rfind('\n');
    const uint64_t from = lf == std::string_view::npos ? 0 : lf + 1;
    const size_t stop = text.find_first_of("\r\n", x);
    return {from, stop == std::string_view::npos ? text.size() : stop};
  }
  if (best->kind != "heading" && best->kind != "paragraph") return {best->start, best->end};
  // Spans from the first to the furthest text, code or math event inside the node, so that for "##
  // Title" the range begins at the title and leaves out the "#" run. A node with no such event
  // keeps its whole range.
  std::optional<uint64_t> from;
  uint64_t to = 0;
  for (const WindowEvent& ev : window.events) {
    if (ev.kind != rmd::EventKind::text && ev.kind != rmd::EventKind::code && ev.kind != rmd::EventKind::inline_math)
      continue;
    if (ev.start < best->start || ev.end > best->end) continue;
    if (!from) from = ev.start;
    to = std::max(to, ev.end);
  }
  if (!from) return {best->start, best->end};
  return {*from, to};
}

// Narrows [a, b) to the inline content it holds, or returns it unchanged when it holds none. With
// wide set, images, inline HTML and footnote references count too, so a range that starts or ends
// with one of them keeps it.
std::pair<uint64_t, uint64_t> block_bounds_at(const parse::ParsedWindow& window, uint64_t a, uint64_t b, bool wide) {
  std::optional<uint64_t> from;
  uint64_t to = 0;
  for (const WindowEvent& ev : window.events) {
    const bool leaf = ev.kind == rmd::EventKind::text || ev.kind == rmd::EventKind::code ||
                      ev.kind == rmd::EventKind::inline_math;
    const bool wide_leaf = (ev.kind == rmd::EventKind::start && ev.tag == rmd::Tag::image) ||
                           ev.kind == rmd::EventKind::inline_html || ev.kind == rmd::EventKind::footnote_reference;
    if (!(leaf || (wide && wide_leaf)) || ev.start < a || ev.end > b) continue;
    if (!from) from = ev.start;
    // The maximum is needed because an image's start event spans the whole image, and events
    // nested in it end earlier.
    to = std::max(to, ev.end);
  }
  if (!from) return {a, b};
  return {*from, to};
}

// Moves each heading on the selected lines one level, where up means fewer "#". Level 1 going up
// and level 6 going down stay as they are. A plain line becomes a level 1 heading when going up
// and is untouched when going down.
commands::CommandOutcome shift_heading_levels(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head,
                                              bool up) {
  auto local = rule_local(window, anchor, head);
  if (!local) return local.error();
  const std::string_view text = *window.text;
  std::vector<host::Replacement> edits;
  // A setext heading is rewritten whole as an ATX heading one level up or down.
  const auto setext = commands::setext_headings(window, local->first, local->second);
  for (const commands::SetextHeading& h : setext) {
    if (up && h.level == 1) continue;
    for (auto& edit : commands::rewrite_setext(text, h, static_cast<uint8_t>(up ? h.level - 1 : h.level + 1)))
      edits.push_back({std::move(edit.text), edit.start, edit.end});
  }
  // Covers a setext heading from its first text line through its underline. Those lines are
  // already rewritten above, and a second edit on them would overlap the first.
  const auto in_setext = [&](uint64_t t) {
    return std::any_of(setext.begin(), setext.end(), [&](const commands::SetextHeading& h) {
      return commands::line_start(text, h.content.front().first) <= t && t <= h.underline.second;
    });
  };
  for (const auto& [t, e] : commands::selection_lines(text, local->first, local->second)) {
    if (commands::line_in_opaque_block(window, t) || in_setext(t)) continue;
    // The "#" run stands after quote and list markers: "> ## a" is a heading, "- a" gets "- # a".
    const uint64_t h = t + commands::heading_text_start(text.substr(t, e - t));
    uint64_t n = 0;
    while (h + n < e && text[h + n] == '#') ++n;
    // The run must be one to six long and end at a blank or at the line's end. "#tag" is therefore
    // plain text, and moving it up gives "# #tag".
    const bool heading = n >= 1 && n <= 6 &&
                         (h + n == e || text[h + n] == ' ' || text[h + n] == '\t' || text[h + n] == '\f' ||
                          text[h + n] == '\r' || text[h + n] == '\n');
    if (!heading) {
      if (up) edits.push_back({"# ", h, h});
      continue;
    }
    if ((up && n == 1) || (!up && n == 6)) continue;
    uint64_t end = h + n;
    while (end < e && rule_blank_or_tab(text[end])) ++end;
    // Replaces the run together with the blanks after it, leaving exactly one space: "##   a"
    // becomes "# a" going up and "### a" going down.
    edits.push_back({std::string(up ? n - 1 : n + 1, '#') + ' ', h, end});
  }
  // The setext edits were collected first, so the list has to be brought into text order before
  // positions are mapped through it.
  std::sort(edits.begin(), edits.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
  return rule_mapped_outcome(window, anchor, head, std::move(edits));
}

commands::CommandOutcome indent_lines(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head, bool outdent,
                                      std::string_view unit) {
  // Only a tab, two spaces or four spaces are accepted as a unit; anything else is a range error
  // before the selection is even looked at.
  if (unit != "\t" && unit != "  " && unit != "    ") return EditWindowError::range();
  auto local = rule_local(window, anchor, head);
  if (!local) return local.error();
  const std::string_view text = *window.text;
  std::vector<line_edits::LineRange> lines;
  for (const auto& [t, e] : commands::selection_lines(text, local->first, local->second)) lines.push_back({t, e});
  std::vector<host::Replacement> edits;
  // The edits come back in window offsets, as rule_mapped_outcome expects; it shifts them and
  // carries the selection along.
  for (auto& edit : line_indent_edits(text, lines, outdent, unit))
    edits.push_back({std::move(edit.text), edit.start, edit.end});
  return rule_mapped_outcome(window, anchor, head, std::move(edits));
}

// True when the object has nothing but white space around it within its block.
bool object_fills_block(std::string_view text, uint64_t block_start, uint64_t block_end, uint64_t object_start,
                        uint64_t object_end) {
  block_end = std::min<uint64_t>(block_end, text.size());
  // Beyond rejecting an object outside the block, this ensures that the subtractions in blank
  // cannot wrap and its offsets stay within the text. It relies on block_end having been clamped
  // first.
  if (object_start < block_start || object_start >= block_end || object_end > block_end || object_end < object_start)
    return false;
  const auto blank = [&](uint64_t a, uint64_t b) {
    const std::string_view part = text.substr(a, b - a);
    return white_space::leading_bytes(part) == part.size();
  };
  return blank(block_start, object_start) && blank(object_end, block_end);
}

// All offsets passed in are local to the window. start and end refer to the text before the edit,
// caret to the text after it: inserting two bytes at 9 with the caret behind them takes caret 11.
commands::CommandOutcome single_edit_outcome(uint64_t window_start, uint64_t start, uint64_t end, std::string text,
                                             uint64_t caret) {
  return commands::caret_outcome(window_start, start, end, std::move(text), caret);
}

}  // namespace kova::editing_rules
