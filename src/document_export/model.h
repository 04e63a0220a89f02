// The export tree that PDF and Word are written from: a flat list of blocks (paragraphs with
// their list marker, indent and quote flag; code blocks; tables; rules), the lists they belong
// to, and the footnote definitions by label. `ExportBuilder` holds the primitives every step of
// the build uses, under one node and byte budget.
//
//   model::ExportBuilder b(deadline, notes, definitions);
//   if (auto e = b.push_style("strong", 0)) return e;           // bold from here
//   if (auto e = b.push_styled_run(model::TextContent{"x"})) return e;
//   b.pop_style("strong");
//   if (auto e = b.flush_paragraph()) return e;                   // the paragraph joins the tree
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "markdown_parser/markdown_parser.h"

#include "document_export/chunks.h"
#include "document_export/heading_ids.h"
#include "document_export/html_output.h"
#include "document_export/html_page.h"
#include "document_export/snapshot.h"
#include "themes/html_style.h"

namespace kova::document_export::model {

inline constexpr uint64_t kNodeLimit = 100000;
inline constexpr uint64_t kByteLimit = 50331648;  // 48 MiB
inline constexpr uint64_t kNodeCharge = 256;
inline constexpr size_t kStyleFrames = 64;
inline constexpr size_t kListDepth = 9;
inline constexpr size_t kHeadingIdChars = 8192;

inline constexpr const char* kStructureOverBudget = "导出结构超过预算（10 万节点／48 MiB），原文未改动。";
inline constexpr const char* kStylesTooDeep = "行内样式嵌套超过导出预算。";

struct RunStyle {
  std::optional<std::string> link;
  std::optional<std::string> font_family;
  html_style::InlineColor color;       // monostate: none
  html_style::InlineColor background;  // monostate: none
  std::optional<std::array<uint8_t, 3>> fixed_color;
  uint16_t font_size = 0;
  bool bold = false, italic = false, code = false, strike = false, underline = false, highlight = false;
  int8_t vertical = 0;
  bool operator==(const RunStyle&) const = default;
};

struct TextContent {
  std::string text;
  bool operator==(const TextContent&) const = default;
};
struct LineBreakContent {
  // A source line end inside a paragraph: PDF sets it as a space, as a reader of the text expects.
  bool soft = false;
  bool operator==(const LineBreakContent&) const = default;
};
struct ImageContent {
  std::string src, alt, title, width, align;
  bool operator==(const ImageContent&) const = default;
};
struct MathContent {
  std::string tex;
  bool display = false;
  bool operator==(const MathContent&) const = default;
};
struct FootnoteRefContent {
  std::string label;
  bool operator==(const FootnoteRefContent&) const = default;
};
struct StagedImageContent {
  uint64_t index = 0;
  bool operator==(const StagedImageContent&) const = default;
};
using RunContent =
    std::variant<TextContent, LineBreakContent, ImageContent, MathContent, FootnoteRefContent, StagedImageContent>;

struct ExportRun {
  RunStyle style;
  RunContent content;
  bool operator==(const ExportRun&) const = default;
};

struct ListMarker {
  bool ordered = false;
  uint64_t number = 0;
  uint64_t list_id = 0;
  uint64_t depth = 0;
  bool operator==(const ListMarker&) const = default;
};

struct Paragraph {
  std::optional<ListMarker> marker;
  std::vector<ExportRun> runs;
  std::optional<std::string> heading_id;
  // Other names that lead here: the heading's host-style slug, the document's own anchors. A
  // paragraph without runs and heading holds only these.
  std::vector<std::string> anchors;
  uint64_t indent_level = 0;
  bool quoted = false;
  uint8_t align = 0;
  uint8_t heading_level = 0;
  bool operator==(const Paragraph&) const = default;
};
struct CodeBlock {
  std::string text;
  std::string language;
  bool source_shown = false;  // an HTML block shown as the source it is: its lines are never numbered
  bool operator==(const CodeBlock&) const = default;
};
struct ExportCell {
  std::vector<ExportRun> runs;
  uint64_t row = 0, column = 0, row_span = 1, col_span = 1;
  bool header = false;
  uint8_t align = 0;
  bool operator==(const ExportCell&) const = default;
};
struct Table {
  std::vector<ExportCell> cells;
  std::vector<float> column_widths;
  uint64_t rows = 0, columns = 0;
  bool operator==(const Table&) const = default;
};
struct Rule {
  bool operator==(const Rule&) const = default;
};
using ExportBlock = std::variant<Paragraph, CodeBlock, Table, Rule>;

struct ExportList {
  bool ordered = false;
  uint64_t start = 0;
  bool operator==(const ExportList&) const = default;
};

struct ExportDocument {
  std::vector<ExportBlock> blocks;
  std::vector<ExportList> lists;
  std::map<std::string, std::vector<ExportBlock>> footnotes;
};

struct OpenList {
  bool ordered = false;
  uint64_t number = 0;
  uint64_t list_id = 0;
  uint64_t depth = 0;
  bool raw = false;        // opened by a raw HTML ul or ol tag
  bool item_open = false;  // a raw li that has not closed yet
};

class ExportBuilder {
 public:
  ExportBuilder(ExportDeadline deadline, ExportNotes& notes, std::shared_ptr<const LinkDefinitions> definitions)
      : link_definitions(std::move(definitions)), deadline(deadline), notes(notes) {}

