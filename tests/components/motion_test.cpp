// Motion: the easing samples, fades and their reduced-motion cap, springs,
// the presence geometry, colour mixing, and toasts on a manual clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <QWidget>

#include <string>

#include "drivers.h"
#include "widget_grab.h"
#include "framework/app.h"
#include "components/motion.h"
#include "components/toast.h"
#include "app/motion.h"

using namespace kova::components;
using kova::framework::Instant;
using kova::framework::Millis;

namespace {

// Points in time are counted from the clock's zero, so a test hands in each moment itself and
// never waits.
Instant at(int ms) { return Instant(std::chrono::milliseconds(ms)); }

TEST(Easing, SamplePointsAndEnds) {
  EXPECT_NEAR(motion::solve_easing_curve(0.25f), 0.409f, 0.0015f);
  EXPECT_NEAR(motion::solve_easing_curve(0.5f), 0.802f, 0.0015f);
  EXPECT_NEAR(motion::solve_easing_curve(0.75f), 0.960f, 0.0015f);
  // The inner samples allow 0.0015 of error, but both ends are compared exactly, and progress
  // outside 0 to 1 is clamped: -3 gives 0 and 7 gives 1.
  EXPECT_EQ(motion::solve_easing_curve(0.0f), 0.0f);
  EXPECT_EQ(motion::solve_easing_curve(1.0f), 1.0f);
  EXPECT_EQ(motion::solve_easing_curve(-3.0f), 0.0f);
  EXPECT_EQ(motion::solve_easing_curve(7.0f), 1.0f);
}

TEST(Fade, ReducedMotionCapsAtNinetyMilliseconds) {
  struct Case {
    bool reduce;
    int requested;
    int runs_for;
  };
  // Reduced motion is a cap and not a fixed length: 200 ms is cut to 90, while 60 ms is already
  // shorter and stays 60.
  for (auto c : {Case{false, 200, 200}, Case{true, 200, 90}, Case{true, 60, 60}}) {
    motion::Fade f;
    f.set_target(true, c.reduce, Millis(c.requested), at(0));
    // The end instant no longer counts as running: a 90 ms fade runs at 89 and has stopped at 90.
    // After that the value stays on the target.
    EXPECT_TRUE(f.is_running(at(c.runs_for - 1))) << c.requested;
    EXPECT_FALSE(f.is_running(at(c.runs_for))) << c.requested;
    EXPECT_EQ(f.value(at(c.runs_for + 500)), 1.0f);
  }
}

TEST(Fade, RetargetStartsFromTheShownValue) {
  motion::Fade f;
  f.set_target(true, false, Millis(200), at(0));
  const float shown = f.value(at(100));
  f.set_target(false, false, Millis(200), at(100));
  // Halfway through, the eased value is about 0.802, not 0.5. Turning round has to begin there, or
  // the element would jump. The way back takes a full 200 ms from 100, so it reaches 0 at 300.
  EXPECT_FLOAT_EQ(f.value(at(100)), shown);
  EXPECT_EQ(f.value(at(300)), 0.0f);
  // Same target and duration while running: nothing changes.
  motion::Fade g;
  g.set_target(true, false, Millis(200), at(0));
  g.set_target(true, false, Millis(200), at(50));
  // The start must stay put, so that a caller repeating the same request during the fade does not
  // keep pushing its end away.
  EXPECT_EQ(*g.start, at(0));
  // Another duration restarts from the current value.
  g.set_target(true, true, Millis(200), at(50));
  // The request still says 200 ms, but reduced motion makes it 90, which differs from the running
  // length and so counts as a change.
  EXPECT_EQ(*g.start, at(50));
  // An untouched copy of the first fade, 0 to 1 over 200 ms, gives the value that was on show at
  // 50 ms; the restarted fade must take that as its origin.
  const motion::Fade reference{std::chrono::milliseconds(200), at(0), 0, 1};
  EXPECT_FLOAT_EQ(g.from, reference.value(at(50)));
}

TEST(Springs, StepSizesAndSettling) {
  // Each spring gets the same settings, so checking the first one is enough to compare the set
  // with a single spring stepped by hand.
  motion::SpringSet set;
  for (auto& s : set.springs) {
    s.target = 100;
    s.stiffness = 200;
    s.damping = 20;
    s.rest_distance = 0.01f;
    s.rest_speed = 0.01f;
  }
  // First call: 1/120 s. A one-second gap: only 32 ms.
  motion::Spring one = set.springs[0];
  motion::step_spring(one, 1.0f / 120.0f);
  // There is no earlier call to measure from, so the 1000 here only sets the reference time for
  // the next step and is not taken as elapsed time.
  EXPECT_FLOAT_EQ(motion::step_spring_set(set, at(1000), false)[0], one.position);
  // Copied after the first step, so it holds the same position and speed as the set before the
  // capped step.
  motion::Spring capped = set.springs[0];
  motion::step_spring(capped, 0.032f);
  EXPECT_FLOAT_EQ(motion::step_spring_set(set, at(2000), false)[0], capped.position);

  motion::SpringPair pair;
  pair.springs[0] = {0.5f, 0.5f, 0, 0, 10, 100, 10};
  motion::step_spring_pair(pair, at(0), false);
  EXPECT_EQ(pair.springs[0].position, 0.0f);  // first call moves nothing
  // Frames of 16 ms stay below the 32 ms cap. The 5000 ms bound turns a spring that never settles
  // into a failed check instead of an endless loop. Comparing with exactly 10 works only because a
  // resting spring is put on its target.
  for (int t = 16; t < 5000 && pair.springs[0].position != 10.0f; t += 16) motion::step_spring_pair(pair, at(t), false);
  EXPECT_EQ(pair.springs[0].position, 10.0f);
  EXPECT_EQ(pair.springs[0].velocity, 0.0f);
}

TEST(Presence, ClipGrowsWhileTheChildSlidesIn) {
  auto p = motion::scaled_presence(200, 0.25f);
  // The clip is 200 * 0.25 = 50 wide and the child keeps its full 200, so its left edge is at 50 -
  // 200 = -150 and its right edge meets the clip's. A share above 1 counts as 1.
  EXPECT_DOUBLE_EQ(p.clip_width, 50);
  EXPECT_DOUBLE_EQ(p.child_left, -150);
  EXPECT_DOUBLE_EQ(motion::scaled_presence(200, 1.5f).clip_width, 200);
}

TEST(ColorMix, TransparentEndsAndPremultipliedBlend) {
  using kova::color::Hsla;
  const Hsla clear_a{0.3f, 0.5f, 0.5f, 0}, clear_b{0.7f, 0.2f, 0.1f, 0};
  // With both alphas at 0 there is no colour to recover by dividing by the mixed alpha, so the
  // result is the zero colour and not a blend of two invisible hues.
  EXPECT_EQ(kova::color::mix_hsla(clear_a, clear_b, 0.4f), Hsla{});
  const Hsla red{0, 1, 0.5f, 1};
  // A weight of 0 returns the first colour whole; the transparent second one must not tint it.
  const Hsla kept = kova::color::mix_hsla(red, clear_b, 0);
  EXPECT_NEAR(kept.h, 0, 1e-6);
  EXPECT_NEAR(kept.s, 1, 1e-6);
  EXPECT_NEAR(kept.l, 0.5, 1e-6);
  EXPECT_EQ(kept.a, 1);
}

// Each test gets its own app, whose clock moves only through advance(). Fades and dismissals
// therefore happen at exact milliseconds.
class ToastTest : public ::testing::Test {
 protected:
  void reduce(bool on) {
    kova::framework::App::get().set_global<kova::MotionPreference>(kova::MotionPreference{on});
  }
  kova::test::TestApp app;
};

// A long message wraps inside its bubble instead of being cut on one line, and
// the toast layer follows the window's size.
TEST_F(ToastTest, LongMessageWrapsInsideTheBubble) {
  QWidget window;
  window.resize(400, 300);
  window.show();
  auto* view = new toast::ToastView(&window);
  view->show_message("Short", Millis(1000));
  // 250 ms is past the 200 ms fade in and well inside the 1000 ms on show, so the bubble is fully
  // there when it is painted and measured.
  app.advance(Millis(250));
  (void)view->grab();
  const double one_line = view->last_bubble().height();
  view->show_message(std::string(12, ' ') + "The document could not be saved because the folder it lives in "
                     "is no longer reachable; try again once the drive is back.", Millis(1000));
  app.advance(Millis(250));
  (void)view->grab();
  const QRectF bubble = view->last_bubble();
  // A line is 13 * 1.5 = 19.5 high, so three lines need 39 more than one; the 0.5 leaves room for
  // rounding.
  EXPECT_GE(bubble.height(), one_line + 13 * 1.5 * 2 - 0.5);  // at least three lines
  EXPECT_LE(bubble.width(), 400 - 32);
  window.resize(900, 500);
  kova::test::process_events();
  EXPECT_EQ(view->geometry(), QRect(0, 0, 900, 500));
}

TEST_F(ToastTest, FadesInOverTwoHundredOrNinetyMilliseconds) {
  for (bool reduced : {false, true}) {
    reduce(reduced);
    QWidget window;
    window.resize(400, 300);
    auto* view = new toast::ToastView(&window);
    view->show_message("Saved", Millis(1000));
    const int fade = reduced ? 90 : 200;
    app.advance(Millis(fade / 2));
    auto mid = view->frame();
    EXPECT_GT(mid.opacity, 0.3);
    EXPECT_LT(mid.opacity, 1.0);
    EXPECT_TRUE(mid.animating);
    // The bubble rises 6 units as it appears: at opacity 0.8 its bottom is 44 - 6 * 0.2 = 42.8.
    // Reduced motion drops the travel and keeps only the fade.
    EXPECT_DOUBLE_EQ(mid.bottom, reduced ? 44.0 : 44.0 - 6.0 * (1 - mid.opacity));
    app.advance(Millis(fade - fade / 2));
    auto full = view->frame();
    EXPECT_EQ(full.opacity, 1.0);
    EXPECT_FALSE(full.animating);
    EXPECT_DOUBLE_EQ(full.bottom, 44.0);
    // It stays its time, fades out over the same length and clears itself.
    app.advance(Millis(1000 - fade));
    EXPECT_EQ(view->frame().opacity, 1.0);
    app.advance(Millis(fade - 1));
    EXPECT_LT(view->frame().opacity, 0.05);
    // One millisecond before the end the message is still held; it is cleared only when the fade
    // out is complete.
    EXPECT_TRUE(view->state().message);
    app.advance(Millis(1));
    EXPECT_FALSE(view->frame().visible);
    EXPECT_FALSE(view->frame().animating);
  }
}

TEST_F(ToastTest, ASecondMessageDuringTheFadeOutRisesAgainAndOutlivesTheOldClear) {
  reduce(false);
  QWidget window;
  window.resize(20, 100);
  auto* view = new toast::ToastView(&window);
  view->show_message("first", Millis(500));
  // The message's 500 ms are over and 100 of the 200 ms fade out have passed.
  app.advance(Millis(600));  // fading out
  const double shown = view->frame().opacity;
  EXPECT_GT(shown, 0.0);
  EXPECT_LT(shown, 1.0);
  view->show_message("second\nline", Millis(1000));
  EXPECT_NEAR(view->frame().opacity, shown, 1e-6);
  // The first message would clear at 500 + 200 = 700 ms and the clock now reads 900, so a leftover
  // timer would already have removed the second one.
  app.advance(Millis(300));  // the first message's clear would be due by now
  auto f = view->frame();
  EXPECT_EQ(f.text, "second line");
  EXPECT_EQ(f.opacity, 1.0);
  // The 32 units kept free are more than the window's 20, so the width stops at 0 instead of going
  // to -12.
  EXPECT_EQ(f.max_width, 0.0);  // never negative in a narrow window
}

TEST_F(ToastTest, ARefusalStaysUntilAClickOnItsBubble) {
  reduce(false);
  QWidget window;
  window.resize(600, 300);
  window.show();
  auto* view = new toast::ToastView(&window);
  view->show_until_dismissed("Could not export PDF: the folder is read-only.");
  app.advance(Millis(60000));
  (void)view->grab();
  auto f = view->frame();
  EXPECT_TRUE(f.visible);
  EXPECT_TRUE(f.dismissable);
  EXPECT_EQ(f.opacity, 1.0);
  const QRectF bubble = view->last_bubble();
  ASSERT_FALSE(bubble.isEmpty());
  // A press beside the bubble goes to the window; one on it dismisses the message.
  auto press = [&](QPointF at) {
    QMouseEvent event(QEvent::MouseButtonPress, at, window.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&window, &event);
  };
  press(QPointF(5, 5));
  app.advance(Millis(1000));
  EXPECT_TRUE(view->frame().visible);
  press(bubble.center());
  // A dismissed message still fades out, so the check waits longer than 200 ms.
  app.advance(Millis(250));
  EXPECT_FALSE(view->frame().visible);
  // A timed message after it fades on its own again.
  view->show_message("Saved", Millis(500));
  EXPECT_FALSE(view->frame().dismissable);
  app.advance(Millis(1000));
  EXPECT_FALSE(view->frame().visible);
}

// A running job's notice: no timer and no close mark; a newer share changes only its text (no
// new fade in), and it goes when dismissed.
TEST_F(ToastTest, ALastingMessageStaysAndUpdatesInPlace) {
  reduce(false);
  QWidget window;
  window.resize(600, 300);
  auto* view = new toast::ToastView(&window);
  view->show_lasting("Exporting PDF…");
  app.advance(Millis(60000));
  auto f = view->frame();
  EXPECT_TRUE(f.visible);
  EXPECT_FALSE(f.dismissable);
  EXPECT_EQ(f.opacity, 1.0);
  view->show_lasting("Exporting PDF… 42%");
  f = view->frame();
  EXPECT_EQ(f.text, "Exporting PDF… 42%");
  EXPECT_EQ(f.opacity, 1.0);
  EXPECT_FALSE(f.animating) << "an update does not fade in again";
  // A timed message replaces it and fades on its own; a lasting one after it fades in anew.
  view->show_message("Saved", Millis(500));
  app.advance(Millis(1000));
  EXPECT_FALSE(view->frame().visible);
  view->show_lasting("Exporting PDF… 50%");
  app.advance(Millis(100));
  // Only 100 of 200 ms have passed. Had the new notice been taken for an update of the old one, it
  // would already be at full opacity.
  EXPECT_LT(view->frame().opacity, 1.0);
  app.advance(Millis(60000));
  EXPECT_TRUE(view->frame().visible);
  // dismiss() ends the notice from code, although the notice reports itself as not dismissable.
  view->dismiss();
  app.advance(Millis(250));
  EXPECT_FALSE(view->frame().visible);
}

TEST(ToastMessage, LongMessagesAreCutOnACharacterBoundary) {
  std::string long_text(8188, 'a');
  long_text += "\xE4\xB8\xAD";  // bytes 8188..8190: a cut at 8189 would split it
  long_text += std::string(900, 'b');
  const std::string shown = toast::clean_message(long_text);
  // The ellipsis takes 3 of the 8192 bytes, leaving 8189 for text. The cut steps back to 8188 to
  // spare the character, so the result is 8191 bytes long.
  EXPECT_EQ(shown, std::string(8188, 'a') + "\xE2\x80\xA6");
  EXPECT_EQ(toast::clean_message("a\tb\r\nc"), "a b  c");
  EXPECT_EQ(toast::clean_message(std::string(8192, 'x')).size(), 8192u);
}

TEST(ToastMessage, CutsToOneLineWithinTheLimit) {
  const std::string cjk = "\xE4\xB8\xAD";
  std::string three_byte;
  while (three_byte.size() <= 8192) three_byte += cjk;
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"8,193 bytes", std::string(8193, 'x'), std::string(8189, 'x') + "\xE2\x80\xA6"},
      {"8,192 bytes kept", std::string(8192, 'y'), std::string(8192, 'y')},
      {"3-byte characters keep 8,187 bytes", three_byte, three_byte.substr(0, 8187) + "\xE2\x80\xA6"},
      {"CR LF is two spaces", "a\r\nb", "a  b"},
      {"runs are not collapsed", "a\n\n\tb", "a   b"},
  };
  for (const auto& c : cases) {
    const std::string shown = toast::clean_message(c.in);
    EXPECT_EQ(shown, c.out) << c.name;
    EXPECT_LE(shown.size(), toast::kMaxMessageBytes) << c.name;
  }
}

