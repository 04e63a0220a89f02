// Text for a person from stored text: path labels for lists, rows and titles,
// and the percent escapes a shown link address may decode.
//
//   path_label("/notes/Plan.MD")         -> "Plan"
//   file_name_label("/notes/Plan.md")    -> "Plan.md"
//   link_display::decode_escape_at("a%20b", {0, 5}, 1)  -> U' '
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kova::components {

// The part of a path a label shows: the stem of a Markdown file (".md",
// ".markdown", any case), else the file name, else the whole path.
std::filesystem::path file_name_of(const std::filesystem::path& path);
// A document's label: file_name_of made valid UTF-8, controls shown as spaces and
// bidirectional controls dropped, so a name cannot disguise itself.
std::string path_label(const std::filesystem::path& path);
// The same for any file or folder, extension kept.
std::string file_name_label(const std::filesystem::path& path);
// The sanitising step of both labels, on any text.
std::string display_safe(std::string_view text);

}  // namespace kova::components

namespace kova::components::link_display {

struct ByteSpan {
  std::size_t start = 0;
  std::size_t end = 0;
};

// The character the percent escape at `offset` (inside `range` of `text`)
// encodes when a shown address decodes it: unreserved ASCII and any other
// character except separators, controls and format characters (ZWNJ and ZWJ aside).
std::optional<char32_t> decode_escape_at(std::string_view text, ByteSpan range, std::size_t offset);

}  // namespace kova::components::link_display
