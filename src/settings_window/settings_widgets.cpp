/*
 * Builds the settings window's widgets and paints them by hand. Each custom-painted widget keeps
 * its text and flags, and takes colours from the current theme inside its paint handler. Fonts
 * come from settings_font, which reads one family shared by the whole process, so that family has
 * to be set before the labels are built. Size hints and paint handlers repeat the same fonts,
 * paddings and gaps through shared helpers, so a change to one side must be made on the other too.
 */
#include "settings_window/settings_widgets.h"

#include <QBoxLayout>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "assets/embedded_files.h"
#include "framework/focus_ring.h"
#include "framework/element.h"
#include "framework/phrases.h"
#include "framework/surface.h"
#include "framework/window.h"
#include "platform/open_url.h"
#include "themes/color.h"
#include "themes/transition.h"

namespace kova::settings_window {

using color::to_qcolor;
using components::Icon;

namespace {

// The string is allocated once and never freed, so it stays valid even while other static objects
// are destroyed at exit. Access is not locked.
std::string& font_family() {
  static auto& family = *new std::string;
  return family;
}

// The text box of a pill: `padding_x` and `padding_y` around one line of `font`.
QSizeF pill_size(const QString& text, const QFont& font, double padding_x, double padding_y) {
  // Padding is added before rounding up: text 40.2 wide and 15 high with padding 6 and 1 gives 53
  // by 17. Callers add the border themselves.
  const QFontMetricsF m(font);
  return {std::ceil(m.horizontalAdvance(text) + 2 * padding_x), std::ceil(m.height() + 2 * padding_y)};
}

// Draws one vertically centred line and shortens it with an ellipsis when it is wider than `box`,
// so the box width decides where the text is cut.
void draw_line(QPainter& p, const QRectF& box, const QString& text, const QFont& font, const QColor& ink,
               Qt::Alignment align = Qt::AlignLeft) {
  p.setFont(font);
  p.setPen(ink);
  const QFontMetricsF m(font);
  p.drawText(box, align | Qt::AlignVCenter | Qt::TextSingleLine, m.elidedText(text, Qt::ElideRight, box.width()));
}

// Wrapped text, `line_height` times the font's size per line, from the top of `box`; returns
// the height used.
double draw_wrapped(QPainter* p, const QRectF& box, const QString& text, const QFont& font, double line_height,
                    const QColor& ink) {
  QTextLayout layout(framework::phrase_wrapped(text), font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  // The font must be sized in pixels, since pixelSize() is -1 for a font sized in points. At 13 px
  // and 1.4 a line takes 18.2 px, so three lines take 54.6.
  const double step = font.pixelSize() * line_height;
  double y = 0;
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The width stays at 1 px or more even for an empty box. As the wrap mode may also break
    // inside a word, long text continues on further lines instead of running past the edge.
    line.setLineWidth(std::max(1.0, box.width()));
    // Centres the line's natural height in its step: a 16 px line in an 18.2 px step moves down
    // 1.1 px. A line taller than the step gets a negative offset.
    line.setPosition(QPointF(0, y + (step - line.height()) / 2));
    y += step;
  }
  layout.endLayout();
  // A null painter makes this a pure measurement. Measuring and drawing share the layout above, so
  // the height returned matches what is painted at the same width.
  if (p) {
    p->setPen(ink);
    layout.draw(p, box.topLeft());
  }
  return y;
}

}  // namespace

std::string keyed_element_id(std::string_view prefix, std::string_view key) {
  std::string id(prefix);
  id += ':';
  id += key;
  return id;
}

// Affects fonts made from now on. A ThemedLabel keeps the font it was built with, while the
// hand-painted widgets ask for theirs again at each paint; nothing here triggers a repaint.
void set_settings_font_family(const std::string& family) { font_family() = family; }
const std::string& settings_font_family() { return font_family(); }

QFont settings_font(double px, int weight) {
  QFont f = components::ui_font(px, weight);
  // With no family chosen, the interface font is returned unchanged. Otherwise the chosen families
  // come first and duplicates are skipped: chosen A with interface fonts A and B gives A, B.
  if (!font_family().empty()) {
    QStringList families = components::label_families(font_family(), {});
    // The interface font stays behind the chosen family for the glyphs it lacks.
    for (const QString& fallback : f.families())
      if (!families.contains(fallback)) families.push_back(fallback);
    f.setFamilies(families);
  }
  return f;
}

Hsla text_color(TextRole role, const Theme& t) {
  switch (role) {
    case TextRole::Primary: return t.foreground;
    case TextRole::Muted: return t.muted_foreground;
    case TextRole::Heading: return t.heading;
    // The error colour is fixed, so unlike the other roles it does not follow the theme.
    case TextRole::Error: return color::hsla_from_hex(0xD14343);
    case TextRole::Accent: return t.accent;
  }
  return t.foreground;
}

// ---- themed text ------------------------------------------------------------------

ThemedLabel::ThemedLabel(const QString& text, TextRole role, double px, int weight, QWidget* parent)
    : QLabel(text, parent), role_(role) {
  setFont(settings_font(px, weight));
  setWordWrap(true);
  // Plain text keeps markup characters in a label visible as typed instead of letting QLabel
  // interpret them.
  setTextFormat(Qt::PlainText);
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

ThemedLabel::~ThemedLabel() = default;

// Returns null when phrase wrapping leaves the text as it is, and the callers then use QLabel's
// own sizes. Otherwise a second, parentless label holding the wrapped text is created on first
// need and reused; it is a plain QLabel, so asking it for a size does not come back here.
const QLabel* ThemedLabel::measure() const {
  const QString shown = framework::phrase_wrapped(text());
  if (shown == text()) return nullptr;
  if (!measure_) {
    measure_ = std::make_unique<QLabel>();
    measure_->setTextFormat(Qt::PlainText);
  }
  QLabel& m = *measure_;
  // Everything that influences the size is copied on each call, because alignment, margins or font
  // may have been changed on this label since the last one.
  m.setFont(font());
  m.setWordWrap(wordWrap());
  m.setAlignment(alignment());
  m.setMargin(margin());
  m.setIndent(indent());
  m.setContentsMargins(contentsMargins());
  if (m.text() != shown) m.setText(shown);
  return &m;
}

QSize ThemedLabel::sizeHint() const {
  const QLabel* m = measure();
  return m ? m->sizeHint() : QLabel::sizeHint();
}

QSize ThemedLabel::minimumSizeHint() const {
  const QLabel* m = measure();
  return m ? m->minimumSizeHint() : QLabel::minimumSizeHint();
}

// Layouts use this for the height of wrapped text. It has to measure the phrase-wrapped text that
// paintEvent draws, or lines could be cut off at the bottom.
int ThemedLabel::heightForWidth(int width) const {
  const QLabel* m = measure();
  return m ? m->heightForWidth(width) : QLabel::heightForWidth(width);
}

void ThemedLabel::paintEvent(QPaintEvent*) {
  // QLabel's own drawing, with the role's colour of the theme in effect.
  QPainter p(this);
  // Only a local copy of the palette is recoloured. Calling setPalette() while painting would send
  // a palette change and schedule another repaint.
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, to_qcolor(text_color(role_, theme::current())));
  style()->drawItemText(&p, contentsRect(), int(alignment()) | Qt::TextWordWrap, palette, isEnabled(),
                        framework::phrase_wrapped(text()), QPalette::WindowText);
}

// ---- navigation -------------------------------------------------------------------

NavEntry::NavEntry(std::size_t index, Icon icon, const QString& title, bool selected, bool narrow, QWidget* parent)
    : Control("category", parent), index_(index), icon_(icon), selected_(selected), narrow_(narrow) {
  framework::set_element_id(this, "category", index);
  // The title is stored as the button's text even in a narrow column, where paintEvent draws the
  // icon alone.
  setText(title);
  setFixedHeight(kHeight);
  // A narrow column shows icons only: the title is the tooltip.
  if (narrow) framework::set_widget_tooltip(this, title);
}

void NavEntry::paintEvent(QPaintEvent*) {
  const Theme t = theme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Selection wins over hover, so the selected entry looks the same under the pointer.
  if (selected_) {
    components::paint_rounded(p, QRectF(rect()), t.radius_sm + 2, to_qcolor(t.sidebar_active));
  } else if (hovered()) {
    components::paint_rounded(p, QRectF(rect()), t.radius_sm + 2, to_qcolor(t.hover_background));
  }
  const QColor ink = to_qcolor(selected_ ? t.accent_strong : t.foreground);
  const double icon_y = (height() - 16) / 2.0;
  // Painted before the narrow branch returns, so both forms show keyboard focus.
  if (hasFocus()) framework::paint_focus_ring(p, QRectF(rect()), t.radius_sm + 2, to_qcolor(t.accent));
  if (narrow_) {
    components::paint_icon(p, icon_, QRectF((width() - 16) / 2.0, icon_y, 16, 16), ink);
    return;
  }
  components::paint_icon(p, icon_, QRectF(10, icon_y, 16, 16), ink);
  // The title starts at x = 36, after the icon and its gaps, and stops 10 px before the right
  // edge: an entry 200 px wide leaves 154 px before the title is shortened.
  draw_line(p, QRectF(10 + 16 + 10, 0, width() - 36 - 10, height()), text(), settings_font(14, 600), ink);
}

DragArea::DragArea(const std::string& id, QWidget* parent) : QWidget(parent) { framework::set_element_id(this, id); }

void DragArea::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // In a window of another type the cast gives null and nothing moves, but the press is still
  // consumed.
  if (auto* w = qobject_cast<framework::Window*>(window())) w->start_move();
  event->accept();
}

