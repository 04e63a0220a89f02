#include "framework/window.h"

#include <QApplication>
#include <QBackingStore>
#include <QCursor>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <utility>
#include <cmath>
#include <sys/mman.h>
#include <unistd.h>

#include "framework/app.h"
#include "framework/task.h"
#include "platform/compositor.h"
#include "platform/window_ops.h"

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

std::uint8_t resize_edges_at(QPoint at, QSize size) {
  const int x = at.x(), y = at.y(), w = size.width(), h = size.height();
  if (x < 0 || y < 0 || x >= w || y >= h) return 0;
  const bool left = x < kEdgeResizeBand, right = x >= w - kEdgeResizeBand;
  const bool top = y < kTopResizeBand, bottom = y >= h - kEdgeResizeBand;
  if (!left && !right && !top && !bottom) return 0;
  // Within a corner's reach along an edge's band the press takes both edges.
  const bool near_left = x < kCornerResizeReach, near_right = x >= w - kCornerResizeReach;
  const bool near_top = y < kCornerResizeReach, near_bottom = y >= h - kCornerResizeReach;
  std::uint8_t edges = 0;
  if (top || ((left || right) && near_top)) edges |= platform::EdgeTop;
  else if (bottom || ((left || right) && near_bottom)) edges |= platform::EdgeBottom;
  if (left || ((top || bottom) && near_left)) edges |= platform::EdgeLeft;
  else if (right || ((top || bottom) && near_right)) edges |= platform::EdgeRight;
  return edges;
}

QRect fit_into_work_area(QRect bounds, QRect work_area) {
  if (work_area.isEmpty()) return bounds;
  const int x = std::clamp(bounds.x(), work_area.left(), std::max(work_area.left(), work_area.right() + 1 - bounds.width()));
  const int y = std::clamp(bounds.y(), work_area.top(), std::max(work_area.top(), work_area.bottom() + 1 - bounds.height()));
  bounds.moveTo(x, y);
  return bounds;
}

QRect work_area_at(QPoint point) {
  QScreen* screen = QGuiApplication::screenAt(point);
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

QRect cascaded_from(const QWidget& opener, QSize size, int step) {
  const QRect from = opener.geometry();
  QScreen* screen = opener.screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect();
  QRect wanted(from.topLeft() + QPoint(step, step), size);
  // A cascade that runs off the area's lower right starts again from its top left.
  if (!area.isEmpty() && (wanted.right() > area.right() || wanted.bottom() > area.bottom()) &&
      size.width() <= area.width() && size.height() <= area.height()) {
    if (wanted.right() > area.right()) wanted.moveLeft(area.left());
    if (wanted.bottom() > area.bottom()) wanted.moveTop(area.top());
  }
  return fit_into_work_area(wanted, area);
}

std::uint8_t resize_edges_at(QPoint at, QSize size, int inset) {
  if (inset <= 0) return resize_edges_at(at, size);
  if (at.x() < 0 || at.y() < 0 || at.x() >= size.width() || at.y() >= size.height()) return 0;
  const QRect frame(inset, inset, size.width() - 2 * inset, size.height() - 2 * inset);
  if (frame.isEmpty()) return 0;
  const QPoint inside(std::clamp(at.x(), frame.left(), frame.right()), std::clamp(at.y(), frame.top(), frame.bottom()));
  return resize_edges_at(inside - frame.topLeft(), frame.size());
}

namespace {
// One side of a custom-chrome window's 1 px outline, above the content and blind to the mouse.
class EdgeLine : public QWidget {
 public:
  explicit EdgeLine(QWidget* parent) : QWidget(parent) {
    setObjectName("window-edge");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
  }
  QColor color;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), color);
  }
};

