// The window prompt: one per window in its top layer with the focus, answered once, the focus
// back where it was, and no answer when the window or the view goes first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>

#include "drivers.h"
#include "framework/app.h"
#include "framework/dispatch.h"
#include "framework/prompt.h"
#include "framework/window.h"

using namespace kova;
using framework::PromptHandle;
using framework::PromptRequest;

namespace {

class PromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    framework::set_prompt_builder(
        [this](const PromptRequest& r, PromptHandle h, framework::Window&) -> QWidget* {
          ++built;
          last_title = r.title;
          handle = h;
          if (refuse) return nullptr;
          auto* view = new QWidget();
          view->setFocusPolicy(Qt::StrongFocus);
          framework::on_key_down(
              view,
              [this](const framework::KeyDown& key) {
                view_keys.push_back(key.candidates.front().to_string());
                return true;
              },
              framework::Phase::Capture);
          return view;
        });
    framework::App::get().install_key_dispatch();
    window = new framework::Window(framework::WindowOptions{});
    field = new QLineEdit();
    window->set_root_view(field);
    window->show();
    field->setFocus();
    QApplication::processEvents();
  }
  void TearDown() override {
    delete window.data();
    framework::set_prompt_builder({});
  }
  test::TestApp app;
  QPointer<framework::Window> window;
  QLineEdit* field = nullptr;
  PromptHandle handle;
  int built = 0;
  bool refuse = false;
  std::string last_title;
  std::vector<std::string> view_keys;  // what reached the prompt's view
};

// A prompt the window raised on its own leaves the keyboard where it was: typing goes on there,
// and Tab (or Shift+Tab) enters the prompt, as the next stop after the focused widget, and
// moves on inside it as a Tab there does.
TEST_F(PromptTest, AnUnaskedPromptIsEnteredWithTab) {
  for (const char* tab : {"tab", "shift-tab"}) {
    SCOPED_TRACE(tab);
    field->clear();
    field->setFocus();
    view_keys.clear();
    auto rx = window->prompt(PromptRequest{.title = "Offer", .unasked = true});
    ASSERT_TRUE(rx);
    QWidget* view = window->prompt_view();
    EXPECT_EQ(QApplication::focusWidget(), field);
    test::press(field, "a");
    EXPECT_EQ(field->text(), "a");
    EXPECT_TRUE(view_keys.empty());
    test::press(field, tab);
    EXPECT_EQ(QApplication::focusWidget(), view);
    EXPECT_EQ(view_keys, std::vector<std::string>{tab});
    EXPECT_EQ(field->text(), "a");
    test::press(view, "enter");
    EXPECT_EQ(view_keys, (std::vector<std::string>{tab, "enter"}));
    EXPECT_TRUE(handle.respond(1));
    EXPECT_EQ(QApplication::focusWidget(), field);
  }
}

TEST_F(PromptTest, OnePromptAtATimeAnsweredOnceWithTheFocusRestored) {
  auto rx = window->prompt(PromptRequest{.title = "First"});
  ASSERT_TRUE(rx);
  EXPECT_EQ(last_title, "First");
  ASSERT_TRUE(window->shows_prompt());
  QWidget* view = window->prompt_view();
  // Above everything, filling the window, with the focus.
  EXPECT_EQ(window->overlays().stacked().back(), view);
  EXPECT_EQ(view->geometry(), window->rect());
  EXPECT_EQ(QApplication::focusWidget(), view);
  // A second request is refused while it shows; the builder is not asked.
  EXPECT_FALSE(window->prompt(PromptRequest{.title = "Second"}));
  EXPECT_EQ(built, 1);
  EXPECT_TRUE(handle.respond(3));
  EXPECT_FALSE(handle.respond(4));
  EXPECT_FALSE(window->shows_prompt());
  ASSERT_TRUE(rx->ready());
  EXPECT_EQ(rx->take(), 3);
  EXPECT_EQ(QApplication::focusWidget(), field);
  // The window takes the next question.
  EXPECT_TRUE(window->prompt(PromptRequest{.title = "Third"}));
}

TEST_F(PromptTest, APromptThatGoesUnansweredSendsNothing) {
  struct Case {
    const char* name;
    bool close_window;
  } cases[] = {{"the view is destroyed", false}, {"the window closes", true}};
  for (const auto& c : cases) {
    if (!window) SetUp();
    auto rx = window->prompt(PromptRequest{});
    ASSERT_TRUE(rx) << c.name;
    if (c.close_window) {
      delete window.data();
    } else {
      delete window->prompt_view();
      EXPECT_FALSE(window->shows_prompt()) << c.name;
    }
    ASSERT_TRUE(rx->ready()) << c.name;
    EXPECT_FALSE(rx->take().has_value()) << c.name;
    EXPECT_FALSE(handle.respond(1)) << c.name;
  }
}

TEST_F(PromptTest, ADismissedPromptGoesUnansweredAndGivesTheFocusBack) {
  auto rx = window->prompt(PromptRequest{.title = "First"});
  ASSERT_TRUE(rx);
  QPointer<QWidget> view = window->prompt_view();
  window->dismiss_prompt();
  EXPECT_FALSE(window->shows_prompt());
  EXPECT_EQ(QApplication::focusWidget(), field);
  EXPECT_FALSE(handle.respond(1));
  window->dismiss_prompt();  // nothing shows: nothing happens
  handle = PromptHandle();   // the view's own copy goes with the view
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(view);
  ASSERT_TRUE(rx->ready());
  EXPECT_FALSE(rx->take().has_value());
  EXPECT_TRUE(window->prompt(PromptRequest{.title = "Next"}));
}

TEST_F(PromptTest, WithoutAViewThereIsNoPrompt) {
  refuse = true;
  EXPECT_FALSE(window->prompt(PromptRequest{}));
  EXPECT_FALSE(window->shows_prompt());
  framework::set_prompt_builder({});
  EXPECT_FALSE(window->prompt(PromptRequest{}));
}

}  // namespace

namespace {

// The area under a prompt that holds the keyboard takes no click and no key: the click leaves
// the keyboard on the prompt, the key goes there. An unasked prompt not yet gone to holds nothing.
TEST_F(PromptTest, TheAreaUnderAPromptThatHoldsTheKeyboardTakesNoInput) {
  framework::hold_input_under_prompt(field);
  auto click_field = [this] {
    for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent e(type, QPointF(4, 4), field->mapToGlobal(QPointF(4, 4)), Qt::LeftButton,
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(field, &e);
    }
    QApplication::processEvents();
  };
  struct Case {
    const char* name;
    bool unasked, enter_it, held;
  } cases[] = {
      {"asked", false, false, true},
      {"unasked, not gone to", true, false, false},
      {"unasked, gone to", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    field->clear();
    field->setFocus();
    view_keys.clear();
    auto rx = window->prompt(PromptRequest{.title = "Changed", .unasked = c.unasked});
    ASSERT_TRUE(rx);
    QWidget* view = window->prompt_view();
    if (c.enter_it) view->setFocus();
    click_field();
    test::press(field, "b");
    if (c.held) {
      EXPECT_EQ(field->text(), "");
      EXPECT_EQ(QApplication::focusWidget(), view);
      EXPECT_EQ(view_keys, std::vector<std::string>{"b"});
    } else {
      EXPECT_EQ(field->text(), "b");
      EXPECT_TRUE(view_keys.empty());
    }
    EXPECT_TRUE(handle.respond(0));
    // Answered: the field takes its keys again.
    field->setFocus();
    test::press(field, "c");
    EXPECT_TRUE(field->text().endsWith("c"));
  }
}

}  // namespace
