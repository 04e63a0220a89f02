// Buttons clicked with the pointer leave the keyboard with the document: each button of the
// toolbar, the status cluster, the title bar and the tab strip is clicked, then letters are typed
// to whatever holds the keyboard and must reach the text. A click on a popup opener opens the
// popup with the keys; Escape gives them back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "drivers.h"
#include "editor_window_fixture.h"
#include "editor_view/kova_mark.h"
#include "workspace/editor_mode.h"

namespace kova::workspace {
namespace {

class ButtonKeysWindowTest : public test::EditorWindowFixture {
 protected:
  void flush() {
    settle();
    foreground().advance(framework::Millis(50));
    settle();
  }
  Workspace* shown_window(uint8_t mode) {
    auto* ws = window_with("Alpha one.\n\nBravo two.\n", 0);
    QWidget* win = ws->window();
    win->resize(1280, 820);
    win->show();
    win->activateWindow();
    ws->frame_record().pane_bounds = QRect(0, 80, 1280, 700);
    ws->redraw();
    flush();
    ws->editor_modes().set_editor_mode(mode);
    flush();
    return ws;
  }
  // Types into the widget holding the keyboard.
  void type(const QString& letters) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus) << "no widget holds the keyboard";
    test::type_text(focus, letters);
    flush();
  }
};

TEST_F(ButtonKeysWindowTest, AClickedButtonLeavesTheKeysWithTheDocument) {
  struct Case {
    const char* id;
    size_t index;
    uint8_t mode;        // the editor mode before the click
    int clicks;          // a toggle clicked twice comes back to where it was
    bool closes_popup;   // the click opened a popup that holds the keys until Escape
  } cases[] = {
      {"mode-semantic", 0, 2, 1, false},  // split: the source pane had the keys
      {"mode-source", 0, 0, 1, false},
      {"mode-split", 0, 0, 1, false},
      {"mode-semantic", 0, 1, 1, false},
      {"bold", 0, 0, 1, false},
      {"status-trigger", 0, 0, 1, true},
      {"status-trigger", 1, 0, 1, true},
      {"status-edit-lock", 0, 0, 2, false},
      {"chrome-sidebar", 0, 0, 2, false},
      {"chrome-theme", 0, 0, 2, false},
      {"tab", 0, 0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.index) + " from mode " + std::to_string(c.mode));
    auto* ws = shown_window(c.mode);
    QWidget* win = ws->window();
    QWidget* view = ws->keyboard_view(0);
    ASSERT_TRUE(view);
    view->setFocus();
    flush();
    for (int i = 0; i < c.clicks; ++i) {
      ASSERT_TRUE(test::click_element(win, c.id, c.index));
      flush();
    }
    if (c.closes_popup) {
      ASSERT_TRUE(QApplication::focusWidget());
      test::press(QApplication::focusWidget(), "escape");
      flush();
    }
    QWidget* focus = QApplication::focusWidget();
    EXPECT_EQ(focus, ws->keyboard_view(0)) << (focus ? focus->metaObject()->className() : "none") << " "
                                           << (focus ? framework::element_id(focus) : std::string());
    type("XYZ");
    EXPECT_NE(text(ws).find("XYZ"), std::string::npos) << text(ws);
    close_all();
  }
}

// Split view, a click in the source pane's text, then the Semantic button: the view that shows
// the document afterwards was carried out of the hidden pane, and the keyboard goes with it
// instead of onto the window's first tab stop (the title bar's Minimise).
TEST_F(ButtonKeysWindowTest, TheSemanticButtonAfterAClickInTheSourcePaneKeepsTheKeys) {
  auto* ws = shown_window(2);
  QWidget* win = ws->window();
  editor_view::KovaMark* source = nullptr;
  for (auto* v : win->findChildren<editor_view::KovaMark*>())
    if (v->isVisible() && v->editor_mode() == 0) source = v;  // 0: shows the source
  ASSERT_TRUE(source);
  // A click: the press makes the pane's view the edited one, and Qt gives it the keyboard.
  const QPointF at(source->width() / 2.0, 8);
  for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, at, source->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(source, &e);
  }
  source->setFocus(Qt::MouseFocusReason);
  flush();
  ASSERT_EQ(ws->keyboard_view(0), source);
  type("qzb");
  ASSERT_NE(text(ws).find("qzb"), std::string::npos) << text(ws);
  ASSERT_TRUE(test::click_element(win, "mode-semantic"));
  flush();
  QWidget* focus = QApplication::focusWidget();
  ASSERT_TRUE(focus);
  EXPECT_EQ(focus, ws->keyboard_view(0)) << focus->metaObject()->className() << " " << framework::element_id(focus);
  EXPECT_TRUE(focus->isVisible());
  test::press(focus, "ctrl-home");
  type("XYZ");
  EXPECT_EQ(text(ws).substr(0, 3), "XYZ") << text(ws);
  close_all();
}

}  // namespace
}  // namespace kova::workspace
