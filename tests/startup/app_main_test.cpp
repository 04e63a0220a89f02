// The start-up, window and quit algorithms run in this process on real
// (offscreen) windows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <QThread>

#include <QApplication>
#include <QFileOpenEvent>
#include <QKeyEvent>
#include <QMessageBox>

#include <cstdlib>
#include <fstream>

#include "library/library.h"
#include "startup/app_main.h"
#include "app/fonts.h"
#include "app/startup_hooks.h"
#include "i18n/interface_texts.h"
#include "embeds/embed_store.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/window.h"
#include "images/image_store.h"
#include "records/layout.h"
#include "framework/keymap.h"
#include "app/settings.h"
#include "app/single_instance.h"
#include "language_scope.h"
#include "temp_dir.h"
#include "themes/appearance.h"
#include "themes/catalog.h"
#include "themes/theme.h"
#include "platform/background_work.h"
#include "platform/desktop.h"
#include "popovers/dialogs.h"
#include "app/motion.h"
#include "settings_window/settings_window.h"
#include "shell/tray.h"
#include "workspace/workspace.h"
#include "workspace/lifecycle.h"
#include "app/window_placement.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using startup::PathList;
using startup::QuitAction;

void pump() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, 0);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // A window shown on the home screen refreshes the library, and a close waits for it: the
  // pump lets a running request end (on the real pool) and its outcome arrive.
  // A close that goes on may activate another window, which refreshes again: the library must
  // stay idle for a few rounds.
  const auto* library = framework::App::get().try_global<std::shared_ptr<library::Library>>();
  for (int i = 0, idle_rounds = 0; i < 400 && library && *library && idle_rounds < 4; ++i) {
    idle_rounds = (*library)->idle() ? idle_rounds + 1 : 0;
    if (!idle_rounds) QThread::msleep(5);
    QCoreApplication::sendPostedEvents(nullptr, 0);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

workspace::Workspace* workspace_in(framework::Window* w) { return w ? w->root_as<workspace::Workspace>() : nullptr; }

// The paths a workspace was asked to open, in order. The tests that read them hold the
// blocking pool (HeldPool), so the requests wait at their path look-up.
PathList requested_paths(framework::Window* w) { return workspace_in(w)->requested_paths(); }

// A blocking pool that runs nothing while it is installed.
struct HeldPool {
  framework::ManualExecutor pool;
  HeldPool() { framework::App::get().set_blocking(&pool); }
  ~HeldPool() { framework::App::get().set_blocking(nullptr); }
};

class AppMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    startup::set_quit_handler([this] { ++quits_; });
    pending_ = std::make_shared<startup::PendingOpenUrls>();
    handlers_ = startup::install_application_handlers(pending_);
  }
  void TearDown() override {
    for (auto* w : framework::windows()) startup::close_window(*w);
    pump();
    held_.reset();
    delete handlers_;
    framework::App::get().clear_globals();
    startup::set_quit_handler(nullptr);
    startup::fail_window_opens_for_testing(0);
    unsetenv("XDG_RUNTIME_DIR");
  }

  // Requests wait at their path look-up until the test ends.
  void hold_pool() { held_.emplace(); }
  std::optional<HeldPool> held_;

  void launch(PathList paths) {
    auto role = single_instance::acquire({});
    auto* primary = std::get_if<std::unique_ptr<single_instance::PrimaryInstance>>(&role);
    ASSERT_TRUE(primary);
    startup::on_launch(std::move(paths), pending_, std::move(*primary));
    pump();
  }

  framework::Window* open(PathList paths = {}) {
    auto opened = startup::open_workspace_window(paths);
    auto* w = std::get_if<framework::Window*>(&opened);
    return w ? *w : nullptr;
  }

  // A user's close of the window, through its workspace, with the close-window question
  // answered "Close window" ahead by the setting.
  void user_close(framework::Window* w) {
    auto& app = framework::App::get();
    if (!app.try_global<Settings>()) app.set_global<Settings>(Settings::from_document(std::nullopt));
    app.global<Settings>().set_value("closeWindowBehavior", "close-window", false);
    w->close();
    pump();
  }

  fs::path placement_file() const { return test::data_dir() / "kova-window-placement-v1.json"; }

  void write_placement(float x, float y, float w, float h, bool maximized = false) {
    records::WindowPlacement p;
    p.bounds = {{x, y}, {w, h}};
    p.maximized = maximized;
    std::ofstream(placement_file(), std::ios::binary) << records::to_json(p);
  }

  std::optional<records::WindowPlacement> saved() const {
    if (!fs::exists(placement_file())) return std::nullopt;
    auto r = records::from_json<records::WindowPlacement>(test::read_file(placement_file()));
    if (!r) return std::nullopt;
    return *r;
  }

  test::TempDir runtime_{"kova-runtime"};
  std::shared_ptr<startup::PendingOpenUrls> pending_;
  QObject* handlers_ = nullptr;
  int quits_ = 0;
};

