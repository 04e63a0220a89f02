// Kova Mini in a workspace window over the recording window ops, on the manual clock: the
// transition with its layout switch at the midpoint, typing in the compact window, the return
// to the saved rectangle and layout, the refusals, leaving before another open (and an open
// that waits when leaving fails), pinning, joined failures and the bar's external-change dot.
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <vector>

#include "document_host/document_host.h"
#include "editor_window_fixture.h"
#include "i18n/toolbar_i18n.h"
#include "platform/window_ops.h"
#include "workspace/lifecycle.h"
#include "workspace/mini_mode.h"

namespace kova::test {
namespace {

using platform::PixelRect;
using workspace::Workspace;

constexpr PixelRect kMain{100, 80, 1380, 900};

std::string text_of(std::string_view key) {
  return std::string(toolbar_i18n::app_text(toolbar_i18n::interface_language(), key));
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
      const auto* m = ws->mini_state_if_any();
      if (!m || !m->session || !m->session->running()) return seen;
      frame();
      m = ws->mini_state_if_any();
      if (m && m->session)
        seen.emplace_back(m->session->native->progress, ws->model().tabs[ws->model().active_tab].editor_mode);
    }
    ADD_FAILURE() << "the transition never ended";
    return seen;
  }
  static bool running(Workspace* ws) {
    const auto* m = ws->mini_state_if_any();
    return m && m->session && m->session->running();
  }
  static std::optional<mini::MiniBarState> bar_state(Workspace* ws) {
    if (auto* bar = ws->mini_bar()) return bar->document_state();
    return std::nullopt;
  }
  static std::string notices(Workspace* ws) {
    return primary_notice(ws).value_or("") + "|" + secondary_notice(ws).value_or("");
  }

  platform::RecordingWindowOps ops_;
};

TEST_F(MiniModeTest, ASplitDocumentGoesCompactAtTheMidpointKeepsTypingAndComesBackSplit) {
  Workspace* ws = window_with("# Notes\n\nfirst line\n", 0);
  ws->set_editor_mode(2);
  settle();
  ASSERT_EQ(ws->model().tabs[0].editor_mode, 2);

  press(ws->window(), "ctrl-alt-m");
  settle();
  ASSERT_TRUE(ws->model().mini_mode);
  ASSERT_TRUE(running(ws));
  EXPECT_EQ(ws->model().tabs[0].editor_mode, 2);  // the switch waits for the midpoint
  ASSERT_NE(ws->mini_bar(), nullptr);
  EXPECT_TRUE(ws->mini_bar()->isVisible());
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
  EXPECT_TRUE(ws->model().tabs[0].host->session().outline_suspended);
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
  EXPECT_FALSE(ws->model().mini_mode);
  EXPECT_EQ(ops_.rect, kMain);
  EXPECT_FALSE(ops_.skip_taskbar);
  EXPECT_EQ(ws->model().tabs[0].editor_mode, 2);
  EXPECT_FALSE(ws->model().tabs[0].host->session().outline_suspended);
  EXPECT_FALSE(workspace::mini_placement(*ws));
  EXPECT_EQ(ws->mini_bar(), nullptr);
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
      {"a document still opening", [](Workspace* ws) { ws->model().in_flight_opens.emplace_back(); },
       text_of("mini.opening")},
      {"the home screen", [](Workspace* ws) { ws->model().home_shown = true; }, std::nullopt},
  };
  for (const auto& c : cases) {
    Workspace* ws = window_with("text\n");
    ops_ = platform::RecordingWindowOps{};
    ops_.window_kind = platform::WindowKind::Xcb;
    ops_.rect = kMain;
    c.arrange(ws);
    ws->toggle_mini_mode();
    EXPECT_FALSE(ws->model().mini_mode) << c.name;
    EXPECT_EQ(primary_notice(ws), c.notice) << c.name;
    EXPECT_TRUE(std::none_of(ops_.calls.begin(), ops_.calls.end(), [](auto& s) { return s == "set_frame_rect"; }))
        << c.name;
    ws->model().in_flight_opens.clear();
    close_all();
  }
}

TEST_F(MiniModeTest, ASideBySidePairDoesNothing) {
  Workspace* ws = open({dir_.write("a.md", "a\n"), dir_.write("b.md", "b\n")});
  settle();
  ASSERT_EQ(ws->model().tabs.size(), 2u);
  ws->combine_tabs_side_by_side(ws->model().tabs[1].tab_id, ws->model().tabs[0].tab_id);
  settle();
  ASSERT_TRUE(ws->active_pair());
  ws->toggle_mini_mode();
  settle();
  EXPECT_FALSE(ws->model().mini_mode);
  EXPECT_EQ(ops_.rect, kMain);
  EXPECT_EQ(notices(ws), "|");
}

