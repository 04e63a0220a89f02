// Inline content the renderer reads from a window's events: the properties of
// a Markdown image (alt text from the events inside it, width and alignment
// from the attribute block after it) and the clipping of events that lie in
// source an image or HTML atom already consumed; and for the commands, the
// image at a position and text made safe for a pipe-table cell.
//
//   if (auto img = table_inline::image_at(window, caret - 1)) delete [img->start, img->end)
//   if (auto atom = table_inline::atom_at(window, caret - 1)) delete it whole
//   table_inline::escape_pipes("| a |", 3, "x|y");           // "x\|y"
//   table_inline::pad_closing_pipe("| a|", 3, 3, text = "\\");  // text "\\ ": "| a\\ |"
//
//   std::optional<table_inline::Range> skip;                 // the last image or atom written
//   auto e = table_inline::clip_event(text, event, skip);    // nothing: already shown
//   ImageSpan img = table_inline::image_properties_for_render(text, events, i, dest, title, s, e, excluded);
//   skip = table_inline::Range{img.start, img.end};
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova_mark/dialect.h"
#include "kova_mark/parse.h"
#include "objects/image_properties.h"
#include "tables/inline_html.h"

namespace kova {

namespace editing_rules {

// «{width=50% align=center}» after an image; views into the input.
struct AttributeBlock {
  std::string_view width;  // quotes removed; empty when absent
  uint64_t consumed = 0;   // through the "}"
  std::string_view align;  // "left", "center", "right" or empty
};

std::optional<AttributeBlock> parse_attribute_block(std::string_view text);

}  // namespace editing_rules

namespace table_inline {

using Range = std::pair<uint64_t, uint64_t>;

// The event, the part of a text event after `skip`, or nothing when it lies inside `skip`.
std::optional<WindowEvent> clip_event(std::string_view text, const WindowEvent& event, std::optional<Range> skip);

// The image whose start event (destination, title, range) came just before
// the events that `next` hands out; reads up to and including the image's
// end event. `next` answers nullptr when the events run out.
ImageSpan read_image(std::string_view text, const std::function<const WindowEvent*()>& next,
                     std::string_view destination, std::string_view title, uint64_t start, uint64_t end);
// Over the events that follow the start event in a list.
ImageSpan image_properties_from_events(std::string_view text, std::span<const WindowEvent> following,
                                       std::string_view destination, std::string_view title, uint64_t start,
                                       uint64_t end);
// Over the renderer's list from `cursor` (just after the start event), which
// is moved past the image; events inside an excluded range are skipped.
ImageSpan image_properties_for_render(std::string_view text, const std::vector<WindowEvent>& events,
                                      std::size_t& cursor, std::string_view destination, std::string_view title,
                                      uint64_t start, uint64_t end, std::span<const Range> excluded);

// The image whose source holds the window offset (start <= offset < end): a Markdown image with
// its attribute block, an HTML image tag, or an image of an HTML table cell or block paragraph.
// An HTML image's properties hold its source, alt text and alignment.
std::optional<ImageSpan> image_at(const parse::ParsedWindow& window, uint64_t offset);
// True when one "table-cell" node of the window holds [start, end] (window offsets).
bool range_in_cell(const parse::ParsedWindow& window, uint64_t start, uint64_t end);
// The Markdown image that exactly fills [start, end) inside one pipe-table cell, attribute block
// included; a range that stops short of the block gives none.
std::optional<ImageSpan> cell_image_at(const parse::ParsedWindow& window, uint64_t start, uint64_t end);
// The inline object whose source holds the offset, in a semantic table's cell, an HTML block's
// paragraph or a pipe-table cell; its text is the object's label.
std::optional<html_table::InlineNode> find_object_at(const parse::ParsedWindow& window, uint64_t offset);
// The source of the inline unit the commands remove whole: an object, a Markdown image with its
// attribute block, a formula, a hard break, a "br" tag or an "img" tag.
std::optional<Range> atom_at(const parse::ParsedWindow& window, uint64_t offset);
// `text` as inserted at `at` of `document`: a pipe not already escaped by an odd run of
// backslashes before it gets one, so the text cannot end a pipe-table cell.
std::string escape_pipes(std::string_view document, uint64_t at, std::string_view text);
// `text` replacing [from, to) of a pipe-table row: when it would end right against the pipe that
// closes the cell, with typed text or with a backslash that would escape the pipe, one blank
// goes after it. True when the blank was added.
bool pad_closing_pipe(std::string_view document, uint64_t from, uint64_t to, std::string& text);
// `text` kept on one line of a pipe-table cell: "|" "&#124;", CR "&#13;", LF "&#10;".
std::string escape_cell_html(std::string_view text);

}  // namespace table_inline

}  // namespace kova