// QWidget's default handler would pass a double click on to mousePressEvent and start a second
// move.
void DragArea::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

// ---- groups and rows --------------------------------------------------------------

GroupHeading::GroupHeading(const QString& title, const QString& badge, QWidget* parent)
    : QWidget(parent), title_(title), badge_(badge) {
  framework::set_element_id(this, "settings-group-heading");
}

QSize GroupHeading::sizeHint() const {
  // Must match paintEvent: title, 8 px gap, padded badge, 2 px of border. A title of 80 and a
  // badge text of 30 give 80 + 8 + 42 + 2 = 132.
  const QFontMetricsF m(settings_font(14, 750));
  double w = m.horizontalAdvance(title_);
  if (!badge_.isEmpty()) w += 8 + pill_size(badge_, settings_font(10), 6, 1).width() + 2;
  // 12 px below the heading.
  return {int(std::ceil(w)), int(std::ceil(m.height())) + 12};
}

void GroupHeading::paintEvent(QPaintEvent*) {
  const Theme t = theme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QFont font = settings_font(14, 750);
  const QFontMetricsF m(font);
  const double line = std::ceil(m.height());
  const double title_w = std::min<double>(m.horizontalAdvance(title_), width());
  // The extra pixel gives slack, so a title that just fits is not shortened. The width was limited
  // to the widget's own above.
  draw_line(p, QRectF(0, 0, title_w + 1, line), title_, font, to_qcolor(t.heading));
  if (badge_.isEmpty()) return;
  const QFont badge_font = settings_font(10);
  const QSizeF size = pill_size(badge_, badge_font, 6, 1) + QSizeF(2, 2);  // with its border
  const QRectF pill(title_w + 8, (line - size.height()) / 2, size.width(), size.height());
  p.setPen(QPen(to_qcolor(t.accent, 0.42f), 1));
  p.setBrush(Qt::NoBrush);
  // Half a pixel in on each side, the 1 px outline lies wholly within the pill. Half the height as
  // radius makes the ends round.
  const QRectF inner = pill.adjusted(0.5, 0.5, -0.5, -0.5);
  p.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
  draw_line(p, pill, badge_, badge_font, to_qcolor(t.accent), Qt::AlignHCenter);
}

