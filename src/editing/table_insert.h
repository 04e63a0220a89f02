// A new empty pipe table at a view's selection, fitted to the list item or quote around it:
// every line it starts carries the container prefix, and the caret lands in the first header
// cell. Every caller (the size popover, quick insert, the context menu, the toolbar) comes here.
//
//   auto out = table_insert::insert_table(window, anchor, head, 2, 3, true);
//   // "|  |  |  |\n| --- | --- | --- |\n|  |  |  |\n|  |  |  |", caret in the first cell
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "editing/commands.h"

namespace kova::table_insert {

inline constexpr const char* kUnparsed = "插表需要完整的当前块结构；原文已保留";
inline constexpr const char* kNested = "代码块和表格内不能嵌套插表；原文已保留";
inline constexpr const char* kCutsFormat = "插表不能截断行内格式；原文已保留";
inline constexpr const char* kOutsideHtmlBody = "请在 HTML 容器的正文内插表；原文已保留";
inline constexpr const char* kAcrossContainers = "插表选区不能跨越列表项或引用边界；原文已保留";

// The header line, the delimiter line and `rows` body lines of `columns` empty cells, joined by
// "\n" with none at the end.
std::string table_template(uint64_t rows, uint64_t columns);

// rows 1..5 body rows, columns 1..6 (1 gives 2). Unguarded, the template goes in as a plain
// block without any test or prefix.
commands::CommandOutcome insert_table(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head,
                                      uint64_t rows, uint64_t columns, bool guarded);

}  // namespace kova::table_insert

namespace kova::html_table {

// A new semantic table at the local selection [start, end) of an HTML block's paragraph: the
// paragraph is closed before it and reopened after it (a paragraph that is a block by itself
// becomes two blocks with the table between them); in a `div` or `section` it goes straight in.
// None when no HTML block of the window holds `start`; else one replacement of the whole block
// with the caret in the first header cell, or the paragraph refusal.
std::optional<commands::CommandOutcome> insert_semantic_table(const parse::ParsedWindow& window, uint64_t start,
                                                              uint64_t end, uint64_t body_rows, uint64_t columns);

}  // namespace kova::html_table
