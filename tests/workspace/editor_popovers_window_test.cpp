// The link and table-size popovers in a window with the launch key bindings, driven by keys and
// clicks as a person uses them, and the document as the session holds it afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "editor_window_fixture.h"
#include "framework/overlay.h"
#include "i18n/interface_texts.h"
#include "workspace/workspace.h"

using namespace kova;

namespace {

class EditorPopoversWindowTest : public test::EditorWindowFixture {
 protected:
  void SetUp() override {
    EditorWindowFixture::SetUp();
    i18n::set_interface_language("en-US");
  }
  void TearDown() override {
    i18n::set_interface_language("zh-CN");
    EditorWindowFixture::TearDown();
  }
  workspace::EditorPopover* popover(workspace::Workspace* ws) {
    return ws->popovers_record().editor_popover ? ws->popovers_record().editor_popover->popover.data() : nullptr;
  }
  // Keys to whatever has the focus in the window.
  void keys_to_focus(workspace::Workspace* ws, const std::string& keys) {
    test::press(ws->window(), keys);
    settle();
  }
  void type_to_focus(workspace::Workspace* ws, const QString& text) {
    test::type_text(QApplication::focusWidget() ? QApplication::focusWidget() : ws->window(), text);
    settle();
  }
  std::string body_after_undo(workspace::Workspace* ws) {
    keys(ws, "ctrl-z");
    return text(ws);
  }
};

// Over a selection the address field has the keyboard: the selection is the link's text.
TEST_F(EditorPopoversWindowTest, ASelectedWordCtrlKAnAddressAndEnterLinkIt) {
  auto* ws = window_with("one word two\n", 4, 8);
  keys_to_focus(ws, "ctrl-k");
  ASSERT_TRUE(popover(ws));
  EXPECT_EQ(popover(ws)->link_text_field()->field().text(), "word");
  EXPECT_TRUE(popover(ws)->url_field()->hasFocus());
  type_to_focus(ws, "https://example.org");
  keys_to_focus(ws, "enter");
  EXPECT_FALSE(popover(ws));
  EXPECT_EQ(text(ws), "one [word](https://example.org) two\n");
  EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(editor(ws)));
  // One undo step takes the whole link back.
  EXPECT_EQ(body_after_undo(ws), "one word two\n");
}

TEST_F(EditorPopoversWindowTest, ShiftHomeCtrlKAnAddressAndEnterLinkTheLine) {
  auto* ws = window_with("First line.\n\nSecond\n", 19, 19);
  keys_to_focus(ws, "shift-home ctrl-k");
  ASSERT_TRUE(popover(ws));
  EXPECT_EQ(popover(ws)->link_text_field()->field().text(), "Second");
  type_to_focus(ws, "https://example.org/x");
  keys_to_focus(ws, "enter");
  EXPECT_FALSE(popover(ws));
  EXPECT_EQ(text(ws), "First line.\n\n[Second](https://example.org/x)\n");
}

// Without a selection the link's text comes first.
TEST_F(EditorPopoversWindowTest, CtrlKAtACaretFocusesTheText) {
  auto* ws = window_with("one word two\n", 4, 4);
  keys_to_focus(ws, "ctrl-k");
  ASSERT_TRUE(popover(ws));
  EXPECT_TRUE(popover(ws)->link_text_field()->hasFocus());
  keys_to_focus(ws, "tab");
  EXPECT_TRUE(popover(ws)->url_field()->hasFocus());
}

