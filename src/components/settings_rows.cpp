/*
 * Builds and paints small settings widgets: theme cards, preview bars, value boxes, filter chips
 * and rows of options. The factory functions create a widget and hand it to its Qt parent, and
 * each paintEvent reads the theme in effect, apart from the fallback preview, which fixes its
 * colours when built. A card renders its hidden preview strip into a pixmap and paints that under
 * its own frame. Clicks leave through the clicked signal, to the settings for a card and to a
 * callback for a chip; neither changes its own selected state.
 */
#include "components/settings_rows.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>

#include "app/settings.h"
#include "framework/element.h"
#include "i18n/interface_texts.h"
#include "themes/catalog.h"
#include "themes/theme_names.h"
#include "themes/transition.h"
#include "components/icons.h"
#include "components/widgets.h"

namespace kova::components {

using color::to_qcolor;

namespace settings_pages {

namespace {

constexpr double kStripHeight = 74;
constexpr double kFooterHeight = 42;

// Takes the variant's own value when the token exists and parses; a missing token and an
// unreadable colour both end at the fallback.
QColor token_color(const records::Variant& variant, const char* token, const Hsla& fallback) {
  if (auto it = variant.tokens.find(token); it != variant.tokens.end()) {
    if (auto c = ThemeCatalog::parse_color(it->second)) return to_qcolor(*c);
  }
  return to_qcolor(fallback);
}

// Both colours are resolved in the constructor, so the widget keeps no reference to the variant,
// and a later theme change does not alter the preview.
class BasicPreview : public QWidget {
 public:
  BasicPreview(const records::Variant& variant, const Theme& current)
      : background_(token_color(variant, "background", current.background)),
        accent_(token_color(variant, "accent", current.accent)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), background_);
    // The bar keeps 14 px free on each side: a 100 px wide preview gets a 72 px bar, and one
    // narrower than 28 px gets width 0 instead of a negative one.
    paint_rounded(p, QRectF(14, height() - 25, std::max(0, width() - 28), 5), 2.5, accent_);
  }

 private:
  QColor background_, accent_;
};

}  // namespace

// The widget starts without a parent; the card's strip layout adopts it.
QWidget* basic_token_preview(const records::Variant& variant, const Theme& current) {
  return new BasicPreview(variant, current);
}

ThemeCard::ThemeCard(const records::ColorTheme& theme, std::string_view selected_id, std::string_view language,
                     const TokenPreview& preview, QWidget* parent)
    : QAbstractButton(parent),
      id_(theme.id),
      name_(QString::fromStdString(theme::localized_name(theme, language))),
      selected_(theme.id == selected_id) {
  framework::set_element_id(this, "theme-card:" + theme.id);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);  // grow 1, shrink 1, basis 0
  // 74 + 42 = 116, the height that both size hints report.
  setFixedHeight(static_cast<int>(kStripHeight + kFooterHeight));
  setAccessibleName(name_);

  // The previews are drawn into the strip's rounded shape when the card paints, so the card's
  // corners clip them smoothly; the widgets themselves are never shown.
  strip_ = new QWidget(this);
  strip_->setAttribute(Qt::WA_DontShowOnScreen);
  strip_->hide();
  auto* row = new QHBoxLayout(strip_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  const Theme current = theme::current();
  // An empty function tests false and selects the fallback. The conditional yields a temporary in
  // both cases, and binding it to a const reference keeps it alive until the constructor ends.
  const TokenPreview& build = preview ? preview : TokenPreview(&basic_token_preview);
  for (const char* name : {"light", "dark"}) {
    auto it = theme.variants.find(name);
    if (it == theme.variants.end()) continue;  // catalogue themes always have both
    // A builder may return null to leave its variant out. Equal stretch gives two previews the
    // same share of the strip, and adding them to the layout makes the strip their parent.
    if (QWidget* w = build(it->second, current)) row->addWidget(w, 1);
  }
  // Mouse clicks, Space and the click() call for Return all emit this signal, so the choice is
  // stored in one place.
  connect(this, &QAbstractButton::clicked, this, [this] { choose(); });
}

void ThemeCard::choose() {
  // Saved on every click, also when the id is already the stored one.
  if (auto* settings = installed_settings()) settings->set_value("colorThemeId", id_, true);
}

void ThemeCard::resizeEvent(QResizeEvent* event) {
  // The strip lies inside the 1 px border: a 180 px card gives it 178 x 72. The size must match
  // the rectangle that paintEvent fills.
  strip_->setGeometry(QRect(0, 0, std::max(0, width() - 2), static_cast<int>(kStripHeight) - 2));
  // The strip stays hidden and Qt delays a hidden widget's resize event, so the layout is run here
  // to size the previews before they are rendered.
  if (strip_->layout()) strip_->layout()->activate();
  QAbstractButton::resizeEvent(event);
}

void ThemeCard::keyPressEvent(QKeyEvent* event) {
  // QAbstractButton clicks on Space but not on Return or Enter, so these are turned into a click
  // here and accepted to keep them from reaching the parent.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);  // Space clicks on release
}

