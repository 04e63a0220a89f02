// The side-bar toggle, the folder tree's mark of the active document with its slide in a whole
// window, and the reduced-motion switch.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/settings.h"
#include "document_host/document_host.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "temp_dir.h"
#include "app/motion.h"
#include "workspace/workspace.h"
#include "workspace_fixture.h"

using namespace kova;
namespace fs = std::filesystem;
using explorer_panel::TreeView;
using workspace::Workspace;

namespace {

// Runs a workspace window against a folder tree the test supplies. window_with writes files and
// opens them as tabs, show_tree replaces the window's tree with a fixed list, and activate
// switches tabs. Calling sync_tree_selection then moves the mark, and the result is read from
// folder_record and from scrolls_. The side-bar tests instead start from stored settings, call
// toggle_sidebar and read the settings back. show_tree has to run before the first sync a test
// checks, since it clears the mark and swaps the row source.
class TogglesTest : public test::WorkspaceFixture {
 protected:
  // The base fixture is set up first, because start() acts on the application-wide App that the
  // later helpers and tests read.
  void SetUp() override {
    WorkspaceFixture::SetUp();
    framework::App::get().start();
  }
  // Each file holds only a heading made from its own name. Tabs open in the order of the names, so
  // index 0 in activate is the first name.
  Workspace* window_with(std::vector<std::string> names) {
    std::vector<fs::path> paths;
    for (const auto& n : names) paths.push_back(dir_.write(n, "# " + n + "\n"));
    auto* ws = open(paths);
    settle();
    return ws;
  }
  // The generation in the record is raised first and the new number passed on, so each activation
  // is newer than the one before it.
  void activate(Workspace* ws, size_t index) {
    ws->activate_tab(index, ++ws->tabs_record().activation_generation, workspace::ActivateOptions{});
    settle();
  }
  // The tree lists the files in order, all visible, and records its scrolls.
  void show_tree(Workspace* ws, std::vector<std::string> names, double viewport = 600) {
    // The window's own explorer already marked a row of the documents' folder: start afresh.
    ws->folder_record().tree_selection.reset();
    // A slide left over from the window's own tree would make the later checks for a missing
    // highlight meaningless.
    ws->folder_record().tree_highlight.reset();
    // The callback outlives this call, so the names and the viewport height are captured by value.
    // It builds a new TreeView each time it is asked.
    ws->folder_record().tree_view = [this, names, viewport] {
      TreeView t;
      t.root = dir_.path();
      // The root is kept apart from the rows, yet the tests count from 1: the first name is row 1
      // and the second is row 2.
      for (const auto& n : names) t.rows.push_back({1, dir_ / n, std::nullopt, false});
      t.viewport_height = viewport;
      t.scroll_to = [this](uint32_t row) { scrolls_.push_back(row); };
      return t;
    };
  }
  Json setting(const char* key) { return framework::App::get().global<Settings>().value(key); }

