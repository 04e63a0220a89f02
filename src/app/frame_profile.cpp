/*
 * Collects frame, input-to-paint, typing and window-transition timings into one process-wide state
 * and writes them out as a JSON report. The `mark_*` calls leave pending instants in that state,
 * and `end_frame` consumes them and turns them into ring samples. The overloads without a `State`
 * read the clock and the framework's counters, then pass them to the overloads that take a state
 * and an instant, which hold the logic under the mutex. The order per frame is input, key, render
 * start, then frame end; a frame whose start was not marked records nothing.
 */
#include "app/frame_profile.h"

#include <cstdlib>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "framework/executor.h"
#include "framework/frame_parts.h"
#include "framework/window.h"

namespace kova::frame_profile {

namespace {
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}
}  // namespace

// "+12" gives 12, while "+", "1x" and "4294967296" give 0, which also means no page mode. The
// range check after each digit keeps `value` below 2^32 before the next multiplication, so the
// 64-bit sum cannot wrap however long the text is.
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
  // The presence of the variable switches the profile on, not its content.
  state.enabled = profile.has_value();
  if (!state.enabled) return;  // the clock and the page count are not read
  state.report_path = *profile;
  state.start = now;
  state.pages = pages ? parse_pages(*pages) : 0;
}

State& state() {
  // The initialiser of a function-local static runs once even when several threads arrive
  // together. The object is never deleted, so a mark made during process exit still finds a live
  // mutex.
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
  // The first mark wins: a second render before the paint must not move the start, or the frame
  // would look shorter than it was.
  if (s.poisoned || s.finished || s.pending_render_start || s.warming_up) return;
  // Page mode measures the pages: a frame painted while it warms up (the window's first
  // paints, before the document is even shown, among them) is not one of them.
  if (s.pages > 0 && now - s.start < kPageWarmUp) return;
  s.pending_render_start = now;
}

void mark_render_start() {
  State& s = state();
  if (!s.enabled) return;
  mark_render_start(s, std::chrono::steady_clock::now());
}

}  // namespace kova::frame_profile

