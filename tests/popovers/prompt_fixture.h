// A window on manual executors and a manual clock, with the prompt builder of start-up.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "app/motion.h"
#include "drivers.h"
#include "framework/app.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "popovers/confirmation.h"
#include "popovers/dialogs.h"

namespace kova::test {

// The application state is set up before the window, and the window is shown before a test starts.
// Tests drive time through app and reach the current prompt through view().
class PromptFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    framework::App::get().start();  // key dispatch
    framework::App::get().set_global<MotionPreference>(MotionPreference{false});
    i18n::set_interface_language("en-US");
    dialogs::install_prompt_builder();
    window = new framework::Window(framework::WindowOptions{.size = QSize(900, 640)});
    window->show();
    QApplication::processEvents();
  }
  void TearDown() override {
    // The QPointer is null if a test has already deleted the window, and deleting null does
    // nothing.
    delete window.data();
    i18n::set_interface_language("");
  }
  void resize(int w, int h) {
    // A widget cannot be resized below its minimum size, so the minimum is lowered first to let
    // tests ask for small windows.
    window->setMinimumSize(10, 10);
    window->resize(w, h);
    QApplication::processEvents();
  }
  // Returns null when the window is gone, no prompt shows or the prompt is of another type. The
  // hit boxes are rebuilt on each call, so positions read from the result match the present
  // layout.
  dialogs::Confirmation* view() {
    auto* v = dynamic_cast<dialogs::Confirmation*>(window ? window->prompt_view() : nullptr);
    if (v) v->rebuild_hit_boxes();
    return v;
  }
  // Lets the closing animation pass and returns the answer, if one came.
  std::optional<int> answer_of(std::optional<framework::OneShotReceiver<int>>& rx, int ms = 200) {
    // The clock is manual, so this moves time on without waiting. An answer is taken out of the
    // receiver, so a caller gets it once.
    app.advance(framework::Millis(ms));
    if (!rx || !rx->ready()) return std::nullopt;
    return rx->take();
  }
  void reduce(bool on) { framework::App::get().set_global<MotionPreference>(MotionPreference{on}); }
  // A press on the backdrop, outside the panel.
  void click_backdrop() {
    // A prompt must be showing, since the view is used without a null check.
    auto* v = view();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), v->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3), v->mapToGlobal(QPointF(3, 3)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(v, &release);
  }

  // Declared before the window pointer; TearDown deletes the window while this is still alive.
  TestApp app;
  QPointer<framework::Window> window;
};

inline framework::PromptRequest request(std::vector<framework::PromptAction> actions,
                                        framework::PromptLevel level = framework::PromptLevel::Info) {
  return framework::PromptRequest{level, "Title", std::string("Message"), std::move(actions)};
}

}  // namespace kova::test
