// The export's texts in the interface's language. The export raises its notes by their
// catalogue keys; its refusals it still writes in Chinese, as records and logs keep them. The
// texts a reader sees (in the exported document, in the interface's notices) go through the
// application catalogue.
//
//   export_texts::text("en-US", pdf::kWideTableNote);        // "Tables too wide for the page ..."
//   export_texts::localized("en-US", pdf::kTooManyPages);    // the refusal, found by its text
//   export_texts::image_marker("en-US", "cat");              // "[Image: cat]"
//   export_texts::cell_label("ja-JP", 2, 3);                 // "[2 行 3 列]"
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "i18n/i18n_message.h"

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
// A failure of the export in `language`: one raised by its key from the catalogue, free text
// (the writer's refusals, the system's errors) as `localized` finds it.
std::string failure_text(std::string_view language, const LocalizedMessage& failure);
// A failure of the file writer while writing `target`: a common system failure becomes that
// failure at the file or folder it happened in; any other failure is returned as it is.
LocalizedMessage written_failure(LocalizedMessage failure, const std::filesystem::path& target);
// The catalogue's text of `key` in `language`.
std::string text(std::string_view language, std::string_view key);
std::string image_marker(std::string_view language, std::string_view alt);
std::string cell_label(std::string_view language, uint64_t row, uint64_t column);

}  // namespace kova::document_export::export_texts
