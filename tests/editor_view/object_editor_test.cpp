// The object editor in the view: what opens where, the nested editor's keys, finishing while
// input is pending, the commit as one edit of the host's document, pending input and the titles.
#include <QApplication>
#include <QInputMethodEvent>
#include <QScrollArea>
#include <gtest/gtest.h>

#include "editor_view/object_commit.h"
#include "hand_window.h"
#include "hosted_keys.h"
#include "components/text_field_view.h"

namespace kova::editor_view {
namespace {

using host::KovaMarkEvent;
namespace oe = object_editor;

std::shared_ptr<const host::WindowModel> model_of(const std::string& text, uint64_t from = 0) {
  KovaMark view;
  EXPECT_TRUE(view.install_host_window(hand_window(text, from), 1, true, std::nullopt));
  return view.record().projection.window_model;
}

// The input method commits its pre-edit in one event, as it does when a candidate is chosen.
void commit_preedit(QWidget* widget, const QString& text) {
  QInputMethodEvent done;
  done.setCommitString(text);
  QApplication::sendEvent(widget, &done);
}

struct DraftView {
  KovaMark view;
  std::vector<KovaMarkEvent> events;
  explicit DraftView(std::string text, uint64_t from = 0) {
    view.resize(640, 480);
    view.set_event_sink([this](host::HostedView&, KovaMarkEvent e) { events.push_back(std::move(e)); });
    EXPECT_TRUE(view.install_host_window(hand_window(std::move(text), from), 1, true, std::nullopt));
    view.ensure_layout();
  }
  const host::LocalProjection& p() const { return view.record().projection; }
  KovaMark* nested() const { return view.object_editor() ? view.object_editor()->nested.data() : nullptr; }
  std::string nested_text() const { return *nested()->record().projection.window_model->text; }
  uint64_t nested_caret() const { return nested()->record().projection.head; }
  std::vector<std::string> errors() const {
    std::vector<std::string> out;
    for (const auto& e : events) {
      if (auto* s = std::get_if<host::ev::StatusError>(&e)) out.push_back(s->text);
      if (auto* s = std::get_if<host::ev::StatusText>(&e)) out.push_back(s->text);
    }
    return out;
  }
};

TEST(ObjectEditorFind, ClicksAndTheCaretFindTheirObjects) {
  struct Case {
    const char* text;
    uint64_t offset;
    bool double_click;
    std::optional<ObjectKind> want;
  };
  const Case cases[] = {
      {"```js\nlet a;\n```\n", 7, false, std::nullopt},          // code opens nothing
      {"```mermaid extra\ngraph TD\n```\n", 20, false, ObjectKind::MermaidDiagram},
      {"```Mermaid\ngraph TD\n```\n", 14, false, std::nullopt},  // the word is exact
      {"a $x^2$ b\n", 4, false, ObjectKind::InlineMath},
      {"$$\nx\n$$\n", 3, false, ObjectKind::MathBlock},
      {"a <!-- n --> b\n", 5, false, ObjectKind::InlineComment},
      {"see [a](b.md) x\n", 5, true, ObjectKind::Link},
      {"see ![a](b.png) x\n", 6, true, ObjectKind::Image},
      {"<p><img src=\"a.png\"></p>\n", 5, true, ObjectKind::Image},
      {"plain words\n", 2, true, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto model = model_of(c.text);
    const auto found = c.double_click ? oe::double_click_object(*model->parsed, c.offset)
                                      : oe::object_at(*model->parsed, c.offset);
    ASSERT_EQ(found.has_value(), c.want.has_value()) << c.text;
    if (found) EXPECT_EQ(found->kind, *c.want) << c.text;
  }
}

TEST(ObjectEditorOpen, OpeningCapturesTheObjectWhole) {
  // An image's attribute block is drafted with it; without a closing brace only the image.
  auto model = model_of("x ![a](b.png){width=50%} y\n");
  auto o = oe::open_draft(*model, 2, 13, ObjectKind::Image, {}, "zh-CN", false);
  ASSERT_TRUE(o && *o);
  EXPECT_EQ((*o)->draft.captured_text, "![a](b.png){width=50%}");
  EXPECT_EQ((*o)->image->width, "50%");
  model = model_of("x ![a](b.png){width y\n");
  o = oe::open_draft(*model, 2, 13, ObjectKind::Image, {}, "zh-CN", false);
  ASSERT_TRUE(o && *o);
  EXPECT_EQ((*o)->draft.captured_text, "![a](b.png)");
  // A reference whose target is still being prepared is refused; so is a busy view.
  // (the window's reference range, as the host's parse keeps it while the definition loads)
  model = model_of("see [a][later] x\n");
  auto parsed = std::make_shared<parse::ParsedWindow>(*model->parsed);
  parsed->context.unresolved_links = {{4, 14}};
  auto pending = std::make_shared<host::WindowModel>(*model);
  pending->parsed = parsed;
  o = oe::open_draft(*pending, 4, 14, ObjectKind::Link, {}, "zh-CN", false);
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().detail, "引用目标仍在准备，暂不能编辑目标属性");
  model = model_of("a $x$ b\n");
  o = oe::open_draft(*model, 2, 5, ObjectKind::InlineMath, {}, "zh-CN", true);
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().kind, EditWindowError::Kind::Busy);
  // Classified HTML: a comment over lines, front matter at the document's start.
  model = model_of("<!--\nnote\n-->\n");
  o = oe::open_draft(*model, 0, 13, ObjectKind::HtmlBlock, {}, "zh-CN", false);
  ASSERT_TRUE(o && *o);
  EXPECT_EQ((*o)->draft.kind, ObjectKind::CommentBlock);
  EXPECT_EQ((*o)->draft.draft_text, "note");
  model = model_of("---\ntitle: a\n---\n\ntext\n");
  o = oe::open_draft(*model, 0, 17, ObjectKind::HtmlBlock, {}, "zh-CN", false);
  ASSERT_TRUE(o && *o);
  EXPECT_EQ((*o)->draft.kind, ObjectKind::FrontMatter);
  EXPECT_EQ((*o)->draft.draft_text, "title: a");
  // A one-line comment found exactly there is an inline comment with its own text.
  model = model_of("a <!-- n --> b\n");
  o = oe::open_draft(*model, 2, 12, ObjectKind::HtmlBlock, {}, "zh-CN", false);
  ASSERT_TRUE(o && *o);
  EXPECT_EQ((*o)->draft.kind, ObjectKind::InlineComment);
  EXPECT_EQ((*o)->draft.draft_text, "n");
}

TEST(ObjectEditorTitles, TitlesFollowTheObjectAndTheLanguage) {
  const std::optional<InlineObject> footnote = InlineObject{inline_object::FootnoteRef{"1"}};
  EXPECT_EQ(oe::title(ObjectKind::HtmlBlock, footnote, "zh-CN"), "编辑脚注编号");
  EXPECT_EQ(oe::title(ObjectKind::HtmlBlock, footnote, "en-US"), "Edit footnote number");
  EXPECT_EQ(oe::title(ObjectKind::FrontMatter, std::nullopt, "zh-CN"), "编辑Front Matter");
  EXPECT_EQ(oe::title(ObjectKind::Table, std::nullopt, "ja-JP"), "表のサイズ（行数、列数の順）を編集");
  EXPECT_EQ(oe::title(ObjectKind::Image, std::nullopt, "zh-TW"), "編輯圖片");
  EXPECT_EQ(oe::title(ObjectKind::NewInlineComment, std::nullopt, "en-US"), "Edit Inline comment");
}

TEST(ObjectEditorGeometry, ReservedHeightsAndAreas) {
  // A one-line display formula: 18 + 2 × 19.5 = 57; a diagram of one line 22 + 4 × 19.5 = 100.
  EXPECT_FLOAT_EQ(oe::preview_areas(ObjectKind::MathBlock, "x", 1000, 1, oe::PreviewState::None, 0).first, 57);
  EXPECT_FLOAT_EQ(oe::preview_areas(ObjectKind::MermaidDiagram, "x", 1000, 1, oe::PreviewState::None, 0).first, 100);
  // Forty lines count as sixteen, within min(260, 0.34 h), never below 48.
  std::string forty(39, '\n');
  EXPECT_FLOAT_EQ(oe::preview_areas(ObjectKind::MathBlock, forty, 1000, 1, oe::PreviewState::None, 0).first, 260);
  EXPECT_FLOAT_EQ(oe::preview_areas(ObjectKind::MathBlock, forty, 100, 1, oe::PreviewState::None, 0).first, 48);
  EXPECT_FLOAT_EQ(oe::preview_areas(ObjectKind::MathBlock, "x", 1000, 1, oe::PreviewState::Failed, 0).second, 96);
  // Ten lines of front matter reserve the height of eight, clamped to 220, plus 112.
  const oe::Metrics m{1, 16, 1.75f};
  EXPECT_FLOAT_EQ(oe::reserved_height(ObjectKind::FrontMatter, std::string(9, '\n'), m, false, std::nullopt),
                  1.7f * 14 * 8 + 112);
  const oe::Metrics tall{1, 16, 2.2f};
  EXPECT_FLOAT_EQ(oe::reserved_height(ObjectKind::FrontMatter, std::string(9, '\n'), tall, false, std::nullopt), 332);
  EXPECT_FLOAT_EQ(oe::reserved_height(ObjectKind::FrontMatter, std::string(9, '\n'), tall, true, std::nullopt), 522);
  EXPECT_FLOAT_EQ(oe::reserved_height(ObjectKind::FrontMatter, "a", m, false, std::nullopt), 64 + 112);
}

TEST(ObjectEditorView, RightAndLeftEnterACommentAtItsNearEnd) {
  DraftView v("ab <!-- note --> cd\n");
  v.view.set_selection(3, 3, false);
  v.view.edit_object_at_caret(true);
  ASSERT_NE(v.nested(), nullptr);
  EXPECT_EQ(v.view.object_editor()->kind(), ObjectKind::InlineComment);
  EXPECT_EQ(v.nested_text(), "note");
  EXPECT_EQ(v.nested_caret(), 0u);
  v.view.finish_object_edit(false);
  ASSERT_EQ(v.view.object_editor(), nullptr);
  v.view.set_selection(16, 16, false);
  v.view.edit_object_at_caret(false);
  ASSERT_NE(v.nested(), nullptr);
  EXPECT_EQ(v.nested_caret(), 4u);
  v.view.finish_object_edit(false);
  // With nothing beside the caret it only moves.
  v.view.set_selection(1, 1, false);
  v.view.edit_object_at_caret(true);
  EXPECT_EQ(v.view.object_editor(), nullptr);
  EXPECT_EQ(v.p().head, 2u);
}

// A press on a second comment while the first one's editor is open confirms that edit first; a
// comment after it opens where the confirmed text moved it, one before it where it was. The
// confirmed edit is still on its way, so the caret goes there and the editor follows the host.
TEST(ObjectEditorView, APressAfterAConfirmedCommentOpensAtTheShiftedOffset) {
  struct Case {
    const char* name;
    uint64_t edited;   // the comment whose editor is open
    uint64_t pressed;  // the comment pressed
    uint64_t from, to;  // the comment text's range the typing replaces
    const char* typed;
    uint64_t caret;
  } cases[] = {
      {"after, grown by 3", 3, 19, 3, 3, "XYZ", 22},
      {"after, shrunk by 2", 3, 19, 0, 3, "a", 17},
      {"before, grown", 19, 3, 3, 3, "XYZ", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DraftView v("ab <!-- one --> cd <!-- two --> ef\n");
    ASSERT_TRUE(v.view.open_object_editor_at(c.edited + 5, false));
    ASSERT_NE(v.nested(), nullptr);
    ASSERT_EQ(v.view.object_editor()->kind(), ObjectKind::InlineComment);
    v.nested()->set_selection(c.from, c.to, false);
    kova::test::type_text(v.nested(), c.typed);
    v.view.open_inline_comment_at_press(v.view.identity(), c.pressed);
    EXPECT_EQ(v.view.object_editor(), nullptr);
    EXPECT_EQ(v.p().head, c.caret);
    EXPECT_EQ(v.p().anchor, c.caret);
  }
}

// A diagram's source pane scrolls with its text: after a new last line is typed, that line is
// drawn whole inside the pane, not cut at its bottom.
TEST(ObjectEditorView, TheDiagramSourceKeepsTheTypedLineInView) {
  std::string doc = "Intro\n\n```mermaid\nflowchart TD\n";
  for (int i = 0; i < 6; ++i) doc += "  N" + std::to_string(i) + " --> N" + std::to_string(i + 1) + "\n";
  doc += "```\n\nAfter\n";
  DraftView v(doc);
  v.view.show();
  v.view.open_object_draft(7, doc.find("```\n\nAfter") + 3, ObjectKind::MermaidDiagram);
  ASSERT_NE(v.nested(), nullptr);
  v.view.ensure_layout();
  QApplication::processEvents();
  auto* scroll = v.view.object_editor()->panel->findChild<QScrollArea*>("embed-source-scroll");
  ASSERT_NE(scroll, nullptr);
  KovaMark* n = v.nested();
  n->set_selection(v.nested_text().size(), v.nested_text().size(), false);
  for (const char* line : {"\n", "C --> D[Finished]"}) {
    test::type_text(n, QString::fromUtf8(line));
    v.view.ensure_layout();
    QApplication::processEvents();
  }
  ASSERT_NE(v.nested_text().find("D[Finished]"), std::string::npos);
  const auto caret = n->caret_rectangle();
  ASSERT_TRUE(caret);
  const QRect shown(scroll->viewport()->mapTo(scroll, QPoint(0, 0)), scroll->viewport()->size());
  const QPoint top = n->mapTo(scroll, caret->topLeft().toPoint());
  const QPoint bottom = n->mapTo(scroll, caret->bottomLeft().toPoint());
  EXPECT_TRUE(shown.contains(top) && shown.contains(bottom - QPoint(0, 1)))
      << "pane " << shown.top() << ".." << shown.bottom() << ", line " << top.y() << ".." << bottom.y();
}

TEST(ObjectEditorView, AClickOnCodePlacesTheCaretAndOpensNothing) {
  DraftView v("```js\nlet a;\n```\n");
  EXPECT_FALSE(v.view.open_object_editor_at(8, false));
  v.view.open_object_draft(0, 16, ObjectKind::CodeBlock);
  EXPECT_EQ(v.view.object_editor(), nullptr);
  EXPECT_GE(v.p().head, 6u);
  EXPECT_LE(v.p().head, 13u);
}

TEST(ObjectEditorView, PendingInputAndItsCommit) {
  DraftView v("a $x$ b\n");
  ASSERT_TRUE(v.view.open_object_editor_at(3, true));
  ASSERT_NE(v.nested(), nullptr);
  EXPECT_FALSE(v.view.has_pending_input());  // an open, settled formula is no pending input
  test::compose(v.nested(), "ni");
  EXPECT_TRUE(v.view.has_pending_input());
  // Enter during the composition is held, and runs when the composition ends.
  v.view.request_object_edit_finish(true, true);
  ASSERT_NE(v.view.object_editor(), nullptr);
  commit_preedit(v.nested(), QStringLiteral("y"));
  EXPECT_EQ(v.view.object_editor(), nullptr);
  EXPECT_EQ(*v.p().window_model->text, "a $xy$ b\n");
  EXPECT_EQ(v.p().head, 6u);  // after the formula
  EXPECT_FALSE(v.view.has_pending_input() && v.p().edit_history.empty());

  // commit_pending_input ends the composition and confirms the draft with it.
  DraftView w("a $x$ b\n");
  ASSERT_TRUE(w.view.open_object_editor_at(3, true));
  test::compose(w.nested(), "z");
  auto done = w.view.commit_pending_input();
  ASSERT_TRUE(done) << done.error().detail;
  EXPECT_EQ(w.view.object_editor(), nullptr);
  EXPECT_EQ(*w.p().window_model->text, "a $xz$ b\n");
  EXPECT_EQ(w.p().edit_history.size(), 1u);  // one edit, not yet confirmed by a host
  EXPECT_FALSE(*done);
}

TEST(ObjectEditorView, AnImageFormFieldsPreEditIsPendingAndCommitsWithTheDraft) {
  DraftView v("see ![a](b.png) x\n");
  v.view.open_object_draft(4, 15, ObjectKind::Image);
  ASSERT_NE(v.view.object_editor(), nullptr);
  ASSERT_TRUE(v.view.object_editor()->image_form);
  auto* width = v.view.object_editor()->fields[3].data();
  ASSERT_NE(width, nullptr);
  EXPECT_FALSE(v.view.has_pending_input());
  // The form's five fields count three bytes a character and 128 each in the view's estimate.
  EXPECT_EQ(v.view.object_editor()->form_bytes, 3u * (5 + 1) + 5 * 128);
  width->field().mark_composition(std::nullopt, "50%", std::nullopt);
  EXPECT_TRUE(v.view.has_pending_input());
  auto done = v.view.commit_pending_input();
  ASSERT_TRUE(done) << done.error().detail;
  EXPECT_EQ(v.view.object_editor(), nullptr);
  EXPECT_EQ(*v.p().window_model->text, "see ![a](<b.png>){width=50%} x\n");
  EXPECT_EQ(v.p().edit_history.size(), 1u);

  // Escape in a field cancels the form.
  DraftView w("see ![a](b.png) x\n");
  w.view.open_object_draft(4, 15, ObjectKind::Image);
  ASSERT_NE(w.view.object_editor(), nullptr);
  w.view.object_editor()->fields[1]->field().cancel();
  EXPECT_EQ(w.view.object_editor(), nullptr);
  EXPECT_EQ(*w.p().window_model->text, "see ![a](b.png) x\n");
}

TEST(ObjectEditorView, ARefusedConfirmKeepsEverythingTyped) {
  DraftView v("a  b\n");
  v.view.open_object_draft(2, 2, ObjectKind::NewInlineMath, std::string("x\ny"));
  ASSERT_NE(v.nested(), nullptr);
  v.view.finish_object_edit(true);
  ASSERT_NE(v.view.object_editor(), nullptr);
  EXPECT_EQ(v.nested_text(), "x\ny");
  EXPECT_EQ(*v.p().window_model->text, "a  b\n");
  ASSERT_FALSE(v.errors().empty());
  EXPECT_NE(v.errors().back().find("请输入非空单行公式"), std::string::npos);
}

TEST_F(LaunchKeys, TheFormulaEditorWritesOneUndoableEdit) {
  HostedDoc d(dir, "a $x^2$ b\n", 0);
  ASSERT_TRUE(d.view.open_object_editor_at(4, true));
  KovaMark* nested = d.view.object_editor()->nested;
  ASSERT_NE(nested, nullptr);
  test::type_text(nested, "+1");
  test::press(nested, "enter");
  EXPECT_EQ(d.view.object_editor(), nullptr);
  EXPECT_EQ(d.text(), "a $x^2+1$ b\n");
  test::press(&d.view, "ctrl-z");
  EXPECT_EQ(d.text(), "a $x^2$ b\n");
  // Escape cancels and keeps the text; Left at the start leaves the caret before it.
  ASSERT_TRUE(d.view.open_object_editor_at(4, false));
  nested = d.view.object_editor()->nested;
  test::type_text(nested, "q");
  test::press(nested, "escape");
  EXPECT_EQ(d.view.object_editor(), nullptr);
  EXPECT_EQ(d.text(), "a $x^2$ b\n");
  ASSERT_TRUE(d.view.open_object_editor_at(4, false));
  nested = d.view.object_editor()->nested;
  nested->set_selection(0, 0, false);
  test::press(nested, "left");
  EXPECT_EQ(d.view.object_editor(), nullptr);
  EXPECT_EQ(d.view.record().projection.head, 2u);
}

TEST_F(LaunchKeys, ADisplayFormulaWithTheParagraphAfterIsOneUndo) {
  HostedDoc d(dir, "$$\nx\n$$\n", 0);
  ASSERT_TRUE(d.view.open_object_editor_at(3, true));
  ASSERT_EQ(d.view.object_editor()->kind(), ObjectKind::MathBlock);
  KovaMark* nested = d.view.object_editor()->nested;
  test::type_text(nested, "y");
  ASSERT_TRUE(nested->run_key_action("kova_mark::ParagraphAfter"));
  EXPECT_EQ(d.view.object_editor(), nullptr);
  const std::string after = d.text();
  EXPECT_TRUE(after.starts_with("$$\nxy\n$$\n")) << after;
  EXPECT_GT(after.size(), std::string("$$\nxy\n$$\n").size()) << after;
  test::press(&d.view, "ctrl-z");
  EXPECT_EQ(d.text(), "$$\nx\n$$\n");
}

TEST_F(LaunchKeys, FrontMatterFromItsControlTakesALineAndUndoRestoresIt) {
  const std::string doc = "---\ntitle: a\n---\n\ntext\n";
  HostedDoc d(dir, doc, 20);
  d.view.open_object_draft(0, 17, ObjectKind::HtmlBlock);
  ASSERT_NE(d.view.object_editor(), nullptr);
  ASSERT_EQ(d.view.object_editor()->kind(), ObjectKind::FrontMatter);
  KovaMark* nested = d.view.object_editor()->nested;
  test::press(nested, "ctrl-end enter");
  test::type_text(nested, "note: x");
  ASSERT_TRUE(test::click_element(&d.view, "object-confirm"));
  EXPECT_EQ(d.text(), "---\ntitle: a\nnote: x\n---\n\ntext\n");
  test::press(&d.view, "ctrl-z");
  EXPECT_EQ(d.text(), doc);
}

// A link's source is one line: Enter confirms what was typed, Shift+Enter writes nothing, and
// the editor is one line high and no wider than the view.
TEST_F(LaunchKeys, EnterConfirmsALinkAndNoKeyWritesALineBreakIntoIt) {
  const std::string doc = "see [link](https://example.org/page) x\n";
  struct Case {
    const char* keys;  // after "/more" is typed before the closing parenthesis
    const char* after;
    bool open;         // the editor still open after the keys
  } cases[] = {
      {"enter", "see [link](https://example.org/page/more) x\n", false},
      {"shift-enter", "see [link](https://example.org/page) x\n", true},
  };
  for (const Case& c : cases) {
    HostedDoc d(dir, doc, 0);
    d.view.resize(900, 600);
    d.view.open_object_draft(4, 36, ObjectKind::Link);
    ASSERT_NE(d.view.object_editor(), nullptr) << c.keys;
    KovaMark* nested = d.view.object_editor()->nested;
    ASSERT_NE(nested, nullptr);
    test::press(nested, "end left");
    test::type_text(nested, "/more");
    test::press(nested, c.keys);
    EXPECT_EQ(d.view.object_editor() != nullptr, c.open) << c.keys;
    if (c.open) {
      EXPECT_EQ(*nested->record().projection.window_model->text, "[link](https://example.org/page/more)") << c.keys;
      QWidget* panel = d.view.object_editor()->panel;
      ASSERT_NE(panel, nullptr);
      EXPECT_LT(panel->height(), 200) << c.keys;
      EXPECT_LT(panel->width(), 760) << c.keys;
      test::press(nested, "escape");
    }
    EXPECT_EQ(d.text(), c.after) << c.keys;
  }
}

TEST_F(LaunchKeys, HistoryInsideABlockEditorIsRefused) {
  HostedDoc d(dir, "<!--\nnote\n-->\n", 0);
  d.view.open_object_draft(0, 12, ObjectKind::HtmlBlock);
  ASSERT_NE(d.view.object_editor(), nullptr);
  std::vector<std::string> texts;
  d.view.subscribe([&](const KovaMarkEvent& e) {
    if (auto* s = std::get_if<host::ev::StatusText>(&e)) texts.push_back(s->text);
  });
  test::press(d.view.object_editor()->nested, "ctrl-z");
  ASSERT_NE(d.view.object_editor(), nullptr);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "请先确认或取消对象草稿，再操作文档历史"), texts.end());
}

}  // namespace
}  // namespace kova::editor_view
