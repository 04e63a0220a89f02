// The export's texts in the interface's language. The export raises its notes by their
// catalogue keys; its refusals it writes in Chinese, as records and logs keep them, each a
// constant paired with its key in one table, and a failure leaves the export by that key (the
// file writer's failures by the writer's keys). The texts a reader sees (in the exported
// document, in the interface's notices) go through the application catalogue.
//
//   export_texts::text("en-US", pdf::kWideTableNote);        // "Tables too wide for the page ..."
//   export_texts::own_failure(pdf::kTooManyPages);           // by "export.failure.pdfPages"
//   export_texts::localized("en-US", pdf::kTooManyPages);    // bare text, found by the table
//   export_texts::image_marker("en-US", "cat");              // "[Image: cat]"
//   export_texts::cell_label("ja-JP", 2, 3);                 // "[2 行 3 列]"
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "app/outcome.h"
#include "i18n/i18n_message.h"

namespace kova::document_export::export_texts {

// A text of the export and the catalogue key that shows it; the text is the key's "zh-CN" text,
// or, for a key ending in "{reason}", its start: the rest of a text so raised is the reason.
struct KeyedText {
  std::string_view text;
  std::string_view key;
};
std::span<const KeyedText> keyed_texts();

// A failure the export raised as text, by its key when it is a refusal of the table; any other
// text (a system's, a lower layer's) as free text.
LocalizedMessage own_failure(std::string text);
// A failure of the file writer while writing the export, by the writer's key: a refusal of the
// export's own that the writer passed on as a failed write is that refusal (a budget is no write
// failure); a failed write is "export.failure.write", a read-only target
// "export.failure.readOnlyTarget"; the other steps keep the writer's keys.
LocalizedMessage writer_failure(const Outcome& written);

// `text` in `language`: the export's own texts by the table, the session's by its own table;
// a text neither knows is returned as it is.
std::string localized(std::string_view language, std::string_view text);
// A failure of the export in `language`: one raised by its key from the catalogue, a reason
// written as text and free text (the system's errors, a lower layer's words) as `localized`
// finds it.
std::string failure_text(std::string_view language, const LocalizedMessage& failure);
// A failure of the file writer (`writer_failure`) while writing `target`: a common system
// failure becomes that failure at the file or folder it happened in; any other failure is
// returned as it is.
LocalizedMessage written_failure(LocalizedMessage failure, const std::filesystem::path& target);
// The catalogue's text of `key` in `language`.
std::string text(std::string_view language, std::string_view key);
std::string image_marker(std::string_view language, std::string_view alt);
std::string cell_label(std::string_view language, uint64_t row, uint64_t column);

}  // namespace kova::document_export::export_texts
