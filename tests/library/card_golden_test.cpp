// kova-tool card against stored pictures: both kinds at rest, hovered, pressed and with
// reduced motion, light and dark. A pixel may differ by a little (anti-aliasing); a shift,
// a missing part or a wrong colour fails. KOVA_UPDATE_GOLDENS=1 rewrites the pictures.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "subprocess.h"
#include "temp_dir.h"

namespace kova::test {
namespace {

namespace fs = std::filesystem;

// A 448 x 384 page: a heading bar and text bars, so that a misplaced image shows.
fs::path write_page(const fs::path& dir) {
  // The model hands the tool this file's path, so the page has to exist on disk. Its 448 x 384
  // size is exactly twice the 224 x 192 preview of a 258 px card.
  QImage page(448, 384, QImage::Format_RGB32);
  page.fill(QColor(255, 255, 254));
  for (int y = 0; y < 384; ++y)
    for (int x = 0; x < 448; ++x) {
      if (y >= 30 && y < 60 && x >= 24 && x < 300) page.setPixelColor(x, y, QColor(34, 34, 34));
      // Bars start every 28 rows from 90 and are 10 rows tall. The right end steps with the row,
      // giving a jagged edge: row 90 ends at 424, row 91 at 394, row 94 at 304, and row 95 is back
      // at 424.
      if (y >= 90 && (y - 90) % 28 < 10 && x >= 24 && x < 424 - (y % 5) * 30) page.setPixelColor(x, y, QColor(120, 130, 160));
    }
  const fs::path file = dir / "page.png";
  page.save(QString::fromStdString(file.string()));
  return file;
}

// One run of the tool. The name serves three times: for the fresh picture, for the stored one and
// in failure messages. The model is JSON text sent on stdin, not an argument.
struct Case {
  const char* name;
  const char* kind;
  std::vector<std::string> flags;
  std::string model;
};

// Counts pixels whose channels differ by more than `tolerance`.
int differing(const QImage& a, const QImage& b, int tolerance) {
  int n = 0;
  // Walks a's size and reads b at the same coordinates, so callers must have checked that both
  // sizes match.
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      // The comparison yields 0 or 1, so a pixel counts once however many channels are off. The
      // bound is strict: with tolerance 24 a difference of 24 passes and 25 counts. Alpha is not
      // compared.
      n += std::abs(p.red() - q.red()) > tolerance || std::abs(p.green() - q.green()) > tolerance ||
           std::abs(p.blue() - q.blue()) > tolerance;
    }
  return n;
}

TEST(CardGolden, ToolPaintsBothKindsAsStored) {
  TempDir dir;
  const std::string page = write_page(dir.path()).string();
  const std::string document = R"({"label":"Quarterly plan and the notes from the review","action_label":"Open document",)"
                               R"("is_favorite":true,"show_star":true,"star_scale":1,"preview_png":")" + page +
                               R"(","preview_fade":1})";
  const std::string folder = R"({"name":"Projects","item_text":"Items: 12","preview_title":"Quarterly plan",)"
                             R"("preview_png":")" + page + R"(","document_count":3})";
  const std::vector<Case> cases = {
      {"document-rest", "document", {}, document},
      {"document-hover", "document", {"--emphasis", "1", "--hover", "1"}, document},
      {"document-press", "document", {"--emphasis", "0.333", "--hover", "1"}, document},
      {"document-reduced", "document", {"--emphasis", "1", "--hover", "1", "--reduce-motion"}, document},
      {"document-rest-dark", "document", {"--dark"}, document},
      {"document-hover-dark", "document", {"--emphasis", "1", "--hover", "1", "--dark"}, document},
      {"folder-rest", "folder", {}, folder},
      {"folder-hover", "folder", {"--motion", "1,1,1,1,1,0"}, folder},
      {"folder-press", "folder", {"--motion", "1,1,1,1,1,0.8"}, folder},
      {"folder-reduced", "folder", {"--motion", "1,1,1,1,1,0", "--reduce-motion"}, folder},
      {"folder-rest-dark", "folder", {"--dark"}, folder},
      {"folder-hover-dark", "folder", {"--motion", "1,1,1,1,1,0", "--dark"}, folder},
  };
  // Only the variable's presence is tested, so any value, even 0, switches to rewriting.
  const bool update = std::getenv("KOVA_UPDATE_GOLDENS") != nullptr;
  const fs::path golden_dir = source_dir() / "tests/library/golden/cards";
  for (const Case& c : cases) {
    const fs::path out = dir / (std::string(c.name) + ".png");
    std::vector<std::string> args{"card", c.kind, "--width", "258"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    args.insert(args.end(), {"--png", out.string()});
    const auto r = run_process(kova_tool_binary(), args, ProcessOptions{.stdin_data = c.model});
    // This check and the size line below run in update mode too, so a run that exits with an error
    // stops the test before its picture is copied.
    ASSERT_EQ(r.exit_code, 0) << c.name << ": " << r.err;
    // The folder is 224 x 384 / 448 + 116 = 308 high. The document card reports 3 more, the
    // distance its body drops at rest. The closing newline is part of the expected output.
    EXPECT_EQ(r.out, std::string(c.kind) == std::string("folder") ? "{\"height\":308,\"width\":258}\n"
                                                                  : "{\"height\":311,\"width\":258}\n")
        << c.name;
    const fs::path golden = golden_dir / (std::string(c.name) + ".png");
    if (update) {
      fs::create_directories(golden_dir);
      fs::copy_file(out, golden, fs::copy_options::overwrite_existing);
      // A rewritten picture would only be compared with itself, so the comparison is skipped.
      continue;
    }
    const QImage got(QString::fromStdString(out.string()));
    const QImage want(QString::fromStdString(golden.string()));
    // A missing or unreadable file loads as a null image. Stopping here reports that instead of a
    // size mismatch.
    ASSERT_FALSE(want.isNull()) << "no stored picture " << golden;
    // Must come before differing(), which indexes both images alike. At 258 x 308 there are 79464
    // pixels, so up to 397 may differ.
    ASSERT_EQ(got.size(), want.size()) << c.name;
    // Text may shift its anti-aliasing by a little; allow 0.5 % of the pixels to differ more.
    EXPECT_LE(differing(got, want, 24), got.width() * got.height() / 200) << c.name;
  }
}

// Reads only the stored pictures and never runs the tool. It catches a rewrite that stored the
// same look for two states, which the comparison above would then accept.
TEST(CardGolden, PicturesDifferWhereTheStatesDo) {
  const fs::path golden_dir = source_dir() / "tests/library/golden/cards";
  const std::pair<const char*, const char*> pairs[] = {
      {"document-rest", "document-hover"}, {"folder-rest", "folder-hover"}, {"folder-hover", "folder-press"},
      {"document-rest", "document-rest-dark"}, {"folder-rest", "folder-rest-dark"}};
  for (auto [a, b] : pairs) {
    const QImage x(QString::fromStdString((golden_dir / (std::string(a) + ".png")).string()));
    const QImage y(QString::fromStdString((golden_dir / (std::string(b) + ".png")).string()));
    ASSERT_EQ(x.size(), y.size()) << a << " " << b;
    // Two missing files load as null images of equal size and pass the size check, but their count
    // of 0 fails here.
    EXPECT_GT(differing(x, y, 24), 300) << a << " " << b;
  }
}

// Exit code 2 stands for a bad command line and 1 for a model that cannot be used.
TEST(CardTool, RefusesBadArgumentsAndModels) {
  TempDir dir;
  const std::string out = (dir / "c.png").string();
  struct Bad {
    std::vector<std::string> args;
    std::string input;
    int code;
  };
  // The first four send well-formed JSON, so only the arguments can be at fault: an unknown kind,
  // no width, a width that is no number, and two motion values where the stored-picture cases pass
  // six. The last three keep the arguments good and spoil the input.
  const Bad cases[] = {
      {{"card", "shelf", "--width", "258", "--png", out}, "{}", 2},
      {{"card", "document", "--png", out}, "{}", 2},
      {{"card", "document", "--width", "wide", "--png", out}, "{}", 2},
      {{"card", "folder", "--width", "258", "--motion", "1,2", "--png", out}, "{}", 2},
      {{"card", "document", "--width", "258", "--png", out}, "not json", 1},
      {{"card", "document", "--width", "258", "--png", out}, "[1]", 1},
      {{"card", "document", "--width", "258", "--png", out}, R"({"preview_png":"/no/such.png"})", 1},
  };
  for (const Bad& c : cases) {
    const auto r = run_process(kova_tool_binary(), c.args, ProcessOptions{.stdin_data = c.input});
    EXPECT_EQ(r.exit_code, c.code) << c.args[1] << " " << c.input;
  }
}

}  // namespace
}  // namespace kova::test
