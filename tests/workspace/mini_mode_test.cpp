// Kova Mini in a workspace window over the recording window ops, on the manual clock: the
// transition with its layout switch at the midpoint, typing in the compact window, the return
// to the saved rectangle and layout, the refusals, leaving before another open (and an open
// that waits when leaving fails), pinning, joined failures and the bar's external-change dot.
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "app/settings.h"
#include "document_host/document_host.h"
#include "editor_window_fixture.h"
#include "i18n/interface_texts.h"
#include "platform/window_ops.h"
#include "workspace/lifecycle.h"
#include "workspace_panels/mini_mode.h"
#include "workspace_panels/navigation_view.h"
#include "workspace_panels/outline_view.h"

namespace kova::test {
namespace {

using platform::PixelRect;
using workspace::Workspace;

constexpr PixelRect kMain{100, 80, 1380, 900};

std::string text_of(std::string_view key) {
  return std::string(i18n::app_text(i18n::interface_language(), key));
}

class MiniModeTest : public EditorWindowFixture {
 protected:
  void SetUp() override {
    EditorWindowFixture::SetUp();
    ops_.window_kind = platform::WindowKind::Xcb;
    ops_.rect = kMain;
    ops_.normal = kMain;
    platform::set_window_ops(&ops_);
    framework::App::get().set_clock(&foreground().clock());
  }
  void TearDown() override {
    EditorWindowFixture::TearDown();
    framework::App::get().set_clock(nullptr);
    platform::set_window_ops(nullptr);
  }
  // One animation frame.
  void frame() {
    foreground().advance(framework::Millis(16));
    settle();
  }
  // Frames until the transition stops; the progress and editor mode seen after each.
  std::vector<std::pair<float, uint8_t>> run(Workspace* ws) {
    std::vector<std::pair<float, uint8_t>> seen;
    for (int i = 0; i < 100; ++i) {
      const auto* m = ws->mini().mini_state_if_any();
      if (!m || !m->session || !m->session->running()) return seen;
      frame();
      m = ws->mini().mini_state_if_any();
      if (m && m->session)
        seen.emplace_back(m->session->native->progress, ws->tabs_record().tabs[ws->tabs_record().active_tab].editor_mode);
    }
    ADD_FAILURE() << "the transition never ended";
    return seen;
  }
  static bool running(Workspace* ws) {
    const auto* m = ws->mini().mini_state_if_any();
    return m && m->session && m->session->running();
  }
  static std::optional<mini::MiniBarState> bar_state(Workspace* ws) {
    if (auto* bar = ws->mini().mini_bar()) return bar->document_state();
    return std::nullopt;
  }
  static std::string notices(Workspace* ws) {
    return primary_notice(ws).value_or("") + "|" + secondary_notice(ws).value_or("");
  }