SettingRow::SettingRow(const std::string& key, const settings_pages::RowWidths& widths, QWidget* parent)
    : QWidget(parent), widths_(widths) {
  framework::set_element_id(this, keyed_element_id("setting-row", key));
  setMinimumHeight(64);
  // The same two columns serve both forms; only the direction, the spacing and the way they are
  // added below differ.
  auto* row = new QBoxLayout(widths.stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
  row->setContentsMargins(0, 12, 0, 12);
  row->setSpacing(widths.stacked ? 10 : 24);
  auto* label_column = new QWidget(this);
  labels_ = new QVBoxLayout(label_column);
  labels_->setContentsMargins(0, 0, 0, 0);
  labels_->setSpacing(4);
  control_column_ = new QWidget(this);
  framework::set_element_id(control_column_, keyed_element_id("setting-control", key));
  control_column_->setFixedWidth(static_cast<int>(widths.control));
  control_box_ = new QHBoxLayout(control_column_);
  control_box_->setContentsMargins(0, 0, 0, 0);
  // The stretch comes first, so controls added later by set_control are pushed to the right edge
  // of the column.
  control_box_->addStretch(1);
  if (widths.stacked) {
    row->addWidget(label_column);
    row->addWidget(control_column_, 0, Qt::AlignLeft);
  } else {
    // The label column takes what the control leaves and may shrink to nothing.
    label_column->setMinimumWidth(0);
    // Ignored makes the layout disregard the labels' preferred width, so long text wraps instead
    // of pushing the fixed-width control column aside.
    label_column->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(label_column, 1, Qt::AlignVCenter);
    row->addWidget(control_column_, 0, Qt::AlignVCenter);
  }
}

// Each call appends to the control column; an earlier control is not replaced. The row's widget
// tree owns the control from here on.
void SettingRow::set_control(QWidget* control) {
  control->setParent(control_column_);
  control_box_->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
}

void SettingRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The row's 12 px top margin keeps its children clear of this line.
  p.fillRect(QRectF(0, 0, width(), 1), to_qcolor(theme::current().border, 0.72f));
}

