/*
 * Describes the displays from Qt's screen list, or from a lister set by a test. screens checks the
 * lister on each call, so setting or emptying it takes effect at the next one.
 */
#include "platform/screens.h"

#include <QGuiApplication>
#include <QScreen>

namespace kova::platform {

namespace {
ScreenLister& test_screen_lister() {
  static ScreenLister lister;
  return lister;
}
}  // namespace

ScreenInfo screen_info(const QScreen* screen) {
  ScreenInfo s;
  // A null screen gives the default record: empty names, zero sizes, not primary.
  if (!screen) return s;
  s.name = screen->name().toStdString();
  s.serial = screen->serialNumber().toStdString();
  const QRect full = screen->geometry();
  s.x = full.x();
  s.y = full.y();
  s.width = full.width();
  s.height = full.height();
  s.work_width = screen->availableGeometry().width();
  s.work_height = screen->availableGeometry().height();
  s.primary = screen == QGuiApplication::primaryScreen();
  return s;
}

std::vector<ScreenInfo> screens() {
  if (const ScreenLister& lister = test_screen_lister()) return lister();
  std::vector<ScreenInfo> out;
  // The cast fails both with no application and with a plain QCoreApplication, which has no
  // screens.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return out;
  for (const QScreen* s : QGuiApplication::screens()) out.push_back(screen_info(s));
  return out;
}

void set_screen_lister_for_testing(ScreenLister lister) { test_screen_lister() = std::move(lister); }

}  // namespace kova::platform
