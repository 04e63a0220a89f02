// The library's errors in a window's notice: each error once, never over the home screen.
//
//   if (library_notice_step(model.library_notice, library.message(), model.home_shown)) show(...);
#pragma once

#include <cstdint>
#include <optional>

#include "i18n/i18n_message.h"

namespace kova::library {

// The last library error a window put into a notice.
struct LibraryNoticeState {
  bool shown = false;
  uint64_t fingerprint = 0;
};

// Whether a library error goes into the window's notice: once per error, never while the home
// screen is shown (nor later for the same error); `state` remembers the last one.
bool library_notice_step(LibraryNoticeState& state, const std::optional<LocalizedMessage>& error, bool home_shown);

// SipHash-1-3 (zero keys) over a message and each of its causes: its key, kind and arguments.
// Equal messages give equal values; a window compares it only with its own last one.
uint64_t library_error_fingerprint(const LocalizedMessage& message);

}  // namespace kova::library
