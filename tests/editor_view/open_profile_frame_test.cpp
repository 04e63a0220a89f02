// The open profile's first-frame line comes from the view that shows the opened document.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/open_profile.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "framework/executor.h"
#include "hand_window.h"

namespace kova::editor_view {
namespace {

// Checks that a view given an open-profile record reports its first painted frame once, however
// often it paints again. The record is started while the environment variable names a file, handed
// to the view, and the file is read back as one JSON object per line after the background work has
// run.
std::vector<nlohmann::json> profile_lines(const std::filesystem::path& file) {
  std::vector<nlohmann::json> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  return out;
}

void paint_profiled_view(KovaMark& view) {
  // render() paints synchronously into the image, so no event loop is needed to get a frame.
  QImage image(view.size(), QImage::Format_ARGB32);
  view.render(&image);
}

TEST(OpenProfileFrame, TheFirstRenderedFrameWritesOneLineAndLaterFramesNone) {
  const auto file = std::filesystem::temp_directory_path() / "kova-open-profile-frame.jsonl";
  std::filesystem::remove(file);
  setenv("KOVA_OPEN_PROFILE", file.c_str(), 1);
  auto record = open_profile::start();
  unsetenv("KOVA_OPEN_PROFILE");
  ASSERT_TRUE(record);
  framework::ManualExecutor background;
  framework::App::get().set_background(&background);

  KovaMark view;
  view.resize(500, 300);
  ASSERT_TRUE(view.install_host_window(hand_window("# Title\n\nSome text.\n"), 1, true, std::nullopt));
  view.set_open_profile(record);
  paint_profiled_view(view);
  paint_profiled_view(view);
  // Must come before the file is read, so that work queued on the manual executor is finished.
  background.run_until_idle();
  framework::App::get().set_background(nullptr);

  const auto lines = profile_lines(file);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["frame"], "first_frame_ms");
  // "# Title" is 7 bytes, the two newlines 2, "Some text." 10 and the last newline 1.
  EXPECT_EQ(lines[0]["window_bytes"], 20u);
  EXPECT_EQ(lines[0]["source_only"], false);
  EXPECT_EQ(lines[0]["width"], 500.0);
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace kova::editor_view