// Changes the look and sets a marker property, but does not call setEnabled(), so the control
// still receives input. The control owns the effect, and setting it replaces any graphics effect
// it had before.
void dim_control(QWidget* control) {
  auto* effect = new QGraphicsOpacityEffect(control);
  effect->setOpacity(0.55);
  control->setGraphicsEffect(effect);
  control->setCursor(Qt::ForbiddenCursor);
  control->setProperty("kova-disabled", true);
}

ValueBox::ValueBox(const std::string& id, const QString& text, int width, bool placeholder, QWidget* parent)
    : QWidget(parent), text_(text), width_(std::max(0, width)), placeholder_(placeholder) {
  framework::set_element_id(this, id);
  // Uses the clamped member, not the argument: a negative width becomes 0, as Qt does not accept
  // negative sizes.
  setFixedSize(width_, 34);
  setToolTip(QString());
}

void ValueBox::paintEvent(QPaintEvent*) {
  const Theme t = theme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  components::paint_box(p, QRectF(rect()), t.radius_sm, to_qcolor(t.surface), to_qcolor(t.border));
  draw_line(p, QRectF(10, 0, width() - 20, height()), text_, settings_font(14),
            to_qcolor(placeholder_ ? t.muted_foreground : t.foreground));
}

Pill::Pill(const std::string& id, const QString& text, Look look, QWidget* parent)
    : QWidget(parent), text_(text), look_(look) {
  framework::set_element_id(this, id);
}

QSize Pill::sizeHint() const {
  const QSizeF s = pill_size(text_, settings_font(13, 750), 9, 0);
  // The cast loses nothing, since pill_size has already rounded up. A text of 70 px gives 70 + 18
  // + 2 = 90; one of 30 px would give 50 and is raised to 62.
  return {std::max(62, int(s.width()) + 2), 26};
}

