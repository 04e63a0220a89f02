// The title bar's state from a window's values: the commands it can run, the shown document's
// title and edit rows, the View flags from the settings, and the recent list.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/settings.h"
#include "chrome/window_state.h"

namespace kova::chrome {
namespace {

// The search is linear and takes the ids in any order, so it says nothing about sorting or
// repeats; the test below checks those separately.
bool has(const ChromeState& s, std::uint8_t id) {
  return std::find(s.available.begin(), s.available.end(), id) != s.available.end();
}

// Runs all four combinations of the two inputs, so neither flag can hide an effect of the other.
// Settings are null throughout: the list of commands has to come from the window's inputs alone.
TEST(WindowState, ExportAndPrintWaitForAJobAndMiniNeedsTheNativeLayer) {
  struct Case {
    bool job, mini;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    WindowInputs in;
    in.job_running = c.job;
    in.mini_available = c.mini;
    const ChromeState s = window_state(in, nullptr);
    SCOPED_TRACE(testing::Message() << "job " << c.job << " mini " << c.mini);
    // These four ids come and go together with the job. The cast to int matters in the message,
    // since a uint8_t would be streamed as a character.
    for (std::uint8_t id : {2, 3, 4, 5}) EXPECT_EQ(has(s, id), !c.job) << int(id);
    EXPECT_EQ(has(s, kIdMini), c.mini);
    for (std::uint8_t id : {0, 1, 6, 19, 21, 22}) EXPECT_TRUE(has(s, id)) << int(id);
    EXPECT_TRUE(std::is_sorted(s.available.begin(), s.available.end()));
    // The exact count catches an extra or repeated id that the lookups above would miss. With no
    // job and no mini it is 18 + 4 = 22; with a job and mini it is 18 + 1 = 19.
    EXPECT_EQ(s.available.size(), 18u + (c.job ? 0 : 4) + (c.mini ? 1 : 0));
  }
}

// Both documents end in the same two true flags, yet the locked one must report neither undo nor
// redo: the lock wins over what the document could undo.
TEST(WindowState, TheShownDocumentDecidesTheTitleTheEditRowsAndTheDocumentFlags) {
  Settings settings = Settings::from_document(std::nullopt);
  settings.outline_visible = true;
  ShownDocument split{"a.md", true, false, 2, true, true};
  ShownDocument locked{"b.md", false, true, 0, true, true};
  struct Case {
    const char* name;
    std::optional<ShownDocument> document;
    bool guide;
    std::optional<DocumentTitle> title;
    bool edit_locked, undo;
    std::optional<std::uint8_t> active;
    std::uint8_t mode, split_available, split_guide, outline;
  };
  // In the first row the guide and the outline are both switched on, but without a document they
  // read 2 and 0, and the mode reads 255, because 0 is a real mode (the locked row has it). Hiding
  // the guide gives 0, not 2, and leaves split_available at 1.
  const Case cases[] = {
      {"none", std::nullopt, true, std::nullopt, false, false, std::nullopt, 255, 0, 2, 0},
      {"split", split, true, DocumentTitle{"a.md", true}, false, true, 2, 2, 1, 1, 1},
      {"guide hidden", split, false, DocumentTitle{"a.md", true}, false, true, 2, 2, 1, 0, 1},
      {"locked", locked, false, DocumentTitle{"b.md", false}, true, false, 0, 0, 1, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowInputs in;
    in.document = c.document;
    in.split_guide_visible = c.guide;
    const ChromeState s = window_state(in, &settings);
    EXPECT_EQ(s.title, c.title);
    EXPECT_EQ(s.edit_locked, c.edit_locked);
    // The lock is reported twice, as a bool and as a 0/1 view flag, and the two must agree.
    EXPECT_EQ(s.view.edit_locked, c.edit_locked ? 1 : 0);
    EXPECT_EQ(s.can_undo, c.undo);
    EXPECT_EQ(s.can_redo, c.undo);
    EXPECT_EQ(s.active_document, c.active);
    EXPECT_EQ(s.view.editor_mode, c.mode);
    EXPECT_EQ(s.view.split_available, c.split_available);
    EXPECT_EQ(s.view.split_guide, c.split_guide);
    EXPECT_EQ(s.view.outline_visible, c.outline);
  }
}

TEST(WindowState, ThePanelFlagsComeFromTheSettingsAndTheHomeScreenHasItsOwnSidebar) {
  Settings settings = Settings::from_document(std::nullopt);
  // The two sidebar settings get opposite values, so the checks below can tell which one was read.
  settings.sidebar_visible = false;
  settings.home_sidebar_visible = true;
  settings.toolbar_visible = false;
  settings.lint_enabled = true;
  settings.lint_indicator_visible = false;
  settings.theme_mode = ThemeMode::System;
  WindowInputs in;
  in.document = ShownDocument{"a.md"};
  ChromeState s = window_state(in, &settings);
  EXPECT_EQ(s.view.sidebar_visible, 0);
  EXPECT_EQ(s.view.toolbar_visible, 0);
  EXPECT_EQ(s.view.lint_indicator, 0);
  EXPECT_EQ(s.view.follows_system_theme, 1);
  // The test sets nothing for the zoom control; the 1 is expected with the settings as
  // from_document leaves them.
  EXPECT_EQ(s.view.zoom_control_visible, 1);
  in.home_shown = true;
  in.document.reset();
  s = window_state(in, &settings);
  // sidebar_visible is still false in the settings, so this 1 can only come from
  // home_sidebar_visible.
  EXPECT_EQ(s.view.sidebar_visible, 1);
  // Without settings every panel flag is off and the two three-way flags say "not available".
  s = window_state(in, nullptr);
  EXPECT_EQ(s.view.sidebar_visible, 0);
  EXPECT_EQ(s.view.toolbar_visible, 0);
  EXPECT_EQ(s.view.lint_indicator, 2);
  EXPECT_EQ(s.view.split_guide, 2);
}

TEST(WindowState, TheRecentListKeepsTenAndMarksTheFilesFoundGone) {
  WindowInputs in;
  for (int i = 0; i < 12; ++i) in.recent.push_back("/notes/n" + std::to_string(i) + ".md");
  // One missing file is inside the first ten and one, n11, is past the cut, where it must leave no
  // trace.
  const std::set<std::string> gone{"/notes/n1.md", "/notes/n11.md"};
  // The inputs hold a plain pointer, so the set has to outlive the calls that read it.
  in.recent_gone = &gone;
  const ChromeState s = window_state(in, nullptr);
  // Fatal on a mismatch, because the loop uses the same index on labels, which was made from ten
  // paths.
  ASSERT_EQ(s.recent.size(), 10u);
  const std::vector<std::string> first_ten(in.recent.begin(), in.recent.begin() + 10);
  const std::vector<std::string> labels = recent_labels(first_ten);
  for (size_t i = 0; i < s.recent.size(); ++i) {
    EXPECT_EQ(s.recent[i].path, in.recent[i]);
    EXPECT_EQ(s.recent[i].label, labels[i]);
    EXPECT_EQ(s.recent[i].unavailable, i == 1) << i;
  }
  // A null set means that nothing is known to be gone, so even n1 counts as available.
  in.recent_gone = nullptr;
  EXPECT_FALSE(window_state(in, nullptr).recent[1].unavailable);
}

}  // namespace
}  // namespace kova::chrome
