// The status cluster's chips: repainted from what they keep they give the very pixels painting
// them anew gives, over any text, and a change of their look paints anew.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>
#include <memory>

#include "../framework/text_like_image.h"
#include "drivers.h"
#include "framework/app.h"
#include "themes/theme.h"
#include "workspace_panels/status_chips.h"

using namespace kova;
using workspace_panels::EditLockButton;
using workspace_panels::StatusChip;
using workspace_panels::StatusTrigger;
using workspace_panels::TriggerLook;

namespace {

// Lift, scale and reduced motion keep their defaults, which gives the chip at rest; cases that
// need another state change the returned look before setting it.
TriggerLook text_look(const char* text) {
  TriggerLook look;
  look.text = text;
  look.label = "label";
  return look;
}

// A single layer is the shape of a count that is not rolling.
TriggerLook count_look(const char* count, const char* unit) {
  TriggerLook look;
  look.count.layers = {{count, 0, 1}};
  look.unit = unit;
  look.label = "label";
  return look;
}

// Takes the size in logical pixels and allocates size times ratio: 100 x 20 at ratio 2 gives 200 x
// 40 device pixels. Setting the ratio on the image lets painters go on using logical coordinates.
// Comparisons rely on equal arguments giving equal pixels.
QImage background(QSize size, qreal ratio, bool dark, uint32_t seed) {
  QImage image = framework::testing::text_like(size * ratio, QImage::Format_ARGB32_Premultiplied, dark, seed);
  image.setDevicePixelRatio(ratio);
  return image;
}

// Counts device pixels whose colour differs at all, with no tolerance. The loops run over the size
// of a, so b must be at least as large.
int differing(const QImage& a, const QImage& b) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}

TEST(StatusChips, KeptChipsPaintThePixelsOfPaintingAnew) {
  // Must come before any chip is made: chips are widgets, and Qt needs an application object for
  // those.
  test::TestApp app;
  struct Case {
    const char* what;
    // A factory rather than a chip, so each theme starts with a new one that has kept nothing
    // under the theme before.
    std::function<std::unique_ptr<StatusChip>()> make;
    bool keeps;  // whether it comes from what is kept
  } cases[] = {
      {"zoom at rest",
       [] {
         auto chip = std::make_unique<StatusTrigger>(workspace_panels::kStatusZoom, nullptr);
         chip->set_look(text_look("100%"));
         return chip;
       },
       true},
      {"word count, hovered",
       [] {
         auto chip = std::make_unique<StatusTrigger>(workspace_panels::kStatusStatistics, nullptr);
         TriggerLook look = count_look("1234", " words");
         look.lift = 1;
         chip->set_look(look);
         return chip;
       },
       true},
      {"lint, halfway through its hover, motion reduced",
       [] {
         auto chip = std::make_unique<StatusTrigger>(workspace_panels::kStatusLint, nullptr);
         TriggerLook look = text_look("3 issues");
         // The same half lift as in the word count case below, yet this one is expected to come
         // from what is kept: the difference is the reduced flag.
         look.lift = 0.5f;
         look.reduced = true;
         chip->set_look(look);
         return chip;
       },
       true},
      {"word count midway through its lift, off whole pixels",
       [] {
         auto chip = std::make_unique<StatusTrigger>(workspace_panels::kStatusStatistics, nullptr);
         TriggerLook look = count_look("56", " words");
         look.lift = 0.5f;
         chip->set_look(look);
         return chip;
       },
       false},
      {"zoom popping, off whole pixels",
       [] {
         auto chip = std::make_unique<StatusTrigger>(workspace_panels::kStatusZoom, nullptr);
         TriggerLook look = text_look("110%");
         look.scale = 1.07f;
         chip->set_look(look);
         return chip;
       },
       false},
      {"edit lock, open",
       [] {
         auto chip = std::make_unique<EditLockButton>(nullptr);
         chip->set_locked(false, "Lock");
         return chip;
       },
       true},
      {"edit lock, locked",
       [] {
         auto chip = std::make_unique<EditLockButton>(nullptr);
         chip->set_locked(true, "Unlock");
         return chip;
       },
       true},
  };
  const QPoint at(13, 7);  // where the chip sits over the text
  uint32_t seed = 3;
  for (const auto& c : cases)
    for (bool dark : {false, true}) {
      // Set before the chip is made, so the chip is built and painted under the same theme.
      framework::App::get().set_global<Theme>(Theme::builtin(dark));
      auto chip = c.make();
      // One chip serves both ratios and both backgrounds. Anything kept at ratio 1 must not show
      // at ratio 2, and a trace of the first background in what is kept would show up over the
      // second.
      for (qreal ratio : {1.0, 2.0})
        for (int b = 0; b < 2; ++b) {
          SCOPED_TRACE(testing::Message() << c.what << (dark ? ", dark" : ", light") << ", ratio " << ratio << ", background " << b);
          // The image is 30 x 20 larger than the chip, which leaves 13 px at the left, 17 at the
          // right, 7 above and 13 below. Painting that strays outside the chip is therefore
          // compared too.
          QImage anew = background(chip->size() + QSize(30, 20), ratio, dark, ++seed);
          // Copied before anything is painted, so both paintings start from identical pixels.
          QImage kept = anew.copy();
          {
            // The braces end each painter before its image is read or compared.
            QPainter p(&anew);
            p.translate(at);
            p.setClipRect(chip->rect());  // as a paint event clips: the shadow reaches beyond the chip
            chip->paint_chip(p, false);
          }
          {
            QPainter p(&kept);
            p.translate(at);
            p.setClipRect(chip->rect());
            // The result tells which way was taken. Without checking it, a chip that never used
            // what it keeps would pass the pixel comparison as well.
            const bool from_kept = chip->paint_chip(p, true);
            EXPECT_EQ(from_kept, c.keeps);
          }
          EXPECT_EQ(differing(anew, kept), 0);
        }
    }
}

