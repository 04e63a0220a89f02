#include "framework/overlay.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "framework/window.h"

namespace kova::framework {

namespace {
// Windows that are not framework Windows keep their overlays in a child object.
class OverlayHolder : public QObject {
 public:
  explicit OverlayHolder(QWidget* window) : QObject(window), overlays(window) {
    setObjectName("kova-overlays");
  }
  Overlays overlays;
};
}  // namespace

Overlays& overlays_of(QWidget* widget) {
  QWidget* window = widget->window();
  if (auto* w = qobject_cast<Window*>(window)) return w->overlays();
  for (QObject* child : window->children()) {
    if (auto* h = dynamic_cast<OverlayHolder*>(child)) return h->overlays;
  }
  return (new OverlayHolder(window))->overlays;
}

void Overlays::add(QWidget* overlay, OverlayLayer layer) {
  remove(overlay);
  overlay->setParent(window_);
  entries_.push_back(Entry{overlay, layer});
  restack();
}

void Overlays::remove(QWidget* overlay) {
  std::erase_if(entries_, [&](const Entry& e) { return !e.widget || e.widget == overlay; });
}

std::vector<QWidget*> Overlays::stacked() const {
  std::vector<QWidget*> out;
  for (const auto& e : entries_) {
    if (e.widget) out.push_back(e.widget);
  }
  return out;
}

void Overlays::restack() {
  std::erase_if(entries_, [](const Entry& e) { return !e.widget; });
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.layer < b.layer; });
  for (auto& e : entries_) e.widget->raise();  // bottom first, so the last ends on top
}

Popover::Popover(QWidget* window, QWidget* anchor) : QWidget(window->window()), anchor_(anchor) {
  setObjectName("popover");
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  hide();
}

Popover::~Popover() { qApp->removeEventFilter(this); }

void Popover::set_content(QWidget* content) { layout()->addWidget(content); }

void Popover::open() {
  overlays_of(parentWidget()).add(this, OverlayLayer::Popover);
  adjustSize();
  place();
  show();
  qApp->installEventFilter(this);
}

void Popover::place() {
  QWidget* window = parentWidget();
  if (!anchor_) return;
  const QRect a(anchor_->mapTo(window, QPoint(0, 0)), anchor_->size());
  QPoint at(a.left(), a.bottom() + 1);
  if (at.y() + height() > window->height() && a.top() - height() >= 0) at.setY(a.top() - height());
  at.setX(std::clamp(at.x(), 0, std::max(0, window->width() - width())));
  move(at);
}

void Popover::close_popover() {
  if (closing_) return;
  closing_ = true;
  qApp->removeEventFilter(this);
  hide();
  overlays_of(parentWidget()).remove(this);
  if (closed_) {
    auto fn = std::move(closed_);
    fn();
  }
  deleteLater();
}

bool Popover::eventFilter(QObject* watched, QEvent* event) {
  if (closing_ || !watched->isWidgetType()) return false;
  auto* w = static_cast<QWidget*>(watched);
  if (w->window() != window()) return false;
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    close_popover();
    return true;
  }
  if (event->type() == QEvent::MouseButtonPress) {
    const QPoint global = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    if (!rect().contains(mapFromGlobal(global))) {
      close_popover();
      return swallow_outside_press_;
    }
  }
  return false;
}

}  // namespace kova::framework
