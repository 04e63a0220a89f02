// Closing a window: the close-window setting, the question and its remember checkbox, the tray
// without a notification area, the tabs closed one by one, and the closes that must wait.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <cstdlib>

#include "app/settings.h"
#include "document_host/document_host.h"
#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "framework/element.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "pane_view/host_view.h"
#include "temp_dir.h"
#include "app/startup_hooks.h"
#include "shell/tray.h"
#include "themes/color.h"
#include "themes/transition.h"
#include "workspace/lifecycle.h"
#include "workspace/workspace.h"
#include "workspace_fixture.h"

using namespace kova;
namespace fs = std::filesystem;
using workspace::Workspace;

namespace {

class WindowCloseTest : public test::WorkspaceFixture {
 protected:
  void SetUp() override {
    WorkspaceFixture::SetUp();
    framework::App::get().start();
  }
  std::string behaviour() {
    auto* s = framework::App::get().try_global<Settings>();
    return s ? s->value("closeWindowBehavior").get<std::string>() : std::string();
  }
  bool gone(QPointer<framework::Window> window) {
    settle();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return !window || !window->isVisible();
  }
  // The tray's failure on a desktop without a notification area, as the workspace shows it.
  static std::string tray_unavailable() {
    const auto lang = i18n::interface_language();
    return i18n::fill_placeholders(i18n::app_text(lang, "tray.operationFailed"),
                                           {{"error", std::string(i18n::app_text(lang, "tray.linuxUnavailable"))}});
  }
  test::TempDir dir_{"kova-window-close"};
};

TEST_F(WindowCloseTest, TheQuestionsAnswerDecides) {
  struct Case {
    const char* name;
    bool remember;
    const char* button;  // nullptr: the question is closed unanswered
    bool closes;
    const char* stored;
    bool tray = false;  // a notification area exists
  } cases[] = {
      {"close window", false, "closeWindow", true, "ask-every-time"},
      {"close window, remembered", true, "closeWindow", true, "close-window"},
      // The test desktop has no notification area: the question does not offer the tray.
      {"close to tray without a tray", true, "closeToTray", false, "ask-every-time"},
      {"close to tray, remembered", true, "closeToTray", true, "close-to-tray", true},
      {"close to tray once", false, "closeToTray", true, "ask-every-time", true},
      {"dismissed", false, nullptr, false, "ask-every-time"},
  };
  for (const auto& c : cases) {
    use_settings({{"closeWindowBehavior", "ask-every-time"}});
    if (c.tray) framework::App::get().set_global<shell::Tray>(static_cast<QSystemTrayIcon*>(nullptr));
    auto* ws = open({});
    QPointer<framework::Window> window(ws->window_handle());
    window->show();
    EXPECT_FALSE(ws->handle_close_request(false)) << c.name;
    settle();
    ASSERT_TRUE(ws->window_shows_prompt()) << c.name;
    // A second press while the question shows does nothing.
    EXPECT_FALSE(ws->handle_close_request(false)) << c.name;
    settle();
    if (c.remember) ASSERT_TRUE(test::click_prompt(window, "rememberCloseWindowChoice")) << c.name;
    const bool offered = c.tray || std::string(c.button ? c.button : "") != "closeToTray";
    if (c.button && offered) {
      ASSERT_TRUE(answer_prompt_key(window, c.button)) << c.name;
    } else {
      if (c.button) EXPECT_FALSE(test::click_prompt(window, c.button)) << c.name;
      // The question goes away unanswered.
      QWidget* view = test::prompt_view(window);
      ASSERT_TRUE(view) << c.name;
      delete view;
    }
    EXPECT_EQ(gone(window), c.closes) << c.name;
    EXPECT_EQ(behaviour(), c.stored) << c.name;
    // Hidden to the tray, the window still exists.
    if (c.tray) EXPECT_TRUE(window) << c.name;
    close_all();
    framework::App::get().remove_global<shell::Tray>();
  }
}

// The bar's close button follows the setting like the window's own close.
TEST_F(WindowCloseTest, TheBarsCloseButtonFollowsTheSetting) {
  struct Case {
    const char* behaviour;
    bool asks;
    bool closes;
  } cases[] = {{"ask-every-time", true, false}, {"close-window", false, true}};
  for (const auto& c : cases) {
    use_settings({{"closeWindowBehavior", c.behaviour}});
    auto* ws = open({});
    QPointer<framework::Window> window(ws->window_handle());
    window->show();
    ws->dispatch_command(chrome::command::CloseWindow{});
    settle();
    EXPECT_EQ(ws && window && ws->window_shows_prompt(), c.asks) << c.behaviour;
    EXPECT_EQ(gone(window), c.closes) << c.behaviour;
    close_all();
  }
}

TEST_F(WindowCloseTest, TheSettingSkipsTheQuestion) {
  use_settings({{"closeWindowBehavior", "close-to-tray"}});
  auto* ws = open({});
  QPointer<framework::Window> window(ws->window_handle());
  window->show();
  EXPECT_FALSE(ws->handle_close_request(false));
  EXPECT_FALSE(ws->window_shows_prompt());
  // No notification area: the reason shows and the window stays.
  EXPECT_FALSE(gone(window));
  EXPECT_EQ(secondary_notice(ws), tray_unavailable());
  EXPECT_EQ(behaviour(), "close-to-tray");
  EXPECT_FALSE(ws->dialogs_record().close_window_requested);
  // With a notification area the window hides at once, and the setting is not written again.
  close_all();
  framework::App::get().set_global<shell::Tray>(static_cast<QSystemTrayIcon*>(nullptr));
  auto* again = open({});
  QPointer<framework::Window> hidden(again->window_handle());
  hidden->show();
  settle();
  EXPECT_FALSE(again->handle_close_request(false));
  EXPECT_FALSE(again->window_shows_prompt());
  EXPECT_TRUE(hidden);
  EXPECT_FALSE(hidden->isVisible());
  EXPECT_FALSE(secondary_notice(again));
  EXPECT_EQ(behaviour(), "close-to-tray");
  close_all();
  framework::App::get().remove_global<shell::Tray>();
}

// Hiding switches the active document to its plain-source surface first; a hide that fails, or a
// host that cannot switch now, keeps the window as it was and stores nothing.
TEST_F(WindowCloseTest, HidingToTheTraySwitchesTheDocumentAndAFailureUndoesIt) {
  struct Case {
    const char* name;
    bool busy;            // the active document's host is busy
    bool native_window;   // the window has its native window
    bool hidden;
    bool source_after;    // the host is on the source surface afterwards
    const char* stored;
  } cases[] = {
      {"hidden", false, true, true, true, "close-to-tray"},
      {"a busy host", true, true, false, false, "ask-every-time"},
      {"no native window", false, false, false, false, "ask-every-time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    use_settings({{"closeWindowBehavior", "ask-every-time"}});
    framework::App::get().set_global<shell::Tray>(static_cast<QSystemTrayIcon*>(nullptr));
    auto* ws = open({dir_.write("a.md", "# a\n")});
    settle();
    ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
    QPointer<framework::Window> window(ws->window_handle());
    window->show();
    settle();
    auto* host = ws->tabs_record().tabs[0].host.get();
    ASSERT_FALSE(host->session().source_mode);
    if (c.busy) host->session().busy = true;
    if (!c.native_window) {
      // The window loses its native window, as when the desktop gave none.
      struct NativeWindowDropper : QWidget {
        using QWidget::destroy;
      };
      auto drop = &NativeWindowDropper::destroy;
      (window.data()->*drop)(true, true);
    }
    EXPECT_EQ(ws->window_close().hide_to_tray(true), c.hidden);
    EXPECT_EQ(host->session().source_mode, c.source_after);
    EXPECT_EQ(behaviour(), c.stored);
    if (c.hidden) {
      EXPECT_FALSE(window->isVisible());
      EXPECT_FALSE(secondary_notice(ws));
    } else if (c.busy) {
      EXPECT_TRUE(window->isVisible());
      EXPECT_EQ(secondary_notice(ws), Workspace::error_text(EditWindowError::busy()));
    } else {
      const auto lang = i18n::interface_language();
      EXPECT_EQ(secondary_notice(ws), i18n::fill_placeholders(i18n::app_text(lang, "tray.operationFailed"),
                                                                      {{"error", i18n::app_text(lang, "mini.windowUnavailable")}}));
    }
    host->session().busy = false;
    close_all();
    framework::App::get().remove_global<shell::Tray>();
  }
}

// Brought back from the tray, the document is drawn again: hiding left it on the plain-source
// surface, which draws nothing. A host busy at that moment is asked again once it is free.
TEST_F(WindowCloseTest, BroughtBackFromTheTrayTheDocumentIsDrawnAgain) {
  struct Case {
    const char* name;
    bool busy_when_shown;
  } cases[] = {
      {"a ready host", false},
      {"a host busy for a moment", true},
  };
  // Pixels of the document pane far from its background, the scroll bar at its right left
  // out: the drawn text.
  auto ink = [](QWidget* pane) {
    test::process_events();
    const QImage image = pane->grab().toImage();
    const QColor under = color::to_qcolor(theme::current().document_background);
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width() - 24; ++x) {
        const QColor c = image.pixelColor(x, y);
        if (std::abs(c.red() - under.red()) + std::abs(c.green() - under.green()) + std::abs(c.blue() - under.blue()) > 150)
          ++n;
      }
    }
    return n;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    use_settings({{"closeWindowBehavior", "close-to-tray"}});
    framework::App::get().set_global<shell::Tray>(static_cast<QSystemTrayIcon*>(nullptr));
    auto* ws = open({dir_.write("a.md", "# Heading\n\nSome text on the first line.\n\nMore text below it.\n")});
    QPointer<framework::Window> window(ws->window_handle());
    window->resize(900, 700);
    window->show();
    settle();
    ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
    auto* host = ws->tabs_record().tabs[0].host.get();
    QWidget* pane = ws->tabs_record().tabs[0].area->pane_widget(0);
    const int drawn = ink(pane);
    ASSERT_GT(drawn, 200);

    ASSERT_TRUE(ws->window_close().hide_to_tray(false));
    settle();
    ASSERT_TRUE(host->session().source_mode);
    if (c.busy_when_shown) host->session().busy = true;
    workspace::show_and_focus_window(*ws);
    settle();
    EXPECT_TRUE(window->isVisible());
    if (c.busy_when_shown) {
      EXPECT_TRUE(host->session().source_mode);
      host->session().busy = false;
    }
    for (int i = 0; i < 5; ++i) {
      foreground().advance(framework::Millis(100));
      settle();
    }
    EXPECT_FALSE(host->session().source_mode);
    EXPECT_GT(ink(pane), drawn / 2);
    EXPECT_FALSE(secondary_notice(ws));
    close_all();
    framework::App::get().remove_global<shell::Tray>();
  }
}

