/*
 * Converts offsets between bytes and UTF-16 units, works out a window's length after a list of
 * edits, builds edit-group labels and tells whether the cached layout still belongs to the current
 * window. Both conversions step through the text by the same lead-byte rule, so they agree on
 * where characters begin. Nothing here keeps state; failures of the length sum come back as Range
 * errors.
 */
#include "editor_view/view_record.h"

namespace kova::editor_view {

// Compares the window identity only: a change of width, zoom or style does not make this false.
bool ViewRecord::layout_cache_matches_model() const {
  return render_tree && layout_key && projection.window_model && layout_key->identity == projection.window_model->identity;
}

std::string group_label(const host::WindowIdentity& identity, std::string_view kind, uint64_t counter) {
  return identity.syntax_version + ":" + std::string(kind) + ":" + std::to_string(counter);
}

namespace {
// Bytes and UTF-16 units of the character that starts with `lead`.
std::pair<uint64_t, uint64_t> editor_view_char_units(unsigned char lead) {
  if (lead < 0x80) return {1, 1};
  if (lead >= 0xF0) return {4, 2};
  if (lead >= 0xE0) return {3, 1};
  if (lead >= 0xC0) return {2, 1};
  return {1, 1};  // a stray continuation byte counts alone
}
}  // namespace

uint64_t utf16_to_byte(std::string_view text, uint64_t utf16) {
  uint64_t byte = 0, units = 0;
  while (byte < text.size()) {
    const auto [bytes, u] = editor_view_char_units(static_cast<unsigned char>(text[byte]));
    if (units + u > utf16) break;
    units += u;
    // A character cut off at the end claims more bytes than are left; the clamp keeps the result
    // inside the text.
    byte = std::min<uint64_t>(text.size(), byte + bytes);
  }
  return byte;
}

std::pair<uint64_t, uint64_t> utf16_range_to_bytes(std::string_view text, uint64_t start, uint64_t end) {
  return {utf16_to_byte(text, start), utf16_to_byte(text, end)};
}

// A byte inside a character counts the whole character: "é" with byte 1 gives 1, where
// utf16_to_byte would round down.
uint64_t byte_to_utf16(std::string_view text, uint64_t byte) {
  uint64_t at = 0, units = 0;
  while (at < text.size() && at < byte) {
    const auto [bytes, u] = editor_view_char_units(static_cast<unsigned char>(text[at]));
    at += bytes;
    units += u;
  }
  return units;
}

host::EditResult<uint64_t> length_after_edits(uint64_t length, const std::vector<host::Replacement>& edits) {
  uint64_t out = length;
  for (const auto& e : edits) {
    if (e.end < e.start) return EditWindowError::range();
    const uint64_t removed = e.end - e.start;
    // Checked against the running length, so order matters: from 5, adding 10 and then removing 8
    // gives 7, while removing 8 first is an error.
    if (removed > out) return EditWindowError::range();
    out -= removed;
    if (out > UINT64_MAX - e.text.size()) return EditWindowError::range();
    out += e.text.size();
  }
  return out;
}

}  // namespace kova::editor_view
