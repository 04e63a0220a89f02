/*
 * Measures how a frame's time and painted area divide among its parts. While measuring is on, the
 * application's notify() wraps widget paints and layout requests in a Scope, and scopes nest on
 * one shared stack so that a part is charged only for its own time. Paint regions gather in the
 * same Meter, and take() and take_painted() each read and reset their own half of the results.
 */
#include "framework/frame_parts.h"

#include <QEvent>
#include <QPaintEvent>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <vector>

#include "framework/element.h"

namespace kova::framework::frame_parts {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPartProperty = "kova-frame-part";

struct Open {
  Part part;
  Clock::time_point start;
  double inner_ms = 0;  // time of the scopes inside this one
};

// UI thread only, like the paints and layouts it measures.
struct Meter {
  bool enabled = false;
  Times times{};
  std::vector<Open> open;
  // Painted regions in their window's coordinates, by part; one window's at a time is all
  // a frame paints.
  std::array<QRegion, kPartCount> painted;
};

double area_of(const QRegion& region) {
  double area = 0;
  // The rectangles of a QRegion never overlap, so their areas can simply be added.
  for (const QRect& r : region) area += static_cast<double>(r.width()) * r.height();
  return area;
}

Meter& meter() {
  static Meter m;
  return m;
}

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

const char* part_name(Part part) {
  switch (part) {
    case Part::Layout: return "layout";
    case Part::Prepaint: return "prepaint";
    case Part::Views: return "views";
    case Part::Chrome: return "chrome";
    case Part::Overlays: return "overlays";
  }
  return "";
}

void set_enabled(bool enabled) {
  Meter& m = meter();
  // The open stack is left alone, since scopes already running still pop their entries when they
  // end.
  m.enabled = enabled;
  m.times = {};
  m.painted = {};
}

bool enabled() { return meter().enabled; }

Times take() {
  Meter& m = meter();
  Times out = m.times;
  m.times = {};
  return out;
}

Painted take_painted() {
  Meter& m = meter();
  Painted out;
  QRegion all;
  for (std::size_t i = 0; i < kPartCount; ++i) {
    out.parts[i] = area_of(m.painted[i]);
    all += m.painted[i];
    m.painted[i] = QRegion();
  }
  // Measured on the union, so pixels painted by two parts count once here but in both parts'
  // figures; the total can be less than their sum.
  out.total = area_of(all);
  return out;
}

void record_paint(const QWidget* widget, const QRegion& region) {
  Meter& m = meter();
  if (!m.enabled || !widget || region.isEmpty()) return;
  const QWidget* top = widget->window();
  const QPoint at = top == widget ? QPoint() : widget->mapTo(top, QPoint());
  // What the widget paints of it shows only inside the widget.
  m.painted[static_cast<std::size_t>(part_of(widget))] += region.intersected(widget->rect()).translated(at);
}

Scope::Scope(Part part) {
  Meter& m = meter();
  if (!m.enabled) return;
  // Remembers that this scope pushed an entry, so switching the meter midway cannot unbalance the
  // stack.
  active_ = true;
  m.open.push_back(Open{part, Clock::now(), 0});
}

Scope::~Scope() {
  if (!active_) return;
  Meter& m = meter();
  if (m.open.empty()) return;
  const Open done = m.open.back();
  m.open.pop_back();
  const double total = ms_between(done.start, Clock::now());
  m.times[static_cast<std::size_t>(done.part)] += std::max(0.0, total - done.inner_ms);
  // The enclosing scope is told the full time, nested scopes included: a 10 ms layout around a 4
  // ms paint keeps 6 ms for itself but reports 10 ms outward.
  if (!m.open.empty()) m.open.back().inner_ms += total;
}

void set_part(QWidget* widget, Part part) {
  if (widget) widget->setProperty(kPartProperty, static_cast<int>(part));
}

Part part_of(const QWidget* widget) {
  // The nearest marked widget wins, starting with the widget itself, so marking a container covers
  // its unmarked descendants.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant v = w->property(kPartProperty);
    if (v.isValid()) return static_cast<Part>(v.toInt());
  }
  return Part::Chrome;
}

TimedApplication::TimedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TimedApplication::notify(QObject* receiver, QEvent* event) {
  if (!meter().enabled || !receiver->isWidgetType()) return QApplication::notify(receiver, event);
  const auto type = event->type();
  if (type == QEvent::Paint) {
    auto* widget = static_cast<QWidget*>(receiver);
    // Recorded before the scope opens, which keeps this bookkeeping out of the part's paint time.
    record_paint(widget, static_cast<QPaintEvent*>(event)->region());
    Scope scope(part_of(widget));
    return QApplication::notify(receiver, event);
  }
  if (type == QEvent::LayoutRequest) {
    Scope scope(Part::Layout);
    return QApplication::notify(receiver, event);
  }
  return QApplication::notify(receiver, event);
}

ProfileCanvas::ProfileCanvas(QWidget* parent) : QWidget(parent) {
  set_element_id(this, "profile-canvas");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedHeight(0);
}

void ProfileCanvas::paintEvent(QPaintEvent*) {}

}  // namespace kova::framework::frame_parts
