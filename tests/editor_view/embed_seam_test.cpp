// The view's side of the embed store: a layout asks the host for formulas the store does not
// know, shows them once rendered, and owns the keys it used.
#include <gtest/gtest.h>

#include <memory>

#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "embeds/embed_store.h"
#include "framework/app.h"
#include "hand_window.h"

namespace kova::editor_view {
namespace {

// The round trip runs in a fixed order. The first layout finds the formula unknown and emits a
// RenderRequests event, the test turns that into an EmbedRequest and hands it to the store, the
// executors run the job, and the second layout reads the finished bitmap. The render key ties the
// steps together: it is computed once from the request and compared with the key the view owns and
// the key in the laid-out box.
TEST(EmbedSeam, AFormulaIsAskedForThenShownFromTheStore) {
  test::TestApp app;
  // The store's work runs only when the test calls run_until_idle, so the first layout surely sees
  // a formula that is not rendered yet.
  framework::ManualExecutor foreground, background;
  int jobs = 0;
  embeds::EmbedStore::Services services;
  services.foreground = &foreground;
  services.background = &background;
  services.job = [&](const embeds::EmbedRequest&) -> embeds::EmbedStore::JobOutput {
    ++jobs;
    // The bitmap has 60 by 40 pixels but is declared as 30 by 20, and the box is later expected to
    // take the declared size, not the pixel size.
    return embeds::RenderedEmbed{QImage(60, 40, QImage::Format_ARGB32_Premultiplied), 30, 20, 5, 9600};
  };
  // The store keeps the addresses of the two local executors, so it has to be removed before this
  // scope ends.
  auto& store = framework::App::get().set_global<embeds::EmbedStore>(std::move(services));

  auto events = std::make_shared<std::vector<host::KovaMarkEvent>>();
  auto view = std::make_unique<KovaMark>();
  view->resize(600, 400);
  view->set_event_sink([events](host::HostedView&, host::KovaMarkEvent e) { events->push_back(std::move(e)); });
  // The window starts at document offset 100, so a mix-up of window and document offsets would not
  // go unnoticed as it could at 0.
  ASSERT_TRUE(view->install_host_window(hand_window("$$\nx^2\n$$\n", 100), 1, true, std::nullopt));
  view->ensure_layout();

  std::vector<host::ev::EmbedResourceRequest> asked;
  for (const auto& e : *events)
    if (const auto* r = std::get_if<host::ev::RenderRequests>(&e))
      for (const auto& q : r->requests)
        if (const auto* embed = std::get_if<host::ev::EmbedResourceRequest>(&q)) asked.push_back(*embed);
  ASSERT_EQ(asked.size(), 1u);
  const embeds::EmbedRequest request = embeds::embed_request(asked[0], {}, {});
  // Trimmed before comparing, so the line feeds between the dollar signs and the TeX do not
  // matter.
  EXPECT_EQ(embeds::trim_white_space(request.source), "x^2");
  EXPECT_TRUE(request.kind.is_formula() && request.kind.display);
  const uint64_t key = embeds::render_key_hash(request);
  host::ResourceKeys owned;
  view->collect_resources(owned);
  // Compared as a whole set, so a stray second key fails too. The store has not been given the
  // request yet: the view owns the key from the moment it asks.
  EXPECT_EQ(owned.embeds(), std::set<uint64_t>{key});

  // The host hands the request to the store; once rendered, the next layout places the bitmap.
  store.request({request});
  // Work on one executor may queue work on the other, and C++ does not fix which operand runs
  // first, so the passes repeat until one finds nothing to do on both.
  while (background.run_until_idle() + foreground.run_until_idle() > 0) {
  }
  EXPECT_EQ(jobs, 1);
  // Without this the request of the first layout would still be in the list and fail the check
  // below that the second layout asks for nothing.
  events->clear();
  view->ensure_layout();
  const auto& tree = *view->record().render_tree;
  const markdown_render::EmbedBox* box = nullptr;
  for (const auto& node : tree.nodes)
    if (const auto* b = std::get_if<markdown_render::EmbedBox>(&node)) box = b;
  ASSERT_TRUE(box);
  EXPECT_EQ(box->render_key, key);
  EXPECT_EQ(box->box.width, 30);
  EXPECT_EQ(box->box.height, 20);
  for (const auto& e : *events) EXPECT_FALSE(std::holds_alternative<host::ev::RenderRequests>(e));
  // Still one job: placing the bitmap did not render it again.
  EXPECT_EQ(jobs, 1);
  // The view goes first because it owns keys of the store, then the store, while the executors it
  // points to still exist.
  view.reset();
  framework::App::get().remove_global<embeds::EmbedStore>();
}

// A diagram is asked for with the application theme's diagram block as it stands, so a theme
// that names the renderer's "base" theme gets its own colours in the document.
TEST(EmbedSeam, ADiagramIsAskedForInTheApplicationsDiagramTheme) {
  test::TestApp app;
  embeds::EmbedStore::Services services;
  services.job = [](const embeds::EmbedRequest&) -> embeds::EmbedStore::JobOutput {
    return embeds::RenderedEmbed{QImage(60, 40, QImage::Format_ARGB32_Premultiplied), 30, 20, 0, 9600};
  };
  // Neither executor is run in this test. The diagram stays unrendered, so the view of each case
  // has to ask for it even though the cases share one store.
  framework::ManualExecutor foreground, background;
  services.foreground = &foreground;
  services.background = &background;
  framework::App::get().set_global<embeds::EmbedStore>(std::move(services));
  struct Case {
    MermaidTheme theme;
    std::array<uint32_t, 9> colors;
  } cases[] = {
      {MermaidTheme::Base,
       {0xfbf1c7, 0xf2e5bc, 0x3c3836, 0xd5c4a1, 0x7c6f64, 0xebdbb2, 0xf9f5d7, 0xb57614, 0x9d0006}},
      {MermaidTheme::Default, {}},
      {MermaidTheme::Dark, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.theme));
    // Only the Dark case starts from the dark built-in theme, which is what the check of
    // request.dark relies on.
    Theme theme = Theme::builtin(c.theme == MermaidTheme::Dark);
    theme.mermaid_theme = c.theme;
    theme.mermaid_colors = c.colors;
    // The theme is set before the view exists, so its first layout already sees the colours of
    // this case.
    framework::App::get().set_global<Theme>(theme);
    auto events = std::make_shared<std::vector<host::KovaMarkEvent>>();
    auto view = std::make_unique<KovaMark>();
    view->resize(600, 400);
    view->set_event_sink(
        [events](host::HostedView&, host::KovaMarkEvent e) { events->push_back(std::move(e)); });
    ASSERT_TRUE(view->install_host_window(hand_window("```mermaid\ngraph TD\n  A --> B\n```\n", 100), 1, true,
                                          std::nullopt));
    view->ensure_layout();
    std::vector<host::ev::EmbedResourceRequest> asked;
    for (const auto& e : *events)
      if (const auto* r = std::get_if<host::ev::RenderRequests>(&e))
        for (const auto& q : r->requests)
          if (const auto* embed = std::get_if<host::ev::EmbedResourceRequest>(&q)) asked.push_back(*embed);
    ASSERT_EQ(asked.size(), 1u);
    const embeds::EmbedRequest request = embeds::embed_request(asked[0], {}, {});
    // Default and Dark both carry nine zero colours, so their expected kinds differ only in the
    // theme value.
    const embeds::MermaidThemeColors want{c.colors, static_cast<uint8_t>(c.theme)};
    EXPECT_EQ(request.kind, embeds::EmbedKind::mermaid_themed(want));
    EXPECT_EQ(request.dark, c.theme == MermaidTheme::Dark);
    // The key the view owns is the key of that request.
    host::ResourceKeys owned;
    view->collect_resources(owned);
    EXPECT_EQ(owned.embeds(), std::set<uint64_t>{embeds::render_key_hash(request)});
  }
  framework::App::get().remove_global<Theme>();
  framework::App::get().remove_global<embeds::EmbedStore>();
}

}  // namespace
}  // namespace kova::editor_view
