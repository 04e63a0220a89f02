// Workspace windows on a manual foreground and a manual blocking pool: a test decides when
// loads run and when their results come back, and each test starts without the process-wide
// session service and layout store of the one before.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/settings.h"
#include "framework/app.h"
#include "framework/executor.h"
#include "framework/window.h"
#include "popovers/dialogs.h"
#include "prompt_driver.h"
#include "widget_grab.h"
#include "comparison/recovery_catalog.h"
#include "workspace/workspace.h"

namespace kova::test {

class WorkspaceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Window activations read the desktop's animation setting; tests keep motion on.
    setenv("KOVA_REDUCED_MOTION", "0", 0);
    auto& app = framework::App::get();
    app.remove_global<std::shared_ptr<workspace::SessionServiceRecord>>();
    app.remove_global<workspace::LayoutStore>();
    app.remove_global<workspace::RecoveryCatalog>();
    // Every window's prompts are built as at start-up.
    dialogs::install_prompt_builder();
    app.set_foreground(&foreground_);
    app.set_blocking(&blocking_);
    app.set_background(&background_);
    // The process's library would keep the first test's pools.
    app.set_global<std::shared_ptr<library::Library>>(std::make_shared<library::Library>(
        [](const library::LibraryRequest&) { return library::RequestOutcome{}; }, blocking_, foreground_));
  }
  void TearDown() override {
    close_all();
    auto& app = framework::App::get();
    app.remove_global<std::shared_ptr<host::DocumentSessions>>();
    app.remove_global<std::shared_ptr<library::Library>>();
    app.remove_global<Settings>();
    app.remove_global<std::shared_ptr<workspace::SessionServiceRecord>>();
    app.remove_global<workspace::LayoutStore>();
    app.remove_global<workspace::RecoveryCatalog>();
    settle();
    app.set_foreground(nullptr);
    app.set_blocking(nullptr);
    app.set_background(nullptr);
  }

  // Closes every window; the documents of their tabs close on the pool, which runs here.
  void close_all() {
    for (auto& w : windows_) delete w.data();
    windows_.clear();
    settle();
  }

  // Opens go through `sessions` from now on.
  void use_sessions(std::shared_ptr<host::DocumentSessions> sessions) {
    framework::App::get().set_global<std::shared_ptr<host::DocumentSessions>>(std::move(sessions));
  }
  // The settings every step reads, from a JSON document.
  void use_settings(const nlohmann::ordered_json& values) {
    nlohmann::ordered_json records = nlohmann::ordered_json::object();
    for (auto it = values.begin(); it != values.end(); ++it) records[it.key()] = {{"value_json", it->dump()}};
    framework::App::get().set_global<Settings>(Settings::from_document(nlohmann::ordered_json{{"app", {{"settings", records}}}}));
  }

  workspace::Workspace* open(std::vector<std::filesystem::path> paths) {
    workspace::Workspace* ws = nullptr;
    auto* window = framework::open_window(framework::WindowOptions{}, [&](framework::Window& w) {
      ws = new workspace::Workspace(std::move(paths), w);
      return ws;
    });
    windows_.emplace_back(window);
    return ws;
  }

  // Clicks the prompt's control labelled by `key` and lets its closing animation deliver.
  bool answer_prompt_key(QWidget* in_window, const std::string& key) {
    if (!test::click_prompt(in_window, key)) return false;
    foreground_.advance(framework::Millis(200));
    settle();
    return true;
  }

  // Runs what the UI thread has now.
  void pump() {
    process_events();
    foreground_.run_until_idle();
  }
  // Runs the blocking pool and the UI thread until neither has work.
  // Activates the tab at `index` as a click would, then lets the window settle.
  void activate(workspace::Workspace* ws, size_t index) {
    ws->activate_tab(index, ++ws->tabs_record().activation_generation, workspace::ActivateOptions{});
    settle();
  }
  void settle() {
    for (int i = 0; i < 1000; ++i) {
      process_events();
      if (blocking_.run_until_idle() + foreground_.run_until_idle() == 0) return;
    }
  }

  // A notice slot as the window used it: still waiting in the slot, or handed to the toast by
  // the last frame (a secondary notice stays 3.5 s, a primary one 1.5 s).
  static std::optional<std::string> secondary_notice(const workspace::Workspace* ws) {
    return notice_of(ws, ws->notices_record().notice_secondary, workspace::kSecondaryNoticeTime);
  }
  static std::optional<std::string> primary_notice(const workspace::Workspace* ws) {
    return notice_of(ws, ws->notices_record().notice_primary, workspace::kPrimaryNoticeTime);
  }
  // A failure, which stays until the user dismisses it.
  static std::optional<std::string> failure_notice(const workspace::Workspace* ws) {
    if (ws->notices_record().notice_failure) return ws->notices_record().notice_failure;
    const auto& shown = ws->shown_notice();
    if (shown && shown->until_dismissed) return shown->text;
    return std::nullopt;
  }

  framework::ManualExecutor& foreground() { return foreground_; }
  framework::ManualExecutor& blocking() { return blocking_; }
  framework::ThreadPoolExecutor& background_pool() { return background_; }

 private:
  static std::optional<std::string> notice_of(const workspace::Workspace* ws, const std::optional<std::string>& slot,
                                              framework::Millis time) {
    if (slot) return slot;
    const auto& shown = ws->shown_notice();
    if (shown && shown->time == time) return shown->text;
    return std::nullopt;
  }

  framework::ManualExecutor foreground_;
  framework::ManualExecutor blocking_;
  // Declared after the foreground it delivers to, so it is joined first: a highlight still
  // running when the test ends posts into a queue that is still there.
  framework::ThreadPoolExecutor background_{2, "test-background"};
  std::vector<QPointer<framework::Window>> windows_;
};

}  // namespace kova::test