// The warm-up builds what the main thread asks for at the same moment: both
// get the one catalogue and the one alias set, whoever starts first; the word
// rules' verdict is the full check's.
TEST(StartupWarmUp, OverlapsTheMainThreadsOwnLookups) {
  {
    startup::StartupWarmUp warm_up;
    EXPECT_EQ(i18n::app_text("zh-CN", "settings.category.shortcuts"), "\u5feb\u6377\u952e");
    EXPECT_EQ(i18n::toolbar_text("en-US", "status_word_unit"), " words");
    EXPECT_TRUE(fonts::install_font_aliases());
    EXPECT_EQ(warm_up.word_rules_error(), "");
    EXPECT_EQ(warm_up.word_rules_error(), "");  // asked again once joined
  }
  EXPECT_EQ(i18n::context_menu_text("en-US", "no.such.key"), "no.such.key");
}

TEST(StartupPaths, FourSwitchesAreDroppedEverythingElseStays) {
  const char* argv[] = {"kova", "--kova-mark", "a.md", "--kova-mark-demo", "-x", "--editor-control",
                        "--editor-control-demo", "--Kova-Mark", "", "--clear-app-data", nullptr};
  auto paths = startup::startup_paths(10, const_cast<char**>(argv));
  EXPECT_EQ(paths, (PathList{"a.md", "-x", "--Kova-Mark", "", "--clear-app-data"}));
}

TEST_F(AppMainTest, LaunchInstallsTheApplicationStateAndTheFirstWindow) {
  hold_pool();
  launch({"a.md"});
  auto& app = framework::App::get();
  EXPECT_TRUE(app.try_global<Theme>());
  ASSERT_TRUE(app.try_global<MotionPreference>());
  EXPECT_FALSE(app.global<MotionPreference>().reduce_motion);
  EXPECT_TRUE(app.try_global<ThemeCatalog>());
  EXPECT_TRUE(app.try_global<ImageStore>());
  EXPECT_TRUE(app.try_global<embeds::EmbedStore>());
  EXPECT_TRUE(app.try_global<dialogs::NextPrompt>());
  EXPECT_TRUE(app.try_global<startup::QuitRequested>());
  EXPECT_TRUE(app.actions().contains("workspace::Quit"));
  EXPECT_TRUE(app.actions().contains("workspace::OpenSettings"));

  auto windows = startup::workspace_windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]->windowTitle(), "Kova");
  EXPECT_EQ(windows[0]->size(), QSize(1280, 820));
  EXPECT_EQ(windows[0]->minimumSize(), QSize(640, 420));
  EXPECT_EQ(workspace_in(windows[0])->objectName(), "workspace");
  EXPECT_EQ(requested_paths(windows[0]), (PathList{"a.md"}));
  EXPECT_TRUE(pending_->ready);
}

// A desktop whose animations are off, counting the times it is asked; in place while it lives.
struct StillDesktop final : platform::Desktop {
  StillDesktop() { platform::set_desktop(this); }
  ~StillDesktop() override { platform::set_desktop(nullptr); }
  std::optional<bool> animations_enabled() override {
    ++asked;
    return false;
  }
  std::optional<std::string> show_item(const std::string&) override { return std::nullopt; }
  std::atomic<int> asked = 0;
};

// Asking the desktop for its motion setting can start a program (a copy of the whole process):
// it waits until the first window's first frame is on screen, and its answer still applies.
TEST_F(AppMainTest, TheDesktopsMotionSettingIsAskedOnceTheFirstFrameIsShown) {
  StillDesktop desktop;
  hold_pool();
  auto role = single_instance::acquire({});
  auto* primary = std::get_if<std::unique_ptr<single_instance::PrimaryInstance>>(&role);
  ASSERT_TRUE(primary);
  startup::on_launch({}, pending_, std::move(*primary));
  held_->pool.run_until_idle();
  EXPECT_EQ(desktop.asked, 0);  // built, not yet painted
  for (int i = 0; i < 300 && desktop.asked == 0; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    held_->pool.run_until_idle();
  }
  EXPECT_GE(desktop.asked, 1);  // the window's activation asks again
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(framework::App::get().global<MotionPreference>().reduce_motion);
}

