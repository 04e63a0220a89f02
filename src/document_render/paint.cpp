/*
 * Draws a laid-out render tree with QPainter in two passes: the background pass puts down
 * rectangles, text decorations and scrollbars, the foreground pass glyphs, pictures, icons and
 * controls. paint_window_overlays runs both and paints find matches, the selection and highlighted
 * blocks in between, so that marks cover backgrounds but stay under the text. Scrolling nodes make
 * paint_ops call itself with a moved origin and a moved visible band. In these functions top and
 * bottom are in the tree's own coordinates, and ox and oy carry a node to the painter's. Colours
 * come from a Palette filled from the theme beforehand.
 */
#include "document_render/paint.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "document_render/inline_text.h"
#include "document_render/notice_badge.h"
#include "editing/comments.h"
#include "i18n/failure_text.h"
#include "i18n/interface_texts.h"
#include "themes/theme.h"
#include "themes/color.h"
#include "text_layout/text_tokens.h"

namespace kova::paint {

using namespace markdown_render;

namespace {

QColor q(const Hsla& c) { return color::to_qcolor(c); }

// Glyphs of one face, size and colour in a row go out as one glyph run; anything else
// is drawn in order after the run so far.
class GlyphBatch : public layout::PaintTarget {
 public:
  GlyphBatch(QPainter& painter, layout::HbTextSystem& text_system)
      : painter_(painter), text_system_(text_system), single_(painter, text_system) {}
  ~GlyphBatch() override { flush(); }
  // A copy would hold the same pending glyphs and draw them a second time when destroyed.
  GlyphBatch(const GlyphBatch&) = delete;
  GlyphBatch& operator=(const GlyphBatch&) = delete;

  // Only collects the glyph; a change of face, size or colour first draws the run so far. With
  // colours A, A, B the third call flushes two glyphs and starts a new run.
  void paint_glyph(float x, float y, layout::FontId font, uint32_t glyph, float font_size,
                   layout::Color color) override {
    if (!indexes_.empty() && (font != font_ || font_size != size_ || !(color == color_))) flush();
    font_ = font;
    size_ = font_size;
    color_ = color;
    indexes_.push_back(glyph);
    positions_.push_back(QPointF(x, y));
  }
  // The waiting glyphs go out first, so emoji and quads keep their place in the order the layout
  // issued them.
  void paint_emoji_glyph(float x, float y, layout::FontId font, uint32_t glyph, float font_size) override {
    flush();
    single_.paint_emoji_glyph(x, y, font, glyph, font_size);
  }
  void paint_quad(const layout::Quad& quad) override {
    flush();
    single_.paint_quad(quad);
  }
  // Returning on an empty run makes repeated calls harmless and keeps font_ and size_ from being
  // used before a glyph has set them.
  void flush() {
    if (indexes_.empty()) return;
    painter_.setPen(QColor::fromRgbF(color_.r, color_.g, color_.b, color_.a));
    text_system_.draw_glyphs(painter_, font_, size_, indexes_, positions_);
    indexes_.clear();
    positions_.clear();
  }