void ThemeCard::enterEvent(QEnterEvent* event) {
  // The flag is read by the next paintEvent, which update() schedules; without that call the
  // border would keep its old colour.
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void ThemeCard::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

// Paints from back to front: surface, preview strip, separator, frame, footer, focus ring. The
// order matters because the frame has to cover the edge of the strip, and the ring the frame.
void ThemeCard::paintEvent(QPaintEvent*) {
  const Theme t = theme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  const double radius = t.radius_md;
  const bool lit = selected_ || hovered_;
  paint_box(p, box, radius, to_qcolor(t.surface), std::nullopt);
  // The strip inside the 1 px border, its top corners following the card's.
  const QRectF strip(1, 1, box.width() - 2, kStripHeight - 2);
  if (strip.width() > 0) {
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels to stay sharp on scaled screens. Rounding up keeps the
    // last partial pixel: at ratio 1.25 a 178 px strip needs 222.5 and gets 223.
    QPixmap shot(QSize(static_cast<int>(std::ceil(strip.width() * ratio)), static_cast<int>(std::ceil(strip.height() * ratio))));
    shot.setDevicePixelRatio(ratio);
    // A new pixmap holds undefined pixels. Clearing it lets the card's surface show wherever no
    // preview paints.
    shot.fill(Qt::transparent);
    strip_->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    const double inner = std::max(0.0, radius - 1);
    QPainterPath shape;
    // The shape reaches below the strip so that its lower round corners fall outside. With radius
    // 6, inner is 5 and the shape 82 px high: its lower curves start at y 78, below the strip's
    // end at 73, and the intersection leaves just the top corners round.
    shape.addRoundedRect(QRectF(strip.x(), strip.y(), strip.width(), strip.height() + inner * 2), inner, inner);
    shape = shape.intersected([&] {
      QPainterPath r;
      r.addRect(strip);
      return r;
    }());
    QBrush brush(shot);
    // A texture brush starts at the painter's origin, so it is shifted to the strip's corner;
    // otherwise the previews would sit 1 px too far up and left.
    brush.setTransform(QTransform::fromTranslate(strip.x(), strip.y()).scale(1 / ratio, 1 / ratio));
    p.fillPath(shape, brush);
  }
  // The strip's bottom border, then the card's.
  p.fillRect(QRectF(1, kStripHeight - 1, box.width() - 2, 1), to_qcolor(t.border));
  {
    QPainterPath frame;
    // A 1 px pen is centred on its path, so the half-pixel inset puts the line exactly on the
    // outermost pixels and keeps it crisp.
    frame.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.setPen(QPen(to_qcolor(lit ? t.accent : t.border), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(frame);
  }

  // For a 180 x 116 card the footer runs from x 12 to 168 and from y 74 to 116. The badge then
  // takes x 150 to 168, and the name must end at 140.
  const QRectF footer(12, kStripHeight, box.width() - 24, box.height() - kStripHeight);
  double name_right = footer.right();
  if (selected_) {
    const QRectF badge(footer.right() - 18, footer.center().y() - 9, 18, 18);
    paint_rounded(p, badge, 9, to_qcolor(t.accent_fill));
    paint_icon(p, Icon::Check, QRectF(badge.center().x() - 5.5, badge.center().y() - 5.5, 11, 11),
               to_qcolor(t.on_accent));
    name_right = badge.left() - 10;
  }
  // A long name stays on the footer line and is cut at the badge.
  p.save();
  // On a very narrow card the badge can pass the left edge of the footer; the clip width then
  // stops at 0.
  p.setClipRect(QRectF(footer.left(), footer.top(), std::max(0.0, name_right - footer.left()), footer.height()));
  p.setFont(ui_font(13, 650));
  p.setPen(to_qcolor(t.foreground));
  // The oversized rectangle leaves the cutting to the clip, so the text keeps its left alignment
  // however long it is.
  p.drawText(QRectF(footer.left(), footer.top(), 100000, footer.height()),
             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name_);
  p.restore();

  if (hasFocus()) {
    QPainterPath ring;
    // The 2 px pen is centred 1 px in, so the ring covers the outer two pixels and hides the frame
    // beneath it.
    ring.addRoundedRect(box.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    p.setPen(QPen(to_qcolor(t.accent), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ring);
  }
}

ThemeCard* theme_card(const records::ColorTheme& theme, std::string_view selected_id, std::string_view language,
                      const TokenPreview& preview, QWidget* parent) {
  return new ThemeCard(theme, selected_id, language, preview, parent);
}

// ---- preview bars ----------------------------------------------------------------------

PreviewBar::PreviewBar(float fraction, std::optional<Hsla> color, QWidget* parent)
    : QWidget(parent), fraction_(std::clamp(fraction, 0.0f, 1.0f)), color_(color) {
  setFixedHeight(2);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Mouse events pass through to the widget underneath, so a bar does not block clicks there.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The width follows the widget: at 200 px a fraction of 0.5 gives a 100 px bar.
QRectF PreviewBar::bar_rect() const { return {0, 0, width() * static_cast<double>(fraction_), 2}; }

void PreviewBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(color_ ? 0.5 : 0.25);
  paint_rounded(p, bar_rect(), 1, to_qcolor(color_ ? *color_ : theme::current().muted_foreground));
}

PreviewBar* preview_bar(float fraction, Hsla color, QWidget* parent) { return new PreviewBar(fraction, color, parent); }

PreviewBar* muted_preview_bar(float fraction, QWidget* parent) {
  return new PreviewBar(fraction, std::nullopt, parent);
}

// ---- disabled value box ----------------------------------------------------------------

ValueBox::ValueBox(std::string text, float width, QWidget* parent)
    : QWidget(parent), text_(QString::fromStdString(text)) {
  framework::set_element_id(this, "setting-value");
  // The width is rounded to whole pixels, 119.6 to 120, and a negative one becomes 0.
  setFixedSize(std::max(0, static_cast<int>(std::lround(width))), 34);
  setCursor(Qt::ForbiddenCursor);
  setToolTip(QString());
}

// A 120 px box leaves the text x 10 to 110; below 20 px the width stays 0.
QRectF ValueBox::text_rect() const { return {10, 0, std::max(0.0, width() - 20.0), 34}; }

void ValueBox::paintEvent(QPaintEvent*) {
  const Theme t = theme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Set before the first drawing call so that box, border and text all fade alike.
  p.setOpacity(0.55);
  paint_box(p, QRectF(rect()), 4, to_qcolor(t.surface), to_qcolor(t.border));
  const QRectF line = text_rect();
  p.setClipRect(line);
  p.setFont(ui_font(14));
  p.setPen(to_qcolor(t.foreground));
  // Cut, not elided: the beginning of the value shows.
  p.drawText(QRectF(line.left(), line.top(), 100000, line.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
             text_);
}

ValueBox* render_setting_row(std::string text, float width, QWidget* parent) {
  return new ValueBox(std::move(text), width, parent);
}

}  // namespace settings_pages

// ---- shortcut filter chip ----------------------------------------------------------------

namespace settings_shortcuts {

namespace {

// sizeHint measures with this font and paintEvent draws with it; if the two differed, labels could
// be cut.
QFont chip_font() { return ui_font(12, 600); }

}  // namespace

FilterChip::FilterChip(std::size_t position, const QString& label, bool selected, QWidget* parent)
    : QAbstractButton(parent), position_(position), selected_(selected) {
  framework::set_element_id(this, "shortcut-filter", position);
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setFixedHeight(28);
}

QSize FilterChip::sizeHint() const {
  // Rounding up keeps room for the fraction: a label 41.3 px wide needs 61.3 and gets 62, which
  // leaves 42 px between the paddings.
  return {static_cast<int>(std::ceil(10 + QFontMetricsF(chip_font()).horizontalAdvance(text()) + 10)), 28};
}

void FilterChip::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void FilterChip::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void FilterChip::paintEvent(QPaintEvent*) {
  const Theme t = theme::current();
  const ButtonLook plain = button_look(ButtonVariant::Ghost, t);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  Hsla background = selected_ ? t.sidebar_active : plain.background;
  // Selection wins over hover, and a look without a hover colour keeps its plain background.
  if (!selected_ && hovered_ && plain.hover) background = *plain.hover;
  paint_box(p, QRectF(rect()), 7, to_qcolor(background), std::nullopt);
  p.setFont(chip_font());
  p.setPen(to_qcolor(selected_ ? t.accent_strong : plain.text));
  p.drawText(QRectF(10, 0, width() - 20, height()), Qt::AlignCenter | Qt::TextSingleLine, text());
  if (hasFocus()) {
    QPainterPath ring;
    ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    p.setPen(QPen(to_qcolor(t.accent), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(ring);
  }
}

FilterChip* filter_chip(std::size_t position, std::string_view label_key, std::size_t selected_position,
                        std::string_view language, std::function<void(std::size_t)> on_select, QWidget* parent) {
  const auto label = i18n::app_text(language, label_key);
  auto* chip = new FilterChip(position, QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size())),
                              position == selected_position, parent);
  // An empty callback is not connected, since calling an empty std::function throws. The lambda
  // owns the callback, and the chip as context ends the connection when the chip is destroyed.
  if (on_select) {
    QObject::connect(chip, &QAbstractButton::clicked, chip,
                     [position, on_select = std::move(on_select)] { on_select(position); });
  }
  return chip;
}

}  // namespace settings_shortcuts

// ---- option row ----------------------------------------------------------------------------

namespace settings_window {

QWidget* option_row_of(const std::vector<QWidget*>& options, QWidget* parent) {
  auto* row = new QWidget(parent);
  framework::set_element_id(row, "option-row");
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  for (QWidget* w : options) {
    // Null entries are skipped and take no gap; addWidget makes row the parent of the others.
    if (w) layout->addWidget(w);
  }
  return row;
}

}  // namespace settings_window

}  // namespace kova::components
