#include "platform/desktop.h"
#include "platform/motion_setting.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMetaObject>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace kova::platform {

namespace {

constexpr int kBusTimeoutMs = 3000;

// The settings portal's value, unwrapped from its variants.
std::optional<QVariant> portal_setting(const QString& group, const QString& key) {
  QDBusInterface portal("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                        "org.freedesktop.portal.Settings", QDBusConnection::sessionBus());
  if (!portal.isValid()) return std::nullopt;
  portal.setTimeout(kBusTimeoutMs);
  QDBusReply<QDBusVariant> reply = portal.call("Read", group, key);
  if (!reply.isValid()) return std::nullopt;
  QVariant v = reply.value().variant();
  while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>()) {
    v = v.value<QDBusVariant>().variant();
  }
  return v;
}

// QDesktopServices::openUrl runs on the UI thread only. From a worker the call is
// posted there and awaited for at most the bus timeout, so a quitting UI thread
// that joins the worker never waits on it.
bool open_on_ui_thread(const QUrl& url) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  if (QThread::currentThread() == app->thread()) return QDesktopServices::openUrl(url);
  auto opened = std::make_shared<std::promise<bool>>();
  std::future<bool> result = opened->get_future();
  QMetaObject::invokeMethod(app, [url, opened] { opened->set_value(QDesktopServices::openUrl(url)); },
                            Qt::QueuedConnection);
  if (result.wait_for(std::chrono::milliseconds(kBusTimeoutMs)) != std::future_status::ready) return false;
  return result.get();
}

class SessionDesktop final : public Desktop {
 public:
  std::optional<bool> animations_enabled() override {
    if (auto v = portal_setting("org.gnome.desktop.interface", "enable-animations")) return v->toBool();
    if (auto v = portal_setting("org.kde.kdeglobals.KDE", "AnimationDurationFactor")) return v->toDouble() > 0;
    return gsettings_animations_enabled();
  }

  std::optional<std::string> show_item(const std::string& absolute_path) override {
    const QString path = QString::fromStdString(absolute_path);
    QDBusInterface fm("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                      "org.freedesktop.FileManager1", QDBusConnection::sessionBus());
    QString error = "no file manager on the session bus";
    if (fm.isValid()) {
      fm.setTimeout(kBusTimeoutMs);
      QDBusMessage reply =
          fm.call("ShowItems", QStringList{QString::fromStdString(show_items_uri(absolute_path))}, QString());
      if (reply.type() != QDBusMessage::ErrorMessage) return std::nullopt;
      error = reply.errorMessage();
    }
    // No file manager that selects items: open the folder instead.
    const QString folder = QFileInfo(path).absolutePath();
    if (open_on_ui_thread(QUrl::fromLocalFile(folder))) return std::nullopt;
    return error.toStdString();
  }
};

std::atomic<Desktop*> installed_desktop{nullptr};

}  // namespace

std::string show_items_uri(const std::string& absolute_path) {
  // toString() would leave spaces and non-ASCII letters as they are, which is no URI.
  return QUrl::fromLocalFile(QString::fromStdString(absolute_path)).toEncoded().toStdString();
}

void connect_session_bus() { QDBusConnection::sessionBus(); }

Desktop& desktop() {
  static auto& session = *new SessionDesktop;
  Desktop* d = installed_desktop.load();
  return d ? *d : session;
}

void set_desktop(Desktop* d) { installed_desktop.store(d); }

}  // namespace kova::platform