void Pill::paintEvent(QPaintEvent*) {
  const Theme t = theme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // The accent look outlines at 42 % of the accent colour, the muted look at the full border
  // colour.
  p.setPen(QPen(to_qcolor(look_ == Look::Accent ? t.accent : t.border, look_ == Look::Accent ? 0.42f : 1.f), 1));
  p.setBrush(to_qcolor(t.surface, 0.78f));
  p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  draw_line(p, QRectF(rect()), text_, settings_font(13, 750),
            to_qcolor(look_ == Look::Accent ? t.accent : t.muted_foreground), Qt::AlignHCenter);
}

QWidget* render_unavailable_action(const std::string& key, const QString& action_label, const QString& unsupported,
                                   QWidget* parent) {
  // The box belongs to `parent`; without one, the caller has to place or delete it.
  auto* box = new QWidget(parent);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(10);
  row->addWidget(new Pill(keyed_element_id("unsupported", key), unsupported, Pill::Look::Muted, box));
  // Drawn as the accent button at 55 %; pressing it does nothing.
  auto* button = new components::Button(keyed_element_id("unavailable", key), action_label, std::nullopt,
                                        components::ButtonVariant::Primary, box);
  // At least 116 wide; a narrow column cuts the label with "…".
  button->setMinimumSize(116, 34);
  button->setMaximumHeight(34);
  // No click handler is connected to this button, which is why pressing it has no effect although
  // it is not disabled.
  dim_control(button);
  row->addWidget(button);
  return box;
}

// Builds a temporary label for each text with the role, size and weight that render_about_fact
// uses, so the two must be changed together. Labels needing 70 and 104 px give 104; an empty list
// gives 88.
int about_fact_name_width(const QStringList& labels) {
  int width = 88;
  for (const QString& label : labels) width = std::max(width, ThemedLabel(label, TextRole::Muted, 13, 650).minimumSizeHint().width());
  return width;
}

QWidget* render_about_fact(const QString& label, const QString& text, QWidget* parent, int name_width) {
  auto* row = new QWidget(parent);
  framework::set_element_id(row, "about-fact");
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 13, 0, 13);
  layout->setSpacing(12);
  auto* name = new ThemedLabel(label, TextRole::Muted, 13, 650, row);
  // A fixed width lines the texts up from row to row, provided that each row is given the same
  // `name_width`.
  name->setFixedWidth(name_width);
  name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* body = new ThemedLabel(text, TextRole::Primary, 14, 400, row);
  body->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(name, 0, Qt::AlignTop);
  layout->addWidget(body, 1);
  // The 1 px top border.
  class Border : public QObject {
   public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Paint) {
        // The cast holds because the filter is installed on the row alone, which is a QWidget.
        auto* w = static_cast<QWidget*>(o);
        QPainter p(w);
        p.fillRect(QRectF(0, 0, w->width(), 1), to_qcolor(theme::current().border, 0.72f));
      }
      // Returning false lets the paint event, like all others, carry on to the row.
      return false;
    }
  };
  // As a child of the row, the filter is deleted with it.
  row->installEventFilter(new Border(row));
  return row;
}

// ---- About page -------------------------------------------------------------------

VersionPill::VersionPill(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  framework::set_element_id(this, "settings-version");
}

QSize VersionPill::sizeHint() const {
  const QSizeF s = pill_size(text_, settings_font(11, 700), 7, 1);
  // The added 2 px make room for the outline on both sides, on top of the padded text.
  return {int(s.width()) + 2, int(s.height()) + 2};
}

void VersionPill::paintEvent(QPaintEvent*) {
  const Theme t = theme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(to_qcolor(t.accent, 0.34f), 1));
  p.setBrush(to_qcolor(color::mix_hsla(t.surface, t.accent, 0.07f)));
  p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  draw_line(p, QRectF(rect()), text_, settings_font(11, 700), to_qcolor(t.accent), Qt::AlignHCenter);
}

LinkCard::LinkCard(const std::string& name, const QString& title, const QString& description, Icon icon,
                   std::string url, QWidget* parent)
    : Control(keyed_element_id("project", name), parent),
      name_(name),
      title_(title),
      description_(description),
      icon_(icon),
      url_(std::move(url)) {
  setMinimumHeight(76);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // open() yields an error text on failure, and that goes to stderr as a single line; the card
  // itself shows nothing.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (auto error = platform::url_opener().open(url_)) {
      std::string line = *error + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
  });
}

