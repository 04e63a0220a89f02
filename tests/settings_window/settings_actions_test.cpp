// The action rows: the clean-ups only after the pre-check and a confirmation, the desktop
// integration buttons one at a time, and the update button while a download runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <filesystem>
#include <mutex>

#include "app/settings.h"
#include "app/startup_hooks.h"
#include "components/widgets.h"
#include "drivers.h"
#include "framework/prompt.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "platform/window_ops.h"
#include "settings_window/settings_actions.h"
#include "settings_window/settings_widgets.h"
#include "settings_window/settings_window.h"
#include "shell/updates.h"

namespace kova::settings_window {
namespace {

// Drives the action rows of the settings window and records what they would set off. A prompt
// builder collects each prompt with its handle, and the quit for a clean-up is appended to a list,
// so a test can answer a prompt and then read what followed. Prompts and handles grow together, so
// one index serves both. Tests that need the shell services replace them, and the teardown puts
// the saved ones back. The hooks and the builder capture the fixture and are installed before the
// window opens.
struct ActionsTest : testing::Test {
  test::TestApp app;
  platform::RecordingWindowOps ops;
  std::vector<framework::PromptRequest> prompts;
  std::vector<framework::PromptHandle> handles;
  std::vector<std::uint8_t> quits;
  // Copied as the fixture is built, before a test can replace a service, because the services are
  // shared by the whole process.
  ShellServices saved_services = shell_services();

  void SetUp() override {
    platform::set_window_ops(&ops);
    framework::App::get().set_global<Settings>(Settings::from_document(std::nullopt));
    i18n::set_interface_language("en-US");
    framework::set_prompt_builder([this](const framework::PromptRequest& r, framework::PromptHandle h, framework::Window&) {
      prompts.push_back(r);
      handles.push_back(h);
      // An empty widget is enough, since the tests answer through the handle and never click in
      // the prompt.
      return new QWidget;
    });
    StartupHooks hooks;
    hooks.quit_for_cleanup = [this](std::uint8_t kind) { quits.push_back(kind); };
    framework::App::get().set_global<StartupHooks>(std::move(hooks));
    SettingsWindow::open();
    settle();
  }
  void TearDown() override {
    // The windows go while the builder and the window operations are still in place; both refer to
    // this fixture and are cleared next.
    for (auto* w : framework::windows()) delete w;
    framework::set_prompt_builder({});
    shell_services() = saved_services;
    platform::set_window_ops(nullptr);
    i18n::set_interface_language("zh-CN");
  }
  SettingsWindow* view() {
    auto* h = framework::App::get().try_global<SettingsWindowHandle>();
    return h && h->window ? h->window->root_as<SettingsWindow>() : nullptr;
  }
  // Needs the window's handle to be set, unlike view(), which gives null without it.
  framework::Window* window() { return framework::App::get().global<SettingsWindowHandle>().window; }
  void settle() {
    app.run_until_idle();
    QApplication::processEvents();
    app.run_until_idle();
  }
  // Null when the id is not found or its element is not a button.
  components::Button* button(const std::string& id) {
    return dynamic_cast<components::Button*>(test::find_element(view(), id).object);
  }
  // Gives the empty text for an absent label too, so "" in a check means that no status is shown.
  QString label_text(const std::string& name) {
    auto* label = view()->findChild<QLabel*>(QString::fromStdString(name));
    return label ? label->text() : QString();
  }
};

TEST_F(ActionsTest, TheCleanUpQuitsOnlyAfterTheConfirmation) {
  struct Case {
    std::uint8_t kind;
    const char* title;
    // Null leaves the prompt's message unchecked for that case.
    const char* detail;
    const char* action;
  } cases[] = {
      {2, "Clear usage data", "This clears history, caches and unsaved drafts, then quits Kova. Settings and themes are kept.",
       "Clear usage data"},
      {1, "Restore default settings", nullptr, "Restore default settings"},
  };
  for (const auto& c : cases) {
    // The lists start empty for each case so that the indexes below count from its own first
    // prompt.
    prompts.clear();
    handles.clear();
    quits.clear();
    view()->request_cleanup(c.kind);
    // No settle comes before this: the prompt is asked for within the call itself.
    ASSERT_EQ(prompts.size(), 1u) << int(c.kind);
    EXPECT_EQ(prompts[0].title, c.title);
    if (c.detail) EXPECT_EQ(prompts[0].message.value_or(""), c.detail);
    ASSERT_EQ(prompts[0].actions.size(), 2u);
    EXPECT_EQ(prompts[0].actions[0].kind, framework::PromptActionKind::Cancel);  // cancel first
    EXPECT_EQ(prompts[0].actions[0].label, "Cancel");
    EXPECT_EQ(prompts[0].actions[1].label, c.action);
    // A second press while the prompt shows does nothing.
    view()->request_cleanup(c.kind);
    EXPECT_EQ(prompts.size(), 1u);
    // Cancelling records nothing.
    handles[0].respond(0);
    settle();
    EXPECT_TRUE(quits.empty());
    // Confirming asks for the quit with that clean-up.
    view()->request_cleanup(c.kind);
    // A second prompt appears only because the cancelled one ended its flow; otherwise this
    // request would be ignored like the second press above.
    ASSERT_EQ(handles.size(), 2u);
    handles[1].respond(1);
    settle();
    EXPECT_EQ(quits, std::vector<std::uint8_t>{c.kind});
  }
  // A prompt that goes away unanswered ends the flow too.
  quits.clear();
  view()->request_cleanup(2);
  window()->dismiss_prompt();
  settle();
  EXPECT_TRUE(quits.empty());
}

TEST_F(ActionsTest, ARejectedDataFolderShowsTheFailureAndAsksNothing) {
  // A config.json that is not a plain file cannot be split into settings and usage data.
  const char* dir = std::getenv("KOVA_DATA_DIR");
  ASSERT_TRUE(dir);
  const std::filesystem::path config = std::filesystem::path(dir) / "config.json";
  std::filesystem::remove_all(config);
  // A directory takes the place of config.json, which makes the pre-check fail.
  std::filesystem::create_directories(config);
  view()->request_cleanup(2);
  // The check has already run inside the call, so the directory can go at once, before an
  // assertion can end the test early.
  std::filesystem::remove_all(config);
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].title, "Could not clear usage data");
  EXPECT_EQ(prompts[0].message.value_or(""), "The configuration is not a regular file; nothing was cleaned up");
  // A single closing action leaves no way to go on with the clean-up.
  ASSERT_EQ(prompts[0].actions.size(), 1u);
  EXPECT_EQ(prompts[0].actions[0].kind, framework::PromptActionKind::Cancel);
  EXPECT_EQ(prompts[0].actions[0].label, "Close");
  handles[0].respond(0);
  settle();
  EXPECT_TRUE(quits.empty());
}

