// The painter's passes on hand-made trees, read back from the pixels: image boxes, scroll-area
// thumbs and the placeholders of formulas and diagrams without a bitmap.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "document_render/paint.h"

namespace kova::paint {
namespace {

using markdown_render::Box;
using markdown_render::EmbedBox;
using markdown_render::ImageBox;
using markdown_render::RenderTree;
using markdown_render::ScrollArea;
using markdown_render::ScrollContent;

// Every role its own plain colour, so a pixel tells which role painted it.
Palette passes_palette() {
  Palette p;
  p.placeholder = QColor(255, 0, 0);
  p.frame = QColor(0, 255, 0);
  p.thumb = QColor(0, 0, 255);
  p.secondary = QColor(255, 255, 0);
  p.surface = QColor(0, 255, 255);
  p.strong = QColor(255, 0, 255);
  return p;
}

// Paints one pass of the tree on a transparent 240 x 120 image.
QImage paint_one_pass(const RenderTree& tree, Pass pass, std::function<bool(uint64_t)> refused = {}) {
  QImage image(240, 120, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  layout::HbTextSystem text_system;
  const Palette palette = passes_palette();
  QPainter painter(&image);
  PaintContext ctx{painter, text_system, palette, {}, {}};
  ctx.embed_refused = std::move(refused);
  paint_ops(ctx, tree, 0, 0, 0, 120, pass);
  return image;
}

TEST(PaintPasses, AnImageBoxPaintsInOnePassBySource) {
  struct Case {
    bool source;
    Pass pass;
    QColor centre;  // transparent: nothing painted
  } cases[] = {
      {false, Pass::Background, QColor(255, 0, 0)},
      {false, Pass::Foreground, QColor(Qt::transparent)},
      {true, Pass::Background, QColor(Qt::transparent)},
      {true, Pass::Foreground, QColor(255, 0, 0)},  // not decoded yet: the placeholder
  };
  for (const auto& c : cases) {
    RenderTree tree;
    ImageBox box{Box{10, 10, 100, 60}, 0, 5, std::nullopt};
    if (c.source) box.source = ImageSource("a.png");
    tree.nodes.emplace_back(std::move(box));
    const QImage image = paint_one_pass(tree, c.pass);
    EXPECT_EQ(image.pixelColor(60, 40), c.centre) << c.source << " " << static_cast<int>(c.pass);
  }
}

TEST(PaintPasses, AScrollAreaShowsAThumbOnlyWhenItsContentDoesNotFit) {
  struct Case {
    float content_height;
    bool thumb;
  } cases[] = {{50, false}, {100, false}, {1000, true}};
  for (const auto& c : cases) {
    RenderTree tree;
    auto content = std::make_unique<ScrollContent>();
    content->body.height = c.content_height;
    content->content_width = 100;
    content->scrollbar_size = 8;
    tree.nodes.emplace_back(ScrollArea{Box{0, 0, 200, 100}, 0, 10, std::move(content)});
    const QImage image = paint_one_pass(tree, Pass::Background);
    // Inset 2: the thumb is 4 px wide at x 194 and max(100 / 10 - 4, 2) = 6 px long from y 2.
    EXPECT_EQ(image.pixelColor(196, 5) == QColor(0, 0, 255), c.thumb) << c.content_height;
    EXPECT_EQ(image.pixelColor(196, 9), QColor(Qt::transparent)) << c.content_height;
    // The foreground pass paints no thumb.
    EXPECT_EQ(paint_one_pass(tree, Pass::Foreground).pixelColor(196, 5), QColor(Qt::transparent));
  }
}

TEST(PaintPasses, AFormulaWithoutABitmapSaysWhy) {
  QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  layout::HbTextSystem text_system;
  const Palette palette = passes_palette();
  PaintContext ctx{painter, text_system, palette, {}, {}};
  EXPECT_EQ(embed_placeholder_text(ctx, 7), "正在加载图表／公式…");  // no render entry yet
  ctx.embed_refused = [](uint64_t key) { return key == 7; };
  EXPECT_EQ(embed_placeholder_text(ctx, 7), "图表／公式位图预算不足，暂缓显示");
  EXPECT_EQ(embed_placeholder_text(ctx, 8), "正在加载图表／公式…");
  ctx.language = "en-US";
  EXPECT_EQ(embed_placeholder_text(ctx, 8), "Loading diagram or formula…");
  painter.end();

  // The placeholder box is painted in the foreground pass, refused or not, its notice on a
  // badge of the surface colour across its bottom.
  RenderTree tree;
  tree.nodes.emplace_back(EmbedBox{Box{10, 10, 120, 60}, 7, 0});
  for (bool refused : {false, true}) {
    const auto says = [refused](uint64_t) { return refused; };
    const QImage fore = paint_one_pass(tree, Pass::Foreground, says);
    EXPECT_EQ(fore.pixelColor(12, 14), QColor(255, 0, 0));
    const QColor badge = fore.pixelColor(70, 68);
    EXPECT_TRUE(badge.red() < 30 && badge.green() > 200 && badge.blue() > 200) << badge.name().toStdString();
    EXPECT_EQ(paint_one_pass(tree, Pass::Background, says).pixelColor(12, 14), QColor(Qt::transparent));
  }
}

// A formula's picture is drawn at half its pixels: a stroke of one picture row at its bottom edge
// (a lower limit's foot) still shows, at about half its strength, wherever the row falls.
TEST(PaintPasses, AnOversampledFormulaKeepsTheStrokeAtItsEdge) {
  for (const float height : {40.0f, 42.6f, 43.2f}) {
    SCOPED_TRACE(height);
    QImage picture(60, static_cast<int>(height * 2), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    for (int x = 0; x < picture.width(); ++x) picture.setPixelColor(x, picture.height() - 2, QColor(0, 0, 0));
    RenderTree tree;
    tree.nodes.emplace_back(EmbedBox{Box{10, 10, 30, height}, 7, 0});
    QImage image(240, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    layout::HbTextSystem text_system;
    const Palette palette = passes_palette();
    QPainter painter(&image);
    PaintContext ctx{painter, text_system, palette, {}, {}};
    ctx.embeds = [&](uint64_t) { return std::optional<QImage>(picture); };
    paint_ops(ctx, tree, 0, 0, 0, 120, Pass::Foreground);
    painter.end();
    int strongest = 0;
    for (int y = 40; y < 56; ++y) strongest = std::max(strongest, image.pixelColor(25, y).alpha());
    EXPECT_GE(strongest, 60);
  }
}

}  // namespace
}  // namespace kova::paint
