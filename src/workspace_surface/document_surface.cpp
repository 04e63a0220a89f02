/*
 * Builds the widgets that occupy a window's document area: a centred placeholder with buttons, a
 * container that stretches its children and reports where it lies, and a thin line drawn over it.
 * The placeholder takes its wording through set_texts, which restyles the labels and then measures
 * the notice; a resize measures it again. The container sends resize and move events through
 * report, which passes on window coordinates only when they differ from the last ones.
 */
#include "workspace_surface/document_surface.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "framework/element.h"
#include "framework/phrases.h"
#include "themes/color.h"
#include "themes/transition.h"
#include "components/icons.h"
#include "components/widgets.h"

namespace kova::workspace_surface {

namespace {

// The empty state's notice wraps at this width.
constexpr int kNoticeMaxWidth = 560;

QString css(const Hsla& c, float opacity = 1) {
  QColor q = color::to_qcolor(c);
  q.setAlphaF(q.alphaF() * std::clamp(opacity, 0.0f, 1.0f));
  return QString("rgba(%1,%2,%3,%4)").arg(q.red()).arg(q.green()).arg(q.blue()).arg(q.alphaF());
}

// The icon box above the empty state's title.
class IconBox : public QWidget {
 public:
  explicit IconBox(QWidget* parent) : QWidget(parent) { setFixedSize(44, 44); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme theme = theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color::to_qcolor(theme.hover_background));
    p.drawRoundedRect(rect(), 10, 10);
    // A 20 px icon at offset 12 is centred in the 44 px box: 12 + 20 + 12.
    components::paint_icon(p, components::Icon::FileText, QRectF(12, 12, 20, 20),
                               color::to_qcolor(theme.accent_strong));
  }
};

}  // namespace

// ---- empty state ----

EmptyState::EmptyState(QWidget* parent) : QWidget(parent) {
  framework::set_element_id(this, "empty-state");
  auto* column = new QVBoxLayout(this);
  column->setSpacing(10);
  // This stretch and the equal one at the end share the spare height, which centres the column
  // vertically.
  column->addStretch(1);
  auto* icon = new IconBox(this);
  column->addWidget(icon, 0, Qt::AlignHCenter);
  title_ = new QLabel(this);
  framework::set_element_id(title_, "empty-title");
  column->addWidget(title_, 0, Qt::AlignHCenter);
  description_ = new QLabel(this);
  framework::set_element_id(description_, "empty-description");
  column->addWidget(description_, 0, Qt::AlignHCenter);
  notice_ = new QLabel(this);
  framework::set_element_id(notice_, "empty-notice");
  notice_->setMaximumWidth(kNoticeMaxWidth);
  notice_->setWordWrap(true);
  notice_->setAlignment(Qt::AlignCenter);
  notice_->hide();
  column->addWidget(notice_, 0, Qt::AlignHCenter);
  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(8);
  buttons->setContentsMargins(0, 8, 0, 0);
  using components::Button;
  using components::ButtonVariant;
  using components::Icon;
  new_ = new Button("empty-new", QString(), Icon::SquarePen, ButtonVariant::Primary, this);
  open_ = new Button("empty-open", QString(), Icon::FileText, ButtonVariant::Secondary, this);
  folder_ = new Button("empty-folder", QString(), Icon::FolderOpen, ButtonVariant::Secondary, this);
  for (auto* b : {new_, open_, folder_}) buttons->addWidget(b);
  column->addLayout(buttons);
  // Must follow addLayout: the alignment is set on an item the column already holds.
  column->setAlignment(buttons, Qt::AlignHCenter);
  column->addStretch(1);
  // The handler is looked up at click time, so it may be set after construction; an empty one
  // makes the click do nothing.
  connect(new_, &QAbstractButton::clicked, this, [this] {
    if (handlers_.new_file) handlers_.new_file();
  });
  connect(open_, &QAbstractButton::clicked, this, [this] {
    if (handlers_.open_file) handlers_.open_file();
  });
  connect(folder_, &QAbstractButton::clicked, this, [this] {
    if (handlers_.open_folder) handlers_.open_folder();
  });
}

void EmptyState::set_texts(const EmptyStateTexts& texts) {
  if (texts == texts_) return;
  texts_ = texts;
  const Theme theme = theme::current();
  title_->setText(texts.title);
  title_->setStyleSheet(
      QString("font-size: 17px; font-weight: 700; color: %1;").arg(css(theme.heading, texts.title_opacity)));
  description_->setText(texts.description);
  description_->setStyleSheet(QString("font-size: 13px; color: %1;").arg(css(theme.muted_foreground)));
  notice_->setVisible(texts.notice.has_value());
  framework::set_wrapped_text(notice_, texts.notice.value_or(QString()));
  notice_->setStyleSheet(QString("font-size: 13px; color: %1;").arg(css(theme.foreground)));
  new_->setText(texts.new_file);
  open_->setText(texts.open_file);
  folder_->setText(texts.open_folder);
  for (auto* b : {new_, open_, folder_}) b->updateGeometry();
  // Comes last because the measurement depends on the notice's visibility, text and font set
  // above.
  fit_notice();
}

void EmptyState::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fit_notice();
}

void EmptyState::fit_notice() {
  // Asks whether the notice itself is hidden, so it can be measured before this widget is shown.
  if (!notice_->isVisibleTo(this)) return;
  notice_->ensurePolished();  // the style sheet's font decides the line height
  const QMargins m = layout()->contentsMargins();
  const int room = width() - m.left() - m.right();
  // With no room yet, the full 560 is used. At room 378, a text 900 px long wraps at 378, while
  // one of 200 px gets 201 and stays on one line.
  const int wrap = std::min(kNoticeMaxWidth, room > 0 ? room : kNoticeMaxWidth);
  const int natural = notice_->fontMetrics().horizontalAdvance(notice_->text()) + 1;
  const int w = std::min(wrap, natural);
  // A label's height for a width is at least its minimum height: the last fit's must go first.
  notice_->setMinimumSize(0, 0);
  notice_->setFixedSize(w, notice_->heightForWidth(w));
}

// ---- document body ----

DocumentBody::DocumentBody(QWidget* parent) : QWidget(parent) { framework::set_element_id(this, "document-body"); }

void DocumentBody::resizeEvent(QResizeEvent*) {
  for (QObject* child : children()) {
    // Child windows such as dialogs keep their own geometry.
    if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) w->setGeometry(rect());
  }
  report();
}

void DocumentBody::moveEvent(QMoveEvent*) { report(); }

void DocumentBody::report() {
  // Returns before remembering anything, so a callback set later still gets the current bounds at
  // the next event.
  if (!on_bounds_) return;
  const QRect bounds(mapTo(window(), QPoint(0, 0)), size());
  if (reported_ == bounds) return;  // steady bounds cost nothing
  // Stored before the call, so a callback that leads back here with the same bounds stops at the
  // check above.
  reported_ = bounds;
  on_bounds_(bounds);
}

// ---- split guide ----

SplitGuide::SplitGuide(double at, QWidget* parent) : QWidget(parent), at_(at) {
  framework::set_element_id(this, "split-guide-line");
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Rounds down to a whole pixel row: height 601 at 0.5 gives y 300. Shares from 0 to just under 1
// stay inside the widget.
QRectF SplitGuide::line() const { return QRectF(0, std::floor(height() * at_), width(), 1); }

void SplitGuide::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Alpha 0xb8 is 184 of 255, about 72%, so what lies beneath shows through.
  p.fillRect(line(), QColor(0xef, 0x44, 0x44, 0xb8));
}

}  // namespace kova::workspace_surface
