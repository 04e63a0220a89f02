/*
 * Fits edits into raw HTML so that tags, entities and objects stay whole, and refuses those whose
 * outcome no longer reads back. A command on an HTML paragraph item enters at html_item_command,
 * which builds a one-edit plan or hands over to the plain path. Typed text goes through
 * build_replacement, and check_html_integrity splices the edits into each touched block or table
 * and parses the outcome again. The inline object functions reuse the same builder and check.
 * Item, span and atom offsets are local to the window; the window start is added for replacements.
 */
#include "editing/html_guards.h"

#include <algorithm>

#include "app/policies.h"
#include "objects/link_display.h"
#include "tables/html_block.h"
#include "kova_mark/table_inline.h"
#include "tables/semantic_table.h"

namespace kova::commands {

namespace {

// The view borrows the window's string, so it must not outlive the window; a window without text
// reads as empty.
std::string_view guard_window_text(const parse::ParsedWindow& window) {
  return window.text ? std::string_view(*window.text) : std::string_view();
}

// Above the shared viewport policy's group size, typed text is checked through a probe.
uint64_t html_guard_threshold() { return policies::shared_viewport_policy().group_bytes; }

// Both ends count as inside: with content at 3 to 5 in "<b>ab</b>", offsets 3, 4 and 5 all hold,
// so a caret against either tag belongs to the span.
bool guard_content_holds(const html_table::FormatSpan& span, uint64_t at) {
  return span.content_start <= at && at <= span.content_end;
}

// "&amp;" shown as "&" is not literal, while plain "ab" is. The size test comes first because
// substr throws when it starts past the end.
bool guard_atom_is_literal(std::string_view text, const html_table::InlineNode& atom) {
  return !atom.object && atom.source_end <= text.size() &&
         text.substr(atom.source_start, atom.source_end - atom.source_start) == atom.text;
}

// The local source of [from, to) with the replacements (document offsets, all inside it) applied.
std::string guard_spliced_source(std::string_view text, uint64_t base, uint64_t from, uint64_t to,
                           const std::vector<const host::Replacement*>& inside) {
  std::string out(text.substr(from, to - from));
  // Working from the last replacement to the first keeps the offsets of the earlier ones valid,
  // which needs the list sorted by start and free of overlaps.
  for (auto it = inside.rbegin(); it != inside.rend(); ++it) {
    const host::Replacement& r = **it;
    out.replace(r.start - base - from, r.end - r.start, r.text);
  }
  return out;
}

host::EditPlan guard_edit_plan(uint64_t base, uint64_t s, uint64_t e, std::string text, uint64_t caret) {
  return host::EditPlan{{{std::move(text), base + s, base + e}}, std::nullopt, base + caret, base + caret};
}

host::EditResult<host::EditPlan> guard_checked_plan(const parse::ParsedWindow& window, host::EditResult<host::EditPlan> plan) {
  if (!plan) return plan;
  if (auto st = check_html_integrity(window, plan->edits); !st) return st.error();
  return plan;
}

}  // namespace

bool is_item_boundary(const parse::ParsedWindow& window, const html_table::SemanticCell& item, uint64_t position) {
  // The content's ends count even with no node there: an empty paragraph takes text.
  if (position == item.element_start || position == item.element_end || position == item.content_start ||
      position == item.content_end) {
    return true;
  }
  for (const html_table::FormatSpan& span : item.spans) {
    if (position == span.open_start || position == span.open_end || position == span.close_start ||
        position == span.close_end) {
      return true;
    }
  }
  const std::string_view text = guard_window_text(window);
  for (const html_table::InlineNode& atom : item.nodes) {
    if (position == atom.source_start || position == atom.source_end) return true;
    // Plain text can be cut at any byte of it, but a position within "&lt;" would leave half an
    // entity behind.
    if (atom.source_start < position && position < atom.source_end && guard_atom_is_literal(text, atom)) return true;
  }
  return false;
}

host::EditResult<BuiltReplacement> build_replacement(const parse::ParsedWindow& window, uint64_t s, uint64_t e,
                                                     std::string_view text) {
  // One item has to hold the whole range, since tags are balanced below from that item's spans
  // alone.
  const html_table::SemanticCell* item = window.node_at(s);
  if (!item || item->element_end < e) return EditWindowError::range();
  std::string escaped = link_display::escape_html_text(text);
  if (!is_item_boundary(window, *item, s) || !is_item_boundary(window, *item, e)) {
    return EditWindowError::unsupported(kCutsHtmlMarkup);
  }
  const std::string_view source = guard_window_text(window);
  const auto tag = [&](uint64_t from, uint64_t to) { return source.substr(from, to - from); };
  std::string suffix;
  // Spans are in source order, so reverse order closes the innermost first.
  for (auto it = item->spans.rbegin(); it != item->spans.rend(); ++it) {
    // The range swallows the closing tag of a span it starts in, so the tag is written again:
    // replacing [4, 10) of "<b>ab</b>cd" with "x" gives "<b>ax</b>d".
    if (guard_content_holds(*it, s) && !guard_content_holds(*it, e)) suffix += tag(it->close_start, it->close_end);
  }
  // The mirror case, in source order so that outer spans open first: replacing [1, 6) of
  // "ab<b>cd</b>" with "x" gives "ax<b>d</b>".
  for (const html_table::FormatSpan& span : item->spans) {
    if (guard_content_holds(span, e) && !guard_content_holds(span, s)) suffix += tag(span.open_start, span.open_end);
  }
  if (text.size() > html_guard_threshold()) {
    const uint64_t base = window.identity.window_start;
    // Escaped text brings no tags of its own, so one "x" with the same suffix shows whether the
    // markup survives, without parsing the long text.
    if (auto st = check_html_integrity(window, {{"x" + suffix, base + s, base + e}}); !st) return st.error();
  }
  // The caret stops before the suffix, so further typing stays in the spans that were open at s.
  const uint64_t caret = s + escaped.size();
  return BuiltReplacement{std::move(escaped) + suffix, caret};
}

host::EditStatus check_html_integrity(const parse::ParsedWindow& window,
                                      const std::vector<host::Replacement>& replacements) {
  const std::string_view text = guard_window_text(window);
  const uint64_t base = window.identity.window_start;
  std::vector<const host::Replacement*> picked;
  for (const html_table::HtmlBlock& block : window.html_tables) {
    const uint64_t a = base + block.start, b = base + block.end;
    picked.clear();
    bool covered = false, crossing = false;
    for (const host::Replacement& r : replacements) {
      // An insertion exactly at a block's edge lies outside it and does not touch it; a non-empty
      // range touches when it shares at least one byte.
      const bool touches = r.start == r.end ? (a < r.start && r.start < b) : (r.start < b && a < r.end);
      if (!touches) continue;
      if (r.start <= a && r.end >= b) covered = true;
      if (r.start < a || r.end > b) crossing = true;
      picked.push_back(&r);
    }
    // A block that is replaced whole leaves nothing to read back, and one without edits is as it
    // was.
    if (picked.empty() || covered) continue;
    // This has to come before the splice, which assumes that every picked range lies inside the
    // block.
    if (crossing) return EditWindowError::unsupported(kCutsHtmlContainer);
    if (!html_table::read_html_items(guard_spliced_source(text, base, block.start, block.end, picked))) {
      return EditWindowError::unsupported(kBreaksHtmlMarkup);
    }
  }
  for (const html_table::SemanticTable& table : window.html_grids) {
    const uint64_t a = base + table.start, b = base + table.end;
    picked.clear();
    bool whole = false;
    for (const host::Replacement& r : replacements) {
      // Only replacements lying wholly inside the table are spliced here, and those at its very
      // edges count as inside.
      if (r.start < a || r.end > b) continue;
      if (r.start == a && r.end == b) whole = true;
      picked.push_back(&r);
    }
    if (picked.empty() || whole) continue;
    if (!html_table::read_html_table_attributes(guard_spliced_source(text, base, table.start, table.end, picked))) {
      return EditWindowError::unsupported(kBreaksHtmlTable);
    }
  }
  return {};
}

host::EditResult<host::EditPlan> html_item_command(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head,
                                                   uint64_t s, uint64_t e, const html_table::SemanticCell& item,
                                                   const host::EditorCommand& command, const BlockCommand& run_block) {
  namespace cmd = host::cmd;
  const uint64_t base = window.identity.window_start;
  const std::string_view text = guard_window_text(window);
  if (const auto* insert = std::get_if<cmd::InsertText>(&command)) {
    auto built = build_replacement(window, s, e, insert->text);
    if (!built) return built.error();
    host::EditPlan plan = guard_edit_plan(base, s, e, std::move(built->text), built->caret);
    // Above the group size the probe has been checked instead of the whole text.
    if (insert->text.size() > html_guard_threshold()) return plan;
    return guard_checked_plan(window, std::move(plan));
  }
  if (std::holds_alternative<cmd::InsertNewline>(command) || std::holds_alternative<cmd::SoftBreak>(command)) {
    // The caret goes to s + 4, right behind the four bytes of "<br>".
    return guard_checked_plan(window, guard_edit_plan(base, s, e, "<br>", s + 4));
  }
  if (std::holds_alternative<cmd::SplitBlock>(command)) {
    for (const html_table::HtmlBlock& block : window.html_tables) {
      // Inside an HTML block a split becomes a line break in the same paragraph, and the plan is
      // returned without the read-back.
      if (block.start <= s && e <= block.end) return guard_edit_plan(base, s, e, "<br>", s + 4);
    }
    // Outside a block the spans open at s are closed innermost first, the paragraph is split, and
    // the same spans are opened again: a caret between a and b in "<b>ab</b>" gives
    // "<b>a</b></p><p><b>b</b>", with the caret behind the reopened tag.
    std::string split;
    for (auto it = item.spans.rbegin(); it != item.spans.rend(); ++it) {
      if (guard_content_holds(*it, s)) split += text.substr(it->close_start, it->close_end - it->close_start);
    }
    split += "</p><p>";
    for (const html_table::FormatSpan& span : item.spans) {
      if (guard_content_holds(span, s)) split += text.substr(span.open_start, span.open_end - span.open_start);
    }
    const uint64_t caret = s + split.size();
    return guard_checked_plan(window, guard_edit_plan(base, s, e, std::move(split), caret));
  }
  const bool backward = std::holds_alternative<cmd::DeleteBackward>(command);
  const bool forward = std::holds_alternative<cmd::DeleteForward>(command);
  if ((backward || forward) && s < e) {
    // Deleting is a replacement by nothing, which may still write tags for the spans the range
    // cuts; the caret stays at s, in front of them.
    auto built = build_replacement(window, s, e, {});
    if (!built) return built.error();
    return guard_checked_plan(window, guard_edit_plan(base, s, e, std::move(built->text), s));
  }
  if (backward || forward) {
    // With no selection the target is the atom beside the caret: backward takes the last one that
    // begins before s and reaches it, forward the first one that holds the byte at s.
    const html_table::InlineNode* atom = nullptr;
    if (backward) {
      for (auto it = item.nodes.rbegin(); it != item.nodes.rend() && !atom; ++it) {
        if (it->source_start < s && s <= it->source_end) atom = &*it;
      }
    } else {
      for (const html_table::InlineNode& node : item.nodes) {
        if (node.source_start <= s && s < node.source_end) {
          atom = &node;
          break;
        }
      }
    }
    // With no atom on that side the plan has no edits and keeps the selection, instead of reaching
    // into a tag or the next item.
    if (!atom) return host::EditPlan{{}, std::nullopt, anchor, head};
    // An entity or object goes as a whole; literal text falls through to the plain path below.
    if (!guard_atom_is_literal(text, *atom)) {
      // A cell's paragraph break is an atom over the next "<p>" alone: deleting it unchecked
      // would leave a stray "</p>", so atom deletions pass the guard too.
      return guard_checked_plan(window, guard_edit_plan(base, atom->source_start, atom->source_end, {}, atom->source_start));
    }
  }
  return guard_checked_plan(window, run_block(window, anchor, head, command));
}

}  // namespace kova::commands