Qt::CursorShape resize_cursor(std::uint8_t edges) {
  const bool h = edges & (platform::EdgeLeft | platform::EdgeRight);
  const bool v = edges & (platform::EdgeTop | platform::EdgeBottom);
  if (h && v) {
    const bool main_diagonal = ((edges & platform::EdgeLeft) && (edges & platform::EdgeTop)) ||
                               ((edges & platform::EdgeRight) && (edges & platform::EdgeBottom));
    return main_diagonal ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
  }
  return h ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}
}  // namespace

Window::Window(const WindowOptions& options)
    : custom_chrome_(options.custom_chrome), maximizable_(options.maximizable) {
  setAttribute(Qt::WA_DeleteOnClose);
  if (custom_chrome_) setWindowFlag(Qt::FramelessWindowHint);
  if (!maximizable_) setWindowFlag(Qt::WindowMaximizeButtonHint, false);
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
  if (custom_chrome_) {
    // The margin needs an alpha channel from the start: a native window keeps its visual. With
    // no compositor there is no margin to show, and an opaque window skips clearing the whole
    // backing store to transparent before each paint.
    opaque_ = platform::window_ops().kind() == platform::WindowKind::Xcb && !platform::compositor_active();
    if (QGuiApplication::platformName() == "xcb" && !opaque_) setAttribute(Qt::WA_TranslucentBackground);
    for (int i = 0; i < 4; ++i) {
      auto* edge = new EdgeLine(this);
      edge->color = edge_border_;
      edges_.push_back(edge);
    }
    place_edges();
    platform::watch_compositor(this, [this] { update_edge(); });
  }
}

void Window::set_edge_colors(const QColor& border, const QColor& shadow1, const QColor& shadow2) {
  if (border == edge_border_ && shadow1 == edge_shadow1_ && shadow2 == edge_shadow2_) return;
  edge_border_ = border;
  edge_shadow1_ = shadow1;
  edge_shadow2_ = shadow2;
  for (auto& edge : edges_) {
    if (auto* line = static_cast<EdgeLine*>(edge.data())) {
      line->color = border;
      line->update();
    }
  }
  if (client_inset_ > 0) update();
}

void Window::update_edge() {
  if (!custom_chrome_ || !windowHandle()) return;
  // A window made opaque keeps no margin when a compositor starts later: it has no alpha to fade.
  const bool margin = platform::window_ops().kind() == platform::WindowKind::Xcb && !opaque_ &&
                      platform::compositor_active() && !is_maximized() && !is_full_screen();
  const int inset = margin ? kShadowMargin : 0;
  if (inset != client_inset_) {
    client_inset_ = inset;
    layout()->setContentsMargins(inset, inset, inset, inset);
    platform::set_frame_extents(windowHandle(), inset);
    overlays_.window_resized();
  }
  place_edges();
  update();
}

void Window::place_edges() {
  if (edges_.size() != 4) return;
  const int i = static_cast<int>(client_inset_);
  const QRect f = rect().adjusted(i, i, -i, -i);
  const QRect sides[4] = {QRect(f.left(), f.top(), f.width(), 1), QRect(f.left(), f.bottom(), f.width(), 1),
                          QRect(f.left(), f.top(), 1, f.height()), QRect(f.right(), f.top(), 1, f.height())};
  for (int n = 0; n < 4; ++n) {
    if (!edges_[n]) continue;
    edges_[n]->setGeometry(sides[n]);
    edges_[n]->show();
    edges_[n]->raise();
  }
}

QWidget* Window::blocking_dialog() const {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || modal == this || !modal->isVisible()) return nullptr;
  for (QWidget* w = modal->parentWidget(); w; w = w->parentWidget()) {
    if (w == this) return modal;
  }
  return nullptr;
}

void Window::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange) update_edge();
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && blocking_dialog()) {
    // A click on a window that a chooser of its own blocks: the chooser comes forward with the
    // keyboard instead of the window taking keys it would drop. After this event, so that the
    // window manager's activation of this window has ended.
    QTimer::singleShot(0, this, [this] {
      if (QWidget* dialog = blocking_dialog(); dialog && isActiveWindow()) {
        dialog->raise();
        dialog->activateWindow();
      }
    });
  }
}

