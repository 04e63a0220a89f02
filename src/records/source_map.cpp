/*
 * Converts between encodings, their stored names and their byte-order mark lengths.
 */
#include "records/source_map.h"

namespace kova::records {

std::string_view encoding_name(SourceEncoding e) {
  switch (e) {
    case SourceEncoding::Utf8: return "utf-8";
    case SourceEncoding::Utf8Bom: return "utf-8-bom";
    case SourceEncoding::Utf16LeBom: return "utf-16le-bom";
    case SourceEncoding::Utf16BeBom: return "utf-16be-bom";
    case SourceEncoding::Gbk: return "gbk";
  }
  // Reached only by a value outside the enumerators, as each of them returns above.
  return "utf-8";
}

// Searches through encoding_name, so matching is exact and case-sensitive. An enumerator missing
// from this list would never be found by name.
std::optional<SourceEncoding> encoding_from_name(std::string_view name) {
  for (auto e : {SourceEncoding::Utf8, SourceEncoding::Utf8Bom, SourceEncoding::Utf16LeBom,
                 SourceEncoding::Utf16BeBom, SourceEncoding::Gbk}) {
    if (encoding_name(e) == name) return e;
  }
  return std::nullopt;
}

uint64_t bom_length(SourceEncoding e) {
  switch (e) {
    case SourceEncoding::Utf8Bom: return 3;
    case SourceEncoding::Utf16LeBom:
    case SourceEncoding::Utf16BeBom: return 2;
    default: return 0;
  }
}

}  // namespace kova::records