 private:
  QPainter& painter_;
  layout::HbTextSystem& text_system_;
  layout::QtPaintTarget single_;
  // Shared by all the glyphs now waiting in indexes_, and meaningful only while there are some.
  layout::FontId font_ = 0;
  float size_ = 0;
  layout::Color color_;
  // Filled and cleared together: entry i of positions_ belongs to glyph i.
  QVector<quint32> indexes_;
  QVector<QPointF> positions_;
};

// Touching edges count as meeting: y 10 with h 5 still meets a band that starts at 15. The span
// and the band must be in the same coordinates.
bool meets(float y, float h, float top, float bottom) { return !(y > bottom || y + h < top); }

// A picture's notice (an animation shown still) over the picture.
void paint_image_notice(PaintContext& ctx, const ImageSource& source, const QRectF& r) {
  if (!ctx.image_notice) return;
  if (std::optional<LocalizedMessage> notice = ctx.image_notice(source))
    images::paint_notice_badge(i18n::message_text(ctx.language, *notice), r, ctx.palette, ctx.painter,
                               ctx.text_system);
}

// The outline is fitted to the icon's square less 1 px on each side. Numbers without a branch of
// their own, 0 among them, get the circle.
void paint_callout_icon(QPainter& p, const CalloutIcon& icon, float ox, float oy, const QColor& color) {
  const QRectF r(ox + icon.x, oy + icon.y, icon.size, icon.size);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The stroke grows with the icon but stays at 1.2 or more: size 22 gives 2.0, while size 11
  // would give 1.0 and is raised.
  QPen pen(color, std::max(1.2, icon.size / 11.0));
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QRectF in = r.adjusted(1, 1, -1, -1);
  if (icon.icon == 3) {  // warning: a triangle
    QPainterPath path;
    path.moveTo(in.center().x(), in.top());
    path.lineTo(in.right(), in.bottom());
    path.lineTo(in.left(), in.bottom());
    path.closeSubpath();
    p.drawPath(path);
  } else if (icon.icon == 4) {  // caution: an octagon
    QPolygonF poly;
    for (int i = 0; i < 8; ++i) {
      // Starting at 22.5° puts flat sides at the top, bottom, left and right; starting at 0° would
      // put corners there.
      const double a = (22.5 + 45.0 * i) * M_PI / 180.0;
      poly << QPointF(in.center().x() + in.width() / 2 * std::cos(a), in.center().y() + in.height() / 2 * std::sin(a));
    }
    p.drawPolygon(poly);
  } else if (icon.icon == 1) {  // tip: a bulb-like circle with a stem
    p.drawEllipse(QRectF(in.left() + in.width() * 0.15, in.top(), in.width() * 0.7, in.height() * 0.7));
    p.drawLine(QPointF(in.center().x() - in.width() * 0.15, in.bottom()),
               QPointF(in.center().x() + in.width() * 0.15, in.bottom()));
  } else if (icon.icon == 2) {  // important: a speech box
    p.drawRoundedRect(in.adjusted(0, 0, 0, -in.height() * 0.2), 2, 2);
  } else {
    p.drawEllipse(in);
  }
  // Icon 0 gets an "i", its dot at 0.28 of the height above a stroke from 0.45 to 0.75. The others
  // get an exclamation mark, a stroke from 0.3 to 0.6 above a dot at 0.75. Icon 1 has its stem
  // instead.
  if (icon.icon != 1) {
    const double cx = in.center().x();
    const bool info = icon.icon == 0;
    const double top = in.top() + in.height() * (info ? 0.45 : 0.3), bottom = in.top() + in.height() * (info ? 0.75 : 0.6);
    p.drawLine(QPointF(cx, top), QPointF(cx, bottom));
    const double dot = info ? in.top() + in.height() * 0.28 : in.top() + in.height() * 0.75;
    p.drawPoint(QPointF(cx, dot));
  }
  p.restore();
}

// The header controls of a code block, right to left: copy in the button's slot, then
// wrap, then fold when the block can fold; the slots are 38 x z apart.
void paint_code_controls(QPainter& p, const CodeButton& button, float ox, float oy, const QColor& color,
                         const QColor& active) {
  // The zoom is recovered from the button, which is 28 px high at zoom 1. A height of 42 gives z =
  // 1.5, so icons of 21 px in slots 57 px apart.
  const float z = button.box.height / 28.0f;
  const float s = 14.0f * z;
  auto icon_rect = [&](float slot_x) {
    return QRectF(ox + slot_x + (button.box.width - s) / 2, oy + button.box.y + (button.box.height - s) / 2, s, s);
  };
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::NoBrush);
  const double stroke = std::max(1.0, 1.3 * z);
  p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));

  const QRectF copy = icon_rect(button.box.x);
  const double r = 2.0 * z;
  p.drawRoundedRect(QRectF(copy.left() + s * 0.3, copy.top(), s * 0.7, s * 0.7), r, r);
  p.drawPolyline(QPolygonF{QPointF(copy.left() + s * 0.2, copy.top() + s * 0.3),
                           QPointF(copy.left(), copy.top() + s * 0.3), QPointF(copy.left(), copy.bottom()),
                           QPointF(copy.left() + s * 0.7, copy.bottom()),
                           QPointF(copy.left() + s * 0.7, copy.bottom() - s * 0.2)});

  const QRectF wrap = icon_rect(button.box.x - 38.0f * z);
  // The active colour shows that wrapping is on. It stays in the pen, which is why the fold icon
  // below sets its own again.
  p.setPen(QPen(button.wrap ? active : color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(QPointF(wrap.left(), wrap.top() + s * 0.2), QPointF(wrap.right(), wrap.top() + s * 0.2));
  QPainterPath hook;
  hook.moveTo(wrap.left(), wrap.top() + s * 0.5);
  hook.lineTo(wrap.right() - s * 0.2, wrap.top() + s * 0.5);
  hook.quadTo(wrap.right(), wrap.top() + s * 0.5, wrap.right(), wrap.top() + s * 0.68);
  hook.quadTo(wrap.right(), wrap.top() + s * 0.85, wrap.right() - s * 0.2, wrap.top() + s * 0.85);
  hook.lineTo(wrap.left() + s * 0.45, wrap.top() + s * 0.85);
  p.drawPath(hook);
  p.drawPolyline(QPolygonF{QPointF(wrap.left() + s * 0.6, wrap.top() + s * 0.7),
                           QPointF(wrap.left() + s * 0.45, wrap.top() + s * 0.85),
                           QPointF(wrap.left() + s * 0.6, wrap.top() + s)});

  // A fold_state of 2 marks a block that can't fold, and its slot stays empty.
  if (button.fold_state != 2) {
    const QRectF fold = icon_rect(button.box.x - 76.0f * z);
    p.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF c = fold.center();
    const double d = s * 0.3;
    // Collapsed blocks offer to open downwards; expanded ones to close upwards.
    const double dir = button.fold_state == 0 ? 1.0 : -1.0;
    // Two chevrons, 0.22 s above and below the centre. Since y grows downwards, a positive dir
    // puts each tip below its arms.
    for (double shift : {-0.22 * s, 0.22 * s})
      p.drawPolyline(QPolygonF{QPointF(c.x() - d, c.y() + shift - dir * d / 2), QPointF(c.x(), c.y() + shift + dir * d / 2),
                               QPointF(c.x() + d, c.y() + shift - dir * d / 2)});
  }
  p.restore();
}

// Paints the objects that sit within a line of text. A box knows only its text offset, so its
// place is worked out from the line holding that offset, and a box whose offset lies in no line is
// skipped.
void paint_inline_objects(PaintContext& ctx, const TextBox& t, float ox, float oy, float top, float bottom) {
  const ParagraphLayout& l = *t.layout;
  QPainter& p = ctx.painter;
  for (const layout::InlineBox& b : l.boxes) {
    size_t line = l.lines.size();
    for (size_t i = 0; i < l.lines.size(); ++i)
      if (b.offset >= l.lines[i].start && b.offset < l.lines[i].end) {
        line = i;
        break;
      }
    if (line == l.lines.size()) continue;
    const float x = ox + t.x + l.cluster_left(line, b.offset);
    // The box's top lies its ascent above the baseline. On line index 2, with line height 24,
    // baseline 18 and ascent 14, that is 48 + 18 − 14 = 52 px below the text's top.
    const float y = oy + t.y + static_cast<float>(line) * l.line_height + l.baseline - b.ascent;
    const float h = b.ascent + b.descent;
    // y already includes oy, which the band doesn't, so it is taken off for the test.
    if (!meets(y - oy, h, top, bottom)) continue;
    const QRectF r(x, y, b.width, h);
    switch (static_cast<InlineObjectFlag>(b.flag)) {
      case InlineObjectFlag::EditorSlot:
        break;  // the view draws its editor there
      case InlineObjectFlag::Embed: {
        // The render key travels as decimal text. std::stoull throws on text that doesn't start
        // with a number, so whatever creates an Embed box has to write digits.
        const uint64_t key = std::stoull(b.text.empty() ? "0" : b.text);
        std::optional<QImage> img = ctx.embeds ? ctx.embeds(key) : std::nullopt;
        if (img && !img->isNull()) {
          p.drawImage(r, *img);
        } else {
          fill_rounded_rect(p, x, y, b.width, h, ctx.palette.placeholder, 4);
          images::paint_notice_badge(embed_placeholder_text(ctx, key), r, ctx.palette, p, ctx.text_system);
        }
        break;
      }
      case InlineObjectFlag::Image: {
        // Without a picture nothing is drawn and the box stays blank, unlike an embed, which gets
        // a plate and a notice.
        std::optional<QImage> img = ctx.images && !b.text.empty() ? ctx.images(ImageSource(b.text)) : std::nullopt;
        if (img && !img->isNull()) {
          p.drawImage(r, *img);
          paint_image_notice(ctx, ImageSource(b.text), r);
        }
        break;
      }
      case InlineObjectFlag::CommentChip: {
        // With a theme the comments module draws the chip, from sizes chip_sizes derives from the
        // text. Without one, a plain framed box with the nested layout centred in it stands in.
        if (ctx.theme) {
          const auto [font_size, scale] = chip_sizes(b.text);
          const comments::CommentBlockLayout box{b.nested, font_size, scale, b.width, b.ascent, b.descent};
          layout::QtPaintTarget target(p, ctx.text_system);
          comments::paint_block(box, {x, y, b.width, h}, *ctx.theme, ctx.palette.text, target);
          break;
        }
        fill_rounded_rect(p, x, y, b.width, h, ctx.palette.roles[8], 6,
                          std::make_pair(ctx.palette.roles[0], 1.0f));
        if (b.nested) {
          layout::QtPaintTarget target(p, ctx.text_system);
          // The min keeps the padding from going negative: text 80 wide in a chip of 100 is moved
          // in by 10, text 120 wide starts at the left edge.
          const float pad_x = (b.width - std::min(b.nested->outer_width, b.width)) / 2.0f;
          b.nested->paint_runs(x + pad_x, y + (h - b.nested->line_height *
                                                          static_cast<float>(std::max<size_t>(b.nested->lines.size(), 1))) /
                                                     2.0f,
                               -1e9f, 1e9f, ctx.palette.text, target);
        }
        break;
      }
      default:
        fill_rounded_rect(p, x, y, b.width, h, ctx.palette.surface, 4, std::make_pair(ctx.palette.strong, 1.0f));
        break;
    }
  }
}

// The theme's colour of each text token; a token not listed takes the text's own colour.
using layout::TextToken;
// Holding pointers to members rather than colours lets one constant table serve any theme;
// from_theme reads them from the theme it is given.
constexpr std::pair<TextToken, Hsla Theme::*> kTokenColors[] = {
    {TextToken::Heading, &Theme::heading},
    {TextToken::MutedForeground, &Theme::muted_foreground},
    {TextToken::Link, &Theme::link},
    {TextToken::FaintForeground, &Theme::faint_foreground},
    {TextToken::BlockquoteForeground, &Theme::blockquote_foreground},
    {TextToken::AccentStrong, &Theme::accent_strong},
    {TextToken::SyntaxPlain, &Theme::syntax_plain},
    {TextToken::MutedSoft, &Theme::muted_foreground},
    {TextToken::MutedFaint, &Theme::faint_foreground},
    {TextToken::SyntaxKeyword, &Theme::syntax_keyword},
    {TextToken::SyntaxString, &Theme::syntax_string},
    {TextToken::SyntaxConstant, &Theme::syntax_constant},
    {TextToken::SyntaxComment, &Theme::syntax_comment},
    {TextToken::SyntaxPunctuation, &Theme::syntax_punctuation},
    {TextToken::SyntaxFunction, &Theme::syntax_function},
    {TextToken::SyntaxTag, &Theme::syntax_tag},
    {TextToken::SyntaxParameter, &Theme::syntax_parameter},
    {TextToken::SyntaxInserted, &Theme::syntax_inserted},
    {TextToken::SyntaxDeleted, &Theme::syntax_deleted},
    {TextToken::Accent, &Theme::accent},
    {TextToken::Danger, &Theme::danger},
    {TextToken::CalloutNote, &Theme::callout_note_foreground},
    {TextToken::CalloutTip, &Theme::callout_tip_foreground},
    {TextToken::CalloutImportant, &Theme::callout_important_foreground},
    {TextToken::CalloutWarning, &Theme::callout_warning_foreground},
    {TextToken::CalloutCaution, &Theme::callout_caution_foreground},
    {TextToken::OnAccent, &Theme::on_accent},
    {TextToken::Warning, &Theme::warning},
};

}  // namespace

