// The heading marker of a view inside a pane: the view keeps no margin there, so the room for
// the marker is the pane's inset (padding and the column's place in it), and the marker is
// painted in that inset, beside the view.
#include <QApplication>
#include <QImage>
#include <gtest/gtest.h>

#include "drivers.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "framework/scroll_container.h"
#include "hand_window.h"
#include "app/motion.h"

namespace kova::editor_view {
namespace {

TEST(HeadingMarkerInAPane, MeasuredAgainstThePaneInsetAndPaintedInIt) {
  test::TestApp app;
  framework::App::get().set_global<MotionPreference>(MotionPreference{true});  // no fade to wait for
  struct Case {
    int padding, column_x;
    bool shown;
  } cases[] = {{0, 47, false}, {0, 48, true}, {20, 27, false}, {20, 28, true}, {30, 120, true}};
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.padding) + "+" + std::to_string(c.column_x);
    framework::ScrollContainer pane;
    pane.resize(c.padding + c.column_x + 420, 300);
    auto* holder = new QWidget;
    pane.set_content(holder);
    pane.set_padding(QMarginsF(c.padding, 0, c.padding, 0));
    pane.set_content_height(300);
    auto* column = new QWidget(holder);
    column->setGeometry(c.column_x, 0, 400, 300);
    auto* view = new KovaMark;
    view->setParent(column);
    view->setGeometry(0, 0, 400, 200);
    ASSERT_TRUE(view->install_host_window(hand_window("# Title\n\nbody text\n"), 1, true, std::nullopt));
    view->layout_in_pane(400);
    pane.show();
    QApplication::setActiveWindow(&pane);
    view->setFocus();
    view->set_selection_from_host(3, 3);
    (void)pane.grab();  // the first frame places the marker's layer; the next one shows it
    const QImage shot = pane.grab().toImage();
    EXPECT_EQ(view->record().heading_marker.present, c.shown) << name;
    // "H1" in the muted text colour, right-aligned in the 32 px box that ends 8 px left of the view.
    const int right = c.padding + c.column_x - 8;
    int inked = 0;
    for (int x = std::max(right - 32, 0); x < right; ++x)
      for (int y = 0; y < 40; ++y)
        if (shot.pixelColor(x, y) != shot.pixelColor(0, 299)) ++inked;
    EXPECT_EQ(inked > 0, c.shown) << name << ": " << inked << " pixels";
  }
}

}  // namespace
}  // namespace kova::editor_view
