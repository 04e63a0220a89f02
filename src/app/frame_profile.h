// Frame profile: frame times and input-to-paint times over a whole run, for
// performance work. Switched on by KOVA_FRAME_PROFILE (its value names the
// report file); KOVA_FRAME_PROFILE_PAGES scripts page steps. The state is
// built lazily on first use and lives until the process ends.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova::framework {
class Window;
}

namespace kova::frame_profile {

using Instant = std::chrono::steady_clock::time_point;

// The breakdown's parts: layout, prepaint, views, chrome, overlays, and the rest.
inline constexpr std::size_t kBreakdownParts = 6;
// Their names in the report.
const char* breakdown_name(std::size_t part);

// One pool name's counts at a key press (the executors' process-wide counts by name).
struct PoolSample {
  std::string name;
  std::uint64_t wakeups = 0;
  std::uint64_t posted = 0;
};

struct State {
  bool enabled = false;

  // Guards every field below. A holder that fails poisons it; a poisoned
  // profile stops measuring silently.
  std::mutex mutex;
  bool poisoned = false;

  std::string report_path;
  std::vector<float> frame_times;           // ms
  std::vector<float> input_to_paint_times;  // ms
  Instant start{};
  std::optional<Instant> pending_render_start;
  std::optional<Instant> pending_input;
  std::uint64_t frame_position = 0;
  std::uint64_t input_position = 0;
  std::uint64_t frames_since_report = 0;
  std::uint32_t pages = 0;
  bool last_page = false;
  bool warming_up = false;  // a warm-up frame is painting: its start is not marked
  bool finished = false;

  // Where each input-to-paint sample's time went: one ring per part (the framework's frame
  // parts, then the rest of the sample), filled beside input_to_paint_times.
  std::array<std::vector<float>, kBreakdownParts> breakdown_times;
  std::uint64_t breakdown_position = 0;
  // The window area each input-to-paint sample painted (logical px): by frame part (the
  // breakdown's first five), then in all; filled beside the breakdown.
  std::array<std::vector<float>, kBreakdownParts> painted_areas;

  // The slowest frames of the run (slowest first), to tell an outlier's cause from the medians:
  // its number among the measured frames, its time, and where that time went (the frame parts
  // since the last frame's end, then the rest of the frame).
  struct SlowFrame {
    std::uint64_t number = 0;
    float ms = 0;
    std::array<float, kBreakdownParts> parts{};
  };
  std::vector<SlowFrame> slowest;
  std::uint64_t frames_measured = 0;

  // Window transitions (Kova Mini going in and out): the gaps between their animation steps,
  // one ring per kind, and the step before the next gap.
  std::array<std::vector<float>, 2> transition_times;
  std::array<std::uint64_t, 2> transition_positions{};
  std::optional<Instant> last_transition_step;
  std::uint8_t transition_kind = 0;

  // Typing: the key presses counted and the thread pools' wake-ups between the first and the last,
  // and each key's input-to-paint sample. A key after a pause (kTypingPause) starts the typing
  // anew, so a run's keys before its typing (a find, a move) are not counted with it.
  std::vector<float> key_to_paint_times;  // ms
  std::uint64_t key_position = 0;
  // The first key press since the last painted frame, when it is one of this typing's: its sample
  // counts from the press, not from an older input still waiting for a paint (a key that paints
  // nothing, a click on nothing) across the pause before the typing.
  std::optional<Instant> pending_key;
  std::uint64_t keys = 0;
  Instant first_key{}, last_key{};
  std::uint64_t first_key_wakeups = 0, last_key_wakeups = 0;
  // The same by pool name, with the jobs posted.
  std::vector<PoolSample> first_key_pools, last_key_pools;
};

// The process-wide state, built from the environment on first use.
State& state();

// Builds a state from the given variable values (absent = nullopt); used by
// state() and by tests.
void build_state(State& state, const std::optional<std::string>& profile,
                 const std::optional<std::string>& pages, Instant now);

// KOVA_FRAME_PROFILE_PAGES as an unsigned 32-bit decimal with an optional
// leading "+"; anything else gives 0.
std::uint32_t parse_pages(std::string_view text);

// Called at the start of every render of a workspace root view and of every
// painted frame: the frame time counts from the first of them after the last
// painted frame.
void mark_render_start();
void mark_render_start(State& state, Instant now);

// Slow frames the report keeps.
inline constexpr std::size_t kSlowestKept = 8;
// Samples each ring keeps; the oldest is overwritten once full.
inline constexpr std::size_t kRingSize = 16384;
// Measured frames between two scheduled report writes.
inline constexpr std::uint64_t kFramesPerReport = 240;

// A pause between two key presses that ends one typing and starts the next.
inline constexpr std::chrono::seconds kTypingPause{1};
// How long page mode warms up before it turns pages.
inline constexpr std::chrono::seconds kPageWarmUp{4};
// What the render does after its start mark.
enum class PageStep : std::uint8_t { WarmingUp = 0, TurnPage = 1, None = 2 };
// Page mode: during the first 4 whole seconds frames keep coming unmeasured; then
// one page turn per call until the scripted pages are done.
PageStep page_step();
PageStep page_step(State& state, Instant now);

// An input event: the next painted frame gives an input-to-paint sample.
void mark_input();
void mark_input(State& state, Instant now);

// A key press (once per press): the typing span and the pool wake-ups within it.
void mark_key();
void mark_key(State& state, Instant now, std::uint64_t pool_wakeups, std::vector<PoolSample> pools = {});

// The end of a painted frame: takes the pending render start as a frame sample
// and then a pending input as an input-to-paint sample (a frame without a start
// records nothing and leaves the input for the next one); writes the report every 240
// measured frames and after the last scripted page.
// `parts` (ms per frame part since the input) makes the input-to-paint sample's breakdown,
// `painted` (px per part, then in all) its painted area.
void end_frame();
void end_frame(State& state, Instant now, const std::array<double, kBreakdownParts - 1>& parts = {},
               const std::array<double, kBreakdownParts>& painted = {});

// When the profile is switched on: the frame parts are measured, and `window`'s input and
// painted frames are marked.
void watch_window(framework::Window& window);

// A window transition's steps: its start, each animation step after it (the gap since the
// last one is a sample of the kind's ring), and its end, which writes the report.
enum class Transition : std::uint8_t { MiniEnter = 0, MiniLeave = 1 };
void mark_transition_start(Transition kind);
void mark_transition_start(State& state, Transition kind, Instant now);
void mark_transition_step();
void mark_transition_step(State& state, Instant now);
void mark_transition_end();
void mark_transition_end(State& state);

// {"count":n,"median_ms":..,"p95_ms":..,"max_ms":..} (only "count" when empty); another
// unit names the fields after it ("median_px").
std::string sample_stats(const std::vector<float>& samples, std::string_view unit = "ms");
// {"frame":{..},"input_to_paint":{..},"breakdown":{"layout":{..},..},
//  "painted":{"views":{..},"chrome":{..},"overlays":{..},"all":{..}},
//  "typing":{"keys":..,"span_ms":..,"pool_wakeups":..,"tasks_posted":..,"pools":{"name":{"wakeups":..,"posted":..}},
//            "key_to_paint":{..}},
//  "transitions":{"mini_enter":{..},"mini_leave":{..}},
//  "slowest":[{"frame":n,"ms":..,"layout":..,..,"rest":..},..]} written
// over the report file; a failure
// is one line on standard error and sampling goes on.
void write_profile(const State& state);

}  // namespace kova::frame_profile