// Converts the theme's colours once, ahead of painting. Painting goes back to the theme itself
// only for comment chips.
Palette Palette::from_theme(const Theme& t) {
  Palette p;
  p.find_match = q(t.highlight_color(2));
  p.find_current = q(t.callout_warning_border);
  // Translucent for the fill over a match; paint_window_overlays makes the same colour opaque
  // again for the frame.
  p.find_current.setAlphaF(t.dark ? 0.45f : 0.5f);
  p.selection = q(t.selection);
  p.placeholder = q(t.code_background);
  p.frame = q(t.code_border);
  p.thumb = q(t.scrollbar_thumb_idle);
  p.secondary = q(t.muted_foreground);
  p.surface = q(t.surface);
  p.icon = q(t.muted_foreground);
  p.strong = q(t.accent);
  p.shadow = t.dark ? QColor(0, 0, 0, 110) : QColor(15, 23, 42, 38);
  // The order matters: ColorRef kinds 0 to 8 index this array directly, so kind 4 is the code
  // border and kind 2 the code background. Moving an entry recolours whatever refers to it by
  // number.
  p.roles = {q(t.border),        color::with_alpha_factor(p.secondary, 0.55f), q(t.code_background),
             q(t.surface),       q(t.code_border),          q(t.blockquote_border),
             q(t.table_border),  q(t.table_header_background), q(t.accent_tint)};
  // Indexed by a callout token's distance from the note's token, so this order has to match that
  // of the tokens.
  p.accents = {q(t.callout_note_border), q(t.callout_tip_border), q(t.callout_important_border),
               q(t.callout_warning_border), q(t.callout_caution_border)};
  auto& c = p.text.colors;
  // Each slot starts as the foreground and the table then overwrites the tokens it lists. The
  // other way round, the token colours would be lost.
  for (auto& slot : c) slot = color::pack_rgba32(t.foreground);
  for (const auto& [token, colour] : kTokenColors) c[layout::token_tag(token)] = color::pack_rgba32(t.*colour);
  p.text.inline_code_background = color::pack_rgba32(t.code_background);
  p.text.highlight = color::pack_rgba32(t.yellow_wash);
  for (size_t i = 0; i < p.text.palette.size(); ++i) p.text.palette[i] = color::pack_rgba32(t.text_color(i));
  return p;
}

