// A rendered selection over several windows turned into the literal text it shows, for a block
// conversion: escapes and character references become their characters, inline code and math
// lose their delimiters, "<br>" becomes a line ending and format markers inside the selection
// go. Formats the selection only partly covers are closed before it (prefix) and reopened after
// it (suffix). Structures that cannot be flattened safely are refused; nothing is written.
//
//   auto f = semantic_global::flatten_selection(ctx, token, revision, start, end);
//   // f->prefix + (text of [f->wide_start, f->wide_end) with f->replacements) + f->suffix
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editing/toolbar_global.h"

namespace kova::semantic_global {

using toolbar_global::EditResult;
using toolbar_global::EditStatus;
using toolbar_global::Replacement;

inline constexpr const char* kContainer = "跨窗口选区包含尚不能安全拆分的结构容器";
inline constexpr const char* kCutEscape = "选区截断了转义或实体字符";
inline constexpr const char* kCodeEdges = "行内代码边界不完整";
inline constexpr const char* kPartialMath = "行内公式的部分选区需要完整公式边界";
inline constexpr const char* kHtml = "选区包含不能安全拆分的 HTML";
inline constexpr const char* kObject = "选区包含需要单独处理的结构对象";
inline constexpr const char* kCutMarker = "选区截断了行内格式标记";
inline constexpr const char* kBoundaryBudget = "语义选区的格式边界超过处理预算";
inline constexpr const char* kPatchBudget = "语义选区的转换补丁超过处理预算";

// One format span met by the selection: its marker texts and document ranges.
struct FormatBoundary {
  std::string open_text, close_text;
  uint64_t open_start = 0, open_end = 0;
  uint64_t inner_start = 0, inner_end = 0;
  uint64_t close_start = 0, close_end = 0;
};

struct SemanticFlattening {
  std::string prefix, suffix;
  std::vector<Replacement> replacements;  // document offsets, in the order produced
  uint64_t wide_start = 0, wide_end = 0;
};

// Adds the replacement's weight (text + 40) to `weight`; Context when the weight passes 4 MiB or
// the list already holds 4096 replacements (the replacement is dropped).
EditStatus push_patch(std::vector<Replacement>& list, uint64_t& weight, Replacement replacement);
// [start, end) with start before end.
EditResult<SemanticFlattening> flatten_selection(const toolbar_global::SessionContext& ctx,
                                                 const toolbar_global::CancelToken& token, uint64_t revision,
                                                 uint64_t start, uint64_t end);

}  // namespace kova::semantic_global
