// The Markdown file test and tab group ids.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <variant>
#include <vector>

namespace kova {

namespace file_types {

// "md" or "markdown", ASCII letters compared case-insensitively.
bool is_markdown_extension(std::string_view extension);
// The text after the last "." of the final component (a leading dot alone is no extension)
// must be valid UTF-8 and a Markdown extension.
bool is_markdown_path(const std::filesystem::path& path);

}  // namespace file_types

// A tab group: one tab, or a side-by-side pair in pair order.
struct SingleTab {
  uint64_t id = 0;
};
struct TabPair {
  uint64_t first = 0;
  uint64_t second = 0;
};
using TabGroupIdentity = std::variant<SingleTab, TabPair>;

std::vector<uint64_t> tab_group_ids(const TabGroupIdentity& group);

}  // namespace kova