  RunStyle current_style() const;
  // Kinds: 0 bold, 1 italic, 2 code, 3 strike, 4 underline, 5 highlight, 6 superscript,
  // 7 subscript; any other kind (links use 255) changes no flag.
  std::optional<std::string> push_style(std::string_view tag, uint8_t kind,
                                        const std::optional<std::string>& link = std::nullopt);
  // Removes the nearest frame named `tag` and every frame above it; nothing when none has it.
  void pop_style(std::string_view tag);
  std::optional<std::string> push_run(ExportRun run);
  std::optional<std::string> push_styled_run(RunContent content);
  std::optional<std::string> push_block(ExportBlock block);
  std::optional<std::string> flush_paragraph();
  // A document's own anchor (a raw `id` or `name`): it leads to the next paragraph flushed.
  void add_anchor(std::string_view name);
  // Anchors still waiting for a paragraph, as a paragraph of their own (before another block,
  // and where the text ends).
  std::optional<std::string> flush_anchors();
  std::optional<std::string> charge_code(uint64_t length);

  Paragraph pending;
  std::optional<ListMarker> pending_marker;
  ExportDocument document;
  std::vector<std::pair<std::string, RunStyle>> style_stack;
  std::vector<OpenList> list_stack;
  // The alignments of the raw HTML blocks around what is built (a name and 2 centre, 3 right):
  // a paragraph starting inside one takes the innermost.
  std::vector<std::pair<std::string, uint8_t>> align_stack;
  std::optional<std::string> footnote_label;
  uint64_t quote_depth = 0;
  std::shared_ptr<const LinkDefinitions> link_definitions;
  ExportDeadline deadline;
  ExportNotes& notes;
  std::set<std::string> used_ids;
  std::map<std::string, uint64_t> slug_counts;
  heading_ids::ExtraAnchors extra_anchors;
  std::vector<std::string> pending_anchors;
  uint64_t node_count = 0, byte_count = 0, event_count = 0;
  // The text bytes of `pending`; past `stretch` the walk goes on in a paragraph of its own, so
  // a list item, quote line or footnote of any length is set in bounded stretches.
  uint64_t pending_bytes = 0;
  size_t stretch = kTreeStretchBytes;
  // Where the piece being built ends in its text; what follows are stub definitions.
  size_t piece_end = std::string_view::npos;

 private:
  std::optional<std::string> charge(uint64_t nodes, uint64_t bytes);
};

// The text of the runs: texts, formula sources, footnote labels, image alternatives and a line
// feed per line break.
std::string runs_plain_text(const std::vector<ExportRun>& runs);
// A callout's title as the page and the tree write it ("Note", "Tip", ...; empty for none).
std::string_view callout_title(markdown_parser::AlertKind kind);
// Whether an HTML block's source opens a script, pre, style or textarea element and holds none
// of the closing tags that end such a block: it then runs to the end of its container (the
// document's end at the top) and every format shows it as the source it is, as the editor does.
bool unclosed_raw_text_block(std::string_view block);

}  // namespace kova::document_export::model

namespace kova::document_export {
using model::runs_plain_text;
using model::callout_title;
using model::unclosed_raw_text_block;
}
