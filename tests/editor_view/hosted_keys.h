// Editor views over hosted documents, with the editor's keys bound as at launch: what the
// session holds after keys.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include "document_host/harness.h"
#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "shortcuts/shortcut_registry.h"
#include "temp_dir.h"
#include "editing/key_bindings.h"

namespace kova::editor_view {

// The built-in keymap without user shortcuts for each test; the keymap is put back after.
struct LaunchKeys : ::testing::Test {
  framework::Keymap saved_keys = framework::App::get().keymap();
  test::TempDir dir;
  void SetUp() override {
    editing::set_user_shortcut_loader(
        [](framework::Keymap& k) { shortcuts::load_preferences(k, nlohmann::ordered_json::object()); });
    editing::register_builtin_key_bindings();
  }
  void TearDown() override {
    editing::set_user_shortcut_loader(nullptr);
    framework::App::get().keymap() = saved_keys;
  }
};

// One document in a fresh view with the selection `anchor`..`head`; the view and host stay
// alive for the caller's further keys.
struct HostedDoc {
  KovaMark view;
  std::unique_ptr<host::HostHarness> h;
  HostedDoc(test::TempDir& dir, const std::string& text, uint64_t anchor, uint64_t head) {
    const auto path = dir.write("doc.md", text);
    view.resize(640, 480);
    view.show();
    h = std::make_unique<host::HostHarness>(path, std::nullopt, host::HostOptions{}, &view);
    EXPECT_TRUE(h->ok()) << h->error();
    view.setFocus();
    view.ensure_layout();
    view.set_selection_from_host(anchor, head);
  }
  HostedDoc(test::TempDir& dir, const std::string& text, uint64_t caret) : HostedDoc(dir, text, caret, caret) {}
  // The session's text once the host is idle.
  std::string text() {
    EXPECT_TRUE(h->wait());
    return *h->source(0, UINT64_MAX);
  }
  std::string keys(const std::string& keystrokes) {
    test::press(&view, keystrokes);
    return text();
  }
  std::string typed(const QString& s) {
    test::type_text(&view, s);
    return text();
  }
};

}  // namespace kova::editor_view
