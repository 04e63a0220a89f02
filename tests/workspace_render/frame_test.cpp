// The window's frame on documents that open through the counting stand-in, on the manual clock:
// notices and the toast, the home-switch fade, the tab strip's elements and pointer, the motions'
// lengths, the empty state, the root's children and the split guide. Everything is read through
// element ids and the strip's entries, never pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedWidget>

#include <QClipboard>
#include <QGuiApplication>

#include "app/settings.h"
#include "folder_explorer/explorer_actions.h"
#include "i18n/interface_texts.h"
#include "document_host/document_host.h"
#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "framework/element.h"
#include "framework/overlay.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "session_stand_in.h"
#include "temp_dir.h"
#include "themes/color.h"
#include "themes/theme.h"
#include "themes/transition.h"
#include "components/toast.h"
#include "components/widgets.h"
#include "workspace/frame.h"
#include "workspace/render.h"
#include "workspace/tab_strip.h"
#include "workspace/workspace.h"
#include "workspace_fixture.h"

using namespace kova;
namespace fs = std::filesystem;
using framework::Millis;
using workspace::Workspace;

namespace {

// What the strip shows, read from its hit boxes: each tab's title, and which carry a dirty dot.
struct StripView {
  // Taken from the tooltip of each "tab" box, in the order the strip lists its boxes.
  std::vector<std::string> titles;
  // Holds the tab index stored in each "tab-dirty" box, not a position among the boxes, so {1}
  // means the second tab.
  std::vector<size_t> dirty;
  std::string button;  // "new-tab" or "tab-overflow"
};
// Rebuilds the strip's hit boxes before reading them, so the result describes the strip as it is
// at the call and not as an earlier layout left it. A test can therefore call it between two
// frames to see what the strip holds at that moment.
StripView strip_view(Workspace* ws) {
  auto* strip = ws->tab_strip();
  strip->rebuild_hit_boxes();
  StripView out;
  for (const auto& box : strip->hit_boxes().boxes()) {
    if (box.id == "tab") out.titles.push_back(box.tooltip.toStdString());
    if (box.id == "tab-dirty") out.dirty.push_back(box.index);
    // If neither button has a box, `button` stays empty and a comparison with either id fails.
    if (box.id == "new-tab" || box.id == "tab-overflow") out.button = box.id;
  }
  return out;
}

class FrameTest : public test::WorkspaceFixture {
 protected:
  // The application gets the manual clock before it starts, and the sessions are replaced before a
  // test can open a document.
  void SetUp() override {
    WorkspaceFixture::SetUp();
    framework::App::get().set_clock(&foreground().clock());
    framework::App::get().start();
    sessions_ = std::make_shared<workspace::stand_in::CountingSessions>();
    use_sessions(sessions_);
  }
  // Windows are closed while the application still has its clock. The clock pointer is then
  // cleared, because `App::get()` is shared between tests and a later one must not inherit this
  // fixture's clock.
  void TearDown() override {
    close_all();
    WorkspaceFixture::TearDown();
    framework::App::get().set_clock(nullptr);
  }
  fs::path file(const std::string& name) { return dir_.write(name, "# " + name + "\n"); }
  // Writes one small file per name and opens them together in one window. The last name ends up as
  // the active tab, which several tests rely on. The tab count is checked with EXPECT because
  // gtest's ASSERT macros cannot be used in a function that returns a value.
  Workspace* window_with(std::vector<std::string> names) {
    std::vector<fs::path> paths;
    for (const auto& n : names) paths.push_back(file(n));
    auto* ws = open(paths);
    ws->window_handle()->show();
    settle();
    EXPECT_EQ(ws->tabs_record().tabs.size(), names.size());
    return ws;
  }
  // Moves the manual clock, rendering what comes due.
  void advance(int64_t ms) {
    foreground().advance(Millis(ms));
    settle();
  }
  // Moves the clock and renders a frame at that instant (animation frames come every 16 ms).
  void advance_frame(Workspace* ws, int64_t ms) {
    // `advance` renders only what is already due. The redraw after it makes a frame at exactly
    // this instant, so a value sampled at 119 ms is not the one computed by an animation frame
    // some milliseconds earlier.
    advance(ms);
    ws->redraw();
    settle();
  }
  framework::Instant now() { return foreground().clock().now(); }
  // Sets the flag on the window's identity and renders once, so motions started afterwards already
  // see it.
  void set_reduced_motion(Workspace* ws, bool reduced) {
    ws->identity().reduced_motion = reduced;
    ws->redraw();
    settle();
  }

  std::shared_ptr<workspace::stand_in::CountingSessions> sessions_;
  // A member of the fixture, so the directory is destroyed only after `TearDown` has closed the
  // windows that show its files.
  test::TempDir dir_{"kova-frame"};
};

// ---- notices ----

TEST(FrameNotices, AFailureWinsAndWaitsToBeDismissed) {
  // `take_notice` works on a bare model, so the rules for choosing a notice are tested without a
  // window or a clock.
  workspace::WorkspaceModel m;
  m.notice_primary = "primary";
  m.notice_secondary = "secondary";
  m.notice_failure = "Could not export PDF";
  auto shown = workspace::take_notice(m);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->text, "Could not export PDF");
  EXPECT_TRUE(shown->until_dismissed);
  // Taking the failure empties all three slots. The two notices that lost are dropped and do not
  // come up in a later frame.
  EXPECT_FALSE(m.notice_failure || m.notice_secondary || m.notice_primary);
  // Waiting for dismissal belongs to the notice that was taken: an ordinary one taken from the
  // same model afterwards is timed again.
  m.notice_secondary = "secondary";
  shown = workspace::take_notice(m);
  ASSERT_TRUE(shown);
  EXPECT_FALSE(shown->until_dismissed);
}

