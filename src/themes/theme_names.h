// The name of a catalogue theme in an interface language.
#pragma once

#include <string>
#include <string_view>

#include "records/theme_records.h"

namespace kova::theme {

// The theme's `localizedNames` entry for `language`, else its "en-US" entry, else its id.
std::string localized_name(const records::ColorTheme& theme, std::string_view language);

}  // namespace kova::theme
