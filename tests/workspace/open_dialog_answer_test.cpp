// The open dialog's answer in the window: every chosen file becomes an open request, in the
// order chosen; a cancelled dialog opens nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "counting_fixture.h"
#include "framework/oneshot.h"
#include "document_host/background_tasks.h"
#include "workspace/workspace.h"

using namespace kova;
namespace fs = std::filesystem;

namespace {

class OpenDialogAnswerTest : public test::CountingFixture {
 protected:
  std::vector<fs::path> tab_paths(workspace::Workspace* ws) {
    std::vector<fs::path> out;
    for (const auto& tab : ws->tabs_record().tabs) {
      if (auto path = host::document_host_path(*tab.host)) out.push_back(*path);
    }
    return out;
  }
};

TEST_F(OpenDialogAnswerTest, ChosenFilesOpenInTheChosenOrder) {
  const std::vector<fs::path> chosen = {file("c.md"), file("a.md"), file("b.md")};
  struct Case {
    const char* name;
    std::vector<fs::path> answer;
  };
  for (const auto& c : {Case{"three files", chosen}, Case{"cancelled", {}}}) {
    SCOPED_TRACE(c.name);
    auto* ws = open({});
    settle();
    auto [tx, rx] = framework::oneshot<std::vector<fs::path>>();
    ws->transition_host().start_open_dialog_task(std::move(rx), false);
    ASSERT_TRUE(tx.send(c.answer));
    settle();
    EXPECT_EQ(tab_paths(ws), c.answer);
    EXPECT_TRUE(ws->routing_record().open_queue.empty());
    close_all();
  }
}

}  // namespace

namespace {

// A dialog's answer is where the next one starts, in this window and in a later one, until an
// explorer folder or a document in front says otherwise; a cancelled dialog changes nothing.
TEST_F(OpenDialogAnswerTest, TheNextDialogStartsWhereTheLastWasAnswered) {
  auto* ws = open({});
  settle();
  const fs::path chosen = file("chosen.md");
  for (const std::vector<fs::path>& answer : {std::vector<fs::path>{chosen}, std::vector<fs::path>{}}) {
    auto [tx, rx] = framework::oneshot<std::vector<fs::path>>();
    ws->transition_host().start_open_dialog_task(std::move(rx), false);
    ASSERT_TRUE(tx.send(answer));
    settle();
    ASSERT_TRUE(ws->transition_host().last_open_folder());
    EXPECT_EQ(*ws->transition_host().last_open_folder(), chosen.parent_path());
  }
  auto* later = open({});
  settle();
  ASSERT_TRUE(later->transition_host().last_open_folder());
  EXPECT_EQ(*later->transition_host().last_open_folder(), chosen.parent_path());
  close_all();
}

}  // namespace
