// kova-tool shadow: the shadow alone as a PNG and the bitmap's size and tile count, in both
// palettes; bad arguments are refused.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>

#include "subprocess.h"
#include "temp_dir.h"

namespace {

kova::test::ProcessResult shadow_tool(const std::vector<std::string>& args) {
  std::vector<std::string> all{"shadow"};
  all.insert(all.end(), args.begin(), args.end());
  return kova::test::run_process(kova::test::kova_tool_binary(), all);
}

}  // namespace

TEST(ShadowTool, DrawsTheShadowAloneInEitherPalette) {
  kova::test::TempDir dir{"kova-shadow-tool"};
  const auto light = (dir.path() / "light.png").string(), dark = (dir.path() / "dark.png").string();
  auto r = shadow_tool({"--size", "400x300", "--gap", "120,160", "--png", light});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"bitmap\":[444,248],\"tiles\":21}\n");
  r = shadow_tool({"--size", "400x300", "--gap", "120,160", "--dark", "--png", dark});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const QImage l(QString::fromStdString(light)), d(QString::fromStdString(dark));
  ASSERT_EQ(l.size(), QSize(430, 330));
  ASSERT_EQ(d.size(), QSize(430, 330));
  EXPECT_EQ(qAlpha(l.pixel(0, 0)), 0);
  EXPECT_GT(qAlpha(d.pixel(215, 200)), 2 * qAlpha(l.pixel(215, 200)));
  // The raised part in the top band, 10 px above the surface's top edge.
  EXPECT_GT(qAlpha(l.pixel(15 + 200, 35)), 15);
  EXPECT_EQ(qAlpha(l.pixel(15 + 40, 20)), 0);
  // Small surfaces keep every pixel; another inset is another band.
  r = shadow_tool({"--size", "40x20", "--inset", "0", "--png", light});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"bitmap\":[140,100],\"tiles\":1}\n");
}

TEST(ShadowTool, RefusesBadArguments) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--size", "400", "--png", "/tmp/x.png"},
           {"--size", "0x300", "--png", "/tmp/x.png"},
           {"--size", "400x300", "--gap", "12", "--png", "/tmp/x.png"},
           {"--size", "400x300", "--inset", "-1", "--png", "/tmp/x.png"},
           {"--size", "400x300"},
           {"--size", "400x300", "--frobnicate", "--png", "/tmp/x.png"}}) {
    const auto r = shadow_tool(args);
    EXPECT_EQ(r.exit_code, 2) << args[1];
    EXPECT_NE(r.err.find("usage: kova-tool shadow"), std::string::npos) << r.err;
  }
}
