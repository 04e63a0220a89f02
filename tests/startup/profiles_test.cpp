/*
 * Checks two profilers that stay off until a value is given, even an empty one: one writes JSON
 * lines about the frames of a document being opened, the other holds page settings and a pending
 * render start. In the first group a record goes from start() through advance_frame_stage() to
 * finish(), and the test drains the background executor before it reads the lines back. The
 * environment variable and the application's executor are process-wide, so the fixture resets both
 * around its tests. The frame profile tests need neither, because they pass texts and clock times
 * straight into a local State.
 */
#include <gtest/gtest.h>

#include "framework/app.h"
#include "framework/executor.h"

#include <cmath>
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

// Parses each line as a document of its own, so a broken or blank line throws and fails the test.
// The ordered JSON type keeps the keys as they stand in the file, which the key order check relies
// on.
std::vector<ordered_json> read_lines(const std::filesystem::path& path) {
  std::vector<ordered_json> out;
  std::istringstream in(test::read_file(path));
  std::string line;
  while (std::getline(in, line)) out.push_back(ordered_json::parse(line));
  return out;
}

class OpenProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The variable may be set in the shell that runs the tests; without this, the unset case would
    // depend on it.
    unsetenv("KOVA_OPEN_PROFILE");
    framework::App::get().set_background(&background_);
  }
  void TearDown() override {
    unsetenv("KOVA_OPEN_PROFILE");
    // The executor is a member of the fixture and dies with it, so the application has to let go
    // of the pointer first.
    framework::App::get().set_background(nullptr);
  }
  // Paints a frame the way the editor view does.
  static void paint(const open_profile::RecordPtr& r, bool source_only,
                    open_profile::FrameWindow w = {800, 600, 2}) {
    // No key means that this paint is not one to measure, and nothing is written. Otherwise the
    // key names the stage reached, either first_frame_ms or semantic_frame_ms in these tests.
    if (auto key = open_profile::advance_frame_stage(*r, source_only)) {
      open_profile::finish(r, *key, 4096, source_only, w);
    }
  }
  void drain() { background_.run_until_idle(); }
  framework::ManualExecutor background_;
  test::TempDir dir_{"open-profile"};
};

TEST_F(OpenProfileTest, UnsetGivesNoRecord) {
  EXPECT_EQ(open_profile::start(), nullptr);
}

TEST_F(OpenProfileTest, EmptyValueStillStarts) {
  // Set but empty differs from unset: a record is still made, and its output path is empty.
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
  open_profile::mark(*r, "session_ready_ms");
  open_profile::mark(*r, "window_ready_ms");
  open_profile::set_count(*r, "indexed_bytes_at_window", 100);
  open_profile::set_count(*r, "document_bytes", 200);
  paint(r, false);
  paint(r, false);  // later frames are not measured
  // A rendered first frame completes the measurement, so even a change to source-only adds no
  // second line.
  paint(r, true);
  drain();
  auto lines = read_lines(file);
  ASSERT_EQ(lines.size(), 1u);
  const auto& l = lines[0];
  std::vector<std::string> keys;
  for (auto it = l.begin(); it != l.end(); ++it) keys.push_back(it.key());
  // Keys stand in the order they were set: the marks and counts made before painting, then the
  // frame's time and window values, with pid and frame last.
  EXPECT_EQ(keys, (std::vector<std::string>{"session_ready_ms", "window_ready_ms",
                                            "indexed_bytes_at_window", "document_bytes",
                                            "first_frame_ms", "window_bytes", "source_only",
                                            "width", "height", "scale_factor", "pid", "frame"}));
  EXPECT_EQ(l["frame"], "first_frame_ms");
  // The separate semantic time is absent because the first frame was already rendered.
  EXPECT_FALSE(l.contains("semantic_frame_ms"));
  EXPECT_EQ(l["indexed_bytes_at_window"], 100);
  EXPECT_EQ(l["window_bytes"], 4096);
  EXPECT_EQ(l["source_only"], false);
  EXPECT_EQ(l["width"], 800.0);
  EXPECT_EQ(l["scale_factor"], 2.0);
  EXPECT_EQ(l["pid"], static_cast<int>(getpid()));
  // Equality is allowed, since two marks may fall on the same clock reading.
  EXPECT_GE(l["first_frame_ms"].get<double>(), l["window_ready_ms"].get<double>());
  // Compact: no blank between tokens.
  EXPECT_EQ(test::read_file(file).find(": "), std::string::npos);
}

TEST_F(OpenProfileTest, SourceOnlyFirstFrameWritesTwoLines) {
  auto file = dir_ / "open.jsonl";
  setenv("KOVA_OPEN_PROFILE", file.c_str(), 1);
  auto r = open_profile::start();
  paint(r, true);
  drain();  // keep the line order stable
  // The first frame is already taken and this one is not rendered, so it gives no line.
  paint(r, true);
  // The first rendered frame gives the second and last line; the rendered paint after it is
  // ignored.
  paint(r, false);
  paint(r, false);
  drain();
  auto lines = read_lines(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["frame"], "first_frame_ms");
  EXPECT_EQ(lines[0]["source_only"], true);
  EXPECT_EQ(lines[1]["frame"], "semantic_frame_ms");
  EXPECT_EQ(lines[1]["source_only"], false);
  // Both lines come from one record, so the second repeats the first frame's time instead of
  // measuring it again.
  EXPECT_EQ(lines[1]["first_frame_ms"], lines[0]["first_frame_ms"]);
  EXPECT_TRUE(lines[1].contains("semantic_frame_ms"));
}

