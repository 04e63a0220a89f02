/*
 * Turns errors into display text and sorts session errors in two: failures of the structure index
 * become context errors under a fixed prefix, and the rest go through EditWindowError's own
 * conversion.
 */
#include "document_host/records.h"

namespace kova::host {

std::string display_text(const EditWindowError& e) {
  std::string out;
  e.fmt(out);
  return out;
}

EditWindowError index_failure(const std::string& message) {
  return EditWindowError::context(kIndexFailedPrefix + message);
}

EditWindowError from_session_error(const text_document::SessionError& e) {
  // The index's own failures; a request the index refuses stays the caller's (Host).
  static constexpr std::string_view kIndexFailures[] = {"structure-storage",     "structure-worker",
                                                        "structure-worker-start", "structure-read",
                                                        "structure-parse",        "structure-lock-poisoned"};
  // The whole code must match; a hit passes on only the message, so the code is dropped.
  for (auto code : kIndexFailures)
    if (e.code == code) return index_failure(e.message);
  return EditWindowError::from_session_error(e);
}

}  // namespace kova::host
