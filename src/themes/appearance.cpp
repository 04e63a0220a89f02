/*
 * Keeps the desktop's preference in one process-wide value, light until the portal says otherwise.
 * Start-up subscribes to the change signal and then sends one asynchronous read. Both answers pass
 * through the same unwrapping and conversion into system_appearance_changed, which asks for a
 * theme resolve only when the value differs.
 */
#include "themes/appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>

#include <atomic>

namespace kova::theme {

namespace {

constexpr const char* kService = "org.freedesktop.portal.Desktop";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

Appearance g_appearance = Appearance::Light;

// ReadOne answers variant(u); the older Read wraps it in one more variant.
std::optional<uint32_t> scheme_of(QVariant v) {
  // A ReadOne answer takes one step and a Read answer two, while a signal's value arrives already
  // unwrapped. The bound ends the loop on deeper nesting.
  for (int depth = 0; depth < 3 && v.canConvert<QDBusVariant>(); ++depth) v = v.value<QDBusVariant>().variant();
  bool ok = false;
  const uint32_t value = v.toUInt(&ok);
  return ok ? std::optional<uint32_t>(value) : std::nullopt;
}

class PortalWatcher : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 public Q_SLOTS:
  void setting_changed(const QString& ns, const QString& key, const QDBusVariant& value) {
    // The signal covers the portal's other settings too.
    if (ns != kNamespace || key != kKey) return;
    system_appearance_changed(appearance_from_color_scheme(scheme_of(value.variant())));
  }
};

void read_once(QDBusConnection bus, QObject* owner, const char* method) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
  call << QString(kNamespace) << QString(kKey);
  // The call returns at once and gives up after 2000 ms, which arrives as an error reply.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), owner);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, owner, [bus, owner, method](QDBusPendingCallWatcher* w) {
    // Deletion waits for the event loop because the watcher is still emitting this signal and is
    // read below.
    w->deleteLater();
    QDBusMessage reply = w->reply();
    // The retry passes "Read", so a second failure ends here and leaves the stored appearance as
    // it was.
    if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty()) {
      // Portals before ReadOne only have Read.
      if (std::string_view(method) == "ReadOne") read_once(bus, owner, "Read");
      return;
    }
    system_appearance_changed(appearance_from_color_scheme(scheme_of(reply.arguments().front())));
  });
}

}  // namespace

Appearance appearance_from_color_scheme(std::optional<uint32_t> value) {
  return value && *value == 1 ? Appearance::Dark : Appearance::Light;
}

Appearance system_appearance() { return g_appearance; }

void system_appearance_changed(Appearance appearance) {
  const bool changed = appearance != g_appearance;
  // Stored before the resolve is requested, so code that runs for it reads the new value.
  g_appearance = appearance;
  if (changed) defer_resolve_for_first_window();
}

void watch_system_appearance() {
  // Later calls do nothing, even when the first found no session bus.
  static PortalWatcher* watcher = nullptr;
  if (watcher) return;
  watcher = new PortalWatcher();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Subscribing before the read leaves no gap in which a change could go unnoticed.
  bus.connect(kService, kPath, kInterface, "SettingChanged", watcher,
              SLOT(setting_changed(QString, QString, QDBusVariant)));
  read_once(bus, watcher, "ReadOne");
}

}  // namespace kova::theme

#include "appearance.moc"