namespace kova::frame_profile {

namespace {

float elapsed_ms(Instant from, Instant to) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
  // Whole seconds and the remainder are converted apart, so the fraction keeps its float
  // precision: 1.5 s becomes (0.5 + 1) * 1000 = 1500 ms.
  const auto secs = ns / 1'000'000'000;
  const auto rest = ns % 1'000'000'000;
  return (static_cast<float>(rest) / 1e9f + static_cast<float>(secs)) * 1000.0f;
}

// While the ring grows, `position` runs along with its size and wraps to 0 on the push that fills
// it, so the next sample replaces the oldest. Ring and position must therefore advance together.
void push_sample(std::vector<float>& ring, std::uint64_t& position, float sample) {
  if (ring.size() < kRingSize) {
    ring.push_back(sample);
  } else {
    ring[position] = sample;
  }
  position = (position + 1) % kRingSize;
}

// The shortest text that reads back to the double; integral values keep a ".0".
std::string json_number(float sample) {
  // The float is widened first, so the digits are those of the double: 0.1f prints as
  // 0.10000000149011612, and 16 as "16.0". JSON has no infinity or NaN, hence "null".
  const double value = sample;
  if (!std::isfinite(value)) return "null";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

// Nearest rank without interpolation, for n of at least 1, since n - 1 would wrap at 0. With n =
// 10, factor 0.5 gives 4.5, rounded to index 5, and 0.95 gives 8.55, rounded to index 9.
std::size_t rank_index(std::size_t n, float factor) {
  return static_cast<std::size_t>(std::round(static_cast<float>(n - 1) * factor));
}

bool lock_usable(const State& s) { return s.enabled && !s.poisoned; }

// Keeps the frame among the slowest when it is one of them.
void keep_if_slow(State& s, float ms, const std::array<double, kBreakdownParts - 1>& parts) {
  // Numbers start at 0 and advance for every measured frame, kept or not, so they locate a slow
  // frame within the run.
  const std::uint64_t number = s.frames_measured++;
  if (s.slowest.size() >= kSlowestKept && ms <= s.slowest.back().ms) return;
  State::SlowFrame f{number, ms, {}};
  double measured = 0;
  for (std::size_t i = 0; i + 1 < kBreakdownParts; ++i) {
    f.parts[i] = static_cast<float>(parts[i]);
    measured += parts[i];
  }
  // The parts are gathered over a different span than the frame time, so their sum can exceed
  // `ms`; the clamp keeps the rest from going negative.
  f.parts.back() = std::max(0.0f, ms - static_cast<float>(measured));
  // The list is in descending order, so the search finds the first entry faster than the new
  // frame. An equal time lands behind the older one: 20 goes into 30, 20, 10 just before the 10.
  const auto at = std::upper_bound(s.slowest.begin(), s.slowest.end(), ms,
                                   [](float v, const State::SlowFrame& e) { return v > e.ms; });
  s.slowest.insert(at, f);
  if (s.slowest.size() > kSlowestKept) s.slowest.pop_back();
}

}  // namespace

std::string sample_stats(const std::vector<float>& samples, std::string_view unit) {
  std::string out = "{\"count\":" + std::to_string(samples.size());
  if (!samples.empty()) {
    // Sorting a copy leaves the ring in its overwrite order, which `push_sample` depends on.
    std::vector<float> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    const std::string u(unit);
    out += ",\"median_" + u + "\":" + json_number(sorted[rank_index(sorted.size(), 0.5f)]);
    out += ",\"p95_" + u + "\":" + json_number(sorted[rank_index(sorted.size(), 0.95f)]);
    out += ",\"max_" + u + "\":" + json_number(sorted.back());
  }
  return out + "}";
}

const char* breakdown_name(std::size_t part) {
  static constexpr const char* names[kBreakdownParts] = {"layout", "prepaint", "views", "chrome", "overlays", "rest"};
  return part < kBreakdownParts ? names[part] : "";
}

// Reads the state without locking, so the callers in this file hold the mutex across the call,
// file write included.
void write_profile(const State& s) {
  std::string breakdown;
  for (std::size_t i = 0; i < kBreakdownParts; ++i) {
    if (i) breakdown += ",";
    breakdown += "\"" + std::string(breakdown_name(i)) + "\":" + sample_stats(s.breakdown_times[i]);
  }
  // Layout and prepaint paint nothing of their own.
  std::string painted;
  for (std::size_t i = 2; i < kBreakdownParts; ++i) {
    // The last slot holds the total painted area here, not a remainder, so it is reported as "all"
    // instead of "rest".
    const std::string name = i + 1 < kBreakdownParts ? breakdown_name(i) : "all";
    painted += (i > 2 ? ",\"" : "\"") + name + "\":" + sample_stats(s.painted_areas[i], "px");
  }
  // A span needs two presses; with one key, first and last coincide and the span is 0.
  const double span = s.keys > 1 ? std::chrono::duration<double, std::milli>(s.last_key - s.first_key).count() : 0.0;
  // Each pool name's counts over the typing; a name first seen after the first key counts from 0.
  std::string pools;
  std::uint64_t posted = 0;
  for (const auto& last : s.last_key_pools) {
    // The counts run for the whole process, so only differences matter: 10 wake-ups at the first
    // key and 25 at the last report 15.
    PoolSample first;
    for (const auto& f : s.first_key_pools)
      if (f.name == last.name) first = f;
    posted += last.posted - first.posted;
    if (!pools.empty()) pools += ",";
    pools += "\"" + last.name + "\":{\"wakeups\":" + std::to_string(last.wakeups - first.wakeups) +
             ",\"posted\":" + std::to_string(last.posted - first.posted) + "}";
  }
  const std::string typing = "{\"keys\":" + std::to_string(s.keys) + ",\"span_ms\":" + json_number(static_cast<float>(span)) +
                             ",\"pool_wakeups\":" + std::to_string(s.last_key_wakeups - s.first_key_wakeups) +
                             ",\"tasks_posted\":" + std::to_string(posted) + ",\"pools\":{" + pools +
                             "},\"key_to_paint\":" + sample_stats(s.key_to_paint_times) + "}";
  const std::string transitions = "{\"mini_enter\":" + sample_stats(s.transition_times[0]) +
                                  ",\"mini_leave\":" + sample_stats(s.transition_times[1]) + "}";
  std::string slowest;
  for (const auto& f : s.slowest) {
    if (!slowest.empty()) slowest += ",";
    slowest += "{\"frame\":" + std::to_string(f.number) + ",\"ms\":" + json_number(f.ms);
    for (std::size_t i = 0; i < kBreakdownParts; ++i)
      slowest += ",\"" + std::string(breakdown_name(i)) + "\":" + json_number(f.parts[i]);
    slowest += "}";
  }
  const std::string text = "{\"frame\":" + sample_stats(s.frame_times) +
                           ",\"input_to_paint\":" + sample_stats(s.input_to_paint_times) + ",\"breakdown\":{" +
                           breakdown + "},\"painted\":{" + painted + "},\"typing\":" + typing + ",\"transitions\":" + transitions +
                           ",\"slowest\":[" + slowest + "]}";
  std::FILE* file = std::fopen(s.report_path.c_str(), "wb");
  std::string error;
  if (!file) {
    error = std::strerror(errno);
  } else {
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size()) error = std::strerror(errno);
    // Buffered bytes may reach the disk only on close, so a full disk can show up here. An earlier
    // write error is kept, as it is the first cause.
    if (std::fclose(file) != 0 && error.empty()) error = std::strerror(errno);
  }
  if (!error.empty()) std::fprintf(stderr, "帧耗时采样写入失败: %s\n", error.c_str());
}

