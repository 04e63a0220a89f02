/*
 * Redirects Qt's user-scope settings, native and INI alike, into one folder; QSettings objects
 * that already exist keep their old path.
 */
#include "platform/toolkit_settings.h"

#include <QSettings>
#include <QString>

namespace kova::platform {

void keep_toolkit_settings_in(const std::filesystem::path& folder) {
  const QString path = QString::fromStdString(folder.string());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path);
}

}  // namespace kova::platform