TEST_F(MiniModeTest, UnderReducedMotionTheWindowJumpsAndTheEditorIsCompactAtOnce) {
  Workspace* ws = window_with("text\n");
  ws->set_editor_mode(1);
  settle();
  ws->apply_reduced_motion(true);
  ws->toggle_mini_mode();
  ASSERT_TRUE(ws->model().mini_mode);
  EXPECT_FALSE(running(ws));
  EXPECT_EQ(ws->model().tabs[0].editor_mode, 0);
  EXPECT_EQ(ops_.rect->width(), 460);
  ws->toggle_mini_mode();
  EXPECT_FALSE(ws->model().mini_mode);
  EXPECT_EQ(ops_.rect, kMain);
  EXPECT_EQ(ws->model().tabs[0].editor_mode, 1);
  // The next session comes back where the last one was.
  ops_.after_move = nullptr;
  const auto last = ws->mini_state_if_any()->last_geometry;
  ASSERT_TRUE(last);
  EXPECT_EQ(last->rect.width(), 460);
}

TEST_F(MiniModeTest, OpeningAnotherFileLeavesMiniFirstAndWaitsWhenLeavingFails) {
  Workspace* ws = window_with("text\n");
  ws->apply_reduced_motion(true);
  ws->toggle_mini_mode();
  ASSERT_TRUE(ws->model().mini_mode);
  // The leave fails: the open does not happen and the error stays.
  ops_.failures["set_frame_rect"] = {"the window manager said no"};
  ws->open_path_command(dir_.write("other.md", "other\n"));
  settle();
  EXPECT_TRUE(ws->model().mini_mode);
  EXPECT_EQ(ws->model().tabs.size(), 1u);
  EXPECT_NE(notices(ws).find("the window manager said no"), std::string::npos) << notices(ws);
  EXPECT_TRUE(ws->model().tabs[0].host->session().outline_suspended);  // still the compact editor
  // Now it goes through: out of Mini without animation, then the open.
  ws->open_path_command(dir_ / "other.md");
  settle();
  EXPECT_FALSE(ws->model().mini_mode);
  EXPECT_EQ(ops_.rect, kMain);
  EXPECT_EQ(ws->model().tabs.size(), 2u);
}

TEST_F(MiniModeTest, PinningTwiceReturnsToNormalAndAFailedPinKeepsTheStateInForce) {
  Workspace* ws = window_with("text\n");
  ws->apply_reduced_motion(true);
  ws->toggle_mini_mode();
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
  ws->toggle_mini_mode();
  EXPECT_FALSE(ops_.above);
  ws->toggle_mini_mode();
  EXPECT_TRUE(ops_.above);
}

TEST_F(MiniModeTest, ASecondFailureIsJoinedToTheFirst) {
  Workspace* ws = window_with("text\n");
  ws->toggle_mini_mode();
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
  EXPECT_TRUE(ws->model().mini_mode);
}

TEST_F(MiniModeTest, AnExternalChangeInMiniShowsInTheBarAndItsPromptFollowsTheLeave) {
  Workspace* ws = window_with("text\n");
  ws->apply_reduced_motion(true);
  ws->toggle_mini_mode();
  settle();
  auto& host = *ws->model().tabs[0].host;
  workspace::ExternalChangeRecord record;
  record.path = *host.status().path;
  ws->model().external_changes[host.session().context.document_id] = record;
  ws->model().notify();
  settle();
  EXPECT_TRUE(bar_state(ws)->external_change);
  EXPECT_FALSE(ws->window_shows_prompt());
  ws->toggle_mini_mode();
  settle();
  EXPECT_FALSE(ws->model().mini_mode);
  EXPECT_TRUE(ws->window_shows_prompt());
}

TEST(MiniPlaceholder, OpacityDuringTheSwitch) {
  EXPECT_FALSE(workspace_mini::placeholder_opacity(false, true, 0.4f));
  EXPECT_EQ(workspace_mini::placeholder_opacity(true, false, 0.4f), 1.0f);
  struct Case {
    float progress, opacity;
  };
  for (const Case c : {Case{0, 1}, Case{0.25f, 1}, Case{1, 1}, Case{0.4f, 0.416f}, Case{0.5f, 0}}) {
    EXPECT_NEAR(*workspace_mini::placeholder_opacity(true, true, c.progress), c.opacity, 0.002f) << c.progress;
  }
}

}  // namespace
}  // namespace kova::test
