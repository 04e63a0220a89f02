// The slider: where its track, fill, knob and halo go, what presses, drags and keys set, and
// a press that began outside it never moving it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "components/slider.h"
#include "themes/transition.h"
#include "drivers.h"

using namespace kova;
using components::slider_fraction;
using components::slider_geometry;

namespace {

// The track runs from the bounds' left edge plus the knob radius to the right edge minus it, so
// the knob's centre can reach both ends. For bounds 10..130 and radius 8 the track starts at 18
// and is 120 - 16 = 104 long, and value 0.5 puts the knob at 18 + 52 = 70.
TEST(SliderGeometry, TrackFillKnobAndHalo) {
  struct Case {
    const char* name;
    QRectF bounds;
    float value, emphasis;
    float track_start, track_length;
    QPointF knob;
    float knob_radius;
    // Empty at emphasis 0. Otherwise the halo is 3 px beyond the knob as already enlarged: at
    // emphasis 0.5 the knob is 8 * 1.075 = 8.6 and the halo 11.6.
    std::optional<float> halo;
  } cases[] = {
      {"at rest", {10, 0, 120, 20}, 0.5f, 0, 18, 104, {70, 10}, 8, std::nullopt},
      {"emphasised: 15 % larger, a halo 3 px wider", {10, 0, 120, 20}, 0, 1, 18, 104, {18, 10}, 9.2f, 12.2f},
      {"half emphasis", {0, 10, 116, 20}, 1, 0.5f, 8, 100, {108, 20}, 8.6f, 11.6f},
      {"narrower than 2r + 1: a 1 px track", {0, 0, 10, 20}, 1, 0, 8, 1, {9, 10}, 8, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto g = slider_geometry(c.bounds, 8, 4, c.value, c.emphasis);
    EXPECT_FLOAT_EQ(g.track_start, c.track_start) << c.name;
    EXPECT_FLOAT_EQ(g.track_length, c.track_length) << c.name;
    EXPECT_EQ(g.track, QRectF(c.track_start, g.centre_y - 2, c.track_length, 4)) << c.name;
    EXPECT_DOUBLE_EQ(g.fill.width(), c.track_length * c.value) << c.name;
    EXPECT_EQ(g.knob_centre, c.knob) << c.name;
    EXPECT_NEAR(g.knob_radius, c.knob_radius, 1e-5) << c.name;
    // An ASSERT, because the halo is dereferenced below; a mismatch ends the whole test, not just
    // this case.
    ASSERT_EQ(g.halo_radius.has_value(), c.halo.has_value()) << c.name;
    if (c.halo) {
      EXPECT_NEAR(*g.halo_radius, *c.halo, 1e-5) << c.name;
      // Emphasis fades the halo in through its alpha, while its 3 px margin stays the same.
      EXPECT_NEAR(g.halo_alpha_factor, 0.2f * c.emphasis, 1e-6) << c.name;
    }
  }
}

TEST(SliderGeometry, PointerFractionsClampToTheTrack) {
  const QRectF b(0, 0, 116, 20);  // track 8..108
  struct Case {
    float x, fraction;
  } cases[] = {{-50, 0}, {0, 0}, {8, 0}, {58, 0.5f}, {108, 1}, {116, 1}, {400, 1}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(slider_fraction(b, 8, c.x), c.fraction) << c.x;
}

class SliderTest : public ::testing::Test {
 protected:
  // At 116 px wide with radius 8 the track spans x 8..108 in the slider's own coordinates, so the
  // pointer tests can read x 58 as (58 - 8) / 100 = 0.5.
  void SetUp() override {
    window.resize(300, 60);
    s = components::slider("zoom-slider", {{}, {}, {}, {}, 8, 4, false}, 0.5,
                           [this](double f, bool dragging) { seen.emplace_back(f, dragging); }, &window);
    s->setGeometry(50, 20, 116, 20);
    window.show();
  }
  // Points are local to the slider and may lie outside it, since sendEvent delivers straight to
  // the widget without hit testing. As in Qt, a move names no button of its own and only lists
  // those held, and a release no longer lists the one let go.
  void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, at, s->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(s, &e);
  }
  // Declared before the window, so it is constructed first and destroyed last.
  test::TestApp app;
  QWidget window;
  components::Slider* s = nullptr;
  std::vector<std::pair<double, bool>> seen;
};

TEST_F(SliderTest, APressDragAndReleaseOutsideStillReachIt) {
  mouse(QEvent::MouseButtonPress, {2, 10}, Qt::LeftButton, Qt::LeftButton);  // left of the track start
  mouse(QEvent::MouseMove, {58, 10}, Qt::NoButton, Qt::LeftButton);
  mouse(QEvent::MouseMove, {-80, 40}, Qt::NoButton, Qt::LeftButton);  // outside, the button held
  mouse(QEvent::MouseButtonRelease, {500, 10}, Qt::LeftButton, Qt::NoButton);  // right of the end
  // The press already sets a value, and the release sets one more, the only entry with dragging
  // false. Positions off the track clamp: 2 and -80 give 0, 500 gives 1.
  EXPECT_EQ(seen, (std::vector<std::pair<double, bool>>{{0, true}, {0.5, true}, {0, true}, {1, false}}));
  EXPECT_FALSE(s->dragging());
  EXPECT_DOUBLE_EQ(s->value(), 1);
}

TEST_F(SliderTest, APressOutsideIsIgnoredWhenAMoveCrossesIt) {
  mouse(QEvent::MouseButtonPress, {-20, 10}, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseMove, {58, 10}, Qt::NoButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, {58, 10}, Qt::LeftButton, Qt::NoButton);
  // This is the telling check: x 58 maps to 0.5, the value the slider started with, so the value
  // alone would not reveal a move.
  EXPECT_TRUE(seen.empty());
  EXPECT_DOUBLE_EQ(s->value(), 0.5);
}

TEST_F(SliderTest, LeftRightHomeAndEndMoveIt) {
  s->set_key_step(0.1);
  s->setFocus();
  struct Case {
    const char* key;
    double value;
  } cases[] = {{"right", 0.6}, {"left", 0.5}, {"end", 1}, {"right", 1}, {"home", 0}, {"left", 0}};
  // Each case starts from the value the one before it left, so their order matters.
  for (const auto& c : cases) {
    test::press(s, c.key);
    EXPECT_NEAR(s->value(), c.value, 1e-9) << c.key;
  }
  // Six keys, six calls: a key that finds the slider already at its end, such as right at 1, still
  // reports.
  EXPECT_EQ(seen.size(), 6u);
}

TEST_F(SliderTest, UpDownAndThePageKeysMoveItToo) {
  s->set_key_step(1.0 / 8);  // a font size of 14..22 px, one pixel a step
  s->set_value(0.5);
  s->setFocus();
  struct Case {
    const char* key;
    double value;
  } cases[] = {{"up", 0.625},     {"down", 0.5},     {"pageup", 0.75}, {"pageup", 1},
               {"pagedown", 0.75}, {"pagedown", 0.5}, {"pagedown", 0.25}, {"pagedown", 0}};
  for (const auto& c : cases) {
    test::press(s, c.key);
    EXPECT_NEAR(s->value(), c.value, 1e-9) << c.key;
  }
  EXPECT_EQ(seen.size(), std::size(cases));
  // A chord is the window's, not the slider's.
  test::press(s, "ctrl-right");
  // The slider stands at 0 here, so a right step taken by mistake would show as 0.125.
  EXPECT_NEAR(s->value(), 0, 1e-9);
}

TEST(SliderPageStep, AQuarterOfTheRangeInWholeSteps) {
  EXPECT_NEAR(components::slider_page_step(1.0 / 8), 0.25, 1e-12);        // 2 px of 14..22
  EXPECT_NEAR(components::slider_page_step(0.05 / 0.7), 0.2 / 0.7, 1e-12);  // 0.20 of line height
  EXPECT_NEAR(components::slider_page_step(0.2), 0.4, 1e-12);               // 2 outline levels
  EXPECT_NEAR(components::slider_page_step(0.5), 0.5, 1e-12);
  EXPECT_NEAR(components::slider_page_step(0), 0.25, 1e-12);
}

TEST_F(SliderTest, TheKeyboardsSliderDrawsItsRing) {
  s->set_style(components::slider_style(components::SliderLook::Large, Theme::builtin_default()));
  // A widget has focus only in an active window, so the activation is processed before focus is
  // changed.
  window.activateWindow();
  QApplication::processEvents();
  s->clearFocus();
  const QImage plain = s->grab().toImage();
  s->setFocus();
  // Without focus the two images would not be comparing the ring at all.
  ASSERT_TRUE(s->hasFocus());
  EXPECT_NE(s->grab().toImage(), plain);
}

}  // namespace

namespace {

TEST(SliderLooks, TheThreeStylesAndTheirGeometry) {
  const kova::Theme t = kova::theme::current();
  using components::SliderLook;
  struct Case {
    SliderLook look;
    float height, radius, thickness;
    bool flat;
  } cases[] = {{SliderLook::Standard, 20, 8, 4, false}, {SliderLook::Large, 24, 7.5f, 8, true},
               {SliderLook::Zoom, 20, 7, 4, false}};
  for (const auto& c : cases) {
    const auto s = components::slider_style(c.look, t);
    EXPECT_EQ(s.height, c.height);
    EXPECT_EQ(s.knob_radius, c.radius);
    EXPECT_EQ(s.track_thickness, c.thickness);
    EXPECT_EQ(s.flat_knob, c.flat);
  }
  const auto large = components::slider_style(SliderLook::Large, t);
  EXPECT_EQ(large.knob, t.accent);
  EXPECT_EQ(components::slider_style(SliderLook::Zoom, t).fill, t.border);
  // A Standard slider 20 px wide has a 4 px track; narrower than 17 px, 1 px.
  const float r = components::slider_style(SliderLook::Standard, t).knob_radius;
  EXPECT_FLOAT_EQ(slider_geometry(QRectF(0, 0, 20, 20), r, 4, 0, 0).track_length, 4);
  // 16 - 2 * 8 leaves nothing, so the 1 px minimum applies.
  EXPECT_FLOAT_EQ(slider_geometry(QRectF(0, 0, 16, 20), r, 4, 0, 0).track_length, 1);
  // Zoom emphasised fully: knob 8.05, halo 11.05 at a fifth of the alpha.
  const auto zoom = slider_geometry(QRectF(0, 0, 100, 20), 7, 4, 0.5f, 1);
  EXPECT_NEAR(zoom.knob_radius, 8.05, 1e-5);
  ASSERT_TRUE(zoom.halo_radius);
  EXPECT_NEAR(*zoom.halo_radius, 11.05, 1e-5);
  EXPECT_FLOAT_EQ(zoom.halo_alpha_factor, 0.2f);
  components::Slider slider("s", large, 0.5, {});
  // The height hint comes from the style, here Large's 24.
  EXPECT_EQ(slider.sizeHint().height(), 24);
}

}  // namespace