TEST_F(WindowCloseTest, TabsCloseOneByOneAndCancelKeepsTheRest) {
  use_settings({{"closeWindowBehavior", "close-window"}});
  auto* ws = open({dir_.write("a.md", "# a\n"), dir_.write("b.md", "# b\n"), dir_.write("c.md", "# c\n")});
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 3u);
  QPointer<framework::Window> window(ws->window_handle());
  window->show();
  // b is modified; c is active.
  ws->activate_tab(1, ++ws->tabs_record().activation_generation, workspace::ActivateOptions{});
  settle();
  test::type_text(ws->tabs_record().tabs[1].view.get(), "x");
  for (int i = 0; i < 30; ++i) {
    foreground().advance(framework::Millis(200));
    settle();
  }
  ASSERT_TRUE(ws->tabs_record().tabs[1].host->status().dirty);
  ws->activate_tab(2, ++ws->tabs_record().activation_generation, workspace::ActivateOptions{});
  settle();
  EXPECT_FALSE(ws->handle_close_request(false));
  settle();
  // c closed without asking; b asks.
  ASSERT_TRUE(ws->window_shows_prompt());
  EXPECT_EQ(ws->tabs_record().tabs.size(), 2u);
  EXPECT_TRUE(ws->dialogs_record().window_closing);
  ASSERT_TRUE(answer_prompt_key(window, "cancel"));
  settle();
  EXPECT_FALSE(gone(window));
  EXPECT_EQ(ws->tabs_record().tabs.size(), 2u);
  EXPECT_FALSE(ws->dialogs_record().window_closing);
  EXPECT_FALSE(ws->dialogs_record().close_window_requested);
  // A later close starts again from the setting and goes through with Discard.
  EXPECT_FALSE(ws->handle_close_request(false));
  settle();
  ASSERT_TRUE(ws->window_shows_prompt());
  ASSERT_TRUE(answer_prompt_key(window, "dialog_discard"));
  EXPECT_TRUE(gone(window));
}

