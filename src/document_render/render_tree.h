// The rendered form of one structure window: positioned nodes in paint order, laid-out
// text boxes with the spans that tie their text back to the window text, nested scroll
// areas, and every geometric query that editing asks of it.
//
//   RenderTree tree = markdown_render::render_window(window, reveal, details, 720, options, render_window);
//   auto caret = tree.caret_rect(offset, /*prefer_line_end=*/false);   // x, y, height
//   auto at = tree.offset_at_point(x, y);                              // window offset
//
// A tree is a plain value built by one render; queries read it only and never fail:
// a question the tree cannot answer gives nothing or an empty list. Positions are f32
// logical pixels (zoom applied), offsets are byte offsets into the window text. UI
// thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "images/image_source.h"
#include "text_layout/layout.h"
#include "text_layout/navigation.h"

namespace kova::markdown_render {

using layout::ParagraphLayout;
using SharedLayout = std::shared_ptr<const ParagraphLayout>;

// A piece of paragraph text and the window source it stands for.
struct OffsetSpan {
  uint64_t text_start = 0;
  uint64_t text_end = 0;
  uint64_t source_start = 0;
  uint64_t source_end = 0;
  bool verbatim = false;
  bool operator==(const OffsetSpan&) const = default;
};

// Source offset -> text offset within one span.
uint64_t source_to_text(const OffsetSpan& span, uint64_t offset);
// Text offset -> source offset over a box's spans (the first span holding t, else the
// last ending at or before t, else the first); nothing without spans.
std::optional<uint64_t> text_to_source(const std::vector<OffsetSpan>& spans, uint64_t t);
// Text offset -> source offset within one span; a span that is not verbatim gives its
// end on the end side or from its text end on, else its start.
uint64_t span_source_offset(const OffsetSpan& span, uint64_t t, bool end_side);

// The colour of a drawn rectangle: kinds 0..8 are theme roles, 9 an explicit
// 0xRRGGBBAA in the payload, 10 a text colour token in the payload's low byte.
struct ColorRef {
  static constexpr int32_t kNone = -1;
  static constexpr int32_t kExplicit = 9;
  static constexpr int32_t kToken = 10;
  int32_t kind = kNone;
  uint32_t payload = 0;
  static ColorRef role(int32_t k) { return {k, 0}; }
  static ColorRef token(uint8_t t) { return {kToken, t}; }
  bool operator==(const ColorRef&) const = default;
};

struct Box {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Box&) const = default;
};

struct ScrollContent;
struct RenderTree;

struct ScrollArea {
  Box box;
  uint64_t range_start = 0, range_end = 0;  // end exclusive
  std::unique_ptr<ScrollContent> content;
};
struct CodeButton {
  uint8_t fold_state = 2;
  uint8_t wrap = 0;
  Box box;
  uint64_t offset = 0;
  std::shared_ptr<const std::string> text;
};
struct LanguageLabel {
  Box box;
  uint64_t offset = 0;
  std::string whole;     // the label's whole text when the header shows it shortened
  bool chooser = true;   // a click opens the language list (not on a diagram's failure)
};
struct Region {
  Box box;
  uint64_t range_start = 0, range_end = 0;
  const char* name = "";
};
struct LinkArea {
  Box box;
  uint64_t offset = 0;
  std::string target;
};
struct CalloutIcon {
  uint8_t icon = 0;
  float x = 0, y = 0, size = 0;
  float title_extent = 0;
  uint64_t offset = 0;
  uint64_t icon_color = 0;
};
struct TableCell {
  Box box;
  uint64_t table = 0;
  uint64_t row = 0, column = 0, row_span = 1, column_span = 1;
  uint64_t range_start = 0, range_end = 0;
};
struct HorizontalScroll {
  Box box;
  float content_width = 0;
  float scroll_x = 0;
  uint64_t range_start = 0, range_end = 0;  // both inclusive for the caret
  std::unique_ptr<RenderTree> content;
};
struct TextBox {
  float x = 0, y = 0;
  SharedLayout layout;
  std::vector<OffsetSpan> spans;
  float width() const;
  float height() const;
};
struct StyledRect {
  Box box;
  float radius = 0;
  ColorRef border;
  ColorRef fill;
};
// The height of the consent buttons' row at the bottom of a remote picture's notice (unzoomed).
inline constexpr float kRemoteConsentRow = 24.0f;
struct ImageBox {
  Box box;
  uint64_t range_start = 0, range_end = 0;
  std::optional<kova::ImageSource> source;  // absent for a placeholder
  bool remote_blocked = false;  // the placeholder of a remote picture not downloaded without consent
};
struct TaskCheckbox {
  uint8_t checked = 0;
  float x = 0, y = 0, size = 0;
  uint64_t offset = 0;
};
struct FoldToggle {
  uint8_t state = 1;
  float x = 0, y = 0, size = 0;
  uint64_t key = 0;
};
struct EmbedBox {
  Box box;
  uint64_t render_key = 0;
  uint64_t offset = 0;
  // The source the picture shows runs from `offset` to `end` (0: `offset`): a click or a move
  // puts the caret at one of its ends, and keys typed there go into it in order.
  uint64_t end = 0;
  // A picture still being drawn: the placeholder card before it is what shows, this box only
  // keeps the caret and the keys in the source meanwhile.
  bool caret_only = false;
  uint64_t end_offset() const { return std::max(offset, end); }
};