TEST(FrameNotices, TheSecondaryNoticeWinsAndStaysLonger) {
  // Each row gives the two slots, the text expected to win and its time in milliseconds. With both
  // slots filled the secondary text is expected for 3500 ms, and a primary text gets 1500 ms only
  // when it is alone.
  struct Case {
    const char* name;
    std::optional<std::string> primary, secondary;
    std::optional<std::string> shown;
    int64_t ms;
  } cases[] = {
      {"both in one frame", "primary", "secondary", "secondary", 3500},
      {"a lone primary", "primary", std::nullopt, "primary", 1500},
      {"a lone secondary", std::nullopt, "secondary", "secondary", 3500},
      {"none", std::nullopt, std::nullopt, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    workspace::WorkspaceModel m;
    m.notice_primary = c.primary;
    m.notice_secondary = c.secondary;
    // The progress text starts with a value of its own so that both outcomes can be told apart: a
    // taken notice replaces it, while an empty model leaves "opening" in place.
    m.notice_progress = "opening";
    auto shown = workspace::take_notice(m);
    ASSERT_EQ(shown.has_value(), c.shown.has_value()) << c.name;
    EXPECT_FALSE(m.notice_primary) << c.name;  // the other one is dropped unseen
    EXPECT_FALSE(m.notice_secondary) << c.name;
    // With nothing shown there is no notice to dereference, so this row checks only that the
    // progress text survived and then moves on.
    if (!shown) {
      EXPECT_EQ(m.notice_progress, "opening") << c.name;
      continue;
    }
    EXPECT_EQ(shown->text, *c.shown) << c.name;
    EXPECT_EQ(shown->time, Millis(c.ms)) << c.name;
    EXPECT_EQ(m.notice_progress, c.shown) << c.name;
  }
}

// A refusal the editor sent in the Chinese of its lower layer reaches the toast in the
// interface language; a zh-CN interface shows it as it was written.
TEST(FrameNotices, ALowerLayersChineseRefusalIsShownInTheInterfaceLanguage) {
  // The text has a general opening, a specific reason and a closing remark. The en-US row expects
  // all three in English, so translating only the opening would fail.
  const std::string refusal = "当前控件尚不支持：粘贴表格超过当前行列预算；原文已保留";
  struct Case {
    const char* language;
    std::string shown;
  } cases[] = {
      {"en-US", "Not supported here yet: The pasted table exceeds the row and column budget; the text was kept"},
      {"zh-CN", refusal},
  };
  for (const auto& c : cases) {
    // The language is set before the notice is taken because `take_notice` already returns the
    // text in the interface language and stores that same text as the progress text.
    i18n::set_interface_language(c.language);
    workspace::WorkspaceModel m;
    m.notice_secondary = refusal;
    auto shown = workspace::take_notice(m);
    ASSERT_TRUE(shown) << c.language;
    EXPECT_EQ(shown->text, c.shown) << c.language;
    EXPECT_EQ(m.notice_progress, c.shown) << c.language;
  }
  // The interface language is shared by the whole process, so it is put back for the tests that
  // run after this one.
  i18n::set_interface_language("zh-CN");
}

TEST_F(FrameTest, TwoNoticesInOneFrameShowTheSecondaryOneInTheToastForItsTime) {
  // The document opens in the session itself: its host reads it without a notice of its own,
  // so the toast waits for the first notice.
  use_sessions(host::service_sessions());
  auto* ws = window_with({"a.md"});
  ASSERT_EQ(ws->toast(), nullptr);  // no notice yet, no toast
  // Both notices are set without settling in between, so they wait for the same frame. Settling
  // after the first would show it on its own.
  ws->notices_record().notice_primary = "dropped";
  ws->set_notice_secondary("kept");
  settle();
  ASSERT_NE(ws->toast(), nullptr);
  EXPECT_EQ(ws->toast()->state().message, "kept");
  // Kept to check further down that a later notice uses this same widget and does not create a
  // second toast.
  auto* toast = ws->toast();
  // The notice stays for 3500 ms, so at 3400 ms it must still be there. The next step reaches 4400
  // ms, which leaves 900 ms for the fade out to finish and clear the message.
  advance(3400);
  EXPECT_EQ(toast->state().message, "kept");
  advance(1000);  // past its time and the fade out
  EXPECT_FALSE(toast->state().message);
  // A later lone primary notice reuses the toast and stays 1.5 s.
  ws->set_notice_primary("short");
  settle();
  EXPECT_EQ(ws->toast(), toast);
  EXPECT_EQ(toast->state().message, "short");
  // The same pattern with the shorter time: still shown at 1400 ms of 1500, and gone by 2400 ms.
  advance(1400);
  EXPECT_EQ(toast->state().message, "short");
  advance(1000);
  EXPECT_FALSE(toast->state().message);
}

TEST_F(FrameTest, ClosingTheLastDocumentShowsTheEmptyStateWithTheLastNotice) {
  auto* ws = window_with({"a.md"});
  ws->set_notice_primary("a.md was moved");
  ws->close_tab(0);  // the notice and the close land in one frame
  settle();
  // Having no tabs is not the same state as the home screen. Closing the last document must leave
  // `home_shown` false, and the checks below depend on that.
  ASSERT_TRUE(ws->tabs_record().tabs.empty());
  ASSERT_FALSE(ws->tabs_record().home_shown);
  auto* area = qobject_cast<QStackedWidget*>(framework::find_element(ws, "document-area").object);
  ASSERT_NE(area, nullptr);
  auto* empty = qobject_cast<workspace_surface::EmptyState*>(framework::find_element(ws, "empty-state").object);
  ASSERT_NE(empty, nullptr);
  // Finding the empty state is not enough, since a stacked widget also keeps the pages it does not
  // show. It must be the current page of the document area.
  EXPECT_EQ(area->currentWidget(), empty);
  auto* notice = qobject_cast<QLabel*>(framework::find_element(ws, "empty-notice").object);
  ASSERT_NE(notice, nullptr);
  EXPECT_FALSE(notice->isHidden());
  EXPECT_EQ(notice->text(), "a.md was moved");
  for (const char* id : {"empty-new", "empty-open", "empty-folder", "empty-title", "empty-description"}) {
    EXPECT_TRUE(framework::find_element(ws, id)) << id;
  }
  EXPECT_EQ(ws->window_handle()->windowTitle(), "Kova");
  // The new-file button opens a document.
  ASSERT_TRUE(test::click_element(ws->window_handle(), "empty-new"));
  settle();
  EXPECT_EQ(ws->tabs_record().tabs.size(), 1u);
}

TEST_F(FrameTest, TheEmptyStateWithoutANoticeGoesStraightToTheButtons) {
  auto* ws = window_with({"a.md"});
  ws->close_tab(0);
  settle();
  auto* notice = qobject_cast<QLabel*>(framework::find_element(ws, "empty-notice").object);
  ASSERT_NE(notice, nullptr);
  // The label stays in the widget tree and is only hidden, so the test looks for the hidden flag
  // and not for a missing element.
  EXPECT_TRUE(notice->isHidden());
}

// ---- the home-switch fade ----

TEST(FrameFade, HomeFadeRunsFromTwoThirdsToFullUnlessMotionIsReduced) {
  // `home_fade_factor` takes the start, the present instant and the motion flag as arguments, so
  // fixed instants are enough and no window is needed.
  const framework::Instant t0{};
  // Rows with equal bounds pin an exact value: 0.65 at the start, 1.0 from 120 ms on and 1.0
  // throughout under reduced motion. The rows at 60 and 119 ms only require a value in between,
  // which leaves the shape of the curve open.
  struct Case {
    int64_t at;
    bool reduced;
    float low, high;
  } cases[] = {
      {0, false, 0.65f, 0.65f},  {60, false, 0.66f, 0.99f}, {119, false, 0.66f, 1.0f},
      {120, false, 1.0f, 1.0f},  {0, true, 1.0f, 1.0f},     {60, true, 1.0f, 1.0f},
  };
  for (const auto& c : cases) {
    const float f = workspace::home_fade_factor(t0, t0 + Millis(c.at), c.reduced);
    EXPECT_GE(f, c.low - 1e-4f) << c.at << " " << c.reduced;
    EXPECT_LE(f, c.high + 1e-4f) << c.at << " " << c.reduced;
  }
  // Without a start instant no fade is running, and the title is fully opaque.
  EXPECT_EQ(workspace::home_fade_factor(std::nullopt, t0, false), 1.0f);
}

TEST_F(FrameTest, LeavingTheHomeScreenFadesTheActiveTitleIn) {
  for (bool reduced : {false, true}) {
    auto* ws = window_with({"a.md"});
    set_reduced_motion(ws, reduced);
    ws->show_home();
    // Time passes on the home screen so that motions from opening the tab are over and the opacity
    // read below comes from the home fade.
    advance(1000);
    ws->activate_strip_entry(0);
    settle();
    ASSERT_FALSE(ws->tabs_record().home_shown);
    // The reference is used only before the clock moves again. After each `advance` the entry is
    // fetched anew, because a frame may have replaced the strip's entries.
    const auto& entry = ws->tab_strip()->entries().at(0);
    if (reduced) {
      EXPECT_EQ(entry.title_opacity, 1.0f);
      // Reduced motion does not run a shorter fade here: no start is recorded at all.
      EXPECT_FALSE(ws->frame_record().home_fade_start);
    } else {
      EXPECT_NEAR(entry.title_opacity, 0.65f, 1e-4f);
    }
    advance(60);
    if (!reduced) EXPECT_GT(ws->tab_strip()->entries().at(0).title_opacity, 0.65f);
    // 60 + 80 = 140 ms after the switch. The fade ends at 120 ms, and with frames every 16 ms the
    // extra 20 ms leave room for one more frame, which sets full opacity and clears the start.
    advance(80);  // past 120 ms and the frame after it
    EXPECT_EQ(ws->tab_strip()->entries().at(0).title_opacity, 1.0f);
    EXPECT_FALSE(ws->frame_record().home_fade_start);
    // The second pass opens its own window, so nothing from the first one's fade or motion setting
    // carries over.
    close_all();
  }
}

// A theme change that reaches the window mid-way (a frame 40 ms in): the window's own frames
// carry its palettes to the new theme's colours, with nothing else asking for a render.
TEST_F(FrameTest, AThemeChangeEndsOnTheNewThemesColours) {
  auto& app = framework::App::get();
  const Theme* had = app.try_global<Theme>();
  // The theme is copied because `had` points into the application's global, which the next line
  // replaces. An empty optional records that there was no theme, so the end of the test can
  // restore that state too.
  const std::optional<Theme> before = had ? std::optional<Theme>(*had) : std::nullopt;
  app.set_global<Theme>(Theme::builtin(false));
  ThemeTransition::install();
  ThemeTransition::reset();
  auto* ws = window_with({"a.md"});
  auto* column = qobject_cast<QWidget*>(framework::find_element(ws->window(), "main-column").object);
  auto* surface = qobject_cast<QWidget*>(framework::find_element(ws->window(), "document-surface").object);
  ASSERT_TRUE(column && surface);
  advance(1000);  // the tab's own motions are over: no frames are running
  const Theme dark = Theme::builtin(true);
  // The new theme is made global first, then the transition begins from the old one. The frames
  // that follow blend from the light colours towards whatever is now global.
  app.set_global<Theme>(dark);
  ThemeTransition::begin(Theme::builtin(false));
  advance_frame(ws, 40);
  // 40 ms in, the colour must not be the final one yet. Otherwise the checks below could pass
  // without any transition having run.
  EXPECT_NE(column->palette().color(QPalette::Window), color::to_qcolor(dark.rail));
  // Plain `advance` is used here, without a redraw, so the remaining frames must be requested by
  // the window itself. If it stopped asking, the palettes would stay at a colour in between.
  advance(200);
  EXPECT_FALSE(ThemeTransition::is_animating());
  EXPECT_EQ(column->palette().color(QPalette::Window), color::to_qcolor(dark.rail));
  EXPECT_EQ(surface->palette().color(QPalette::Window), color::to_qcolor(dark.surface));
  // The window is closed before the old theme returns, so it does not have to render the restored
  // colours.
  close_all();
  if (before) app.set_global<Theme>(*before);
  else app.remove_global<Theme>();
  ThemeTransition::reset();
}

// ---- the tab strip ----

TEST_F(FrameTest, TheStripShowsEachTabsTitleAndItsActiveTab) {
  auto* ws = window_with({"a.md", "b.md", "c.md"});
  const StripView v = strip_view(ws);
  EXPECT_EQ(v.titles, (std::vector<std::string>{"a.md", "b.md", "c.md"}));
  EXPECT_TRUE(v.dirty.empty());
  EXPECT_EQ(v.button, "new-tab");
  const auto& entries = ws->tab_strip()->entries();
  ASSERT_EQ(entries.size(), 3u);
  // The files are opened in order and the last one stays active.
  EXPECT_TRUE(entries[2].active);
  EXPECT_FALSE(entries[0].active);
  // Clicking a tab shows its document.
  ASSERT_TRUE(test::click_element(ws->window_handle(), "tab", 0));
  settle();
  EXPECT_EQ(ws->tabs_record().active_tab, 0u);
  EXPECT_EQ(ws->window_handle()->windowTitle(), "a.md — Kova");
}

TEST_F(FrameTest, TheNewTabButtonTurnsIntoTheOverflowButtonTheFrameAfterTheStripOverflows) {
  auto* ws = window_with({"a.md", "b.md", "c.md", "d.md", "e.md", "f.md"});
  ws->window_handle()->resize(1280, 820);
  settle();
  // Lets Qt deliver the resize before the strip is read, so the button is judged at the width of
  // 1280.
  test::process_events();
  EXPECT_EQ(strip_view(ws).button, "new-tab");
  EXPECT_FALSE(ws->frame_record().strip_overflowed);
  // Six tabs of at least 120 px do not fit in 640.
  ws->window_handle()->resize(640, 600);
  test::process_events();
  // `repaint` paints at once, without going through the event loop. The strip thus measures its
  // overflow while the workspace has not yet rendered another frame, which is the state in between
  // that the next two checks need.
  ws->tab_strip()->repaint();
  // This frame measured the overflow; the button follows on the next one.
  EXPECT_TRUE(ws->tab_strip()->measured_overflow());
  EXPECT_EQ(strip_view(ws).button, "new-tab");
  settle();
  EXPECT_EQ(strip_view(ws).button, "tab-overflow");
  ASSERT_FALSE(ws->tab_strip()->hidden_entries().empty());
  // The button opens the hidden-tabs menu with the tabs out of sight.
  ASSERT_TRUE(test::click_element(ws->window_handle(), "tab-overflow"));
  settle();
  ASSERT_NE(ws->hidden_tabs_menu(), nullptr);
  auto items = ws->hidden_tabs_menu()->findChildren<QAbstractButton*>("hidden-tab");
  // The menu must hold one button for each entry the strip reports as hidden, so no tab is out of
  // reach and none is listed twice.
  EXPECT_EQ(items.size(), static_cast<qsizetype>(ws->tab_strip()->hidden_entries().size()));
  // Fewer tabs fit again: back to the new-tab button.
  for (int i = 0; i < 3; ++i) {
    // Always closes the first tab, as the others move down by one. Three tabs of 120 px need 360
    // px, which fits in 640 again.
    ws->close_tab(0);
    settle();
  }
  test::process_events();
  // The same two steps in the other direction: the repaint measures that the tabs fit, and the
  // frame rendered by `settle` changes the button.
  ws->tab_strip()->repaint();
  settle();
  EXPECT_EQ(strip_view(ws).button, "new-tab");
  // The menu may have been destroyed or merely hidden, and either counts as closed.
  EXPECT_TRUE(!ws->hidden_tabs_menu() || !ws->hidden_tabs_menu()->isVisible());
}

TEST_F(FrameTest, ADoubleClickEndsAPreviewTabsItalicsAndASingleClickOnlyActivates) {
  auto* ws = window_with({"a.md", "b.md"});
  // The preview flag is set on the record because these tabs were opened as ordinary ones. The
  // redraw carries it into the strip's entries.
  ws->tabs_record().tabs[0].preview = true;
  ws->redraw();
  settle();
  EXPECT_TRUE(ws->tab_strip()->entries()[0].preview);
  ASSERT_TRUE(test::click_element(ws->window_handle(), "tab", 0));
  settle();
  EXPECT_EQ(ws->tabs_record().active_tab, 0u);
  EXPECT_TRUE(ws->tab_strip()->entries()[0].preview);
  advance(2000);  // the next press is a first click again
  // The clock does not move between these two clicks, so together they make a double click.
  ASSERT_TRUE(test::click_element(ws->window_handle(), "tab", 0));
  ASSERT_TRUE(test::click_element(ws->window_handle(), "tab", 0));
  settle();
  EXPECT_FALSE(ws->tabs_record().tabs[0].preview);
  EXPECT_FALSE(ws->tab_strip()->entries()[0].preview);
}

TEST_F(FrameTest, AClickInsideTheDragSuppressionWindowDoesNotActivate) {
  auto* ws = window_with({"a.md", "b.md"});
  // The window is set by hand, so no drag is needed. At 0 ms the click falls inside the 100 ms and
  // tab 1 stays active; after 150 ms the same click works.
  ws->frame_record().tab_click_suppressed_until = now() + Millis(100);
  ASSERT_TRUE(test::click_element(ws->window_handle(), "tab", 0));
  settle();
  EXPECT_EQ(ws->tabs_record().active_tab, 1u);
  advance(150);
  ASSERT_TRUE(test::click_element(ws->window_handle(), "tab", 0));
  settle();
  EXPECT_EQ(ws->tabs_record().active_tab, 0u);
}

TEST_F(FrameTest, PressingACloseButtonNeverStartsADragAndClosesOnlyItsTab) {
  auto* ws = window_with({"a.md", "b.md", "c.md"});
  ASSERT_TRUE(test::press_element(ws->window_handle(), "close", 1));
  EXPECT_FALSE(ws->frame_record().tab_press);
  // The close button was pressed but not released on it. The pointer leaves instead, so the tab is
  // still there for the next press.
  test::leave(ws->window_handle());
  ASSERT_TRUE(test::press_element(ws->window_handle(), "tab", 1));
  ASSERT_TRUE(ws->frame_record().tab_press);
  EXPECT_EQ(ws->frame_record().tab_press->entry, 1u);
  // No release was sent for the press on the tab, so the drag state is ended by hand. A press left
  // over here would spoil the last check.
  ws->end_tab_drag();
  ASSERT_TRUE(test::click_element(ws->window_handle(), "close", 1));
  settle();
  EXPECT_EQ(strip_view(ws).titles, (std::vector<std::string>{"a.md", "c.md"}));
  EXPECT_FALSE(ws->frame_record().tab_press);
}

TEST_F(FrameTest, ReducedMotionShortensTheTabMotions) {
  struct Case {
    bool reduced;
    int64_t hover, enter, dirty;
  } cases[] = {{false, 150, 180, 120}, {true, 90, 90, 80}};
  for (const auto& c : cases) {
    // The script must be in place before b.md is opened, since the tab has to be modified from its
    // first frame. That way its enter motion and its dot start together.
    sessions_->script(dir_ / "b.md", {.dirty = true});
    auto* ws = window_with({"a.md"});
    set_reduced_motion(ws, c.reduced);
    // The enter and dirty motions of a tab opened now (modified at open).
    ws->open_paths({file("b.md")});
    settle();
    ASSERT_EQ(ws->tabs_record().tabs.size(), 2u) << c.reduced;
    // Returns a copy of the entry read at each call, so every check sees the values of the latest
    // frame.
    auto entry = [&] { return ws->tab_strip()->entries().at(1); };
    EXPECT_LT(entry().enter, 1.0f) << c.reduced;
    ASSERT_TRUE(entry().dirty) << c.reduced;
    EXPECT_LT(entry().dirty_dot, 1.0f) << c.reduced;
    EXPECT_EQ(strip_view(ws).dirty, std::vector<size_t>{1}) << c.reduced;
    // Each motion still runs 1 ms before its length and has ended 1 ms after it.
    advance_frame(ws, c.dirty - 1);
    EXPECT_LT(entry().dirty_dot, 1.0f) << c.reduced;
    advance_frame(ws, 2);
    EXPECT_EQ(entry().dirty_dot, 1.0f) << c.reduced;
    advance_frame(ws, c.enter - c.dirty - 2);
    EXPECT_LT(entry().enter, 1.0f) << c.reduced;
    advance_frame(ws, 2);
    EXPECT_EQ(entry().enter, 1.0f) << c.reduced;
    // Hovering the inactive tab.
    ASSERT_TRUE(test::hover_element(ws->window_handle(), "tab", 0)) << c.reduced;
    settle();
    advance_frame(ws, c.hover - 1);
    EXPECT_LT(ws->tab_strip()->entries()[0].hover, 1.0f) << c.reduced;
    advance_frame(ws, 2);
    EXPECT_EQ(ws->tab_strip()->entries()[0].hover, 1.0f) << c.reduced;
    close_all();
  }
}

// ---- the root and the document body ----

TEST_F(FrameTest, AWindowWithNothingOpenHasOnlyTheTitleRowTheBodyAndTheProfileCanvas) {
  auto* ws = open({});
  ws->window_handle()->show();
  settle();
  ASSERT_TRUE(ws->tabs_record().home_shown);
  std::vector<std::string> children;
  // Only direct children count, and hidden ones are skipped in this list. The last check of the
  // test counts hidden ones as well, so a hidden fourth child would be caught there.
  for (auto* child : ws->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isHidden()) children.push_back(framework::element_id(child));
  }
  EXPECT_EQ(children, (std::vector<std::string>{"title-bar-row", "body", "profile-canvas"}));
  std::vector<std::string> layers;
  for (auto* w : ws->window_handle()->overlays().stacked()) {
    if (!w->isHidden()) layers.push_back(framework::element_id(w));
  }
  // gtest evaluates the streamed part only when the check fails, so `front()` is not called on an
  // empty vector.
  EXPECT_TRUE(layers.empty()) << layers.front();
  // A notice brings the toast in as an overlay, never as a root child.
  ws->set_notice_primary("hello");
  settle();
  ASSERT_NE(ws->toast(), nullptr);
  const auto stacked = ws->window_handle()->overlays().stacked();
  EXPECT_NE(std::find(stacked.begin(), stacked.end(), ws->toast()), stacked.end());
  EXPECT_EQ(ws->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 3);
}