void Window::paintEvent(QPaintEvent* event) {
  if (!custom_chrome_) {
    QWidget::paintEvent(event);
    return;
  }
  QPainter p(this);
  const int inset = static_cast<int>(client_inset_);
  const QRect frame = rect().adjusted(inset, inset, -inset, -inset);
  if (testAttribute(Qt::WA_TranslucentBackground)) {
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.fillRect(frame, palette().window());
  }
  // The margin: the tight shadow colour over the wide one, each fading out over its reach.
  for (int d = 0; d < inset; ++d) {
    const double f1 = std::pow(std::max(0.0, 1 - (d + 0.5) / 4.0), 2);
    const double f2 = std::pow(std::max(0.0, 1 - (d + 0.5) / inset), 2);
    const double a1 = edge_shadow1_.alphaF() * f1, a2 = edge_shadow2_.alphaF() * f2;
    const double t = a2 * (1 - a1), alpha = a1 + t;
    if (alpha <= 0) continue;
    auto mix = [&](double c1, double c2) { return (c1 * a1 + c2 * t) / alpha; };
    QColor ring = QColor::fromRgbF(mix(edge_shadow1_.redF(), edge_shadow2_.redF()),
                                   mix(edge_shadow1_.greenF(), edge_shadow2_.greenF()),
                                   mix(edge_shadow1_.blueF(), edge_shadow2_.blueF()), alpha);
    QPainterPath path;
    path.addRect(QRectF(frame).adjusted(-d - 1, -d - 1, d + 1, d + 1));
    path.addRect(QRectF(frame).adjusted(-d, -d, d, d));
    p.fillPath(path, ring);
  }
}

void Window::set_root_view(QWidget* view) {
  if (root_) root_->deleteLater();
  root_ = view;
  view->setParent(this);
  layout()->addWidget(view);
  place_edges();
}

void Window::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Overlays float above the layout; keep them on top as the content relayouts.
  overlays_.window_resized();
  place_edges();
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
  if (event->type() == QEvent::UpdateRequest && (painted_watch_ || !before_frame_.empty())) {
    QPointer<Window> self(this);
    if (painting_watch_) {
      auto before = painting_watch_;
      before();
    }
    // Work that says what to repaint in this frame.
    for (auto pending = std::exchange(before_frame_, {}); auto& [owner, work] : pending) {
      if (owner) work();
      if (!self) return true;
    }
    const bool handled = QWidget::event(event);
    if (self && painted_watch_) {
      auto watch = painted_watch_;
      watch();
    }
    return handled;
  }
  return QWidget::event(event);
}

void Window::before_next_frame(QObject* owner, std::function<void()> work) {
  if (before_frame_.empty()) QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
  before_frame_.emplace_back(owner, std::move(work));
}

void Window::after_first_frame(std::function<void()> work) {
  if (first_frame_shown_) {
    QTimer::singleShot(0, this, std::move(work));
    return;
  }
  after_first_frame_.push_back(std::move(work));
}

void Window::set_frame_watch(std::function<void()> input, std::function<void()> painted, std::function<void()> key,
                             std::function<void()> painting) {
  const bool was = static_cast<bool>(input_watch_);
  input_watch_ = std::move(input);
  painted_watch_ = std::move(painted);
  key_watch_ = std::move(key);
  painting_watch_ = std::move(painting);
  if (!qApp) return;
  if (input_watch_ && !was) qApp->installEventFilter(this);
  if (!input_watch_ && was) qApp->removeEventFilter(this);
}

