// Toolbar commands over a selection that reaches beyond the window a view holds: formats over
// every window the selection crosses, the selection turned into a code, math or diagram block,
// and the checks they share. They run in the host's background task, read the document a window
// or a chunk at a time through the session, never write, and answer document replacements with
// the selection after them (committed by the host as one transaction) or a refusal. A set
// cancel token stops them with Stale at their next check.
//
//   auto bold = toolbar_global::format_across_windows(ctx, token, revision, anchor, head, 0);
//   auto code = toolbar_global::convert_selection(ctx, token, revision, anchor, head,
//                                                 host::cmd::InsertCodeBlock{"cpp"}, true);
//   if (code) commit(code->edits), select(code->after);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document_host/cross_window.h"
#include "document_host/projection.h"

namespace kova::toolbar_global {

using framework::CancelToken;
using host::CommandEdit;
using host::EditResult;
using host::EditStatus;
using host::Replacement;
using session_calls::SessionContext;

// Budgets of the whole-document operations.
inline constexpr uint64_t kSelectionBudget = 4194304;    // bytes of selection, and of replacement weight
inline constexpr uint64_t kReplacementWeight = 40;       // added to each replacement's text length
inline constexpr uint64_t kReplacementCount = 4096;
inline constexpr uint64_t kBlockBudget = 32768;          // one structure block produced or changed
inline constexpr uint64_t kFenceRunBudget = 4095;
inline constexpr uint64_t kScanChunk = 65536;

inline constexpr const char* kWindowNotCovering = "语义窗口没有覆盖完整选区";
inline constexpr const char* kFormatContainer = "跨窗口选区包含尚不能安全格式化的结构容器";
inline constexpr const char* kFormatSelectionBudget = "跨窗口选区超过 4 MiB 处理预算";
inline constexpr const char* kFormatCode = "跨窗口行内代码格式需要完整代码边界";
inline constexpr const char* kFormatBlockBudget = "格式化后的单个结构块超过语义窗口预算";
inline constexpr const char* kFormatPatchBudget = "格式补丁超过跨窗口处理预算";
inline constexpr const char* kConvertSelectionBudget = "选区超过块转换预算；原文已保留";
inline constexpr const char* kConvertBlockBudget = "转换后的块超过语义窗口预算；选区原文已保留";
inline constexpr const char* kFenceBudget = "代码围栏超过预算；选区原文已保留";
inline constexpr const char* kMathFence = "选区包含公式块围栏；原文已保留";

// The window holding document offset `p` at `revision`, read through the session (locate, then
// build) and re-projected for the operation `label`; Context when it does not hold `p`.
EditResult<std::shared_ptr<const host::WindowModel>> window_at(const SessionContext& ctx, const CancelToken& token,
                                                               uint64_t revision, uint64_t p, std::string_view label);

// The prescan: over every window part of [start, end), `all_formatted` becomes false when a part
// with formattable text lacks the kind, and `any_text` true when a part has such text.
EditStatus probe_format_state(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                              uint64_t start, uint64_t end, uint8_t kind, bool& all_formatted, bool& any_text);
// Kind 0..7 applied to or removed from the selection (removed when every part carries it),
// 255 clears every format. No edits: nothing to change, anchor and head as given.
EditResult<CommandEdit> format_across_windows(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                              uint64_t anchor, uint64_t head, uint8_t kind);
// Sorted by start then end (stable); an insertion followed by a replacement at its start becomes
// one replacement, exact empty duplicates go; nothing when two overlap.
std::optional<std::vector<Replacement>> normalize_patches(std::vector<Replacement> patches);

// The fence scanner's state, threaded through every chunk of a block's future content.
struct FenceScan {
  uint64_t run = 0;      // backticks in a row so far
  uint64_t longest = 0;  // longest run seen
  bool dollar = false;   // the previous byte was "$"
  bool math = false;     // "$$" is refused
};
EditStatus scan_fence_markers(FenceScan& scan, std::string_view chunk);
// [from, to) read in chunks of at most kScanChunk bytes, each passed to scan_fence_markers.
EditStatus scan_document_range(const SessionContext& ctx, const CancelToken& token, uint64_t revision, uint64_t from,
                               uint64_t to, FenceScan& scan);
// Whether the text that will stand just before `position` (with `pending` applied, no lower
// than `lower`) ends with a line feed.
EditResult<bool> ends_with_line_feed(const SessionContext& ctx, uint64_t revision, uint64_t lower, uint64_t position,
                                     const std::vector<Replacement>& pending);
// "\r\n" when the byte before the line feed at `first_lf` is a carriage return, else "\n".
std::string_view line_ending_of(std::string_view text, std::optional<uint64_t> first_lf);
// The code, math or diagram block command over the selection; `semantic` flattens the rendered
// selection into literal text first. The new selection is the block's content, in the
// selection's direction.
EditResult<CommandEdit> convert_selection(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                          uint64_t anchor, uint64_t head, host::EditorCommand command,
                                          bool semantic);

// The document bytes [from, to) exactly (the session may widen a read to character boundaries).
EditResult<std::string> read_range(const SessionContext& ctx, uint64_t revision, uint64_t from, uint64_t to);
// Line feeds in the run of CR and LF bytes at the end of `text`.
uint64_t trailing_line_feeds(std::string_view text);

// The host's command functions with these operations (and the table of contents and footnote
// insertion, and the rich copy across windows) in place of its built-in stand-ins.
class ToolbarCommandFunctions : public host::CommandFunctions {
 public:
  EditResult<CommandEdit> convert_selection(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                            const host::EditorCommand& command, uint64_t anchor, uint64_t head,
                                            bool semantic) override;
  EditResult<CommandEdit> format_across_windows(const SessionContext& ctx, const CancelToken& token,
                                                uint64_t revision, uint64_t anchor, uint64_t head,
                                                uint8_t kind) override;
  uint64_t structure_insert_point(const parse::ParsedWindow& window, uint64_t caret, uint8_t kind) override;
  EditResult<CommandEdit> update_toc_and_footnotes(const SessionContext& ctx, const CancelToken& token,
                                                   uint64_t revision, uint64_t anchor, uint64_t head, uint8_t kind,
                                                   const std::string& line_ending) override;
  // clipboard_content::copy_window_selection.
  EditResult<host::CopiedText> copy_window_selection(const SessionContext& ctx, uint64_t revision, uint64_t start,
                                                     uint64_t end, bool markdown_syntax,
                                                     const CancelToken& token) override;
};
host::CommandFunctions& toolbar_command_functions();

}  // namespace kova::toolbar_global
