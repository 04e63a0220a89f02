// The image handling page's connection test: the stored settings tested in the background,
// the outcome shown only while those settings still hold.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "drivers.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "loopback_server.h"
#include "settings_window/settings_window.h"

namespace kova::settings_window {
namespace {

struct ConnectionTest : testing::Test {
  test::TestApp app;
  test::LoopbackServer server{[](int fd, const test::Request&) { test::send_all(fd, test::http_answer(405, "")); }};

  void SetUp() override {
    i18n::set_interface_language("en-US");
    framework::App::get().set_global<Settings>(Settings::from_document(std::nullopt));
    SettingsWindow::open();
  }
  void TearDown() override {
    if (auto* h = handle(); h && h->window) h->window->close();
    i18n::set_interface_language("zh-CN");
  }
  SettingsWindowHandle* handle() { return framework::App::get().try_global<SettingsWindowHandle>(); }
  void set_server(const std::string& url) {
    framework::App::get().global<Settings>().set_value("imageHandlingSettings.picgoServerUrl", Json(url), false);
  }
};

// The uploader's reason reads in the interface language too (it once showed its Chinese text).
TEST_F(ConnectionTest, ShowsTheOutcomeOfTheStoredSettings) {
  struct Case {
    std::string url;
    const char* shown;
  } cases[] = {
      {server.url(), "Connection successful"},
      {"http://127.0.0.1:" + std::to_string(test::closed_port()) + "/upload", "Connection failed: Could not connect to PicGo Server"},
      {"ftp://127.0.0.1/upload", "Connection failed: PicGo Server supports only HTTP or HTTPS"},
  };
  for (const auto& c : cases) {
    set_server(c.url);
    SettingsWindow::start_connection_test();
    ASSERT_TRUE(handle()->connection_test) << c.url;
    // The previous outcome goes as the new test starts.
    EXPECT_FALSE(handle()->connection_result) << c.url;
    app.run_until_idle();
    EXPECT_FALSE(handle()->connection_test) << c.url;
    EXPECT_EQ(handle()->connection_result.value_or("(none)"), c.shown) << c.url;
  }
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ConnectionTest, DropsTheOutcomeWhenTheSettingsChangedMeanwhile) {
  set_server(server.url());
  SettingsWindow::start_connection_test();
  set_server(server.url() + "2");
  app.run_until_idle();
  EXPECT_FALSE(handle()->connection_test);
  EXPECT_FALSE(handle()->connection_result);
}

TEST_F(ConnectionTest, ClosingTheWindowMidTestLeavesNothingBehind) {
  set_server(server.url());
  SettingsWindow::start_connection_test();
  delete handle()->window.data();
  app.run_until_idle();
  EXPECT_FALSE(handle()->window);
  EXPECT_FALSE(handle()->connection_result);
  // A new window starts idle: its button is the action, not the busy label.
  SettingsWindow::open();
  app.run_until_idle();
  EXPECT_FALSE(handle()->connection_test);
  EXPECT_FALSE(handle()->connection_result);
}

}  // namespace
}  // namespace kova::settings_window
