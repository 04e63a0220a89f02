// A pane's element over a real host: the column mirrors the pane record, failure elements and
// the pane's error bar retry through their buttons, source mode empties the column, and the
// container's padding follows the layout.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>

#include "framework/element.h"
#include "pane_view_fixture.h"

namespace kova::window_panes {
namespace {

using testing::numbered_lines;
using testing::PaneViewHost;
using Kind = PaneItem::Kind;

QAbstractButton* pane_button(QWidget* root, const std::string& id) {
  return qobject_cast<QAbstractButton*>(framework::find_element(root, id).object);
}

// The pane's window run: its own window, then a placeholder for `rest` px of the unlisted rest.
void list_pane_slots(PaneViewHost& f, float own, float rest) {
  auto& p = f.pane(0);
  const uint64_t length = f.host().session().document_length;
  p.slots = {viewport::WindowSlot{"w0", 1.0, 0, length, 1, own, 1},
             viewport::WindowSlot::make_placeholder(length, length + 1, rest)};
  const float heights[] = {own, rest};
  p.model = viewport_model::ViewportModel::from_heights(heights);
}

TEST(PaneWidget, TheColumnMirrorsThePaneAndTheContainerCarriesItsId) {
  PaneViewHost f(numbered_lines(20));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  PaneWidget pane(f.services, 0);
  pane.set_view_widgets(f.widget_of());
  // The views lay out at the text width before the container's after-layout step reads them.
  std::vector<float> laid_out;
  pane.set_view_layout([&](host::HostedView&, float width) { laid_out.push_back(width); });
  pane.resize(800, 600);
  pane.show();
  pane.sync();
  EXPECT_EQ(laid_out, std::vector<float>{480});
  const uint64_t id = f.pane(0).id;
  EXPECT_EQ(framework::find_element(&pane, "document-pane-" + std::to_string(id)).object, pane.container());
  // No slots: the pane's own view, at its measured height (20 lines of 20 px).
  QWidget* own = f.stand_ins.at(f.pane(0).view).get();
  EXPECT_EQ(own->parentWidget(), pane.column());
  EXPECT_EQ(own->geometry(), QRect(0, 0, 480, 400));  // 0.6 of 800
  EXPECT_EQ(pane.container()->padding(), QMarginsF(0, 32, 0, 32));
  EXPECT_FLOAT_EQ(pane.container()->content_height(), 400);

  // With slots: the view at its slot, a spacer for the rest, the content their total.
  list_pane_slots(f, 400, 5000);
  pane.sync();
  ASSERT_EQ(pane.items().size(), 2u);
  EXPECT_EQ(pane.items()[1], (PaneItem{Kind::Spacer, 0, nullptr, {}, 400, 5000}));
  EXPECT_FLOAT_EQ(pane.container()->content_height(), 5400);
  EXPECT_FLOAT_EQ(f.pane(0).scroll_handle.max_offset, 5400 + 64 - 600);

  // Source mode: nothing in the column; the view goes back to its owner, hidden.
  f.host().session().source_mode = true;
  pane.sync();
  EXPECT_TRUE(pane.items().empty());
  EXPECT_EQ(own->parentWidget(), nullptr);
  EXPECT_FALSE(own->isVisible());
  f.host().session().source_mode = false;
}

// Content taller than any widget can be (16,777,215 px): the column holds the part around the
// visible band, so the end of a long document still shows where the container puts it, and the
// top again after scrolling back.
TEST(PaneWidget, ContentTallerThanAWidgetStillShowsAtBothEnds) {
  PaneViewHost f(numbered_lines(20));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  PaneWidget pane(f.services, 0);
  pane.set_view_widgets(f.widget_of());
  pane.resize(800, 600);
  pane.show();
  list_pane_slots(f, 400, 40'000'000);
  pane.sync();
  QWidget* own = f.stand_ins.at(f.pane(0).view).get();
  auto* box = pane.container();
  EXPECT_FLOAT_EQ(box->content_height(), 40'000'400);
  EXPECT_EQ(own->mapTo(box, QPoint(0, 0)).y(), 32);

  // At the end: the content's bottom edge sits at the bottom padding.
  f.pane(0).scroll_handle.offset = -box->max_offset();
  pane.sync();
  QWidget* content = box->content();
  EXPECT_LE(content->height(), 16'777'215);
  EXPECT_EQ(content->geometry().bottom() + 1, box->height() - 32);
  EXPECT_FALSE(own->isVisible());  // millions of px above the band

  f.pane(0).scroll_handle.offset = 0;
  pane.sync();
  EXPECT_TRUE(own->isVisible());
  EXPECT_EQ(own->mapTo(box, QPoint(0, 0)).y(), 32);
}

TEST(PaneWidget, AFailedWindowShowsAtItsSlotAndRetriesForThePaneItWasDrawnFor) {
  PaneViewHost f(numbered_lines(20));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  PaneWidget pane(f.services, 0);
  pane.set_view_widgets(f.widget_of());
  pane.resize(800, 600);
  pane.show();
  list_pane_slots(f, 400, 700);
  const uint64_t length = f.host().session().document_length;
  f.pane(0).window_errors[length] = "读取失败";
  pane.sync();
  auto* failure = qobject_cast<QWidget*>(framework::find_element(&pane, "window-failure-1").object);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->geometry(), QRect(0, 400, 480, 700));  // exactly the slot
  EXPECT_EQ(failure->findChild<QLabel*>()->text().toStdString(), "此处内容加载失败：读取失败");
  auto* retry = pane_button(&pane, "retry-window-1");
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->text().toStdString(), "重新加载");

  // The click names the pane and generation it was drawn for, and the slot's start.
  const uint64_t drawn = f.pane(0).generation;
  f.pane(0).generation += 1;
  retry->click();
  ASSERT_EQ(f.services.window_retries.size(), 1u);
  EXPECT_EQ(f.services.window_retries[0], (std::array<uint64_t, 4>{0, f.pane(0).id, drawn, length}));
  // A pane that is no longer at its index: nothing.
  f.pane(0).id += 100;
  retry->click();
  EXPECT_EQ(f.services.window_retries.size(), 1u);
}

TEST(PaneWidget, ThePaneErrorBarRetriesThePane) {
  PaneViewHost f(numbered_lines(20));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  PaneWidget pane(f.services, 0);
  pane.set_view_widgets(f.widget_of());
  pane.resize(800, 600);
  pane.show();
  f.pane(0).load_error = "索引不可用";
  pane.sync();
  auto* retry = pane_button(&pane, "retry-pane-" + std::to_string(f.pane(0).id));
  ASSERT_TRUE(retry);
  EXPECT_TRUE(retry->isVisible());
  retry->click();
  EXPECT_EQ(f.services.pane_retries, std::vector<size_t>{0});
  f.pane(0).load_error.reset();
  pane.sync();
  EXPECT_FALSE(retry->isVisible());
}

TEST(PaneWidget, SidePaddingFollowsTheLayout) {
  PaneViewHost f(numbered_lines(5));
  ASSERT_TRUE(f.h->ok()) << f.h->error();
  PaneWidget pane(f.services, 0);
  pane.set_view_widgets(f.widget_of());
  pane.resize(500, 400);
  pane.show();
  pane.sync();
  EXPECT_EQ(pane.container()->padding(), QMarginsF(0, 32, 0, 32));
  f.host().session().outline_suspended = true;
  pane.sync();
  EXPECT_EQ(pane.container()->padding(), QMarginsF(25, 48, 25, 56));
  // The column takes the full inner width when suspended.
  EXPECT_EQ(pane.column()->width(), 450);
}

}  // namespace
}  // namespace kova::window_panes