using RenderNode = std::variant<ScrollArea, CodeButton, LanguageLabel, Region, LinkArea, CalloutIcon, TableCell,
                                HorizontalScroll, TextBox, StyledRect, ImageBox, TaskCheckbox, FoldToggle, EmbedBox>;

struct CaretRect {
  float x = 0, y = 0, height = 0;
  bool operator==(const CaretRect&) const = default;
};
struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};
struct CellBox {
  uint64_t row = 0, column = 0, row_span = 1, column_span = 1;
  float x = 0, y = 0, width = 0, height = 0;
  uint64_t range_start = 0, range_end = 0;
};
struct ChipBox {
  uint64_t source_start = 0, source_end = 0;
  float x = 0, y = 0, width = 0, height = 0, font_size = 0, visible_left = 0, visible_right = 0;
};
struct VerticalTarget {
  uint64_t offset = 0;
  float y = 0;
  bool operator==(const VerticalTarget&) const = default;
};

struct RenderTree {
  std::vector<RenderNode> nodes;
  float height = 0;

  std::optional<CaretRect> caret_rect(uint64_t offset, bool prefer_line_end) const;
  std::optional<uint64_t> offset_at_point(float x, float y) const;
  std::optional<VerticalTarget> vertical_move_target(float goal_x, float reference_y, bool downward) const;
  std::optional<uint64_t> step_caret_offset(uint64_t offset, navigation::CaretUnit unit, bool forward) const;
  std::optional<uint64_t> nearest_offset(uint64_t offset) const;
  // The first place where typed text goes into text the tree draws (a verbatim span's start, an
  // image's edge); none when it draws no text. Cards, rules and hidden syntax before it hold none.
  std::optional<uint64_t> first_text_offset() const;
  // Whether anything drawn comes from [start, end): text, an object, a block or its card; a range
  // of hidden syntax alone (a list marker, a table's pipes) is not shown.
  bool shows_range(uint64_t start, uint64_t end) const;
  std::optional<uint64_t> edge_offset(uint64_t offset, bool line_end, bool prefer_line_end) const;
  std::vector<Rect> selection_rects(uint64_t start, uint64_t end, float clip_top, float clip_bottom) const;
  std::optional<uint64_t> object_at(float x, float y) const;
  std::vector<CellBox> table_cell_boxes(uint64_t key) const;
  std::vector<Rect> cell_boxes_in_ranges(const std::vector<std::pair<uint64_t, uint64_t>>& ranges) const;
  std::vector<ChipBox> inline_chip_boxes() const;
  std::optional<Rect> editor_slot_box() const;
  void visit_text_layouts(layout::ParagraphLayoutCache& cache) const;
  uint64_t heap_size() const;
};

struct ScrollContent {
  RenderTree body;
  RenderTree gutter;
  float scroll_x = 0, scroll_y = 0;
  float gutter_width = 0;
  float content_width = 0;
  float scrollbar_size = 0;
};

// The visible part of a scroll area's body, in the tree's coordinates at (x, y).
struct Viewport {
  float x = 0, y = 0, width = 1, height = 1;
  bool horizontal_bar = false, vertical_bar = false;
};
Viewport scroll_viewport(const ScrollArea& area);

// The caret's line fragment among candidates offered in order: the one nearest the wanted
// offset, a tie going to a fragment that holds the caret (a set affinity: start <= caret < end;
// clear: start < caret <= end; a flagged fragment never does), a full tie to the earlier.
struct CaretFragmentChoice {
  uint64_t wanted = 0, caret = 0;
  bool affinity = false;
  uint64_t best_distance = UINT64_MAX;  // the starting best
  bool holds = false;
  std::optional<size_t> index;  // of the best fragment offered so far
  size_t offered = 0;
  // True when this fragment became the best.
  bool offer(uint64_t start, uint64_t end, bool never_holds = false);
};

// Inline objects carry what the painter needs in the layout's own box list: the
// flag byte says what the box is and its text holds the key.
enum class InlineObjectFlag : uint8_t { EditorSlot = 0, Embed = 1, Image = 2, CommentChip = 3 };

}  // namespace kova::markdown_render
