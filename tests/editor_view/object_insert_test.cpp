// New objects at the selection: the refusals that keep the text, the comments written at once
// and opened at the next frame, a display formula chosen from quick insert, and the front matter.
#include <gtest/gtest.h>

#include "editing/comments.h"
#include "editor_view/object_commit.h"
#include "drivers.h"
#include "hand_window.h"
#include "i18n/interface_texts.h"
#include "hosted_keys.h"

namespace kova::editor_view {
namespace {

// Drives the calls that put a new object at the selection and checks the document text, the editor
// opened over the object and the reported errors. HandView holds a view on a hand-made window with
// no host behind it, which suits refusals and edits that stay inside the view. The HostedDoc tests
// go on to the written document: the insertion changes the text first, and only the grab() after
// it, which draws a frame, opens the nested editor. A test must therefore draw before it looks for
// that editor.
struct HandView {
  KovaMark view;
  std::vector<host::KovaMarkEvent> events;
  explicit HandView(std::string text, uint64_t from = 0) {
    view.resize(640, 480);
    view.set_event_sink([this](host::HostedView&, host::KovaMarkEvent e) { events.push_back(std::move(e)); });
    EXPECT_TRUE(view.install_host_window(hand_window(std::move(text), from), 1, true, std::nullopt));
    view.ensure_layout();
  }
  std::string text() const { return *view.record().projection.window_model->text; }
  // Null while no object editor is open, so tests assert on it before reading the nested text.
  KovaMark* nested() const { return view.object_editor() ? view.object_editor()->nested.data() : nullptr; }
};

// Lets a failed assertion print the refusal's own message.
std::string detail(const host::EditStatus& st) { return st ? std::string("ok") : st.error().detail; }

TEST(ObjectInsert, RefusalsKeepTheText) {
  using K = EditWindowError::Kind;
  struct Case {
    const char* text;
    uint64_t anchor, head;
    int op;  // 0 inline formula, 1 comment command, 2 display formula from quick insert
    K kind;
    const char* message;
  };
  const std::string pipe = "| a | b |\n|---|---|\n| c | d |\n";
  // In the fenced text offset 5 lies between "a" and "b", and in the code span offset 4 lies
  // between "b" and "c". The table's last line starts at 20, so 22 is just before "c", and 22 to
  // 26 crosses the bar at 24 into the second cell.
  const Case cases[] = {
      {"```\nab\n```\n", 5, 5, 0, K::Unsupported, "当前代码块内不能插入行内公式；原文已保留"},
      {"a `bc` d\n", 4, 4, 0, K::Unsupported, "当前代码块内不能插入行内公式；原文已保留"},
      {"```\nab\n```\n", 5, 6, 1, K::Unsupported, "当前代码块内不能插入行内注释；原文已保留"},
      {"| a | b |\n|---|---|\n| c | d |\n", 22, 26, 0, K::Unsupported, "请在单个表格单元格内插入行内对象"},
      {"| a | b |\n|---|---|\n| c | d |\n", 22, 22, 2, K::Unsupported, "当前表格单元格内不能插入块级对象；原文已保留"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    HandView v(c.text);
    v.view.set_selection(c.anchor, c.head, false);
    host::EditStatus st;
    if (c.op == 0) st = v.view.insert_inline_math();
    if (c.op == 1) st = v.view.insert_comment_command();
    if (c.op == 2) st = v.view.insert_inline_object(c.anchor, c.head, ObjectKind::NewMathBlock);
    // Must end the test on success, because the next lines read error(), which only a failed
    // status has.
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().kind, c.kind);
    EXPECT_EQ(st.error().detail, c.message);
    EXPECT_EQ(v.text(), c.text);
    EXPECT_EQ(v.view.object_editor(), nullptr);
  }
  (void)pipe;
  // Off the semantic surface neither inserts.
  HandView source("ab\n");
  (void)source.view.set_semantic(false);
  auto st = source.view.insert_inline_math();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().detail, "请先切换到语义编辑区再插入行内公式");
  st = source.view.insert_inline_comment(0, 0, std::nullopt);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().detail, "请先切换到语义编辑区再插入行内注释");
}

