// A collapsing row: its height is the share of its full height, its content keeps the full
// height and slides up by what is folded away.
#include <gtest/gtest.h>

#include <QWidget>

#include "framework/collapsing_row.h"
#include "framework/element.h"

namespace kova::framework {
namespace {

TEST(CollapsingRow, TheRowShrinksWithItsAmountWhileItsContentSlidesUpAtFullHeight) {
  QWidget parent;
  auto* content = new QWidget;
  auto* row = new CollapsingRow("tab-strip-row", 30, content, &parent);
  row->resize(400, 30);
  parent.show();  // a hidden widget's resizes wait for its show
  EXPECT_EQ(row->objectName(), "tab-strip-row");
  EXPECT_EQ(content->parentWidget(), row);
  EXPECT_EQ(row->row_height(), 30);
  struct Case {
    float amount;
    int height;   // the row's
    int content;  // the content's top
  };
  const Case cases[] = {
      {1.0f, 30, 0}, {0.5f, 15, -15}, {0.1f, 3, -27}, {0.0f, 0, -30},
      {-1.0f, 0, -30},  // clamped
      {2.0f, 30, 0},    // clamped
      {0.75f, 23, -8},  // rounded
  };
  for (const auto& c : cases) {
    row->set_amount(c.amount);
    EXPECT_EQ(row->height(), c.height) << c.amount;
    EXPECT_EQ(row->minimumHeight(), c.height) << c.amount;
    EXPECT_EQ(content->geometry(), QRect(0, c.content, 400, 30)) << c.amount;
  }
  // A wider row widens its content.
  row->resize(500, row->height());
  EXPECT_EQ(content->width(), 500);
}

}  // namespace
}  // namespace kova::framework
