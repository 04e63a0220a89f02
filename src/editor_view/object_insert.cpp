// New objects entering the window: an inline formula or comment over the selection, an object
// chosen from quick insert or a menu, and the front matter opened for editing. Each checks its
// target first (the semantic surface, no code, one table cell, whole HTML markup); a refusal
// leaves the text as it was.
#include <QApplication>

#include "common/syntax.h"
#include "editing/comments.h"
#include "editing/html_guards.h"
#include "editing/quick_insert.h"
#include "editor_view/kova_mark.h"
#include "i18n/interface_texts.h"
#include "kova_mark/table_inline.h"
#include "objects/link_display.h"

namespace kova::editor_view {

using host::EditStatus;

namespace {

constexpr const char* kMathNeedsSemantic = "请先切换到语义编辑区再插入行内公式";
constexpr const char* kCommentNeedsSemantic = "请先切换到语义编辑区再插入行内注释";
constexpr const char* kMathInCode = "当前代码块内不能插入行内公式；原文已保留";
constexpr const char* kCommentInCode = "当前代码块内不能插入行内注释；原文已保留";
constexpr const char* kBlockInCell = "当前表格单元格内不能插入块级对象；原文已保留";
constexpr const char* kFrontMatterMissing = "文档属性未完整载入；原文已保留";

// The range starts inside a code block or an inline code span.
bool starts_in_code(const parse::ParsedWindow& w, uint64_t s) {
  // A block's end is exclusive: for a block from 10 to 20, a start at 20 is already outside it.
  for (const auto& n : w.nodes)
    if (n.kind == "code" && n.start <= s && s < n.end) return true;
  // Here both ends count: with content from 5 to 9, a caret at 9 is still within the span.
  for (const auto& m : w.marks)
    if (m.format == InlineFormat::Code && m.content_start <= s && s <= m.content_end) return true;
  return false;
}

// Within one cell of a pipe table or a semantic HTML table that holds the start and reaches the end.
bool in_one_cell(const parse::ParsedWindow& w, uint64_t s, uint64_t e) {
  if (table_inline::range_in_cell(w, s, e)) return true;
  // The cell's content end may equal the range's end, so a caret in an empty cell qualifies too. A
  // range that reaches into a second cell matches none.
  for (const auto& table : w.html_grids)
    for (const auto& cell : table.cells)
      if (cell.content_start <= s && e <= cell.content_end) return true;
  return false;
}

// The search resumes after the inserted text, so a replacement that contains the searched string
// is not replaced again. `from` must not be empty, since an empty string is found at every
// position and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

// True while input is being composed, the pointer is active, the host holds or owes an answer, or
// an object is already open. The insertions that commit or open an object from given offsets ask
// this first, so they do not cut into an edit under way.
bool KovaMark::busy_for_objects() const {
  const auto& p = r_.projection;
  return r_.composition.has_value() || p.marked || p.pointer_active || host_holds() || p.awaiting_host.has_value() ||
         object_editor_ != nullptr || p.object_draft_open;
}

// The head may lie before the anchor after a backward selection, so the two are ordered first:
// anchor 1009 and head 1004 are passed on as 1004 and 1009. The result counts from the window's
// start, as the parsed window's ranges do.
host::EditResult<std::pair<uint64_t, uint64_t>> KovaMark::selection_in_window() const {
  const auto& p = r_.projection;
  if (!p.window_model) return EditWindowError::detached();
  return inline_commands::window_local_range(*p.window_model->text, p.window_model->identity.window_start,
                                             std::min(p.anchor, p.head), std::max(p.anchor, p.head));
}

// Makes no edit itself: it checks the selection and hands the range to open_object_draft. An empty
// return therefore means the checks passed, not that a formula is in the text.
EditStatus KovaMark::insert_inline_math() {
  const auto& p = r_.projection;
  if (p.read_only || !semantic_editing()) return EditWindowError::unsupported(kMathNeedsSemantic);
  // A missing window comes back as an error here, which is why the model can be dereferenced
  // below.
  auto range = selection_in_window();
  if (!range) return range.error();
  const auto [s, e] = *range;
  const parse::ParsedWindow& w = *p.window_model->parsed;
  if (starts_in_code(w, s)) return EditWindowError::unsupported(kMathInCode);
  if (auto st = table_inline::check_object_insertion(w, s, e); !st) return st;
  // The selected text becomes the formula's; a refused opening is reported by the view.
  open_object_draft(s, e, ObjectKind::NewInlineMath);
  return {};
}

// Tests for code before handing over, because insert_inline_comment does not test for it. Passing
// nullopt leaves the choice of text to that method: the selection's, or a placeholder at a bare
// caret.
EditStatus KovaMark::insert_comment_command() {
  const auto& p = r_.projection;
  if (p.status != host::ProjectionStatus::Installed && p.status != host::ProjectionStatus::Editable)
    return EditWindowError::read_only();
  auto range = selection_in_window();
  if (!range) return range.error();
  const auto [s, e] = *range;
  const parse::ParsedWindow& w = *p.window_model->parsed;
  if (starts_in_code(w, s)) return EditWindowError::unsupported(kCommentInCode);
  if (auto st = table_inline::check_object_insertion(w, s, e); !st) return st;
  return insert_inline_comment(s, e, std::nullopt);
}

// Commits the comment to the text first and asks for its editor afterwards, unlike the formula
// path, which opens a draft. An absent `given` and an empty one differ: an empty string makes an
// empty comment, even over a selection.
EditStatus KovaMark::insert_inline_comment(uint64_t start, uint64_t end, std::optional<std::string> given) {
  auto& p = r_.projection;
  if (busy_for_objects()) return EditWindowError::busy();
  if (p.read_only || !semantic_editing()) return EditWindowError::unsupported(kCommentNeedsSemantic);
  const host::WindowModel& model = *p.window_model;
  const parse::ParsedWindow& w = *model.parsed;
  if (auto st = table_inline::check_object_insertion(w, start, end); !st) return st;
  std::string text;
  const bool placeholder = !given && start == end;
  if (given) {
    text = *given;
  } else if (start != end) {
    // The selection's plain text goes into the comment. If it cannot be copied, the call ends here
    // with the text unchanged.
    auto copied = view_tables::copy_selection_rich(w, start, end, false);
    if (!copied) return copied.error();
    text = copied->plain;
  } else {
    text = i18n::ui_text("comment_insert", i18n::Catalogue::Toolbar);
  }
  // A "-->" inside the text would close the comment early and spill the rest into the document, so
  // "a --> b" becomes "a -- > b". This must happen before the markers are put around the text, or
  // the real closing marker would be broken as well.
  replace_all(text, "-->", "-- >");
  std::string source;
  // Three forms of source: in a table cell, an HTML object fitted to the cell; for text on one
  // line, a plain comment such as <!-- note -->; for text with line breaks, the form that
  // comment_html_for_cell builds.
  if (in_one_cell(w, start, end)) {
    auto html = link_display::inline_object_html(InlineObjectKind::Comment, text);
    if (!html) return EditWindowError::range();
    auto placed = table_inline::cell_object_replacement(w, start, end, *html);
    if (!placed) return placed.error();
    source = std::move(*placed);
  } else if (text.find_first_of("\r\n") == std::string::npos) {
    source = "<!-- " + text + " -->";
  } else {
    source = comments::comment_html_for_cell(text);
  }
  // The draft is captured and its commit planned against the same model, and either step can
  // refuse before anything is committed.
  auto draft = ObjectDraft::capture(model, start, end, ObjectKind::InlineComment);
  if (!draft) return EditWindowError::range();
  auto plan = ObjectDraft::plan_commit(*draft, model, source);
  if (!plan) return plan.error();
  const uint64_t at = model.identity.window_start + start;
  // The caret collapses to where the replaced range began, as a document offset: window_start 1000
  // and start 4 give 1004.
  plan->anchor = plan->head = at;
  ++r_.edit_counter;
  if (auto st = commit_object_draft(std::move(*plan), group_label(model.identity, "comment", r_.edit_counter)); !st)
    return st;
  // The new comment opens in its editor at the next frame, the nested caret after its text; a
  // placeholder is selected, so typing replaces it.
  r_.open_object_after_layout = true;
  r_.open_object_selected = placeholder;
  setFocus(Qt::OtherFocusReason);
  update();
  return {};
}

// Sends each kind down its own path: an inline comment and a math block are committed at once,
// while the other kinds, comment blocks included, open as a draft with empty text.
EditStatus KovaMark::insert_inline_object(uint64_t start, uint64_t end, ObjectKind kind) {
  auto& p = r_.projection;
  // The empty string, rather than nullopt, keeps the selection's text and the placeholder out of
  // the comment. The busy check is left to the called method.
  if (kind == ObjectKind::NewInlineComment) return insert_inline_comment(start, end, std::string());
  if (busy_for_objects()) return EditWindowError::busy();
  if (!p.window_model || !p.window_model->parsed) return EditWindowError::detached();
  const host::WindowModel& model = *p.window_model;
  const parse::ParsedWindow& w = *model.parsed;
  if (auto st = table_inline::check_object_insertion(w, start, end); !st) return st;
  if (kind == ObjectKind::NewMathBlock || kind == ObjectKind::NewCommentBlock) {
    if (in_one_cell(w, start, end)) return EditWindowError::unsupported(kBlockInCell);
    // For a comment block this plan serves only as a check: its error is returned, but the plan
    // itself is dropped and the draft opens further down.
    auto plan = quick_insert::insert_object_source(w, start, end, kind);
    if (!plan) return plan.error();
    // The 3 steps over "$$" and its line break. For an edit at 1000 whose text is a line break,
    // "$$", a line break and an empty line, the fence is at 1 and the caret lands at 1004. With
    // several edits or no fence, the planned caret stays.
    if (kind == ObjectKind::NewMathBlock) {
      // The caret goes onto the formula's empty line, so the next frame opens it there.
      if (plan->edits.size() == 1)
        if (const size_t fence = plan->edits.front().text.find("$$"); fence != std::string::npos)
          plan->anchor = plan->head = plan->edits.front().start + fence + 3;
      ++r_.edit_counter;
      if (auto st = commit_object_draft(std::move(*plan), group_label(model.identity, "math", r_.edit_counter)); !st)
        return st;
      r_.open_object_after_layout = false;
      setFocus(Qt::OtherFocusReason);
      update();
      return {};
    }
  }
  open_object_draft(start, end, kind, std::string());
  // open_object_draft returns nothing, so a missing editor is the sign of a refusal. An editor
  // found here is the new one, because busy_for_objects ruled out an earlier one.
  if (!object_editor_) return EditWindowError::busy();
  return {};
}

// Replaces a typed fence with a whole formula block. `start` must be where that fence begins,
// because the place to open is counted from it.
EditStatus KovaMark::insert_typed_formula(uint64_t start, uint64_t end) {
  auto& p = r_.projection;
  if (busy_for_objects()) return EditWindowError::busy();
  if (!p.window_model || !p.window_model->parsed) return EditWindowError::detached();
  const host::WindowModel& model = *p.window_model;
  auto plan = quick_insert::insert_formula_block(*model.parsed, start, end, quick_insert::kTypedFormula);
  if (!plan) return plan.error();
  // The formula takes the line of the typed fence: its empty line follows the opening "$$".
  const uint64_t at = model.identity.window_start + start + 3;
  ++r_.edit_counter;
  if (auto st = commit_object_draft(std::move(*plan), group_label(model.identity, "math", r_.edit_counter)); !st)
    return st;
  // Set only after the commit is accepted, so a refusal leaves no opening behind. With
  // window_start 1000 and start 20 the place is 1023, past "$$" and its line break.
  r_.open_object_at = at;
  r_.open_object_after_layout = false;
  setFocus(Qt::OtherFocusReason);
  update();
  return {};
}

// Opens the front matter as a draft and then sets the selection in the nested editor, so the
// document's own selection is not what moves here.
EditStatus KovaMark::edit_front_matter(bool select_title) {
  const auto& p = r_.projection;
  if (busy_for_objects()) return EditWindowError::busy();
  if (!p.window_model || !p.window_model->parsed) return EditWindowError::detached();
  // Front matter can only stand at the very start of a document, so a window that begins later
  // cannot contain it.
  if (p.window_model->identity.window_start != 0) return EditWindowError::range();
  const auto end = syntax::front_matter_end(*p.window_model->text);
  if (!end) return EditWindowError::context(kFrontMatterMissing);
  open_object_draft(0, *end, ObjectKind::FrontMatter);
  // Both are needed: the selection below is set in the nested view, so an editor without one also
  // counts as a failed opening.
  if (!object_editor_ || !object_editor_->nested) return EditWindowError::busy();
  KovaMark& n = *object_editor_->nested;
  const std::string& text = *n.r_.projection.window_model->text;
  // The 7 is the length of "title: ". For "title: Notes" and a line break, 7 to 12 is selected, so
  // typing replaces the title alone; without a line break the selection runs to the end. Without
  // that first line, the caret goes to the end of the text.
  if (select_title && text.starts_with("title: ")) {
    const size_t stop = text.find_first_of("\r\n", 7);
    n.set_selection(7, stop == std::string::npos ? text.size() : stop, false);
  } else {
    n.select_to_offset(text.size(), false);
  }
  return {};
}

}  // namespace kova::editor_view
