/*
 * Finds images and other inline objects of a parsed window by byte offset, and prepares text for
 * insertion into a pipe table's cell. The image lookups over events share read_image, which
 * gathers the alt text from the events behind the image's start and stretches the span over an
 * attribute block that follows. Objects inside HTML tables and blocks come from the window's
 * semantic cells instead, and atom_at tries find_object_at before it walks the events itself.
 * Object ranges are half open, so an offset equal to an object's end misses it. The last three
 * functions work on plain strings and keep inserted text from breaking the pipes around it.
 */
#include "kova_mark/table_inline.h"

#include <algorithm>

#include "common/syntax.h"
#include "common/utf8_char.h"
#include "objects/image_properties.h"
#include "objects/link_display.h"
#include "tables/inline_html.h"

namespace kova {

namespace md = markdown_parser;

namespace editing_rules {

// Reads a block such as {width=50 align=left} after optional spaces and tabs. It is all or
// nothing: an unknown key, a token without an equals sign or a refused value rejects the whole
// block, so the braces stay ordinary text. When a key is repeated, the last value wins.
std::optional<AttributeBlock> parse_attribute_block(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i >= text.size() || text[i] != '{') return std::nullopt;
  // The first closing brace ends the block, even one between quotes.
  std::size_t close = text.find('}', i + 1);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view inner = text.substr(i + 1, close - i - 1);
  if (inner.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  AttributeBlock block;
  bool any = false;
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; };
  std::size_t k = 0;
  while (k < inner.size()) {
    if (is_space(inner[k])) {
      ++k;
      continue;
    }
    // Tokens are split at blanks before quotes are looked at, so a quoted value holding a space
    // falls apart and the block is rejected.
    std::size_t e = k;
    while (e < inner.size() && !is_space(inner[e])) ++e;
    std::string_view token = inner.substr(k, e - k);
    k = e;
    std::size_t eq = token.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string_view key = token.substr(0, eq), value = token.substr(eq + 1);
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (key == "width") {
      if (!image_properties::parse_width(value)) return std::nullopt;
      block.width = value;
    } else if (key == "align") {
      if (html_table::invalid_align(value)) return std::nullopt;
      block.align = value;
    } else {
      return std::nullopt;
    }
    any = true;
  }
  // Empty or blank braces are not a block.
  if (!any) return std::nullopt;
  // Counted from the start of the text, leading blanks included. For a space followed by
  // {width=50} the closing brace is at 10, so 11 bytes are consumed if the width is accepted.
  block.consumed = close + 1;
  return block;
}

}  // namespace editing_rules