QRectF LinkCard::text_rect(double width) const {
  // 12 padding, 36 badge, 10 gap ... 10 gap, 16 icon, 12 padding.
  const double left = 12 + 36 + 10;
  // The height is left at 0, as callers use only the position and width. A card 300 px wide gives
  // x = 58 and 300 - 58 - 38 = 204 px of text; a very narrow one still gets 1 px.
  return {left, 12, std::max(1.0, width - left - 10 - 16 - 12), 0};
}

QSize LinkCard::sizeHint() const { return {300, heightForWidth(300)}; }

int LinkCard::heightForWidth(int width) const {
  const QRectF box = text_rect(width);
  const double title = QFontMetricsF(settings_font(14, 700)).height();
  const double body = draw_wrapped(nullptr, box, description_, settings_font(13), 1.4, {});
  // With a 17 px title, two description lines of 18.2 px give 12 + 17 + 2 + 36.4 + 12 = 79.4, so
  // 80. One line comes to 62 and is raised to 76.
  return std::max(76, int(std::ceil(12 + title + 2 + body + 12)));
}

void LinkCard::paintEvent(QPaintEvent*) {
  const Theme t = theme::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Hsla background = color::mix_hsla(t.surface, t.background, 0.88f);
  components::paint_box(p, QRectF(rect()), 8, to_qcolor(hovered() ? color::mix_hsla(background, t.hover_background, 0.6f) : background),
                        to_qcolor(t.border));
  const QRectF badge(12, (height() - 36) / 2.0, 36, 36);
  p.setPen(QPen(to_qcolor(t.border, 0.72f), 1));
  p.setBrush(to_qcolor(t.surface));
  p.drawEllipse(badge.adjusted(0.5, 0.5, -0.5, -0.5));
  components::paint_icon(p, icon_, QRectF(badge.x() + 6, badge.y() + 6, 24, 24),
                         to_qcolor(name_ == "issue" ? t.accent : t.foreground));
  const QRectF box = text_rect(width());
  const QFont title_font = settings_font(14, 700);
  const double title_h = QFontMetricsF(title_font).height();
  // Measured again at the actual width, so title and description can be centred as one block. At
  // height 76, with a 17 px title and an 18.2 px body, the block starts at 19.4; the top never
  // goes above the 12 px padding.
  const double body_h = draw_wrapped(nullptr, box, description_, settings_font(13), 1.4, {});
  const double top = std::max(12.0, (height() - title_h - 2 - body_h) / 2);
  draw_line(p, QRectF(box.x(), top, box.width(), title_h), title_, title_font, to_qcolor(t.foreground));
  draw_wrapped(&p, QRectF(box.x(), top + title_h + 2, box.width(), body_h), description_, settings_font(13), 1.4,
               to_qcolor(t.muted_foreground));
  components::paint_icon(p, Icon::ExternalLink, QRectF(width() - 12 - 16, (height() - 16) / 2.0, 16, 16),
                         to_qcolor(t.muted_foreground));
  // Drawn last, so the ring lies over the card's background and border.
  if (hasFocus()) framework::paint_focus_ring(p, QRectF(rect()), 8, to_qcolor(t.accent));
}

AppIcon::AppIcon(int size, QWidget* parent) : QWidget(parent) {
  setFixedSize(size, size);
  // If the file cannot be loaded or decoded, the pixmap stays null: the widget keeps its fixed
  // size and paints nothing.
  if (auto png = assets::EmbeddedFiles::load(assets::kAppIconPath)) {
    QImage image = QImage::fromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size()), "PNG");
    if (!image.isNull()) pixmap_ = QPixmap::fromImage(image);
  }
}

void AppIcon::paintEvent(QPaintEvent*) {
  if (pixmap_.isNull()) return;
  QPainter p(this);
  // The pixmap is stretched to the widget's square, so smooth filtering matters whenever the image
  // has another size.
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawPixmap(rect(), pixmap_);
}

}  // namespace kova::settings_window