// A data folder of another name: each clean-up refuses under its own title, in the user's words.
TEST_F(ActionsTest, AForeignDataFolderRefusesEachCleanUpUnderItsOwnTitle) {
  // Kept as a string, because the pointer from getenv may no longer be valid once setenv has
  // changed the variable.
  const std::string saved = std::getenv("KOVA_DATA_DIR");
  const std::filesystem::path mine = std::filesystem::path(saved).parent_path() / "mine";
  std::filesystem::create_directories(mine);
  setenv("KOVA_DATA_DIR", mine.c_str(), 1);
  struct Case {
    const char* language;
    std::uint8_t kind;
    const char* title;
    const char* detail;
  } cases[] = {
      {"en-US", 1, "Could not restore default settings",
       "A full clear works only on Kova's own data folder named com.kova.desktop. Back up and manage a custom data "
       "folder yourself."},
      {"en-US", 2, "Could not clear usage data",
       "A full clear works only on Kova's own data folder named com.kova.desktop. Back up and manage a custom data "
       "folder yourself."},
      {"zh-TW", 1, "還原預設設定失敗", "完全清除僅支援名為 com.kova.desktop 的專屬資料夾。自訂資料夾請自行備份和管理。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.kind));
    // Set before the request, because the prompt's texts are already in the chosen language when
    // it is recorded.
    i18n::set_interface_language(c.language);
    prompts.clear();
    handles.clear();
    view()->request_cleanup(c.kind);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].title, c.title);
    EXPECT_EQ(prompts[0].message.value_or(""), c.detail);
    ASSERT_EQ(prompts[0].actions.size(), 1u);  // no confirmation is asked
    // Closing the refusal ends the flow, so that the next case can ask again.
    handles[0].respond(0);
    settle();
  }
  // The variable belongs to the process, so later tests would otherwise run with the other folder.
  setenv("KOVA_DATA_DIR", saved.c_str(), 1);
  EXPECT_TRUE(quits.empty());
}

TEST_F(ActionsTest, TheDataButtonsStartTheConfirmation) {
  view()->select_page(7);  // Advanced
  settle();
  for (const char* key : {"resetSettings", "clearAppData"}) {
    auto* b = button(keyed_element_id("data-action", key));
    ASSERT_TRUE(b) << key;
    b->click();
    settle();
    // Without this the prompt would still show, and the press of the next button would be ignored.
    window()->dismiss_prompt();
    settle();
  }
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0].title, "Restore default settings");
  EXPECT_EQ(prompts[1].title, "Clear usage data");
}

