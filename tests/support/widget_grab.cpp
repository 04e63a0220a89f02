/*
 * Saves a widget's picture as a PNG and lets pending Qt events run.
 */
#include "widget_grab.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QWidget>

namespace kova::test {

bool grab_png(QWidget* widget, const std::filesystem::path& file) {
  if (!widget) return false;
  std::filesystem::create_directories(file.parent_path());
  QPixmap pix = widget->grab();
  return pix.save(QString::fromStdString(file.string()), "PNG");
}

// Handling one event can post another, hence several rounds; the fixed count keeps the call
// finite.
void process_events() {
  for (int i = 0; i < 8; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

}  // namespace kova::test
