// A link over a selection in a real editor view over a hosted document, applied through the
// view's popover commit as the link popover will: what the session holds, and after Ctrl+Z.
#include <gtest/gtest.h>

#include "document_host/harness.h"
#include "drivers.h"
#include "editing/link_edit.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "shortcuts/shortcut_registry.h"
#include "temp_dir.h"
#include "ui/key_bindings.h"

namespace kova::editor_view {
namespace {

struct LinkWindow : ::testing::Test {
  framework::Keymap saved_keys = framework::App::get().keymap();
  test::TempDir dir;
  void SetUp() override {
    ui::set_user_shortcut_loader(
        [](framework::Keymap& k) { shortcuts::load_preferences(k, nlohmann::ordered_json::object()); });
    ui::register_builtin_key_bindings();
  }
  void TearDown() override {
    ui::set_user_shortcut_loader(nullptr);
    framework::App::get().keymap() = saved_keys;
  }
};

TEST_F(LinkWindow, LinkAcrossBoldIsOneLinkPerRunAndUndoesAtOnce) {
  const std::string text = "a b **c** d e\n";
  KovaMark view;
  view.resize(640, 480);
  view.show();
  host::HostHarness h(dir.write("doc.md", text), std::nullopt, host::HostOptions{}, &view);
  ASSERT_TRUE(h.ok()) << h.error();
  view.setFocus();
  view.ensure_layout();
  view.set_selection_from_host(2, 11);
  const auto& model = view.record().projection.window_model;
  ASSERT_TRUE(model && model->parsed);
  auto req = link_edit::link_at_selection(*model->parsed, 2, 11);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->text, "b c d");
  auto plan = link_edit::apply_link(*req, *model->parsed, req->text, "https://x");
  ASSERT_TRUE(plan);
  ASSERT_TRUE(view.commit_popover_edit(std::move(*plan)));
  ASSERT_TRUE(h.wait());
  EXPECT_EQ(*h.source(0, UINT64_MAX), "a [b ](https://x)**[c](https://x)**[ d](https://x) e\n");
  test::press(&view, "ctrl-z");
  ASSERT_TRUE(h.wait());
  EXPECT_EQ(*h.source(0, UINT64_MAX), text);
}

}  // namespace
}  // namespace kova::editor_view
