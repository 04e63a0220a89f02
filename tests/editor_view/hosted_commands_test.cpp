// Keys in a real editor view over a hosted document reach the command layer: what the session
// then holds.
#include <gtest/gtest.h>

#include "document_host/harness.h"
#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "shortcuts/shortcut_registry.h"
#include "temp_dir.h"
#include "ui/key_bindings.h"

namespace kova::editor_view {
namespace {

struct HostedCommands : ::testing::Test {
  // The editor's keys bound as at launch; the keymap is put back after.
  framework::Keymap saved_keys = framework::App::get().keymap();
  test::TempDir dir;
  std::filesystem::path path = dir.write("doc.md", "<p>ab</p>\n\nsee ![i](p.png) here\n");
  KovaMark view;
  std::unique_ptr<host::HostHarness> h;
  void SetUp() override {
    ui::set_user_shortcut_loader(
        [](framework::Keymap& k) { shortcuts::load_preferences(k, nlohmann::ordered_json::object()); });
    ui::register_builtin_key_bindings();
    view.resize(640, 480);
    view.show();
    h = std::make_unique<host::HostHarness>(path, std::nullopt, host::HostOptions{}, &view);
    ASSERT_TRUE(h->ok()) << h->error();
    view.setFocus();
    view.ensure_layout();
  }
  void TearDown() override {
    ui::set_user_shortcut_loader(nullptr);
    framework::App::get().keymap() = saved_keys;
  }
  std::string source() { return *h->source(0, UINT64_MAX); }
};

TEST_F(HostedCommands, LessThanTypedInAnHtmlBlockIsEscapedInTheSession) {
  view.set_selection_from_host(4, 4);  // between "a" and "b"
  test::type_text(&view, "<");
  ASSERT_TRUE(h->wait());
  EXPECT_EQ(source(), "<p>a&lt;b</p>\n\nsee ![i](p.png) here\n");
  const auto* item = view.record().projection.window_model->parsed->node_at(4);
  ASSERT_TRUE(item);
  std::string shown;
  for (const auto& node : item->nodes) shown += node.text;
  EXPECT_EQ(shown, "a<b");
}

TEST_F(HostedCommands, BackspaceAfterAnImageDeletesItsSource) {
  const uint64_t after_image = std::string("<p>ab</p>\n\nsee ![i](p.png)").size();
  view.set_selection_from_host(after_image, after_image);
  test::press(&view, "backspace");
  ASSERT_TRUE(h->wait());
  EXPECT_EQ(source(), "<p>ab</p>\n\nsee  here\n");
}

}  // namespace
}  // namespace kova::editor_view
