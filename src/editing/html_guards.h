// Edits inside raw HTML: typed text escaped and fitted between the tags it lands between, the
// commands of a paragraph item of an HTML block or table cell, and the guard every outcome
// passes so that no edit leaves markup that no longer reads back.
//
//   auto built = commands::build_replacement(window, s, e, "a<b");   // "a&lt;b" + tags closed/reopened
//   if (auto st = commands::check_html_integrity(window, plan.edits); !st) return st.error();
//
// Local offsets are window offsets; replacements and outcomes are in document offsets
// (window start plus local offset). Everything here only reads the window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "document_host/records.h"
#include "kova_mark/parse.h"

namespace kova::commands {

inline constexpr const char* kCutsHtmlMarkup = "替换不能截断 HTML 标记或实体；原文已保留";
inline constexpr const char* kBreaksHtmlMarkup = "此操作会破坏 HTML 标签或实体；原文已保留";
inline constexpr const char* kCutsHtmlContainer = "选区不能截断 HTML 容器；原文已保留";
inline constexpr const char* kBreaksHtmlTable = "跨越 HTML 表格结构的此项操作；原文已保留";

struct BuiltReplacement {
  std::string text;    // escaped text, then the tags that keep the spans around it closed
  uint64_t caret = 0;  // local, after the escaped text
  bool operator==(const BuiltReplacement&) const = default;
};

// The text typed over the local range [s, e) of one paragraph item: "&", "<", ">" escaped,
// then the closing tags of the spans the range leaves (innermost first) and the opening tags
// of the spans it enters. Range when no item holds [s, e); Unsupported when s or e cuts a tag,
// an entity or an object. Text above the policy's group size is checked through a probe.
host::EditResult<BuiltReplacement> build_replacement(const parse::ParsedWindow& window, uint64_t s, uint64_t e,
                                                     std::string_view text);
// The item's ends, the ends of its spans' tags and of its atoms, and any place inside an atom
// whose source is its shown text.
bool is_item_boundary(const parse::ParsedWindow& window, const html_table::SemanticCell& item, uint64_t position);
// Refuses replacements (sorted by start) that cut an HTML block or leave one, or a semantic HTML
// table, that no longer reads back. Only the blocks and tables they touch are re-read.
host::EditStatus check_html_integrity(const parse::ParsedWindow& window,
                                      const std::vector<host::Replacement>& replacements);

}  // namespace kova::commands

namespace kova::table_inline {

inline constexpr const char* kObjectOutsideOneCell = "请在单个表格单元格内插入行内对象";
inline constexpr const char* kObjectCutsHtml = "行内对象不能截断 HTML 标记或实体";

// Whether an inline object may go at the local range [s, e) (possibly empty): inside a semantic
// table or an HTML block only within one paragraph item, on its boundaries and keeping the markup
// whole; inside a pipe table only within one cell.
host::EditStatus check_object_insertion(const parse::ParsedWindow& window, uint64_t s, uint64_t e);
// The text to put at [s, e) for an object's markup: kept on the cell's line in a pipe-table cell,
// followed by the tags that keep the item's spans whole in an HTML paragraph item.
host::EditResult<std::string> cell_object_replacement(const parse::ParsedWindow& window, uint64_t s, uint64_t e,
                                                      std::string_view markup);

}  // namespace kova::table_inline

namespace kova::commands {

// The plain path a command falls back to (document anchor and head).
using BlockCommand = std::function<host::EditResult<host::EditPlan>(const parse::ParsedWindow&, uint64_t anchor,
                                                                    uint64_t head, const host::EditorCommand&)>;
// A command whose local selection [s, e) lies in the paragraph item: typing and deleting kept
// inside the markup, line breaks as "<br>" or a new "<p>" in a table cell, the rest through
// `run_block`; checked by check_html_integrity except a "<br>" in an HTML block and a deletion
// with nothing to delete.
host::EditResult<host::EditPlan> html_item_command(const parse::ParsedWindow& window, uint64_t anchor, uint64_t head,
                                                   uint64_t s, uint64_t e, const html_table::SemanticCell& item,
                                                   const host::EditorCommand& command, const BlockCommand& run_block);

}  // namespace kova::commands