// Confirming an empty formula is a refusal, not a cancel: the editor stays open, the document
// keeps its text and the reason arrives as a StatusError event.
TEST(ObjectInsert, AnInlineFormulaOverAnEmptySelectionOpensEmptyAndRefusesAnEmptyConfirm) {
  HandView v("ab cd\n");
  v.view.set_selection(2, 2, false);
  EXPECT_TRUE(v.view.draws_caret());
  ASSERT_TRUE(v.view.insert_inline_math());
  ASSERT_NE(v.nested(), nullptr);
  // The editor over the slot shows the caret; the document's is not drawn beside it.
  EXPECT_FALSE(v.view.draws_caret());
  EXPECT_EQ(v.view.object_editor()->kind(), ObjectKind::NewInlineMath);
  EXPECT_EQ(*v.nested()->record().projection.window_model->text, "");
  v.view.finish_object_edit(true);
  ASSERT_NE(v.view.object_editor(), nullptr);
  EXPECT_EQ(v.text(), "ab cd\n");
  bool refused = false;
  // The sink collects events of different types, so the message is searched for among them instead
  // of being expected at a fixed place.
  for (const auto& e : v.events)
    if (const auto* s = std::get_if<host::ev::StatusError>(&e)) refused |= s->text.find("请输入非空单行公式") != std::string::npos;
  EXPECT_TRUE(refused);
  // The selected text becomes the formula's.
  HandView w("ab cd\n");
  w.view.set_selection(3, 5, false);
  ASSERT_TRUE(w.view.insert_inline_math());
  ASSERT_NE(w.nested(), nullptr);
  EXPECT_EQ(*w.nested()->record().projection.window_model->text, "cd");
}