namespace table_inline {

namespace {

bool is_table_structure(const WindowEvent& e) {
  return (e.kind == md::EventKind::start || e.kind == md::EventKind::end) &&
         (e.tag == md::Tag::table || e.tag == md::Tag::table_head || e.tag == md::Tag::table_row ||
          e.tag == md::Tag::table_cell);
}

// The end of the text counts as a boundary, an offset beyond it does not.
bool is_boundary(std::string_view text, uint64_t at) {
  return at == text.size() ||
         (at < text.size() && !utf8::is_continuation(static_cast<unsigned char>(text[at])));
}

}  // namespace

// Takes the skipped range out of one event. With 5 to 8 skipped, an event from 6 to 8 disappears,
// and a text event from 5 to 12 reading "abcdefg" becomes "defg" starting at 8. An event that
// begins before the range passes unchanged, and so do table, row and cell events, which keeps the
// starts and ends of a table paired.
std::optional<WindowEvent> clip_event(std::string_view text, const WindowEvent& event, std::optional<Range> skip) {
  if (is_table_structure(event) || !skip) return event;
  const auto [a, b] = *skip;
  const uint64_t p = event.start, q = event.end;
  // Also drops an empty event that sits on either edge of the range.
  if (p >= a && b >= q) return std::nullopt;
  if (p >= a && b < q && p < b && event.kind == md::EventKind::text) {
    if (b > text.size() || !is_boundary(text, p) || !is_boundary(text, b)) return std::nullopt;
    std::string_view consumed = text.substr(p, b - p);
    // An event's text can differ from its source, for instance after an escape was decoded. The
    // byte count then says nothing about how much to cut, so the event is left whole.
    if (std::string_view(event.text).starts_with(consumed)) {
      WindowEvent rest = event;
      rest.text.erase(0, consumed.size());
      rest.start = b;
      return rest;
    }
  }
  return event;
}

// The caller has already taken the image's start event, so next must deliver what comes after it.
// Reading stops at the matching end, or when next gives null, in which case the alt text gathered
// so far is kept.
ImageSpan read_image(std::string_view text, const std::function<const WindowEvent*()>& next,
                     std::string_view destination, std::string_view title, uint64_t start, uint64_t end) {
  ImageSpan out;
  out.properties.src = destination;
  out.properties.title = title;
  out.start = start;
  out.end = end;
  // Starts at 1 for the image already open. An image nested in the alt text raises it to 2, so its
  // end does not stop the loop and its text joins the outer alt text.
  int depth = 1;
  while (const WindowEvent* e = next()) {
    if (e->is_start(md::Tag::image)) {
      ++depth;
    } else if (e->is_end(md::Tag::image)) {
      if (--depth == 0) break;
    } else if (e->kind == md::EventKind::text || e->kind == md::EventKind::code ||
               e->kind == md::EventKind::inline_math || e->kind == md::EventKind::display_math) {
      out.properties.alt += e->text;
    } else if (e->kind == md::EventKind::soft_break || e->kind == md::EventKind::hard_break) {
      out.properties.alt += ' ';
    }
  }
  if (end <= text.size()) {
    if (auto block = editing_rules::parse_attribute_block(text.substr(end))) {
      out.properties.width = block->width;
      out.properties.align = block->align;
      // The block belongs to the image from here on. With an image ending at 20 and a block
      // consuming 11 bytes, the span ends at 31.
      out.end = end + block->consumed;
    }
  }
  return out;
}

ImageSpan image_properties_from_events(std::string_view text, std::span<const WindowEvent> following,
                                       std::string_view destination, std::string_view title, uint64_t start,
                                       uint64_t end) {
  // The index is local, so the caller's position in the events does not move.
  std::size_t i = 0;
  return read_image(
      text, [&]() { return i < following.size() ? &following[i++] : nullptr; }, destination, title, start, end);
}

// Unlike image_properties_from_events this advances the caller's cursor, leaving it just behind
// the image's end event so that the alt text is not rendered again as content. On entry the cursor
// must already be past the image's start event.
ImageSpan image_properties_for_render(std::string_view text, const std::vector<WindowEvent>& events,
                                      std::size_t& cursor, std::string_view destination, std::string_view title,
                                      uint64_t start, uint64_t end, std::span<const Range> excluded) {
  auto excluded_event = [&](const WindowEvent& e) {
    for (auto [a, b] : excluded) {
      // An event is left out only if it lies wholly inside one excluded range; one that sticks out
      // on either side is still read.
      if (a <= e.start && e.end <= b) return true;
    }
    return false;
  };
  return read_image(
      text,
      [&]() -> const WindowEvent* {
        while (cursor < events.size()) {
          const WindowEvent& e = events[cursor++];
          if (!excluded_event(e)) return &e;
        }
        return nullptr;
      },
      destination, title, start, end);
}

namespace {

ImageSpan html_image_span(const html_table::InlineNode& node) {
  ImageSpan out;
  if (const auto* image = node.object ? std::get_if<inline_object::Image>(&*node.object) : nullptr) {
    out.properties.src = image->src;
    out.properties.alt = image->alt;
    out.properties.align = image->align.value_or(std::string());
  }
  out.start = node.source_start;
  out.end = node.source_end;
  return out;
}

std::optional<ImageSpan> image_in_cells(const std::vector<html_table::SemanticCell>& cells, uint64_t offset) {
  for (const html_table::SemanticCell& cell : cells) {
    if (offset < cell.element_start || offset >= cell.element_end) continue;
    for (const html_table::InlineNode& node : cell.nodes) {
      if (node.object && kind_of(*node.object) == InlineObjectKind::Image && node.source_start <= offset &&
          offset < node.source_end) {
        return html_image_span(node);
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<ImageSpan> image_at(const parse::ParsedWindow& window, uint64_t offset) {
  const std::string_view text = window.text ? std::string_view(*window.text) : std::string_view();
  const std::vector<WindowEvent>& events = window.events;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const WindowEvent& e = events[i];
    // Relies on the events ascending by start: the first one beyond the offset ends the search.
    if (e.start > offset) break;
    if (e.is_start(md::Tag::image)) {
      ImageSpan span = image_properties_from_events(text, std::span(events).subspan(i + 1), e.destination, e.title,
                                                    e.start, e.end);
      // Tested against the span and not the event, so an offset inside the attribute block still
      // finds the image.
      if (offset < span.end) return span;
    } else if ((e.kind == md::EventKind::inline_html || e.kind == md::EventKind::html) && offset < e.end) {
      auto atom = html_table::parse_inline_atom(text, e.start);
      if (atom && atom->object && kind_of(*atom->object) == InlineObjectKind::Image && offset < atom->source_end) {
        return html_image_span(*atom);
      }
    }
  }
  for (const html_table::SemanticTable& t : window.html_grids) {
    if (auto found = image_in_cells(t.cells, offset)) return found;
  }
  for (const html_table::HtmlBlock& b : window.html_tables) {
    if (auto found = image_in_cells(b.items, offset)) return found;
  }
  return std::nullopt;
}

// The range must fit into a single cell; one that crosses from a cell into the next gives false.
bool range_in_cell(const parse::ParsedWindow& window, uint64_t start, uint64_t end) {
  for (const auto& node : window.nodes)
    if (node.kind == "table-cell" && node.start <= start && end <= node.end) return true;
  return false;
}

// Both ends must match exactly, with the attribute block counted in. An image from 10 to 30 whose
// block reaches 41 is found by 10 and 41, but not by 10 and 30.
std::optional<ImageSpan> cell_image_at(const parse::ParsedWindow& window, uint64_t start, uint64_t end) {
  if (!range_in_cell(window, start, end)) return std::nullopt;
  const std::string_view text = window.text ? std::string_view(*window.text) : std::string_view();
  const std::vector<WindowEvent>& events = window.events;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const WindowEvent& e = events[i];
    if (e.start != start || !e.is_start(md::Tag::image)) continue;
    ImageSpan span =
        image_properties_from_events(text, std::span(events).subspan(i + 1), e.destination, e.title, e.start, e.end);
    if (span.start == start && span.end == end) return span;
    return std::nullopt;
  }
  return std::nullopt;
}

namespace {

std::optional<html_table::InlineNode> object_in_cells(const std::vector<html_table::SemanticCell>& cells,
                                                      uint64_t offset) {
  for (const html_table::SemanticCell& cell : cells)
    for (const html_table::InlineNode& node : cell.nodes)
      if (node.object && node.source_start <= offset && offset < node.source_end) return node;
  return std::nullopt;
}

html_table::InlineNode object_node(InlineObject object, uint64_t start, uint64_t end) {
  html_table::InlineNode node;
  // The label has to be built before the object is moved from on the next line.
  node.text = link_display::object_label(object);
  node.object = std::move(object);
  node.source_start = start;
  node.source_end = end;
  return node;
}

}  // namespace

// Semantic cells are searched first, then the pipe table cell that holds the offset. An offset
// outside both gives none, even if an image stands there; atom_at covers that case.
std::optional<html_table::InlineNode> find_object_at(const parse::ParsedWindow& window, uint64_t offset) {
  for (const html_table::SemanticTable& t : window.html_grids)
    if (auto found = object_in_cells(t.cells, offset)) return found;
  for (const html_table::HtmlBlock& b : window.html_tables)
    if (auto found = object_in_cells(b.items, offset)) return found;
  const WindowNode* cell = nullptr;
  for (const WindowNode& node : window.nodes) {
    if (node.kind == "table-cell" && node.start <= offset && offset < node.end) {
      cell = &node;
      break;
    }
  }
  if (!cell) return std::nullopt;
  const std::string_view text = window.text ? std::string_view(*window.text) : std::string_view();
  const std::vector<WindowEvent>& events = window.events;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const WindowEvent& e = events[i];
    // Skips events that begin before the cell or after the offset, and those that reach past the
    // cell's end.
    if (e.start < cell->start || e.start > offset || e.end > cell->end) continue;
    if (e.is_start(md::Tag::image)) {
      const ImageSpan span = image_properties_from_events(text, std::span(events).subspan(i + 1), e.destination,
                                                          e.title, e.start, e.end);
      if (span.start <= offset && offset < span.end) {
        inline_object::Image image;
        image.src = span.properties.src;
        image.alt = span.properties.alt;
        if (!span.properties.align.empty()) image.align = span.properties.align;
        image.width = image_properties::parse_width(span.properties.width);
        return object_node(std::move(image), span.start, span.end);
      }
    } else if ((e.kind == md::EventKind::inline_math || e.kind == md::EventKind::display_math) && offset < e.end) {
      return object_node(inline_object::MathInline{e.text}, e.start, e.end);
    } else if (e.kind == md::EventKind::footnote_reference && offset < e.end) {
      return object_node(inline_object::FootnoteRef{e.text}, e.start, e.end);
    } else if (e.kind == md::EventKind::inline_html) {
      auto atom = html_table::parse_inline_atom(text, e.start);
      // The atom is parsed afresh from the text, so its own range is tested and not the event's,
      // and one running past the cell is refused.
      if (atom && atom->source_start <= offset && offset < atom->source_end && atom->source_end <= cell->end)
        return atom;
    }
  }
  return std::nullopt;
}

// Gives the range to treat as one unit at the offset. Beyond the objects of find_object_at it
// covers images and inline math outside tables, hard breaks, br tags and img tags within HTML.
std::optional<Range> atom_at(const parse::ParsedWindow& window, uint64_t offset) {
  if (auto node = find_object_at(window, offset)) return Range{node->source_start, node->source_end};
  const std::string_view text = window.text ? std::string_view(*window.text) : std::string_view();
  for (const WindowEvent& e : window.events) {
    if (e.start > offset) continue;
    if (e.is_start(md::Tag::image)) {
      uint64_t end = e.end;
      // Only the length of the attribute block matters here, so the alt text is not collected.
      if (end <= text.size())
        if (auto block = editing_rules::parse_attribute_block(text.substr(end))) end += block->consumed;
      if (offset < end) return Range{e.start, end};
    } else if ((e.kind == md::EventKind::inline_math || e.kind == md::EventKind::hard_break) && offset < e.end) {
      return Range{e.start, e.end};
    } else if ((e.kind == md::EventKind::inline_html || e.kind == md::EventKind::html) && offset < e.end) {
      if (e.kind == md::EventKind::inline_html) {
        auto tag = syntax::parse_html_tag(text, e.start);
        // The tag must fill the event exactly, and a closing br does not count.
        if (tag && tag->name == "br" && !tag->closing && tag->end == e.end) return Range{e.start, e.end};
      }
      if (auto img = syntax::find_img_tag(text, e.start, e.end); img && img->start <= offset && offset < img->end) {
        return Range{img->start, img->end};
      }
    }
  }
  return std::nullopt;
}

// A raw pipe would end the cell and a raw line break the row, so each becomes a numeric character
// reference; "a|b" grows from 3 to 8 bytes. Ampersands are left alone, so references already in
// the text keep their meaning.
std::string escape_cell_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '|') out += "&#124;";
    else if (c == '\r') out += "&#13;";
    else if (c == '\n') out += "&#10;";
    else out += c;
  }
  return out;
}