TEST_F(AppMainTest, LaunchLoadsTheUsersShortcuts) {
  ASSERT_FALSE(settings::write_config("shortcutPreferences", Json{{"__windows", {{"bold", {"Ctrl+J"}}}}}, true));
  launch({});
  auto& keymap = framework::App::get().keymap();
  auto fired = [&](const char* keys, const framework::ContextStack& stack) {
    auto m = keymap.match(*framework::parse_keystrokes(keys), stack);
    return m.binding ? m.binding->action : std::string();
  };
  EXPECT_EQ(fired("ctrl-j", {"Workspace", "KovaMark"}), "workspace::Bold");
  EXPECT_EQ(fired("ctrl-b", {"Workspace", "KovaMark"}), "");
  EXPECT_EQ(fired("ctrl-q", {"Workspace"}), "workspace::Quit");
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST_F(AppMainTest, SettingsChangedInTheRunningApplicationTakeEffect) {
  launch({});
  auto& app = framework::App::get();
  auto& settings = app.global<Settings>();
  auto* window = startup::workspace_windows().at(0);
  PaintCounter painted(window->root_view());
  pump();

  settings.set_value("themeMode", "dark", true);
  EXPECT_FALSE(app.global<Theme>().dark);  // after the current update cycle
  pump();
  EXPECT_TRUE(app.global<Theme>().dark);
  settings.set_value("themeMode", "light", true);
  pump();
  EXPECT_FALSE(app.global<Theme>().dark);

  settings.set_value("colorThemeId", "kova-github", true);
  pump();
  EXPECT_EQ(app.global<Theme>().id_text(), "kova-github");
  EXPECT_EQ(app.global<Theme>().mermaid_theme, MermaidTheme::Base);

  auto probe_bound = [&] {
    const auto& all = app.keymap().bindings();
    return std::any_of(all.begin(), all.end(), [](const auto& b) { return b.action == "test::Probe"; });
  };
  app.actions().register_action("test::Probe");
  ASSERT_FALSE(app.keymap().add("ctrl-alt-p", "test::Probe"));
  ASSERT_TRUE(probe_bound());
  settings.set_value("shortcutPreferences", Json{{"test", true}}, true);
  pump();
  EXPECT_FALSE(probe_bound());

  const auto generation = settings::render_style_generation();
  const int paints = painted.paints;
  settings.set_value("monoFontFamily", "Fira Code", true);
  pump();
  EXPECT_EQ(settings::render_style_generation(), generation + 1);
  EXPECT_GT(painted.paints, paints);
}

TEST_F(AppMainTest, FilesHandedOverBeforeTheFirstWindowOpenAfterCommandLinePaths) {
  hold_pool();
  QFileOpenEvent early(QUrl("file:///docs/from-shell.md"));
  QCoreApplication::sendEvent(qApp, &early);
  testing::internal::CaptureStderr();
  startup::on_open_urls(pending_, {"https://example.com/x.md", "not a url at all", "file:///docs/two.md"});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "忽略非本地文件打开请求\n忽略非本地文件打开请求\n");
  launch({"cli.md"});
  auto windows = startup::workspace_windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(requested_paths(windows[0]),
            (PathList{"cli.md", "/docs/from-shell.md", "/docs/two.md"}));
  EXPECT_TRUE(pending_->pending.empty());
  // From now on they open at once, in the existing window.
  QFileOpenEvent late(QUrl("file:///docs/late.md"));
  QCoreApplication::sendEvent(qApp, &late);
  EXPECT_EQ(requested_paths(windows[0]).back(), "/docs/late.md");
  EXPECT_EQ(startup::workspace_windows().size(), 1u);
}