TEST_F(OpenProfileTest, NonFiniteWindowValuesAreNull) {
  auto file = dir_ / "open.jsonl";
  setenv("KOVA_OPEN_PROFILE", file.c_str(), 1);
  auto r = open_profile::start();
  float nan = std::numeric_limits<float>::quiet_NaN();
  float inf = std::numeric_limits<float>::infinity();
  // JSON has no NaN or infinity, so such values must be written as null for the line to stay
  // parseable. Width, height and scale are each given one.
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
  // Compared as a multiset because the test does not fix which document's line lands first, only
  // that each count appears once.
  std::multiset<int> sizes{lines[0]["document_bytes"].get<int>(),
                           lines[1]["document_bytes"].get<int>()};
  EXPECT_EQ(sizes, (std::multiset<int>{1, 2}));
}

TEST_F(OpenProfileTest, MissingFolderReportsOnStandardError) {
  auto file = dir_ / "missing" / "open.jsonl";
  setenv("KOVA_OPEN_PROFILE", file.c_str(), 1);
  auto r = open_profile::start();
  // Capture starts before the paint, so the message is caught whether finish() or the drained work
  // prints it.
  testing::internal::CaptureStderr();
  paint(r, false);
  drain();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[OpenProfile] No such file or directory (os error 2)\n");
  // The missing parent folder is not created on the way.
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(OpenProfileTest, SerialisationErrorIsReported) {
  testing::internal::CaptureStderr();
  // The second argument is either a finished line or an error. With an error the message goes to
  // standard error and the file is not even created.
  open_profile::append_record((dir_ / "x").string(), open_profile::SerializeError{"bad"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[OpenProfile] bad\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));
}

TEST_F(OpenProfileTest, AppendsNeverRewrite) {
  auto file = dir_.write("open.jsonl", "{\"earlier\":1}\n");
  open_profile::append_record(file.string(), std::string("{\"a\":1}"));
  // The record was passed without a line break, so the append adds one, and the earlier line stays
  // as it was.
  EXPECT_EQ(test::read_file(file), "{\"earlier\":1}\n{\"a\":1}\n");
}

TEST(OpenProfileClock, ElapsedMilliseconds) {
  auto t0 = std::chrono::steady_clock::time_point{};
  // 1,500,000,250 ns divided by 1,000,000 is 1500.00025 ms: the part below a microsecond must
  // survive the conversion.
  EXPECT_DOUBLE_EQ(open_profile::elapsed_ms(t0, t0 + std::chrono::nanoseconds(1'500'000'250)),
                   1500.00025);
}

TEST(FrameProfile, PagesParse) {
  struct Case {
    const char* text;
    std::uint32_t want;
  } cases[] = {{"12", 12},      {"+12", 12},         {"-1", 0},          {"12a", 0},
               {"4294967296", 0}, {" 12", 0},        {"", 0},            {"+", 0},
               {"-", 0},         {"4294967295", 4294967295u}, {"0012", 12}, {"1 ", 0}};
  // Accepted is an optional plus sign followed by digits alone, leading zeros included. A minus
  // sign, a blank, a letter or a missing digit gives 0, and so does 4294967296, one above the
  // largest 32-bit value.
  for (const auto& c : cases) EXPECT_EQ(frame_profile::parse_pages(c.text), c.want) << c.text;
}

TEST(FrameProfile, DisabledWithoutVariable) {
  frame_profile::State s;
  // Without the first value the page text is not taken over either: pages stays 0 although 5 was
  // given.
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
  frame_profile::mark_render_start(s, t0 + std::chrono::milliseconds(1));
  frame_profile::mark_render_start(s, t0 + std::chrono::milliseconds(5));
  // The mark at 5 ms must not replace the one at 1 ms, so the measured span begins with the first
  // render still waiting for its paint.
  EXPECT_EQ(s.pending_render_start, t0 + std::chrono::milliseconds(1));
  s.pending_render_start.reset();  // a painted frame takes it
  frame_profile::mark_render_start(s, t0 + std::chrono::milliseconds(9));
  EXPECT_EQ(s.pending_render_start, t0 + std::chrono::milliseconds(9));
  s.pending_render_start.reset();
  s.finished = true;
  frame_profile::mark_render_start(s, t0 + std::chrono::milliseconds(12));
  EXPECT_FALSE(s.pending_render_start);
  // Cleared again so that the next check shows poisoned blocking a mark by itself.
  s.finished = false;
  s.poisoned = true;
  frame_profile::mark_render_start(s, t0 + std::chrono::milliseconds(12));
  EXPECT_FALSE(s.pending_render_start);
}

}  // namespace
}  // namespace kova
