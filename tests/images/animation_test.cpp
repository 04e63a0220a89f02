// Animated GIFs in the image store: the per-paint frame choice, frame jobs, loop counts, the
// wake timer and its redraws, reduced motion, reservations and failures of later frames.
// Real GIFs (written with giflib) go through the real decoder; jobs run on manual executors.
#include <gtest/gtest.h>

#include <QWidget>

#include <chrono>
#include <string>
#include <vector>

#include "gif_writer.h"
#include "images/animation/animation.h"
#include "store_harness.h"

namespace kova::store_test {
namespace {

using framework::Millis;
using gif_writer::Frame;
using gif_writer::make_gif;

constexpr QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kBlue = qRgb(0, 0, 255);

// Three 1 × 1 frames, red, green and blue, each `cs` hundredths of a second.
QByteArray rgb_gif(std::optional<uint16_t> loop, int cs = 5) {
  return make_gif(1, 1, {{0, 0, 1, 1, {0}, 0, -1, cs}, {0, 0, 1, 1, {1}, 0, -1, cs}, {0, 0, 1, 1, {2}, 0, -1, cs}},
                  loop);
}

// A view that paints whenever the store redraws its window; records each colour change.
struct Viewer {
  StoreHarness& h;
  ImageSource key;
  QWidget window;
  std::vector<std::pair<QRgb, int64_t>> shown;  // colour, time in ms