  platform::RecordingWindowOps ops_;
};

TEST_F(MiniModeTest, ASplitDocumentGoesCompactAtTheMidpointKeepsTypingAndComesBackSplit) {
  Workspace* ws = window_with("# Notes\n\nfirst line\n", 0);
  ws->editor_modes().set_editor_mode(2);
  settle();
  ASSERT_EQ(ws->tabs_record().tabs[0].editor_mode, 2);

  press(ws->window(), "ctrl-alt-m");
  settle();
  ASSERT_TRUE(ws->dialogs_record().mini_mode);
  ASSERT_TRUE(running(ws));
  EXPECT_EQ(ws->tabs_record().tabs[0].editor_mode, 2);  // the switch waits for the midpoint
  ASSERT_NE(ws->mini().mini_bar(), nullptr);
  EXPECT_TRUE(ws->mini().mini_bar()->isVisible());
  // Only the page will be left: the way back shows without the pointer on the bar.
  EXPECT_TRUE(ws->mini().mini_bar()->controls_visible());
  const auto entering = run(ws);
  ASSERT_GT(entering.size(), 3u);
  bool held = false;
  for (const auto& [progress, mode] : entering) {
    if (progress < 0.5f) {
      EXPECT_EQ(mode, 2) << progress;
    }
    if (progress > 0.5f) {
      EXPECT_EQ(mode, 0) << progress;
    }
    held = held || progress == 0.5f;
  }
  EXPECT_TRUE(held);  // the step stopped exactly at the midpoint
  ASSERT_TRUE(ops_.rect);
  EXPECT_EQ(ops_.rect->width(), 460);
  EXPECT_EQ(ops_.rect->height(), 560);
  EXPECT_TRUE(ops_.skip_taskbar);
  EXPECT_TRUE(ws->tabs_record().tabs[0].host->session().outline_suspended);
  // The main placement is what a close now would save.
  EXPECT_TRUE(workspace::mini_placement(*ws));

  keys(ws, "type:Mini ");
  EXPECT_EQ(text(ws), "# Mini Notes\n\nfirst line\n");
  EXPECT_TRUE(bar_state(ws)->unsaved);

  ASSERT_TRUE(click_element(ws->window(), "mini-return"));
  settle();
  ASSERT_TRUE(running(ws));
  const auto leaving = run(ws);
  for (const auto& [progress, mode] : leaving) {
    if (progress > 0.5f) {
      EXPECT_EQ(mode, 0) << progress;
    }
    if (progress < 0.5f) {
      EXPECT_EQ(mode, 2) << progress;
    }
  }
  EXPECT_FALSE(ws->dialogs_record().mini_mode);
  EXPECT_EQ(ops_.rect, kMain);
  EXPECT_FALSE(ops_.skip_taskbar);
  EXPECT_EQ(ws->tabs_record().tabs[0].editor_mode, 2);
  EXPECT_FALSE(ws->tabs_record().tabs[0].host->session().outline_suspended);
  EXPECT_FALSE(workspace::mini_placement(*ws));
  EXPECT_EQ(ws->mini().mini_bar(), nullptr);
  // The caret is where typing left it and the editor has the keyboard.
  EXPECT_TRUE(editor(ws)->hasFocus());
  keys(ws, "type:again ");
  EXPECT_EQ(text(ws), "# Mini again Notes\n\nfirst line\n");
}

TEST_F(MiniModeTest, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(Workspace*)> arrange;
    std::optional<std::string> notice;
  };
  const std::vector<Case> cases = {
      {"full screen", [this](Workspace*) { ops_.full_screen = true; }, text_of("mini.fullscreen")},
      {"no native window", [this](Workspace*) { ops_.rect.reset(); }, text_of("mini.windowUnavailable")},
      {"another window system", [this](Workspace*) { ops_.window_kind = platform::WindowKind::Other; },
       text_of("mini.backendUnavailable")},
      {"a document still opening", [](Workspace* ws) { ws->routing_record().in_flight_opens.emplace_back(); },
       text_of("mini.opening")},
      {"the home screen", [](Workspace* ws) { ws->tabs_record().home_shown = true; }, std::nullopt},
  };
  for (const auto& c : cases) {
    Workspace* ws = window_with("text\n");
    ops_ = platform::RecordingWindowOps{};
    ops_.window_kind = platform::WindowKind::Xcb;
    ops_.rect = kMain;
    c.arrange(ws);
    ws->mini().toggle_mini_mode();
    EXPECT_FALSE(ws->dialogs_record().mini_mode) << c.name;
    EXPECT_EQ(primary_notice(ws), c.notice) << c.name;
    EXPECT_TRUE(std::none_of(ops_.calls.begin(), ops_.calls.end(), [](auto& s) { return s == "set_frame_rect"; }))
        << c.name;
    ws->routing_record().in_flight_opens.clear();
    close_all();
  }
}

TEST_F(MiniModeTest, ASideBySidePairDoesNothing) {
  Workspace* ws = open({dir_.write("a.md", "a\n"), dir_.write("b.md", "b\n")});
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 2u);
  ws->pairs().combine_tabs_side_by_side(ws->tabs_record().tabs[1].tab_id, ws->tabs_record().tabs[0].tab_id);
  settle();
  ASSERT_TRUE(ws->pairs().active_pair());
  ws->mini().toggle_mini_mode();
  settle();
  EXPECT_FALSE(ws->dialogs_record().mini_mode);
  EXPECT_EQ(ops_.rect, kMain);
  EXPECT_EQ(notices(ws), "|");
}

