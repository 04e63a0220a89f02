// The workspace surface in a window on the manual clock: the raised part under the active tab,
// its 180 ms slide on Ctrl+Tab, the jump under reduced motion, the home screen's flag and the
// corner overlay above the documents.
#include <gtest/gtest.h>

#include "drivers.h"
#include "editing/key_bindings.h"
#include "framework/app.h"
#include "framework/dispatch.h"
#include "framework/window.h"
#include "session_stand_in.h"
#include "shortcuts/shortcut_registry.h"
#include "shortcuts/shortcut_table.h"
#include "temp_dir.h"
#include "themes/theme.h"
#include "shortcuts/workspace_actions.h"
#include "workspace/tab_strip.h"
#include "workspace/workspace.h"
#include "workspace_fixture.h"
#include "workspace_surface/layers.h"

using namespace kova;
namespace fs = std::filesystem;
using framework::Millis;
using workspace::Workspace;

namespace {

// Opens real Markdown files in a workspace window and checks where the surface layers put the
// raised part, using a clock that moves only when a test advances it. The tests share one rhythm:
// open the files, let the last slide finish, press a key or dispatch an action, then step the
// clock and paint a frame before reading surface_state(). Expected positions come from the tab
// strip's own bounds, so the tests hold for any tab width.
class SurfaceWindow : public test::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    framework::App::get().set_clock(&foreground().clock());
    framework::App::get().start();
    sessions_ = std::make_shared<workspace::stand_in::CountingSessions>();
    use_sessions(sessions_);
    shortcuts::register_workspace_actions(framework::App::get().actions());
    // The loader and the key bindings outlive the fixture object, so TearDown resets the loader
    // and clears the keymap to keep them out of the next test.
    editing::set_user_shortcut_loader([](framework::Keymap& k) { shortcuts::load_preferences(k); });
    editing::register_builtin_key_bindings();
  }
  void TearDown() override {
    // Windows close first, while the app still has its keymap, shortcut registry and manual clock;
    // the clock goes last, after the base teardown.
    close_all();
    auto& app = framework::App::get();
    app.remove_global<shortcuts::ShortcutRegistry>();
    app.keymap().clear();
    editing::set_user_shortcut_loader(nullptr);
    WorkspaceFixture::TearDown();
    app.set_clock(nullptr);
  }
  // Writes one small file per name, opens them all and returns once the last tab is active and its
  // raised part is at rest, so a test starts with no slide running.
  Workspace* window_with(std::vector<std::string> names) {
    std::vector<fs::path> paths;
    for (const auto& n : names) paths.push_back(dir_.write(n, "# " + n + "\n"));
    auto* ws = open(paths);
    ws->window_handle()->show();
    settle();
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns a pointer.
    EXPECT_EQ(ws->tabs_record().tabs.size(), names.size());
    ws->window_handle()->activateWindow();
    pump();
    // The tabs opened one after another: let the raised part settle on the last.
    frame(ws);
    // 200 ms is longer than the 180 ms slide, so the slide to the last tab is over.
    advance(ws, 200);
    ws->setFocus();
    pump();
    return ws;
  }
  // Renders and paints one frame of the window at the clock's time.
  void frame(Workspace* ws) {
    ws->redraw();
    settle();
    // grab() paints the window at once, so the state read afterwards belongs to this frame.
    ws->window_handle()->grab();
  }
  // The clock moves before the frame is painted; the other way round, the painted position would
  // lag one step behind.
  void advance(Workspace* ws, int64_t ms) {
    foreground().advance(Millis(ms));
    frame(ws);
  }
  // Where the active strip entry's tab lies, in window coordinates.
  QRectF active_tab(Workspace* ws) {
    auto* strip = ws->tab_strip();
    for (size_t n = 0; n < strip->entries().size(); ++n) {
      if (strip->entries()[n].active)
        return strip->tab_bounds(n).translated(strip->mapTo(strip->window(), QPoint(0, 0)));
    }
    // With no active entry the result is an empty rectangle at 0, not an error.
    return {};
  }

  std::shared_ptr<workspace::stand_in::CountingSessions> sessions_;
  test::TempDir dir_{"kova-surface"};
};

}  // namespace