TEST_F(AppMainTest, ForwardedRequestsOpenInTheFirstInstance) {
  hold_pool();
  launch({});
  auto first = startup::workspace_windows().at(0);
  ASSERT_EQ(single_instance::acquire({"/x/one.md"}).index(), 0u);
  pump();
  EXPECT_EQ(requested_paths(first), (PathList{"/x/one.md"}));
  ASSERT_EQ(single_instance::acquire({}).index(), 0u);
  pump();
  auto windows = startup::workspace_windows();
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_TRUE(requested_paths(windows[1]).empty());
}

TEST_F(AppMainTest, OnlyTheFirstWindowOfAStartUsesTheSavedPlacement) {
  auto screen = QGuiApplication::primaryScreen()->geometry();
  write_placement(0, 0, 700, 500);  // no display: centred on the primary display
  auto* first = open();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), QSize(700, 500));
  EXPECT_EQ(first->geometry().center().x(), screen.center().x());
  auto* second = open();
  EXPECT_EQ(second->size(), QSize(1280, 820));
  // With the first window gone, a new one restores again.
  startup::close_window(*first);
  startup::close_window(*second);
  pump();
  EXPECT_EQ(open()->size(), QSize(700, 500));
}

// File > New Window: the new window steps down from the one it was opened from and starts
// inside the screen's work area, never exactly over its opener.
TEST_F(AppMainTest, ANewWindowIsCascadedFromItsOpenerInsideTheWorkArea) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  auto* first = open();
  ASSERT_TRUE(first);
  first->setGeometry(area.left() + 10, area.top() + 10, 640, 420);
  framework::App::get().set_global<startup::MainWorkspaceRecord>(startup::MainWorkspaceRecord{first});
  auto* second = open();
  ASSERT_TRUE(second);
  EXPECT_NE(second->pos(), first->pos());
  EXPECT_EQ(second->size(), QSize(1280, 820));
  EXPECT_EQ(second->pos(), framework::fit_into_work_area(QRect(first->pos() + QPoint(42, 42), QSize(1280, 820)), area).topLeft());
  EXPECT_GE(second->x(), area.left());
  EXPECT_GE(second->y(), area.top());
}

TEST_F(AppMainTest, ClosingTheLastWorkspaceWindowSavesItsPlacementOneOfTwoSavesNothing) {
  auto* a = open();
  auto* b = open();
  b->setGeometry(40, 50, 700, 600);
  user_close(a);
  EXPECT_FALSE(fs::exists(placement_file()));
  EXPECT_EQ(startup::workspace_windows(), (std::vector<framework::Window*>{b}));
  EXPECT_EQ(quits_, 0);
  user_close(b);
  auto p = saved();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->bounds.size.width, 700.0f);
  EXPECT_EQ(p->bounds.size.height, 600.0f);
  EXPECT_FALSE(p->maximized);
  // None for the offscreen screen, which tells neither a serial number nor a name.
  EXPECT_EQ(p->display, window_placement::display_id(QGuiApplication::primaryScreen()));
  // No notification-area icon here: with no window left the process ends.
  EXPECT_EQ(quits_, 1);
}

// The settings window as the settings action opens it, and the handle that names it.
framework::Window* open_settings() {
  settings_window::SettingsWindow::open();
  auto* handle = framework::App::get().try_global<settings_window::SettingsWindowHandle>();
  return handle ? handle->window.data() : nullptr;
}

framework::Window* settings_handle() {
  auto* handle = framework::App::get().try_global<settings_window::SettingsWindowHandle>();
  return handle ? handle->window.data() : nullptr;
}

bool is_open(QPointer<framework::Window> w) {
  if (!w) return false;
  auto list = framework::windows();
  return std::find(list.begin(), list.end(), w.data()) != list.end() && w->isVisible();
}

TEST_F(AppMainTest, TheSettingsWindowClosesWithTheLastWorkspaceWindowOnly) {
  auto* a = open();
  auto* b = open();
  QPointer<framework::Window> settings = open_settings();
  ASSERT_TRUE(settings);
  // Another workspace window is left: the settings window stays.
  user_close(a);
  EXPECT_TRUE(is_open(settings));
  EXPECT_EQ(settings_handle(), settings.data());
  // The last one goes: the settings window follows and its handle is emptied.
  user_close(b);
  EXPECT_FALSE(is_open(settings));
  EXPECT_EQ(settings_handle(), nullptr);
  EXPECT_TRUE(startup::workspace_windows().empty());
  // No notification-area icon: once the settings window is gone too, the process ends.
  EXPECT_EQ(quits_, 1);
}