void mark_transition_start(State& s, Transition kind, Instant now) {
  if (!lock_usable(s)) return;
  std::lock_guard lock(s.mutex);
  // The mask keeps the value at 0 or 1, the valid indexes of the two-element transition arrays.
  s.transition_kind = static_cast<std::uint8_t>(kind) & 1;
  s.last_transition_step = now;
}

void mark_transition_step(State& s, Instant now) {
  if (!lock_usable(s)) return;
  std::lock_guard lock(s.mutex);
  // No transition is running, so there is no earlier step to measure a gap from.
  if (!s.last_transition_step) return;
  const std::uint8_t k = s.transition_kind;
  push_sample(s.transition_times[k], s.transition_positions[k], elapsed_ms(*s.last_transition_step, now));
  s.last_transition_step = now;
}

void mark_transition_end(State& s) {
  if (!lock_usable(s)) return;
  std::lock_guard lock(s.mutex);
  // Clearing the step ends the transition; a second end finds it empty and does not write the
  // report again.
  if (!std::exchange(s.last_transition_step, std::nullopt)) return;
  write_profile(s);
}

void mark_transition_start(Transition kind) {
  State& s = state();
  if (s.enabled) mark_transition_start(s, kind, std::chrono::steady_clock::now());
}

void mark_transition_step() {
  State& s = state();
  if (s.enabled) mark_transition_step(s, std::chrono::steady_clock::now());
}

void mark_transition_end() {
  State& s = state();
  if (s.enabled) mark_transition_end(s);
}

PageStep page_step(State& s, Instant now) {
  if (!lock_usable(s)) return PageStep::None;
  std::lock_guard lock(s.mutex);
  if (s.pages == 0) return PageStep::None;
  // With 3 pages, three calls after the warm-up return `TurnPage`. The third also sets
  // `last_page`, which lets `end_frame` finish the run, and later calls return `None`.
  if (now - s.start >= kPageWarmUp) {
    --s.pages;
    s.last_page = s.pages == 0;
    return PageStep::TurnPage;
  }
  // The render has already marked its start by now, so that mark is dropped, and `warming_up`
  // blocks the window's own mark for the same paint until `end_frame` clears it.
  s.pending_render_start.reset();  // warm-up frames are not measured
  s.warming_up = true;
  return PageStep::WarmingUp;
}

PageStep page_step() {
  State& s = state();
  if (!s.enabled) return PageStep::None;
  return page_step(s, std::chrono::steady_clock::now());
}

void mark_input(State& s, Instant now) {
  if (!lock_usable(s)) return;
  std::lock_guard lock(s.mutex);
  // The oldest unpainted input is kept, so several inputs before one paint give a single sample,
  // timed from the first.
  if (s.finished || s.pending_input) return;
  s.pending_input = now;
  // The breakdown of the sample starts here.
  if (framework::frame_parts::enabled() && framework::on_ui_thread()) {
    // The returned values are discarded on purpose: taking them restarts the accumulation at this
    // input.
    framework::frame_parts::take();
    framework::frame_parts::take_painted();
  }
}

void mark_key(State& s, Instant now, std::uint64_t pool_wakeups, std::vector<PoolSample> pools) {
  if (!lock_usable(s)) return;
  std::lock_guard lock(s.mutex);
  if (s.finished) return;
  // Presses at 0, 200 and 400 ms count as 3 keys over 400 ms; one at 1400 ms is a full second
  // after the last and starts again at 1. Setting `keys` to 0 also makes the code below record new
  // first-key values.
  if (s.keys > 0 && now - s.last_key >= kTypingPause) {
    s.keys = 0;
    s.key_to_paint_times.clear();
    s.key_position = 0;
    s.pending_key.reset();
  }
  // Needs `mark_input` to have run first for this press, since `end_frame` takes the key sample
  // only along with a pending input.
  if (s.pending_input && !s.pending_key) s.pending_key = now;
  if (s.keys++ == 0) {
    s.first_key = now;
    s.first_key_wakeups = pool_wakeups;
    // Copied, not moved, because the same counts also become the last key's below.
    s.first_key_pools = pools;
  }
  s.last_key = now;
  s.last_key_wakeups = pool_wakeups;
  s.last_key_pools = std::move(pools);
}