TEST_F(FrameTest, TheSplitGuideShowsOnlyInSplitModeAtThirtyPercent) {
  auto* ws = window_with({"a.md"});
  auto* guide = qobject_cast<workspace_surface::SplitGuide*>(framework::find_element(ws, "split-guide-line").object);
  ASSERT_NE(guide, nullptr);
  // The line is shown only when both conditions hold: mode 2 and the flag. The first three rows
  // each break one of them.
  struct Case {
    uint8_t mode;
    bool flag;
    bool shown;
  } cases[] = {{0, true, false}, {1, true, false}, {2, false, false}, {2, true, true}};
  for (const auto& c : cases) {
    ws->tabs_record().tabs[0].editor_mode = c.mode;
    ws->set_split_guide_visible(c.flag);
    settle();
    EXPECT_EQ(!guide->isHidden(), c.shown) << int(c.mode) << c.flag;
    if (!c.shown) continue;
    auto* body = framework::find_element(ws, "document-body").object;
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(guide->size(), qobject_cast<QWidget*>(body)->size());
    // The position is rounded down to a whole pixel: a guide 655 px high gives 196.5, so the line
    // sits at 196.
    EXPECT_EQ(guide->line().top(), std::floor(guide->height() * 0.3));
    EXPECT_EQ(guide->line().height(), 1.0);
    EXPECT_EQ(guide->line().width(), guide->width());
  }
}