TEST_F(WindowCloseTest, ACloseWaitsForOpeningDocumentsAndTheHomeRecords) {
  use_settings({{"closeWindowBehavior", "close-window"}});
  auto* ws = open({});
  QPointer<framework::Window> window(ws->window_handle());
  window->show();
  ws->routing_record().in_flight_opens.push_back(workspace::InFlightOpen{});
  EXPECT_FALSE(ws->handle_close_request(false));
  EXPECT_EQ(ws->notices_record().notice_primary, Workspace::render_message(LocalizedMessage::make("workspace.openingClose")));
  // The decision stays: the next press goes straight on.
  EXPECT_TRUE(ws->dialogs_record().close_window_requested);
  ws->routing_record().in_flight_opens.clear();
  // A library write still queued holds the close.
  ws->identity().library->enqueue_request(library::LibraryRequest{.kind = library::LibraryRequest::Kind::RecordOpened,
                                                                .path = (dir_ / "x.md").string()});
  ASSERT_FALSE(ws->identity().library->idle());
  EXPECT_FALSE(ws->window_close().request_close_window());
  EXPECT_EQ(ws->notices_record().notice_primary, Workspace::render_message(LocalizedMessage::make("workspace.savingHome")));
  EXPECT_TRUE(ws->routing_record().dismiss_dialog_on_open);
  // Once the records are written the close goes on by itself.
  EXPECT_TRUE(gone(window));
}

}  // namespace

