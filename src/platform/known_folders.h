// Per-user folders: the roaming and local application-data folders and the temp folder.
#pragma once

#include <filesystem>

namespace kova::platform {

// Roaming application data: $XDG_CONFIG_HOME, else ~/.config. Empty when neither resolves.
std::filesystem::path roaming_app_data();
// Local application data: $XDG_CACHE_HOME, else ~/.cache. Empty when neither resolves.
std::filesystem::path local_app_data();
// The temp folder: $TMPDIR, else /tmp.
std::filesystem::path temp_dir();
// The user's home folder: $HOME, else the password database. Empty when unknown.
std::filesystem::path home_dir();

}  // namespace kova::platform