bool Window::eventFilter(QObject* watched, QEvent* event) {
  if (watched == windowHandle() && event->type() == QEvent::Expose && !first_frame_shown_ &&
      windowHandle()->isExposed()) {
    // The expose paints and flushes the frame before the loop takes the next event.
    first_frame_shown_ = true;
    for (auto& work : std::exchange(after_first_frame_, {})) QTimer::singleShot(0, this, std::move(work));
  }
  if (watched == windowHandle() && frame_event(event)) return true;
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::InputMethod:
      if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() == this && input_watch_) {
        auto watch = input_watch_;
        watch();
        if (event->type() == QEvent::KeyPress && key_watch_) {
          const auto* key = static_cast<QKeyEvent*>(event);
          if (key != last_key_event_ || key->timestamp() != last_key_time_) {
            last_key_event_ = key;
            last_key_time_ = key->timestamp();
            auto on_key = key_watch_;
            on_key();
          }
        }
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void Window::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!frame_filter_installed_ && windowHandle()) {
    windowHandle()->installEventFilter(this);
    frame_filter_installed_ = true;
  }
  if (custom_chrome_) {
    // The native window exists now: its frame extents can be set.
    const double before = client_inset_;
    update_edge();
    if (client_inset_ == before && client_inset_ > 0) platform::set_frame_extents(windowHandle(), int(client_inset_));
  }
  // Before the window is mapped, so the window manager offers no maximise action from the start.
  if (!maximizable_) platform::set_maximize_allowed(windowHandle(), false);
}

bool Window::is_maximized() const { return platform::window_ops().is_maximized(windowHandle()); }
bool Window::is_full_screen() const { return platform::window_ops().is_full_screen(windowHandle()); }
bool Window::resize_zones_active() const { return custom_chrome_ && !is_maximized() && !is_full_screen(); }
void Window::minimize() { platform::window_ops().minimize(windowHandle()); }
void Window::toggle_maximize() {
  // A window that may not be maximised only ever restores (a window manager's key may have
  // maximised it).
  if (!maximizable_ && !is_maximized()) return;
  platform::window_ops().toggle_maximize(windowHandle());
}

void Window::start_move(std::optional<QPoint> press) {
  // The window manager measures from the pointer as it is now (Qt sends no press position).
  if (!platform::window_ops().start_move(windowHandle())) follow_pointer(0, press);
}

void Window::start_resize(std::uint8_t edges) {
  if (edges == 0) return;
  if (!platform::window_ops().start_resize(windowHandle(), edges)) follow_pointer(edges);
}

void Window::follow_pointer(std::uint8_t edges, std::optional<QPoint> press) {
  if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) return;
  follow_ = Follow{edges, press.value_or(QCursor::pos()), geometry()};
  if (press && edges == 0) move(follow_->start_geometry.topLeft() + (QCursor::pos() - *press));
}

bool Window::frame_event(QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::MouseMove && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
      type != QEvent::MouseButtonDblClick && type != QEvent::Leave) {
    return false;
  }
  if (type == QEvent::Leave) {
    if (zone_cursor_ && windowHandle()) windowHandle()->unsetCursor();
    zone_cursor_ = false;
    return false;
  }
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (follow_) {
    const bool release = type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton;
    if ((type == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton)) || release) {
      const QPoint d = mouse->globalPosition().toPoint() - follow_->start_pointer;
      QRect g = follow_->start_geometry;
      if (follow_->edges == 0) {
        move(g.topLeft() + d);
      } else {
        const QSize min = minimumSize();
        if (follow_->edges & platform::EdgeLeft) g.setLeft(std::min(g.left() + d.x(), g.right() - min.width() + 1));
        if (follow_->edges & platform::EdgeRight) g.setRight(std::max(g.right() + d.x(), g.left() + min.width() - 1));
        if (follow_->edges & platform::EdgeTop) g.setTop(std::min(g.top() + d.y(), g.bottom() - min.height() + 1));
        if (follow_->edges & platform::EdgeBottom) g.setBottom(std::max(g.bottom() + d.y(), g.top() + min.height() - 1));
        setGeometry(g);
      }
      // The release lands where the pointer let go: the last motion may have been merged into it.
      // The press of a move went to the drag area, which gets its release too.
      if (release) {
        const bool move_ended = follow_->edges == 0;
        follow_.reset();
        return !move_ended;
      }
      return true;
    }
    if (type == QEvent::MouseButtonRelease || !(mouse->buttons() & Qt::LeftButton)) {
      follow_.reset();
      return type == QEvent::MouseButtonRelease || type == QEvent::MouseMove;
    }
    return true;
  }
  if (!resize_zones_active()) {
    if (zone_cursor_ && windowHandle()) windowHandle()->unsetCursor();
    zone_cursor_ = false;
    return false;
  }
  const std::uint8_t edges = resize_edges_at(mouse->position().toPoint(), size(), static_cast<int>(client_inset_));
  if (type == QEvent::MouseMove && mouse->buttons() == Qt::NoButton) {
    if (edges) {
      windowHandle()->setCursor(resize_cursor(edges));
      zone_cursor_ = true;
      return true;
    }
    if (zone_cursor_) {
      // Back over the content: the cursor of the widget under the pointer again.
      QWidget* under = childAt(mouse->position().toPoint());
      windowHandle()->setCursor(under ? under->cursor() : cursor());
      zone_cursor_ = false;
    }
    return false;
  }
  if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && edges &&
      mouse->button() == Qt::LeftButton) {
    start_resize(edges);
    return true;
  }
  return false;
}

