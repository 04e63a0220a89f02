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

TEST(EmbedSeam, AFormulaIsAskedForThenShownFromTheStore) {
  test::TestApp app;
  framework::ManualExecutor foreground, background;
  int jobs = 0;
  embeds::EmbedStore::Services services;
  services.foreground = &foreground;
  services.background = &background;
  services.job = [&](const embeds::EmbedRequest&) -> embeds::EmbedStore::JobOutput {
    ++jobs;
    return embeds::RenderedEmbed{QImage(60, 40, QImage::Format_ARGB32_Premultiplied), 30, 20, 5, 9600};
  };
  auto& store = framework::App::get().set_global<embeds::EmbedStore>(std::move(services));

  auto events = std::make_shared<std::vector<host::KovaMarkEvent>>();
  auto view = std::make_unique<KovaMark>();
  view->resize(600, 400);
  view->set_event_sink([events](host::HostedView&, host::KovaMarkEvent e) { events->push_back(std::move(e)); });
  ASSERT_TRUE(view->install_host_window(hand_window("$$\nx^2\n$$\n", 100), 1, true, std::nullopt));
  view->ensure_layout();

  std::vector<host::ev::EmbedResourceRequest> asked;
  for (const auto& e : *events)
    if (const auto* r = std::get_if<host::ev::RenderRequests>(&e))
      for (const auto& q : r->requests)
        if (const auto* embed = std::get_if<host::ev::EmbedResourceRequest>(&q)) asked.push_back(*embed);
  ASSERT_EQ(asked.size(), 1u);
  const embeds::EmbedRequest request = embeds::embed_request(asked[0], {}, {});
  EXPECT_EQ(embeds::trim_white_space(request.source), "x^2");
  EXPECT_TRUE(request.kind.is_formula() && request.kind.display);
  const uint64_t key = embeds::render_key_hash(request);
  host::ResourceKeys owned;
  view->collect_resources(owned);
  EXPECT_EQ(owned.embeds(), std::set<uint64_t>{key});

  // The host hands the request to the store; once rendered, the next layout places the bitmap.
  store.request({request});
  while (background.run_until_idle() + foreground.run_until_idle() > 0) {
  }
  EXPECT_EQ(jobs, 1);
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
  EXPECT_EQ(jobs, 1);
  view.reset();
  framework::App::get().remove_global<embeds::EmbedStore>();
}

}  // namespace
}  // namespace kova::editor_view
