/*
 * Drives the two profilers with made-up frames and checks the JSON they write. The open profile
 * keeps one record per opened document: marks and counts collect in it, and a painted frame of the
 * right stage appends a line to the file named by KOVA_OPEN_PROFILE. The frame profile keeps a
 * State that callers feed with input, key, render start and frame end times; it collects samples
 * and rewrites a report every 240 frames, at the end of a transition or after the last page turn.
 * Times are passed in as arguments, so most figures can be worked out by hand from the numbers in
 * a test.
 */
#include <gtest/gtest.h>

#include "framework/app.h"
#include "framework/executor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <limits>
#include <sstream>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "app/frame_profile.h"
#include "app/open_profile.h"
#include "temp_dir.h"

namespace kova {
namespace {

using nlohmann::ordered_json;

// Expects one JSON value per line; parse throws on a broken or empty line, which fails the test.
// ordered_json keeps the keys in file order, which the check of the key list relies on.
std::vector<ordered_json> read_lines(const std::filesystem::path& path) {
  std::vector<ordered_json> out;
  std::istringstream in(test::read_file(path));
  std::string line;
  while (std::getline(in, line)) out.push_back(ordered_json::parse(line));
  return out;
}

// Gives the application a hand-driven background executor. App holds only a pointer to this
// member, so TearDown takes it out before the fixture is destroyed.
class OpenProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A value inherited from the shell would start a record in the test that expects none.
    unsetenv("KOVA_OPEN_PROFILE");
    framework::App::get().set_background(&background_);
  }
  void TearDown() override {
    unsetenv("KOVA_OPEN_PROFILE");
    framework::App::get().set_background(nullptr);
  }
  // Paints a frame the way the editor view does.
  static void paint(const open_profile::RecordPtr& r, bool source_only,
                    open_profile::FrameWindow w = {800, 600, 2}) {
    // advance_frame_stage returns the key of the stage this frame completes, or nothing when the
    // frame is not to be recorded; finish is called only with a key.
    if (auto key = open_profile::advance_frame_stage(*r, source_only)) {
      open_profile::finish(r, *key, 4096, source_only, w);
    }
  }
  // Runs queued work on the test's own thread. Tests call it before reading the file, because the
  // line may still be waiting in the executor.
  void drain() { background_.run_until_idle(); }
  framework::ManualExecutor background_;
  test::TempDir dir_{"open-profile"};
};

TEST_F(OpenProfileTest, UnsetGivesNoRecord) {
  // A null record is how callers learn that profiling is off.
  EXPECT_EQ(open_profile::start(), nullptr);
}

TEST_F(OpenProfileTest, EmptyValueStillStarts) {
  // Set but empty differs from unset: a record is made, with an empty output path.
  setenv("KOVA_OPEN_PROFILE", "", 1);
  auto r = open_profile::start();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->output_path, "");
}

TEST_F(OpenProfileTest, RenderedFirstFrameWritesOneLine) {
  auto file = dir_ / "open.jsonl";
  setenv("KOVA_OPEN_PROFILE", file.c_str(), 1);
  auto r = open_profile::start();
  ASSERT_TRUE(r);
  // Marks and counts come out in the order they were made, so the expected key list follows these
  // four calls, and finish adds the rest.
  open_profile::mark(*r, "session_ready_ms");
  open_profile::mark(*r, "window_ready_ms");
  open_profile::set_count(*r, "indexed_bytes_at_window", 100);
  open_profile::set_count(*r, "document_bytes", 200);
  // A first frame that is already rendered completes the record at once, so the two paints after
  // it write nothing.
  paint(r, false);
  paint(r, false);  // later frames are not measured
  paint(r, true);
  drain();
  auto lines = read_lines(file);
  ASSERT_EQ(lines.size(), 1u);
  const auto& l = lines[0];
  std::vector<std::string> keys;
  for (auto it = l.begin(); it != l.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"session_ready_ms", "window_ready_ms",
                                            "indexed_bytes_at_window", "document_bytes",
                                            "first_frame_ms", "window_bytes", "source_only",
                                            "width", "height", "scale_factor", "pid", "frame"}));
  EXPECT_EQ(l["frame"], "first_frame_ms");
  EXPECT_FALSE(l.contains("semantic_frame_ms"));
  EXPECT_EQ(l["indexed_bytes_at_window"], 100);
  EXPECT_EQ(l["window_bytes"], 4096);
  EXPECT_EQ(l["source_only"], false);
  EXPECT_EQ(l["width"], 800.0);
  EXPECT_EQ(l["scale_factor"], 2.0);
  EXPECT_EQ(l["pid"], static_cast<int>(getpid()));
  // Both values count from the same start, so a later stage cannot show a smaller number.
  EXPECT_GE(l["first_frame_ms"].get<double>(), l["window_ready_ms"].get<double>());
  // Compact: no blank between tokens.
  EXPECT_EQ(test::read_file(file).find(": "), std::string::npos);
}

