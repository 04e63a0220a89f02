// Markdown pipe tables: the whole table gathered from the event walk (one inline text
// per cell), its cells measured, the columns fitted to the column, the frame, header
// shading and grid drawn, one TableCell region per cell, and a table wider than the
// column moved into a sideways strip.
#pragma once

#include <functional>

#include "document_render/render.h"

namespace kova::markdown_render {

// The walk's events after the table's start, and the walk's record of source that an
// image or HTML atom has already shown (its events are then dropped).
struct TableEvents {
  std::function<const WindowEvent*()> next;
  std::function<void(uint64_t from, uint64_t until)> consume;
};

// The state's counter that a start or end event of emphasis, strong, strikethrough,
// superscript, subscript or a link moves; nothing for other tags.
uint8_t* mark_counter(InlineHtmlState& state, markdown_parser::Tag tag);

// Reads up to and including the table's end event.
void push_pipe_table(BlockBuilder& builder, const WindowEvent& start, TableEvents& events, const BlockInputs& inputs);

}  // namespace kova::markdown_render
