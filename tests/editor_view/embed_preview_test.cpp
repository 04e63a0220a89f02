// The preview's numbers: what a draft asks the store for, the inline formula box's scale and
// place, the embed editor's fit, and the full view's scales, percentage and zoom steps.
#include <gtest/gtest.h>

#include "editor_view/embed_preview.h"

namespace kova::object_editor {
namespace {

// Draft in, renderer input out. Both math kinds lose their dollars only when the pair is complete:
// "$x$" gives "x", while "$x" keeps its dollar. A Mermaid draft with several lines loses its
// opening line, then a closing fence if a line feed still comes before it. What is left is
// trimmed.
TEST(PreviewSource, EachKindDerivesItsText) {
  struct Case {
    ObjectKind kind;
    const char* draft;
    // In the one row where this is true, the draft goes through whole, so its last line of
    // backticks counts as diagram text.
    bool attributes;
    // No value means there is nothing to draw: either the text is blank once the delimiters go, or
    // the kind, such as an image or a comment, has no preview. The two flags in a value are true,
    // true for block math, true, false for inline math and false, false for a diagram.
    std::optional<PreviewSource> want;
  };
  const Case cases[] = {
      {ObjectKind::InlineMath, "$x$", false, PreviewSource{"x", true, false}},
      {ObjectKind::NewInlineMath, "  $x$\n", false, PreviewSource{"x", true, false}},
      {ObjectKind::InlineMath, "$x", false, PreviewSource{"$x", true, false}},
      {ObjectKind::InlineMath, "$$", false, std::nullopt},  // empty once the dollars go
      {ObjectKind::InlineMath, "$", false, PreviewSource{"$", true, false}},
      {ObjectKind::InlineMath, "x^2", false, PreviewSource{"x^2", true, false}},
      {ObjectKind::InlineMath, " \t ", false, std::nullopt},
      {ObjectKind::MathBlock, "$$a$$", false, PreviewSource{"a", true, true}},
      {ObjectKind::NewMathBlock, "$$a", false, PreviewSource{"$$a", true, true}},
      {ObjectKind::MathBlock, "$$$", false, PreviewSource{"$$$", true, true}},  // not longer than 3 bytes
      {ObjectKind::MathBlock, "$$ $$", false, std::nullopt},
      {ObjectKind::MermaidDiagram, "```mermaid\ngraph TD\n```", false, PreviewSource{"graph TD", false, false}},
      {ObjectKind::MermaidDiagram, "~~~mermaid\ngraph TD\n  ~~~  ", false, PreviewSource{"graph TD", false, false}},
      {ObjectKind::MermaidDiagram, "```mermaid\ngraph TD\nA-->B", false, PreviewSource{"graph TD\nA-->B", false, false}},
      {ObjectKind::MermaidDiagram, "graph TD", false, PreviewSource{"graph TD", false, false}},  // one line: whole
      // Without a line feed left, the closing fence stays.
      {ObjectKind::MermaidDiagram, "```mermaid\n```", false, PreviewSource{"```", false, false}},
      {ObjectKind::MermaidDiagram, "```mermaid\n\n```", false, std::nullopt},
      {ObjectKind::MermaidDiagram, "graph TD\n```", true, PreviewSource{"graph TD\n```", false, false}},
      {ObjectKind::Image, "![a](b.png)", false, std::nullopt},
      {ObjectKind::InlineComment, "$x$", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.draft);
    EXPECT_EQ(preview_source(c.kind, c.draft, c.attributes), c.want);
  }
}

TEST(PreviewModes, LabelsAndDefaults) {
  EXPECT_EQ(full_view_mode_label(PreviewMode::FitWindow, "zh-CN"), "适应窗口");
  EXPECT_EQ(full_view_mode_label(PreviewMode::Readable, "zh-CN"), "易读");
  EXPECT_EQ(full_view_mode_label(PreviewMode::OriginalSize, "zh-CN"), "原始大小");
  EXPECT_EQ(full_view_mode_label(PreviewMode::Custom, "zh-CN"), "自定义");
  // The embed editor shows custom as readable.
  EXPECT_EQ(embed_mode_label(PreviewMode::Custom, "zh-CN"), "易读");
  EXPECT_EQ(embed_mode_label(PreviewMode::FitWindow, "zh-CN"), "适应窗口");
  EXPECT_EQ(embed_mode_label(PreviewMode::OriginalSize, "zh-CN"), "原始大小");
  EXPECT_EQ(full_view_mode_label(PreviewMode::Readable, "en-US"), "Readable");
  EXPECT_EQ(embed_mode_label(PreviewMode::Custom, "ja-JP"), "読みやすく");
  // Of the kinds checked here only the diagram starts as Readable; a math block and an image start
  // fitted to the window.
  EXPECT_EQ(default_preview_mode(ObjectKind::MermaidDiagram), PreviewMode::Readable);
  EXPECT_EQ(default_preview_mode(ObjectKind::MathBlock), PreviewMode::FitWindow);
  EXPECT_EQ(default_preview_mode(ObjectKind::Image), PreviewMode::FitWindow);
}

// The smallest of 1, 320z / width and 100z / height matches each row. For 640x40 at zoom 1 that is
// min(1, 0.5, 2.5) = 0.5, giving 320x20; for 100x300 at zoom 1.5 the height decides, 150 / 300 =
// 0.5.
TEST(InlinePreview, ThePictureIsNeverEnlargedNorWiderThan320zNorTallerThan100z) {
  struct Case {
    QSizeF picture;
    float zoom;
    QSizeF shown;
  };
  const Case cases[] = {
      {{640, 40}, 1, {320, 20}},
      {{100, 150}, 1, {66.667, 100}},
      {{50, 20}, 1, {50, 20}},
      {{960, 60}, 1.5f, {480, 30}},
      {{100, 300}, 1.5f, {50, 150}},
      {{0, 0}, 1, {0, 0}},
  };
  for (const Case& c : cases) {
    const float s = inline_preview_scale(c.picture, c.zoom);
    // Checked apart from the sizes because a 0x0 picture gives 0x0 at any finite scale. The row
    // also catches a division by zero that ends in NaN.
    EXPECT_LE(s, 1.0f);
    EXPECT_NEAR(c.picture.width() * s, c.shown.width(), 0.01) << c.picture.width() << "x" << c.picture.height();
    EXPECT_NEAR(c.picture.height() * s, c.shown.height(), 0.01) << c.picture.width() << "x" << c.picture.height();
  }
}

// The room needed grows with the zoom, 130 px at 1 and 195 px at 1.5, but the gap under the slot
// stays 4 px: at zoom 1.5 the lower place is still 700 + 24 + 4 = 728.
TEST(InlinePreview, TheBoxGoesBelowTheSlotOrAboveItNearTheBottom) {
  struct Case {
    QRectF slot;
    float zoom;
    ViewExtent view;
    QPointF want;
  };
  const Case cases[] = {
      {{100, 200, 60, 24}, 1, {500, 800}, {100, 228}},      // room below: 4 px under the slot
      {{100, 700, 60, 24}, 1, {500, 800}, {100, 570}},      // 76 px left below: above, 130 up
      {{100, 50, 60, 24}, 1, {500, 150}, {100, 0}},         // above, clamped at the top
      {{300, 200, 60, 24}, 1, {500, 800}, {140, 228}},      // kept 360 px inside a 500 px view
      {{100, 200, 60, 24}, 1, {std::nullopt, 800}, {100, 228}},  // unknown bounds: below
      {{100, 700, 60, 24}, 1.5f, {1000, 910}, {100, 505}},  // 186 < 195 left: above by 195
      {{100, 700, 60, 24}, 1.5f, {1000, 920}, {100, 728}},  // 196 left: below
      {{100, 200, 60, 24}, 1, {200, 800}, {0, 228}},        // a view narrower than the box
  };
  for (const Case& c : cases) {
    const QPointF at = inline_preview_origin(c.slot, c.zoom, c.view);
    EXPECT_NEAR(at.x(), c.want.x(), 0.001) << c.slot.x() << "," << c.slot.y();
    EXPECT_NEAR(at.y(), c.want.y(), 0.001) << c.slot.x() << "," << c.slot.y();
  }
  // The editor is inset 6 px at the left and right and 3 px at the top and bottom: 100 - 12 = 88
  // wide, 30 - 6 = 24 high.
  EXPECT_EQ(inline_editor_box({10, 20, 100, 30}, 1), QRectF(16, 23, 88, 24));
  // The same insets would leave -4 by -2 here, so each side is held at 1 px while the origin still
  // moves in.
  EXPECT_EQ(inline_editor_box({10, 20, 8, 4}, 1), QRectF(16, 23, 1, 1));
}

TEST(EmbedPreview, OnlyADiagramFitsItsPane) {
  // The tighter side decides: 400 / 800 = 0.5 against 300 / 400 = 0.75.
  EXPECT_FLOAT_EQ(embed_preview_scale(true, PreviewMode::FitWindow, {800, 400}, {400, 300}), 0.5f);
  EXPECT_FLOAT_EQ(embed_preview_scale(true, PreviewMode::FitWindow, {200, 100}, {400, 300}), 1.0f);
  EXPECT_FLOAT_EQ(embed_preview_scale(true, PreviewMode::Readable, {800, 400}, {400, 300}), 1.0f);
  EXPECT_FLOAT_EQ(embed_preview_scale(true, PreviewMode::Custom, {800, 400}, {400, 300}), 1.0f);
  EXPECT_FLOAT_EQ(embed_preview_scale(false, PreviewMode::FitWindow, {800, 400}, {400, 300}), 1.0f);
}

TEST(FullView, ScalesPerMode) {
  const QSizeF window(1080, 720);
  const QSizeF picture(2000, 1000);
  // This is below the bare 1080 / 2000 = 0.54, so a fitted picture does not take the whole window.
  EXPECT_FLOAT_EQ(full_view_scale(PreviewMode::FitWindow, 1, picture, window), 0.5f);
  EXPECT_EQ(scale_percent(full_view_scale(PreviewMode::FitWindow, 1, picture, window)), "50%");
  // Readable may overflow the window: at 0.85 the 2000 px picture is 1700 px wide in a 1080 px
  // window.
  EXPECT_FLOAT_EQ(full_view_scale(PreviewMode::Readable, 1, picture, window), 0.85f);
  EXPECT_FLOAT_EQ(full_view_scale(PreviewMode::OriginalSize, 1, picture, window), 1.0f);
  // Custom returns the zoom it is given, with no regard to the window.
  EXPECT_FLOAT_EQ(full_view_scale(PreviewMode::Custom, 1.7f, picture, window), 1.7f);
  // A small picture is never enlarged to fit, nor to read; a huge one fits down to 0.01.
  EXPECT_FLOAT_EQ(full_view_scale(PreviewMode::FitWindow, 1, QSizeF(100, 50), window), 1.0f);
  EXPECT_FLOAT_EQ(full_view_scale(PreviewMode::Readable, 1, QSizeF(100, 50), window), 1.0f);
  EXPECT_FLOAT_EQ(full_view_scale(PreviewMode::FitWindow, 1, QSizeF(1e7, 10), window), 0.01f);
  // With no picture size known there is nothing to fit, so the scale is 1.
  EXPECT_FLOAT_EQ(full_view_scale(PreviewMode::FitWindow, 1, std::nullopt, window), 1.0f);
  // The percentage is rounded, not cut off: 85.5 becomes 86. A negative scale shows as 0.
  EXPECT_EQ(scale_percent(0.855f), "86%");
  EXPECT_EQ(scale_percent(-0.2f), "0%");
}

// A step adds its delta to the zoom, holds the result between 0.1 and 3.0, and returns it with the
// pan that goes with it.
TEST(FullView, ZoomStepsAndTheirClamps) {
  const QSizeF window(1080, 720);
  EXPECT_NEAR(zoom_step(0.5f, 0.1f, std::nullopt, window, {}).zoom, 0.6f, 1e-6);
  float z = 0.5f;
  // Four steps reach 0.1 and the other six must stay there; without the clamp the loop would end
  // at -0.5.
  for (int i = 0; i < 10; ++i) z = zoom_step(z, -0.1f, std::nullopt, window, {}).zoom;
  EXPECT_FLOAT_EQ(z, 0.1f);
  EXPECT_FLOAT_EQ(zoom_step(2.95f, 0.1f, std::nullopt, window, {}).zoom, 3.0f);
  EXPECT_FLOAT_EQ(zoom_step(0.0f, -0.1f, std::nullopt, window, {}).zoom, 0.1f);
  // At the centre with no pan the pan stays; without an anchor the pan scales by n / b.
  EXPECT_EQ(zoom_step(0.5f, 0.1f, QPointF(540, 360), window, {}).pan, QPointF(0, 0));
  // The ratio is 0.6 / 0.5 = 1.2, so a pan of (10, -20) becomes (12, -24).
  const auto scaled = zoom_step(0.5f, 0.1f, std::nullopt, window, {10, -20});
  EXPECT_NEAR(scaled.pan.x(), 12, 1e-4);
  EXPECT_NEAR(scaled.pan.y(), -24, 1e-4);
  // Elsewhere, the picture point under the anchor stays under it.
  const QPointF pan(30, 40), anchor(900, 100), centre(540, 360);
  const float b = 0.8f;
  // Pan is measured from the window's centre, so a picture point p is drawn at centre + pan + p *
  // zoom. Here the anchor is over (330, -300) / 0.8 = (412.5, -375); at zoom 0.9 the pan must
  // become (-11.25, 77.5) to keep it there.
  const auto step = zoom_step(b, 0.1f, anchor, window, pan);
  const QPointF before = (anchor - centre - pan) / b;  // picture coordinates under the anchor
  // Divides by the zoom the step returned, since the pan has to agree with that value, clamped or
  // not.
  const QPointF after = (anchor - centre - step.pan) / step.zoom;
  EXPECT_NEAR(before.x(), after.x(), 1e-3);
  EXPECT_NEAR(before.y(), after.y(), 1e-3);
}

}  // namespace
}  // namespace kova::object_editor
