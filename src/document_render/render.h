// Rendering one structure window into a RenderTree: the event walk over the window's
// Markdown events, the block builder that keeps the layout state (columns, vertical
// cursor, collapsing margins, container frames, the paragraph being gathered) and the
// block renderers of paragraphs, headings, lists, task boxes, quotes, callouts,
// footnotes, rules, display math, the table of contents, block images, comment cards
// and raw HTML text.
//
//   RenderOptions options;  options.width = 720;
//   layout::HbTextSystem text_system;
//   RenderWindow window{text_system};
//   RenderTree tree = markdown_render::render_window(parsed, {}, {}, 720, options, window);
//
// An internal error never ends the process: it is
// logged once and the window comes back as its source lines.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "document_render/inline_text.h"
#include "document_render/options.h"
#include "i18n/interface_texts.h"
#include "document_render/render_tree.h"
#include "kova_mark/parse.h"
#include "objects/image_properties.h"

namespace kova::markdown_render {

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

// A container open where the window begins.
using PrefixContainer = parse::WindowContainer;

struct ContainerFrame {
  enum class Kind : uint8_t { UnorderedItem = 0, OrderedItem = 1, List = 2, Quote = 4, Footnote = 5 };
  Kind kind = Kind::List;
  // items
  uint64_t number = 0;
  uint8_t task_state = 2;  // 0 unchecked, 1 checked, 2 not a task
  uint64_t task_offset = 0;
  uint64_t depth = 0;
  bool marker_pending = false;
  float content_left = 0;  // where the item's content starts
  float marker_shift = 0;  // how far a wide marker pushed the content right
  // lists
  bool ordered = false;
  uint64_t next_number = 1;
  // quotes: colour token 255 for a plain quote, else 22 + callout kind
  uint8_t color = 255;
  float top = 0, saved_left = 0, saved_right = 0;
  // footnote definitions
  float indent = 0, bottom = 0;
  // Kept by BlockBuilder::push_container so that nesting questions never walk the stack
  // (thousands of nested markers): List frames up to and including this one, and the
  // indexes of the innermost item and quote at or below it (-1: none).
  uint64_t lists = 0;
  int64_t item_at = -1, quote_at = -1;

  bool is_item() const { return kind == Kind::UnorderedItem || kind == Kind::OrderedItem; }
};

// An image of a paragraph that may become a block image.
struct ImageCandidate {
  std::string destination;
  std::string alt;
  std::optional<std::string> align;
  kova::WidthSpec width;
  uint64_t start = 0, end = 0;
};

// A fault of the renderer itself (never of the document): the render stops.
struct RenderFault {
  std::string what;
};

class BlockBuilder {
 public:
  BlockBuilder(std::string_view source, const RenderOptions& options, RenderWindow& window, float width);

  std::vector<RenderNode> nodes;
  std::vector<ContainerFrame> containers;
  InlineText inline_text;
  InlineHtmlState inline_state;
  std::vector<ImageCandidate> pending_images;
  std::optional<std::string> align;
  RunStyle style;
  const RenderOptions& options;
  RenderWindow& window;
  std::string_view source;
  std::set<uint64_t> closed_details;
  // Open <details> blocks: their window offsets, and their frames' node index and top.
  std::vector<uint64_t> details_starts;
  std::vector<std::pair<size_t, float>> details_frames;
  float right = 0, y = 0, left = 0;
  float font_size = 0, line_height = 0;
  float pending_margin = 0;
  bool in_heading = false;
  uint8_t heading_level = 0;
  bool images_only = true;
  bool raw_html_mode = false;
  // Where a task box ends: the blank after it belongs to the marker (typed there, text would
  // glue onto the box and undo the task), so it is drawn but holds no caret.
  std::optional<uint64_t> task_marker_end;

  float zoom() const { return options.zoom; }
  float em() const { return options.em(); }
  float k() const { return options.em() / 16.0f; }

  // Margins collapse to the largest request; the owed space is added only above a
  // node that follows another.
  void request_margin(float m);
  void settle_margin(float at_least = 0);
  void flush_text();
  // flush_text that keeps the pending margin only when it is negative.
  void flush_line();
  void begin_paragraph();
  void begin_heading(uint8_t level);
  void end_heading(uint8_t level);
  void end_quote();
  void push_caret_stop(uint64_t offset);
  void wrap_overflow(size_t first, uint64_t range_start, uint64_t range_end, float top, float available,
                     float content_width);
  // The default style under the innermost quote (or the heading style while one is open).
  void reset_style();

