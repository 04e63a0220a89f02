// A side-by-side pair closed against a stand-in window: both documents close in one step, each
// member with unsaved work is asked in turn, and an answer that keeps a document, or a document
// that changed after its answer, closes neither.
#include <gtest/gtest.h>

#include <QObject>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "comparison/pair_close.h"
#include "comparison/pair_steps.h"
#include "document_host/harness.h"
#include "fake_window_services.h"
#include "pair_window_stand_in.h"

namespace kova::comparison {
namespace {

namespace fs = std::filesystem;
using test::PairWindowStandIn;
using dialogs::CloseChoice;

// The window's close side: records what the close asked of it; a question waits for the test.
class StandInClose final : public PairCloseHost {
 public:
  bool window_shows_prompt() const override { return false; }
  bool ready_to_close(host::DocumentHost&, std::function<void()>) override { return true; }
  void ask_before_close(host::DocumentHost& host, std::function<void(CloseChoice)> answer) override {
    prompt_open = true;
    asked.push_back(&host);
    pending = std::move(answer);
  }
  void save_before_close(host::DocumentHost& host) override { saved.push_back(&host); }
  void dismiss_application_dialog() override {
    ++dismissed;
    running = false;
  }
  std::optional<std::string> close_documents(const std::vector<ClosingMember>& members) override {
    closed.push_back(members);
    return refusal;
  }
  void remove_closed_tabs(const std::vector<ClosingMember>& members, size_t position) override {
    removed.push_back(members);
    removed_at = position;
  }
  void answer(CloseChoice choice) {
    auto answer = std::move(pending);
    pending = nullptr;
    ASSERT_TRUE(answer);
    answer(choice);
  }

  std::optional<ComparisonClose> record_;
  bool running = false;
  bool prompt_open = false;
  std::vector<host::DocumentHost*> asked, saved;
  std::function<void(CloseChoice)> pending;
  int dismissed = 0;
  std::optional<std::string> refusal;
  std::vector<std::vector<ClosingMember>> closed, removed;
  std::optional<size_t> removed_at;
};

class PairCloseTest : public ::testing::Test {
 protected:
  static constexpr uint64_t kLeft = 1, kRight = 2;
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("kova-pair-close-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    right_.reset();
    left_.reset();
    fs::remove_all(folder_);
  }
  // The pair (left, right) behind a single in the window; the left one edited when asked.
  void open_pair(bool left_edited) {
    // A harness going away takes the foreground with it: the old ones go first.
    right_.reset();
    left_.reset();
    left_ = open("left.md");
    if (left_edited) {
      left_->view().type("x");
      ASSERT_TRUE(left_->wait());
      ASSERT_TRUE(left_->host().has_unsaved_input());
    }
    right_ = open("right.md");
    window_.hosts = {{kLeft, &left_->host()}, {kRight, &right_->host()}};
    window_.groups_ = {ComparisonGroup::single(9), pair()};
  }
  static ComparisonGroup pair() { return {ComparisonGroup::Kind::Pair, kLeft, kRight, kRight, 0.5f}; }
  std::unique_ptr<host::HostHarness> open(const std::string& name) {
    std::ofstream(folder_ / name) << "# " << name << "\n";
    auto h = std::make_unique<host::HostHarness>(folder_ / name);
    EXPECT_TRUE(h->ok()) << h->error();
    return h;
  }
  std::vector<ClosingMember> both(bool left_discard) const {
    return {{&left_->host(), left_discard}, {&right_->host(), false}};
  }

  fs::path folder_;
  std::unique_ptr<host::HostHarness> left_, right_;
  kova::test::FakeWindowServices services_;
  PairWindowStandIn window_;
  StandInClose close_;
  PairClose pairs_{services_, window_, close_, {close_.record_, close_.running, close_.prompt_open}};
};

TEST_F(PairCloseTest, TwoCleanDocumentsCloseInOneStepWithoutAQuestion) {
  open_pair(false);
  pairs_.close_pair(pair());
  EXPECT_TRUE(close_.asked.empty());
  ASSERT_EQ(close_.closed.size(), 1u);
  EXPECT_EQ(close_.closed[0], both(false));
  ASSERT_EQ(close_.removed.size(), 1u);
  EXPECT_EQ(close_.removed_at, 1u) << "the entry at the pair's place comes next";
  EXPECT_FALSE(close_.running);
  EXPECT_FALSE(close_.record_);
}

// Each answer to the left member's question, and what the close does with it.
TEST_F(PairCloseTest, TheAnswerForAnEditedMemberDecidesForTheWholePair) {
  struct Case {
    const char* name;
    CloseChoice choice;
    bool closes;   // both documents close, the left one discarded
    bool saves;    // the left one's save starts first
  } const cases[] = {
      {"discard closes both", CloseChoice::Discard, true, false},
      {"cancel closes neither", CloseChoice::Cancel, false, false},
      {"save waits for the save", CloseChoice::Save, false, true},
  };
  for (const auto& c : cases) {
    close_ = StandInClose{};
    open_pair(true);
    pairs_.close_pair(pair());
    ASSERT_EQ(close_.asked, (std::vector<host::DocumentHost*>{&left_->host()})) << c.name;
    EXPECT_TRUE(close_.closed.empty()) << c.name << ": nothing closes before the answer";
    close_.answer(c.choice);
    EXPECT_FALSE(close_.prompt_open) << c.name;
    EXPECT_EQ(close_.closed.size(), c.closes ? 1u : 0u) << c.name;
    if (c.closes) EXPECT_EQ(close_.closed[0], both(true)) << c.name;
    EXPECT_EQ(close_.saved.size(), c.saves ? 1u : 0u) << c.name;
    EXPECT_EQ(close_.record_.has_value(), c.saves) << c.name << ": only a save keeps the close waiting";
    EXPECT_EQ(close_.dismissed, c.choice == CloseChoice::Cancel ? 1 : 0) << c.name;
  }
}

// A Save answer goes on once the save went through, and only for the document that still has
// nothing unsaved.
TEST_F(PairCloseTest, ASavedMemberClosesThePairUnlessItChangedSince) {
  open_pair(true);
  pairs_.close_pair(pair());
  close_.answer(CloseChoice::Save);
  ASSERT_EQ(close_.saved.size(), 1u);
  pairs_.member_saved(&right_->host());
  EXPECT_TRUE(close_.closed.empty()) << "another member's save is not the one waited for";
  // The left document still holds its edit: it changed since the answer.
  pairs_.member_saved(&left_->host());
  EXPECT_TRUE(close_.closed.empty());
  EXPECT_FALSE(close_.record_);
  EXPECT_EQ(close_.dismissed, 1);
  EXPECT_FALSE(services_.secondary().empty());
}

TEST_F(PairCloseTest, ARefusedCloseKeepsBothTabsAndSaysWhy) {
  open_pair(false);
  close_.refusal = "disk full";
  pairs_.close_pair(pair());
  EXPECT_EQ(close_.closed.size(), 1u);
  EXPECT_TRUE(close_.removed.empty());
  EXPECT_EQ(services_.secondary(), "disk full");
  EXPECT_EQ(close_.dismissed, 1);
}

}  // namespace
}  // namespace kova::comparison