  Viewer(StoreHarness& harness, const std::string& k) : h(harness), key(k) {}
  int64_t now_ms() const {
    return std::chrono::duration_cast<Millis>(h.clock.now().time_since_epoch()).count();
  }
  images::SharedBitmap paint() {
    images::SharedBitmap b = h.store->animated_frame(key, &window);
    if (b) {
      const QRgb c = b->image.pixel(0, 0);
      if (shown.empty() || shown.back().first != c) shown.emplace_back(c, now_ms());
    }
    return b;
  }
  // Runs the clock for `ms`, painting on every redraw of the window.
  void play(int64_t ms) {
    const int64_t end = now_ms() + ms;
    paint();
    while (now_ms() < end) {
      h.foreground.advance(Millis(1));
      h.settle();
      bool asked = false;
      for (QWidget* w : h.redrawn) asked |= w == &window;
      h.redrawn.clear();
      if (asked || h.refreshes) {
        h.refreshes = 0;
        paint();
      }
    }
  }
  std::vector<QRgb> colours() const {
    std::vector<QRgb> out;
    for (const auto& [c, t] : shown) out.push_back(c);
    return out;
  }
};

void load(StoreHarness& h, const std::string& key, const QByteArray& gif) {
  h.bytes_of(key, gif);
  h.request({key});
  h.settle();
  ASSERT_EQ(h.state(key), ImageStore::State::Ready);
}

TEST(Animation, FrameDelays) {
  struct Case {
    uint32_t delay_ms;
    int64_t plays;
  };
  for (const Case c : {Case{0, 20}, Case{10, 20}, Case{20, 20}, Case{21, 21}, Case{30, 30}}) {
    const images::Bitmap b{QImage(), 1, c.delay_ms};
    EXPECT_EQ(animation::frame_delay(b).count(), c.plays) << c.delay_ms;
  }
}

TEST(Animation, LoopCountsDecideHowOftenItPlays) {
  struct Case {
    const char* what;
    std::optional<uint16_t> loop;
    size_t changes;  // colours shown within 3 s
    QRgb last;
  };
  const Case cases[] = {
      {"no extension plays once", std::nullopt, 3, kBlue},
      {"count 3 plays four times", 3, 12, kBlue},
      {"count 0 loops", 0, 60, kBlue},  // 50 ms a frame over 3 s
  };
  for (const Case& c : cases) {
    StoreHarness h;
    load(h, "/d/a.gif", rgb_gif(c.loop));
    EXPECT_TRUE(h.store->animates(ImageSource("/d/a.gif"))) << c.what;
    Viewer v(h, "/d/a.gif");
    v.play(3000);
    std::vector<QRgb> want;
    for (size_t i = 0; i < c.changes; ++i) want.push_back(i % 3 == 0 ? kRed : i % 3 == 1 ? kGreen : kBlue);
    std::vector<QRgb> got = v.colours();
    if (c.loop == uint16_t{0}) got.resize(std::min(got.size(), want.size()));
    EXPECT_EQ(got, want) << c.what;
    EXPECT_EQ(got.back(), c.last) << c.what;
    if (c.loop != uint16_t{0}) {
      // Ended on its last frame: the record stays, nothing wakes any more.
      EXPECT_TRUE(h.store->animates(ImageSource("/d/a.gif"))) << c.what;
      EXPECT_FALSE(h.store->has_wake_timer(ImageSource("/d/a.gif"))) << c.what;
      EXPECT_EQ(h.foreground.pending(), 0u) << c.what;
    }
  }
}

TEST(Animation, FramesChangeAtTheFilesDelays) {
  StoreHarness h;
  load(h, "/d/a.gif", rgb_gif(0, 7));  // 70 ms a frame
  Viewer v(h, "/d/a.gif");
  v.play(400);
  ASSERT_GE(v.shown.size(), 5u);
  for (size_t i = 1; i < v.shown.size(); ++i)
    EXPECT_EQ(v.shown[i].second - v.shown[i - 1].second, 70) << i;
}

TEST(Animation, AOneFrameGifLosesItsRecordWithoutANotice) {
  StoreHarness h;
  load(h, "/d/one.gif", make_gif(1, 1, {{0, 0, 1, 1, {1}}}, 0));
  ASSERT_TRUE(h.store->animates(ImageSource("/d/one.gif")));
  Viewer v(h, "/d/one.gif");
  v.play(200);
  EXPECT_FALSE(h.store->animates(ImageSource("/d/one.gif")));
  EXPECT_FALSE(h.store->animation_notice(ImageSource("/d/one.gif")));
  EXPECT_EQ(v.colours(), std::vector<QRgb>{kGreen});
  EXPECT_EQ(h.store->animation_bytes(), 0u);
}

TEST(Animation, ACorruptLaterFrameShowsTheFirstWithTheNotice) {
  StoreHarness h;
  const QByteArray good = rgb_gif(0);
  load(h, "/d/cut.gif", good.left(good.size() - 6));  // the third frame cut short
  Viewer v(h, "/d/cut.gif");
  v.play(500);
  // The green frame came from the failing job, so it is dropped with it.
  EXPECT_EQ(v.colours(), std::vector<QRgb>{kRed});
  EXPECT_FALSE(h.store->animates(ImageSource("/d/cut.gif")));
  EXPECT_EQ(h.store->animation_notice(ImageSource("/d/cut.gif")).value().to_zh_cn_text(), "动画后续帧无法解码，已显示静态预览");
  EXPECT_EQ(h.store->animation_bytes(), 0u);
}

TEST(Animation, ReducedMotionPaintsTheFirstFrameAndForgetsTimerAndViewers) {
  StoreHarness h;
  load(h, "/d/a.gif", rgb_gif(0));
  const ImageSource key("/d/a.gif");
  Viewer v(h, "/d/a.gif");
  v.paint();
  ASSERT_TRUE(h.store->has_wake_timer(key));
  ASSERT_EQ(h.store->viewers(key).first, 1u);
  h.reduced = true;
  const images::SharedBitmap preview = h.store->image(key);
  EXPECT_EQ(v.paint(), preview);
  EXPECT_FALSE(h.store->has_wake_timer(key));
  EXPECT_EQ(h.store->viewers(key), std::make_pair(size_t{0}, false));
  // The queued request is consumed without a job.
  h.foreground.advance(Millis(500));
  h.settle();
  EXPECT_EQ(h.store->frame_request_count(), 0u);
  EXPECT_EQ(h.store->jobs_in_flight(), 0u);
  EXPECT_EQ(v.colours(), std::vector<QRgb>{kRed});
  // Motion back on: the next paint asks again and it plays.
  h.reduced = false;
  v.play(200);
  EXPECT_GE(v.colours().size(), 3u);
}

TEST(Animation, HiddenWindowsGetThePreviewAndChangeNothing) {
  StoreHarness h;
  load(h, "/d/a.gif", rgb_gif(0));
  const ImageSource key("/d/a.gif");
  Viewer v(h, "/d/a.gif");
  h.hidden.insert(&v.window);
  EXPECT_EQ(v.paint(), h.store->image(key));
  EXPECT_EQ(h.store->viewers(key).first, 0u);
  EXPECT_FALSE(h.store->has_wake_timer(key));
  EXPECT_EQ(h.store->frame_request_count(), 0u);
}

TEST(Animation, The33rdWindowSetsTheOverflowFlagAndOneTimerRedrawsAll) {
  StoreHarness h;
  load(h, "/d/a.gif", rgb_gif(0));
  const ImageSource key("/d/a.gif");
  std::vector<std::unique_ptr<QWidget>> windows(33);
  for (auto& w : windows) {
    w = std::make_unique<QWidget>();
    h.store->animated_frame(key, w.get());
  }
  EXPECT_EQ(h.store->viewers(key), std::make_pair(size_t{32}, true));
  h.refreshes = 0;
  h.foreground.advance(Millis(50));
  h.settle();
  EXPECT_EQ(h.refreshes, 1);
  EXPECT_TRUE(h.redrawn.empty());
  EXPECT_EQ(h.store->viewers(key), std::make_pair(size_t{0}, false));
}

TEST(Animation, TwoWindowsAreRedrawnByOneTimerAndAClosedOneIsSkipped) {
  StoreHarness h;
  load(h, "/d/a.gif", rgb_gif(0));
  const ImageSource key("/d/a.gif");
  QWidget a;
  auto b = std::make_unique<QWidget>();
  auto c = std::make_unique<QWidget>();
  h.store->animated_frame(key, &a);
  h.store->animated_frame(key, b.get());
  h.store->animated_frame(key, c.get());
  c.reset();  // closed before the timer fires
  h.refreshes = 0;
  h.foreground.advance(Millis(50));
  h.settle();
  EXPECT_EQ(h.redrawn, (std::vector<QWidget*>{&a, b.get()}));
}

TEST(Animation, AFrameDueWhileThePreviousRetiresShowsOnALaterPaint) {
  StoreHarness h;
  load(h, "/d/a.gif", rgb_gif(0, 2));  // 20 ms a frame
  Viewer v(h, "/d/a.gif");
  v.paint();
  h.settle();  // the frame job brings green and blue
  h.clock.advance(Millis(20));
  v.paint();   // green replaces the preview, which is never released
  h.settle();  // the next job brings red
  ASSERT_EQ(v.colours(), (std::vector<QRgb>{kRed, kGreen}));
  h.clock.advance(Millis(20));
  v.paint();  // blue replaces green, which now waits for its release
  ASSERT_EQ(v.colours().back(), kBlue);
  h.clock.advance(Millis(20));
  // Red is decoded and due, but green's release has not run: blue stays.
  EXPECT_EQ(v.paint()->image.pixel(0, 0), kBlue);
  const size_t released = h.released.size();
  h.foreground.run_until_idle();  // the release task
  EXPECT_EQ(h.released.size(), released + 1);
  EXPECT_EQ(v.paint()->image.pixel(0, 0), kRed);  // shown now, not skipped
}

TEST(Animation, EvictionDuringAFrameJobReturnsTheReservationOnceTheCompletionRan) {
  StoreHarness h;
  load(h, "/d/a.gif", rgb_gif(0));
  const ImageSource key("/d/a.gif");
  const uint64_t reserved = h.store->animation_bytes();
  EXPECT_GT(reserved, 0u);
  Viewer v(h, "/d/a.gif");
  v.paint();
  h.foreground.run_until_idle();  // the deferred start posts the frame job
  ASSERT_EQ(h.store->jobs_in_flight(), 1u);
  ASSERT_EQ(h.blocking.pending(), 1u);
  std::vector<images::SharedBitmap> retired;
  ASSERT_TRUE(h.store->evict_one(retired));
  EXPECT_FALSE(h.store->animates(key));
  EXPECT_EQ(h.store->animation_bytes(), reserved);  // the job still holds it
  h.blocking.run_until_idle();                      // stops before its first frame
  EXPECT_EQ(h.store->animation_bytes(), reserved);
  h.foreground.run_until_idle();
  EXPECT_EQ(h.store->animation_bytes(), 0u);
  EXPECT_EQ(h.store->jobs_in_flight(), 0u);
}

TEST(Animation, ALateJobRedrawsAtOnce) {
  StoreHarness h;
  load(h, "/d/a.gif", rgb_gif(0));
  const ImageSource key("/d/a.gif");
  Viewer v(h, "/d/a.gif");
  v.paint();
  h.foreground.run_until_idle();  // the frame job is posted, not run
  h.foreground.advance(Millis(50));
  ASSERT_EQ(h.redrawn, std::vector<QWidget*>{&v.window});  // the timer
  h.redrawn.clear();
  v.paint();  // the frame is due and none is decoded: no timer, the job will redraw
  EXPECT_FALSE(h.store->has_wake_timer(key));
  h.blocking.run_until_idle();
  h.foreground.run_until_idle();
  EXPECT_EQ(h.redrawn, std::vector<QWidget*>{&v.window});
  EXPECT_EQ(v.paint()->image.pixel(0, 0), kGreen);
}

TEST(Animation, AnAnimationTooCostlyToPlayIsAStillWithTheBudgetNotice) {
  StoreHarness h;
  load(h, "/d/big.gif", make_gif(1000, 1000, {{0, 0, 2, 2}, {0, 0, 1, 1, {1}}}, 0));
  const ImageSource key("/d/big.gif");
  EXPECT_FALSE(h.store->animates(key));
  EXPECT_EQ(h.store->animation_notice(key).value().to_zh_cn_text(), "动画超出预算，已显示静态预览");
  EXPECT_EQ(h.store->image_size(key), std::make_pair(1000u, 1000u));
}

TEST(Animation, SixtyLargeAnimationsStayWithinTheBitmapBudget) {
  StoreHarness h;
  const QByteArray gif = make_gif(800, 800, {{0, 0, 2, 2}, {0, 0, 1, 1, {1}}, {1, 1, 1, 1, {2}}}, 0);
  std::vector<std::string> keys;
  for (int i = 0; i < 60; ++i) {
    keys.push_back("/d/a" + std::to_string(i) + ".gif");
    h.bytes_of(keys.back(), gif);
  }
  h.request(keys);
  h.settle();
  EXPECT_LE(h.store->decoded_bytes() + h.store->animation_bytes(), ImageStore::kMaxBitmapBytes);
  EXPECT_GT(h.store->entry_count(), 5u);
  EXPECT_LT(h.store->entry_count(), 60u);
}

}  // namespace
}  // namespace kova::store_test