namespace kova::table_inline {

host::EditStatus check_object_insertion(const parse::ParsedWindow& window, uint64_t s, uint64_t e) {
  // An empty range overlaps when it stands at the start or inside, not at the end, so a caret
  // right behind a table is outside it.
  const auto overlaps = [s, e](uint64_t a, uint64_t b) { return s == e ? a <= s && s < b : a < e && s < b; };
  bool in_html = false;
  for (const html_table::SemanticTable& t : window.html_grids) in_html = in_html || overlaps(t.start, t.end);
  for (const html_table::HtmlBlock& b : window.html_tables) in_html = in_html || overlaps(b.start, b.end);
  if (in_html) {
    const html_table::SemanticCell* node = window.node_covering(s, e);
    if (!node) return EditWindowError::unsupported(kObjectOutsideOneCell);
    if (!commands::is_item_boundary(window, *node, s) || !commands::is_item_boundary(window, *node, e))
      return EditWindowError::unsupported(kObjectCutsHtml);
    // With empty text the builder returns only the balancing tags, so the check shows whether the
    // spot itself can be cut without harming the markup.
    auto built = commands::build_replacement(window, s, e, "");
    if (!built) return built.error();
    const uint64_t base = window.identity.window_start;
    return commands::check_html_integrity(window, {{built->text, base + s, base + e}});
  }
  for (const WindowNode& node : window.nodes) {
    if (node.kind == "table" && overlaps(node.start, node.end) && !range_in_cell(window, s, e))
      return EditWindowError::unsupported(kObjectOutsideOneCell);
  }
  return {};
}

host::EditResult<std::string> cell_object_replacement(const parse::ParsedWindow& window, uint64_t s, uint64_t e,
                                                      std::string_view markup) {
  // A pipe-table cell is tried first; then an HTML item, where the object goes before the
  // balancing tags; anywhere else the markup is used unchanged.
  if (range_in_cell(window, s, e)) return escape_cell_html(markup);
  if (window.node_covering(s, e)) {
    auto built = commands::build_replacement(window, s, e, "");
    if (!built) return built.error();
    return std::string(markup) + built->text;
  }
  return std::string(markup);
}

}  // namespace kova::table_inline
