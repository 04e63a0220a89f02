// Where a frame's time goes, for the frame profile: the time spent in each part (layout,
// prepaint, the views' paint, the chrome's, the overlays') since the last take(), measured by
// nested scopes on the UI thread. A scope's time leaves out the scopes inside it, so the parts
// add up to at most the time measured.
//
//   frame_parts::set_enabled(true);
//   { frame_parts::Scope s(frame_parts::Part::Layout); lay_out(); }
//   auto parts = frame_parts::take();           // ms per part since the last take
//
// TimedApplication times every paint event by the part its widget is tagged with
// (set_part on it or an ancestor; the chrome when none is) and every layout request, and
// records the region each paint covers: take_painted() gives the area of the window that
// was painted since the last call, by part, each pixel counted once however many widgets
// stacked over it painted it.
#pragma once

#include <QApplication>
#include <QRegion>
#include <QWidget>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>


namespace kova::framework::frame_parts {

enum class Part : std::uint8_t { Layout = 0, Prepaint = 1, Views = 2, Chrome = 3, Overlays = 4 };
inline constexpr std::size_t kPartCount = 5;
// "layout", "prepaint", "views", "chrome", "overlays".
const char* part_name(Part part);

using Times = std::array<double, kPartCount>;  // ms

// Off by default: scopes cost one branch then.
void set_enabled(bool enabled);
bool enabled();

// The time each part took since the last call (or since it was enabled); starts again at zero.
Times take();

// The window area painted since the last take_painted(), in logical pixels: by part and in all.
struct Painted {
  std::array<double, kPartCount> parts{};
  double total = 0;
};
Painted take_painted();
// Records a paint of `region` (in the widget's coordinates) by `widget`; TimedApplication
// calls it for every paint event while enabled.
void record_paint(const QWidget* widget, const QRegion& region);

class Scope {
 public:
  explicit Scope(Part part);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  bool active_ = false;
};

// Tags a widget, with every widget inside it, as drawing the given part.
void set_part(QWidget* widget, Part part);
// The part a widget's paint counts to: its own tag, its nearest tagged ancestor's, else Chrome.
Part part_of(const QWidget* widget);

// The last child of a window's root: an empty row that marks where the frame ends.
class ProfileCanvas : public QWidget {
  Q_OBJECT

 public:
  explicit ProfileCanvas(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The application object that times paint events and layout requests while enabled.
class TimedApplication : public QApplication {
 public:
  TimedApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace kova::framework::frame_parts
