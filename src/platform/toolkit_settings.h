// Where Qt keeps what it remembers by itself (the file dialog's folder history, its column
// widths): inside the data folder, so a window writes nothing under the user's home beside it.
#pragma once

#include <filesystem>

namespace kova::platform {

// Points Qt's per-user settings files (every format) into `folder`; callable before the
// application object exists.
void keep_toolkit_settings_in(const std::filesystem::path& folder);

}  // namespace kova::platform
