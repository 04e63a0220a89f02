/*
 * Resolves per-user folders from an environment variable first, then from a default, mostly under
 * the home folder. Each lookup goes through absolute_env, whose empty result means "not set", and
 * the config and cache folders fall back to home_dir, so an unknown home reaches their callers as
 * an empty path.
 */
#include "platform/known_folders.h"

#include <cstdlib>
#include <string>

#include <pwd.h>
#include <unistd.h>

namespace kova::platform {

namespace {
// An unset or empty variable, or a relative path, counts as not set (XDG rule).
std::filesystem::path absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) return {};
  std::filesystem::path p(v);
  return p.is_absolute() ? p : std::filesystem::path();
}
}  // namespace

std::filesystem::path home_dir() {
  if (auto p = absolute_env("HOME"); !p.empty()) return p;
  // Reached when HOME is unset, empty or relative. The database entry only has to be non-empty;
  // the absolute-path check is not applied to it.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  return {};
}

std::filesystem::path roaming_app_data() {
  if (auto p = absolute_env("XDG_CONFIG_HOME"); !p.empty()) return p;
  auto home = home_dir();
  // An empty home is returned as it is: joined with ".config" it would become the relative path
  // ".config", under whatever directory the process runs in.
  return home.empty() ? home : home / ".config";
}

std::filesystem::path local_app_data() {
  if (auto p = absolute_env("XDG_CACHE_HOME"); !p.empty()) return p;
  auto home = home_dir();
  return home.empty() ? home : home / ".cache";
}

std::filesystem::path temp_dir() {
  if (auto p = absolute_env("TMPDIR"); !p.empty()) return p;
  return "/tmp";
}

}  // namespace kova::platform
