// Commands over a selection the primary view cannot serve from its own window, run as session
// actions: replace or delete the selection ("kova-global-"), delete across a window edge
// ("boundary-"), turn the selection into a block ("global-block-"), insert a footnote or a
// table of contents ("toolbar-"). Each is one transaction; the continuation mounts the window
// around the selection after it.
//
//   host.run_cross_window_command(anchor, head, cmd::InsertText{"x"});   // caret at min + 1
//
// The editing command functions that compute the edits sit behind CommandFunctions; the
// built-in one does plain-text deletes, formats and fences, and refuses what it cannot know.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document_host/document_host.h"

namespace kova::host {

using framework::CancelToken;
using session_calls::SessionContext;

struct CommandEdit {
  std::vector<Replacement> edits;
  Selection after;
};

inline constexpr const char* kCrossWindowUnsupported = "此跨窗口结构命令需要宿主提供完整可编辑结构；选区已保留。";
inline constexpr const char* kStructureInsertOutside = "跨窗口选区的结构插入尚不可用；原文已保留";
inline constexpr const char* kStructureInsertInside = "当前容器内的结构插入尚不可用；原文已保留";
inline constexpr const char* kStructureInsertInCell = "表格单元格内不能插入脚注或目录";
inline constexpr const char* kConversionBudget = "选区超过块转换预算；原文已保留";
inline constexpr const char* kFormatBudget = "跨窗口选区超过 4 MiB 处理预算";
inline constexpr const char* kClipboardBudget = "复制内容超过 64 MiB 剪贴板预算；原文已保留";
inline constexpr const char* kStructureIndexIncomplete = "文档结构尚未完整索引；原文已保留";
inline constexpr uint64_t kFormatLimit = 4194304;
inline constexpr uint64_t kClipboardLimit = 67108864;

// The editing command functions the host's session actions call; every one runs in a
// background task against one revision.
class CommandFunctions {
 public:
  virtual ~CommandFunctions() = default;
  // A delete (forward or backward) on a window built over the structure index.
  virtual EditResult<CommandEdit> delete_in_window(const session_window::SessionWindow& window, Selection selection,
                                                   bool forward, bool semantic);
  // `command` on `window` re-projected for the operation `label`, over `selection`: what the
  // editor's own command gives there (edits, a template update, the selection after). The
  // built-in form knows the two deletes only and removes plain bytes.
  virtual EditResult<keyboard_session::WindowEdit> apply_command(const session_window::SessionWindow& window,
                                                                 std::string_view label,
                                                                 const EditorCommand& command, Selection selection);
  // Variants 16 (code block), 17 (math block) and 19 (diagram) over [min, max).
  virtual EditResult<CommandEdit> convert_selection(const SessionContext& ctx, const CancelToken& token,
                                                    uint64_t revision, const EditorCommand& command, uint64_t anchor,
                                                    uint64_t head, bool semantic);
  // An inline format kind over the selection; 255 clears. No edits: nothing to change.
  virtual EditResult<CommandEdit> format_across_windows(const SessionContext& ctx, const CancelToken& token,
                                                        uint64_t revision, uint64_t anchor, uint64_t head,
                                                        uint8_t kind);
  // 0 footnote, 1 table of contents.
  virtual EditResult<CommandEdit> update_toc_and_footnotes(const SessionContext& ctx, const CancelToken& token,
                                                           uint64_t revision, uint64_t anchor, uint64_t head,
                                                           uint8_t kind, const std::string& line_ending);
  // Where `update_toc_and_footnotes` of `kind` inserts at a bare caret (document offset) in the
  // parsed window, so no word is cut; the built-in form keeps the caret.
  virtual uint64_t structure_insert_point(const parse::ParsedWindow& window, uint64_t caret, uint8_t kind);
  // The Markdown (and, for a rich copy, HTML) text of [start, end).
  virtual EditResult<CopiedText> copy_window_selection(const SessionContext& ctx, uint64_t revision, uint64_t start,
                                                       uint64_t end, bool markdown_syntax, const CancelToken& token);
};

CommandFunctions& default_command_functions();

// The next character boundary before (forward false) or after `local` in `text`, a CR LF pair
// counting as one.
uint64_t character_step(std::string_view text, uint64_t local, bool forward);

// Background parts: commit one transaction, then build the window at the head of `after`.
EditResult<WindowEdit> commit_and_build(const SessionContext& ctx, const CancelToken& token, EditGroup edit);
// A host-made transaction with prefix `prefix` (operation id and history group alike).
EditGroup host_transaction(const SessionContext& ctx, std::string_view prefix, uint64_t revision,
                             std::vector<Replacement> edits, Selection before, Selection after);

}  // namespace kova::host
