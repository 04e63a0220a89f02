// The scroll container: offsets clamp to the content, the content moves with the offset inside
// the padding, unused wheel events scroll it and a capture handler can take them first.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWheelEvent>

#include <vector>

#include "framework/scroll_container.h"

namespace kova::framework {
namespace {

void send_scroll_wheel(QWidget* target, QPoint angle, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  const QPointF at(5, 5);
  QWheelEvent e(at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton, mods, Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &e);
}

TEST(ScrollContainer, OffsetsClampToPaddingAndContent) {
  ScrollContainer box;
  box.resize(300, 200);
  box.show();
  auto* content = new QWidget;
  box.set_content(content);
  box.set_padding(QMarginsF(10, 32, 20, 32));
  box.set_content_height(500);
  EXPECT_FLOAT_EQ(box.max_offset(), 364.0f);  // 32 + 500 + 32 - 200
  struct Case {
    float asked, kept;
  } cases[] = {{10, 0}, {-100, -100}, {-364, -364}, {-1000, -364}};
  for (const Case& c : cases) {
    box.set_offset(c.asked);
    EXPECT_FLOAT_EQ(box.offset(), c.kept) << c.asked;
    EXPECT_EQ(content->geometry(), QRect(10, static_cast<int>(32 + c.kept), 270, 500)) << c.asked;
  }
  // Content that shrinks pulls the offset back into range.
  box.set_content_height(100);
  EXPECT_FLOAT_EQ(box.max_offset(), 0.0f);
  EXPECT_FLOAT_EQ(box.offset(), 0.0f);
}

TEST(ScrollContainer, WheelScrollsAndReportsAfterLayout) {
  ScrollContainer box;
  box.resize(300, 200);
  box.show();
  box.set_content(new QWidget);
  box.set_content_height(1000);
  int layouts = 0, wheels = 0;
  box.on_after_layout([&] { ++layouts; });
  box.on_wheel([&](const WheelEvent&) { ++wheels; });
  send_scroll_wheel(&box, QPoint(0, -120));  // one notch down: 16 px
  EXPECT_FLOAT_EQ(box.offset(), -16.0f);
  EXPECT_EQ(wheels, 1);
  EXPECT_GE(layouts, 1);
  send_scroll_wheel(&box, QPoint(0, 240));  // up past the top
  EXPECT_FLOAT_EQ(box.offset(), 0.0f);
}

// A wheel listener that stops an owner's scroll request must act before the layout the wheel's
// move runs, or the after-layout step would pull the offset back to the request.
TEST(ScrollContainer, TheWheelListenerRunsBeforeTheLayoutOfTheMove) {
  ScrollContainer box;
  box.resize(300, 200);
  box.show();
  box.set_content(new QWidget);
  box.set_content_height(1000);
  bool following = true;  // the owner keeps the offset at 0 while following
  box.on_after_layout([&] {
    if (following) box.set_offset(0.0f);
  });
  std::vector<float> seen;
  box.on_wheel([&](const WheelEvent&) {
    seen.push_back(box.offset());
    following = false;
  });
  send_scroll_wheel(&box, QPoint(0, -120));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FLOAT_EQ(seen[0], 0.0f);  // before the move
  EXPECT_FLOAT_EQ(box.offset(), -16.0f);
}

// A content widget that holds only part of the content sits where that part is scrolled to.
TEST(ScrollContainer, APartOfTheContentSitsWhereItScrollsTo) {
  ScrollContainer box;
  box.resize(300, 200);
  box.show();
  box.set_padding({0, 32, 0, 32});
  box.set_content(new QWidget);
  box.set_content_height(50'000'000);
  box.set_offset(-45'000'000);
  box.set_content_span(44'000'000, 2'000'000);
  EXPECT_FLOAT_EQ(box.max_offset(), 50'000'064 - 200);
  EXPECT_EQ(box.content()->geometry(), QRect(0, 32 - 1'000'000, 300, 2'000'000));
  box.set_content_span(0, -1);  // the whole content again
  EXPECT_EQ(box.content()->y(), 32 - 45'000'000);
}

TEST(ScrollContainer, ACaptureHandlerTakesWheelsFirst) {
  ScrollContainer box;
  box.resize(300, 200);
  box.show();
  auto* inner = new QWidget;
  box.set_content(inner);
  box.set_content_height(1000);
  int captured = 0;
  box.capture_wheel_of(inner);
  box.set_wheel_capture([&](const WheelEvent& e) {
    if (!(e.modifiers & Qt::ControlModifier)) return false;
    ++captured;
    return true;
  });
  send_scroll_wheel(inner, QPoint(0, -120), Qt::ControlModifier);
  EXPECT_EQ(captured, 1);
  EXPECT_FLOAT_EQ(box.offset(), 0.0f);  // consumed: nothing scrolled
  // Posted events do not bubble to parents in tests; one sent to the container scrolls it.
  send_scroll_wheel(&box, QPoint(0, -120));
  EXPECT_EQ(captured, 1);
  EXPECT_FLOAT_EQ(box.offset(), -16.0f);
}

TEST(ScrollContainer, AnOffsetSetFromTheCallbackDoesNotCallItAgain) {
  ScrollContainer box;
  box.resize(300, 200);
  box.show();
  box.set_content(new QWidget);
  box.set_content_height(1000);
  int calls = 0;
  box.on_after_layout([&] {
    ++calls;
    box.set_offset(-50);
  });
  box.resize(300, 210);
  EXPECT_EQ(calls, 1);
  EXPECT_FLOAT_EQ(box.offset(), -50.0f);
}

}  // namespace
}  // namespace kova::framework
