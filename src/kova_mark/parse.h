// The parse of one editor window: events after the dialect and the post
// passes, nodes with parent links, inline format spans, `details` blocks and
// the offsets of empty paragraphs.
//
//   ParseContext ctx;  ctx.definitions = ...;  ctx.templates = ...;
//   parse::ParsedWindow w = parse::parse_window(identity, text, std::move(ctx));
//   auto events = parse::parse_lines(w, parse::parse_block(w, reveal));   // the renderer's list
//
// Every offset is a byte offset into the window text and lies on a character
// boundary of it. Nothing here reports an error.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kova_mark/dialect.h"
#include "objects/link_display.h"
#include "objects/window_identity.h"
#include "tables/html_block.h"

namespace kova {

using records::InlineFormat;

struct InlineMark {
  uint64_t open_start = 0, open_end = 0;
  uint64_t content_start = 0, content_end = 0;
  uint64_t close_start = 0, close_end = 0;
  InlineFormat format = InlineFormat::Strong;
  bool operator==(const InlineMark&) const = default;
};

struct WindowNode {
  std::optional<uint64_t> parent;
  std::string_view kind;  // "paragraph", "heading", "quote", "code", "html", "list", "item", ... "inline"
  uint64_t start = 0;
  uint64_t end = 0;
  bool operator==(const WindowNode&) const = default;
};


namespace parse {

// A container open where the window begins.
struct WindowContainer {
  enum class Kind : uint8_t { Quote, ListItem, Indent } kind = Kind::Indent;
  bool ordered = false;
  uint64_t number = 0;
  bool operator==(const WindowContainer&) const = default;
};

struct ParsedWindow {
  WindowIdentity identity;
  std::vector<WindowEvent> events;
  std::vector<InlineMark> marks;  // by open_start, then close_end descending
  std::vector<WindowNode> nodes;
  ParseContext context;
  std::vector<dialect::DetailsRecord> details;
  std::vector<html_table::SemanticTable> html_grids;  // semantic tables, also those inside HTML blocks
  std::vector<html_table::HtmlBlock> html_tables;     // HTML blocks; their tables moved to html_grids
  std::vector<uint64_t> empty_lines;  // ascending, unique
  std::shared_ptr<const std::string> text;
  std::vector<WindowContainer> container_prefix;                  // outermost first
  std::vector<std::pair<uint64_t, uint64_t>> source_shown_ranges;  // images shown as their source, sorted
  bool keep_trailing_margin = false;  // the margin owed after the last block counts into the height

  // The first paragraph item of the semantic tables' cells, then of the HTML blocks, whose source
  // range holds the offset (both ends inclusive, so a shared boundary gives the earlier item).
  const html_table::SemanticCell* node_at(uint64_t offset) const;
  // The item `node_at` gives at `start` when it also reaches `end`.
  const html_table::SemanticCell* node_covering(uint64_t start, uint64_t end) const;
};

ParsedWindow parse_window(WindowIdentity identity, std::shared_ptr<const std::string> text, ParseContext context);
// A window that may begin inside containers: `lead` is the document just in front of the window
// (from the start of the top-level block that holds the window start), ending at a line start.
// The quotes, list items and other containers open across the window start become its
// `container_prefix`, and the window's events and blank lines are those of the whole document
// without them, as the renderer expects. The renderer closes the prefix at the window's end, so
// such a window should end with its containers. A window that starts inside a paragraph, table or
// code block, or a lead that does not end a line, gets the plain parse.
ParsedWindow parse_window(WindowIdentity identity, std::shared_ptr<const std::string> text, ParseContext context,
                          std::string_view lead);
// The events with the source of the revealed delimiters inserted as text.
std::vector<WindowEvent> parse_block(const ParsedWindow& window, const std::vector<std::pair<uint64_t, uint64_t>>& reveal);
// The renderer's events: empty paragraphs and kept trailing spaces added.
std::vector<WindowEvent> parse_lines(const ParsedWindow& window, std::vector<WindowEvent> events);
void push_line_span(std::string_view text, uint64_t at, std::vector<WindowEvent>& out);
// Heap held by the model, for the view's memory budget.
uint64_t model_heap_bytes(const ParsedWindow& window);

enum class TagRole { opening, closing, none };
// An inline HTML tag's format and role ("<b>" strong opening, "</em>" emphasis closing).
std::pair<InlineFormat, TagRole> html_tag_kind(std::string_view tag);
// Single "^" / "~" spans of [from, to) as superscript / subscript events.
void scan_super_sub_scripts(std::string_view text, uint64_t from, uint64_t to, std::vector<WindowEvent>& out);

}  // namespace parse

namespace inline_marks {
// The template's delimiters stand in the window text exactly as recorded.
bool delimiters_present(const records::InlineTemplate& t, std::string_view window, uint64_t window_start);
}  // namespace inline_marks

namespace commands {
// Offset of the "]" closing the bracketed text a link's source begins with.
std::optional<uint64_t> link_text_end(std::string_view source);
}  // namespace commands

// Starts of the lines of [from, to) that hold only spaces and tabs, appended in order: a line
// begun before `from` does not count, nor a last line cut off before the text's end. A range
// past the text appends nothing.
void whitespace_line_starts(std::string_view text, uint64_t from, uint64_t to, std::vector<uint64_t>& out);

namespace link_display {
// The address within a link's source: an "a" tag's href value, or the destination of a
// "](dest title)" tail (between the brackets of "<dest>"); none for anything else.
std::optional<std::pair<uint64_t, uint64_t>> address_span(std::string_view source);
// The display segments covering [from, to) in order, offsets into `text`: escapes inside the
// range's address that decode stand as one decoded character each, everything else as written.
// A range out of the text or off a character boundary gives none.
std::vector<PercentSegment> visible_range(std::string_view text, uint64_t from, uint64_t to);
}  // namespace link_display

}  // namespace kova
