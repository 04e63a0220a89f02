// The path drag preview (lift, label geometry, card boxes, recorded bounds) and the row
// motion painter (landing start, first paint, reduced motion).
#include <gtest/gtest.h>

#include <QImage>

#include <QPainter>
#include <QWidget>

#include "app/motion.h"
#include "drivers.h"
#include "framework/app.h"
#include "themes/theme.h"
#include "tree_drag/path_drag.h"

using namespace kova;
using namespace kova::path_drag;
using framework::Millis;

namespace {

// The lift spring stepped by hand: four semi-implicit steps of min(dt, 0.032) / 4.
float reference_lift(float dt) {
  float x = 0, v = 0;
  // A pause of 0.5 s is cut to 0.032 s, which makes h = 0.008. The first pass then gives v = 0.008
  // * 520 = 4.16 and x = 0.008 * 4.16 = 0.03328.
  const float h = std::min(dt, 0.032f) / 4;
  for (int i = 0; i < 4; ++i) {
    // The speed is updated before the position, and the position uses the new speed. Swapping the
    // two lines would give other numbers than the spring under test.
    v += h * (520 * (1 - x) - 24 * v);
    x += h * v;
  }
  return x;
}

TEST(PathDragLift, StepsAndSettles) {
  components::motion::Spring lift{0.002f, 0.02f, 0, 0, 0, 520, 24};
  EXPECT_TRUE(step_lift(lift, 0.5f, false));
  EXPECT_FLOAT_EQ(lift.position, reference_lift(0.032f)) << "a long pause counts 32 ms";
  float most = 0;
  int frames = 0;
  // The return value says whether another frame is needed. The limit of 1000 keeps a spring that
  // never settles from hanging the test.
  while (step_lift(lift, 0.016f, false) && frames < 1000) {
    most = std::max(most, lift.position);
    ++frames;
  }
  // Damping of 24 lies well under the critical value of 2 * sqrt(520), about 45.6, so the spring
  // has to pass its target once.
  EXPECT_GT(most, 1.0f) << "the lift overshoots before it settles";
  // Exact equality holds because the spring is set onto its target when it settles; stepping alone
  // would only come close.
  EXPECT_EQ(lift.position, 1.0f);
  EXPECT_EQ(lift.velocity, 0.0f);
  components::motion::Spring reduced{0.002f, 0.02f, 0, 0, 0, 520, 24};
  EXPECT_FALSE(step_lift(reduced, 0.016f, true));
  EXPECT_EQ(reduced.position, 1.0f);
}

TEST(PathDragLift, LabelLook) {
  struct Case {
    float p;
    // The label grows by 6 px and moves left by 3 and up by 1 per unit of lift, and the radius
    // goes from 4 to 9. At 1.1 these follow the overshoot, as in 200 + 6.6 = 206.6, while the
    // shadow alpha stops at 1.
    float width, left, top, radius, shadow;
  } cases[] = {{0, 200, 0, 0, 4, 0}, {1, 206, -3, -1, 9, 1}, {1.1f, 206.6f, -3.3f, -1.1f, 9.5f, 1}};
  for (const auto& c : cases) {
    const auto look = label_look(c.p, 200);
    EXPECT_FLOAT_EQ(look.width, c.width) << c.p;
    EXPECT_FLOAT_EQ(look.left, c.left) << c.p;
    EXPECT_FLOAT_EQ(look.top, c.top) << c.p;
    EXPECT_FLOAT_EQ(look.radius, c.radius) << c.p;
    EXPECT_FLOAT_EQ(look.shadow_alpha, c.shadow) << c.p;
    EXPECT_EQ(look.height, 28);
  }
}

TEST(PathDragPreview, FirstRenderAndRecordedBounds) {
  test::TestApp app;
  QWidget window;
  window.resize(600, 400);
  auto geometry = std::make_shared<tree_drag::DragGeometry>();
  // The window is the parent and deletes the preview. The geometry is shared with the test, which
  // reads back what the preview wrote while painting.
  auto* preview = new PathDragPreview(&window, PreviewSpec::row(std::make_shared<const std::string>("notes.md"),
                                                                geometry, 200, 34, components::Icon::FileText));
  preview->place_at(QPointF(100.5, 80));
  app.clock().advance(Millis(200));
  preview->grab();
  EXPECT_FLOAT_EQ(preview->lift(), reference_lift(0.2f)) << "the time since creation, capped";
  const auto recorded = geometry->read();
  const QRectF drawn = preview->drawn_bounds();
  EXPECT_FLOAT_EQ(recorded.x, static_cast<float>(drawn.x()));
  EXPECT_FLOAT_EQ(recorded.y, static_cast<float>(drawn.y()));
  // The lift widens the label by 3 px on either side, so the left edge moves back by half of the
  // added width. The start at 100.5 also shows that half pixels are kept.
  EXPECT_NEAR(recorded.x, 100.5f - 3 * preview->lift(), 1e-4);
  EXPECT_NEAR(recorded.width, 200 + 6 * preview->lift(), 1e-4);
  EXPECT_EQ(recorded.height, 28);
  EXPECT_TRUE(recorded.row);
  // Painting records the bounds but does not claim them; the record stays open for the row that
  // will land from it.
  EXPECT_FALSE(recorded.consumed);
}

TEST(PathDragPreview, ReducedMotionIsFullyLifted) {
  test::TestApp app;
  // Set before the preview exists, so that its very first paint already sees the preference.
  framework::App::get().set_global<MotionPreference>(MotionPreference{true});
  QWidget window;
  window.resize(600, 400);
  auto geometry = std::make_shared<tree_drag::DragGeometry>();
  auto* preview = new PathDragPreview(&window, PreviewSpec::row(std::make_shared<const std::string>("notes.md"),
                                                                geometry, 200, 34, components::Icon::FileText));
  preview->place_at(QPointF(50, 50));
  preview->grab();
  EXPECT_EQ(preview->lift(), 1.0f);
  EXPECT_EQ(geometry->read().width, 206) << "6 px wider at once";
  EXPECT_TRUE(window.findChild<QWidget*>("path-drag-preview"));
  // The count of queued tasks is taken after the first paint, so an extra one could only come from
  // the second.
  const auto frames_before = app.foreground().pending();
  preview->grab();
  EXPECT_EQ(app.foreground().pending(), frames_before) << "a resting preview asks no frames";
}

TEST(PathDragPreview, CardBoxes) {
  test::TestApp app;
  QWidget window;
  window.resize(600, 400);
  struct Case {
    std::optional<QSizeF> size;
    QSizeF box;
  } cases[] = {{std::nullopt, {220, 37}}, {QSizeF(180, 240), {180, 243}}};
  // The recorded box is not the given size: 180 x 240 is recorded with a height of 243, and
  // without a size the box is 220 x 37.
  for (const auto& c : cases) {
    PreviewSpec spec;
    spec.geometry = std::make_shared<tree_drag::DragGeometry>();
    spec.card_size = c.size;
    auto* preview = new PathDragPreview(&window, spec);
    preview->place_at(QPointF(10, 10));
    preview->grab();
    const auto g = spec.geometry->read();
    EXPECT_EQ(QSizeF(g.width, g.height), c.box);
    EXPECT_FALSE(g.row) << "a card drag never lands with a row animation";
    EXPECT_FALSE(spec.geometry->take_row_landing());
    // Deleted by hand so that the window does not collect previews from earlier cases; Qt removes
    // it from its parent at the same time.
    delete preview;
  }
}

// The card modes draw the grid's cards: the document's page image, the folder's flap and name.
TEST(PathDragPreview, CardModesDrawTheCards) {
  test::TestApp app;
  // With reduced motion the first grab shows the card fully lifted, so the pixel count does not
  // depend on time.
  framework::App::get().set_global<MotionPreference>(MotionPreference{true});
  QWidget window;
  window.resize(800, 600);
  QImage page(448, 384, QImage::Format_ARGB32_Premultiplied);
  page.fill(QColor(200, 30, 30));
  // Counts clearly red pixels by thresholds and not by exact colour, since scaling and blending at
  // the edges shift the fill of 200, 30, 30 a little.
  auto red = [](const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        n += c.red() > 180 && c.green() < 60 && c.blue() < 60;
      }
    return n;
  };
  // The page is 258 - 34 = 224 wide, so it is 224 * 384 / 448 = 192 high, and the card comes to
  // 192 + 116 = 308.
  const float h = (258 - 34) * 384.0f / 448 + 116;
  for (const bool folder : {false, true}) {
    PreviewSpec spec;
    spec.geometry = std::make_shared<tree_drag::DragGeometry>();
    spec.card_size = QSizeF(258, h);
    spec.folder_card = folder;
    spec.label = std::make_shared<const std::string>("Plan");
    if (folder) {
      auto info = std::make_shared<folder_card::FolderCardInfo>();
      info->name = "Projects";
      info->document_count = 1;
      info->preview_image = std::make_shared<const QImage>(page);
      spec.folder_info = info;
    } else {
      auto model = std::make_shared<document_card::DocumentCardModel>();
      model->label = "Plan";
      model->preview_image = std::make_shared<const QImage>(page);
      model->preview_fade = 0;  // the preview always shows the page whole
      spec.document_model = model;
    }
    auto* preview = new PathDragPreview(&window, spec);
    preview->place_at(QPointF(10, 10));
    const QImage shot = preview->grab().toImage();
    // A whole page covers 224 * 192 = 43008 pixels; the bound of 224 * 180 = 40320 leaves room for
    // soft or covered edges. The folder needs just 3000, enough to prove that the image is drawn.
    EXPECT_GT(red(shot), folder ? 3000 : 224 * 180) << (folder ? "folder" : "document");
    delete preview;
  }
}