TEST_F(ActionsTest, OneIntegrationActionAtATimeWithItsStatusUnderItsRow) {
  // The codes are shared and locked so that the status service may run on another thread.
  auto codes = std::make_shared<std::vector<int>>();
  auto mutex = std::make_shared<std::mutex>();
  int opened = 0;
  // Stands in for the desktop integration: code 2 fails, and the others succeed with the key of a
  // text rather than the text itself.
  shell_services().status = [codes, mutex](std::uint8_t code) -> BasicResult<std::string, LocalizedMessage> {
    std::lock_guard lock(*mutex);
    codes->push_back(code);
    if (code == 2) return LocalizedMessage::raw("no entry to remove");
    return std::string(code == 0 ? "shell.chooseDefault" : "shell.menuRegistered");
  };
  shell_services().open_default_apps = [&opened]() -> BasicResult<void, LocalizedMessage> {
    ++opened;
    return {};
  };
  view()->select_page(4);  // Files
  settle();
  // The part after the colon is the action's code, the same number the status service receives.
  const std::string bind = keyed_element_id("shell-action", "markdownAssociation:0");
  const std::string add = keyed_element_id("shell-action", "contextMenuRegistration:1");
  const std::string remove = keyed_element_id("shell-action", "contextMenuRegistration:2");
  ASSERT_TRUE(button(bind));
  ASSERT_TRUE(button(remove));
  button(bind)->click();
  // The outcome arrives through the event loop: until it runs, the action runs.
  view()->render();
  // While it runs, both rows are inert and only its row says so.
  for (const auto& id : {bind, add, remove}) EXPECT_EQ(button(id)->variant(), components::ButtonVariant::Disabled) << id;
  EXPECT_EQ(label_text(keyed_element_id("shell-status", "markdownAssociation")), "Working…");
  EXPECT_EQ(label_text(keyed_element_id("shell-status", "contextMenuRegistration")), "");
  view()->start_shell_action("contextMenuRegistration", 1);  // ignored while one runs
  settle();
  // The ignored request would have added code 1 here.
  EXPECT_EQ(*codes, std::vector<int>{0});
  EXPECT_EQ(opened, 1);  // the default app registered, then the system's page
  EXPECT_EQ(button(bind)->variant(), components::ButtonVariant::Secondary);
  EXPECT_EQ(label_text(keyed_element_id("shell-status", "markdownAssociation")).toStdString(),
            i18n::app_text("en-US", "shell.chooseDefault"));
  // A failure shows under its own row; the other row's status goes as it starts.
  button(remove)->click();
  settle();
  EXPECT_EQ(label_text(keyed_element_id("shell-status", "markdownAssociation")), "");
  EXPECT_EQ(label_text(keyed_element_id("shell-status", "contextMenuRegistration")),
            "The system integration failed: no entry to remove");
  // The count stays at 1: the failed removal does not open the system's page.
  EXPECT_EQ(opened, 1);
}

TEST_F(ActionsTest, AFailedDefaultAppsPageReplacesTheSuccess) {
  shell_services().open_default_apps = []() -> BasicResult<void, LocalizedMessage> {
    return LocalizedMessage::raw("no settings page");
  };
  // Hands in a successful outcome directly, without running an action. Code 0 goes on to open the
  // default apps page, and that failure must take the place of the success.
  view()->finish_shell_action(std::string("shell.chooseDefault"), 0, "markdownAssociation");
  ASSERT_TRUE(view()->state().shell_status);
  // The status is an optional holding a result: the check above shows that there is an outcome,
  // this one that it is an error.
  ASSERT_FALSE(*view()->state().shell_status);
  EXPECT_EQ(i18n_message::render(view()->state().shell_status->error(), "en-US"), "no settings page");
}

TEST_F(ActionsTest, TheUpdateButtonDuringADownloadShowsTheDownloadPrompt) {
  // A reference to the stored global, so the download set below is what the view sees.
  auto& u = framework::App::get().set_global<updates::Updates>(updates::Updates{});
  u.download.emplace();
  u.download->percent = 42;
  view()->check_updates_clicked();
  settle();
  ASSERT_EQ(prompts.size(), 1u);
  // The press must show the running download and not start a new check.
  EXPECT_FALSE(u.is_checking());
  EXPECT_EQ(prompts[0].title, i18n::toolbar_text("en-US", "nativeUpdateDownload"));
}

}  // namespace
}  // namespace kova::settings_window
