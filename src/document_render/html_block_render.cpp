/*
 * Turns parsed HTML elements into nodes of the block builder. A source range is first matched
 * against the window's element and table lists; what fits is laid out paragraph by paragraph, with
 * tables pushed where they stand between the paragraphs. White space is collapsed across the
 * inline items of a paragraph by holding one space back until more text follows. The builder's
 * position, edges, alignment and inline text are shared state, so insets made for a container are
 * undone before returning, and text is flushed before anything that must stand below it.
 */
#include "document_render/html_block_render.h"

#include <algorithm>

#include "document_render/html_table_render.h"
#include "document_render/table_cells.h"
#include "common/syntax.h"

namespace kova::markdown_render {

namespace {

// Tests single bytes, so a no-break space, which UTF-8 writes with other bytes, counts as text and
// is not collapsed.
bool is_collapsible(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// A run of white space seen but not yet written: its source range and the style of the item it
// began in.
struct PendingSpace {
  uint64_t start = 0, end = 0;
  RunStyle style;
};

// Walks one paragraph's items. The held space lives across calls, so white space at the end of one
// item still separates it from the next; finish_line must be called at the end of a line to settle
// what is left.
class ParagraphWalk {
 public:
  explicit ParagraphWalk(BlockBuilder& b) : b_(b) {}

  // Writes the held run as a single space whose span is widened to the whole run, so the source
  // positions inside it stay covered. The false tells that the text differs from its source.
  void emit() {
    if (!pending_) return;
    b_.inline_text.push_text(" ", pending_->style, pending_->start, false);
    b_.inline_text.widen_last_span(pending_->end);
    pending_.reset();
  }
  // Blanks at a paragraph's end or before a line break: those on the text's own line are what
  // the user typed there, shown as they are so the caret can stand after them; a run that
  // holds a line break is the source's layout and falls away.
  void finish_line() {
    if (pending_) {
      const std::string_view blanks = table_cells::slice(b_.source, pending_->start, pending_->end);
      if (!blanks.empty() && blanks.find_first_not_of(" \t") == std::string_view::npos) {
        b_.inline_text.push_text(blanks, pending_->style, pending_->start, true);
      }
    }
    pending_.reset();
  }

  // Text equal to its source: runs of white space become one pending space, kept only
  // between pieces of text.
  void collapse(std::string_view text, uint64_t source, const RunStyle& style) {
    // For "a b  c" followed by a line feed: "a b" is one piece, as its single space lies between
    // text; the two spaces become pending; "c" first emits them as one space; the line feed is
    // then left pending for the next item or finish_line.
    size_t i = 0;
    while (i < text.size()) {
      size_t j = i;
      // A piece runs until a cutting run; one space between text inside the item stays in it.
      while (j < text.size()) {
        if (!is_collapsible(text[j])) {
          ++j;
          continue;
        }
        size_t k = j;
        while (k < text.size() && is_collapsible(text[k])) ++k;
        if (k - j == 1 && text[j] == ' ' && j > i && k < text.size()) {
          j = k;
          continue;
        }
        break;
      }
      if (j > i) {
        emit();
        b_.inline_text.push_text(text.substr(i, j - i), style, source + i, true);
      }
      if (j >= text.size()) break;
      size_t k = j;
      while (k < text.size() && is_collapsible(text[k])) ++k;
      // White space before the paragraph's first text is dropped. If a space is already pending
      // from an earlier item, that one stays, so two adjoining runs still give one space.
      if (!b_.inline_text.text.empty() && !pending_) pending_ = PendingSpace{source + j, source + k, style};
      i = k;
    }
  }

 private:
  BlockBuilder& b_;
  std::optional<PendingSpace> pending_;
};

bool lies_inside(const html_table::SemanticTable& t, const html_table::HtmlBlock& block) {
  return t.start >= block.start && t.end <= block.end;
}

}  // namespace

// Sets the starting style, draws the box if the element is a container, then alternates between
// tables and paragraphs in source order. It leaves b.style changed; a caller that needs the old
// one must save it.
void push_parsed_block(BlockBuilder& b, const html_table::HtmlBlock& block,
                       std::span<const html_table::SemanticTable> tables, const Ranges& revealed,
                       const std::optional<RunStyle>& style) {
  b.flush_text();
  const bool heading = block.heading_level.has_value();
  if (heading) b.begin_heading(*block.heading_level);
  else if (style) b.style = *style;
  else b.reset_style();
  b.settle_margin();
  const float z = b.zoom();
  const float top = b.y;
  std::optional<size_t> frame;
  if (block.container) {
    const float w = b.right - b.left;
    // Kept as an index, since the nodes pushed below may move the vector's contents; the height is
    // filled in at the end.
    frame = b.nodes.size();
    b.nodes.emplace_back(StyledRect{{b.left, top, w, 0}, 6.0f * z, ColorRef::role(1), ColorRef::role(8)});
    b.right -= 12.0f * z;
    b.left += 12.0f * z;
    b.y += 12.0f * z;
    SharedLayout label = layout_label(b.options, b.window, block.label, 2, w - 24.0f * z);
    b.nodes.emplace_back(TextBox{b.left, b.y, label, {}});
    b.y += table_cells::height_of(*label) + 12.0f * z;
  }

  // The cursor is shared by the calls below, so a table is looked at once and never pushed twice.
  // This needs the tables sorted by start: the loop stops at the first one at or past the limit
  // and passes over those outside the block.
  size_t next_table = 0;
  auto tables_before = [&](uint64_t limit) {
    for (; next_table < tables.size(); ++next_table) {
      const html_table::SemanticTable& t = tables[next_table];
      if (t.start >= limit) break;
      if (lies_inside(t, block)) push_table(b, t, revealed);
    }
  };
  bool heading_open = heading;
  for (const html_table::SemanticCell& para : block.items) {
    tables_before(para.element_start);
    b.align = para.align;
    // When just one item has text that is not blank, the alignment of an image found among the
    // items takes the place of the paragraph's.
    const size_t with_text = static_cast<size_t>(std::count_if(
        para.nodes.begin(), para.nodes.end(), [](const html_table::InlineNode& n) { return !syntax::is_blank(n.text); }));
    if (with_text == 1) {
      const auto object = std::find_if(para.nodes.begin(), para.nodes.end(),
                                       [](const html_table::InlineNode& n) { return n.object.has_value(); });
      if (object != para.nodes.end())
        if (const auto* img = std::get_if<inline_object::Image>(&*object->object); img && img->align)
          b.align = img->align;
    }

    ParagraphWalk walk(b);
    for (const html_table::InlineNode& item : para.nodes) {
      const std::string_view source = table_cells::slice(b.source, item.source_start, item.source_end);
      // A line feed whose source is something else is a real line break, such as a br tag. A line
      // feed that is also one in the source is mere white space and goes on to collapse.
      if (!item.object && item.text == "\n" && source != "\n") {
        walk.finish_line();
        b.images_only = false;
        // One caret stop ends the line before the break and one opens the line after it, so the
        // flush has to stand between them.
        b.push_caret_stop(item.source_start);
        b.flush_line();
        b.push_caret_stop(item.source_end);
        continue;
      }
      RunStyle s = item_style(b.style, item, revealed);
      if (item.link) s.no_hyphens = 1;
      if (item.object) {
        walk.emit();
        b.inline_text.push_inline_atom(*item.object, item.source_start, item.source_end, s, b.options, b.window);
      } else if (item.text != source || s.code) {
        walk.emit();
        b.inline_text.push_text(item.text, s, item.source_start, item.text == source);
        b.inline_text.widen_last_span(item.source_end);
      } else {
        walk.collapse(item.text, item.source_start, s);
      }
    }
    walk.finish_line();
    // An empty paragraph still needs a place for the caret.
    if (b.inline_text.empty()) b.push_caret_stop(para.content_start);
    // Only the first paragraph closes the heading; further ones end as ordinary paragraphs.
    if (heading_open) {
      b.end_heading(*block.heading_level);
      heading_open = false;
    } else {
      b.flush_text();
      b.request_margin(b.em());
    }
    b.align.reset();
  }
  // Pushes the tables that follow the last paragraph.
  tables_before(UINT64_MAX);

  // Gives back exactly the insets taken above, then sets the box height from the final y.
  if (frame) {
    b.left -= 12.0f * z;
    b.right += 12.0f * z;
    b.y += 12.0f * z;
    std::get<StyledRect>(b.nodes[*frame]).box.height = b.y - top;
  }
}

// Decides before it pushes: when it returns false the builder is untouched and the caller can show
// the range another way. Elements are tried first, and a table alone only if they don't fill the
// range.
bool push_html_structure(BlockBuilder& b, uint64_t start, uint64_t end, const BlockInputs& inputs) {
  const auto blank = [&](uint64_t from, uint64_t to) { return syntax::is_blank(table_cells::slice(b.source, from, to)); };
  // Both lists are in document order: only those starting inside the block are read.
  std::vector<const html_table::HtmlBlock*> inside;
  const auto elements = inputs.html_elements;
  for (auto it = std::lower_bound(elements.begin(), elements.end(), start,
                                  [](const html_table::HtmlBlock& e, uint64_t at) { return e.start < at; });
       it != elements.end() && it->start < end; ++it) {
    // An element that starts in the range but runs past its end is left out; its text then counts
    // as not blank in the checks below.
    if (it->end <= end) inside.push_back(&*it);
  }
  if (!inside.empty()) {
    // Text before, between or after the elements would be lost if they were laid out alone, so a
    // single gap that is not blank rejects them all.
    bool only_blank_between = blank(start, inside.front()->start) && blank(inside.back()->end, end);
    for (size_t i = 1; i < inside.size() && only_blank_between; ++i)
      only_blank_between = blank(inside[i - 1]->end, inside[i]->start);
    if (only_blank_between) {
      for (const html_table::HtmlBlock* e : inside) push_parsed_block(b, *e, inputs.semantic_tables, inputs.revealed_ranges);
      return true;
    }
  }
  const auto tables = inputs.semantic_tables;
  for (auto it = std::lower_bound(tables.begin(), tables.end(), start,
                                  [](const html_table::SemanticTable& t, uint64_t at) { return t.start < at; });
       it != tables.end() && it->start < end; ++it) {
    // Only white space may stand before the table, or that text would vanish.
    if (it->end <= end && blank(start, it->start)) {
      push_table(b, *it, inputs.revealed_ranges);
      return true;
    }
  }
  return false;
}

}  // namespace kova::markdown_render
