/*
 * Picks the session id from the environment, then from the kernel, and falls back to "0".
 */
#include "platform/session.h"

#include <cstdlib>
#include <fstream>

namespace kova::platform {

namespace {
// Letters, digits, "-" and "_" only, at most 64: a value such as "../x" is refused, so the id
// can't change a path.
bool plain_token(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}
}  // namespace

std::string session_id() {
  if (const char* v = std::getenv("XDG_SESSION_ID"); v && plain_token(v)) return v;
  std::ifstream in("/proc/self/sessionid");
  std::string id;
  // 4294967295 means no audit session was assigned.
  if (in >> id && plain_token(id) && id != "4294967295") return id;
  return "0";
}

}  // namespace kova::platform
