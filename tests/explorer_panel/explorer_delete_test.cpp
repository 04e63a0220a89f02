// The explorer's delete without a workspace: a round's re-check of a stand-in window before its
// documents are asked, the names offered for copies, the comparison of the collections after the
// question, and the message of each copy error.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "delete_answer.h"
#include "drivers.h"
#include "explorer_panel/explorer.h"
#include "explorer_panel/explorer_steps.h"
#include "stand_in_host.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using explorer_panel::DeleteCheck;

using test::answer_of;

// A round asks the window about its documents only while the window is still the one the
// delete captured: same generation, not closing, the same root by components.
TEST(ExplorerDeleteRound, TheWindowIsAskedOnlyWhileItIsWhatTheDeleteCaptured) {
  test::TestApp app;
  test::StandInHost host;
  explorer_panel::ExplorerState state;
  explorer_panel::Explorer explorer(state, host.services, host, nullptr, host.motion());
  struct Case {
    const char* name;
    std::function<void(test::StandInWindow&)> change;
    const char* answer;
  } cases[] = {
      {"as captured", [](test::StandInWindow&) {}, "not yet"},
      {"the root spelled otherwise", [](test::StandInWindow& w) { w.root = fs::path("/notes/./root/"); }, "not yet"},
      {"the generation moved", [](test::StandInWindow& w) { ++w.generation; }, "tree.deleteChanged"},
      {"the window closes", [](test::StandInWindow& w) { w.closing = true; }, "tree.deleteChanged"},
      {"the root went", [](test::StandInWindow& w) { w.root.reset(); }, "tree.deleteChanged"},
      {"another root", [](test::StandInWindow& w) { w.root = fs::path("/notes/rooted"); }, "tree.deleteChanged"},
  };
  for (const auto& c : cases) {
    test::StandInWindow window(explorer);
    window.generation = 7;
    window.root = fs::path("/notes/root");
    window.documents = DeleteCheck::not_yet();
    const explorer_panel::DeleteContext ctx{7, "/notes/root", "/notes/root/sub"};
    c.change(window);
    EXPECT_EQ(answer_of(explorer_delete::check_window_documents(window, ctx)), c.answer) << c.name;
    const bool asked = std::string(c.answer) == "not yet";
    EXPECT_EQ(window.asked, asked ? std::vector<fs::path>{"/notes/root/sub"} : std::vector<fs::path>{}) << c.name;
  }
}

TEST(DeleteCopyNames, StemThenCopyThenExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/n/notes.md", "notes-copy.md"},       {"/n/README", "README-copy"},
      {"/n/.gitignore", ".gitignore-copy"},   {"/n/a.tar.gz", "a.tar-copy.gz"},
      {"/n/日记.markdown", "日记-copy.markdown"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(explorer_delete::copy_file_name(path), name) << path;
}

TEST(DeleteComparison, ChangedOrCopiedDocumentsMustBeTheConfirmedOnes) {
  using D = explorer_delete::CollectedDocument;
  const D a{"a", 3, "/t/a.md", true, true}, b{"b", 5, "/t/b.md", false, false};
  struct Case {
    const char* name;
    std::vector<D> confirmed, current;
    bool match;
  } cases[] = {
      {"unchanged", {a, b}, {a, b}, true},
      {"a clean document opened since", {a}, {a, b}, true},
      {"a clean document closed since", {a, b}, {a}, true},
      {"the copied document closed", {a, b}, {b}, false},
      {"the copied document edited", {a}, {D{"a", 4, "/t/a.md", true, false}}, false},
      {"the copied document moved", {a}, {D{"a", 3, "/t/c.md", true, false}}, false},
      {"a clean document gained changes", {a, b}, {a, D{"b", 6, "/t/b.md", true, false}}, false},
      {"a new document with changes", {a}, {a, D{"c", 1, "/t/c.md", true, false}}, false},
      {"a confirmed change, same revision", {D{"b", 5, "/t/b.md", true, false}}, {D{"b", 5, "/t/b.md", true, false}},
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(explorer_delete::collections_match(c.confirmed, c.current), c.match) << c.name;
}

TEST(DeleteCopyErrors, EachCodeHasItsMessage) {
  struct Case {
    const char* code;
    const char* key;
    bool carries_text;
  } cases[] = {
      {"delete-target", "app.raw", true},
      {"delete-changed", "tree.deleteChanged", false},
      {"document-closed", "tree.deleteChanged", false},
      {"revision-conflict", "tree.deleteChanged", false},
      {"document-owner-conflict", "tree.deleteChanged", false},
      {"delete-copy-inside", "tree.deleteCopyInside", false},
      {"delete-copy-exists", "tree.deleteCopyExists", false},
      {"delete-copy-failed", "tree.deleteCopyFailed", true},
      {"io-error", "tree.deleteFailed", true},
      {"delete-copy-failed-x", "tree.deleteFailed", true},  // whole codes only
      {"", "tree.deleteFailed", true},
  };
  for (const auto& c : cases) {
    auto m = explorer_delete::copy_error_message(text_document::SessionError::make(c.code, "disk said no"));
    EXPECT_EQ(m.key(), c.key) << c.code;
    const std::string shown = explorer_panel::render_message(m);
    EXPECT_EQ(shown.find("disk said no") != std::string::npos, c.carries_text) << c.code << ": " << shown;
  }
}

}  // namespace
}  // namespace kova
