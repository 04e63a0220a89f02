// kova-tool image decode: one JSON line per image, errors by kind name with exit code 1.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <fstream>

#include "subprocess.h"

namespace {

TEST(ImageTool, DecodeLines) {
  const std::string tool = kova::test::kova_tool_binary();
  if (tool.empty()) GTEST_SKIP() << "kova-tool is not built";
  QTemporaryDir dir;
  const std::string base = dir.path().toStdString();
  QImage image(5000, 100, QImage::Format_RGB32);
  image.fill(Qt::gray);
  // A JPEG under a .png name: the content decides.
  ASSERT_TRUE(image.save(QString::fromStdString(base + "/wide.png"), "jpeg"));
  std::ofstream(base + "/text.png") << "not an image";
  std::ofstream(base + "/a.svg") << "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='50'/>";

  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string out;
  };
  const Case cases[] = {
      {{"image", "decode", base + "/wide.png", "--png", base + "/out.png"}, 0,
       R"({"format":"jpeg","width":5000,"height":100,"preview":[2400,48],"bytes":460800,"frames":1,"loop":null,"notice":null})"},
      {{"image", "decode", base + "/a.svg"}, 0,
       R"({"format":"svg","width":100,"height":50,"preview":[200,100],"bytes":80000,"frames":1,"loop":null,"notice":null})"},
      {{"image", "decode", base + "/text.png"}, 1, R"({"error":"Unsupported"})"},
      {{"image", "decode", base + "/missing.png"}, 1, R"({"error":"Unreadable"})"},
      // Without --remote nothing connects (the port is closed anyway).
      {{"image", "decode", "http://127.0.0.1:9/a.png"}, 1, R"({"error":"Unreadable"})"},
  };
  for (const Case& c : cases) {
    auto r = kova::test::run_process(tool, c.args, {});
    EXPECT_EQ(r.exit_code, c.exit) << c.args[2] << " " << r.err;
    EXPECT_EQ(r.out, c.out + "\n") << c.args[2];
  }
  QImage preview(QString::fromStdString(base + "/out.png"));
  EXPECT_EQ(preview.size(), QSize(2400, 48));
}

}  // namespace