TEST_F(OpenProfileTest, SourceOnlyFirstFrameWritesTwoLines) {
  auto file = dir_ / "open.jsonl";
  setenv("KOVA_OPEN_PROFILE", file.c_str(), 1);
  auto r = open_profile::start();
  // A source-only first frame completes only the first stage. The next source-only paint adds
  // nothing, the first rendered paint writes the semantic line, and the last one comes after the
  // record is complete.
  paint(r, true);
  drain();  // keep the line order stable
  paint(r, true);
  paint(r, false);
  paint(r, false);
  drain();
  auto lines = read_lines(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["frame"], "first_frame_ms");
  EXPECT_EQ(lines[0]["source_only"], true);
  EXPECT_EQ(lines[1]["frame"], "semantic_frame_ms");
  EXPECT_EQ(lines[1]["source_only"], false);
  // The second line repeats the earlier mark, so it can be read without the first.
  EXPECT_EQ(lines[1]["first_frame_ms"], lines[0]["first_frame_ms"]);
  EXPECT_TRUE(lines[1].contains("semantic_frame_ms"));
}

TEST_F(OpenProfileTest, NonFiniteWindowValuesAreNull) {
  auto file = dir_ / "open.jsonl";
  setenv("KOVA_OPEN_PROFILE", file.c_str(), 1);
  auto r = open_profile::start();
  float nan = std::numeric_limits<float>::quiet_NaN();
  float inf = std::numeric_limits<float>::infinity();
  // JSON has no form for NaN or infinity; writing null keeps the line parseable.
  paint(r, false, {nan, inf, nan});
  drain();
  auto lines = read_lines(file);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0]["width"].is_null());
  EXPECT_TRUE(lines[0]["height"].is_null());
  EXPECT_TRUE(lines[0]["scale_factor"].is_null());
}

TEST_F(OpenProfileTest, TwoDocumentsAppendTheirOwnLines) {
  auto file = dir_ / "open.jsonl";
  setenv("KOVA_OPEN_PROFILE", file.c_str(), 1);
  auto a = open_profile::start();
  auto b = open_profile::start();
  open_profile::set_count(*a, "document_bytes", 1);
  open_profile::set_count(*b, "document_bytes", 2);
  paint(a, false);
  paint(b, false);
  drain();
  auto lines = read_lines(file);
  ASSERT_EQ(lines.size(), 2u);
  // A multiset compares the sizes without fixing which document's line comes first.
  std::multiset<int> sizes{lines[0]["document_bytes"].get<int>(),
                           lines[1]["document_bytes"].get<int>()};
  EXPECT_EQ(sizes, (std::multiset<int>{1, 2}));
}