TEST_F(MiniModeTest, UnderReducedMotionTheWindowJumpsAndTheEditorIsCompactAtOnce) {
  Workspace* ws = window_with("text\n");
  ws->editor_modes().set_editor_mode(1);
  settle();
  ws->apply_reduced_motion(true);
  ws->mini().toggle_mini_mode();
  ASSERT_TRUE(ws->dialogs_record().mini_mode);
  EXPECT_FALSE(running(ws));
  EXPECT_EQ(ws->tabs_record().tabs[0].editor_mode, 0);
  EXPECT_EQ(ops_.rect->width(), 460);
  ws->mini().toggle_mini_mode();
  EXPECT_FALSE(ws->dialogs_record().mini_mode);
  EXPECT_EQ(ops_.rect, kMain);
  EXPECT_EQ(ws->tabs_record().tabs[0].editor_mode, 1);
  // The next session comes back where the last one was.
  ops_.after_move = nullptr;
  const auto last = ws->mini().mini_state_if_any()->last_geometry;
  ASSERT_TRUE(last);
  EXPECT_EQ(last->rect.width(), 460);
}

TEST_F(MiniModeTest, OpeningAnotherFileLeavesMiniFirstAndWaitsWhenLeavingFails) {
  Workspace* ws = window_with("text\n");
  ws->apply_reduced_motion(true);
  ws->mini().toggle_mini_mode();
  ASSERT_TRUE(ws->dialogs_record().mini_mode);
  // The leave fails: the open does not happen and the error stays.
  ops_.failures["set_frame_rect"] = {"the window manager said no"};
  ws->opens().open_path_command(dir_.write("other.md", "other\n"));
  settle();
  EXPECT_TRUE(ws->dialogs_record().mini_mode);
  EXPECT_EQ(ws->tabs_record().tabs.size(), 1u);
  EXPECT_NE(notices(ws).find("the window manager said no"), std::string::npos) << notices(ws);
  EXPECT_TRUE(ws->tabs_record().tabs[0].host->session().outline_suspended);  // still the compact editor
  // Now it goes through: out of Mini without animation, then the open.
  ws->opens().open_path_command(dir_ / "other.md");
  settle();
  EXPECT_FALSE(ws->dialogs_record().mini_mode);
  EXPECT_EQ(ops_.rect, kMain);
  EXPECT_EQ(ws->tabs_record().tabs.size(), 2u);
}

TEST_F(MiniModeTest, PinningTwiceReturnsToNormalAndAFailedPinKeepsTheStateInForce) {
  Workspace* ws = window_with("text\n");
  ws->apply_reduced_motion(true);
  ws->mini().toggle_mini_mode();
  settle();
  ASSERT_TRUE(click_element(ws->window(), "mini-pin"));
  settle();
  EXPECT_TRUE(ops_.above);
  EXPECT_TRUE(bar_state(ws)->pinned);
  ASSERT_TRUE(click_element(ws->window(), "mini-pin"));
  settle();
  EXPECT_FALSE(ops_.above);
  EXPECT_FALSE(bar_state(ws)->pinned);
  ops_.failures["set_above"] = {"no window manager"};
  ASSERT_TRUE(click_element(ws->window(), "mini-pin"));
  settle();
  EXPECT_FALSE(ops_.above);
  EXPECT_FALSE(bar_state(ws)->pinned);
  const std::string shown = notices(ws);
  EXPECT_NE(shown.find("no window manager"), std::string::npos) << shown;
  EXPECT_NE(shown.find(text_of("mini.operationFailed").substr(0, 4)), std::string::npos) << shown;
  // The pin preference goes to the next session.
  ASSERT_TRUE(click_element(ws->window(), "mini-pin"));
  settle();
  ws->mini().toggle_mini_mode();
  EXPECT_FALSE(ops_.above);
  ws->mini().toggle_mini_mode();
  EXPECT_TRUE(ops_.above);
}

