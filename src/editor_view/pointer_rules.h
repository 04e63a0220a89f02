// The pointer's rules as plain functions: wheel deltas in pixels, the scrollbar thumb of code
// blocks and wide tables, the words and lines that double and triple clicks select, the
// heading marker's margin. The links under a point are the painter's (document_render/paint_links.h).
//
//   auto px = editor_view::wheel_pixels(event, QApplication::wheelScrollLines());
//   editor_view::word_at("one two", 5);                       // {4, 7}
//
// Positions are tree coordinates (f32 logical pixels); offsets are window offsets.
#pragma once

#include <QPointF>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document_render/paint_links.h"
#include "document_render/render_tree.h"
#include "framework/element.h"
#include "kova_mark/parse.h"

namespace kova::editor_view {

// A wheel line scrolls this many pixels.
inline constexpr float kWheelLinePixels = 20.0f;
// The bottom band of a wide table that is its scrollbar.
inline constexpr float kTableScrollbarBand = 8.0f;

// The wheel's delta in pixels: what the device reports in pixels, else its notches
// (120 eighths of a degree each) as `scroll_lines` lines of 20 px.
QPointF wheel_pixels(const framework::WheelEvent& event, int scroll_lines);
// Whether a point lies in the scrollbar band at the bottom of a wide table's box.
bool in_table_scrollbar(const markdown_render::Box& box, float px, float py);
// The scroll that centres a thumb on pointer `q` of a track starting at `track_start`, for a
// `viewport` of `content`, clamped to [0, content - viewport].
float centred_thumb_scroll(float track_start, float viewport, float content, float q);
// Whether `q` lies on the thumb of a track scrolled by `scroll`.
bool on_thumb(float track_start, float viewport, float content, float scroll, float q);
// The scroll after dragging a thumb grabbed at `q0` (scroll `s0`) to `q`, clamped.
float dragged_scroll(float s0, float q0, float q, float viewport, float content);
// The heading marker needs 48 x zoom of margin left of the canvas inside the content mask.
inline bool heading_marker_has_room(float bounds_x, float mask_x, float zoom) {
  return !(bounds_x - mask_x < 48.0f * zoom);
}
// The Unicode word segment [a, b) with a <= offset < b (white space and punctuation are
// segments too); none at the end of the text.
std::optional<std::pair<uint64_t, uint64_t>> word_at(std::string_view text, uint64_t offset);
// The line around `offset` with its line feed: from its start to just after the next "\n", or
// to the end of the text.
std::pair<uint64_t, uint64_t> line_with_break_at(std::string_view text, uint64_t offset);

}  // namespace kova::editor_view
