// A chooser opened over a window (parented to it, window-modal, as the system dialogs open): the
// window knows what blocks it, hands its activation on to it, and the choosers find the window
// they serve.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>

#include "drivers.h"
#include "framework/window.h"
#include "platform/dialog_owner.h"

namespace kova::framework {
namespace {

void pump() {
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
}

TEST(BlockingDialog, AChooserOverTheWindowKeepsItsActivation) {
  test::TestApp app;
  Window* w = open_window(WindowOptions{}, [](Window&) { return new QWidget; });
  Window* other = open_window(WindowOptions{}, [](Window&) { return new QWidget; });
  w->activateWindow();
  pump();
  ASSERT_EQ(QApplication::activeWindow(), w);
  EXPECT_EQ(w->blocking_dialog(), nullptr);
  // The chooser serves the window in front.
  EXPECT_EQ(platform::dialog_owner(), w);
  auto* chooser = new QDialog(platform::dialog_owner());
  chooser->open();
  chooser->activateWindow();
  pump();
  EXPECT_EQ(w->blocking_dialog(), chooser);
  EXPECT_EQ(other->blocking_dialog(), nullptr);
  // A chooser asked for from inside the chooser still serves the window.
  EXPECT_EQ(platform::dialog_owner(), w);
  // The user goes to the window: the chooser comes back to the front with the keyboard.
  w->activateWindow();
  pump();
  EXPECT_EQ(QApplication::activeWindow(), chooser);
  // The other window is not blocked and keeps its activation.
  other->activateWindow();
  pump();
  EXPECT_EQ(QApplication::activeWindow(), other);
  chooser->reject();
  pump();
  EXPECT_EQ(w->blocking_dialog(), nullptr);
  w->activateWindow();
  pump();
  EXPECT_EQ(QApplication::activeWindow(), w);
  delete chooser;
  delete other;
  delete w;
}

}  // namespace
}  // namespace kova::framework