  void push_image(const std::string& source_text, const std::string& alt, kova::WidthSpec width,
                  const std::optional<std::string>& align, uint64_t start, uint64_t end);
  void push_comment(const std::string& text, uint64_t start, uint64_t end);
  void push_html_block(std::string_view text, uint64_t base, const RunStyle& base_style);
  // Literal source in the secondary colour and the code face, as its own paragraph.
  void push_literal_source(std::string_view text, uint64_t at);
  // A paragraph of one run laid out through the layout cache.
  SharedLayout layout_run(const std::string& text, const RunStyle& style, float size, float line_height, float width,
                          layout::WrapMode mode = layout::WrapMode::FirstFit);

  // Pushes a frame with its nesting counts filled in.
  void push_container(ContainerFrame f);
  // List frames on the stack.
  uint64_t list_depth() const { return containers.empty() ? 0 : containers.back().lists; }
  ContainerFrame* innermost_item();
  const ContainerFrame* innermost_quote() const;
  RenderTree finish();
};

// The window's tree: closed details hidden, revealed syntax shown, every event walked.
RenderTree render_window(const parse::ParsedWindow& window, const Ranges& revealed_ranges,
                         const std::map<uint64_t, bool>& details_states, float width, const RenderOptions& options,
                         RenderWindow& render_window);

struct BlockInputs {
  Ranges revealed_ranges;
  std::vector<PrefixContainer> container_prefix;
  Ranges source_shown_ranges;
  bool keep_trailing_margin = false;
  std::set<uint64_t> closed_details;
  Ranges hidden_ranges;  // content ranges of closed details
  // The window's HTML structure: parsed block elements and semantic tables, in source order.
  std::span<const html_table::HtmlBlock> html_elements;
  std::span<const html_table::SemanticTable> semantic_tables;
};

RenderTree render_blocks(std::string_view text, float width, const RenderOptions& options, RenderWindow& window,
                         const std::vector<WindowEvent>& events, const BlockInputs& inputs);

// The layout's box of an inline object: what the painter needs rides in its flag and text.
layout::InlineBox to_layout_box(const InlineObject& object);

// Lays a paragraph out (objects sized in percent of the width, chips fitted), through
// the options' cache when one is lent.
SharedLayout layout_text_block(LayoutCacheCell* cache, const layout::ParagraphInput& paragraph, float width,
                               RenderWindow& window);
// A one-run label at 0.8 em, laid out directly at a width of at least 40.
// The application catalogue's text of `key` in the page's interface language.
std::string page_text(const RenderOptions& options, std::string_view key,
                      std::initializer_list<i18n::Arg> args = {});

SharedLayout layout_label(const RenderOptions& options, RenderWindow& window, const std::string& text, uint8_t color,
                          float width);

// The lines of a text as [start, end): the pieces between line feeds, a CR before the LF left
// out; the piece after the last LF is a line too (empty when the text ends with one).
std::vector<std::pair<uint64_t, uint64_t>> split_source_lines(std::string_view text);

// How source lines are laid out: each one paragraph of this style at `width`.
struct SourceLineStyle {
  layout::TextStyle style;
  float font_size = 16;
  float line_height = 24;
  layout::FontRole role = layout::FontRole::Document;
  layout::WrapMode wrap = layout::WrapMode::FirstFit;
  float width = 1;
  bool break_overwide_runs = false;  // see layout::ParagraphInput
};

// Source lines stacked from y = 0: each a TextBox at x = 0 whose text stands verbatim for
// [start, end) of `text`, taller by max(1, line count) x line height. Line i takes runs[i]
// when `runs` is given, and the pass stops where the runs end. The tree's height is the
// bottom of the last line.
RenderTree layout_source_lines(std::string_view text, std::span<const std::pair<uint64_t, uint64_t>> lines,
                               const std::vector<std::vector<layout::StyledRun>>* runs, const SourceLineStyle& style,
                               LayoutCacheCell* cache, RenderWindow& window);

// The window text as literal source lines: the presentation a window falls back to
// when its render fails.
RenderTree source_lines_tree(std::string_view text, const RenderOptions& options, RenderWindow& window);

}  // namespace kova::markdown_render
