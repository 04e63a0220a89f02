// HTML blocks: a top-level `p`, `h1`..`h6`, `div`, `section` or `summary`
// element made only of paragraphs of supported inline content, nested
// containers and semantic tables, read as editable paragraph items.
//
//   if (auto run = html_table::parse_tag_run(text, from, to))       // blocks separated by white space
//     for (const html_table::HtmlBlock& b : *run) ... b.items, b.tables, b.heading_level
//   auto one = html_table::parse_html_block(text, end);              // exactly one block in [0, end)
//   auto items = html_table::read_html_items(spliced);                // nothing: no longer one block
//
// HTML that breaks any rule is not an HTML block; nothing is reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tables/semantic_table.h"

namespace kova::html_table {

struct HtmlBlock {
  std::string label;                 // "<div> .note #intro"
  std::vector<SemanticCell> items;   // editable paragraphs in source order
  std::vector<SemanticTable> tables;
  uint64_t start = 0, end = 0;
  std::optional<uint8_t> heading_level;  // 1..6 for h1..h6
  bool container = false;                // div, section
  bool operator==(const HtmlBlock&) const = default;
};

std::optional<HtmlBlock> read_html_block_element(std::string_view text, HtmlElement element);
bool read_block_content(std::string_view text, const HtmlElement& element, std::vector<SemanticCell>& items,
                        std::vector<SemanticTable>& tables);
// Keeps only the image of a paragraph that is one image among blank text.
void collapse_lone_image(std::string_view text, std::vector<InlineNode>& nodes);
// Turns a run of inline children of `container` into one paragraph item (a
// blank run is dropped); false when the run is empty or refused. Empties the run.
bool flush_inline_run(std::string_view text, const HtmlElement& container, std::vector<const HtmlElement*>& run,
                      std::vector<SemanticCell>& items);
// [0, end) holds exactly one block element, white space around it allowed.
std::optional<HtmlBlock> parse_html_block(std::string_view text, uint64_t end);
// The text is one block element, white space after it allowed: its paragraph items, as a
// window's HTML block holds them. Nothing when the text is not such an element.
std::optional<std::vector<SemanticCell>> read_html_items(std::string_view text);
// [start, end) holds one or more block elements separated only by white space.
std::optional<std::vector<HtmlBlock>> parse_tag_run(std::string_view text, uint64_t start, uint64_t end);

}  // namespace kova::html_table

namespace kova {
// The text of the nodes in order (a heading's plain title source).
std::string collect_node_text(const std::vector<html_table::InlineNode>& nodes);
}  // namespace kova
