/*
 * Decides by a path's last extension whether it names a Markdown file, and lists the tab ids a tab
 * group stands for. The path check cuts the extension off, makes sure it is valid UTF-8 and then
 * compares it without regard to ASCII case.
 */
#include "file_types.h"

#include <string>

namespace kova {

namespace file_types {

namespace {
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xC3 means 2, 0xE2 means 3. The 0 marks a stray continuation
    // byte or a lead of 0xF8 and above.
    size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    uint32_t cp = len == 1 ? c : c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < len; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF pass the bit tests above and fail here:
    // C0 80 decodes to 0, which is below 0x80.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}
}  // namespace

bool is_markdown_extension(std::string_view extension) {
  return ascii_iequals(extension, "md") || ascii_iequals(extension, "markdown");
}

bool is_markdown_path(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  auto dot = name.rfind('.');
  // A name whose last dot is its first character has no extension: ".md" fails, "a.tar.MD" passes.
  if (dot == std::string::npos || dot == 0) return false;
  std::string_view ext = std::string_view(name).substr(dot + 1);
  return valid_utf8(ext) && is_markdown_extension(ext);
}

}  // namespace file_types

std::vector<uint64_t> tab_group_ids(const TabGroupIdentity& group) {
  if (const auto* one = std::get_if<SingleTab>(&group)) return {one->id};
  const auto& pair = std::get<TabPair>(group);
  return {pair.first, pair.second};
}

}  // namespace kova