// Escapes the pipes of text that is to be inserted at the given offset. A pipe after an odd run of
// backslashes is already escaped and stays as it is; after an even run, zero included, it gets one
// more.
std::string escape_pipes(std::string_view document, uint64_t at, std::string_view text) {
  uint64_t run = 0;
  // Backslashes in front of the insertion point count as well: if the document has a single one
  // there, a pipe that begins the text needs no other.
  for (uint64_t i = std::min<uint64_t>(at, document.size()); i > 0 && document[i - 1] == '\\'; --i) ++run;
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '|' && run % 2 == 0) out += '\\';
    out += c;
    run = c == '\\' ? run + 1 : 0;
  }
  return out;
}

// Here text stands in for the bytes from from to to, and the byte at to should be the cell's
// closing pipe. A space is added when the text ends in something other than a blank, so "ab"
// becomes "ab " while "ab " stays.
bool pad_closing_pipe(std::string_view document, uint64_t from, uint64_t to, std::string& text) {
  if (from > to || to >= document.size() || document[to] != '|') return false;
  if (to > 0 && document[to - 1] == '\\') return false;  // a pipe of the cell's own text
  // With empty text the byte before the replaced range ends up next to the pipe. If that is a
  // backslash it would escape the pipe, so a space is added even though nothing is inserted.
  const char last = !text.empty() ? text.back() : from > 0 ? document[from - 1] : '\0';
  const bool blank = last == ' ' || last == '\t';
  if (last != '\\' && (text.empty() || blank)) return false;
  text += ' ';
  return true;
}

}  // namespace table_inline

}  // namespace kova
