/*
 * Judges a file by its name alone, without opening it, and flattens a tab group into its ids.
 */
#include "app/file_types.h"
#include "common/utf8_char.h"

#include <string>

namespace kova {

namespace file_types {

namespace {
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only A to Z fold, so the locale has no say and other bytes must match exactly.
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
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
  // A name such as ".md" has its only dot in front and counts as having no extension; "a.b.md"
  // gives "md".
  if (dot == std::string::npos || dot == 0) return false;
  std::string_view ext = std::string_view(name).substr(dot + 1);
  return utf8::is_valid(ext) && is_markdown_extension(ext);
}

}  // namespace file_types

std::vector<uint64_t> tab_group_ids(const TabGroupIdentity& group) {
  if (const auto* one = std::get_if<SingleTab>(&group)) return {one->id};
  // With two alternatives, what is not a SingleTab is a pair here.
  const auto& pair = std::get<TabPair>(group);
  return {pair.first, pair.second};
}

}  // namespace kova
