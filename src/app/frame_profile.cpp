#include "app/frame_profile.h"

#include <cstdlib>
#include <limits>

namespace kova::frame_profile {

namespace {
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}
}  // namespace

std::uint32_t parse_pages(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

void build_state(State& state, const std::optional<std::string>& profile,
                 const std::optional<std::string>& pages, Instant now) {
  state.enabled = profile.has_value();
  if (!state.enabled) return;  // the clock and the page count are not read
  state.report_path = *profile;
  state.start = now;
  state.pages = pages ? parse_pages(*pages) : 0;
}

State& state() {
  static State* s = [] {
    auto* built = new State;  // lives until the process ends
    auto profile = env("KOVA_FRAME_PROFILE");
    build_state(*built, profile, profile ? env("KOVA_FRAME_PROFILE_PAGES") : std::nullopt,
                profile ? std::chrono::steady_clock::now() : Instant{});
    return built;
  }();
  return *s;
}

void mark_render_start(State& s, Instant now) {
  if (!s.enabled) return;
  std::lock_guard lock(s.mutex);
  if (s.poisoned || s.finished || s.pending_render_start) return;
  s.pending_render_start = now;
}

void mark_render_start() {
  State& s = state();
  if (!s.enabled) return;
  mark_render_start(s, std::chrono::steady_clock::now());
}

}  // namespace kova::frame_profile