TEST_F(AppMainTest, ClosingTheSettingsWindowEmptiesItsHandleAndKeepsTheRest) {
  auto* a = open();
  QPointer<framework::Window> settings = open_settings();
  ASSERT_TRUE(settings);
  settings->close();
  pump();
  EXPECT_EQ(settings_handle(), nullptr);
  EXPECT_EQ(startup::workspace_windows(), (std::vector<framework::Window*>{a}));
  EXPECT_TRUE(a->isVisible());
  EXPECT_EQ(quits_, 0);
  // Opening it again gives a fresh window.
  QPointer<framework::Window> again = open_settings();
  ASSERT_TRUE(again);
  EXPECT_TRUE(is_open(again));
}

TEST_F(AppMainTest, WithAQuitPendingTheFirstOfTwoClosingKeepsTheApplicationTheSecondEndsIt) {
  auto* a = open();
  auto* b = open();
  // The second window still opens a document, so the quit waits for it.
  workspace_in(b)->routing_record().in_flight_opens.push_back(workspace::InFlightOpen{});
  framework::App::get().set_global<startup::QuitRequested>();
  framework::App::get().global<startup::QuitRequested>().pending =
      startup::PendingQuit{a, std::nullopt, QuitAction::Quit};
  user_close(a);
  EXPECT_EQ(quits_, 0);
  EXPECT_TRUE(framework::App::get().global<startup::QuitRequested>().pending);
  EXPECT_EQ(startup::workspace_windows(), (std::vector<framework::Window*>{b}));
  workspace_in(b)->routing_record().in_flight_opens.clear();
  workspace::handle_close_request(*workspace_in(b), *b);
  pump();
  EXPECT_TRUE(startup::workspace_windows().empty());
  EXPECT_FALSE(framework::App::get().global<startup::QuitRequested>().pending);
  EXPECT_EQ(quits_, 1);
}

TEST_F(AppMainTest, TheTrayIconFollowsTheWindowsLeftAfterAClose) {
  auto& app = framework::App::get();
  app.set_global<shell::Tray>(static_cast<QSystemTrayIcon*>(nullptr));
  app.set_global<Theme>(Theme::builtin(false));
  auto* a = open();
  auto* b = open();
  auto* c = open();
  struct Case {
    const char* what;
    std::function<void()> step;
    bool dark;
    uint16_t icon;
    int loads;  // the image is set only when it changes
  };
  const Case cases[] = {
      {"one of three visible windows closes", [&] { user_close(a); }, false, 2, 1},
      {"another closes, one is left visible", [&] { user_close(b); }, false, 2, 1},
      {"the last visible one is hidden, then a closed window is reported",
       [&] {
         c->hide();
         startup::handle_window_closed();
         pump();
       },
       false, 3, 2},
      {"a dark theme with no window visible",
       [&] {
         app.set_global<Theme>(Theme::builtin(true));
         startup::handle_window_closed();
         pump();
       },
       true, 5, 3},
  };
  for (const auto& k : cases) {
    k.step();
    EXPECT_EQ(app.global<Theme>().dark, k.dark) << k.what;
    EXPECT_EQ(app.global<shell::Tray>().icon_id(), k.icon) << k.what;
    EXPECT_EQ(app.global<shell::Tray>().icon_loads(), k.loads) << k.what;
  }
  EXPECT_EQ(quits_, 0);  // with a tray icon the application stays reachable
}

TEST_F(AppMainTest, QuitWithAWorkspaceThatRefusesKeepsTheApplicationRunning) {
  auto* a = open();
  auto* b = open();
  bool refuse = true;
  workspace::set_close_guard(*workspace_in(b), [&](workspace::Workspace&) { return !refuse; });
  startup::quit_application(QuitAction::Quit);
  pump();
  EXPECT_FALSE(framework::App::get().global<startup::QuitRequested>().pending);
  EXPECT_EQ(startup::workspace_windows(), (std::vector<framework::Window*>{b}));
  EXPECT_EQ(quits_, 0);
  EXPECT_FALSE(fs::exists(placement_file()));
  (void)a;
  // A later quit starts afresh and ends the application.
  refuse = false;
  b->setGeometry(30, 30, 900, 700);
  startup::quit_application(QuitAction::Quit);
  pump();
  EXPECT_TRUE(startup::workspace_windows().empty());
  EXPECT_EQ(quits_, 1);
  auto p = saved();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->bounds.size.width, 900.0f);
}

