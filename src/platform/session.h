// The login session this process belongs to (what Windows calls the session id).
#pragma once

#include <string>

namespace kova::platform {

// $XDG_SESSION_ID when it is a plain token, else the kernel's audit session id, else "0".
// Safe to use inside a file name.
std::string session_id();

}  // namespace kova::platform
