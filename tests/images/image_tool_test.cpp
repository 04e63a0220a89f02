// kova-tool image decode: one JSON line per image, errors by kind name with exit code 1.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

#include "gif_writer.h"
#include "subprocess.h"

namespace {

// Runs the built tool as a separate process and compares its exit code and its whole standard
// output with the expected line. Without the binary the test is skipped, not failed.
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
  // The last argument is the loop count that the tool reports: 0 and 3 come back as such, and a
  // GIF made without it reports null.
  write("loop0.gif", kova::gif_writer::make_gif(800, 800, three, 0));
  write("loop3.gif", kova::gif_writer::make_gif(4, 4, three, 3));
  write("once.gif", kova::gif_writer::make_gif(4, 4, three));
  write("still.gif", kova::gif_writer::make_gif(1000, 1000, three, 0));

  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string out;
  };
  // In the successful rows "bytes" is preview width times height times 4, for one picture whatever
  // the frame count. The 5000x100 picture is scaled by 0.48 to 2400x48, which gives 460800; the
  // SVG of 100x50 is drawn at twice its size, 200x100, which gives 80000.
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
    // The added newline makes this an exact match, so a second line of output would fail it.
    EXPECT_EQ(r.out, c.out + "\n") << c.args[2];
  }
  // Written by the first row through --png, so this has to follow the loop. It holds the scaled
  // preview, not the 5000x100 original.
  QImage preview(QString::fromStdString(base + "/out.png"));
  EXPECT_EQ(preview.size(), QSize(2400, 48));
}

// kova-tool image store: the files through the store, one line per key, the totals, and the
// times at which a playing GIF changed frames.
TEST(ImageTool, StoreLinesAndPlayback) {
  const std::string tool = kova::test::kova_tool_binary();
  if (tool.empty()) GTEST_SKIP() << "kova-tool is not built";
  QTemporaryDir dir;
  const std::string base = dir.path().toStdString();
  QImage still(30, 20, QImage::Format_RGB32);
  still.fill(Qt::gray);
  ASSERT_TRUE(still.save(QString::fromStdString(base + "/still.png"), "png"));
  using kova::gif_writer::Frame;
  // The final 5 in each frame is its delay in hundredths of a second, the GIF unit, so the picture
  // changes every 50 ms.
  const std::vector<Frame> three = {{0, 0, 4, 4, {}, 0, -1, 5}, {0, 0, 1, 1, {1}, 0, -1, 5}, {1, 1, 1, 1, {2}, 0, -1, 5}};
  auto write = [&](const std::string& name, const QByteArray& bytes) {
    std::ofstream(base + "/" + name, std::ios::binary).write(bytes.constData(), bytes.size());
  };
  write("loop.gif", kova::gif_writer::make_gif(4, 4, three, 0));
  write("costly.gif", kova::gif_writer::make_gif(1000, 1000, three, 0));
  // Four files and 200 ms of playback. The missing file does not make the run fail: store reports
  // it on its own line and still exits with 0, where decode exits with 1.
  auto r = kova::test::run_process(
      tool, {"image", "store", base + "/still.png", base + "/loop.gif", base + "/costly.gif", base + "/missing.png", "--play", "200"},
      {});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // One line for each of the four keys and one for the totals. An ASSERT, since the checks below
  // index into the vector.
  ASSERT_EQ(lines.size(), 5u) << r.out;
  auto key = [&](const std::string& name) { return "{\"key\":\"" + base + "/" + name + "\","; };
  // Completions in job order: two loads at a time, each result applied as it comes.
  EXPECT_EQ(lines[0], key("still.png") + R"("state":"Ready","size":[30,20],"revision":[1,1],"error":null,"notice":null,"animates":false,"changes":[]})");
  // The second revision number rises by one per completion, 1 to 4 over these lines, and the first
  // is 1 for a ready picture and 2 for a failed one. The changes run from 50 to 200 inclusive, so
  // the three frames have started over by 150.
  EXPECT_EQ(lines[1], key("loop.gif") + R"("state":"Ready","size":[4,4],"revision":[1,2],"error":null,"notice":null,"animates":true,"changes":[50,100,150,200]})");
  EXPECT_EQ(lines[2], key("costly.gif") + R"("state":"Ready","size":[1000,1000],"revision":[1,3],"error":null,"notice":"动画超出预算，已显示静态预览","animates":false,"changes":[]})");
  EXPECT_EQ(lines[3], key("missing.png") + R"("state":"Failed","size":null,"revision":[2,4],"error":"图片文件无法读取","notice":null,"animates":false,"changes":[]})");
  // Only the start of the line is compared, which leaves the value of animation_bytes open. The
  // decoded total is 30x20x4 = 2400, plus 4x4x4 = 64, plus 1000x1000x4 = 4000000, so 4002464; the
  // failed key is among the 4 entries but adds no bytes.
  EXPECT_EQ(lines[4].rfind(R"({"entries":4,"decoded_bytes":4002464,"animation_bytes":)", 0), 0u) << lines[4];
}

}  // namespace