TEST_F(OpenProfileTest, MissingFolderReportsOnStandardError) {
  auto file = dir_ / "missing" / "open.jsonl";
  setenv("KOVA_OPEN_PROFILE", file.c_str(), 1);
  auto r = open_profile::start();
  // Capturing starts before the paint and ends after the drain, so the message is caught wherever
  // the write runs.
  testing::internal::CaptureStderr();
  paint(r, false);
  drain();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[OpenProfile] No such file or directory (os error 2)\n");
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(OpenProfileTest, SerialisationErrorIsReported) {
  testing::internal::CaptureStderr();
  // The second argument is either a finished line or an error. An error is printed under the same
  // prefix and the file is not even created.
  open_profile::append_record((dir_ / "x").string(), open_profile::SerializeError{"bad"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[OpenProfile] bad\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));
}

TEST_F(OpenProfileTest, AppendsNeverRewrite) {
  auto file = dir_.write("open.jsonl", "{\"earlier\":1}\n");
  open_profile::append_record(file.string(), std::string("{\"a\":1}"));
  EXPECT_EQ(test::read_file(file), "{\"earlier\":1}\n{\"a\":1}\n");
}

TEST(OpenProfileClock, ElapsedMilliseconds) {
  // 1,500,000,250 ns divided by a million is 1500.00025, so the fraction of a millisecond has to
  // survive.
  auto t0 = std::chrono::steady_clock::time_point{};
  EXPECT_DOUBLE_EQ(open_profile::elapsed_ms(t0, t0 + std::chrono::nanoseconds(1'500'000'250)),
                   1500.00025);
}

TEST(FrameProfile, PagesParse) {
  // Accepted are an optional plus and then digits that fit 32 bits. 4294967295 is the largest
  // value that passes; one more overflows and gives 0, as does any other text that does not parse.
  struct Case {
    const char* text;
    std::uint32_t want;
  } cases[] = {{"12", 12},      {"+12", 12},         {"-1", 0},          {"12a", 0},
               {"4294967296", 0}, {" 12", 0},        {"", 0},            {"+", 0},
               {"-", 0},         {"4294967295", 4294967295u}, {"0012", 12}, {"1 ", 0}};
  for (const auto& c : cases) EXPECT_EQ(frame_profile::parse_pages(c.text), c.want) << c.text;
}

TEST(FrameProfile, DisabledWithoutVariable) {
  frame_profile::State s;
  // A page count without a report path is ignored: "5" leaves pages at 0, and marks on a disabled
  // state are dropped.
  frame_profile::build_state(s, std::nullopt, std::string("5"), {});
  EXPECT_FALSE(s.enabled);
  EXPECT_EQ(s.pages, 0u);
  frame_profile::mark_render_start(s, std::chrono::steady_clock::now());
  EXPECT_FALSE(s.pending_render_start);
}

TEST(FrameProfile, EmptyValueEnables) {
  frame_profile::State s;
  auto now = std::chrono::steady_clock::now();
  frame_profile::build_state(s, std::string(""), std::string("+3"), now);
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.report_path, "");
  EXPECT_EQ(s.pages, 3u);
  EXPECT_EQ(s.start, now);
}

TEST(FrameProfile, RenderStartKeepsTheEarliestPendingMark) {
  frame_profile::State s;
  auto t0 = std::chrono::steady_clock::now();
  frame_profile::build_state(s, std::string("/tmp/x"), std::nullopt, t0);
  // Until a frame is painted the first mark stands, so a second one at 5 ms does not shorten the
  // frame that began at 1 ms.
  frame_profile::mark_render_start(s, t0 + std::chrono::milliseconds(1));
  frame_profile::mark_render_start(s, t0 + std::chrono::milliseconds(5));
  EXPECT_EQ(s.pending_render_start, t0 + std::chrono::milliseconds(1));
  s.pending_render_start.reset();  // a painted frame takes it
  frame_profile::mark_render_start(s, t0 + std::chrono::milliseconds(9));
  EXPECT_EQ(s.pending_render_start, t0 + std::chrono::milliseconds(9));
  s.pending_render_start.reset();
  // finished and poisoned are set one at a time, so each is shown to block marks by itself.
  s.finished = true;
  frame_profile::mark_render_start(s, t0 + std::chrono::milliseconds(12));
  EXPECT_FALSE(s.pending_render_start);
  s.finished = false;
  s.poisoned = true;
  frame_profile::mark_render_start(s, t0 + std::chrono::milliseconds(12));
  EXPECT_FALSE(s.pending_render_start);
}

}  // namespace

TEST(FrameProfile, SampleStatsTable) {
  // Samples may come unsorted. With an even count the median is the upper of the two middle
  // values, so {1, 3} gives 3, not 2. 16.6f prints as 16.600000381469727 because the float is
  // widened to double first. With no samples only the count is written.
  struct Case {
    std::vector<float> samples;
    const char* want;
  } cases[] = {
      {{}, R"({"count":0})"},
      {{3.0f, 1.0f, 2.0f}, R"({"count":3,"median_ms":2.0,"p95_ms":3.0,"max_ms":3.0})"},
      {{1.0f, 3.0f}, R"({"count":2,"median_ms":3.0,"p95_ms":3.0,"max_ms":3.0})"},
      {{7.5f}, R"({"count":1,"median_ms":7.5,"p95_ms":7.5,"max_ms":7.5})"},
      {{16.6f}, R"({"count":1,"median_ms":16.600000381469727,"p95_ms":16.600000381469727,"max_ms":16.600000381469727})"},
  };
  for (const auto& c : cases) EXPECT_EQ(frame_profile::sample_stats(c.samples), c.want);
}

// A file that cannot be opened gives an empty string, so a missing report shows up as a failed
// comparison.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FrameProfile, FramesAndInputsAreSampledAndWrittenEvery240Frames) {
  test::TempDir dir{"frame-profile"};
  const auto path = dir.path() / "frames.json";
  frame_profile::State s;
  auto t = std::chrono::steady_clock::now();
  frame_profile::build_state(s, path.string(), std::nullopt, t);
  // A paint without a frame start is no frame sample and does not count towards the report.
  frame_profile::end_frame(s, t);
  EXPECT_TRUE(s.frame_times.empty());
  // Stops one frame short of the report, so the next frame alone has to trigger it.
  for (int i = 0; i < 239; ++i) {
    frame_profile::mark_render_start(s, t);
    // The only input comes 4 ms before the first frame starts, and that frame takes 2 ms, so input
    // to paint is 6 ms. No parts are passed, so all 6 ms land in rest.
    if (i == 0) frame_profile::mark_input(s, t - std::chrono::milliseconds(4));
    t += std::chrono::milliseconds(2);
    frame_profile::end_frame(s, t);
  }
  EXPECT_FALSE(std::filesystem::exists(path));  // never before the 240th frame
  frame_profile::mark_render_start(s, t);
  frame_profile::end_frame(s, t + std::chrono::milliseconds(2));
  // Among equally slow frames the first ones stay.
  std::string slowest;
  // Eight frames are kept. All take 2 ms and a later equal one does not push out an earlier one,
  // so numbers 0 to 7 remain.
  for (int i = 0; i < 8; ++i)
    slowest += std::string(i ? "," : "") + "{\"frame\":" + std::to_string(i) +
               R"(,"ms":2.0,"layout":0.0,"prepaint":0.0,"views":0.0,"chrome":0.0,"overlays":0.0,"rest":2.0})";
  // The report is compared byte for byte, so key order and number format count too. Breakdown and
  // painted show one sample against 240 frames because they are kept per input, not per frame.
  EXPECT_EQ(read_all(path),
            R"({"frame":{"count":240,"median_ms":2.0,"p95_ms":2.0,"max_ms":2.0},)"
            R"("input_to_paint":{"count":1,"median_ms":6.0,"p95_ms":6.0,"max_ms":6.0},)"
            R"("breakdown":{"layout":{"count":1,"median_ms":0.0,"p95_ms":0.0,"max_ms":0.0},)"
            R"("prepaint":{"count":1,"median_ms":0.0,"p95_ms":0.0,"max_ms":0.0},)"
            R"("views":{"count":1,"median_ms":0.0,"p95_ms":0.0,"max_ms":0.0},)"
            R"("chrome":{"count":1,"median_ms":0.0,"p95_ms":0.0,"max_ms":0.0},)"
            R"("overlays":{"count":1,"median_ms":0.0,"p95_ms":0.0,"max_ms":0.0},)"
            R"("rest":{"count":1,"median_ms":6.0,"p95_ms":6.0,"max_ms":6.0}},)"
            R"("painted":{"views":{"count":1,"median_px":0.0,"p95_px":0.0,"max_px":0.0},)"
            R"("chrome":{"count":1,"median_px":0.0,"p95_px":0.0,"max_px":0.0},)"
            R"("overlays":{"count":1,"median_px":0.0,"p95_px":0.0,"max_px":0.0},)"
            R"("all":{"count":1,"median_px":0.0,"p95_px":0.0,"max_px":0.0}},)"
            R"("typing":{"keys":0,"span_ms":0.0,"pool_wakeups":0,"tasks_posted":0,"pools":{},"key_to_paint":{"count":0}},)"
            R"("transitions":{"mini_enter":{"count":0},"mini_leave":{"count":0}},)"
            R"("slowest":[)" + slowest + "]}");
}

