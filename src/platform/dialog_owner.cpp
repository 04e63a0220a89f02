#include "platform/dialog_owner.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace kova::platform {

QWidget* dialog_owner() {
  QWidget* window = QApplication::activeWindow();
  if (!window) {
    if (QWidget* focused = QApplication::focusWidget()) window = focused->window();
  }
  // A chooser asked for from inside a dialog belongs to the window that dialog serves.
  while (window && qobject_cast<QDialog*>(window) && window->parentWidget()) window = window->parentWidget()->window();
  return window;
}

}  // namespace kova::platform