  test::TempDir dir_{"kova-toggles"};
  // Rows the tree was asked to scroll to, oldest first. Nothing clears it during a test, so its
  // size also shows that no further scroll happened.
  std::vector<uint32_t> scrolls_;
};

TEST_F(TogglesTest, SwitchingTabsSlidesTheMarkBetweenVisibleRows) {
  auto* ws = window_with({"a.md", "b.md"});
  show_tree(ws, {"a.md", "b.md"});
  activate(ws, 0);
  ws->sync_tree_selection(true);
  ASSERT_TRUE(ws->folder_record().tree_selection);
  // a.md is the first file, hence row 1.
  EXPECT_EQ(ws->folder_record().tree_selection->row, 1u);
  EXPECT_FALSE(ws->folder_record().tree_highlight);  // no old row to slide from
  activate(ws, 1);
  ws->sync_tree_selection(true);
  ASSERT_TRUE(ws->folder_record().tree_highlight);
  EXPECT_EQ(ws->folder_record().tree_highlight->from, explorer_panel::tree_highlight_anchor(1, 1));
  EXPECT_EQ(ws->folder_record().tree_highlight->to, explorer_panel::tree_highlight_anchor(1, 2));
  // The slide carries the current value of the window's motion counter as its id.
  EXPECT_EQ(ws->folder_record().tree_highlight->id, ws->folder_record().motion_counter);
  // Both switches ask for a scroll, although both rows were already visible: the slide does not
  // replace the scroll request.
  EXPECT_EQ(scrolls_, (std::vector<uint32_t>{1, 2}));
  // The same row again with follow changes nothing.
  ws->sync_tree_selection(true);
  EXPECT_EQ(scrolls_.size(), 2u);
  // Under reduced motion the mark jumps and a running slide stops.
  ws->apply_reduced_motion(true);
  // There is no settle in between: the running slide must be gone by the time apply_reduced_motion
  // returns.
  EXPECT_FALSE(ws->folder_record().tree_highlight);
  activate(ws, 0);
  ws->sync_tree_selection(true);
  EXPECT_FALSE(ws->folder_record().tree_highlight);
  // The selection still moves from row 2 back to row 1; only the slide is left out.
  EXPECT_EQ(ws->folder_record().tree_selection->row, 1u);
  ws->apply_reduced_motion(false);
}

TEST_F(TogglesTest, ARowOutsideTheViewportScrollsWithoutASlide) {
  auto* ws = window_with({"a.md", "b.md"});
  // b.md comes fourth in this list, so the mark goes from row 1, which is visible, to row 4, which
  // is not.
  show_tree(ws, {"a.md", "pad1.md", "pad2.md", "b.md"}, 70);  // rows 1..2 visible
  activate(ws, 0);
  ws->sync_tree_selection(true);
  activate(ws, 1);
  ws->sync_tree_selection(true);
  EXPECT_FALSE(ws->folder_record().tree_highlight);
  EXPECT_EQ(ws->folder_record().tree_selection->row, 4u);
  EXPECT_EQ(scrolls_.back(), 4u);
}

// Only a stored true counts as hidden. A missing key or the string "false" reads as shown, so the
// toggle writes true. A side bar shown temporarily is already stored as hidden, so toggling leaves
// true in place and just drops the temporary flag.
TEST_F(TogglesTest, ToggleSidebarWritesTheNegationOrHides) {
  struct Case {
    const char* name;
    nlohmann::ordered_json settings;
    bool home;
    bool temporarily;
    const char* key;
    Json expected;
    Json other;  // the other key afterwards
  } cases[] = {
      {"missing hides", nlohmann::ordered_json::object(), false, false, "sidebarHidden", true, nullptr},
      {"a string hides", {{"sidebarHidden", "false"}}, false, false, "sidebarHidden", true, nullptr},
      {"true shows", {{"sidebarHidden", true}}, false, false, "sidebarHidden", false, nullptr},
      {"the home screen flips its own key", {{"sidebarHidden", true}, {"homeSidebarHidden", true}}, true, false,
       "homeSidebarHidden", false, true},
      {"a temporary side bar only goes", {{"sidebarHidden", true}}, false, true, "sidebarHidden", true, nullptr},
  };
  for (const auto& c : cases) {
    use_settings(c.settings);
    auto* ws = window_with({"a.md"});
    if (c.home) ws->show_home();
    ws->folder_record().sidebar_shown_temporarily = c.temporarily;
    ws->toggle_sidebar();
    EXPECT_EQ(setting(c.key), c.expected) << c.name;
    EXPECT_FALSE(ws->folder_record().sidebar_shown_temporarily) << c.name;
    // A null here means the case makes no claim about the other key. Only the home case does:
    // homeSidebarHidden flips to false while sidebarHidden stays true.
    if (!c.other.is_null()) {
      EXPECT_EQ(setting(c.home ? "sidebarHidden" : "homeSidebarHidden"), c.other) << c.name;
    }
    // Each case opens its own window after its settings are in place, so the previous one has to
    // be closed first.
    close_all();
  }
}

TEST_F(TogglesTest, ToggleSidebarTakesFocusOutOfTheExplorerField) {
  use_settings(nlohmann::ordered_json::object());
  auto* ws = window_with({"a.md"});
  // A plain widget plays the search field; registering it in folder_record is what makes the
  // window treat it as such. The workspace is its parent and deletes it.
  auto* field = new QWidget(ws);
  field->setFocusPolicy(Qt::StrongFocus);
  field->show();
  ws->folder_record().explorer_search_field = field;
  // Qt gives a widget the keyboard only in an active window, so activation is requested before
  // setFocus, and pump lets the events through.
  ws->window_handle()->activateWindow();
  field->setFocus();
  pump();
  ASSERT_EQ(ws->window_handle()->focusWidget(), field);
  ws->toggle_sidebar();
  // The focus is expected on the view of the first tab, straight after the toggle and without
  // another pump.
  EXPECT_EQ(ws->window_handle()->focusWidget(), static_cast<QWidget*>(ws->tabs_record().tabs[0].view.get()));
  EXPECT_EQ(setting("sidebarHidden"), true);
}

TEST_F(TogglesTest, ReducedMotionFollowsTheEnvironmentOverride) {
  auto* ws = window_with({"a.md"});
  for (const char* value : {"1", "0"}) {
    // The last argument makes setenv replace a value that is already there, so the second round
    // really changes 1 to 0.
    setenv("KOVA_REDUCED_MOTION", value, 1);
    ws->refresh_reduced_motion();
    settle();
    const bool reduced = std::string(value) == "1";
    EXPECT_EQ(ws->identity().reduced_motion, reduced) << value;
    // The override has to reach both the window's own flag and the application-wide preference.
    EXPECT_EQ(framework::App::get().global<kova::MotionPreference>().reduce_motion, reduced) << value;
  }
  // The environment belongs to the whole process, so the variable stays at 0 for tests that run
  // later in it.
  setenv("KOVA_REDUCED_MOTION", "0", 1);
  ws->refresh_reduced_motion();
  settle();
}

}  // namespace

namespace {

TEST_F(TogglesTest, TheApplicationsPreferenceStopsARunningSlide) {
  auto* ws = window_with({"a.md", "b.md"});
  show_tree(ws, {"a.md", "b.md"});
  activate(ws, 0);
  ws->sync_tree_selection(true);
  activate(ws, 1);
  ws->sync_tree_selection(true);
  ASSERT_TRUE(ws->folder_record().tree_highlight);
  auto& app = framework::App::get();
  // The update below changes an existing preference, so one with motion allowed is put in place
  // when there is none.
  if (!app.try_global<kova::MotionPreference>()) app.set_global<kova::MotionPreference>(kova::MotionPreference{false});
  app.update_global<kova::MotionPreference>([](kova::MotionPreference& m) { m.reduce_motion = true; });
  // Nothing is pumped between the update and these checks: the window must have followed the
  // preference, and dropped its slide, when update_global returns.
  EXPECT_TRUE(ws->identity().reduced_motion);
  EXPECT_FALSE(ws->folder_record().tree_highlight);
  app.update_global<kova::MotionPreference>([](kova::MotionPreference& m) { m.reduce_motion = false; });
  EXPECT_FALSE(ws->identity().reduced_motion);
}

}  // namespace