TEST(FrameProfile, TheSlowestFramesAreKeptSlowestFirstWithWhereTheirTimeWent) {
  frame_profile::State s;
  auto t = std::chrono::steady_clock::now();
  frame_profile::build_state(s, "/nonexistent-dir/x.json", std::nullopt, t);
  // Frame i takes ms[i]; frame 3 spends 10 of its 20 ms laying out, 4 painting the overlays.
  const std::vector<int> ms = {5, 1, 9, 20, 2, 7, 3, 8, 6, 4, 11, 1};
  for (size_t i = 0; i < ms.size(); ++i) {
    frame_profile::mark_render_start(s, t);
    t += std::chrono::milliseconds(ms[i]);
    // One element shorter than the stored parts, because the caller does not supply the last one,
    // the rest. For frame 3 the parts add up to 16 of 20 ms, so the rest is 4.
    std::array<double, frame_profile::kBreakdownParts - 1> parts{};
    if (i == 3) parts = {10, 0, 2, 0, 4};
    frame_profile::end_frame(s, t, parts);
  }
  // Pairs of frame number, counted from 0, and duration, in falling order of duration.
  const std::vector<std::pair<uint64_t, float>> want = {{3, 20}, {10, 11}, {2, 9}, {7, 8}, {5, 7}, {8, 6}, {0, 5}, {9, 4}};
  ASSERT_EQ(s.slowest.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(s.slowest[i].number, want[i].first) << i;
    EXPECT_NEAR(s.slowest[i].ms, want[i].second, 1e-3) << i;
  }
  const std::array<float, frame_profile::kBreakdownParts> parts = {10, 0, 2, 0, 4, 4};
  for (size_t i = 0; i < parts.size(); ++i) EXPECT_NEAR(s.slowest.front().parts[i], parts[i], 1e-3) << i;
  // A frame without parts: all of it is the rest.
  EXPECT_NEAR(s.slowest.back().parts.back(), 4, 1e-3);
}