TEST_F(ToastTest, AnEmptyMessageHidesAtOnceAndCancelsTheDismissal) {
  reduce(false);
  QWidget window;
  window.resize(400, 200);
  auto* view = new toast::ToastView(&window);
  view->show_message("Saved", Millis(1500));
  app.advance(Millis(50));  // fading in
  ASSERT_TRUE(view->frame().visible);
  const auto generation = view->state().generation;
  view->show_message("", Millis(1500));
  // An empty message counts as a new one too, which sets it apart from the message whose dismissal
  // is still pending.
  EXPECT_EQ(view->state().generation, generation + 1);
  auto f = view->frame();
  EXPECT_FALSE(f.visible);
  EXPECT_FALSE(view->state().message.has_value());
  EXPECT_FALSE(view->state().fade.is_running());
  EXPECT_EQ(view->state().fade.value(), 0.0f);
  // The first message's dismissal does not come back to it.
  app.advance(Millis(2000));
  EXPECT_FALSE(view->frame().visible);
  // A later message fades in from nothing.
  view->show_message("Again", Millis(1500));
  // The fade was reset to 0 when the view was emptied, so nothing of the first message's opacity
  // carries over.
  EXPECT_LT(view->frame().opacity, 0.5);
}

}  // namespace

namespace {

TEST(EaseProgress, ElapsedShareThroughTheCurve) {
  using namespace std::chrono_literals;
  const kova::framework::Instant t0{};
  namespace m = kova::components::motion;
  // A zero duration is complete at once, which also avoids dividing by it. Otherwise the share is
  // limited to 1: 300 of 100 ms gives 1, and 50 of 100 ms gives the curve at 0.5, about 0.802.
  EXPECT_FLOAT_EQ(m::ease_progress({t0, 0ms}, t0), 1.0f);
  EXPECT_FLOAT_EQ(m::ease_progress({t0, 100ms}, t0), 0.0f);
  EXPECT_FLOAT_EQ(m::ease_progress({t0, 100ms}, t0 + 300ms), 1.0f);
  EXPECT_FLOAT_EQ(m::ease_progress({t0, 100ms}, t0 + 50ms), m::solve_easing_curve(0.5f));
  EXPECT_GT(m::ease_progress({t0, 100ms}, t0 + 50ms), 0.5f);  // the ease curve runs ahead
}

}  // namespace