TEST_F(MiniModeTest, ASecondFailureIsJoinedToTheFirst) {
  Workspace* ws = window_with("text\n");
  ws->mini().toggle_mini_mode();
  settle();
  ASSERT_TRUE(running(ws));
  // The next frame's move fails, and so does putting the window back on its last rectangle.
  ops_.failures["set_frame_rect"] = {"first", "second"};
  for (int i = 0; i < 5 && !secondary_notice(ws); ++i) frame();
  const std::string shown = secondary_notice(ws).value_or("");
  const auto first = shown.find("first"), second = shown.find("second");
  ASSERT_NE(first, std::string::npos) << shown;
  ASSERT_NE(second, std::string::npos) << shown;
  EXPECT_LT(first, second);
  // Joined as the catalogue says ("；" in Chinese, "; " in English).
  const std::string joined = text_of("mini.additionalFailure");
  const std::string joiner = joined.substr(8, joined.find("{error}") - 8);
  EXPECT_NE(shown.find(joiner), std::string::npos) << shown;
  EXPECT_FALSE(running(ws));  // the transition ended where it stood
  EXPECT_TRUE(ws->dialogs_record().mini_mode);
}

TEST_F(MiniModeTest, AnExternalChangeInMiniShowsInTheBarAndItsPromptFollowsTheLeave) {
  Workspace* ws = window_with("text\n");
  ws->apply_reduced_motion(true);
  ws->mini().toggle_mini_mode();
  settle();
  auto& host = *ws->tabs_record().tabs[0].host;
  workspace::ExternalChangeRecord record;
  record.path = *host.status().path;
  ws->external_change_state().external_changes[host.session().context.document_id] = record;
  ws->redraw();
  settle();
  EXPECT_TRUE(bar_state(ws)->external_change);
  EXPECT_FALSE(ws->window_shows_prompt());
  ws->mini().toggle_mini_mode();
  settle();
  EXPECT_FALSE(ws->dialogs_record().mini_mode);
  EXPECT_TRUE(ws->window_shows_prompt());
}

// What the window around the document shows in one frame.
struct Panels {
  bool sidebar = false;
  int sidebar_width = 0;
  int sidebar_left = 0;  // the sidebar inside its clip
  int toolbar = 0;       // the toolbar row's height, 0 when hidden
  bool layers = false;   // the surface's two layers
  int layers_top = 0;
  bool layer_effects = false;
  float veil = 0;  // the sidebar's fade, 0 none
  bool reveal = false;
};

Panels panels_of(Workspace* ws) {
  Panels p;
  auto* clip = ws->findChild<QWidget*>("navigation-sidebar-clip");
  if (clip && clip->isVisible()) {
    p.sidebar = true;
    p.sidebar_width = clip->width();
    if (auto* sidebar = ws->navigation_controller().navigation_sidebar()) p.sidebar_left = sidebar->x();
  }
  auto* row = ws->findChild<QWidget*>("toolbar-row");
  p.toolbar = row && row->isVisible() ? row->height() : 0;
  QWidget* back = ws->surface_back_layer();
  QWidget* front = ws->surface_corner_overlay();
  p.layers = back->isVisible() && front->isVisible();
  p.layers_top = back->y();
  p.layer_effects = back->graphicsEffect() || front->graphicsEffect();
  auto* veil = ws->findChild<workspace_panels::MiniVeil*>("navigation-mini-veil");
  if (veil && veil->isVisible()) p.veil = veil->amount();
  auto* reveal = ws->findChild<QWidget*>("reveal-toolbar");
  p.reveal = reveal && reveal->isVisible();
  return p;
}