// Ctrl+K over a selection inside or over one link edits that link: its address has the
// keyboard, its text and the blanks beside it stay; a selection across formatting is one link.
TEST_F(EditorPopoversWindowTest, CtrlKOverASelectionInALinkEditsThatLink) {
  const std::string link = "See [old](https://old.example) now.\n";
  const std::string bold = "Some **bold** text here.\n";
  struct Case {
    const char* name;
    std::string text;
    uint64_t anchor, head;
    std::string label;
    std::string want;
  } cases[] = {
      {"part of its text", link, 5, 7, "old", "See [old](https://new.example) now.\n"},
      {"its text and the blank before it", link, 3, 8, "old", "See [old](https://new.example) now.\n"},
      {"its text backwards", link, 8, 5, "old", "See [old](https://new.example) now.\n"},
      {"a caret inside it", link, 6, 6, "old", "See [old](https://new.example) now.\n"},
      {"text across bold", bold, 0, 18, "Some bold text", "[Some **bold** text](https://new.example) here.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* ws = window_with(c.text, c.anchor, c.head);
    keys_to_focus(ws, "ctrl-k");
    ASSERT_TRUE(popover(ws));
    EXPECT_EQ(popover(ws)->link_text_field()->field().text(), c.label);
    EXPECT_TRUE(popover(ws)->url_field()->hasFocus());
    type_to_focus(ws, "https://new.example");
    keys_to_focus(ws, "enter");
    EXPECT_FALSE(popover(ws));
    EXPECT_EQ(text(ws), c.want);
    EXPECT_EQ(body_after_undo(ws), c.text);
    close_all();
  }
}

TEST_F(EditorPopoversWindowTest, AnEmptyAddressIsRefusedInRedAndNothingChanges) {
  auto* ws = window_with("one word two\n", 4, 8);
  keys_to_focus(ws, "ctrl-k");
  ASSERT_TRUE(popover(ws));
  keys_to_focus(ws, "enter");
  ASSERT_TRUE(popover(ws));  // refused: it stays
  EXPECT_TRUE(popover(ws)->error());
  EXPECT_TRUE(popover(ws)->url_field()->field().style().invalid);
  EXPECT_EQ(text(ws), "one word two\n");
}

TEST_F(EditorPopoversWindowTest, RemoveTakesTheLinkAwayKeepingItsText) {
  auto* ws = window_with("see [site](https://a.example) now\n", 6, 6);
  keys_to_focus(ws, "ctrl-k");
  ASSERT_TRUE(popover(ws));
  EXPECT_EQ(popover(ws)->url_field()->field().text(), "https://a.example");
  ASSERT_TRUE(test::click_element(ws->window(), "link-remove"));
  settle();
  EXPECT_FALSE(popover(ws));
  EXPECT_EQ(text(ws), "see site now\n");
}

TEST_F(EditorPopoversWindowTest, CtrlShiftTThenRightDownEnterInsertsFourRowsOfFiveColumns) {
  auto* ws = window_with("intro\n", 5);
  keys_to_focus(ws, "ctrl-shift-t");
  ASSERT_TRUE(popover(ws));
  EXPECT_EQ(popover(ws)->kind(), workspace::PopoverKind::Table);
  keys_to_focus(ws, "right down enter");
  EXPECT_FALSE(popover(ws));
  const std::string t = text(ws);
  // A header, its delimiter row and four rows, five cells each (six pipes a line).
  EXPECT_NE(t.find("| --- | --- | --- | --- | --- |"), std::string::npos) << t;
  EXPECT_EQ(t.find("| --- | --- | --- | --- | --- | --- |"), std::string::npos) << t;
  EXPECT_EQ(std::count(t.begin(), t.end(), '|'), (4 + 2) * 6) << t;
}

TEST_F(EditorPopoversWindowTest, AClickOnASizeCellInsertsThatSize) {
  auto* ws = window_with("intro\n", 5);
  keys_to_focus(ws, "ctrl-shift-t");
  ASSERT_TRUE(test::click_element(ws->window(), "table-size", 15));  // row 2, column 3
  settle();
  EXPECT_FALSE(popover(ws));
  const std::string t = text(ws);
  EXPECT_NE(t.find("| --- | --- | --- |"), std::string::npos) << t;
  EXPECT_EQ(t.find("| --- | --- | --- | --- |"), std::string::npos) << t;
  EXPECT_EQ(std::count(t.begin(), t.end(), '|'), (2 + 2) * 4) << t;
}

TEST_F(EditorPopoversWindowTest, EscapeClosesEitherPopoverWithTheCaretBackInTheDocument) {
  auto* ws = window_with("intro\n", 5);
  for (const char* open : {"ctrl-k", "ctrl-shift-t"}) {
    keys_to_focus(ws, open);
    ASSERT_TRUE(popover(ws)) << open;
    keys_to_focus(ws, "escape");
    EXPECT_FALSE(popover(ws)) << open;
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(editor(ws))) << open;
  }
  EXPECT_EQ(text(ws), "intro\n");
}

// Letters typed right after Ctrl+Shift+T are the document's: the size grid closes and they land
// at the caret. Once the user pressed inside the grid it keeps the keyboard.
TEST_F(EditorPopoversWindowTest, LettersAfterCtrlShiftTReachTheDocumentUnlessTheGridWasPressed) {
  struct Case {
    const char* name;
    bool press_first;
    const char* want;
  } cases[] = {
      {"typed at once", false, "introabc\n"},
      {"after a press in the grid", true, "intro\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* ws = window_with("intro\n", 5);
    keys_to_focus(ws, "ctrl-shift-t");
    ASSERT_TRUE(popover(ws));
    if (c.press_first) {
      QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), popover(ws)->mapToGlobal(QPointF(2, 2)),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(popover(ws), &press);
      settle();
    }
    type_to_focus(ws, "abc");
    EXPECT_EQ(popover(ws) != nullptr, c.press_first);
    EXPECT_EQ(text(ws), c.want);
    if (!c.press_first) EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(editor(ws)));
    close_all();
  }
}

