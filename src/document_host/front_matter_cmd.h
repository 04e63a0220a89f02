// The document properties command: a document that does not begin with a front matter block
// gets one at byte 0 (title, dates, tags, status) as one undoable transaction with the caret on
// its title line; a complete block is left alone and the editor is taken to it. An opening
// "---" line whose closing line may lie beyond the first window is refused, never duplicated.
//
//   if (auto r = host.edit_front_matter(); !r) show(r.error());
#pragma once

#include <string>
#include <string_view>

#include "document_host/cross_window.h"

namespace kova::host {

inline constexpr const char* kFrontMatterBeyondWindow =
    "文档属性超出当前语义窗口或边界尚不完整，请在源码模式编辑；原文已保留";
inline constexpr const char* kFrontMatterDateFailed = "无法生成文档属性日期：";

// SQLite's local date (YYYY-MM-DD) from a fresh in-memory database.
EditResult<std::string> local_date();
// The nine lines joined and ended with `eol`; one more `eol` before a non-empty document.
std::string front_matter_block(const std::string& date, const std::string& eol, bool document_empty,
                               std::string_view language);
// The background part: build at byte 0, insert or find the block, commit, build again.
EditResult<WindowEdit> apply_front_matter(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                          Selection selection);

}  // namespace kova::host