namespace {

TEST_F(WindowCloseTest, CancellingASavePromptStopsTheCloseAndTheQuit) {
  int quit_cancelled = 0;
  framework::App::get().set_global<kova::StartupHooks>(
      kova::StartupHooks{.cancel_pending_quit = [&] { ++quit_cancelled; }});
  auto* ws = open({dir_.write("a.md", "# a\n")});
  settle();
  ASSERT_EQ(ws->tabs_record().tabs.size(), 1u);
  QPointer<framework::Window> window(ws->window_handle());
  window->show();
  test::type_text(ws->tabs_record().tabs[0].view.get(), "x");
  for (int i = 0; i < 30; ++i) {
    foreground().advance(framework::Millis(200));
    settle();
  }
  // A quit decides the close of each window.
  EXPECT_FALSE(ws->handle_close_request(true));
  settle();
  ASSERT_TRUE(ws->window_shows_prompt());
  EXPECT_EQ(quit_cancelled, 0);
  ASSERT_TRUE(answer_prompt_key(window, "cancel"));
  settle();
  EXPECT_EQ(quit_cancelled, 1);
  EXPECT_FALSE(gone(window));
  EXPECT_FALSE(ws->dialogs_record().close_window_requested);
  framework::App::get().remove_global<kova::StartupHooks>();
}

}  // namespace
