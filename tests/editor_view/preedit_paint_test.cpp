// An input-method pre-edit begun over a selection shows in place of the selected text: the
// selected words are no longer drawn beside or under it, the text around them still is.
#include <QImage>
#include <gtest/gtest.h>

#include "editor_view/kova_mark.h"
#include "hand_window.h"

namespace kova::editor_view {
namespace {

// Pixels that differ from the view's background inside a rectangle of the view.
int ink(const QImage& shot, const QRectF& r) {
  const QColor background = shot.pixelColor(shot.width() - 2, shot.height() - 2);
  int n = 0;
  for (int x = static_cast<int>(r.left()); x < static_cast<int>(r.right()); ++x)
    for (int y = static_cast<int>(r.top()); y < static_cast<int>(r.bottom()); ++y)
      if (x >= 0 && y >= 0 && x < shot.width() && y < shot.height() && shot.pixelColor(x, y) != background) ++n;
  return n;
}

TEST(PreeditPaint, ThePreeditReplacesTheSelectionOnScreen) {
  KovaMark view;
  view.resize(600, 200);
  const std::string text = "keep selectedwordsthatarelong tail";
  ASSERT_TRUE(view.install_host_window(hand_window(text), 1, true, std::nullopt));
  view.show();
  view.ensure_layout();
  const uint64_t from = text.find("selected"), to = text.find(" tail");
  const auto a = view.caret_rect_at(from), b = view.caret_rect_at(to), tail_end = view.caret_rect_at(text.size());
  ASSERT_TRUE(a && b && tail_end);
  // The right part of the selected words, past where a one-letter pre-edit box ends.
  const QRectF selected_end(a->x + (b->x - a->x) / 2, a->y, (b->x - a->x) / 2 - 1, a->height);
  const QRectF tail(b->x + 1, b->y, tail_end->x - b->x - 1, b->height);
  view.set_selection_from_host(from, to);
  const QImage before = view.grab().toImage();
  EXPECT_GT(ink(before, selected_end), 0);
  view.replace_text_in_range(std::nullopt, "x", std::nullopt, true);  // a pre-edit over the selection
  ASSERT_TRUE(view.record().composition);
  const QImage during = view.grab().toImage();
  EXPECT_EQ(ink(during, selected_end), 0);
  EXPECT_GT(ink(during, tail), 0);
  EXPECT_EQ(*view.record().projection.window_model->text, text);  // nothing written before the commit
}

}  // namespace
}  // namespace kova::editor_view