TEST_F(FrameTest, TheDocumentBodysBoundsAreMeasured) {
  auto* ws = window_with({"a.md"});
  test::process_events();
  // The bounds are optional and empty until a layout has measured them, so this must stop the test
  // before they are dereferenced below.
  ASSERT_TRUE(ws->frame_record().pane_bounds);
  auto* body = qobject_cast<QWidget*>(framework::find_element(ws, "document-body").object);
  EXPECT_EQ(ws->frame_record().pane_bounds->size(), body->size());
}

TEST_F(FrameTest, HidingTheToolbarShrinksItsRowOver220MsUnlessMotionIsReduced) {
  for (bool reduced : {false, true}) {
    // The first pass leaves the toolbar hidden in the settings, so each pass starts by writing the
    // value again.
    use_settings({{"toolbarHidden", false}});
    auto* ws = window_with({"a.md"});
    set_reduced_motion(ws, reduced);
    auto* row = qobject_cast<QWidget*>(framework::find_element(ws, "toolbar-row").object);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->height(), workspace::kToolbarHeight);
    framework::App::get().global<Settings>().set_value("toolbarHidden", true, false);
    ws->redraw();
    settle();
    if (reduced) {
      EXPECT_TRUE(row->isHidden());
    } else {
      EXPECT_FALSE(row->isHidden());
      advance(110);
      // The motion works through the row's maximum height. Halfway, at 110 of 220 ms, it must lie
      // strictly between zero and the full height.
      EXPECT_GT(row->maximumHeight(), 0);
      EXPECT_LT(row->maximumHeight(), workspace::kToolbarHeight);
      advance(110);
      EXPECT_TRUE(row->isHidden());
      // The motion's record is cleared in the frame that hides the row, so no further frames are
      // needed.
      EXPECT_FALSE(ws->frame_record().toolbar_motion);
    }
    close_all();
  }
}