// Resolves a reference in one of three ways: kinds 0 to 8 pick a role, kToken takes a text token
// from the payload's low byte, and any other kind reads the payload as a packed colour. kNone has
// no case of its own, so callers test for it.
QColor Palette::color(const ColorRef& ref) const {
  if (ref.kind >= 0 && ref.kind <= 8) return roles[static_cast<size_t>(ref.kind)];
  if (ref.kind == ColorRef::kToken) {
    const uint32_t token = ref.payload & 0xFF;
    using layout::TextToken;
    // Callout tokens give the border accents here, not the foreground colours that text with the
    // same token is drawn in.
    if (token >= layout::token_tag(TextToken::CalloutNote) && token <= layout::token_tag(TextToken::CalloutCaution))
      return accents[token - layout::token_tag(TextToken::CalloutNote)];
    const layout::Color c = layout::resolve_text_color({static_cast<uint8_t>(token), 0}, text);
    return QColor::fromRgbF(c.r, c.g, c.b, c.a);
  }
  const uint32_t v = ref.payload;
  // Red is in the highest byte and alpha in the lowest: 0x336699FF is red 0x33, green 0x66, blue
  // 0x99, fully opaque.
  return QColor((v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

// Says "over budget" only if embed_refused is set and confirms it for this key; without that
// callback a missing picture counts as still loading.
std::string embed_placeholder_text(const PaintContext& ctx, uint64_t render_key) {
  return std::string(i18n::app_text(
      ctx.language, ctx.embed_refused && ctx.embed_refused(render_key) ? kEmbedOverBudgetKey : kEmbedLoadingKey));
}

// Draws nothing for an empty or negative size. A border lies wholly inside the given rectangle,
// because the path is moved in by half the stroke: 100 px with a 1 px border is traced from 0.5 to
// 99.5.
void fill_rounded_rect(QPainter& p, float x, float y, float width, float height, const QColor& background,
                       float radius, std::optional<std::pair<QColor, float>> border) {
  if (width <= 0 || height <= 0) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QRectF r(x, y, width, height);
  if (border) {
    const float w = border->second;
    p.setPen(QPen(border->first, w));
    r.adjust(w / 2, w / 2, -w / 2, -w / 2);
  } else {
    p.setPen(Qt::NoPen);
  }
  p.setBrush(background);
  // The radius is capped at half the shorter side, so a 2 px scroll thumb asked for radius 2 gets
  // 1.
  const float rad = std::min({radius, static_cast<float>(r.width() / 2), static_cast<float>(r.height() / 2)});
  if (rad > 0) p.drawRoundedRect(r, rad, rad);
  else p.drawRect(r);
  p.restore();
}

// Paints the nodes in tree order, so a later node covers an earlier one of the same pass. A text
// box splits itself over both passes, decorations first and glyphs second, so a full picture takes
// one call for each pass, background first.
void paint_ops(PaintContext& ctx, const RenderTree& tree, float ox, float oy, float top, float bottom, Pass pass) {
  QPainter& p = ctx.painter;
  const Palette& pal = ctx.palette;
  const bool bg = pass == Pass::Background;
  for (const RenderNode& node : tree.nodes) {
    if (const auto* a = std::get_if<ScrollArea>(&node)) {
      if (!a->content || !meets(a->box.y, a->box.height, top, bottom)) continue;
      const ScrollContent& c = *a->content;
      const Viewport v = scroll_viewport(*a);
      // The gutter follows vertical scrolling only: it is shifted by scroll_y but keeps its x,
      // while the body below moves by scroll_x as well.
      if (c.gutter_width > 0) {
        p.save();
        p.setClipRect(QRectF(ox + a->box.x, oy + a->box.y, c.gutter_width, v.height), Qt::IntersectClip);
        // The band moves into the content's coordinates. For a box at y 100 scrolled by 40, a band
        // of 150 to 400 becomes 90 to 340.
        paint_ops(ctx, c.gutter, ox + a->box.x, oy + a->box.y - c.scroll_y, top - a->box.y + c.scroll_y,
                  bottom - a->box.y + c.scroll_y, pass);
        p.restore();
      }
      p.save();
      p.setClipRect(QRectF(ox + v.x, oy + v.y, v.width, v.height), Qt::IntersectClip);
      paint_ops(ctx, c.body, ox + v.x - c.scroll_x, oy + a->box.y - c.scroll_y, top - a->box.y + c.scroll_y,
                bottom - a->box.y + c.scroll_y, pass);
      p.restore();
      // Drawn once the body's clip is gone, since the bars lie outside the viewport. With a
      // viewport of 300, content of 900 and a bar size of 8, the thumb is 300 / 900 × 300 − 4 = 96
      // long, and a scroll of 300 starts it at 100 + 2. The size checks keep the divisions from
      // dividing by zero.
      if (bg) {
        const float s = c.scrollbar_size, inset = s / 4;
        if (v.horizontal_bar && c.content_width > 0)
          fill_rounded_rect(p, ox + v.x + c.scroll_x * v.width / c.content_width + inset, oy + v.y + v.height + inset,
                            std::max(v.width / c.content_width * v.width - 2 * inset, 2.0f), s - 2 * inset, pal.thumb,
                            inset);
        if (v.vertical_bar && c.body.height > 0)
          fill_rounded_rect(p, ox + v.x + v.width + inset, oy + v.y + c.scroll_y * v.height / c.body.height + inset,
                            s - 2 * inset, std::max(v.height / c.body.height * v.height - 2 * inset, 2.0f), pal.thumb,
                            inset);
      }
    } else if (const auto* h = std::get_if<HorizontalScroll>(&node)) {
      if (!h->content || !meets(h->box.y, h->box.height, top, bottom)) continue;
      p.save();
      // The lowest 8 px are kept out of the content's clip and hold the track; the max stops a box
      // lower than that from giving a negative height.
      p.setClipRect(QRectF(ox + h->box.x, oy + h->box.y, h->box.width, std::max(h->box.height - 8.0f, 0.0f)),
                    Qt::IntersectClip);
      paint_ops(ctx, *h->content, ox + h->box.x - h->scroll_x, oy + h->box.y, top - h->box.y, bottom - h->box.y, pass);
      p.restore();
      // A box 400 wide over content of 800 gives a thumb of 200, and a scroll of 200 puts it 100
      // from the left. The track is drawn even if the content fits.
      if (bg && h->content_width > 0) {
        const float track_y = oy + h->box.y + h->box.height - 6.0f;
        fill_rounded_rect(p, ox + h->box.x, track_y, h->box.width, 2, pal.placeholder, 2);
        fill_rounded_rect(p, ox + h->box.x + h->scroll_x * h->box.width / h->content_width, track_y,
                          h->box.width / h->content_width * h->box.width, 2, pal.secondary, 2);
      }
    } else if (const auto* t = std::get_if<TextBox>(&node)) {
      if (!t->layout || !meets(t->y, t->height(), top, bottom)) continue;
      // The layout expects the band measured from the text's own top.
      const float ct = top - t->y, cb = bottom - t->y;
      if (bg) {
        GlyphBatch target(p, ctx.text_system);
        t->layout->paint_decorations(ox + t->x, oy + t->y, ct, cb, pal.text, target);
      } else {
        {
          // The inner block ends the batch here: its destructor draws the last run, which would
          // otherwise come after the inline objects and cover them.
          GlyphBatch target(p, ctx.text_system);
          t->layout->paint_runs(ox + t->x, oy + t->y, ct, cb, pal.text, target);
        }
        paint_inline_objects(ctx, *t, ox, oy, top, bottom);
      }
    } else if (const auto* r = std::get_if<StyledRect>(&node)) {
      if (!bg || !meets(r->box.y, r->box.height, top, bottom)) continue;
      QColor fill = pal.color(r->fill);
      // The layers go from largest to smallest and overlap, so the shadow darkens towards the
      // card. Layer 3 reaches 3 px out at each side and from the card's top to 6 px below its
      // bottom.
      if (r->fill.kind == 3) {
        // A raised card: a soft shadow below, then the surface.
        for (int i = 3; i >= 1; --i)
          fill_rounded_rect(p, ox + r->box.x - i, oy + r->box.y + 2 - i + 1, r->box.width + 2 * i, r->box.height + 2 * i,
                            color::with_alpha_factor(pal.shadow, 0.35f), r->radius + i);
        fill = pal.surface;
      }
      std::optional<std::pair<QColor, float>> border;
      if (r->border.kind != ColorRef::kNone) border = std::make_pair(pal.color(r->border), 1.0f);
      // Whatever color() made of kNone is discarded, which leaves a rectangle with just its
      // border, if it has one.
      if (r->fill.kind == ColorRef::kNone) fill = Qt::transparent;
      fill_rounded_rect(p, ox + r->box.x, oy + r->box.y, r->box.width, r->box.height, fill, r->radius, border);
    } else if (const auto* img = std::get_if<ImageBox>(&node)) {
      if (!meets(img->box.y, img->box.height, top, bottom)) continue;
      const QRectF rect(ox + img->box.x, oy + img->box.y, img->box.width, img->box.height);
      // A box without a source is a framed plate of the background pass; one with a source waits
      // for the foreground pass, so the selection doesn't tint its picture.
      if (!img->source) {
        if (bg) fill_rounded_rect(p, rect.x(), rect.y(), rect.width(), rect.height(), pal.placeholder, 8,
                                  std::make_pair(pal.frame, 1.0f));
      } else if (!bg) {
        std::optional<QImage> picture = ctx.images ? ctx.images(*img->source) : std::nullopt;
        if (!picture || picture->isNull()) {
          fill_rounded_rect(p, rect.x(), rect.y(), rect.width(), rect.height(), pal.placeholder, 6);
        } else {
          p.save();
          p.setRenderHint(QPainter::SmoothPixmapTransform);
          QPainterPath clip;
          clip.addRoundedRect(rect, 6, 6);
          // The rounded clip lives only between save and restore; left in place, it would cut off
          // the nodes painted after this one.
          p.setClipPath(clip, Qt::IntersectClip);
          p.drawImage(rect, *picture);
          p.restore();
          paint_image_notice(ctx, *img->source, rect);
        }
      }
    } else if (const auto* e = std::get_if<EmbedBox>(&node)) {
      // A caret_only box is painted in neither pass, whatever its render key.
      if (bg || e->caret_only || !meets(e->box.y, e->box.height, top, bottom)) continue;
      const QRectF rect(ox + e->box.x, oy + e->box.y, e->box.width, e->box.height);
      std::optional<QImage> picture = ctx.embeds ? ctx.embeds(e->render_key) : std::nullopt;
      if (picture && !picture->isNull()) {
        // The picture is oversampled: sampled without filtering, the thin strokes at its edges
        // (a lower limit's foot) fall between the rows that are kept.
        p.save();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(rect, *picture);
        p.restore();
      } else {
        fill_rounded_rect(p, rect.x(), rect.y(), rect.width(), rect.height(), pal.placeholder, 6);
        images::paint_notice_badge(embed_placeholder_text(ctx, e->render_key), rect, pal, p, ctx.text_system);
      }
    } else if (const auto* icon = std::get_if<CalloutIcon>(&node)) {
      if (bg) continue;
      const uint64_t token = icon->icon_color & 0xFF;
      // Tokens 22 to 26 select the five accents, so 24 takes accents[2], the important border. Any
      // other token gets the plain icon colour.
      paint_callout_icon(p, *icon, ox, oy, token >= 22 && token <= 26 ? pal.accents[token - 22] : pal.icon);
    } else if (const auto* box = std::get_if<TaskCheckbox>(&node)) {
      if (bg) continue;
      if (box->checked) fill_rounded_rect(p, ox + box->x, oy + box->y, box->size, box->size, pal.strong, 4);
      else fill_rounded_rect(p, ox + box->x, oy + box->y, box->size, box->size, pal.surface, 4,
                             std::make_pair(pal.icon, 1.4f));
    } else if (const auto* button = std::get_if<CodeButton>(&node)) {
      if (bg || !meets(button->box.y, button->box.height, top, bottom)) continue;
      paint_code_controls(p, *button, ox, oy, pal.icon, pal.strong);
    } else if (const auto* fold = std::get_if<FoldToggle>(&node)) {
      if (bg) continue;
      p.save();
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(pal.icon, 1.4));
      const QRectF r(ox + fold->x, oy + fold->y, fold->size, fold->size);
      const QPointF c = r.center();
      const double d = fold->size * 0.2;
      // A set state points the chevron down, a cleared one to the right.
      if (fold->state) p.drawPolyline(QPolygonF{QPointF(c.x() - d, c.y() - d / 2), c + QPointF(0, d / 2), QPointF(c.x() + d, c.y() - d / 2)});
      else p.drawPolyline(QPolygonF{QPointF(c.x() - d / 2, c.y() - d), QPointF(c.x() + d / 2, c.y()), QPointF(c.x() - d / 2, c.y() + d)});
      p.restore();
    }
  }
}

// Lays the window's marks between the two passes: find matches, the selection, the current match's
// frame, then highlighted blocks. Each may cover the ones before it, so their order decides what
// stays visible where they overlap.
void paint_window_overlays(PaintContext& ctx, const RenderTree& tree, float ox, float oy, float top, float bottom,
                           std::optional<std::pair<uint64_t, uint64_t>> selection,
                           const std::vector<std::pair<uint64_t, uint64_t>>& highlighted,
                           const FindMarks* find) {
  paint_ops(ctx, tree, ox, oy, top, bottom, Pass::Background);
  if (find) {
    for (size_t i = 0; i < find->ranges.size(); ++i) {
      const auto [s, e] = find->ranges[i];
      // An unset current compares unequal to every index, so all matches then get the ordinary
      // colour.
      const QColor& fill = find->current == i ? ctx.palette.find_current : ctx.palette.find_match;
      for (const Rect& r : tree.selection_rects(s, e, top, bottom))
        fill_rounded_rect(ctx.painter, ox + r.x, oy + r.y, r.width, r.height, fill, 2);
    }
  }
  if (selection) {
    for (const Rect& r : tree.selection_rects(selection->first, selection->second, top, bottom))
      fill_rounded_rect(ctx.painter, ox + r.x, oy + r.y, r.width, r.height, ctx.palette.selection, 0);
  }
  // The current match is usually selected too: its frame keeps it apart from the others.
  if (find && find->current && *find->current < find->ranges.size()) {
    const auto [s, e] = find->ranges[*find->current];
    QColor edge = ctx.palette.find_current;
    edge.setAlphaF(1.0f);
    for (const Rect& r : tree.selection_rects(s, e, top, bottom))
      fill_rounded_rect(ctx.painter, ox + r.x, oy + r.y, r.width, r.height, Qt::transparent, 2, std::pair{edge, 1.5f});
  }
  // Tints only pictures and regions lying wholly within a range: 10–50 takes in a block at 20–50
  // but not one at 40–60. Just the tree's own nodes are looked at, not those inside scrolling
  // content.
  for (const auto& range : highlighted) {
    for (const RenderNode& node : tree.nodes) {
      Box b;
      uint64_t s = 0, e = 0;
      if (const auto* r = std::get_if<Region>(&node)) {
        b = r->box;
        s = r->range_start;
        e = r->range_end;
      } else if (const auto* img = std::get_if<ImageBox>(&node)) {
        b = img->box;
        s = img->range_start;
        e = img->range_end;
      } else {
        continue;
      }
      if (range.first <= s && e <= range.second && meets(b.y, b.height, top, bottom))
        fill_rounded_rect(ctx.painter, ox + b.x, oy + b.y, b.width, b.height, ctx.palette.selection, 0);
    }
  }
  paint_ops(ctx, tree, ox, oy, top, bottom, Pass::Foreground);
}

}  // namespace kova::paint