TEST(RowMotionPainter, FirstPaintSnapsAndLandingsFly) {
  framework::ManualClock clock;
  const QRectF slot(8, 98, 300, 30);  // window coordinates of the row's canvas
  {
    tree_drag::RowMotion m;
    const auto p = step_row_motion(m, 0, 90, clock.now(), slot, false);
    EXPECT_EQ(p.box, slot) << "no pending start: straight into its slot";
    EXPECT_FALSE(p.needs_frame);
    EXPECT_FALSE(p.lifted);
  }
  tree_drag::RowMotion m;
  // A pending start holds the box where the preview was last drawn, in window coordinates like the
  // slot. Lift and highlight begin at 1, as the row takes over from a lifted preview.
  m.pending = {40, 20, 306, 28, 1, true};
  m.start_state = tree_drag::StartState::Pending;
  m.lift.position = 1;
  m.highlight.position = 1;
  auto p = step_row_motion(m, 0, 90, clock.now(), slot, false);
  EXPECT_EQ(p.box, QRectF(40, 20, 306, 28)) << "where the preview was";
  EXPECT_TRUE(p.lifted);
  EXPECT_TRUE(p.needs_frame);
  // The start is used up by the first step. If it stayed pending, each later step would throw the
  // row back to the preview's place.
  EXPECT_EQ(m.start_state, tree_drag::StartState::None);
  int frames = 0;
  float last_y = 20;
  while (p.needs_frame && frames < 2000) {
    clock.advance(Millis(16));
    p = step_row_motion(m, 0, 90, clock.now(), slot, false);
    // The height is checked for the first three frames alone, which is enough to show the
    // direction from y = 20 down to 98.
    if (frames < 3) {
      EXPECT_GT(p.box.y(), last_y) << "flies towards its slot";
    }
    last_y = static_cast<float>(p.box.y());
    ++frames;
  }
  EXPECT_EQ(p.box, slot);
  EXPECT_EQ(p.lift, 0);
  EXPECT_EQ(p.highlight, 0);
  // Rules out a jump: the row really spent time on its way before it reached the slot exactly.
  EXPECT_GT(frames, 10);
  // Reduced motion: the same landing rests at once.
  tree_drag::RowMotion r;
  r.pending = {40, 20, 306, 28, 1, true};
  r.start_state = tree_drag::StartState::Pending;
  r.lift.position = 1;
  // The last argument asks for reduced motion, which drops the pending start and the lift in a
  // single step.
  const auto q = step_row_motion(r, 0, 90, clock.now(), slot, true);
  EXPECT_EQ(q.box, slot);
  EXPECT_FALSE(q.needs_frame);
}

TEST(RowMotionPainter, LiftedRowsPaintAboveTheirNeighbours) {
  framework::ManualClock clock;
  QImage image(200, 100, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  const Theme theme = Theme::builtin(false);
  std::vector<int> order;
  tree_drag::TrackedRow lifted{std::make_shared<tree_drag::RowMotion>(), 0, 0, clock.now()};
  lifted.motion->lift.position = 1;
  tree_drag::TrackedRow resting{std::make_shared<tree_drag::RowMotion>(), 0, 30, clock.now()};
  RowLayer layer(painter, theme, false, QPointF());
  // Added first but not painted yet: a lifted row is held back so that the row added after it
  // cannot cover it.
  layer.add(lifted, QRectF(0, 0, 200, 30), [&](QPainter&, const QRectF&) { order.push_back(0); });
  layer.add(resting, QRectF(0, 30, 200, 30), [&](QPainter&, const QRectF&) { order.push_back(1); });
  EXPECT_EQ(order, std::vector<int>{1});
  // Paints the held-back rows last. Without this call the lifted row would not appear at all.
  layer.finish();
  EXPECT_EQ(order, (std::vector<int>{1, 0}));
  EXPECT_TRUE(layer.needs_frame()) << "the lift still falls";
}

}  // namespace
