// A stand-in for the desktop's file manager: owns org.freedesktop.FileManager1 on the session
// bus and prints each ShowItems call ("show <uri>" per item), so reveal_zoom_profile_walk.sh
// can read what kova hands over.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <cstdio>

class FileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public Q_SLOTS:
  void ShowItems(const QStringList& uris, const QString& startup_id) {
    for (const QString& uri : uris) std::printf("show %s\n", qPrintable(uri));
    std::printf("startup %s\n", qPrintable(startup_id));
    std::fflush(stdout);
  }
  void ShowFolders(const QStringList& uris, const QString&) {
    for (const QString& uri : uris) std::printf("folder %s\n", qPrintable(uri));
    std::fflush(stdout);
  }
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  FileManager fm;
  auto bus = QDBusConnection::sessionBus();
  if (!bus.registerObject("/org/freedesktop/FileManager1", &fm, QDBusConnection::ExportAllSlots)) return 1;
  if (!bus.registerService("org.freedesktop.FileManager1")) return 2;
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}
#include "file_manager_stub.moc"
