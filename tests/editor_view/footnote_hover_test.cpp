// A footnote reference's tooltip: a preview card built from the window's text, and the view's
// request for the host's answer, which a view already gone no longer makes.
#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "hand_window.h"

namespace kova::editor_view {
namespace {

TEST(FootnoteHover, TheTooltipShowsAPreviewAndAsksTheHostOnlyWhileItsViewLives) {
  test::TestApp app;
  auto view = std::make_unique<KovaMark>();
  view->resize(600, 400);
  int requests = 0;
  view->set_event_sink([&](host::HostedView&, host::KovaMarkEvent e) {
    if (std::holds_alternative<host::ev::DeferredViewRequest>(e)) ++requests;
  });
  ASSERT_TRUE(view->install_host_window(hand_window("a note[^1] here\n\n[^1]: the note's text\n"), 1, true,
                                        std::nullopt));
  view->show();
  view->ensure_layout();
  view->ensure_layout();
  view->rebuild_hit_boxes();
  std::function<QWidget*()> build;
  for (const auto& box : view->hit_boxes().boxes())
    if (box.id.starts_with("footnote-") && box.tooltip_view) build = box.tooltip_view;
  ASSERT_TRUE(build);

  std::unique_ptr<QWidget> card(build());
  ASSERT_TRUE(card);
  EXPECT_EQ(card->objectName().toStdString(), "footnote-preview");
  EXPECT_EQ(requests, 1);

  // The view closes while its tooltip opens: the preview still shows, nothing is asked.
  view.reset();
  std::unique_ptr<QWidget> again(build());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->objectName().toStdString(), "footnote-preview");
  EXPECT_EQ(requests, 1);
}

}  // namespace
}  // namespace kova::editor_view