// A selection on one line becomes an HTML comment, while one that crosses a line break becomes the
// span form. Text that would close the comment early is split: "a-->b" is written as "a-- >b", and
// the nested editor shows that written form.
TEST_F(LaunchKeys, CommentsAreWrittenAtOnceAndOpenAtTheNextFrame) {
  struct Case {
    const char* text;
    uint64_t anchor, head;
    // An empty string is not the same as none: it writes a comment with nothing between its two
    // blanks.
    std::optional<std::string> given;  // none: the comment command over the selection
    std::string want;
    std::string nested;
  };
  // Built with the library's own function, so the case proves which form is chosen and not how the
  // span is spelled.
  const std::string span = comments::comment_html_for_cell("ab\ncd");
  const Case cases[] = {
      {"ab cd\n", 0, 2, std::nullopt, "<!-- ab --> cd\n", "ab"},
      {"ab\ncd\n", 0, 5, std::nullopt, span + "\n", "ab\ncd"},
      {"x y\n", 1, 1, std::string("a-->b"), "x<!-- a-- >b --> y\n", "a-- >b"},
      {"x y\n", 1, 1, std::string(), "x<!--  --> y\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    HostedDoc d(dir, c.text, c.anchor, c.head);
    const auto st = c.given ? d.view.insert_inline_comment(c.anchor, c.head, c.given) : d.view.insert_comment_command();
    ASSERT_TRUE(st) << detail(st);
    EXPECT_EQ(d.text(), c.want);
    // The comment's start holds the caret; the next frame opens its editor with the caret at the end.
    EXPECT_EQ(d.view.object_editor(), nullptr);
    (void)d.view.grab();
    ASSERT_NE(d.view.object_editor(), nullptr);
    EXPECT_EQ(d.view.object_editor()->kind(), ObjectKind::InlineComment);
    KovaMark* n = d.view.object_editor()->nested;
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(*n->record().projection.window_model->text, c.nested);
    EXPECT_EQ(n->record().projection.head, c.nested.size());
  }
}

// The command over no selection writes the placeholder and opens it selected: what is typed
// replaces it, and Ctrl+A in the field selects the field's text again.
TEST_F(LaunchKeys, ANewCommentsPlaceholderIsSelectedAndTypingReplacesIt) {
  HostedDoc d(dir, "x y\n", 1, 1);
  ASSERT_TRUE(d.view.insert_comment_command());
  (void)d.text();
  (void)d.view.grab();
  ASSERT_NE(d.view.object_editor(), nullptr);
  KovaMark* n = d.view.object_editor()->nested;
  ASSERT_NE(n, nullptr);
  // Looked up instead of spelled out, so the test holds in whichever interface language is active.
  const std::string placeholder(i18n::ui_text("comment_insert", i18n::Catalogue::Toolbar));
  ASSERT_FALSE(placeholder.empty());
  EXPECT_EQ(*n->record().projection.window_model->text, placeholder);
  EXPECT_EQ(n->record().projection.anchor, 0u);
  EXPECT_EQ(n->record().projection.head, placeholder.size());
  test::type_text(n, "qz");
  EXPECT_EQ(*n->record().projection.window_model->text, "qz");
  test::press(n, "ctrl-a");
  EXPECT_EQ(n->record().projection.anchor, 0u);
  EXPECT_EQ(n->record().projection.head, 2u);
  test::type_text(n, "w");
  EXPECT_EQ(*n->record().projection.window_model->text, "w");
  d.view.finish_object_edit(true);
  EXPECT_EQ(d.text(), "x<!-- w --> y\n");
}

// Offsets 22 to 23 select the "c" of the last row. The comment's text travels in an attribute of
// the span, so no "<!--" appears in the cell.
TEST_F(LaunchKeys, ACommentInAPipeCellIsItsEscapedSpan) {
  HostedDoc d(dir, "| a | b |\n|---|---|\n| c | d |\n", 22, 23);
  ASSERT_TRUE(d.view.insert_comment_command());
  const std::string text = d.text();
  EXPECT_EQ(text.find("<!--"), std::string::npos);
  EXPECT_NE(text.find("comment-inline"), std::string::npos);
  EXPECT_NE(text.find("data-comment=\"c\""), std::string::npos);
  // Still one table row of two cells under the header.
  const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
  // The search for the line's start begins before the final newline, so last is the bottom row.
  // Two cells need exactly three bars; a line break or a bare bar in the span would change the
  // count.
  EXPECT_EQ(std::count(last.begin(), last.end(), '|'), 3);
}

// The request names NewMathBlock, but the editor that opens reports MathBlock, since by then the
// formula is already part of the text.
TEST_F(LaunchKeys, ADisplayFormulaIsWrittenAndOpensAtTheNextFrame) {
  HostedDoc d(dir, "ab\n\n", 4);
  ASSERT_TRUE(d.view.insert_inline_object(4, 4, ObjectKind::NewMathBlock));
  const std::string written = d.text();
  EXPECT_NE(written.find("$$\n$$"), std::string::npos);
  (void)d.view.grab();
  ASSERT_NE(d.view.object_editor(), nullptr) << written << " caret " << d.view.record().projection.head;
  EXPECT_EQ(d.view.object_editor()->kind(), ObjectKind::MathBlock);
  // A comment from quick insert opens on nothing and writes when confirmed.
  HostedDoc e(dir, "ab\n", 2);
  ASSERT_TRUE(e.view.insert_inline_object(2, 2, ObjectKind::NewInlineComment));
  // No frame and no confirm lie between the call and this check, so the empty comment is already
  // in the document.
  EXPECT_EQ(e.text(), "ab<!--  -->\n");
}

TEST(ObjectInsert, TheFrontMatterOpensWithItsTitleSelected) {
  HandView v("---\ntitle: Hello\ntags: x\n---\n\nbody\n");
  ASSERT_TRUE(v.view.edit_front_matter(true));
  ASSERT_NE(v.nested(), nullptr);
  const auto& np = v.nested()->record().projection;
  const std::string inner = *np.window_model->text;
  ASSERT_TRUE(inner.starts_with("title: Hello"));
  // Offsets count inside the nested text, which leaves out the opening fence: "title: " takes 7
  // bytes and "Hello" ends at 12. min and max keep the check independent of the selection's
  // direction.
  EXPECT_EQ(std::min(np.anchor, np.head), 7u);
  EXPECT_EQ(std::max(np.anchor, np.head), 12u);

  HandView w("---\ntags: x\n---\n\nbody\n");
  ASSERT_TRUE(w.view.edit_front_matter(true));
  ASSERT_NE(w.nested(), nullptr);
  const auto& wp = w.nested()->record().projection;
  // Without a title there is nothing to select, so the caret waits at the end of the properties.
  EXPECT_EQ(wp.head, wp.window_model->text->size());
  EXPECT_EQ(wp.anchor, wp.head);

  // The text starts with a fence, but the window is given the start 100, so it is refused by range
  // although it looks like front matter.
  HandView later("---\ntitle: a\n---\n", 100);
  auto st = later.view.edit_front_matter(true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind, EditWindowError::Kind::Range);
  EXPECT_EQ(later.view.object_editor(), nullptr);

  HandView none("body\n");
  st = none.view.edit_front_matter(false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind, EditWindowError::Kind::Context);
  EXPECT_EQ(st.error().detail, "文档属性未完整载入；原文已保留");
}

}  // namespace
}  // namespace kova::editor_view