TEST_F(MiniModeTest, TheSidebarToolbarAndSurfaceFoldAwayWithTheSwitchAndComeBackWithTheWindow) {
  use_settings({{"sidebarHidden", false}});
  Workspace* ws = window_with("# Notes\n\nfirst line\n");
  ws->window()->resize(1200, 800);
  settle();
  ws->render();
  settle();
  const Panels main = panels_of(ws);
  ASSERT_TRUE(main.sidebar);
  ASSERT_GT(main.sidebar_width, 100);
  ASSERT_EQ(main.toolbar, 44);
  ASSERT_TRUE(main.layers);
  ASSERT_FALSE(main.layer_effects);
  auto& session = ws->tabs_record().tabs[0].host->session();
  ASSERT_FALSE(session.content_insets);

  ws->mini().toggle_mini_mode();
  settle();
  // Frame by frame: the sidebar narrows from its width and slides left, the toolbar row folds,
  // the layers lift and fade, and the text's margins go from the column to the compact padding.
  std::vector<Panels> seen;
  std::vector<float> lefts;
  while (running(ws)) {
    frame();
    ws->render();
    seen.push_back(panels_of(ws));
    if (session.content_insets) lefts.push_back(session.content_insets->left);
  }
  ASSERT_GT(seen.size(), 3u);
  const auto mid = std::find_if(seen.begin(), seen.end(), [&](const Panels& p) {
    return p.sidebar && p.sidebar_width < main.sidebar_width * 0.8 && p.toolbar > 0 && p.toolbar < 44;
  });
  ASSERT_NE(mid, seen.end()) << "no frame shows the panels half-way";
  EXPECT_LT(mid->sidebar_left, 0);
  EXPECT_GT(mid->veil, 0.2f);
  EXPECT_TRUE(mid->layers);
  EXPECT_LT(mid->layers_top, 0);
  EXPECT_TRUE(mid->layer_effects);
  for (size_t i = 1; i < seen.size(); ++i) {
    if (seen[i].sidebar && seen[i - 1].sidebar) {
      EXPECT_LE(seen[i].sidebar_width, seen[i - 1].sidebar_width) << i;
    }
    EXPECT_LE(seen[i].toolbar, seen[i - 1].toolbar) << i;
  }
  ASSERT_GT(lefts.size(), 2u);
  const float width = static_cast<float>(ws->findChild<QWidget*>("document-surface")->width());
  const float pad = std::clamp(0.05f * width, 18.0f, 30.0f);
  EXPECT_GT(lefts.front(), pad + 40);  // the margins move during the switch, not after it
  EXPECT_TRUE(std::is_sorted(lefts.rbegin(), lefts.rend()));
  EXPECT_NEAR(session.content_insets->left, pad, 0.5f);
  EXPECT_NEAR(session.content_insets->right, pad, 0.5f);
  // At rest only the document and the bar remain.
  const Panels mini = panels_of(ws);
  EXPECT_FALSE(mini.sidebar);
  EXPECT_EQ(mini.toolbar, 0);
  EXPECT_FALSE(mini.layers);
  EXPECT_FALSE(mini.reveal);
  EXPECT_TRUE(ws->mini().mini_bar()->isVisible());
  // The keyboard stays in the document: typing lands.
  keys(ws, "type:Mini ");
  EXPECT_EQ(text(ws), "# Mini Notes\n\nfirst line\n");

  ws->mini().toggle_mini_mode();
  settle();
  while (running(ws)) {
    frame();
    ws->render();
  }
  ws->render();
  settle();
  const Panels back = panels_of(ws);
  EXPECT_TRUE(back.sidebar);
  EXPECT_EQ(back.sidebar_width, main.sidebar_width);
  EXPECT_EQ(back.sidebar_left, 0);
  EXPECT_EQ(back.veil, 0);
  EXPECT_EQ(back.toolbar, 44);
  EXPECT_TRUE(back.layers);
  EXPECT_EQ(back.layers_top, 0);
  EXPECT_FALSE(back.layer_effects);
  EXPECT_FALSE(session.content_insets);
}