TEST_F(AppMainTest, AQuitAsksTheNextWindowOnlyAfterTheFirstHasClosed) {
  auto* a = open();
  auto* b = open();
  workspace_in(a)->routing_record().in_flight_opens.push_back(workspace::InFlightOpen{});  // a document still opens
  startup::quit_application(QuitAction::Quit);
  pump();
  // The first window waits for its opening document; the second was not asked yet.
  EXPECT_TRUE(framework::App::get().global<startup::QuitRequested>().pending);
  EXPECT_EQ(startup::workspace_windows(), (std::vector<framework::Window*>{a, b}));
  EXPECT_FALSE(workspace_in(b)->dialogs_record().close_window_requested);
  EXPECT_EQ(quits_, 0);
  // Once the first has closed, the quit asks the second and ends.
  workspace_in(a)->routing_record().in_flight_opens.clear();
  workspace::handle_close_request(*workspace_in(a), *a);
  pump();
  EXPECT_TRUE(startup::workspace_windows().empty());
  EXPECT_EQ(quits_, 1);
}

TEST_F(AppMainTest, QuitSavesTheMainWindowsPlacementAndClosesOtherWindowsLast) {
  auto* a = open();
  auto* b = open();
  a->setGeometry(10, 10, 800, 500);
  b->setGeometry(10, 10, 660, 440);
  framework::App::get().set_global<startup::MainWorkspaceRecord>(startup::MainWorkspaceRecord{a});
  auto* other = framework::open_window(framework::WindowOptions{}, [](framework::Window&) {
    return new QWidget;
  });
  startup::quit_application(QuitAction::Quit);
  pump();
  EXPECT_EQ(quits_, 1);
  EXPECT_TRUE(framework::windows().empty());
  auto p = saved();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->bounds.size.width, 800.0f);  // the main window's, not the last one's
  (void)other;
}

// A display that cannot be opened is told in the interface language, naming the display the
// platform was to open, never in the toolkit's words.
TEST(DisplayFailure, NamesTheDisplayInTheInterfaceLanguage) {
  struct Case {
    const char* language;
    const char* platform;
    const char* display;
    const char* wayland;
    const char* text;
  };
  const Case cases[] = {
      {"en-US", "", ":74", nullptr, "Kova could not start: the display :74 could not be opened."},
      {"en-US", "xcb", ":0", "wayland-0", "Kova could not start: the display :0 could not be opened."},
      {"en-US", "wayland", ":0", "wayland-1", "Kova could not start: the display wayland-1 could not be opened."},
      {"ja-JP", "", ":74", nullptr, "Kova を起動できませんでした：ディスプレイ :74 を開けませんでした。"},
      {"zh-TW", "", "", nullptr, "Kova 無法啟動：未設定顯示器（DISPLAY 和 WAYLAND_DISPLAY 皆為空）。"},
      {"en-US", "wayland", ":0", nullptr, "Kova could not start: no display is set (DISPLAY and WAYLAND_DISPLAY are empty)."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(startup::display_failure_text(c.language, c.platform, c.display, c.wayland), c.text)
        << c.language << " " << c.platform;
  }
}

// An unreadable settings file is told in the window's own notice, which takes neither the
// keyboard nor the window's keys: Ctrl+Q quits while it shows, and the placement is written.
TEST_F(AppMainTest, TheUnreadableSettingsNoticeLeavesTheWindowUsableAndCtrlQQuits) {
  test::LanguageScope english("en-US");
  std::ofstream(test::data_dir() / "config.json") << "[1, 2, 3]";
  launch({});
  auto windows = startup::workspace_windows();
  ASSERT_EQ(windows.size(), 1u);
  auto* ws = workspace_in(windows[0]);
  const auto told = workspace::notices(*ws);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].rfind("Settings could not be read", 0), 0u) << told[0];
  pump();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(windows[0]->findChildren<QMessageBox*>().empty()) << "no system box over the window";
  framework::App::get().install_key_dispatch();  // as the program does once its application exists
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, "\x11");
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Q, Qt::ControlModifier, "\x11");
  QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(ws);
  QCoreApplication::sendEvent(target, &press);
  QCoreApplication::sendEvent(target, &release);
  pump();
  EXPECT_EQ(quits_, 1);
  EXPECT_TRUE(startup::workspace_windows().empty());
  EXPECT_TRUE(saved()) << "the window placement is written on the way out";
}

