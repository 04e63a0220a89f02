// Data compiled into the library: the math font and the two tables.
#pragma once

#include <string_view>

namespace kova::mathwright::embedded {

// STIX Two Math 2.13 Regular, embedded at build time.
std::string_view math_font_bytes();
std::string_view symbols_tsv();
std::string_view dvipsnames_tsv();

}  // namespace kova::mathwright::embedded