TEST_F(MiniModeTest, TheOutlineCardFadesWithTheSwitchAndIsWithheldInTheCompactWindow) {
  use_settings({{"sidebarHidden", true}, {"outlineVisible", true}});
  Workspace* ws = window_with("# One\n\ntext\n\n# Two\n\ntext\n");
  ws->window()->resize(1200, 800);
  settle();
  // The outline's index runs on its own thread.
  for (int i = 0; i < 400 && !(ws->outline_controller().outline_card() && ws->outline_controller().outline_card()->isVisible() &&
                               ws->outline_controller().outline_card()->frame().opacity >= 1); ++i) {
    ws->render();
    settle();
    foreground().advance(framework::Millis(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(ws->outline_controller().outline_card() && ws->outline_controller().outline_card()->isVisible());
  ASSERT_TRUE(ws->outline_controller().is_outline_shown());

  ws->mini().toggle_mini_mode();
  settle();
  std::vector<float> opacities;
  while (running(ws)) {
    frame();
    ws->render();
    if (ws->outline_controller().outline_card()->isVisible()) opacities.push_back(ws->outline_controller().outline_card()->frame().opacity);
  }
  ASSERT_FALSE(opacities.empty());
  EXPECT_TRUE(std::any_of(opacities.begin(), opacities.end(), [](float o) { return o > 0.05f && o < 0.95f; }));
  EXPECT_TRUE(std::is_sorted(opacities.rbegin(), opacities.rend()));
  // At rest, and frames later, no card comes back.
  for (int i = 0; i < 15; ++i) {
    frame();
    ws->render();
  }
  EXPECT_FALSE(ws->outline_controller().outline_card()->isVisible());
  EXPECT_FALSE(ws->outline_controller().is_outline_shown());
  // Showing or hiding the outline means nothing to the compact window.
  ws->outline_controller().set_outline_visible(false);
  EXPECT_TRUE(framework::App::get().global<Settings>().outline_visible);

  ws->mini().toggle_mini_mode();
  settle();
  while (running(ws)) {
    frame();
    ws->render();
  }
  for (int i = 0; i < 15; ++i) {
    frame();
    ws->render();
  }
  EXPECT_TRUE(ws->outline_controller().outline_card()->isVisible());
  EXPECT_GE(ws->outline_controller().outline_card()->frame().opacity, 0.99f);
}

// Each step of the switch paints the window at the size the step gave it before the step
// returns: a paint left to a later update request can be lost while the window system answers
// the resize, and the compact window then kept a frame of the full interface.
TEST_F(MiniModeTest, EachStepOfTheSwitchPaintsTheWindowAtItsNewSize) {
  Workspace* ws = window_with("# Notes\n\nfirst line\n");
  QWidget* top = ws->window();
  top->show();
  settle();
  // The window manager's answer comes while the step waits for it, as on X11.
  ops_.after_move = [top](PixelRect& r) { top->resize(r.width(), r.height()); };
  // The window's size at each paint of one of its widgets.
  struct Paints : QObject {
    QWidget* window = nullptr;
    std::vector<QSize> sizes;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == window)
        sizes.push_back(window->size());
      return false;
    }
  } paints;
  paints.window = top;
  QApplication::instance()->installEventFilter(&paints);
  ws->mini().toggle_mini_mode();
  int resized = 0;
  for (int step = 0; step < 200 && running(ws); ++step) {
    paints.sizes.clear();
    const QSize before = top->size();
    // One animation frame, and no event processing after it.
    foreground().advance(framework::Millis(16));
    if (top->size() == before) continue;
    ++resized;
    EXPECT_NE(std::find(paints.sizes.begin(), paints.sizes.end(), top->size()), paints.sizes.end())
        << "step " << step << " at " << top->width() << "x" << top->height();
  }
  EXPECT_FALSE(running(ws));
  EXPECT_GT(resized, 3);
  QApplication::instance()->removeEventFilter(&paints);
}

}  // namespace
}  // namespace kova::test
