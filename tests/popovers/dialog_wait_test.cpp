/*
 * Checks how the one-shot channels of a dialog turn into a single choice handed to a callback. A
 * manual executor stands in for the UI thread, so callbacks run when a test calls `run_until_idle`
 * and not at the moment of sending. The tests pass receivers to a wait function, then answer, drop
 * or keep the senders, run the executor and look at what the callback recorded. The returned wait
 * owns the receivers and must be kept in a variable: dropping or cancelling it closes them and
 * silences the callback. A missing channel or a sender gone without answering yields the
 * cancelling choice or the given default.
 */
#include "popovers/dialog_wait.h"

#include <gtest/gtest.h>

#include <string>

namespace kova::dialogs {
namespace {

using framework::OneShotReceiver;
using framework::OneShotSender;

// What the dialog does with its sender.
enum class Act { Answer, Drop, Keep };

// Describes one channel of a case. `act` has no effect when the channel is not present, and
// `value` counts only for Answer.
struct ChannelPlan {
  bool present;
  Act act;
  int value;
};

struct ChoiceCase {
  const char* name;
  ChannelPlan answer;
  ChannelPlan confirmation;
  std::optional<uint8_t> choice;  // none: still waiting
};

// The answer channel decides whenever it is present: 0 and 1 pass through and other values become
// 2, so 5 gives 2. The confirmation is read only without an answer channel, and there 1 gives 1
// while 0 gives 2, not 0.
TEST(AwaitDialogChoiceTest, ChoiceFromTheChannels) {
  const ChoiceCase cases[] = {
      {"answer 0", {true, Act::Answer, 0}, {false, Act::Keep, 0}, 0},
      {"answer 1", {true, Act::Answer, 1}, {false, Act::Keep, 0}, 1},
      {"another answer", {true, Act::Answer, 5}, {false, Act::Keep, 0}, 2},
      {"closed with its window", {true, Act::Drop, 0}, {false, Act::Keep, 0}, 2},
      {"answer wins over confirmation", {true, Act::Answer, 0}, {true, Act::Answer, 1}, 0},
      {"confirmation ignored while the answer waits", {true, Act::Keep, 0}, {true, Act::Answer, 1}, std::nullopt},
      {"confirmed", {false, Act::Keep, 0}, {true, Act::Answer, 1}, 1},
      {"confirmation 0", {false, Act::Keep, 0}, {true, Act::Answer, 0}, 2},
      {"confirmation dropped", {false, Act::Keep, 0}, {true, Act::Drop, 0}, 2},
      {"no channel", {false, Act::Keep, 0}, {false, Act::Keep, 0}, 2},
      {"still waiting", {true, Act::Keep, 0}, {false, Act::Keep, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    framework::ManualExecutor fg;
    // Optional because a case may lack either channel, and because resetting one is how a sender
    // is dropped.
    std::optional<OneShotSender<int>> answer_tx, confirm_tx;
    std::optional<OneShotReceiver<int>> answer_rx, confirm_rx;
    if (c.answer.present) {
      auto [tx, rx] = framework::oneshot<int>();
      answer_tx = std::move(tx);
      answer_rx = std::move(rx);
    }
    if (c.confirmation.present) {
      auto [tx, rx] = framework::oneshot<int>();
      confirm_tx = std::move(tx);
      confirm_rx = std::move(rx);
    }
    // A list rather than a single value, so that a callback running twice would fail the
    // comparison.
    std::vector<uint8_t> got;
    auto wait = await_dialog_choice(std::move(answer_rx), std::move(confirm_rx), fg,
                                    [&](uint8_t choice) { got.push_back(choice); });
    auto act = [](std::optional<OneShotSender<int>>& tx, const ChannelPlan& plan) {
      if (!tx) return;
      if (plan.act == Act::Answer) {
        EXPECT_TRUE(tx->send(plan.value));
      } else if (plan.act == Act::Drop) {
        tx.reset();
      }
    };
    act(answer_tx, c.answer);
    // Both channels act before the executor runs. In "answer wins over confirmation" the wait
    // therefore finds both values ready and must still take the answer.
    act(confirm_tx, c.confirmation);
    fg.run_until_idle();
    if (c.choice) {
      EXPECT_EQ(got, std::vector<uint8_t>{*c.choice});
    } else {
      EXPECT_TRUE(got.empty());
    }
  }
}

TEST(AwaitDialogChoiceTest, TheEndOfTheWaitClosesTheConfirmationToo) {
  framework::ManualExecutor fg;
  auto [answer_tx, answer_rx] = framework::oneshot<int>();
  auto [confirm_tx, confirm_rx] = framework::oneshot<int>();
  int runs = 0;
  auto wait = await_dialog_choice(std::move(answer_rx), std::move(confirm_rx), fg, [&](uint8_t) { ++runs; });
  // While the wait goes on it holds the confirmation's receiver, even though the answer channel is
  // the one that decides.
  EXPECT_TRUE(confirm_tx.receiver_alive());
  answer_tx.send(1);
  fg.run_until_idle();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(confirm_tx.receiver_alive());
  // With the receiver gone, a late send reports failure instead of being queued.
  EXPECT_FALSE(confirm_tx.send(1));
}

TEST(AwaitDialogChoiceTest, DroppingTheWaitClosesBothChannels) {
  framework::ManualExecutor fg;
  auto [answer_tx, answer_rx] = framework::oneshot<int>();
  auto [confirm_tx, confirm_rx] = framework::oneshot<int>();
  int runs = 0;
  {
    // The wait is destroyed at the end of this block, before anything is sent, and takes both
    // receivers with it.
    auto wait = await_dialog_choice(std::move(answer_rx), std::move(confirm_rx), fg, [&](uint8_t) { ++runs; });
  }
  // A dialog that answers later finds no receiver.
  EXPECT_FALSE(answer_tx.send(0));
  EXPECT_FALSE(confirm_tx.send(1));
  fg.run_until_idle();
  EXPECT_EQ(runs, 0);
}

TEST(AwaitDialogChoiceTest, AnAnswerArrivingAfterTheWaitWasDroppedRunsNothing) {
  framework::ManualExecutor fg;
  auto [tx, rx] = framework::oneshot<int>();
  int runs = 0;
  auto wait = await_dialog_choice(std::move(rx), std::nullopt, fg, [&](uint8_t) { ++runs; });
  tx.send(0);    // the wake-up is posted
  wait.cancel();  // the owner went before the UI thread ran it
  fg.run_until_idle();
  EXPECT_EQ(runs, 0);
}

TEST(SecondaryDialogChoiceTest, AnswerOrDefault) {
  struct Case {
    const char* name;
    bool channel;
    Act act;
    std::string expected;
  };
  const Case cases[] = {
      {"answered", true, Act::Answer, "save"},
      {"closed with its window", true, Act::Drop, "cancel"},
      {"no channel", false, Act::Keep, "cancel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    framework::ManualExecutor fg;
    auto [tx, rx] = framework::oneshot<std::string>();
    std::optional<OneShotReceiver<std::string>> answer;
    // Without a channel the receiver stays behind in `rx` and the wait is given an empty optional.
    if (c.channel) answer = std::move(rx);
    std::vector<std::string> got;
    auto wait = secondary::await_dialog_choice<std::string>(std::move(answer), "cancel", fg,
                                                             [&](std::string a) { got.push_back(std::move(a)); });
    if (c.act == Act::Answer) tx.send("save");
    // The sender is a plain local here, not an optional that can be reset, so closing it stands
    // for the dialog going away.
    if (c.act == Act::Drop) tx.close();
    fg.run_until_idle();
    EXPECT_EQ(got, std::vector<std::string>{c.expected});
  }
}

// The waits of the close, delete and secondary questions: an answer, a dialog gone unanswered,
// and no dialog at all.
TEST(QuestionWaitsTest, EachWaitReadsItsAnswer) {
  struct Case {
    const char* name;
    bool shown;
    Act act;
    // The same number goes to all three waits, which read it differently. 65537 is 65536 + 1: the
    // secondary question takes index 1 with `remember` set, while the close and delete questions
    // know only 0 and 1 and fall back to Cancel.
    int value;
    CloseChoice close;
    DeleteChoice del;  // with unsaved documents
    // The 2 in the unanswered cases is the default index passed to `secondary::await_choice`
    // below.
    std::uint16_t index;
    bool remember;
  } cases[] = {
      {"0", true, Act::Answer, 0, CloseChoice::Save, DeleteChoice::Delete, 0, false},
      {"1", true, Act::Answer, 1, CloseChoice::Discard, DeleteChoice::SaveCopies, 1, false},
      {"65537", true, Act::Answer, 65537, CloseChoice::Cancel, DeleteChoice::Cancel, 1, true},
      {"gone unanswered", true, Act::Drop, 0, CloseChoice::Cancel, DeleteChoice::Cancel, 2, false},
      {"not shown", false, Act::Keep, 0, CloseChoice::Cancel, DeleteChoice::Cancel, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    framework::ManualExecutor fg;
    // Keeps the senders alive until the case acts on them; a sender destroyed early would look
    // like a dialog gone unanswered.
    std::vector<OneShotSender<int>> senders;
    // Makes a fresh channel per call, because a one-shot receiver serves one wait and there are
    // three. For a question that was not shown it makes none.
    auto channel = [&]() -> std::optional<OneShotReceiver<int>> {
      if (!c.shown) return std::nullopt;
      auto [tx, rx] = framework::oneshot<int>();
      senders.push_back(std::move(tx));
      // A structured binding is not moved on return by itself, so the move is spelled out.
      return std::move(rx);
    };
    std::optional<CloseChoice> close;
    std::optional<DeleteChoice> del;
    std::optional<secondary::PromptAnswer> answer;
    auto w1 = await_dialog_choice(ClosePrompt{CloseQuestion::UnsavedChanges, channel()}, fg,
                                  [&](CloseChoice x) { close = x; });
    auto w2 = await_delete_choice(DeletePrompt{channel(), true}, fg, [&](DeleteChoice x) { del = x; });
    auto w3 = secondary::await_choice(channel(), 2, fg, [&](secondary::PromptAnswer x) { answer = x; });
    for (auto& tx : senders) {
      if (c.act == Act::Answer) tx.send(c.value);
      if (c.act == Act::Drop) tx.close();
    }
    fg.run_until_idle();
    EXPECT_EQ(close, c.close);
    EXPECT_EQ(del, c.del);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->index, c.index);
    EXPECT_EQ(answer->remember, c.remember);
  }
}

}  // namespace
}  // namespace kova::dialogs