TEST_F(FrameTest, TheRevealButtonShowsOnceTheToolbarIsHiddenAndBringsItBack) {
  use_settings({{"toolbarHidden", false}});
  auto* ws = window_with({"a.md"});
  set_reduced_motion(ws, false);
  // Looks the button up again at each call, and gives null when there is none, so no check uses a
  // pointer from an earlier frame.
  auto reveal = [&] {
    auto found = framework::find_element(ws, "reveal-toolbar");
    return found ? qobject_cast<QWidget*>(found.object) : nullptr;
  };
  ASSERT_NE(reveal(), nullptr);
  EXPECT_FALSE(reveal()->isVisible());
  framework::App::get().global<Settings>().set_value("toolbarHidden", true, false);
  ws->redraw();
  settle();
  advance(110);
  EXPECT_FALSE(reveal()->isVisible());  // not while the hide motion runs
  // 110 + 120 = 230 ms, just past the 220 ms of the hide motion.
  advance(120);
  ASSERT_TRUE(reveal()->isVisible());
  auto* body = reveal()->parentWidget();
  // The button is 32 by 18 px, at the top edge of its parent and 16 px from the right edge. In a
  // body 900 px wide its left edge is at 852.
  EXPECT_EQ(reveal()->geometry(), QRect(body->width() - 16 - 32, 0, 32, 18));
  ASSERT_TRUE(test::click_element(ws, "reveal-toolbar"));
  settle();
  // Compared as "not true", so the check holds whether the setting was written as false or
  // removed.
  EXPECT_NE(framework::App::get().global<Settings>().value("toolbarHidden"), Json(true));
  EXPECT_FALSE(reveal()->isVisible());
  close_all();
}

