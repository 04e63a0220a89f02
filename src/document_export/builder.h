// The Markdown walk that fills an `ExportBuilder`: one pass over the parser's events of one text
// (the document body, or a details body at a greater depth), under the export's budgets.
//
//   model::ExportBuilder b(deadline, notes, definitions);
//   if (auto e = model::build_export_tree(b, body, 0)) return e;
//   if (auto e = b.flush_paragraph()) return e;   // the last paragraph is the caller's to close
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "document_export/export_texts.h"
#include "document_export/model.h"

namespace kova::document_export::model {

inline constexpr uint64_t kBuildEventLimit = 500000;
inline constexpr size_t kScriptMarkLimit = 16384;
inline constexpr size_t kTableColumns = 64;
inline constexpr uint64_t kTableRows = 2048;

// The walk's refusals: each text is its key's "zh-CN" text, kept for records and logs.
inline constexpr export_texts::KeyedText kBuildDetailsTooDeep{"Details 嵌套超过导出预算。", "export.failure.detailsDepth"};
inline constexpr export_texts::KeyedText kBuildTooManyEvents{"导出解析事件超过预算。", "export.failure.events"};
inline constexpr export_texts::KeyedText kTooManyColumns{"表格超过 64 列。", "export.failure.tableColumns"};
inline constexpr export_texts::KeyedText kTooManyRows{"表格超过 2048 行。", "export.failure.tableRows"};
inline constexpr export_texts::KeyedText kTextRunTooLong{"单段连续文本超过导出解析预算。", "export.failure.textRun"};
// A table of the HTML page (a raw one included) beyond the rows or columns it may have.
inline constexpr export_texts::KeyedText kHtmlTableOverBudget{"表格超过导出预算（2048 行／64 列）。", "export.failure.htmlTable"};

std::optional<std::string> build_export_tree(ExportBuilder& builder, std::string_view text, int depth);

}  // namespace kova::document_export::model
