// The toolbar's insertions that depend on the whole document: a table of contents of every
// heading, and a footnote numbered one past the highest numeric label in use. Both read the
// structure index through the session page by page, never write, and answer the replacements
// with a caret after the inserted text (for a footnote: after the definition's ": ").
//
//   auto toc = toolbar_commands::update_toc_and_footnotes(ctx, token, revision, a, h, 1, "\n");
//   toolbar_commands::increment_decimal("99")   // "100"
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "editing/toolbar_global.h"

namespace kova::toolbar_commands {

inline constexpr uint64_t kTocBudget = 4194304;
inline constexpr uint64_t kLabelBudget = 4096;
inline constexpr const char* kHeadingsIncomplete = "标题索引不完整；原文已保留";
inline constexpr const char* kTocBudgetMessage = "目录内容超过 4 MiB 预算；原文已保留";
inline constexpr const char* kFootnotesIncomplete = "脚注索引不完整；原文已保留";
inline constexpr const char* kBlockIncomplete = "文档结构尚未完整索引；原文已保留";
inline constexpr const char* kLabelBudgetMessage = "脚注编号超过预算；原文已保留";

// Kind 1 a table of contents, 0 a footnote, at [min(anchor, head), max(anchor, head)); the line
// ending is the one in use at the selection.
toolbar_global::EditResult<toolbar_global::CommandEdit> update_toc_and_footnotes(
    const toolbar_global::SessionContext& ctx, const toolbar_global::CancelToken& token, uint64_t revision,
    uint64_t anchor, uint64_t head, uint8_t kind, const std::string& line_ending);
// ASCII digits plus one; "" gives "1".
std::string increment_decimal(std::string_view digits);
// One entry of a table of contents: two blanks per step of depth, the escaped title, the slug as
// the link target.
std::string toc_entry(std::string_view title, std::string_view id, uint64_t depth);

}  // namespace kova::toolbar_commands