TEST_F(AppMainTest, RequestQuitStopsAtTheFirstWorkspaceThatCannotRestart) {
  auto* a = open();
  workspace::set_close_guard(*workspace_in(a), [](workspace::Workspace&) { return false; });
  startup::request_quit(QuitAction::ResetSettings);
  pump();
  EXPECT_FALSE(framework::App::get().global<startup::QuitRequested>().pending);
  EXPECT_EQ(startup::workspace_windows().size(), 1u);
  EXPECT_EQ(quits_, 0);
}

TEST_F(AppMainTest, TheSettingsCleanUpStopsAtABusyWindowAndSaysSoThere) {
  auto* a = open();
  auto* b = open();
  workspace_in(b)->routing_record().in_flight_opens.push_back(workspace::InFlightOpen{});  // a document still opens
  startup_hooks().quit_for_cleanup(1);
  EXPECT_EQ(workspace_in(b)->notices_record().notice_primary.value_or(""),
            i18n::app_text(i18n::interface_language(), "workspace.restartBusy"));
  EXPECT_FALSE(workspace_in(a)->notices_record().notice_primary);
  pump();
  EXPECT_FALSE(framework::App::get().global<startup::QuitRequested>().pending);
  EXPECT_EQ(startup::workspace_windows(), (std::vector<framework::Window*>{a, b}));
  EXPECT_EQ(quits_, 0);
  workspace_in(b)->routing_record().in_flight_opens.clear();
}

TEST_F(AppMainTest, FailedUpdateInstallKeepsRunningWithANotice) {
  open();
  startup::request_quit_for_update();
  pump();
  EXPECT_EQ(quits_, 0);
  auto windows = startup::workspace_windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(workspace::notices(*workspace_in(windows[0])).size(), 1u);
  EXPECT_FALSE(framework::App::get().global<startup::QuitRequested>().pending);
}

TEST_F(AppMainTest, CleanUpThatCannotBeScheduledKeepsRunningWithANewWindow) {
  // A clean-up refuses a data folder of another name, so nothing is scheduled.
  test::TempDir custom("kova-custom");
  setenv("KOVA_DATA_DIR", (custom.path() / "my-notes").c_str(), 1);
  auto* first = open();
  testing::internal::CaptureStderr();
  startup::quit_application(QuitAction::ResetSettings);
  pump();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[Kova 打开失败] 完全清除仅支持名为 com.kova.desktop 的专属数据目录。"), std::string::npos)
      << err;
  EXPECT_EQ(quits_, 0);
  auto windows = startup::workspace_windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_NE(windows[0], first);
  EXPECT_FALSE(framework::App::get().global<startup::QuitRequested>().pending);
  // The closed window's placement was saved before the clean-up was asked for.
  EXPECT_TRUE(fs::exists(custom.path() / "my-notes" / "kova-window-placement-v1.json"));
}

TEST_F(AppMainTest, AFurtherWindowThatFailsToOpenNeverEndsTheProcess) {
  test::LanguageScope chinese("zh-CN");
  auto* first = open();
  startup::fail_window_opens_for_testing(1);
  EXPECT_EQ(startup::open_workspace_window_or_exit({}, workspace_in(first)), nullptr);
  EXPECT_EQ(workspace::notices(*workspace_in(first)),
            (std::vector<std::string>{"打开窗口失败：无法创建窗口"}));
  // A forwarded request for a new window reports in the main window.
  startup::fail_window_opens_for_testing(1);
  EXPECT_EQ(startup::open_workspace_window_or_exit({}, nullptr), nullptr);
  EXPECT_EQ(workspace::notices(*workspace_in(first)).size(), 2u);
  EXPECT_EQ(startup::workspace_windows().size(), 1u);
  // In another interface language the notice and its reason read in it.
  test::LanguageScope english("en-US");
  startup::fail_window_opens_for_testing(1);
  EXPECT_EQ(startup::open_workspace_window_or_exit({}, workspace_in(first)), nullptr);
  EXPECT_EQ(workspace::notices(*workspace_in(first)).back(), "Could not open the window: Could not create the window");
}