namespace {

// The backing store of a new window (not maximised: the window manager sizes that one later)
// is sized before its first expose, and its pages are faulted in on the pool while the window
// is built and mapped: the first paint wrote every page of a fresh shared-memory image (about a
// thousand faults for a 1280x820 window). The pixels are untouched; a kernel without the advice
// just skips it.
void populate_backing_store(Window& w) {
#ifdef MADV_POPULATE_WRITE
  if (QGuiApplication::platformName() != "xcb") return;
  QBackingStore* store = w.backingStore();
  if (!store || w.size().isEmpty()) return;
  if (store->size() != w.size()) store->resize(w.size());
  QPaintDevice* device = store->paintDevice();
  if (!device || device->devType() != QInternal::Image) return;
  const auto* image = static_cast<const QImage*>(device);
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(image->constBits()) & ~(page - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(image->constBits()) + static_cast<std::uintptr_t>(image->sizeInBytes());
  if (end <= begin) return;
  // On the pool, in steps: the advice holds the address space's lock for reading while it
  // runs, and a step lets the UI thread's own mappings in between. A range unmapped meanwhile
  // (the window gone) only makes the call fail.
  blocking_executor().post([begin, end] {
    constexpr std::uintptr_t kStep = 256 * 1024;
    for (std::uintptr_t at = begin; at < end; at += kStep) {
      if (madvise(reinterpret_cast<void*>(at), std::min(kStep, end - at), MADV_POPULATE_WRITE) != 0) return;
    }
  });
#else
  (void)w;
#endif
}

}  // namespace

Window* open_window(const WindowOptions& options, const std::function<QWidget*(Window&)>& build_root) {
  auto* w = new Window(options);
  // On X11 the native window (unmapped) and its backing store are made before the content:
  // the display server makes the window, its shared image and its window-sized pixmap (a few
  // milliseconds for a fresh server) while the content is built, instead of while the first
  // frame waits for them. Nothing shows before show().
  if (!options.maximized && QGuiApplication::platformName() == "xcb") {
    (void)w->winId();
    populate_backing_store(*w);
  }
  if (build_root) {
    if (QWidget* root = build_root(*w)) w->set_root_view(root);
  }
  if (options.maximized) w->showMaximized();
  else w->show();
  return w;
}

std::vector<Window*> windows() {
  auto& reg = registry();
  std::erase_if(reg, [](const QPointer<Window>& w) { return w.isNull(); });
  std::vector<Window*> out;
  for (auto& w : reg) out.push_back(w);
  return out;
}

void redraw_all_windows() {
  for (auto* w : windows()) {
    w->update();
    if (QWidget* root = w->root_view()) {
      root->update();
      for (QWidget* child : root->findChildren<QWidget*>()) child->update();
    }
  }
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
