#include "framework/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "framework/app.h"
#include "framework/task.h"

namespace kova::framework {

namespace {
std::vector<QPointer<Window>>& registry() {
  static std::vector<QPointer<Window>> list;
  return list;
}

std::function<void(Window&)>& close_observer() {
  static std::function<void(Window&)> observer;
  return observer;
}
}  // namespace

Window::Window(const WindowOptions& options) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(options.title);
  setMinimumSize(options.minimum_size);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  QScreen* screen = options.screen ? options.screen : QGuiApplication::primaryScreen();
  if (options.bounds) {
    setGeometry(*options.bounds);
  } else {
    QSize size = options.size.expandedTo(options.minimum_size);
    resize(size);
    if (screen) {
      QRect avail = screen->availableGeometry();
      move(avail.center() - QPoint(size.width() / 2, size.height() / 2));
    }
  }
  registry().push_back(QPointer<Window>(this));
}

void Window::set_root_view(QWidget* view) {
  if (root_) root_->deleteLater();
  root_ = view;
  view->setParent(this);
  layout()->addWidget(view);
}

void Window::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Overlays float above the layout; keep them on top as the content relayouts.
  overlays_.window_resized();
}

void Window::set_close_observer(std::function<void(Window&)> observer) { close_observer() = std::move(observer); }

void Window::closeEvent(QCloseEvent* event) {
  QPointer<Window> self(this);
  if (close_handler_) {
    auto handler = close_handler_;  // copy: the handler may replace itself
    if (handler()) {
      event->accept();
    } else {
      event->ignore();
    }
  } else {
    QWidget::closeEvent(event);
  }
  if (self && close_observer()) close_observer()(*self);
}

bool Window::event(QEvent* event) {
  if (event->type() == QEvent::WindowActivate && activated_) {
    auto handler = activated_;
    handler();
  }
  // An update request is where the window's dirty widgets get painted and flushed.
  if (event->type() == QEvent::UpdateRequest && painted_watch_) {
    QPointer<Window> self(this);
    const bool handled = QWidget::event(event);
    if (self && painted_watch_) {
      auto watch = painted_watch_;
      watch();
    }
    return handled;
  }
  return QWidget::event(event);
}

void Window::set_frame_watch(std::function<void()> input, std::function<void()> painted) {
  const bool was = static_cast<bool>(input_watch_);
  input_watch_ = std::move(input);
  painted_watch_ = std::move(painted);
  if (!qApp) return;
  if (input_watch_ && !was) qApp->installEventFilter(this);
  if (!input_watch_ && was) qApp->removeEventFilter(this);
}

bool Window::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::InputMethod:
      if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() == this && input_watch_) {
        auto watch = input_watch_;
        watch();
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

Window* open_window(const WindowOptions& options, const std::function<QWidget*(Window&)>& build_root) {
  auto* w = new Window(options);
  if (build_root) {
    if (QWidget* root = build_root(*w)) w->set_root_view(root);
  }
  if (options.maximized) {
    w->showMaximized();
  } else {
    w->show();
  }
  return w;
}

std::vector<Window*> windows() {
  auto& reg = registry();
  std::erase_if(reg, [](const QPointer<Window>& w) { return w.isNull(); });
  std::vector<Window*> out;
  for (auto& w : reg) out.push_back(w);
  return out;
}

Window* active_window() { return qobject_cast<Window*>(QApplication::activeWindow()); }

void request_animation_frame(QWidget* widget, std::function<void()> frame) {
  if (!widget) return;
  QPointer<QWidget> target = widget;
  auto run = [target, frame = std::move(frame)](double) {
    if (!target) return;
    if (frame) frame();
    else target->update();
  };
  if (auto* w = qobject_cast<Window*>(widget->window())) {
    w->animator().start(Millis(1), std::move(run));
    return;
  }
  foreground_executor().post_after(Animator::kFrame, [run] { run(1.0); });
}

}  // namespace kova::framework
