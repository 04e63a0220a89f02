// Switching a host's panes to the source editor mode keeps its real view editable, showing the
// Markdown source.
#include <gtest/gtest.h>

#include <string>

#include "document_host/harness.h"
#include "editor_view/kova_mark.h"
#include "temp_dir.h"
#include "drivers.h"
#include "window_panes/pane_viewport.h"
#include "window_panes/window_service.h"

namespace kova::viewport {
namespace {

TEST(SourceModeView, TheSourceModeViewShowsSourceAndStaysEditable) {
  test::TempDir dir;
  const auto path = dir.write("doc.md", "# Title\n\nSome text.\n");
  PaneViewport panes(std::make_shared<SessionWindowService>(), [](bool, bool read_only) {
    auto v = std::make_unique<editor_view::KovaMark>();
    v->set_read_only(read_only);
    return std::unique_ptr<host::HostedView>(std::move(v));
  });
  editor_view::KovaMark view;
  view.resize(600, 400);
  view.show();
  host::HostHarness h(path, std::nullopt, host::HostOptions{.panes = &panes}, &view);
  ASSERT_TRUE(h.ok()) << h.error();
  ASSERT_TRUE(h.wait());
  ASSERT_TRUE(h.host().set_pane_layout(1));
  ASSERT_TRUE(h.wait());
  EXPECT_EQ(view.editor_mode(), 0);  // the source surface, still laid out
  view.setFocus();
  view.set_selection_from_host(0, 0);
  test::type_text(&view, "x");
  ASSERT_TRUE(h.wait());
  EXPECT_EQ(*h.source(0, UINT64_MAX), "x# Title\n\nSome text.\n");  // offset 0 is a caret stop in source
  // The link editor says in plain words where it works, not an internal mode name.
  auto link = view.link_at_selection();
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error(), EditWindowError::context(editor_view::kLinkEditorInSource));
  ASSERT_TRUE(h.host().set_pane_layout(0));
  EXPECT_EQ(view.editor_mode(), 1);
}

}  // namespace
}  // namespace kova::viewport
