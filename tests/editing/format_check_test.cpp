// The inline and block formats judged by cmark-gfm (installed with the build's packages) over
// the small documents of render_fixtures/, with fixed seeds: every selection renders as meant or
// is refused, and the command again gives the text back. kova-tool format-check runs the same
// by hand over any folder of Markdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "subprocess.h"

namespace {

TEST(FormatCheck, FixturesRenderAsMeant) {
  const auto folder = kova::test::source_dir() / "tests" / "editing" / "render_fixtures";
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".md") files.push_back(entry.path().string());
  ASSERT_GE(files.size(), 2u);
  std::sort(files.begin(), files.end());
  for (const char* seed : {"1", "2", "3"}) {
    std::vector<std::string> args = {"format-check"};
    args.insert(args.end(), files.begin(), files.end());
    args.insert(args.end(), {"--seed", seed, "--picks", "12", "--show", "40"});
    auto r = kova::test::run_process(kova::test::kova_tool_binary(), args, {});
    EXPECT_EQ(r.exit_code, 0) << "seed " << seed << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("bold: "), std::string::npos) << r.out;
  }
}

}  // namespace
