// The floor under the window's frame cost: a bare QWidget of the same size that paints one line
// of text, typed into like the real window and measured by the same frame profile
// (KOVA_FRAME_PROFILE names its report).
//
//   bench_bare_frame WIDTH HEIGHT
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

#include <cstdlib>
#include <mutex>

#include "app/frame_profile.h"
#include "framework/frame_parts.h"

namespace {

class BareWidget : public QWidget {
 public:
  BareWidget() { setWindowTitle("bare-frame"); }

 protected:
  bool event(QEvent* event) override {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::UpdateRequest) {
      kova::frame_profile::end_frame();
      // After the sample: the bench reads the report whenever the typing ends.
      auto& state = kova::frame_profile::state();
      if (state.enabled) {
        std::lock_guard lock(state.mutex);
        kova::frame_profile::write_profile(state);
      }
    }
    return handled;
  }
  void keyPressEvent(QKeyEvent* event) override {
    kova::frame_profile::mark_render_start();
    kova::frame_profile::mark_input();
    kova::frame_profile::mark_key();
    line_ += event->text();
    if (line_.size() > 80) line_ = line_.right(40);
    update();
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(Qt::black);
    p.drawText(QPointF(40, height() / 2.0), line_);
  }

 private:
  QString line_ = QStringLiteral("The line a key types into: ");
};

}  // namespace

int main(int argc, char** argv) {
  // Timed like the window, so its painted area stands beside the window's.
  kova::framework::frame_parts::TimedApplication app(argc, argv);
  if (kova::frame_profile::state().enabled) kova::framework::frame_parts::set_enabled(true);
  const int width = argc > 1 ? std::atoi(argv[1]) : 1280;
  const int height = argc > 2 ? std::atoi(argv[2]) : 820;
  BareWidget widget;
  widget.resize(width > 0 ? width : 1280, height > 0 ? height : 820);
  widget.show();
  return app.exec();
}
