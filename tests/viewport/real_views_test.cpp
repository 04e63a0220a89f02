// A pane of real editor views scrolled through a document of many windows, under the
// sanitizers: mounting, measuring and dropping views on the way keeps within the limits.
#include <gtest/gtest.h>

#include <string>

#include "document_host/harness.h"
#include "editor_view/kova_mark.h"
#include "temp_dir.h"
#include "window_panes/scroll_walk.h"

namespace kova::viewport {
namespace {

using editor_view::KovaMark;

// Headings, paragraphs, lists, quotes, tables and fenced code, about `bytes` of it.
std::string mixed_markdown(size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) {
    text += "## Release " + std::to_string(i) + "\n\nA paragraph with *emphasis*, `code` and a [link](https://example.com/" +
            std::to_string(i) + ").\n\n";
    for (int k = 0; k < 4; ++k) text += "- item " + std::to_string(k) + " of release " + std::to_string(i) + "\n";
    text += "\n> a quoted line\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```js\nconst x = " + std::to_string(i) + ";\n```\n\n";
  }
  return text;
}

TEST(RealViewsScroll, TopToEndWithinTheResidentLimits) {
  test::TempDir dir;
  const auto path = dir.write("doc.md", mixed_markdown(300'000));
  PaneViewport panes(std::make_shared<SessionWindowService>(), [](bool, bool read_only) {
    auto v = std::make_unique<KovaMark>();
    v->resize(800, 600);
    v->set_read_only(read_only);
    return std::unique_ptr<host::HostedView>(std::move(v));
  });
  KovaMark view;
  view.resize(800, 600);
  host::HostHarness h(path, std::nullopt, host::HostOptions{.panes = &panes}, &view);
  ASSERT_TRUE(h.ok()) << h.error();
  auto lay_out = [&] {
    std::vector<host::HostedView*> views;
    for (const auto& m : h.host().session().panes[0].mounted) views.push_back(m.view);
    for (auto* v : views)
      if (auto* mark = dynamic_cast<KovaMark*>(v)) mark->layout_document(800.0f);
  };
  const ScrollFigures f = walk_pane_to_end(h, panes, {.steps = 12, .width = 800, .height = 600}, lay_out);
  EXPECT_FALSE(f.error) << *f.error;
  EXPECT_EQ(f.steps, 12u);
  EXPECT_TRUE(f.complete);
  EXPECT_GT(f.slots, 5u);  // many windows, listed
  EXPECT_GT(f.max_views, 1u);
  EXPECT_TRUE(f.within_limits()) << f.max_views_outside_band << " views, " << f.max_source_outside_band << " bytes";
  EXPECT_FALSE(f.over_limits_after);
}

}  // namespace
}  // namespace kova::viewport