// ---- the tab menu ----

std::vector<std::string> menu_rows(Workspace* ws, std::vector<bool>* enabled = nullptr) {
  std::vector<std::string> out;
  for (const auto& row : ws->tab_menu_steps().items()) {
    out.push_back(row.label);
    // Appends in the same order as the labels and does not clear the vector first. A caller that
    // reuses one must empty it, as the second read in the next test does.
    if (enabled) enabled->push_back(row.enabled);
  }
  return out;
}

TEST_F(FrameTest, ARightPressOnATabOpensItsMenuWithTheRowsOfASingleTab) {
  i18n::set_interface_language("en-US");
  auto* ws = window_with({"a.md", "b.md", "c.md"});
  ASSERT_TRUE(test::click_element(ws, "tab", 1, Qt::RightButton));
  settle();
  ASSERT_TRUE(ws->frame_record().tab_menu);
  EXPECT_TRUE(framework::find_element(ws->window(), "comparison-tab-context"));
  std::vector<bool> enabled;
  EXPECT_EQ(menu_rows(ws, &enabled),
            (std::vector<std::string>{"Combine with another tab  \u203A", "Move to new window", "Close tab",
                                      "Close other tabs", "Close tabs to the right", "Close all tabs",
                                      "Favorite document", "Copy path", "Show in folder"}));
  // The favourite row waits for the library's first read.
  EXPECT_EQ(enabled, (std::vector<bool>{true, true, true, true, true, true,
                                        !!ws->identity().library && ws->identity().library->loaded(), true, true}));
  // The last tab has nothing to its right; a lone tab has no others.
  ws->tab_menu_steps().close();
  ASSERT_TRUE(test::click_element(ws, "tab", 2, Qt::RightButton));
  settle();
  // Without this the nine flags of the first menu would stay in front and index 4 would still
  // refer to them.
  enabled.clear();
  menu_rows(ws, &enabled);
  EXPECT_FALSE(enabled[4]);
  ws->tab_menu_steps().close();
  i18n::set_interface_language("zh-CN");
}

