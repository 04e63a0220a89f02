// The close and delete questions: their texts, what each answer means, a question asked while
// a prompt shows, and a window that closes under its prompt.
#include <gtest/gtest.h>

#include "prompt_fixture.h"

using namespace kova;
using dialogs::CloseChoice;
using dialogs::CloseQuestion;
using dialogs::DeleteChoice;

namespace {

class QuestionsTest : public test::PromptFixture {};

TEST(DeleteMessage, NamesTheEntryAndTheFirstSixUnsavedDocuments) {
  // One more than the six names that are listed, which makes the closing count "And 1 more".
  const std::vector<std::string> seven = {"a.md", "b.md", "c.md", "d.md", "e.md", "f.md", "g.md"};
  // The name shown is the last part of the path, with either kind of slash. "C:\\n" is the path
  // C:\n, so the name is n. The literals are split after \x9C where "archive" follows, because its
  // a would be read as another hex digit; the p of "plan.md" needs no split.
  struct Case {
    const char* lang;
    std::string display;
    std::vector<std::string> names;
    std::string expected;
  } cases[] = {
      {"en-US",
       "C:\\notes\\archive",
       {},
       "Permanently delete \xE2\x80\x9C"
       "archive\xE2\x80\x9D? This action cannot be undone."},
      {"en-US",
       "/home/u/notes/plan.md",
       {},
       "Permanently delete \xE2\x80\x9Cplan.md\xE2\x80\x9D? This action cannot be undone."},
      {"en-US",
       "archive",
       {"x.md"},
       "Permanently delete \xE2\x80\x9C"
       "archive\xE2\x80\x9D? This action cannot be undone.\n\n"
       "The following document has unsaved changes\nx.md"},
      {"en-US", "C:\\n", seven,
       "Permanently delete \xE2\x80\x9Cn\xE2\x80\x9D? This action cannot be undone.\n\n"
       "The following 7 documents have unsaved changes\na.md\nb.md\nc.md\nd.md\ne.md\nf.md\nAnd 1 more"},
      {"zh-CN", "C:\\n", seven,
       "确定要永久删除“n”吗？此操作无法撤销。\n\n以下 7 "
       "个文档有未保存的修改\na.md\nb.md\nc.md\nd.md\ne.md\nf.md\n另有 1 个文档"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dialogs::delete_message(c.display, c.names, c.lang), c.expected) << c.display;
}

TEST(Choices, EachQuestionReadsItsAnswers) {
  // An answer is a button index and nullopt means that none came. An index outside the buttons
  // counts as Cancel. 65536 would turn into 0, and so into Save, if it were cut to 16 bits.
  struct Case {
    CloseQuestion question;
    std::optional<int> answer;
    CloseChoice choice;
  } close_cases[] = {
      {CloseQuestion::UnsavedChanges, 0, CloseChoice::Save},
      {CloseQuestion::UnsavedChanges, 1, CloseChoice::Discard},
      {CloseQuestion::UnsavedChanges, 2, CloseChoice::Cancel},
      {CloseQuestion::UnsavedChanges, 65536, CloseChoice::Cancel},
      {CloseQuestion::UnsavedChanges, std::nullopt, CloseChoice::Cancel},
      // The failed close's button 0 is its Cancel.
      {CloseQuestion::FailedClose, 0, CloseChoice::Cancel},
      {CloseQuestion::FailedClose, 1, CloseChoice::Discard},
      {CloseQuestion::FailedClose, std::nullopt, CloseChoice::Cancel},
  };
  for (const auto& c : close_cases)
    EXPECT_EQ(dialogs::close_choice(c.question, c.answer), c.choice)
        << static_cast<int>(c.question) << " " << c.answer.value_or(-1);
  // The same index means different things: 1 is Cancel when nothing is unsaved but SaveCopies when
  // something is. The has_unsaved flag must therefore come from the question that was asked.
  struct DeleteCase {
    bool has_unsaved;
    std::optional<int> answer;
    DeleteChoice choice;
  } delete_cases[] = {
      {false, 0, DeleteChoice::Delete},           {false, 1, DeleteChoice::Cancel},
      {true, 1, DeleteChoice::SaveCopies},        {true, 2, DeleteChoice::Cancel},
      {true, std::nullopt, DeleteChoice::Cancel},
  };
  for (const auto& c : delete_cases)
    EXPECT_EQ(dialogs::delete_choice(c.has_unsaved, c.answer), c.choice)
        << c.has_unsaved << " " << c.answer.value_or(-1);
}

// Option positions count only options with a value, group by group.
TEST(OptionPositions, SkipOptionsWithoutAValueAndEndAfterTheLastGroup) {
  using dialogs::DialogOption;
  const std::vector<std::vector<DialogOption>> groups{
      {{"a", "1"}, {"-", std::nullopt}, {"b", "2"}},
      {{"c", "3"}},
  };
  // The entry without a value is passed over, so position 1 is "b" and not "-". The count runs on
  // into the next group, which makes "c" position 2, and 3 lies past the end.
  const struct {
    std::size_t position;
    const char* want;
  } cases[] = {{0, "a"}, {1, "b"}, {2, "c"}, {3, nullptr}};
  for (const auto& c : cases) {
    const DialogOption* got = dialogs::option_at_position(groups, c.position);
    if (!c.want)
      EXPECT_EQ(got, nullptr) << c.position;
    else
      EXPECT_TRUE(got && got->label == c.want) << c.position;
  }
  // No groups at all gives null, even for the first position.
  EXPECT_EQ(dialogs::option_at_position({}, 0), nullptr);
}

TEST_F(QuestionsTest, TheBuildersAskWithTheirKindsAndButtons) {
  // The questions are stored as functions so that each is asked inside the loop, after the
  // previous prompt has been removed.
  struct Case {
    const char* name;
    std::function<std::optional<framework::OneShotReceiver<int>>()> ask;
    std::vector<std::string> labels;  // in index order
    bool plain;
  } cases[] = {
      {"unsaved",
       [&] { return dialogs::close_document_prompt(LocalizedMessage::raw("a.md"), false, *window).receiver; },
       {"Save", "Discard", "Cancel"},
       false},
      {"failed close is plain",
       [&] { return dialogs::close_document_prompt(LocalizedMessage::raw("a.md"), true, *window).receiver; },
       {"Cancel", "Discard unsaved changes and close"},
       true},
      {"delete, nothing unsaved",
       [&] { return dialogs::delete_prompt("/n/a.md", {}, *window).receiver; },
       {"Delete", "Cancel"},
       false},
      {"delete with unsaved",
       [&] { return dialogs::delete_prompt("/n", {"a.md"}, *window).receiver; },
       {"Discard Changes and Delete", "Save As and Delete\xE2\x80\xA6", "Cancel"},
       false},
  };
  for (auto& c : cases) {
    // The receiver is kept until the end of the pass, so the prompt is examined while someone
    // still waits for its answer.
    auto rx = c.ask();
    ASSERT_TRUE(rx) << c.name;
    ASSERT_TRUE(view()) << c.name;
    EXPECT_EQ(std::holds_alternative<dialogs::Plain>(view()->kind()), c.plain) << c.name;
    ASSERT_EQ(view()->action_count(), c.labels.size()) << c.name;
    // Hit boxes are looked up by action index, the number an answer carries. This says nothing
    // about where the buttons stand on screen.
    for (std::size_t i = 0; i < c.labels.size(); ++i)
      EXPECT_EQ(view()->hit_boxes().find("confirmation-action", i)->text.toStdString(), c.labels[i])
          << c.name << i;
    // The slot is empty again once the prompt is built.
    EXPECT_FALSE(framework::App::get().global<dialogs::NextPrompt>().kind) << c.name;
    // A window that still shows a prompt refuses the next question, so this one has to go before
    // the loop asks again.
    delete window->prompt_view();
  }
}

TEST_F(QuestionsTest, TheDeleteButtonsStandReversedWithTheDeleteAtTheRight) {
  auto asked = dialogs::delete_prompt("/n", {"a.md"}, *window);
  ASSERT_TRUE(view());
  // Index 0 is the delete and index 2 is Cancel, yet the delete has the larger left edge: the
  // order on screen runs against the index order. The focus starts on Cancel, so the delete is not
  // the button that has it when the prompt opens.
  const auto* del = view()->hit_boxes().find("confirmation-action", 0);
  const auto* cancel = view()->hit_boxes().find("confirmation-action", 2);
  EXPECT_GT(del->rect.left(), cancel->rect.left());
  EXPECT_EQ(view()->focused_action(), 2u);
}

TEST_F(QuestionsTest, AQuestionWhileAPromptShowsIsCancelled) {
  auto first = dialogs::close_document_prompt(LocalizedMessage::raw("a.md"), false, *window);
  ASSERT_TRUE(first.receiver);
  // Remembered so the end of the test can tell that the very same view still shows, and not a
  // replacement.
  QWidget* shown = window->prompt_view();
  auto second = dialogs::close_document_prompt(LocalizedMessage::raw("b.md"), false, *window);
  EXPECT_FALSE(second.receiver);
  // A refused question still reports which one it was. The caller can pass that to close_choice
  // with no answer and gets Cancel.
  EXPECT_EQ(second.question, CloseQuestion::UnsavedChanges);
  auto third = dialogs::delete_prompt("/x", {"y"}, *window);
  EXPECT_FALSE(third.receiver);
  EXPECT_TRUE(third.has_unsaved);
  // A secondary prompt has no fixed Cancel index, so its own dismiss_answer comes back as the
  // fallback when it is refused.
  auto fourth = secondary::open_prompt(secondary::SecondaryPrompt{.dismiss_answer = 7}, *window);
  EXPECT_FALSE(fourth.receiver);
  EXPECT_EQ(fourth.fallback, 7u);
  // The first stays, and nothing is left staged for a later prompt.
  EXPECT_EQ(window->prompt_view(), shown);
  EXPECT_FALSE(framework::App::get().global<dialogs::NextPrompt>().kind);
}

TEST_F(QuestionsTest, AWindowClosingUnderItsPromptGivesNoAnswer) {
  auto asked = dialogs::close_document_prompt(LocalizedMessage::raw("a.md"), false, *window);
  ASSERT_TRUE(asked.receiver);
  // Deleted here while the prompt is open. TearDown copes with this because its pointer is a
  // QPointer and has become null.
  delete window.data();
  // The executors are manual, so work left over from the deletion runs only when it is driven
  // here.
  app.run_until_idle();
  // Ready means settled, not answered: the receiver becomes ready with an empty value, so a
  // waiting caller is released and reads the result as Cancel.
  ASSERT_TRUE(asked.receiver->ready());
  EXPECT_FALSE(asked.receiver->take().has_value());
  EXPECT_EQ(dialogs::close_choice(asked.question, std::nullopt), CloseChoice::Cancel);
}

}  // namespace