TEST_F(AppMainTest, ANewWindowThatFailsToOpenIsShownInTheAskingWindow) {
  test::LanguageScope chinese("zh-CN");
  auto* first = open();
  auto* ws = workspace_in(first);
  startup::fail_window_opens_for_testing(1);
  EXPECT_TRUE(framework::dispatch_action(ws, framework::Action{"workspace::NewWindow", nullptr}));
  pump();
  // The frame hands the notice to the window's toast.
  ASSERT_TRUE(ws->shown_notice());
  EXPECT_EQ(ws->shown_notice()->text, "打开窗口失败：无法创建窗口");
  EXPECT_EQ(startup::workspace_windows().size(), 1u);
  EXPECT_EQ(quits_, 0);
  // The next one opens.
  ws->dispatch_command(chrome::command::OpenNewWindow{});
  pump();
  EXPECT_EQ(startup::workspace_windows().size(), 2u);
}

TEST_F(AppMainTest, TheFirstWindowFailingIsFatal) {
  EXPECT_EXIT(
      {
        startup::fail_window_opens_for_testing(1);
        startup::open_workspace_window_or_exit({}, nullptr);
      },
      // A substring, not a regular expression: Oniguruma, linked in with the workspace, also
      // exports regcomp and regexec, and a mix of the two libraries' halves hangs.
      ::testing::ExitedWithCode(101), ::testing::HasSubstr("打开窗口失败: 无法创建窗口"));
}

TEST_F(AppMainTest, AWindowFollowsTheSystemAppearance) {
  open();
  ASSERT_FALSE(framework::App::get().global<Theme>().dark);
  // What the desktop portal reports when the user switches to dark.
  theme::system_appearance_changed(theme::Appearance::Dark);
  pump();
  EXPECT_TRUE(framework::App::get().global<Theme>().dark);
  theme::system_appearance_changed(theme::Appearance::Light);
  pump();
  EXPECT_FALSE(framework::App::get().global<Theme>().dark);
}

TEST_F(AppMainTest, OpenPathsGoToTheActiveOrFirstWorkspaceAndRestoreIt) {
  hold_pool();
  auto* a = open();
  auto* b = open();
  QApplication::setActiveWindow(b);
  startup::open_paths_in_workspace({"/d/active.md"});
  EXPECT_EQ(requested_paths(b), (PathList{"/d/active.md"}));
  // When the active window is no workspace, the first one takes them, back
  // from being minimised.
  a->showMinimized();
  auto* settings = framework::open_window(framework::WindowOptions{}, [](framework::Window&) {
    return new QWidget;
  });
  QApplication::setActiveWindow(settings);
  pump();
  ASSERT_EQ(QApplication::activeWindow(), settings);
  startup::open_paths_in_workspace({"/d/x.md"});
  EXPECT_EQ(requested_paths(a), (PathList{"/d/x.md"}));
  EXPECT_FALSE(a->isMinimized());
}

// The names of this process's threads.
std::vector<std::string> thread_names() {
  std::vector<std::string> names;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name)) names.push_back(name);
  }
  return names;
}

// The quit ends the index's worker with everything else: none is left to run under the exit's
// static destructors (a worker that went on alone once tore its store down there), and the
// jobs the windows left behind die before the pools they post to.
TEST_F(AppMainTest, QuitWhileAnIndexBuildIsInFlightLeavesNoWorkerBehind) {
  test::TempDir docs{"kova-quit-index"};
  const fs::path doc = docs.path() / "long.md";
  {
    std::ofstream out(doc, std::ios::binary);
    for (int i = 0; i < 60000; ++i)
      out << "## Section " << i << "\n\nSome paragraph text, long enough to keep the index busy.\n\n";
  }
  launch({doc.string()});
  auto building = [] {
    const auto names = thread_names();
    return std::find(names.begin(), names.end(), "kova-structure") != names.end();
  };
  for (int i = 0; i < 4000 && !building(); ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(2);
  }
  ASSERT_TRUE(building());
  // What the quit does once the event loop has ended: the windows close, then the application.
  for (auto* w : framework::windows()) startup::close_window(*w);
  pump();
  framework::App::get().shutdown();
  EXPECT_EQ(platform::background_work_held(), 0);
  EXPECT_THAT(thread_names(), ::testing::Not(::testing::Contains("kova-structure")));
  framework::App::get().start();  // for the tests after
}

}  // namespace
}  // namespace kova
