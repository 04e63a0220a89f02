// Tables written as HTML (semantic tables with merged cells): header and body cells,
// row and column spans, declared widths, alignment and inline objects, laid out as a
// frame, one filled box and one TableCell per cell and the cells' text; a table wider
// than the column scrolls sideways.
#pragma once

#include "document_render/render.h"

namespace kova::markdown_render {

// Throws RenderFault for a cell that reaches past the table's rows or columns.
void push_table(BlockBuilder& builder, const html_table::SemanticTable& table, const Ranges& revealed_ranges);

// The style of an inline item: the base changed by the item's marks (and the secondary
// colour when its source is revealed syntax).
RunStyle item_style(const RunStyle& base, const html_table::InlineNode& item, const Ranges& revealed_ranges);

}  // namespace kova::markdown_render
