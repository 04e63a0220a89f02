/*
 * Draws a document card in two steps: look() turns the model and the animation values into
 * rectangles, shadows and opacities without painting, and render() paints them from back to front,
 * the shadows first and the footer last. Shadows and scaled preview images come from
 * function-local static caches that have no lock, so painting must stay on one thread. The caches
 * hold images at device resolution, which is why they are used only under a painter that at most
 * translates. The bars shown while a preview is absent are also offered as a widget of their own.
 */
#include "library/document_card.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <vector>

#include "components/box_shadow.h"
#include "components/icons.h"
#include "components/widgets.h"
#include "framework/phrases.h"
#include "themes/transition.h"

namespace kova::document_card {

// Bars are 5 high and start every 15, at 0, 15, 30, 45 and 60, so the last ends at 65 whatever the
// height of the area.
std::array<QRectF, 5> placeholder_bars(double width) {
  std::array<QRectF, 5> bars;
  for (std::size_t i = 0; i < bars.size(); ++i) bars[i] = QRectF(0, i * (5.0 + 10.0), kPlaceholderBars[i] * width, 5);
  return bars;
}

color::Hsla placeholder_color(const Theme& theme) { return color::mix_hsla(theme.surface, theme.border, 0.45f); }

void placeholder_lines(QPainter& p, QPointF origin, double width, double height, const Theme& theme, float opacity) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The bars do not adapt to the height, so the clip cuts those that do not fit; intersecting
  // keeps the caller's own clip in force.
  p.setClipRect(QRectF(origin, QSizeF(width, height)), Qt::IntersectClip);
  const QColor ink = color::to_qcolor(placeholder_color(theme), std::clamp(opacity, 0.0f, 1.0f));
  for (const QRectF& bar : placeholder_bars(width)) {
    QPainterPath path;
    path.addRoundedRect(bar.translated(origin), 3, 3);
    p.fillPath(path, ink);
  }
  p.restore();
}

PlaceholderPreview::PlaceholderPreview(float width, float height, QWidget* parent) : QWidget(parent) {
  // Rounded to whole pixels, with a negative size taken as 0.
  setFixedSize(std::max(0, static_cast<int>(std::lround(width))), std::max(0, static_cast<int>(std::lround(height))));
  // Mouse events pass through to what lies beneath the placeholder.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The theme is read at each paint and not stored, so a changed theme shows at the next repaint.
void PlaceholderPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  placeholder_lines(p, QPointF(0, 0), width(), height(), theme::current());
}

// The parent, when given, owns the widget as usual in Qt; without one the caller has to delete it.
PlaceholderPreview* placeholder_preview(float width, float height, QWidget* parent) {
  return new PlaceholderPreview(width, height, parent);
}

// The colour at rest: look() raises its alpha with the emphasis through scaled_alpha.
color::Hsla near_shadow(const Theme& t) {
  return t.dark ? color::hsla_from_hex8(0x00000029) : color::hsla_from_hex8(0x16202C0A);
}
color::Hsla far_shadow(const Theme& t) {
  return t.dark ? color::hsla_from_hex8(0x00000038) : color::hsla_from_hex8(0x16202C0F);
}

color::Hsla scaled_alpha(color::Hsla c, float factor) {
  // The factor goes above 1 for an emphasised card, so the alpha is capped at full.
  c.a = std::min(1.0f, c.a * factor);
  return c;
}

namespace {

// Lengths are stored as whole quarters so that equality is exact and near-equal sizes share an
// image. The shadow takes part as it is, so each different step of an animated emphasis gets an
// entry of its own.
struct ShadowKey {
  int w, h, fx, fy, radius, dpr;
  color::BoxShadow shadow;
  bool operator==(const ShadowKey&) const = default;
};
struct ShadowEntry {
  ShadowKey key;
  QImage image;
  QPointF at;  // the image's top-left from the rectangle's whole-pixel origin
};

}  // namespace

