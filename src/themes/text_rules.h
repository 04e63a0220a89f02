// Small text rules shared by the theme file checks and the inline style values.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kova::text_rules {

// Whether the text holds a C0 or C1 control character (U+0000..U+001F, U+007F..U+009F).
bool has_control(std::string_view s);
// Number of Unicode scalar values (the text must be valid UTF-8).
size_t char_count(std::string_view s);
// A decimal number: optional sign, digits with an optional fraction, optional exponent.
// Nothing for any other text or a non-finite value.
std::optional<double> parse_decimal(std::string_view s);

}  // namespace kova::text_rules
