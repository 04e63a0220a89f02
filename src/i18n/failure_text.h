// Failure texts as a person reads them: the document session reports its failures in
// Chinese, and those texts stay as they are in records and logs; what the interface shows
// is the same failure in the interface language, naming the file it concerns. A failure that
// carries its catalogue key (the file writer's) is shown by the key.
//
//   failure_reason("en-US", EditWindowError::host("保存文件失败：Permission denied (os error 13)",
//                                                {"document.replaceFailed", {{"reason", "Permission denied (os error 13)"}}}));
//   // "Could not replace the file: Kova has no permission to use the file or folder."
//   file_failure_text("en-US", "notes.md", error);   // "notes.md: Could not replace the file: …"
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/catalogue_ref.h"
#include "i18n/edit_window_error.h"
#include "i18n/i18n_message.h"

namespace kova::i18n {

// Application keys whose "zh-CN" text is a text the session writes. A text ending in
// "{reason}" matches every session text that begins with the part before it; the rest
// (usually the system's own error text, or another text of the table) fills "{reason}".
inline constexpr std::array<std::string_view, 14> kSessionTextKeys = {
    "document.invalidEncoding", "document.notRegular",      "document.ownerConflict",
    "document.sourceChanged",   "document.closed",          "document.sessionMissing",
    "document.readOnly",        "document.readFailed",      "document.targetInUse",
    "document.tempCreateFailed", "document.tempWriteFailed", "document.tempSyncFailed",
    "document.replaceFailed",   "document.snapshotFailed",
};

// A text of the session in `language`, found as interface_text_of finds any catalogue text.
std::string session_text(std::string_view language, std::string_view text);

// A Chinese text that a lower layer wrote (a refusal, a service's failure) in `language`:
// the text of the application key whose "zh-CN" text it is, or, for a key whose "zh-CN"
// text is a fixed start and one placeholder, that key's text with the rest (itself put
// into the language) in the placeholder. Any other text is returned as it is.
std::string interface_text_of(std::string_view language, std::string_view chinese);

// A failure raised by its key in `language`: the key's text with its arguments, an argument
// that is a key by that key's text, a "reason" or "error" written as text (a system's own
// failure, a lower layer's words) as interface_text_of finds it, any other as it is.
std::string catalogue_text(std::string_view language, const CatalogueRef& failure);

// Whether `chinese` is, whole, the "zh-CN" text of an application key without placeholders.
bool is_catalogue_text(std::string_view chinese);

// Why the failure happened: a Host error by its key when it has one, else its own text (put
// into `language` when it is the session's); any other kind its toolbar text.
std::string failure_reason(std::string_view language, const EditWindowError& error);

// The toolbar text of the error's kind with its detail put into `language`.
std::string localized_error_text(std::string_view language, const EditWindowError& error);

// A text about to be shown that a lower layer may have written in Chinese (a refusal, an edit
// error's display text) in `language`, as interface_text_of finds it; in "zh-CN" every text
// stays byte for byte as it was written.
std::string shown_text(std::string_view language, std::string_view text);

// A failure as the interface shows it in `language`: one raised by its key rendered from the
// catalogue; free text (the system's own, or a lower layer's Chinese) as interface_text_of finds it.
std::string message_text(std::string_view language, const LocalizedMessage& failure);

// The file's name, then why the failure happened ("document.failure").
std::string file_failure_text(std::string_view language, std::string_view file_name, const EditWindowError& error);

// A failed open of the file at `path`: a listed system failure names the whole path in its own
// sentence ("Kova has no permission to use the file /home/a/secret.md."); any other failure is
// `file_failure_text` with the path's last name.
std::string open_failure_text(std::string_view language, const std::filesystem::path& path,
                              const EditWindowError& error);

}  // namespace kova::i18n
