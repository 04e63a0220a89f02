// Keys in code blocks, quotes, headings, details and after a closing image, pressed in a real
// workspace window: the document as the session holds it afterwards, and where the caret went.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "document_host/document_host.h"
#include "document_host/session_calls.h"
#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "shortcuts/shortcut_registry.h"
#include "temp_dir.h"
#include "editing/key_bindings.h"
#include "pane_view/pane_widget.h"
#include "editor_window_fixture.h"
#include "framework/element.h"

namespace kova::workspace {
namespace {

class CodeKeysWindowTest : public test::EditorWindowFixture {
 protected:
  void SetUp() override {
    EditorWindowFixture::SetUp();
    use_settings({{"defaultCodeBlockLanguage", "python"}, {"codeBlockIndent", "spaces-4"}});
  }

  uint64_t head(Workspace* ws) { return editor(ws)->record().projection.head; }
  // A left click on the lowest pixels of the editor's last line (a view in a pane has no margin
  // of its own below it).
  void click_on_last_line(Workspace* ws) {
    auto* view = editor(ws);
    view->ensure_layout();
    const auto& r = view->record();
    ASSERT_TRUE(r.bounds);
    const QPointF at(r.bounds->x + 4, r.bounds->y + r.content_height - 2);
    ASSERT_LT(at.y(), view->height());
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(type, at, view->mapToGlobal(at), Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(view, &e);
    }
    settle();
  }
};

TEST_F(CodeKeysWindowTest, KeysEditCodeBlocksQuotesAndHeadings) {
  struct Case {
    const char* text;
    uint64_t anchor, head;
    const char* keys;
    const char* want;
    uint64_t caret;
  };
  const Case cases[] = {
      // The third backtick at a line start: a block in the default language, caret on its empty line.
      {"x\n\ny\n", 3, 3, "type:```", "x\n\n```python\n\n```\ny\n", 13},
      {"> ```\n> a\n> ```\n", 9, 9, "enter", "> ```\n> a\n> \n> ```\n", 12},
      {"```\na\nb\n```\n", 4, 7, "tab", "```\n    a\n    b\n```\n", 15},
      {"```\n    a\n  b\n```\n", 4, 13, "shift-tab", "```\na\nb\n```\n", 7},
      {"```\n\n```\n\nb\n", 4, 4, "backspace", "\n\nb\n", 0},
      {"## a\nb\n", 0, 6, "ctrl-=", "# a\n# b\n", 7},
      {"## a\nb\n", 0, 6, "ctrl--", "### a\nb\n", 7},
      // Enter in a summary edits nothing and puts the caret at the start of the body.
      {"<details>\n<summary>s</summary>\n\nbody\n\n</details>\n", 20, 20, "enter",
       "<details>\n<summary>s</summary>\n\nbody\n\n</details>\n", 32},
  };
  for (const Case& c : cases) {
    auto* ws = window_with(c.text, c.anchor, c.head);
    keys(ws, c.keys);
    EXPECT_EQ(text(ws), c.want) << c.keys << " on " << c.text;
    EXPECT_EQ(head(ws), c.caret) << c.keys << " on " << c.text;
    close_all();
  }
}

// Two blank lines below a lone image: the caret reaches the document's end by Ctrl+End or by a
// click on the last line, and Backspace there takes the image away as a whole.
TEST_F(CodeKeysWindowTest, BackspaceAtTheEndBelowALoneImageRemovesIt) {
  const std::string doc = "a\n\n![i](p.png)\n\n";
  for (const bool click : {false, true}) {
    auto* ws = window_with(doc, 0, 0);
    if (click)
      click_on_last_line(ws);
    else
      keys(ws, "ctrl-end");
    EXPECT_EQ(head(ws), doc.size()) << (click ? "click" : "ctrl-end");
    keys(ws, "backspace");
    EXPECT_EQ(text(ws), "a\n\n\n\n") << (click ? "click" : "ctrl-end");
    close_all();
  }
}

}  // namespace
}  // namespace kova::workspace

namespace kova::workspace {
namespace {

// A click on the pane's blank area below the document keeps the keyboard in the document and
// puts the caret on the last line, beside the click: the next key types there.
TEST_F(CodeKeysWindowTest, AClickBelowTheDocumentKeepsTypingInIt) {
  auto* ws = window_with("a\n", 0, 0);
  auto* view = editor(ws);
  QWidget* pane = view->parentWidget();
  while (pane && !qobject_cast<window_panes::PaneWidget*>(pane)) pane = pane->parentWidget();
  ASSERT_TRUE(pane);
  const QPoint below(pane->width() / 2, pane->height() - 20);
  ASSERT_GT(view->mapFrom(pane, below).y(), view->height());  // below the view, in the pane
  QWidget* target = pane->childAt(below);
  if (!target) target = pane;
  const QPoint local = target->mapFrom(pane, below);
  ws->setFocus();
  for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, local, target->mapToGlobal(local), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
  }
  settle();
  EXPECT_EQ(QApplication::focusWidget(), view);
  keys(ws, "type:Z");
  EXPECT_EQ(text(ws), "aZ\n");
}

// A click on the empty toolbar row above the document leaves the keyboard in the document.
TEST_F(CodeKeysWindowTest, AClickOnTheEmptyToolbarRowKeepsTypingInTheDocument) {
  auto* ws = window_with("a\n", 1, 1);
  auto* view = editor(ws);
  auto* row = qobject_cast<QWidget*>(framework::find_element(ws, "toolbar-row").object);
  ASSERT_TRUE(row && row->isVisible());
  view->setFocus();
  settle();
  // The row takes no focus: the window system gives a click's focus to its nearest ancestor
  // that takes focus on a click, the workspace.
  QWidget* taker = row;
  while (taker && !(taker->focusPolicy() & Qt::ClickFocus)) taker = taker->parentWidget();
  ASSERT_EQ(taker, ws);
  taker->setFocus(Qt::MouseFocusReason);
  settle();
  EXPECT_EQ(QApplication::focusWidget(), view);
  keys(ws, "type:Z");
  EXPECT_EQ(text(ws), "aZ\n");
}

}  // namespace
}  // namespace kova::workspace
