// The routing's rules: what `openDefaultBehavior` decides, what each answer of the folder-open
// question asks for, the question's choices and the forms a requested path takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document_transitions/open_routing.h"

using namespace kova;
using document_transitions::FolderOpenChoice;
using document_transitions::RouteChoice;
namespace fs = std::filesystem;

namespace {

// Checks the decisions behind opening a path without needing a window: a setting, a numbered
// answer or a path goes in, and a choice, a prompt or a list of paths comes out. The question and
// the rule for its answers share one index order, so the prompt's own cancel index is passed back
// through that rule. A setting is matched by exact spelling, so New-Window falls back to asking.
TEST(OpenRoutingRules, TheSettingDecidesWhereARequestOpens) {
  struct Case {
    const char* setting;
    RouteChoice choice;
  } cases[] = {
      {"new-window", RouteChoice::NewWindow},
      {"current-window", RouteChoice::CurrentWindow},
      {"", RouteChoice::Ask},
      {"ask", RouteChoice::Ask},
      {"New-Window", RouteChoice::Ask},
  };
  for (const auto& c : cases) EXPECT_EQ(document_transitions::route_choice(c.setting), c.choice) << c.setting;
}

// With n candidate windows, answers 0 to n - 1 pick a window, n means here, n + 1 a new window,
// and the other answers listed, -1 included, drop the request. For n = 2 a new window is answer 3;
// for n = 0 it is answer 1.
TEST(OpenRoutingRules, EachAnswerOfTheFolderOpenQuestion) {
  using Kind = FolderOpenChoice::Kind;
  struct Case {
    int answer;
    size_t candidates;
    Kind kind;
    size_t window;
  } cases[] = {
      {0, 2, Kind::Window, 0}, {1, 2, Kind::Window, 1}, {2, 2, Kind::Here, 0},   {3, 2, Kind::NewWindow, 0},
      {4, 2, Kind::Drop, 0},   {-1, 2, Kind::Drop, 0},  {0, 0, Kind::Here, 0},   {1, 0, Kind::NewWindow, 0},
      {2, 0, Kind::Drop, 0},
  };
  for (const auto& c : cases) {
    const FolderOpenChoice got = document_transitions::folder_open_choice(c.answer, c.candidates);
    EXPECT_EQ(got.kind, c.kind) << c.answer << " of " << c.candidates;
    EXPECT_EQ(got.window, c.window) << c.answer << " of " << c.candidates;
  }
}

TEST(OpenRoutingRules, TheQuestionOffersEachWindowThenHereNewAndCancel) {
  const auto p = document_transitions::folder_open_question("/notes/a.md", {"/notes", "/"});
  std::vector<std::string> actions;
  // Both window actions carry the same key, so an action's position, not its label, tells which
  // window was picked.
  for (const auto& a : p.actions) actions.emplace_back(a.label.key());
  EXPECT_EQ(actions, (std::vector<std::string>{"openInDirectoryWindow", "openInDirectoryWindow", "openInCurrentWindow",
                                               "openInNewWindow", "cancel"}));
  ASSERT_EQ(p.descriptions.size(), 2u);
  // Closed unanswered, it answers cancel, which the answers' rule drops.
  EXPECT_EQ(p.dismiss_answer, 4u);
  // The count must match the two windows asked about; with 3, answer 4 would mean a new window.
  EXPECT_EQ(document_transitions::folder_open_choice(static_cast<int>(p.dismiss_answer), 2).kind,
            FolderOpenChoice::Kind::Drop);
}

TEST(OpenRoutingRules, TheFormsOfARequestedPath) {
  EXPECT_EQ(document_transitions::request_forms("/a/b.md", ""), std::vector<fs::path>{"/a/b.md"});
  EXPECT_EQ(document_transitions::request_forms("/a/b.md", "/a/b.md"), std::vector<fs::path>{"/a/b.md"});
  // The requested path comes first, and the second path is added when it is given and differs.
  EXPECT_EQ(document_transitions::request_forms("/a/link.md", "/real/b.md"),
            (std::vector<fs::path>{"/a/link.md", "/real/b.md"}));
  EXPECT_EQ(document_transitions::request_absolute("/a/./c/../b.md"), fs::path("/a/b.md"));
  EXPECT_TRUE(document_transitions::request_absolute("rel.md").is_absolute());
}

}  // namespace