TEST_F(FrameTest, TheTabMenuKeysWrapAndADisabledRowDoesNothing) {
  auto* ws = window_with({"a.md", "b.md"});
  // Group 1 belongs to the last tab, so the row that closes tabs to the right has nothing to act
  // on. The steps below need that disabled row.
  ws->tab_menu_steps().open(ws->tabs_record().groups[1], QPointF(40, 60));
  settle();
  ASSERT_TRUE(ws->frame_record().tab_menu);
  const size_t count = ws->tab_menu_steps().items().size();
  // Up on a freshly opened menu goes to the last row, and Down from there wraps to the first.
  EXPECT_TRUE(ws->tab_menu_steps().on_key(Qt::Key_Up));
  EXPECT_EQ(ws->frame_record().tab_menu->highlighted, count - 1);
  EXPECT_TRUE(ws->tab_menu_steps().on_key(Qt::Key_Down));
  EXPECT_EQ(ws->frame_record().tab_menu->highlighted, 0u);
  // Row 4 (close the tabs to the right of the last one) is dimmed: Enter and Right leave the
  // menu as it was.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(ws->tab_menu_steps().on_key(Qt::Key_Down));
  ASSERT_FALSE(ws->tab_menu_steps().items()[4].enabled);
  EXPECT_TRUE(ws->tab_menu_steps().on_key(Qt::Key_Return));
  EXPECT_TRUE(ws->tab_menu_steps().on_key(Qt::Key_Right));
  ASSERT_TRUE(ws->frame_record().tab_menu);
  EXPECT_EQ(ws->frame_record().tab_menu->page, 0u);
  EXPECT_EQ(ws->frame_record().tab_menu->highlighted, 4u);
  // Row 0 opens the combine page; Left returns.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(ws->tab_menu_steps().on_key(Qt::Key_Up));
  EXPECT_TRUE(ws->tab_menu_steps().on_key(Qt::Key_Return));
  EXPECT_EQ(ws->frame_record().tab_menu->page, 1u);
  EXPECT_TRUE(ws->tab_menu_steps().on_key(Qt::Key_Left));
  // Left on the main page changes nothing; a key the menu does not know passes on.
  EXPECT_TRUE(ws->tab_menu_steps().on_key(Qt::Key_Left));
  EXPECT_EQ(ws->frame_record().tab_menu->page, 0u);
  EXPECT_FALSE(ws->tab_menu_steps().on_key(Qt::Key_A));
  EXPECT_TRUE(ws->tab_menu_steps().on_key(Qt::Key_Escape));
  settle();
  EXPECT_FALSE(ws->frame_record().tab_menu);
  auto gone = framework::find_element(ws->window(), "comparison-tab-context");
  EXPECT_FALSE(gone && qobject_cast<QWidget*>(gone.object)->isVisible());
}

TEST_F(FrameTest, CloseOtherTabsLeavesTheMenusTabAndCopyPathWritesItsPath) {
  auto* ws = window_with({"a.md", "b.md", "c.md"});
  // The tab's id is kept and not its index, because the index changes once the tabs before it are
  // closed.
  const uint64_t kept = ws->tabs_record().groups[1].left;
  ws->tab_menu_steps().open(ws->tabs_record().groups[1], QPointF(40, 60));
  settle();
  // The first number selects the command and is not the row's position: 9 copies the path, though
  // that row is at index 7, and 6 closes the other tabs, though that row is at index 3.
  ws->tab_menu_steps().run({9, 0, kept});
  settle();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), explorer_actions::display_path(dir_.path() / "b.md"));
  EXPECT_FALSE(ws->frame_record().tab_menu);  // a command closes the menu
  ws->tab_menu_steps().open(ws->tabs_record().groups[1], QPointF(40, 60));
  settle();
  ws->tab_menu_steps().run({6, 0, 0});
  advance(500);
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  EXPECT_EQ(ws->tabs_record().tabs[0].tab_id, kept);
  // A menu whose group changed meanwhile runs nothing.
  ws->tab_menu_steps().open(comparison::ComparisonGroup::single(kept + 1000), QPointF(40, 60));
  ws->tab_menu_steps().run({8, 0, 0});
  advance(500);
  EXPECT_EQ(ws->tabs_record().tabs.size(), 1u);
}

// The shown pair's pane of `tab_id` (or the divider), when the window shows it.
QWidget* shown_element(Workspace* ws, const std::string& id, std::optional<uint64_t> tab_id = std::nullopt) {
  auto found = tab_id ? framework::find_element(ws, id, *tab_id) : framework::find_element(ws, id);
  auto* w = qobject_cast<QWidget*>(found.object);
  // An element that exists but is not visible gives null, so callers can treat a hidden pane or
  // divider like one that is absent.
  return w && w->isVisible() ? w : nullptr;
}

