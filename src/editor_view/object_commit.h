// The object editor's rules as functions of the window model: which object an offset or a press
// opens, what opening captures (the draft, the wrapper around its inner text, a table cell's
// object, an image's properties), and the plan a confirm writes back, by kind and by place.
//
//   auto opened = object_editor::open_draft(model, 4, 9, ObjectKind::InlineMath, {}, "zh-CN", false);
//   if (!opened) report(opened.error());          // a refusal: nothing opens
//   else if (*opened) edit((*opened)->draft.draft_text);
//   auto plan = object_editor::plan_commit(model, **opened, {edited, true, ...});
//   if (!plan) keep_editing(plan.error());        // the editor stays open with the text
//
// Offsets are window offsets unless named document offsets; plans carry document offsets.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "document_host/projection.h"
#include "document_host/records.h"
#include "editing/object_draft.h"
#include "objects/image_properties.h"
#include "objects/object_kind.h"
#include "objects/widgets.h"
#include "tables/inline_html.h"

namespace kova::object_editor {

inline constexpr const char* kReferencePending = "引用目标仍在准备，暂不能编辑目标属性";
inline constexpr const char* kHistoryRefused = "请先确认或取消对象草稿，再操作文档历史";
inline constexpr const char* kNewFormulaRefused = "请输入非空单行公式";
inline constexpr const char* kCommentCloseRefused = "注释内容不能包含 -->";
inline constexpr const char* kBlockFenceRefused = "公式内容不能包含块围栏";
inline constexpr const char* kDraftBudget = "对象草稿超过当前窗口预算；请在源码窗口中继续编辑";

enum class ParagraphSide : uint8_t { None, Before, After };

// A confirm or cancel asked for while input was pending, or through an inline editor's keys.
struct FinishRequest {
  bool confirm = true;
  bool caret_after = true;
  bool operator==(const FinishRequest&) const = default;
};

// The inline formula editor and the comment editor sit in their paragraph; the block kinds 0, 7,
// 8, 9 and 10 between the blocks; the others float.
bool inline_in_document(ObjectKind kind);
bool block_in_document(ObjectKind kind);
// The object's name in the title line ("Front Matter" and "HTML" are fixed texts), and the
// title itself ("edit_object" with the name).
std::string object_name(ObjectKind kind, const std::optional<InlineObject>& cell_object, std::string_view language);
std::string title(ObjectKind kind, const std::optional<InlineObject>& cell_object, std::string_view language);

// What an opening captured.
struct Opened {
  ObjectDraft draft;
  std::optional<ObjectSourceParts> attributes;    // the wrapper around the inner text
  std::optional<html_table::InlineNode> cell_object;  // an inline object of a table cell
  std::optional<ImageProperties> image;           // the image form's properties
  bool image_inline = true;                       // the markup style of the image form
  std::string code_language;                      // a diagram's fence line, without its fence
};

// The object the offset opens when asked without a kind (a click, the caret entering one): an
// inline comment, a table cell's formula, then the first node holding it that is a Mermaid code
// block, an inline formula or a display formula. Window offsets; whether it came from step 2 or 3
// (the nested caret is then placed relative to the object).
struct Found {
  uint64_t start = 0, end = 0;
  ObjectKind kind = ObjectKind::InlineComment;
};
std::optional<Found> object_at(const parse::ParsedWindow& window, uint64_t offset);
// A double click's object: a table cell's object, then the first event that names one (a Mermaid
// fence, a link, an image, inline or display math, HTML with "<img", a comment, front matter).
std::optional<Found> double_click_object(const parse::ParsedWindow& window, uint64_t offset);

// Opening [start, end) as `kind`: Context for a reference target still being prepared, Busy when
// `busy`, Range for a range off the text; none when nothing opens (no comment there, a code block).
host::EditResult<std::optional<Opened>> open_draft(const host::WindowModel& window, uint64_t start, uint64_t end,
                                                   ObjectKind kind, const std::optional<std::string>& initial,
                                                   std::string_view language, bool busy);

// The image form's five fields written as the object's new text (the draft's text when nothing
// changed), an HTML image tag escaped for a pipe cell when it changed there.
host::EditResult<std::string> image_text(const host::WindowModel& window, const Opened& opened,
                                         const std::array<std::string, 5>& fields);

struct CommitInput {
  std::string edited;  // the nested editor's text (or the image form's)
  bool confirm = true;
  std::optional<FinishRequest> finish;
  ParagraphSide side = ParagraphSide::None;
  host::Selection selection;  // the view's, kept on cancel
};
// The plan of a confirm or cancel: by kind, the caret of inline objects, the paragraph beside a
// block, then the HTML integrity check.
host::EditResult<host::EditPlan> plan_commit(const host::WindowModel& window, const Opened& opened,
                                             const CommitInput& input);

// The sizes the layout and the editors use (Settings: zoom z, base font F px, line height L).
struct Metrics {
  float zoom = 1, font_size = 16, line_height = 1.6f;
};
// The height the layout reserves under an in-document block editor; `preview_key` while a
// preview render key is held. Kinds 7 and 10 take `areas` (source + preview heights).
float reserved_height(ObjectKind kind, std::string_view text, const Metrics& m, bool preview_key,
                      std::optional<std::pair<float, float>> areas);
// The source area's height of a formula (7) or diagram (10), and the preview area's from the
// wanted height (none: nothing rendered yet) for a viewport h high.
enum class PreviewState : uint8_t { None, Rendering, Rendered, Failed };
std::pair<float, float> preview_areas(ObjectKind kind, std::string_view text, float viewport, float zoom,
                                      PreviewState state, float image_height);

}  // namespace kova::object_editor
