// Values compiled into the program or read once from the environment, built on
// first use and shared read-only for the rest of the process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/theme_records.h"

class QImage;

namespace kova::policies {

// How the editor viewport loads structure windows (the record of the theme records).
using ViewportPolicy = records::ViewportPolicy;

// Totals over all resident editor views.
struct ResidentLimits {
  uint64_t views = 0;
  uint64_t source_bytes = 0;
  uint64_t resident_bytes = 0;

  bool operator==(const ResidentLimits&) const = default;
};

inline constexpr uint64_t kResidentBytesLimit = 67'108'864;

// Result of reading one of the compiled-in documents: the value or the reader's error.
template <class T>
struct ReadResult {
  std::optional<T> value;
  std::string error;
};

// Reads "resident"/"views" and "resident"/"sourceBytes" (non-negative integers).
ReadResult<ResidentLimits> read_resident_limits(std::string_view json);

// The shared values; a compiled-in text that fails to read stops the process
// with "shared viewport policy" / "shared limits" and the reader's error.
const ViewportPolicy& shared_viewport_policy();
const ResidentLimits& shared_resident_limits();

// The fallback font list of single-line text fields.
const std::vector<std::string>& text_field_fallback_fonts();

// The compiled-in math font: its bytes, and the error text when it does not
// parse as an OpenType font with CFF outlines and a MATH table.
struct MathFont {
  std::string_view bytes;
  std::optional<std::string> error;
};
const MathFont& math_font();
// The check behind math_font(), for any font file.
std::optional<std::string> check_math_font(std::string_view bytes);

// The application logo of the update dialog: 96 x 96, light or dark variant, built once.
const QImage& update_logo(bool dark);

// Stops the process for a defect in compiled-in data: "{what}: {error}" on standard error.
[[noreturn]] void fatal(std::string_view what, std::string_view error);

}  // namespace kova::policies