// Draws a shadow from a cached image instead of blurring at each paint. The pixel fraction is
// taken from `rect` alone, so any translation must already be in it, as render() arranges.
void paint_card_shadow(QPainter& p, const QRectF& rect, double radius, const color::BoxShadow& shadow) {
  if (shadow.color.a <= 0 || rect.isEmpty()) return;
  // Positions are kept to a quarter pixel: the cache holds one image per fraction.
  const QPointF whole(std::floor(rect.x()), std::floor(rect.y()));
  // Flooring keeps the fraction from 0 up to 1 for negative positions too: -0.3 gives -1 and 0.7.
  const QPointF fraction = rect.topLeft() - whole;
  const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  // A left edge at 10.2 and one at 10.3 both round to one quarter, so they share the image made
  // for whichever came first.
  const ShadowKey key{static_cast<int>(std::lround(rect.width() * 4)), static_cast<int>(std::lround(rect.height() * 4)),
                      static_cast<int>(std::lround(fraction.x() * 4)), static_cast<int>(std::lround(fraction.y() * 4)),
                      static_cast<int>(std::lround(radius * 4)), static_cast<int>(std::lround(dpr * 4)), shadow};
  // Only the UI thread paints cards.
  static std::vector<ShadowEntry> cache;
  auto it = std::find_if(cache.begin(), cache.end(), [&](const ShadowEntry& e) { return e.key == key; });
  if (it == cache.end()) {
    // The margin around the rectangle has to hold the whole blur, or the shadow would end in a
    // hard edge. With blur 7, spread 0 and a y of 3, reach is 9 and the image is 18 + 3 + 2 taller
    // than the rectangle; the last 2 leave room for the fraction.
    const double reach = shadow.blur + std::abs(shadow.spread) + 2;
    // A negative offset throws the shadow up or left, so the rectangle moves further in by that
    // amount: a y of -3 puts it 12 from the top instead of 9.
    const QRectF local(fraction + QPointF(reach - std::min(0.0f, shadow.x), reach - std::min(0.0f, shadow.y)),
                       rect.size());
    const QSizeF size(rect.width() + 2 * reach + std::abs(shadow.x) + 2, rect.height() + 2 * reach + std::abs(shadow.y) + 2);
    QImage image(static_cast<int>(std::ceil(size.width() * dpr)), static_cast<int>(std::ceil(size.height() * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // A new QImage holds uninitialised memory.
    image.fill(Qt::transparent);
    {
      // The inner block ends this painter before the image is moved into the cache.
      QPainter q(&image);
      components::paint_box_shadow(q, local, radius, shadow);
    }
    if (cache.size() >= 96) cache.erase(cache.begin(), cache.begin() + 32);  // the oldest third
    // The offset leads from the whole-pixel origin back to the image's corner, so adding it when
    // drawing puts the rectangle exactly at its whole part plus its fraction.
    cache.push_back({key, std::move(image), QPointF(fraction.x() - local.x(), fraction.y() - local.y())});
    // The erase and the push invalidate iterators, so `it` is taken afresh.
    it = cache.end() - 1;
  }
  p.drawImage(whole + it->at, it->image);
}

// Fits the image into the box with its proportions kept and centres it: 200 by 100 in a box of 100
// by 100 becomes 100 by 50, placed 25 down.
void draw_fitted_image(QPainter& p, const QImage& image, const QRectF& box) {
  if (image.isNull() || box.isEmpty()) return;
  const QSizeF s = image.deviceIndependentSize().scaled(box.size(), Qt::KeepAspectRatio);
  const QRectF target(box.center().x() - s.width() / 2, box.center().y() - s.height() / 2, s.width(), s.height());
  const QTransform& t = p.transform();
  // Under scaling or rotation the device size does not follow from the pixel ratio alone, so the
  // painter resamples the image itself.
  if (t.type() > QTransform::TxTranslate) {
    p.drawImage(target, image);
    return;
  }
  const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
  // A very flat image could round to 0 pixels and scale to a null image, hence at least 1 each
  // way.
  const QSize pixels(std::max(1, static_cast<int>(std::lround(s.width() * dpr))),
                     std::max(1, static_cast<int>(std::lround(s.height() * dpr))));
  struct Scaled {
    qint64 key;
    QSize size;
    QImage image;
  };
  static std::vector<Scaled> cache;  // the UI thread's
  auto it = std::find_if(cache.begin(), cache.end(),
                         [&](const Scaled& e) { return e.key == image.cacheKey() && e.size == pixels; });
  if (it == cache.end()) {
    if (cache.size() >= 64) cache.erase(cache.begin(), cache.begin() + 16);
    // `pixels` already carries the proportions; keeping them again could change the rounded size.
    QImage scaled = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(dpr);
    cache.push_back({image.cacheKey(), pixels, std::move(scaled)});
    it = cache.end() - 1;
  }
  p.drawImage(target.topLeft(), it->image);
}

QFont card_font(const std::string& family, double px, int weight) {
  QFont font = components::ui_font(px, weight);
  // The UI font's family comes second, so characters the chosen family lacks fall back to it.
  if (!family.empty()) font.setFamilies({QString::fromStdString(family), font.family()});
  return font;
}

QStringList clamp_lines(const QString& text, const QFont& font, double width, int max_lines) {
  QStringList out;
  if (text.isEmpty() || max_lines <= 0 || width <= 0) return out;
  // Laid out with the phrases joined, each line given back as the text's own.
  const QString shown = framework::phrase_wrapped(text);
  // U+2060, the word joiner, forbids a line break and is invisible. It is removed only when
  // phrase_wrapped changed something, so joiners in an unchanged text survive.
  auto plain = [&](QString part) { return shown == text ? part : part.remove(QChar(0x2060)); };
  QTextLayout layout(shown, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (out.size() + 1 == max_lines) {
      // The last allowed line takes all the remaining text, not just its own part, so that
      // elidedText has an overflow to cut and ends in an ellipsis. Line feeds become blanks
      // because the result is a single line.
      const QString rest = shown.mid(line.textStart()).replace('\n', ' ');
      const bool more = line.textStart() + line.textLength() < shown.size();
      out << plain(more ? QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width) : rest.trimmed());
      break;
    }
    out << plain(shown.mid(line.textStart(), line.textLength()).trimmed());
  }
  layout.endLayout();
  return out;
}

namespace {

constexpr float kLift = 3;

}  // namespace

// All rectangles are relative to the card's own origin; render() translates the painter there.
DocumentCardLook look(const DocumentCardModel& model, float width, float height, float emphasis, float hover,
                      bool reduce_motion, const Theme& t) {
  DocumentCardLook l;
  // The content is inset by 17 on each side and the preview keeps a shape of 448 to 384: a width
  // of 482 gives p = 448 and q = 384.
  const float p = width - 34, q = p * 384 / 448;
  // At rest the card sits kLift down and rises to 0 at full emphasis, so it covers kLift more than
  // `height` below the origin. With reduced motion it stays down and only the shadows change.
  const float top = reduce_motion ? kLift : kLift - kLift * emphasis;
  l.body = QRectF(0, top, width, height);
  l.border = color::mix_hsla(t.surface, t.border, 0.3f);
  // From emphasis 0 to 1 the alpha factor goes from 1 to 1.75 and the values 1 and 2 grow to 3 and
  // 7; those of the far shadow go from 2 and 7 to 9 and 19.
  l.near = {scaled_alpha(near_shadow(t), 0.75f * emphasis + 1), 0, 1 + 2 * emphasis, 2 + 5 * emphasis, 0};
  l.far = {scaled_alpha(far_shadow(t), 0.67f * emphasis + 1), 0, 2 + 7 * emphasis, 7 + 12 * emphasis, 0};
  const double inner_x = 17, inner_top = top + 17;
  l.title = QRectF(inner_x, inner_top, p, 40);
  // The box reaches 5.5 past the content column because a 17-wide star centred in 28 has 5.5 on
  // each side, which lines the star's own edge up with the column.
  if (model.show_star) l.star = QRectF(inner_x + p + 5.5 - 28, inner_top - 4, 28, 28);
  l.preview = QRectF(inner_x, l.title.bottom() + 12, p, q);
  // A null image counts as none, and a usable image wins over an error.
  const bool image = model.preview_image && !model.preview_image->isNull();
  if (image && model.preview_fade < 1.0f) {
    l.content = PreviewContent::FadingImage;
    l.image_opacity = std::max(0.0f, model.preview_fade);
    // The two opacities add up to 1: a fade of 0.25 shows the image at 0.25 over the placeholder
    // at 0.75.
    l.placeholder_opacity = 1 - l.image_opacity;
  } else if (image) {
    l.content = PreviewContent::Image;
    l.image_opacity = 1;
    l.placeholder_opacity = 0;
  } else if (model.preview_error) {
    l.content = PreviewContent::Error;
    l.placeholder_opacity = 0;
  }
  // The footer starts 3 low and slides up into place as hover reaches 1; with reduced motion it
  // only fades.
  const float shift = reduce_motion ? 0 : 3 * (1 - hover);
  l.footer = QRectF(inner_x, l.preview.bottom() + 12 + shift, p, 18);
  l.footer_opacity = std::clamp(hover, 0.0f, 1.0f);
  return l;
}

namespace {

// Leaves its font and pen set on the painter; render() undoes that with its closing restore.
void draw_lines(QPainter& p, const QRectF& box, const QStringList& lines, const QFont& font, double line_height,
                const QColor& color, Qt::Alignment align) {
  p.setFont(font);
  p.setPen(color);
  for (int i = 0; i < lines.size(); ++i)
    p.drawText(QRectF(box.left(), box.top() + i * line_height, box.width(), line_height),
               static_cast<int>(align | Qt::AlignVCenter), lines[i]);
}

}  // namespace

void render(QPainter& p, QPointF origin, const DocumentCardModel& model, float width, float height, float emphasis,
            float hover, bool reduce_motion, const Theme& t) {
  const DocumentCardLook l = look(model, width, height, emphasis, hover, reduce_motion, t);
  p.save();
  p.translate(origin);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // Taken before the transform is reset, as it carries the caller's translation along with
  // `origin`.
  const QPointF device_origin = p.transform().map(QPointF(0, 0));
  const bool plain = p.transform().type() <= QTransform::TxTranslate;
  if (plain) {
    // In device space, so that the cache sees the real pixel fraction.
    p.save();
    p.resetTransform();
    paint_card_shadow(p, l.body.translated(device_origin), 14, l.near);
    paint_card_shadow(p, l.body.translated(device_origin), 14, l.far);
    p.restore();
  } else {
    // A cached shadow image would be stretched or turned here, so the shadow is painted directly.
    components::paint_box_shadow(p, l.body, 14, l.near);
    components::paint_box_shadow(p, l.body, 14, l.far);
  }
  QPainterPath body;
  // Half a unit inward, with the radius reduced to match, keeps the 1-wide border stroke inside
  // the body's edge.
  body.addRoundedRect(l.body.adjusted(0.5, 0.5, -0.5, -0.5), 13.5, 13.5);
  p.fillPath(body, color::to_qcolor(t.surface));
  p.strokePath(body, QPen(color::to_qcolor(l.border), 1));

  const QFont title_font = card_font(model.font_family, 14, 700);
  // 30 is kept free on the right for the star, shown or not. Clamping and drawing must use the
  // same width, and two lines of 20 fill the title's 40.
  draw_lines(p, l.title.adjusted(0, 0, -30, 0),
             clamp_lines(QString::fromStdString(model.label), title_font, l.title.width() - 30, 2), title_font, 20,
             color::to_qcolor(t.heading), Qt::AlignLeft);
  if (l.star) favorite_star(p, *l.star, model.star_scale, model.is_favorite, t);

  p.save();
  p.setClipRect(l.preview, Qt::IntersectClip);
  if (l.content == PreviewContent::Placeholder || l.content == PreviewContent::FadingImage)
    placeholder_lines(p, l.preview.topLeft(), l.preview.width(), l.preview.height(), t, l.placeholder_opacity);
  if (l.content == PreviewContent::Image || l.content == PreviewContent::FadingImage) {
    const QImage& image = *model.preview_image;
    QPainterPath frame;
    frame.addRoundedRect(l.preview, 3, 3);
    p.setClipPath(frame, Qt::IntersectClip);
    // Multiplying keeps an opacity the caller has set; assigning the value alone would override
    // it.
    p.setOpacity(p.opacity() * l.image_opacity);
    draw_fitted_image(p, image, l.preview);
  } else if (l.content == PreviewContent::Error) {
    const QFont font = components::ui_font(12, 400);
    const QStringList lines = clamp_lines(QString::fromStdString(*model.preview_error), font, l.preview.width(), 3);
    const double line_height = std::ceil(QFontMetricsF(font).height());
    // Icon, gap and text are centred as one block: two lines of 15 make 24 + 8 + 30 = 62, so the
    // icon starts 31 above the middle and the text 32 below the icon's top.
    const double column = 24 + 8 + line_height * lines.size();
    const double y = l.preview.center().y() - column / 2;
    const QColor muted = color::to_qcolor(t.muted_foreground);
    components::paint_icon(p, components::Icon::FileText, QRectF(l.preview.center().x() - 12, y, 24, 24), muted);
    draw_lines(p, QRectF(l.preview.left(), y + 32, l.preview.width(), line_height * lines.size()), lines, font,
               line_height, muted, Qt::AlignHCenter);
  }
  p.restore();

  if (l.footer_opacity > 0) {
    p.save();
    p.setOpacity(p.opacity() * l.footer_opacity);
    const QColor muted = color::to_qcolor(t.muted_foreground);
    const QFont font = components::ui_font(11, 400);
    p.setFont(font);
    p.setPen(muted);
    // The 17 held back are the arrow's 13 and a gap of 4.
    p.drawText(l.footer.adjusted(0, 0, -17, 0), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(font).elidedText(QString::fromStdString(model.action_label), Qt::ElideRight,
                                              l.footer.width() - 17));
    const QPointF c(l.footer.right() - 6.5, l.footer.center().y());
    // Moving to the arrow's centre before rotating turns it on the spot, so the upward arrow
    // points up and to the right.
    p.translate(c);
    p.rotate(45);
    components::paint_icon(p, components::Icon::ArrowUp, QRectF(-6.5, -6.5, 13, 13), muted);
    p.restore();
  }
  p.restore();
}

// The star grows about the centre of a box that does not scale: 17 wide at scale 1 and 20.4 at
// 1.2, so an animated scale moves nothing else.
void favorite_star(QPainter& p, const QRectF& box, float star_scale, bool is_favorite, const Theme& t) {
  const double size = 17 * star_scale;
  const QRectF star(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
  components::paint_icon(p, is_favorite ? components::Icon::StarFilled : components::Icon::Star, star,
                         color::to_qcolor(is_favorite ? t.accent : t.muted_foreground));
}

}  // namespace kova::document_card
