// Saving while an object form floats over the window: Ctrl+S typed in the form reaches the
// window, and the save either writes the file or says why it did not.
#include <gtest/gtest.h>

#include <QApplication>

#include "drivers.h"
#include "editor_view/object_editor.h"
#include "editor_window_fixture.h"
#include "i18n/interface_texts.h"

namespace kova::workspace {
namespace {

class FormSaveWindowTest : public test::EditorWindowFixture {};

TEST_F(FormSaveWindowTest, CtrlSInAFloatingCommentFormWritesOrSaysWhy) {
  auto* ws = window_with("ab <!-- note --> cd\n", 3);
  ws->window_handle()->show();
  QApplication::setActiveWindow(ws->window_handle());
  editor(ws)->edit_object_at_caret(true);
  settle();
  const auto* open = editor(ws)->object_editor();
  ASSERT_NE(open, nullptr);
  ASSERT_EQ(open->kind(), ObjectKind::InlineComment);
  ASSERT_TRUE(open->panel);
  // The form floats over the window, outside the view.
  ASSERT_FALSE(editor(ws)->isAncestorOf(open->panel));
  QWidget* field = QApplication::focusWidget();
  ASSERT_TRUE(field && open->panel->isAncestorOf(field));
  test::type_text(field, "zz");
  settle();
  const std::string path = *ws->tabs_record().tabs.at(0).host->status().path;
  const std::string before = test::read_file(path);
  ws->notices_record().notice_primary.reset();
  ws->notices_record().notice_secondary.reset();
  test::press(field, "ctrl-s");
  for (int i = 0; i < 20; ++i) {
    foreground().advance(framework::Millis(100));
    settle();
  }
  const bool written = test::read_file(path) != before;
  const bool said = ws->notices_record().notice_primary || ws->notices_record().notice_secondary;
  EXPECT_TRUE(written || said) << test::read_file(path);
  if (written) EXPECT_NE(test::read_file(path).find("zz"), std::string::npos);
}

}  // namespace
}  // namespace kova::workspace
