// The Confirmation view in a window: what escape, enter and the backdrop choose, the focus
// order, the first of two clicks, the answer's timing, keys while closing and re-translation.
#include <gtest/gtest.h>

#include "prompt_fixture.h"

using namespace kova;
using dialogs::Confirmation;
using framework::PromptAction;
using framework::PromptActionKind;
using K = framework::PromptActionKind;
using test::request;

namespace {

class ConfirmationTest : public test::PromptFixture {};

// Answers are indices into the actions as they were passed. In `three` the Cancel action sits at
// 1, so escape gives 1; `no_cancel` has none, so its last action answers, which is index 1 as
// well. Enter uses the focused action, or index 0 when nothing is focused. That is why the delete
// question with unsaved documents, which starts focused on Cancel, answers 2 and the one without
// answers 0.
TEST_F(ConfirmationTest, EscapeEnterAndTheBackdropChooseTheCancelAnswer) {
  const std::vector<PromptAction> three = {{K::Confirm, "Go"}, {K::Cancel, "Stop"}, {K::Other, "More"}};
  const std::vector<PromptAction> no_cancel = {{K::Confirm, "Go"}, {K::Other, "More"}};
  struct Case {
    const char* name;
    dialogs::ConfirmationKind kind;
    std::vector<PromptAction> actions;
    const char* input;  // a key, or "backdrop"
    // Without a value the input must leave the prompt open and the receiver empty.
    std::optional<int> answer;
  } cases[] = {
      {"no actions: escape does nothing", dialogs::Plain{}, {}, "escape", std::nullopt},
      {"no actions: the backdrop does nothing", dialogs::Plain{}, {}, "backdrop", std::nullopt},
      {"no actions: enter's index 0 is rejected", dialogs::Plain{}, {}, "enter", std::nullopt},
      {"escape: the first Cancel action", dialogs::Plain{}, three, "escape", 1},
      {"backdrop: the first Cancel action", dialogs::Plain{}, three, "backdrop", 1},
      {"escape without a Cancel action: the last", dialogs::Plain{}, no_cancel, "escape", 1},
      {"enter with nothing focused: action 0", dialogs::Plain{}, three, "enter", 0},
      {"space with nothing focused: action 0", dialogs::Plain{}, three, "space", 0},
      {"delete without unsaved documents: enter deletes",
       dialogs::Delete{{}, "/n/a.md"},
       {{K::Confirm, "Delete"}, {K::Cancel, "Cancel"}},
       "enter",
       0},
      {"delete with unsaved documents: the focus starts on Cancel",
       dialogs::Delete{{"a.md"}, "/n"},
       {{K::Confirm, "Discard"}, {K::Other, "Save"}, {K::Cancel, "Cancel"}},
       "enter",
       2},
  };
  for (auto& c : cases) {
    auto rx = dialogs::ask(*window, c.kind, request(c.actions, framework::PromptLevel::Warning));
    ASSERT_TRUE(rx) << c.name;
    ASSERT_TRUE(view()) << c.name;
    // Turned into a std::string because comparing two `const char*` would compare addresses, not
    // text.
    if (std::string(c.input) == "backdrop") {
      click_backdrop();
    } else {
      test::press(view(), c.input);
    }
    EXPECT_EQ(answer_of(rx), c.answer) << c.name;
    // The two results go together: an answered prompt is gone from the window, an unanswered one
    // is still shown.
    EXPECT_EQ(window->shows_prompt(), !c.answer.has_value()) << c.name;
    // A case without an answer leaves its prompt open; it is removed here so that the next case
    // asks on a window without one.
    if (window->prompt_view()) delete window->prompt_view();
  }
}

// From no focus, a forward key enters at the first action of the focus order and a backward key at
// the last; both wrap. For three plain actions the order is 0, 1, 2, so "shift-tab", "shift-down"
// goes to 2 and then 1. The two delete actions are walked as 1, 0, so one tab lands on 1 and a
// second on 0.
TEST_F(ConfirmationTest, TheKeysWalkTheFocusOrder) {
  struct Case {
    const char* name;
    dialogs::ConfirmationKind kind;
    std::size_t actions;
    std::vector<const char*> keys;
    // An index into the actions, not a position in the focus order; the two differ for the delete
    // question.
    std::optional<std::size_t> focused;
  } cases[] = {
      {"tab goes to the first", dialogs::Plain{}, 3, {"tab"}, 0},
      {"shift-tab goes to the last", dialogs::Plain{}, 3, {"shift-tab"}, 2},
      {"right and down go on", dialogs::Plain{}, 3, {"right", "down"}, 1},
      {"it wraps", dialogs::Plain{}, 3, {"tab", "tab", "tab", "tab"}, 0},
      {"left from the first wraps to the last", dialogs::Plain{}, 3, {"tab", "left"}, 2},
      {"up goes back: from nothing, the last", dialogs::Plain{}, 3, {"up"}, 2},
      {"up from the first wraps to the last", dialogs::Plain{}, 3, {"tab", "up"}, 2},
      {"down from the last wraps to the first", dialogs::Plain{}, 3, {"shift-tab", "down"}, 0},
      // Shift turns every forward key around; left and up stay backwards.
      {"shift-down goes back: from nothing, the last", dialogs::Plain{}, 3, {"shift-down"}, 2},
      {"shift-right goes back and wraps", dialogs::Plain{}, 3, {"tab", "shift-right"}, 2},
      {"shift-down goes back one", dialogs::Plain{}, 3, {"shift-tab", "shift-down"}, 1},
      {"shift-up still goes back", dialogs::Plain{}, 3, {"tab", "tab", "shift-up"}, 0},
      {"shift-left still goes back", dialogs::Plain{}, 3, {"shift-left"}, 2},
      // The delete dialog's order follows its reversed buttons: Cancel first from the left.
      {"delete: reversed", dialogs::Delete{{}, "a"}, 2, {"tab"}, 1},
      {"delete: reversed, then the delete button", dialogs::Delete{{}, "a"}, 2, {"tab", "tab"}, 0},
      {"delete: shift-tab from nothing, the last of the reversed order", dialogs::Delete{{}, "a"}, 2, {"shift-tab"}, 0},
      {"delete: shift-down goes back too", dialogs::Delete{{}, "a"}, 2, {"tab", "shift-down"}, 0},
      {"one action: every key stays on it", dialogs::Plain{}, 1, {"tab", "shift-down", "up"}, 0},
  };
  for (auto& c : cases) {
    std::vector<PromptAction> actions;
    // The last action is the Cancel one and those before it are Other, so three actions give
    // Other, Other, Cancel and a single action is a lone Cancel.
    for (std::size_t i = 0; i < c.actions; ++i)
      actions.push_back({i + 1 == c.actions ? K::Cancel : K::Other, "A"});
    auto rx = dialogs::ask(*window, c.kind, request(actions));
    ASSERT_TRUE(view()) << c.name;
    // The ring stays hidden until a key moves the focus, even where a kind starts with an action
    // focused.
    EXPECT_FALSE(view()->focus_ring_visible()) << c.name;
    for (const char* k : c.keys) test::press(view(), k);
    EXPECT_EQ(view()->focused_action(), c.focused) << c.name;
    EXPECT_TRUE(view()->focus_ring_visible()) << c.name;
    // Walking the focus must not choose anything, so the prompt is still open after the last key.
    EXPECT_FALSE(view()->closing()) << c.name;
    // Nothing was answered, so the prompt has to be taken away by hand before the next case asks.
    delete window->prompt_view();
  }
}

// The close question (Save, Discard, Cancel) by keys alone: Shift with a forward key goes back
// to Cancel, where it once went on to Save.
TEST_F(ConfirmationTest, TheCloseQuestionAnswersByKeysAlone) {
  struct Case {
    std::vector<const char*> keys;
    // 0 is Save, 1 is Discard and 2 is Cancel. "up", "up", "enter" enters at 2, steps back to 1
    // and answers Discard; "tab", "shift-down", "enter" goes to 0, wraps back to 2 and answers
    // Cancel.
    int answer;
  } cases[] = {
      {{"shift-down", "enter"}, 2},  {{"shift-right", "enter"}, 2}, {{"shift-tab", "space"}, 2},
      {{"tab", "tab", "enter"}, 1},  {{"down", "enter"}, 0},        {{"up", "up", "enter"}, 1},
      {{"tab", "shift-down", "enter"}, 2}, {{"enter"}, 0},          {{"escape"}, 2},
  };
  for (const auto& c : cases) {
    auto asked = dialogs::close_document_prompt(LocalizedMessage::raw("a.md"), false, *window);
    ASSERT_TRUE(view());
    // The cases carry no name, so the pressed keys are collected to identify a failing one.
    std::string keys;
    for (const char* k : c.keys) {
      test::press(view(), k);
      keys += std::string(k) + " ";
    }
    EXPECT_EQ(answer_of(asked.receiver), c.answer) << keys;
    EXPECT_FALSE(window->shows_prompt()) << keys;
    if (window->prompt_view()) delete window->prompt_view();
  }
}

// The dialog takes every key: none reaches the window behind it, moving or not.
TEST_F(ConfirmationTest, EveryKeyStopsAtTheDialog) {
  int reached = 0;
  // Listens on the window behind the dialog. A key the view let through would arrive here and
  // raise the count.
  framework::on_key_down(window, [&](const framework::KeyDown&) {
    ++reached;
    return true;
  });
  auto rx = dialogs::ask(*window, dialogs::Plain{}, request({{K::Confirm, "A"}, {K::Cancel, "B"}}));
  ASSERT_TRUE(view());
  for (const char* key : {"a", "ctrl-s", "f5", "pagedown", "tab", "shift-down"}) test::press(view(), key);
  EXPECT_EQ(reached, 0);
  EXPECT_EQ(view()->focused_action(), 1u);  // tab to the first, shift-down back round to the last
  // Once closing, keys still stop there and change nothing.
  test::press(view(), "escape");
  // Choosing an answer starts the closing phase, during which the view still exists and can
  // receive keys. If it still handled them, the tab below would move the focus from 1 to 0.
  ASSERT_TRUE(view()->closing());
  for (const char* key : {"tab", "enter", "a"}) test::press(view(), key);
  EXPECT_EQ(reached, 0);
  EXPECT_EQ(view()->focused_action(), 1u);
  // The answer is the one escape chose, Cancel at index 1; the enter pressed while closing added
  // nothing.
  EXPECT_EQ(answer_of(rx), 1);
}

// A hovered button fades in over 140 ms in the close question, 150 ms in the others, 90 ms with
// reduced motion; once closing, hovering changes nothing.
TEST_F(ConfirmationTest, HoverFadesRunTheirDurationAndStopOnceClosing) {
  struct Case {
    const char* name;
    dialogs::ConfirmationKind kind;
    bool reduced;
    // The whole length of the fade. The test stops one millisecond short of it and then takes the
    // last step: for 140, the value is below 1 at 139 and exactly 1 at 140.
    int ms;
  } cases[] = {
      {"close question", dialogs::UnsavedChanges{LocalizedMessage::raw("a.md")}, false, 140},
      {"delete", dialogs::Delete{{}, "/n/a.md"}, false, 150},
      {"plain", dialogs::Plain{}, false, 150},
      {"delete, reduced", dialogs::Delete{{}, "/n/a.md"}, true, 90},
  };
  for (auto& c : cases) {
    reduce(c.reduced);
    auto rx = dialogs::ask(*window, c.kind, request({{K::Confirm, "A"}, {K::Cancel, "B"}}));
    ASSERT_TRUE(view()) << c.name;
    ASSERT_TRUE(test::hover_element(view(), "confirmation-action", 0)) << c.name;
    app.advance(framework::Millis(c.ms - 1));
    EXPECT_LT(view()->hover_value(0), 1.0f) << c.name;
    app.advance(framework::Millis(1));
    EXPECT_EQ(view()->hover_value(0), 1.0f) << c.name;
    // The fade belongs to the hovered button alone; its neighbour stays at 0.
    EXPECT_EQ(view()->hover_value(1), 0.0f) << c.name;
    // The click starts the closing phase, so the hover on the other button that follows falls
    // inside it.
    ASSERT_TRUE(test::click_element(view(), "confirmation-action", 0)) << c.name;
    ASSERT_TRUE(view()->closing()) << c.name;
    ASSERT_TRUE(test::hover_element(view(), "confirmation-action", 1)) << c.name;
    // Long enough for a fade, had one started, to rise above 0, yet shorter than the closing
    // animation, which takes 120 ms or 90 ms with reduced motion.
    app.advance(framework::Millis(60));
    if (view()) EXPECT_EQ(view()->hover_value(1), 0.0f) << c.name;
    EXPECT_EQ(answer_of(rx), 0) << c.name;
  }
}

// Clicks and keys race here within one closing phase: action 2 is clicked first and must win over
// the later click on action 0.
TEST_F(ConfirmationTest, OfTwoQuickClicksTheFirstAnswers) {
  auto rx = dialogs::ask(*window, dialogs::Plain{},
                         request({{K::Confirm, "A"}, {K::Other, "B"}, {K::Cancel, "C"}}));
  ASSERT_TRUE(view());
  ASSERT_TRUE(test::click_element(view(), "confirmation-action", 2));
  ASSERT_TRUE(view()->closing());
  // The second click falls into the closing phase; keys and hovering change nothing either.
  ASSERT_TRUE(test::click_element(view(), "confirmation-action", 0));
  test::press(view(), "tab");
  // Clicking a button does not focus it, and the tab came too late to do so, so there is still no
  // focused action.
  EXPECT_FALSE(view()->focused_action().has_value());
  EXPECT_EQ(answer_of(rx), 2);
}

TEST_F(ConfirmationTest, TheAnswerComesAfterTheClosingAnimation) {
  for (bool reduced : {false, true}) {
    reduce(reduced);
    // The length of the closing animation in milliseconds, shorter with reduced motion.
    const int wait = reduced ? 90 : 120;
    auto rx = dialogs::ask(*window, dialogs::Plain{}, request({{K::Confirm, "A"}, {K::Cancel, "B"}}));
    ASSERT_TRUE(view());
    ASSERT_TRUE(test::click_element(view(), "confirmation-action", 0));
    // The second argument is how far the clock moves before the receiver is read. The steps add
    // up: 119 ms brings no answer, and 1 ms more makes it 120 and delivers it.
    EXPECT_FALSE(answer_of(rx, wait - 1).has_value()) << reduced;
    // The prompt counts as shown until the animation ends, although its answer is already chosen.
    EXPECT_TRUE(window->shows_prompt()) << reduced;
    EXPECT_EQ(answer_of(rx, 1), 0) << reduced;
    EXPECT_FALSE(window->shows_prompt()) << reduced;
  }
}

// The built-in kinds take their title and labels from the interface language, so the texts in the
// request do not show for them. The untitled document's name is passed as a message key, not as
// raw text, and can be translated again too.
TEST_F(ConfirmationTest, TheBuiltInQuestionsFollowALanguageChangeAPlainOneKeepsItsTexts) {
  struct Case {
    const char* name;
    dialogs::ConfirmationKind kind;
    bool follows;
  } cases[] = {
      {"unsaved changes", dialogs::UnsavedChanges{LocalizedMessage::make("document.untitled")}, true},
      {"delete", dialogs::Delete{{}, "/n/a.md"}, true},
      {"plain", dialogs::Plain{}, false},
  };
  for (auto& c : cases) {
    // The previous case ended in Chinese. Without this reset the texts noted before the switch
    // would already be Chinese, and no change would be seen.
    i18n::set_interface_language("en-US");
    auto rx = dialogs::ask(*window, c.kind, request({{K::Confirm, "Keep me"}, {K::Cancel, "Cancel me"}}));
    ASSERT_TRUE(view()) << c.name;
    // Reads the text from the painted hit boxes and looks the view up on each call, so the same
    // helper gives the old label before the switch and the new one after the repaint.
    auto label = [&](std::size_t i) {
      return view()->hit_boxes().find("confirmation-action", i)->text.toStdString();
    };
    auto title = [&] { return view()->hit_boxes().find("confirmation-panel")->text.toStdString(); };
    const std::string before_label = label(1), before_title = title();
    i18n::set_interface_language("zh-CN");
    ASSERT_TRUE(view()) << c.name;  // repainted
    EXPECT_EQ(label(1) != before_label, c.follows) << c.name;
    EXPECT_EQ(title() != before_title, c.follows) << c.name;
    if (!c.follows) EXPECT_EQ(label(1), "Cancel me") << c.name;
    delete window->prompt_view();
  }
}

TEST_F(ConfirmationTest, TheUnsavedButtonsStandInOneRowOnlyForChineseInAWideWindow) {
  struct Case {
    const char* lang;
    int width;
    bool stacked;
  } cases[] = {{"zh-CN", 900, false},
               {"zh-TW", 900, false},
               {"zh-CN", 460, true},
               {"en-US", 900, true},
               {"ja-JP", 900, true}};
  for (const auto& c : cases) {
    i18n::set_interface_language(c.lang);
    // The height stays at 640, so the language and the width alone decide between row and stack.
    resize(c.width, 640);
    auto asked = dialogs::close_document_prompt(LocalizedMessage::raw("a.md"), false, *window);
    ASSERT_TRUE(view()) << c.lang;
    EXPECT_EQ(view()->stacked(), c.stacked) << c.lang << " " << c.width;
    const QRectF first = view()->hit_boxes().find("confirmation-action", 0)->rect;
    const QRectF second = view()->hit_boxes().find("confirmation-action", 1)->rect;
    // Checks the painted rectangles as well as the flag: buttons in one row share their top edge,
    // stacked ones do not.
    EXPECT_EQ(first.top() == second.top(), !c.stacked) << c.lang << " " << c.width;
    delete window->prompt_view();
  }
}

TEST_F(ConfirmationTest, ANarrowWindowShrinksThePanelNeverBelowZero) {
  struct Case {
    int width;
    // The window's width less 32, capped at 380: 300 gives 268 and 200 gives 168, while 900 would
    // give 868 and is held at 380.
    double panel;
  } cases[] = {{900, 380}, {300, 268}, {200, 168}};
  for (const auto& c : cases) {
    // The minimum size has to be lowered first, or it could keep the window from becoming as
    // narrow as 200.
    window->setMinimumSize(10, 10);
    resize(c.width, 300);
    auto rx = dialogs::ask(*window, dialogs::Plain{}, request({{K::Cancel, "OK"}}));
    ASSERT_TRUE(view());
    EXPECT_DOUBLE_EQ(view()->panel_rect().width(), c.panel) << c.width;
    // The height keeps the same margin of 32. The lower bound of 0 keeps the limit from turning
    // negative in a window less than 32 high.
    EXPECT_LE(view()->panel_rect().height(), std::max(0, window->height() - 32)) << c.width;
    delete window->prompt_view();
  }
}

TEST_F(ConfirmationTest, QuitAndSettingsStopAtTheDialog) {
  int ran = 0;
  auto& actions = framework::App::get().actions();
  for (const char* name : {"workspace::Quit", "workspace::OpenSettings"}) {
    actions.register_action(name);
    // A global handler is where an action ends up if nothing on the way from the focused view
    // stops it, so the count shows whether the dialog let one through.
    actions.set_global_handler(name, [&](const framework::Action&) {
      ++ran;
      return true;
    });
  }
  auto rx = dialogs::ask(*window, dialogs::Plain{}, request({{K::Cancel, "OK"}}));
  ASSERT_TRUE(view());
  // Dispatched from the dialog's view, as a key pressed there would be, and not from the window
  // behind it.
  for (const char* name : {"workspace::Quit", "workspace::OpenSettings"})
    framework::dispatch_action(view(), framework::Action{name, nullptr});
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(window->shows_prompt());
}

TEST_F(ConfirmationTest, AHeldKeyDoesNothing) {
  auto rx = dialogs::ask(*window, dialogs::Plain{}, request({{K::Confirm, "A"}, {K::Cancel, "B"}}));
  ASSERT_TRUE(view());
  for (const char* key : {"enter", "escape", "tab"}) {
    framework::KeyDown held;
    held.candidates = {framework::Keystroke{.key = key}};
    // The repeat flag is what makes the view ignore these keys. As fresh presses, enter and escape
    // would close the dialog and tab would focus an action.
    held.is_repeat = true;
    view()->on_key_down(held);
  }
  EXPECT_FALSE(view()->closing());
  EXPECT_FALSE(view()->focused_action().has_value());
  EXPECT_FALSE(answer_of(rx).has_value());
}

}  // namespace
