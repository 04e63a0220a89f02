// A stand-in for the desktop's global menu registrar: owns com.canonical.AppMenu.Registrar on the
// session bus and prints each window that registers its menu bar ("register <window> <bus
// name> <object path>"), so global_menu_check.sh can read the exported menus back.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusContext>
#include <QObject>
#include <cstdio>

class Registrar : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.canonical.AppMenu.Registrar")
 public Q_SLOTS:
  void RegisterWindow(uint windowId, const QDBusObjectPath& path) {
    std::printf("register %u %s %s\n", windowId, qPrintable(message().service()), qPrintable(path.path()));
    std::fflush(stdout);
  }
  void UnregisterWindow(uint windowId) { std::printf("unregister %u\n", windowId); std::fflush(stdout); }
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Registrar r;
  auto bus = QDBusConnection::sessionBus();
  if (!bus.registerObject("/com/canonical/AppMenu/Registrar", &r, QDBusConnection::ExportAllSlots)) return 1;
  if (!bus.registerService("com.canonical.AppMenu.Registrar")) return 2;
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
#include "appmenu_registrar.moc"