TEST(FrameProfile, TransitionStepsAreTheGapsBetweenStepsAndTheEndWritesTheReport) {
  test::TempDir dir{"frame-profile"};
  const auto path = dir.path() / "frames.json";
  frame_profile::State s;
  auto t = std::chrono::steady_clock::now();
  frame_profile::build_state(s, path.string(), std::nullopt, t);
  using frame_profile::Transition;
  // A step outside a transition counts nothing.
  frame_profile::mark_transition_step(s, t);
  frame_profile::mark_transition_start(s, Transition::MiniEnter, t);
  // The steps fall 16, 33 and 63 ms after the start, but the samples are the gaps 16, 17 and 30,
  // which gives the median 17 and the maximum 30.
  for (int gap : {16, 17, 30}) {
    t += std::chrono::milliseconds(gap);
    frame_profile::mark_transition_step(s, t);
  }
  // Steps only collect samples; ending the transition is what writes the file.
  EXPECT_FALSE(std::filesystem::exists(path));
  frame_profile::mark_transition_end(s);
  EXPECT_NE(read_all(path).find(R"("mini_enter":{"count":3,"median_ms":17.0,"p95_ms":30.0,"max_ms":30.0})"),
            std::string::npos)
      << read_all(path);
  // The leave's steps go to their own ring; an end without a start writes nothing more.
  frame_profile::mark_transition_start(s, Transition::MiniLeave, t);
  frame_profile::mark_transition_step(s, t + std::chrono::milliseconds(20));
  frame_profile::mark_transition_end(s);
  EXPECT_EQ(s.transition_times[0].size(), 3u);
  EXPECT_EQ(s.transition_times[1], std::vector<float>{20});
  // With the file removed, a second write would bring it back, so its absence shows that an end
  // without a start does nothing.
  std::filesystem::remove(path);
  frame_profile::mark_transition_end(s);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(FrameProfile, EachInputSampleKeepsItsBreakdownAndTheRest) {
  frame_profile::State s;
  auto t = std::chrono::steady_clock::now();
  frame_profile::build_state(s, "/nonexistent-dir/x.json", std::nullopt, t);
  // Each painted frame's start is marked (as the window does).
  frame_profile::mark_input(s, t);
  frame_profile::mark_render_start(s, t);
  // The sample is 10 ms and the parts add up to 7, so 3 is left for the rest. The last argument
  // holds painted areas, with the total in its sixth place.
  frame_profile::end_frame(s, t + std::chrono::milliseconds(10), {1, 0.5, 3, 1.5, 1}, {0, 0, 4000, 300, 20, 4100});
  // A frame without an input keeps no breakdown and no painted area.
  frame_profile::mark_render_start(s, t + std::chrono::milliseconds(15));
  // The nines would show up in the rings if a frame without an input were recorded there.
  frame_profile::end_frame(s, t + std::chrono::milliseconds(20), {9, 9, 9, 9, 9}, {9, 9, 9, 9, 9, 9});
  frame_profile::mark_input(s, t + std::chrono::milliseconds(30));
  // The frame ends 2 ms after its input, but layout alone claims 4 ms; the rest is held at 0
  // instead of going to -2.
  frame_profile::mark_render_start(s, t + std::chrono::milliseconds(30));
  // Parts that add up to more than the sample leave no negative rest.
  frame_profile::end_frame(s, t + std::chrono::milliseconds(32), {4, 0, 0, 0, 0});
  // One row for each part, holding the first and the third frame's values.
  const std::vector<std::vector<float>> want = {{1, 4}, {0.5, 0}, {3, 0}, {1.5, 0}, {1, 0}, {3, 0}};
  for (size_t i = 0; i < frame_profile::kBreakdownParts; ++i)
    EXPECT_EQ(s.breakdown_times[i], want[i]) << frame_profile::breakdown_name(i);
  // The third frame passes no areas, so each row gets a 0 and stays level with the input samples.
  const std::vector<std::vector<float>> painted = {{0, 0}, {0, 0}, {4000, 0}, {300, 0}, {20, 0}, {4100, 0}};
  for (size_t i = 0; i < frame_profile::kBreakdownParts; ++i) EXPECT_EQ(s.painted_areas[i], painted[i]) << i;
  // The second argument becomes the suffix of the keys. With two samples the median is again the
  // upper one, 4100.
  EXPECT_EQ(frame_profile::sample_stats({4100, 0}, "px"), R"({"count":2,"median_px":4100.0,"p95_px":4100.0,"max_px":4100.0})");
}

TEST(FrameProfile, TypingCountsPoolWakeUpsBetweenTheFirstAndTheLastKey) {
  frame_profile::State s;
  auto t = std::chrono::steady_clock::now();
  frame_profile::build_state(s, "/nonexistent-dir/x.json", std::nullopt, t);
  // The last argument is a running total of wake-ups, so only its difference between the first and
  // last key matters: 107 - 100 = 7.
  frame_profile::mark_key(s, t, 100);
  frame_profile::mark_key(s, t + std::chrono::milliseconds(50), 103);
  frame_profile::mark_key(s, t + std::chrono::milliseconds(250), 107);
  EXPECT_EQ(s.keys, 3u);
  EXPECT_EQ(s.last_key_wakeups - s.first_key_wakeups, 7u);
  EXPECT_EQ(s.last_key - s.first_key, std::chrono::milliseconds(250));
}

TEST(FrameProfile, TypingReportsEachPoolsWakeUpsAndPostsOverTheTyping) {
  test::TempDir dir{"frame-profile"};
  const auto path = dir.path() / "frames.json";
  frame_profile::State s;
  auto t = std::chrono::steady_clock::now();
  frame_profile::build_state(s, path.string(), std::nullopt, t);
  // Each entry is a pool's name, its wake-ups and its posted tasks, all running totals.
  // kova-blocking goes from 8 to 11 and 9 to 13, so it reports 3 and 4; kova-host-io counts from 0
  // and reports 3 and 4. The wake-ups add up to 6, which is also 16 - 10, and the posts to 4 + 1 +
  // 4 = 9.
  frame_profile::mark_key(s, t, 10, {{"kova-blocking", 8, 9}, {"kova-background", 2, 2}});
  // A pool named after the first key counts from nothing.
  frame_profile::mark_key(s, t + std::chrono::milliseconds(100), 16,
                          {{"kova-blocking", 11, 13}, {"kova-background", 2, 3}, {"kova-host-io", 3, 4}});
  // Called directly, since no frame, transition or page turn here would trigger a report.
  frame_profile::write_profile(s);
  const std::string text = read_all(path);
  EXPECT_NE(text.find(R"("typing":{"keys":2,"span_ms":100.0,"pool_wakeups":6,"tasks_posted":9,)"
                      R"("pools":{"kova-blocking":{"wakeups":3,"posted":4},"kova-background":{"wakeups":0,"posted":1},)"
                      R"("kova-host-io":{"wakeups":3,"posted":4}},"key_to_paint":{"count":0}})"),
            std::string::npos)
      << text;
}

// A bench moves (wheel steps, a find's keys) before it types: the typing's figures are its own
// keys' alone, from the first key after a pause.
TEST(FrameProfile, TypingIsTheKeysAfterTheLastPauseAndKeepsTheirOwnKeyToPaint) {
  frame_profile::State s;
  auto t = std::chrono::steady_clock::now();
  frame_profile::build_state(s, "/nonexistent-dir/x.json", std::nullopt, t);
  using ms = std::chrono::milliseconds;
  struct Input {
    int at_ms;
    bool key;
    int painted_after_ms;
    std::uint64_t wakeups;
  } inputs[] = {
      {0, false, 12, 0},    // a wheel step
      {100, true, 9, 5},    // a find's keys
      {150, true, 8, 6},
      {1300, true, 3, 20},  // the typing, after a pause
      {1350, false, 11, 21},  // a wheel step within it: an input, not a key
      {1400, true, 4, 23},
      {1900, true, 5, 24},  // under a second since the last key: the same typing
  };
  // The key at 1300 comes 1150 ms after the one at 150 and starts the typing afresh; the one at
  // 1900 comes 500 ms after the last and continues it. That leaves three keys over 600 ms,
  // wake-ups from 20 to 24, and the paint times 3, 4 and 5.
  for (const Input& in : inputs) {
    const auto at = t + ms(in.at_ms);
    frame_profile::mark_input(s, at);
    if (in.key) frame_profile::mark_key(s, at, in.wakeups);
    frame_profile::mark_render_start(s, at);
    frame_profile::end_frame(s, at + ms(in.painted_after_ms));
  }
  // Restarting the typing does not clear this ring: all seven inputs stay, the wheel steps among
  // them.
  EXPECT_EQ(s.input_to_paint_times.size(), 7u);
  EXPECT_EQ(s.keys, 3u);
  EXPECT_EQ(s.last_key - s.first_key, ms(600));
  EXPECT_EQ(s.last_key_wakeups - s.first_key_wakeups, 4u);
  EXPECT_EQ(s.key_to_paint_times, (std::vector<float>{3, 4, 5}));
}

// An input that painted nothing (a modifier alone, a click on nothing) still waits for a paint
// when the typing starts after a pause: the first key's sample is its own press to its paint,
// while every input's sample keeps counting from the oldest input. Keys that share one paint
// count from the first of them.
TEST(FrameProfile, AKeySampleCountsFromTheKeyNotFromAnOlderPendingInput) {
  frame_profile::State s;
  auto t = std::chrono::steady_clock::now();
  frame_profile::build_state(s, "/nonexistent-dir/x.json", std::nullopt, t);
  using ms = std::chrono::milliseconds;
  struct Input {
    int at_ms;
    bool key;
    int painted_after_ms;  // < 0: no frame painted
  } inputs[] = {
      {0, true, -1},      // a key that paints nothing, before a pause
      {500, false, -1},   // a click that paints nothing
      {2500, true, 3},    // the typing's first key
      {2600, true, -1},   // two keys, one paint
      {2630, true, 7},
      {2700, true, 2},
  };
  for (const Input& in : inputs) {
    const auto at = t + ms(in.at_ms);
    frame_profile::mark_input(s, at);
    if (in.key) frame_profile::mark_key(s, at, 0);
    // Without a frame, the marks made above stay pending for the next input that does paint.
    if (in.painted_after_ms < 0) continue;
    frame_profile::mark_render_start(s, at);
    frame_profile::end_frame(s, at + ms(in.painted_after_ms));
  }
  // The key at 2500 is painted at 2503: 3 ms for the key, but 2503 ms for the input pending since
  // 0. The keys at 2600 and 2630 share the paint at 2637, which gives one sample of 37 in both
  // rings.
  EXPECT_EQ(s.key_to_paint_times, (std::vector<float>{3, 37, 2}));
  EXPECT_EQ(s.input_to_paint_times, (std::vector<float>{2503, 37, 2}));
  // The key at 0 came 2500 ms before the next one, so it belongs to an earlier typing and is not
  // counted.
  EXPECT_EQ(s.keys, 4u);
}

TEST(FrameProfile, AFrameWithoutAStartRecordsNothingAndKeepsItsInputForTheNextFrame) {
  frame_profile::State s;
  auto t = std::chrono::steady_clock::now();
  frame_profile::build_state(s, "/nonexistent-dir/x.json", std::nullopt, t);
  frame_profile::mark_input(s, t);
  // With no start there is nothing to measure from, so the frame is dropped whole and the input
  // stays pending. The next frame runs from 6 to 9 ms: 3 ms as a frame, 9 ms from the input.
  frame_profile::end_frame(s, t + std::chrono::milliseconds(4));
  EXPECT_TRUE(s.frame_times.empty());
  EXPECT_TRUE(s.input_to_paint_times.empty());
  EXPECT_EQ(s.frames_since_report, 0u);
  ASSERT_TRUE(s.pending_input);
  // The window marks each painted frame's start, so the input goes to the next paint.
  frame_profile::mark_render_start(s, t + std::chrono::milliseconds(6));
  frame_profile::end_frame(s, t + std::chrono::milliseconds(9));
  EXPECT_EQ(s.frame_times, std::vector<float>{3.0f});
  EXPECT_EQ(s.input_to_paint_times, std::vector<float>{9.0f});
  EXPECT_EQ(s.frames_since_report, 1u);
}

TEST(FrameProfile, RingKeepsTheLatestSamples) {
  frame_profile::State s;
  auto t = std::chrono::steady_clock::now();
  frame_profile::build_state(s, "/nonexistent-dir/x.json", std::nullopt, t);
  testing::internal::CaptureStderr();
  // Three more frames than the ring holds, with the slow ones first, so exactly those should be
  // overwritten.
  for (size_t i = 0; i < frame_profile::kRingSize + 3; ++i) {
    frame_profile::mark_render_start(s, t);
    frame_profile::end_frame(s, t + std::chrono::milliseconds(i < 3 ? 50 : 1));
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(s.frame_times.size(), frame_profile::kRingSize);
  // The three slow frames were the oldest and are gone.
  EXPECT_EQ(*std::max_element(s.frame_times.begin(), s.frame_times.end()), 1.0f);
  // One line per attempted write (every 240 frames), nothing else.
  const size_t writes = (frame_profile::kRingSize + 3) / 240;
  size_t lines = 0;
  // Moving one past each hit keeps find from returning the same line for ever.
  for (size_t at = 0; (at = err.find("帧耗时采样写入失败: ", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, writes);
}

TEST(FrameProfile, PageModeWarmsUpThenTurnsPagesAndStops) {
  test::TempDir dir{"frame-profile-pages"};
  const auto path = dir.path() / "pages.json";
  frame_profile::State s;
  const auto t0 = std::chrono::steady_clock::now();
  frame_profile::build_state(s, path.string(), std::string("2"), t0);
  // Warm-up: the render's start is dropped, so the paint measures nothing.
  auto t = t0 + std::chrono::milliseconds(3999);
  frame_profile::mark_render_start(s, t);
  EXPECT_EQ(frame_profile::page_step(s, t), frame_profile::PageStep::WarmingUp);
  frame_profile::mark_render_start(s, t);  // the window's paint start does not bring it back
  frame_profile::end_frame(s, t);
  EXPECT_TRUE(s.frame_times.empty());
  // Two page turns, each a frame and an input-to-paint sample.
  for (int page = 0; page < 2; ++page) {
    t += std::chrono::milliseconds(10);
    frame_profile::mark_render_start(s, t);
    // The order matters: the render start is marked, page_step asks for a turn, the turn counts as
    // an input, and the frame's end takes both samples.
    EXPECT_EQ(frame_profile::page_step(s, t), frame_profile::PageStep::TurnPage);
    frame_profile::mark_input(s, t);
    frame_profile::end_frame(s, t + std::chrono::milliseconds(5));
  }
  // The second page's frame ends the run and writes the report, long before 240 frames.
  EXPECT_TRUE(s.finished);
  EXPECT_EQ(read_all(path),
            R"({"frame":{"count":2,"median_ms":5.0,"p95_ms":5.0,"max_ms":5.0},)"
            R"("input_to_paint":{"count":2,"median_ms":5.0,"p95_ms":5.0,"max_ms":5.0},)"
            R"("breakdown":{"layout":{"count":2,"median_ms":0.0,"p95_ms":0.0,"max_ms":0.0},"prepaint":{"count":2,"median_ms":0.0,"p95_ms":0.0,"max_ms":0.0},)"
            R"("views":{"count":2,"median_ms":0.0,"p95_ms":0.0,"max_ms":0.0},"chrome":{"count":2,"median_ms":0.0,"p95_ms":0.0,"max_ms":0.0},"overlays":{"count":2,"median_ms":0.0,"p95_ms":0.0,"max_ms":0.0},)"
            R"("rest":{"count":2,"median_ms":5.0,"p95_ms":5.0,"max_ms":5.0}},)"
            R"("painted":{"views":{"count":2,"median_px":0.0,"p95_px":0.0,"max_px":0.0},)"
            R"("chrome":{"count":2,"median_px":0.0,"p95_px":0.0,"max_px":0.0},)"
            R"("overlays":{"count":2,"median_px":0.0,"p95_px":0.0,"max_px":0.0},)"
            R"("all":{"count":2,"median_px":0.0,"p95_px":0.0,"max_px":0.0}},)"
            R"("typing":{"keys":0,"span_ms":0.0,"pool_wakeups":0,"tasks_posted":0,"pools":{},"key_to_paint":{"count":0}},)"
            R"("transitions":{"mini_enter":{"count":0},"mini_leave":{"count":0}},)"
            R"("slowest":[{"frame":0,"ms":5.0,"layout":0.0,"prepaint":0.0,"views":0.0,"chrome":0.0,"overlays":0.0,"rest":5.0},)"
            R"({"frame":1,"ms":5.0,"layout":0.0,"prepaint":0.0,"views":0.0,"chrome":0.0,"overlays":0.0,"rest":5.0}]})");
  // Finished: no page mode left and nothing more is measured.
  EXPECT_EQ(frame_profile::page_step(s, t), frame_profile::PageStep::None);
  frame_profile::mark_render_start(s, t);
  frame_profile::mark_input(s, t);
  frame_profile::end_frame(s, t + std::chrono::milliseconds(1));
  EXPECT_EQ(s.frame_times.size(), 2u);
}

// The window marks the start of every frame it paints, the first ones at start-up included,
// before any render asks page mode for a step: in page mode none of those warm-up frames is
// measured, and the pages' frames are the only ones in the report.
TEST(FrameProfile, PageModeMeasuresNoFramePaintedWhileItWarmsUp) {
  test::TempDir dir{"frame-profile-warm-paints"};
  const auto path = dir.path() / "pages.json";
  frame_profile::State s;
  const auto t0 = std::chrono::steady_clock::now();
  frame_profile::build_state(s, path.string(), std::string("1"), t0);
  // The window's first paints: no render, no page step before them.
  for (int ms : {150, 900, 3990}) {
    frame_profile::mark_render_start(s, t0 + std::chrono::milliseconds(ms));
    frame_profile::end_frame(s, t0 + std::chrono::milliseconds(ms + 30));
  }
  EXPECT_TRUE(s.frame_times.empty());
  EXPECT_TRUE(s.slowest.empty());
  const auto t = t0 + std::chrono::milliseconds(4010);
  frame_profile::mark_render_start(s, t);
  EXPECT_EQ(frame_profile::page_step(s, t), frame_profile::PageStep::TurnPage);
  frame_profile::mark_input(s, t);
  frame_profile::end_frame(s, t + std::chrono::milliseconds(3));
  ASSERT_EQ(s.frame_times.size(), 1u);
  EXPECT_FLOAT_EQ(s.frame_times[0], 3.0f);
  ASSERT_EQ(s.slowest.size(), 1u);
  // Frame numbers start with the first measured frame; the three warm-up paints use up none.
  EXPECT_EQ(s.slowest[0].number, 0u);
  EXPECT_TRUE(s.finished);
}

}  // namespace kova
