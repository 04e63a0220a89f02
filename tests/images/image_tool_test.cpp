// kova-tool image decode: one JSON line per image, errors by kind name with exit code 1.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <fstream>

#include "gif_writer.h"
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
  using kova::gif_writer::Frame;
  const std::vector<Frame> three = {{0, 0, 2, 2}, {0, 0, 1, 1, {1}}, {1, 1, 1, 1, {2}}};
  auto write = [&](const std::string& name, const QByteArray& bytes) {
    std::ofstream(base + "/" + name, std::ios::binary).write(bytes.constData(), bytes.size());
  };
  write("loop0.gif", kova::gif_writer::make_gif(800, 800, three, 0));
  write("loop3.gif", kova::gif_writer::make_gif(4, 4, three, 3));
  write("once.gif", kova::gif_writer::make_gif(4, 4, three));
  write("still.gif", kova::gif_writer::make_gif(1000, 1000, three, 0));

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
      {{"image", "decode", base + "/loop0.gif"}, 0,
       R"({"format":"gif","width":800,"height":800,"preview":[800,800],"bytes":2560000,"frames":3,"loop":0,"notice":null})"},
      {{"image", "decode", base + "/loop3.gif"}, 0,
       R"({"format":"gif","width":4,"height":4,"preview":[4,4],"bytes":64,"frames":3,"loop":3,"notice":null})"},
      {{"image", "decode", base + "/once.gif"}, 0,
       R"({"format":"gif","width":4,"height":4,"preview":[4,4],"bytes":64,"frames":3,"loop":null,"notice":null})"},
      // Too costly to animate: shown still, though the stream has its frames and loop.
      {{"image", "decode", base + "/still.gif"}, 0,
       R"({"format":"gif","width":1000,"height":1000,"preview":[1000,1000],"bytes":4000000,"frames":3,"loop":0,"notice":"Budget"})"},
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
