/*
 * Decides whether a library error still needs showing by comparing a hash of its whole cause chain
 * with the one kept in the window's state.
 */
#include "library/library_notice.h"

#include "common/siphash.h"

namespace kova::library {

uint64_t library_error_fingerprint(const LocalizedMessage& message) {
  SipHasher13 h;
  auto count = [&h](uint64_t n) {
    for (int i = 0; i < 8; ++i) h.put(static_cast<uint8_t>(n >> (8 * i)));
  };
  auto text = [&h](std::string_view t) {
    h.put_bytes(t);
    // 0xFF never occurs in UTF-8, so the texts "ab", "c" and "a", "bc" feed different bytes.
    h.put(uint8_t{0xFF});
  };
  for (const LocalizedMessage* m = &message; m; m = m->cause()) {
    text(m->key());
    h.put(static_cast<uint8_t>(m->is_toolbar() ? 1 : 0));
    count(m->args().size());
    for (const auto& a : m->args()) {
      text(a.name);
      text(a.value);
    }
    count(m->localized_args().size());
    for (const auto& a : m->localized_args()) {
      text(a.name);
      text(a.key);
    }
    count(m->cause() ? 1 : 0);
  }
  return h.finish();
}

bool library_notice_step(LibraryNoticeState& state, const std::optional<LocalizedMessage>& error, bool home_shown) {
  if (!error) {
    // A cleared error is forgotten, so the same one counts as new when it returns.
    state.shown = false;
    return false;
  }
  const uint64_t fingerprint = library_error_fingerprint(*error);
  const bool seen = state.shown && state.fingerprint == fingerprint;
  state = {true, fingerprint};
  return !home_shown && !seen;
}

}  // namespace kova::library
