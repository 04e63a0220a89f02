// The view's link hover areas: the pointing hand over a link, the text cursor elsewhere, and a
// press on a link that still reaches the canvas.
#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "hand_window.h"

namespace kova::editor_view {
namespace {

TEST(LinkHover, LinksShowThePointingHandAndPressesStillPlaceTheCaret) {
  test::TestApp app;
  KovaMark view;
  view.resize(600, 400);
  view.set_event_sink([](host::HostedView&, host::KovaMarkEvent) {});
  ASSERT_TRUE(view.install_host_window(hand_window("see [the site](https://example.org) now\n"), 1, true, std::nullopt));
  view.show();
  view.ensure_layout();
  view.ensure_layout();
  view.rebuild_hit_boxes();

  const framework::HitBox* link = view.hit_boxes().find("link-hover");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->cursor, Qt::PointingHandCursor);
  EXPECT_FALSE(view.hit_boxes().find("link-hover", 1));  // one line, one area

  ASSERT_TRUE(test::hover_element(&view, "link-hover"));
  EXPECT_EQ(view.cursor().shape(), Qt::PointingHandCursor);
  ASSERT_TRUE(test::hover_element(&view, "kova-mark"));
  EXPECT_EQ(view.cursor().shape(), Qt::IBeamCursor);

  // A plain press on the link places the caret there.
  const QPointF on_link = link->rect.center();
  QMouseEvent press(QEvent::MouseButtonPress, on_link, view.mapToGlobal(on_link), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&view, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, on_link, view.mapToGlobal(on_link), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(&view, &release);
  const auto& p = view.record().projection;
  EXPECT_EQ(p.anchor, p.head);
  EXPECT_GT(p.head, 4u);   // inside "the site", past "see ["
  EXPECT_LT(p.head, 14u);
}

}  // namespace
}  // namespace kova::editor_view