TEST_F(FrameTest, APairShowsBothDocumentsAndTheDividerKeysMoveTheSplit) {
  auto* ws = window_with({"a.md", "b.md"});
  ws->window_handle()->resize(1200, 800);
  auto& m = ws->tabs_record();
  const uint64_t a = m.tabs[0].tab_id, b = m.tabs[1].tab_id;
  // The second argument becomes the left member: the pane of `a` is expected on the left and that
  // of `b` on the right.
  ws->pairs().combine_tabs_side_by_side(b, a);
  settle();
  auto* left = shown_element(ws, "comparison-pane", a);
  auto* right = shown_element(ws, "comparison-pane", b);
  auto* divider = shown_element(ws, "comparison-divider");
  ASSERT_TRUE(left && right && divider);
  EXPECT_TRUE(shown_element(ws, "comparison-member", a));
  EXPECT_TRUE(left->isAncestorOf(m.tabs[0].view.get()));
  EXPECT_TRUE(right->isAncestorOf(m.tabs[1].view.get()));
  EXPECT_LT(left->geometry().right(), divider->geometry().left());
  EXPECT_EQ(divider->width(), 8);
  // Sends the key straight to the divider, so the result does not depend on keyboard focus, and
  // returns the ratio after the window has settled.
  auto press = [&](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent down(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(divider, &down);
    settle();
    return m.groups[0].ratio;
  };
  // The steps build on each other, so their order matters. An arrow moves the ratio by 0.02, with
  // Shift by 0.1: 0.2, then 0.22, then 0.32. Home and End go to the limits 0.2 and 0.8, and a
  // further step outwards stays there. The last step leaves 0.7 for the width check.
  struct Step {
    int key;
    Qt::KeyboardModifiers mods;
    float ratio;
  } steps[] = {
      {Qt::Key_Home, Qt::NoModifier, 0.2f},  {Qt::Key_Left, Qt::NoModifier, 0.2f},
      {Qt::Key_Right, Qt::NoModifier, 0.22f}, {Qt::Key_Right, Qt::ShiftModifier, 0.32f},
      {Qt::Key_End, Qt::NoModifier, 0.8f},   {Qt::Key_Right, Qt::ShiftModifier, 0.8f},
      {Qt::Key_Left, Qt::ShiftModifier, 0.7f},
  };
  for (const auto& s : steps) EXPECT_NEAR(press(s.key, s.mods), s.ratio, 1e-5) << s.key;
  // The left pane's share follows the ratio.
  const int container = left->parentWidget()->width();
  // The share is taken of the whole container, with the divider's 8 px not subtracted first.
  // Subtracting them would make the pane 5.6 px narrower, which is more than the 1.5 px allowed
  // for rounding.
  EXPECT_NEAR(left->width(), 0.7 * container, 1.5);
  // A key the divider does not know passes on.
  QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  QApplication::sendEvent(divider, &other);
  // A new key event starts out accepted, and Qt offers an ignored key to the parent widgets as
  // well. False therefore means that neither the divider nor a parent took it.
  EXPECT_FALSE(other.isAccepted());
  // A single tab shows its own area again.
  ws->pairs().ungroup_comparison(a, false);
  settle();
  EXPECT_FALSE(shown_element(ws, "comparison-divider"));
  EXPECT_TRUE(m.tabs[m.active_tab].view->isVisible());
}

TEST_F(FrameTest, APairMemberWhoseTabIsGoneIsLeftOut) {
  auto* ws = window_with({"a.md"});
  auto& m = ws->tabs_record();
  const uint64_t a = m.tabs[0].tab_id;
  // The pair is written straight into the record: `a` on the left, an id without a tab on the
  // right, `a` focused and an even split. The frame must cope with such a group without a matching
  // view.
  m.groups = {comparison::ComparisonGroup{comparison::ComparisonGroup::Kind::Pair, a, a + 1000, a, 0.5f}};
  ws->redraw();
  settle();
  EXPECT_TRUE(shown_element(ws, "comparison-pane", a));
  EXPECT_FALSE(shown_element(ws, "comparison-pane", a + 1000));
  EXPECT_TRUE(shown_element(ws, "comparison-divider"));
  // A group that matches the open tab is put back, so that the fixture closes the window from a
  // consistent record.
  m.groups = {comparison::ComparisonGroup::single(a)};
  ws->redraw();
  settle();
}

TEST_F(FrameTest, APressInTheOtherPaneMakesItsDocumentTheActiveTab) {
  auto* ws = window_with({"a.md", "b.md"});
  auto& m = ws->tabs_record();
  const uint64_t a = m.tabs[0].tab_id, b = m.tabs[1].tab_id;
  ws->pairs().combine_tabs_side_by_side(b, a);
  settle();
  // Combining leaves `b` active, so the press below has something to change.
  ASSERT_EQ(m.tabs[m.active_tab].tab_id, b);
  auto* view = m.tabs[0].view.get();
  QMouseEvent down(QEvent::MouseButtonPress, QPointF(20, 20), view->mapToGlobal(QPointF(20, 20)), Qt::LeftButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &down);
  QMouseEvent up(QEvent::MouseButtonRelease, QPointF(20, 20), view->mapToGlobal(QPointF(20, 20)), Qt::LeftButton,
                 Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(view, &up);
  settle();
  EXPECT_EQ(m.tabs[m.active_tab].tab_id, a);
  // The window's active tab and the pair's own focused member must move together.
  EXPECT_EQ(m.groups[0].focused, a);
}

TEST(FrameOverlays, DeferredLayersStackByPriorityThenByAttachment) {
  QWidget window;
  window.resize(400, 300);
  auto& layers = framework::overlays_of(&window);
  // The widgets are children of `window`, which owns them and deletes them when it leaves scope.
  auto* toast = new QWidget(&window);
  auto* hint = new QWidget(&window);
  auto* mini = new QWidget(&window);
  auto* outline_menu = new QWidget(&window);
  auto* status = new QWidget(&window);
  // Attached out of priority order on purpose. The expected order runs from the lowest priority to
  // the highest, 2, 3, 3, 7, 9, and `status` precedes `outline_menu` because it was attached
  // first.
  layers.add(toast, framework::deferred_layer(9));
  layers.add(hint, framework::deferred_layer(7));
  layers.add(status, framework::deferred_layer(3));
  layers.add(mini, framework::deferred_layer(2));
  layers.add(outline_menu, framework::deferred_layer(3));
  EXPECT_EQ(layers.stacked(), (std::vector<QWidget*>{mini, status, outline_menu, hint, toast}));
  // Attached again in the frame's order, equal priorities follow it.
  layers.add(outline_menu, framework::deferred_layer(3));
  // Adding a widget again moves it behind others of equal priority and does not list it twice:
  // there are still five, with the two of priority 3 swapped.
  layers.add(status, framework::deferred_layer(3));
  EXPECT_EQ(layers.stacked(), (std::vector<QWidget*>{mini, outline_menu, status, hint, toast}));
}

}  // namespace
