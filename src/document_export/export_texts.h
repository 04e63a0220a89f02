// The export's texts in the interface's language. The export writes its refusals and notes in
// Chinese, as records and logs keep them; the texts a reader sees (in the exported document,
// in the interface's notices) go through the application catalogue.
//
//   export_texts::localized("en-US", pdf::kWideTableNote);  // "Tables too wide for the page ..."
//   export_texts::image_marker("en-US", "cat");              // "[Image: cat]"
//   export_texts::cell_label("ja-JP", 2, 3);                 // "[2 行 3 列]"
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kova::document_export::export_texts {

// A text of the export and the catalogue key that shows it. A key whose texts end in
// "{reason}" takes every text that starts with `text`; the rest, localized again, fills it.
struct KeyedText {
  std::string_view text;
  std::string_view key;
};
std::span<const KeyedText> keyed_texts();

// `text` in `language`: the export's own texts by the table, the session's by its own table;
// a text neither knows is returned as it is.
std::string localized(std::string_view language, std::string_view text);
// The catalogue's text of `key` in `language`.
std::string text(std::string_view language, std::string_view key);
std::string image_marker(std::string_view language, std::string_view alt);
std::string cell_label(std::string_view language, uint64_t row, uint64_t column);

}  // namespace kova::document_export::export_texts