TEST_F(EditorPopoversWindowTest, ShortcutsReplaceTheShownPopoverAndTheTableActionReplacesALinkOne) {
  auto* ws = window_with("intro\n", 2);
  keys_to_focus(ws, "ctrl-shift-t");
  auto* first = popover(ws);
  ASSERT_TRUE(first);
  const QPointer<QWidget> first_alive(first);
  keys_to_focus(ws, "ctrl-shift-t");  // from a key, not a toolbar click: a new one
  ASSERT_TRUE(popover(ws));
  EXPECT_FALSE(first_alive);
  keys_to_focus(ws, "ctrl-k");  // the Link key in the table popover: the link popover
  ASSERT_TRUE(popover(ws));
  EXPECT_EQ(popover(ws)->kind(), workspace::PopoverKind::Link);
  // The Table action (the menu's) while the link popover shows.
  ws->show_editor_popover(true, std::nullopt);
  settle();
  ASSERT_TRUE(popover(ws));
  EXPECT_EQ(popover(ws)->kind(), workspace::PopoverKind::Table);
  // The replaced ones are gone from the screen (deleted on the next turn of the loop).
  size_t shown = 0;
  for (auto* p : ws->window()->findChildren<workspace::EditorPopover*>()) shown += p->isVisible();
  EXPECT_EQ(shown, 1u);
}

TEST_F(EditorPopoversWindowTest, ClicksInsideThePopoverNeverReachTheEditor) {
  auto* ws = window_with("one word two\n", 4, 8);
  keys_to_focus(ws, "ctrl-k");
  ASSERT_TRUE(popover(ws));
  const auto before = editor(ws)->projection().head;
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
    QWidget* p = popover(ws);
    const QPoint at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, p->mapToGlobal(at), button, button, Qt::NoModifier);
    QApplication::sendEvent(p, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, p->mapToGlobal(at), button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(p, &release);
    settle();
    ASSERT_TRUE(popover(ws));
  }
  EXPECT_EQ(editor(ws)->projection().head, before);
  // A press on the editor outside it dismisses it.
  const QPoint in_editor(5, editor(ws)->height() - 5);
  QMouseEvent press(QEvent::MouseButtonPress, in_editor, editor(ws)->mapToGlobal(in_editor), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(editor(ws), &press);
  QMouseEvent release(QEvent::MouseButtonRelease, in_editor, editor(ws)->mapToGlobal(in_editor), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(editor(ws), &release);
  settle();
  EXPECT_FALSE(popover(ws));
}

TEST_F(EditorPopoversWindowTest, TheLinkPopoverOpensAtTheCaret) {
  auto* ws = window_with("one word two\n", 4, 8);
  keys_to_focus(ws, "ctrl-k");
  ASSERT_TRUE(popover(ws));
  const auto& a = popover(ws)->anchor();
  EXPECT_EQ(a.variant, editor_popovers::PopoverAnchor::Variant::Fixed);
  EXPECT_NE(a.bounds.topLeft(), QPointF(24, 110));
  const QRect box = popover(ws)->frame()->box_geometry();
  EXPECT_TRUE(box.top() >= a.bounds.bottom() + 6 - 1 || box.bottom() <= a.bounds.top() - 6 + 1) << box.y();
}

TEST_F(EditorPopoversWindowTest, TheHostRemovesOnlyAnExistingLinkAndRefusesAStaleContext) {
  auto* ws = window_with("one word two\n", 4, 8);
  host::DocumentHost& host = *ws->tabs_record().tabs.at(0).host;
  auto fresh = host.link_at_selection();
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->existing);
  EXPECT_EQ(fresh->label, "word");
  EXPECT_FALSE(host.apply_link_edit(*fresh, std::nullopt));  // nothing to remove
  // The selection moved since the context was read: Stale, nothing written.
  editor(ws)->set_selection_from_host(0, 3);
  settle();
  auto stale = host.apply_link_edit(*fresh, host::LinkEdit{"word", "https://example.org"});
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), EditWindowError::stale());
  EXPECT_EQ(text(ws), "one word two\n");
}

}  // namespace