void mark_key() {
  State& s = state();
  if (!s.enabled) return;
  std::vector<PoolSample> pools;
  for (auto& c : framework::thread_pool_counts()) pools.push_back({std::move(c.name), c.wakeups, c.posted});
  mark_key(s, std::chrono::steady_clock::now(), framework::thread_pool_wakeups(), std::move(pools));
}

void mark_input() {
  State& s = state();
  if (!s.enabled) return;
  mark_input(s, std::chrono::steady_clock::now());
}

void end_frame(State& s, Instant now, const std::array<double, kBreakdownParts - 1>& parts,
               const std::array<double, kBreakdownParts>& painted) {
  if (!lock_usable(s)) return;
  std::lock_guard lock(s.mutex);
  if (s.finished) return;
  // Cleared before the start is checked, because a warm-up frame has no start and leaves just
  // below.
  s.warming_up = false;  // the warm-up frame is over
  // Only a frame whose start was marked is sampled; a pending input waits for it. The window
  // marks the start of every painted frame too, so a key that repaints its view alone still
  // gets its input-to-paint sample from that paint.
  const auto started = std::exchange(s.pending_render_start, std::nullopt);
  if (!started) return;
  const float frame_ms = elapsed_ms(*started, now);
  push_sample(s.frame_times, s.frame_position, frame_ms);
  keep_if_slow(s, frame_ms, parts);
  if (const auto input = std::exchange(s.pending_input, std::nullopt)) {
    const float total = elapsed_ms(*input, now);
    push_sample(s.input_to_paint_times, s.input_position, total);
    if (const auto key = std::exchange(s.pending_key, std::nullopt))
      push_sample(s.key_to_paint_times, s.key_position, elapsed_ms(*key, now));
    double measured = 0;
    for (std::size_t i = 0; i + 1 < kBreakdownParts; ++i) {
      measured += parts[i];
      // Each part writes through a copy of the shared position, so all the rings use the same slot
      // for this sample. Only the push of the rest, which comes last, advances
      // `breakdown_position`; moving it earlier would misalign the rings.
      std::uint64_t position = s.breakdown_position;
      push_sample(s.breakdown_times[i], position, static_cast<float>(parts[i]));
    }
    for (std::size_t i = 0; i < kBreakdownParts; ++i) {
      std::uint64_t position = s.breakdown_position;
      push_sample(s.painted_areas[i], position, static_cast<float>(painted[i]));
    }
    // The rest is what the parts do not explain: parts of 1, 2, 5, 1 and 0 ms in a 12 ms sample
    // leave 3 ms.
    push_sample(s.breakdown_times[kBreakdownParts - 1], s.breakdown_position,
                std::max(0.0f, total - static_cast<float>(measured)));
    // Reached only on a frame that completed an input sample. Once `finished` is set, input, key
    // and frame marks are ignored, so the report written here keeps their final figures.
    if (s.last_page) {
      s.finished = true;
      write_profile(s);
      return;
    }
  }
  if (++s.frames_since_report >= kFramesPerReport) {
    s.frames_since_report = 0;
    write_profile(s);
  }
}

void watch_window(framework::Window& window) {
  // With the profile off, no callbacks are installed and the frame parts are left as they are.
  if (!state().enabled) return;
  framework::frame_parts::set_enabled(true);
  window.set_frame_watch([] { mark_input(); }, [] { end_frame(); }, [] { mark_key(); }, [] { mark_render_start(); });
}

void end_frame() {
  State& s = state();
  if (!s.enabled) return;
  std::array<double, kBreakdownParts - 1> parts{};
  std::array<double, kBreakdownParts> painted{};
  if (framework::frame_parts::enabled()) {
    // Taken on every painted frame, even one that records nothing, so the next frame's parts start
    // from this frame's end.
    const auto taken = framework::frame_parts::take();
    for (std::size_t i = 0; i < parts.size() && i < taken.size(); ++i) parts[i] = taken[i];
    const auto area = framework::frame_parts::take_painted();
    // The loop stops short of the last slot, which is reserved for the total area.
    for (std::size_t i = 0; i + 1 < painted.size() && i < area.parts.size(); ++i) painted[i] = area.parts[i];
    painted.back() = area.total;
  }
  end_frame(s, std::chrono::steady_clock::now(), parts, painted);
}

}  // namespace kova::frame_profile