// The chip's own paint events: the first after a change paints anew, the next ones take what
// is kept; a new text, a new theme or a lock never shows what was kept before.
TEST(StatusChips, AChangedLookPaintsAnew) {
  test::TestApp app;
  framework::App::get().set_global<Theme>(Theme::builtin(false));
  // Goes through the widget's own paint event. The empty flags replace Qt's default, which would
  // draw the window background over the text-like image.
  auto rendered = [](StatusChip& w, uint32_t seed) {
    QImage image = background(w.size(), 1, false, seed);
    w.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
  };
  // The reference: the same background painted directly, bypassing what is kept. The image is
  // exactly as large as the chip, so no offset or clip is needed.
  auto painted_anew = [](StatusChip& w, uint32_t seed) {
    QImage image = background(w.size(), 1, false, seed);
    QPainter p(&image);
    w.paint_chip(p, false);
    return image;
  };
  StatusTrigger zoom(workspace_panels::kStatusZoom, nullptr);
  zoom.set_look(text_look("100%"));
  EXPECT_EQ(differing(rendered(zoom, 1), painted_anew(zoom, 1)), 0);
  EXPECT_EQ(differing(rendered(zoom, 2), painted_anew(zoom, 2)), 0);
  // Shows that something really was kept; otherwise the two comparisons above would prove nothing
  // about reuse.
  EXPECT_GT(zoom.kept().stored_pixels(), 0);
  const int width = zoom.width();
  zoom.set_look(text_look("110%"));
  EXPECT_EQ(zoom.width(), width);  // the same size: only the version tells the looks apart
  // Two seeds for two paints: the first follows the change of text, the second can take what the
  // first left behind, over a different background.
  for (uint32_t seed : {3u, 4u}) EXPECT_EQ(differing(rendered(zoom, seed), painted_anew(zoom, seed)), 0);
  // No new look is set here, so the chip itself has to notice that the theme changed.
  framework::App::get().set_global<Theme>(Theme::builtin(true));
  for (uint32_t seed : {5u, 6u}) EXPECT_EQ(differing(rendered(zoom, seed), painted_anew(zoom, seed)), 0);

  EditLockButton lock(nullptr);
  lock.set_locked(false, "Lock");
  EXPECT_EQ(differing(rendered(lock, 7), painted_anew(lock, 7)), 0);
  EXPECT_EQ(differing(rendered(lock, 8), painted_anew(lock, 8)), 0);
  EXPECT_GT(lock.kept().stored_pixels(), 0);
  // Drops the open lock kept by the paints above; were it still used, both comparisons below would
  // find differing pixels.
  lock.set_locked(true, "Unlock");
  for (uint32_t seed : {9u, 10u}) EXPECT_EQ(differing(rendered(lock, seed), painted_anew(lock, seed)), 0);
}

}  // namespace