TEST_F(SurfaceWindow, CtrlTabSlidesTheRaisedPartOver180Ms) {
  auto* ws = window_with({"a.md", "b.md", "c.md"});
  frame(ws);
  // A reference, so each later read sees what the newest frame wrote.
  auto& surface = ws->surface_state();
  const QRectF first = active_tab(ws);
  ASSERT_TRUE(surface.painted.present);
  EXPECT_FLOAT_EQ(surface.painted.x, first.left());
  EXPECT_NEAR(surface.painted.width, first.width(), 0.01);

  test::press(ws, "ctrl-tab");
  // This frame notices the new active tab and starts the slide, so the two 90 ms steps below count
  // from here.
  frame(ws);
  const QRectF second = active_tab(ws);
  ASSERT_NE(second.left(), first.left());
  ASSERT_TRUE(surface.animation);
  advance(ws, 90);
  // min and max keep the check independent of whether Ctrl+Tab moves left or right.
  EXPECT_GT(surface.painted.x, std::min(first.left(), second.left()));
  EXPECT_LT(surface.painted.x, std::max(first.left(), second.left()));
  advance(ws, 90);
  EXPECT_FLOAT_EQ(surface.painted.x, second.left());
  EXPECT_FALSE(surface.animation);
}

TEST_F(SurfaceWindow, WithReducedMotionTheRaisedPartJumps) {
  auto* ws = window_with({"a.md", "b.md", "c.md"});
  frame(ws);
  ws->apply_reduced_motion(true);
  EXPECT_TRUE(ws->surface_state().reduced_motion);
  test::press(ws, "ctrl-tab");
  frame(ws);
  EXPECT_FALSE(ws->surface_state().animation);
  EXPECT_FLOAT_EQ(ws->surface_state().painted.x, active_tab(ws).left());
}

TEST_F(SurfaceWindow, TurningReducedMotionOnMidSlideSnapsToTheTarget) {
  auto* ws = window_with({"a.md", "b.md"});
  frame(ws);
  test::press(ws, "ctrl-tab");
  frame(ws);
  ASSERT_TRUE(ws->surface_state().animation);
  // No frame is painted after this call, so the call itself has to end the slide and move the
  // painted position.
  ws->apply_reduced_motion(true);
  EXPECT_FALSE(ws->surface_state().animation);
  EXPECT_FLOAT_EQ(ws->surface_state().painted.x, active_tab(ws).left());
}

TEST_F(SurfaceWindow, TheHomeScreenClearsTheRaisedPartAndTheMinimumHeight) {
  auto* ws = window_with({"a.md"});
  frame(ws);
  EXPECT_TRUE(ws->surface_state().painted.present);
  EXPECT_FLOAT_EQ(ws->surface_back_layer()->minimum_height(), 30);
  ASSERT_TRUE(framework::dispatch_action(ws, framework::Action{"workspace::ShowHome", nullptr}));
  frame(ws);
  EXPECT_TRUE(ws->surface_state().no_tab_strip);
  EXPECT_FALSE(ws->surface_state().painted.present);
  EXPECT_FALSE(ws->surface_state().target.present);
  EXPECT_FLOAT_EQ(ws->surface_back_layer()->minimum_height(), 0);
  EXPECT_FLOAT_EQ(ws->surface_back_layer()->layer().top_inset, 0);
}

TEST_F(SurfaceWindow, TheCornerOverlayStaysAboveTheDocumentsAndTakesNoClicks) {
  auto* ws = window_with({"a.md"});
  frame(ws);
  auto* front = ws->surface_corner_overlay();
  auto* back = ws->surface_back_layer();
  ASSERT_TRUE(front && back);
  // The overlay covers its whole parent, so without this attribute it would take the clicks meant
  // for the documents.
  EXPECT_TRUE(front->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(back->testAttribute(Qt::WA_TransparentForMouseEvents));
  std::vector<QObject*> siblings;
  for (QObject* child : front->parentWidget()->children()) {
    // children() also holds layouts and other non-widget objects, which have no place in the
    // stacking order.
    if (child->isWidgetType()) siblings.push_back(child);
  }
  EXPECT_EQ(siblings.back(), front);   // painted last: over the documents
  EXPECT_EQ(siblings.front(), back);   // painted first: under the tab strip
  EXPECT_GT(front->painted(), 0u);
  EXPECT_EQ(front->geometry(), front->parentWidget()->rect());
}
