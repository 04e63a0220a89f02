// The document body's bounds observer: steady bounds report nothing, each change once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <vector>

#include "widget_grab.h"
#include "workspace/frame.h"

namespace {

TEST(DocumentBodyBounds, SteadyBoundsReportNothingAndEachChangeOnce) {
  QWidget window;
  window.resize(400, 300);
  auto* body = new kova::workspace::DocumentBody(&window);
  body->setGeometry(10, 20, 200, 100);
  window.show();
  kova::test::process_events();
  std::vector<QRect> seen;
  body->set_on_bounds([&](const QRect& r) { seen.push_back(r); });

  for (int i = 0; i < 3; ++i) body->setGeometry(10, 20, 200, 100);  // the same bounds, frame after frame
  kova::test::process_events();
  EXPECT_TRUE(seen.empty());

  body->setGeometry(11, 20, 200, 100);  // the smallest move a widget makes
  kova::test::process_events();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], QRect(11, 20, 200, 100));

  body->setGeometry(11, 20, 200, 101);
  kova::test::process_events();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], QRect(11, 20, 200, 101));
}

}  // namespace
