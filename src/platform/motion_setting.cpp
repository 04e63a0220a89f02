/*
 * Works out whether interface animations should be reduced: the environment variable decides
 * first, then the desktop object. The gsettings query runs a child process and reads its output.
 * Some functions answer "reduced" and others "enabled", so a value is inverted where it passes
 * between them.
 */
#include "platform/motion_setting.h"

#include "platform/desktop.h"

#include <QProcess>
#include <QStringList>

#include <cstdlib>
#include <string_view>

namespace kova::platform {

namespace {

constexpr int kQueryTimeoutMs = 1000;

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\r' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<bool> reduced_from_gsettings(const std::string& output) {
  const std::string_view v = trimmed(output);
  // The setting tells whether animations are enabled, so "false" means reduced.
  if (v == "false") return true;
  if (v == "true") return false;
  return std::nullopt;
}

bool animations_reduced() {
  if (const char* forced = std::getenv(kReducedMotionVariable)) {
    const std::string_view v(forced);
    if (v == "1") return true;
    if (v == "0") return false;
  }
  return !desktop().animations_enabled().value_or(true);
}

std::optional<bool> gsettings_animations_enabled() {
  // A fixed program and argument list, no shell; a missing or slow gsettings says nothing.
  QProcess query;
  query.setProcessChannelMode(QProcess::SeparateChannels);
  query.start("gsettings", QStringList{"get", "org.gnome.desktop.interface", "enable-animations"},
              QIODevice::ReadOnly);
  // Each wait has its own limit, so a hanging query can block for up to about three seconds:
  // start, finish, and the wait after kill().
  if (!query.waitForStarted(kQueryTimeoutMs)) return std::nullopt;
  if (!query.waitForFinished(kQueryTimeoutMs)) {
    query.kill();
    // Lets the killed child end before query is destroyed.
    query.waitForFinished(kQueryTimeoutMs);
    return std::nullopt;
  }
  if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return std::nullopt;
  auto reduced = reduced_from_gsettings(query.readAllStandardOutput().toStdString());
  if (!reduced) return std::nullopt;
  return !*reduced;
}

}  // namespace kova::platform
