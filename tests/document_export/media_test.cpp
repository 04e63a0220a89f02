/*
 * Checks how pictures, formulas and diagrams become staged PNG images, what replaces those that
 * cannot be staged, and how the stored bytes are read back. The helpers build synthetic pictures
 * and single runs, while MediaFixture holds the folders, cancel flag, notes and context that the
 * staging calls share. Most tests pass runs or blocks to embed_media or stage_export_media, which
 * rewrite them in place, and then inspect the runs, the media store and the notes. Staging and
 * reading calls give a true value on failure, hence the ASSERT_FALSE around them.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <atomic>
#include <fstream>
#include <random>

#include <sys/stat.h>

#include "document_export/media.h"
#include "subprocess.h"
#include "temp_dir.h"

namespace kova::test {
namespace {

namespace de = document_export;
namespace m = de::model;
namespace md = de::media;
namespace fs = std::filesystem;

// Encodes a picture of one colour in memory. Qt's PNG writer takes quality as a compression
// setting, so two values can give different bytes for the same pixels.
std::string media_png(int width, int height, QRgb color, int quality = -1) {
  QImage image(width, height, QImage::Format_RGBA8888);
  image.fill(color);
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG", quality);
  return out.toStdString();
}

// Random pixels hardly compress, so a side of 800 stays near 800 * 800 * 4 = 2,560,000 bytes as a
// PNG. A fixed seed gives the same picture on each run, and different seeds give different ones.
std::string media_noise_png(int side, unsigned seed) {
  QImage image(side, side, QImage::Format_RGBA8888);
  std::mt19937 random(seed);
  for (int y = 0; y < side; ++y) {
    // This format takes four bytes a pixel and Qt aligns scan lines to 32 bits, so a row can be
    // filled as uint32_t values.
    auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int x = 0; x < side; ++x) row[x] = random();
  }
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return out.toStdString();
}

m::ExportRun media_image(std::string src, std::string alt = "", std::string width = "", std::string align = "") {
  return m::ExportRun{{}, m::ImageContent{std::move(src), std::move(alt), "", std::move(width), std::move(align)}};
}
m::ExportRun media_math(std::string tex, bool display) { return m::ExportRun{{}, m::MathContent{std::move(tex), display}}; }

// Members are constructed in declaration order, so context must stay last: its initializer uses
// the ones above it. Destruction runs backwards and removes context before the folders. No test
// writes doc.md; its path only gives relative sources such as a.png a folder to start from.
struct MediaFixture {
  explicit MediaFixture(md::MediaRenderers renderers = {})
      : dir("kova-media"), spool_dir("kova-media-spool"),
        context(request, deadline, notes, dir / "doc.md", std::move(renderers), spool_dir.path()) {}
  TempDir dir, spool_dir;
  std::atomic<bool> cancel{false};
  de::ExportRequest request;
  // Keeps the address of cancel, so a test can stop later calls by setting the flag.
  de::ExportDeadline deadline{&cancel, de::Clock::now()};
  de::ExportNotes notes;
  md::MediaContext context;
};

// Also serves as the answer of the fake formula and diagram renderers, which return SVG text.
const std::string kMediaSvg = "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'><rect width='40' height='20' fill='red'/></svg>";

// Four runs give four items but only two stored images: a.png is named twice, once with blanks
// around it, and b.png and c.png differ only in their encoding. Size and alignment belong to the
// item, so runs that share an image can still be laid out differently.
TEST(ExportMedia, OneImageTwiceAndIdenticalPixelsShareOnePng) {
  MediaFixture f;
  f.dir.write("a.png", media_png(3000, 1500, 0xFF336699));
  f.dir.write("b.png", media_png(8, 8, 0xFF00FF00, 0));
  f.dir.write("c.png", media_png(8, 8, 0xFF00FF00, 100));  // other bytes, same pixels
  std::vector<m::ExportRun> runs{media_image("a.png", "x", "50%", "center"), media_image(" a.png ", "y"),
                                 media_image("b.png"), media_image("c.png")};
  ASSERT_FALSE(md::embed_media(f.context, runs));
  const auto& media = f.context.media;
  ASSERT_EQ(media.items.size(), 4u);
  EXPECT_EQ(media.image_ranges.size(), 2u);
  EXPECT_EQ(media.items[0].image, media.items[1].image);
  EXPECT_EQ(media.items[2].image, media.items[3].image);
  EXPECT_NE(media.items[0].image, media.items[2].image);
  EXPECT_EQ(media.items[0].align, "center");
  // Percentages are taken of a full width of 481.9, so 50% gives 240.95.
  EXPECT_NEAR(media.items[0].display_width, 240.95f, 1e-3);
  // Without a width the source's own size counts at three quarters of a unit per pixel: 3000 *
  // 0.75 = 2250 and 1500 * 0.75 = 1125. The smaller stored copy does not affect this.
  EXPECT_NEAR(media.items[1].display_width, 2250, 1e-3);
  EXPECT_NEAR(media.items[1].display_height, 1125, 1e-3);
  EXPECT_TRUE(media.items[0].block);
  // Each run has been replaced by an index into media.items, in run order.
  for (size_t i = 0; i < runs.size(); ++i)
    EXPECT_EQ(std::get<m::StagedImageContent>(runs[i].content).index, i);
  std::string png;
  ASSERT_FALSE(md::read_staged_image(media, media.items[0].image, png, f.deadline));
  QImage stored;
  ASSERT_TRUE(stored.loadFromData(QByteArray::fromStdString(png), "PNG"));
  // The longer side is cut to 2048 and the ratio kept, so 3000 by 1500 is stored as 2048 by 1024.
  EXPECT_EQ(stored.size(), QSize(2048, 1024));
  EXPECT_TRUE(f.notes.empty());
}

TEST(ExportMedia, EveryRasterFormatStagesItsFirstFrame) {
  const fs::path media_dir = source_dir() / "tests/document_export/fixtures/media";
  struct Case {
    std::string file;
    int width, height;
  } cases[] = {{"photo.png", 240, 120}, {"photo.jpg", 240, 120}, {"photo.webp", 240, 120}, {"anim.gif", 120, 60},
               {"shape.svg", 320, 160}};
  for (const auto& c : cases) {
    std::ifstream in(media_dir / c.file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Decoding needs only the bytes, so this test works without a fixture or a document.
    auto bitmap = md::decode_image_for_export(bytes);
    ASSERT_TRUE(bitmap) << c.file;
    EXPECT_EQ(bitmap->width, static_cast<uint32_t>(c.width)) << c.file;
    EXPECT_EQ(bitmap->height, static_cast<uint32_t>(c.height)) << c.file;
    // Four bytes a pixel and no row padding: 240 by 120 makes 115,200 bytes.
    EXPECT_EQ(bitmap->rgba.size(), 4ull * c.width * c.height);
  }
  // The GIF's first frame is the orange one.
  std::ifstream in(media_dir / "anim.gif", std::ios::binary);
  auto gif = md::decode_image_for_export({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
  ASSERT_TRUE(gif);
  // Bytes 0 and 2 are the red and blue of the first pixel; orange is high in the one and low in
  // the other.
  EXPECT_GT(static_cast<uint8_t>(gif->rgba[0]), 200);
  EXPECT_LT(static_cast<uint8_t>(gif->rgba[2]), 120);
}

// Plain numbers and px count as pixels at 0.75 each, so 100 gives 75. Accepted widths stop at
// 481.9: 800px would be 600 and is cut. Text that is not accepted, such as 150%, -20, 0 or 50PX,
// falls back to the natural 2250, which is not cut.
TEST(ExportMedia, DisplayWidths) {
  struct Case {
    std::string width;
    float expected;
  } cases[] = {{"50%", 240.95f}, {"800px", 481.9f}, {"150%", 2250}, {"-20", 2250}, {"", 2250},
               {"100", 75},      {" 100px ", 75},   {"abc", 2250},  {"0", 2250},   {"100%", 481.9f},
               {"+50%", 240.95f}, {"inf", 2250},     {"nan", 2250},  {"50PX", 2250}, {"1e2", 75}};
  MediaFixture f;
  for (const auto& c : cases) {
    // The outcome is made by hand with a natural size of 2250 by 1125, so no picture has to be
    // decoded. The fixture is shared by the rows, and run.index finds the item just added.
    auto run = md::push_media_item(f.context, md::StagedOutcome{true, 0, 2250, 1125}, true, "", c.width, "");
    const auto& item = f.context.media.items[run.index];
    EXPECT_NEAR(item.display_width, c.expected, 1e-3) << c.width;
    // Height follows the 2 to 1 ratio of the natural size: 481.9 wide means 240.95 high.
    EXPECT_NEAR(item.display_height, c.expected / 2, 1e-3) << c.width;
  }
}

TEST(ExportMedia, SourcesThatCannotBeStagedKeepTheirAltAndLink) {
  const std::string png = media_png(4, 2, 0xFF000000);
  const std::string b64 = QByteArray::fromStdString(png).toBase64().toStdString();
  struct Case {
    std::string src, alt;
    // Where this is true the run must hold a staged image and text is not looked at.
    bool staged;
    std::string text;
  } cases[] = {
      {"missing.png", "", false, "[图片：无法嵌入]"},
      {"missing.png", "cat", false, "[图片：cat]"},
      {"data:image/png;base64," + b64, "", true, ""},
      {"data:image/jpeg;base64," + b64, "", true, ""},  // the header need not name the format
      {"data:image/tiff;base64," + b64, "", false, "[图片：无法嵌入]"},
      {"data:image/png;base64," + b64.substr(0, b64.size() - 1), "", false, "[图片：无法嵌入]"},
      {"data:image/png;base64,QQ==", "", false, "[图片：无法嵌入]"},  // decodes, but is no picture
      {"data:image/png;base64,QR==", "", false, "[图片：无法嵌入]"},  // not canonical
      {"pic.svg", "", true, ""},
      {"held.svg", "", false, "[图片：无法嵌入]"},
      {"folder", "", false, "[图片：无法嵌入]"},
      {"fifo", "", false, "[图片：无法嵌入]"},
      {"link.svg", "", false, "[图片：无法嵌入]"},
  };
  // A new fixture for each row keeps the notes apart, so the check below can demand exactly one.
  for (const auto& c : cases) {
    MediaFixture f;
    f.dir.write("pic.svg", kMediaSvg);
    // This SVG embeds the same PNG that stages well as a data address of its own, so the refusal
    // comes from the picture being inside an SVG.
    f.dir.write("held.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><image href='data:image/png;base64," +
                                b64 + "' width='4' height='4'/></svg>");
    std::filesystem::create_directories(f.dir / "folder");
    // Opening a FIFO for reading normally waits for a writer, and none comes here. A loader that
    // did so would hang this test instead of failing it.
    ASSERT_EQ(::mkfifo((f.dir / "fifo").c_str(), 0600), 0);
    // The link points to pic.svg, which stages under its own name, so it is the link itself that
    // is refused.
    fs::create_symlink(f.dir / "pic.svg", f.dir / "link.svg");
    std::vector<m::ExportRun> runs{media_image(c.src, c.alt)};
    // A source that cannot be staged is not an error of the call; it shows only in the replaced
    // run and in the notes.
    ASSERT_FALSE(md::embed_media(f.context, runs)) << c.src;
    if (c.staged) {
      // Only the first 40 characters are printed, as data addresses are long.
      EXPECT_TRUE(std::holds_alternative<m::StagedImageContent>(runs[0].content)) << c.src.substr(0, 40);
      EXPECT_TRUE(f.notes.empty());
    } else {
      ASSERT_TRUE(std::holds_alternative<m::TextContent>(runs[0].content)) << c.src.substr(0, 40);
      EXPECT_EQ(std::get<m::TextContent>(runs[0].content).text, c.text);
      EXPECT_EQ(std::vector<std::string>(f.notes.begin(), f.notes.end()), std::vector<std::string>{md::kImageNote});
    }
  }
  MediaFixture f;
  std::vector<m::ExportRun> runs{media_image("missing.png")};
  ASSERT_FALSE(md::embed_media(f.context, runs));
  // The replacement text links to the source as it was written.
  EXPECT_EQ(runs[0].style.link, "missing.png");
}

TEST(ExportMedia, SvgSizesAndStraightAlpha) {
  auto bitmap = md::rasterize_svg_for_export(
      "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'><rect width='40' height='20' fill='#ff0000' "
      "fill-opacity='0.5'/></svg>");
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->width, 80u);  // twice the natural size at most
  EXPECT_EQ(bitmap->height, 40u);
  // The natural width is 40 pixels * 0.75 = 30 and does not grow with the doubled bitmap.
  EXPECT_FLOAT_EQ(bitmap->natural_width, 30);
  // At half opacity a premultiplied red would be stored as about 128; straight alpha keeps it at
  // 255.
  EXPECT_EQ(static_cast<uint8_t>(bitmap->rgba[0]), 255);  // un-premultiplied
  EXPECT_NEAR(static_cast<uint8_t>(bitmap->rgba[3]), 128, 1);
  // Here the 2048 limit wins over doubling: 4096 is halved, and the height goes from 10 to 5 with
  // it.
  auto wide = md::rasterize_svg_for_export("<svg xmlns='http://www.w3.org/2000/svg' width='4096' height='10'/>");
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->width, 2048u);
  EXPECT_EQ(wide->height, 5u);
  // Two ways to be too large: one side of 40,000 with few pixels, and moderate sides that make
  // 25,000,000 pixels.
  EXPECT_FALSE(md::rasterize_svg_for_export("<svg xmlns='http://www.w3.org/2000/svg' width='40000' height='1'/>"));
  EXPECT_FALSE(md::rasterize_svg_for_export("<svg xmlns='http://www.w3.org/2000/svg' width='5000' height='5000'/>"));
  EXPECT_FALSE(md::rasterize_svg_for_export("not svg"));
}

TEST(ExportMedia, FormulasRenderOncePerFormAndStopAfterTheBudget) {
  int renders = 0;
  md::MediaRenderers renderers;
  // Counts its calls, so a formula answered from the cache shows as a missing one.
  renderers.formula = [&](const std::string&, bool, std::array<uint8_t, 3>) -> Expected<std::string> {
    ++renders;
    return kMediaSvg;
  };
  MediaFixture f(renderers);
  std::vector<m::ExportRun> runs{media_math("x^2", false), media_math("x^2", true), media_math("x^2", false)};
  ASSERT_FALSE(md::embed_media(f.context, runs));
  EXPECT_EQ(renders, 2);  // inline and display are rendered separately; the repeat is cached
  EXPECT_FALSE(f.context.media.items[0].block);
  EXPECT_TRUE(f.context.media.items[1].block);
  EXPECT_EQ(f.context.media.items[0].alt, "x^2");
  std::vector<m::ExportRun> more;
  // Adds 253 formulas to the three already staged, which makes 256. The count lives in the context
  // and carries over from the first embed_media call.
  for (int i = 3; i < 256; ++i) more.push_back(media_math("y" + std::to_string(i), false));
  more.push_back(media_math("x^2", false));  // the 257th, rendered before
  ASSERT_FALSE(md::embed_media(f.context, more));
  // The second to last run is the 256th formula and is still staged. The one after it falls back
  // to its source although its picture is cached, so the budget counts formulas met, not renders.
  EXPECT_TRUE(std::holds_alternative<m::StagedImageContent>(more[more.size() - 2].content));
  ASSERT_TRUE(std::holds_alternative<m::TextContent>(more.back().content));
  EXPECT_EQ(std::get<m::TextContent>(more.back().content).text, "x^2");
  EXPECT_EQ(std::vector<std::string>(f.notes.begin(), f.notes.end()), std::vector<std::string>{md::kFormulaNote});

  // Without a renderer the source and the note stay; a diagram keeps its code block.
  MediaFixture plain;
  // The odd capitals are deliberate: the diagram note expected below shows that the language name
  // is matched without regard to case.
  std::vector<m::ExportBlock> blocks{m::Paragraph{}, m::CodeBlock{"graph TD; a-->b", "MerMaid"}};
  std::get<m::Paragraph>(blocks[0]).runs = {media_math("\\alpha", true)};
  ASSERT_FALSE(md::stage_export_media(plain.context, blocks));
  EXPECT_EQ(std::get<m::TextContent>(std::get<m::Paragraph>(blocks[0]).runs[0].content).text, "\\alpha");
  EXPECT_TRUE(std::holds_alternative<m::CodeBlock>(blocks[1]));
  EXPECT_EQ(std::vector<std::string>(plain.notes.begin(), plain.notes.end()),
            (std::vector<std::string>{md::kFormulaNote, md::kDiagramNote}));
}

// The code block is replaced by a paragraph whose single run is the picture. The language must
// match as a whole, so mermaid2 stays a code block.
TEST(ExportMedia, ADiagramBecomesAParagraphOfItsPicture) {
  md::MediaRenderers renderers;
  renderers.diagram = [](const std::string&, const Theme&) -> Expected<std::string> { return kMediaSvg; };
  MediaFixture f(renderers);
  std::vector<m::ExportBlock> blocks{m::CodeBlock{"graph TD; a-->b", "mermaid"}, m::CodeBlock{"x", "mermaid2"}};
  ASSERT_FALSE(md::stage_export_media(f.context, blocks));
  const auto& p = std::get<m::Paragraph>(blocks[0]);
  ASSERT_EQ(p.runs.size(), 1u);
  EXPECT_EQ(f.context.media.items[std::get<m::StagedImageContent>(p.runs[0].content).index].alt, "Mermaid 图表");
  EXPECT_TRUE(std::holds_alternative<m::CodeBlock>(blocks[1]));
}

TEST(ExportMedia, LargeStagesSpoolToANamelessFileAndReadBackInPieces) {
  std::vector<std::string> originals;
  {
    MediaFixture f;
    std::vector<m::ExportRun> runs;
    // Three noise pictures come to roughly 7.5 million bytes, enough to push the spool out of
    // memory into its file. Each has its own seed, since equal pixels would be stored once.
    for (unsigned i = 0; i < 3; ++i) {
      f.dir.write("n" + std::to_string(i) + ".png", media_noise_png(800, i));
      runs.push_back(media_image("n" + std::to_string(i) + ".png"));
    }
    ASSERT_FALSE(md::embed_media(f.context, runs));
    const auto& media = f.context.media;
    ASSERT_EQ(media.image_ranges.size(), 3u);
    EXPECT_GT(media.spool.size(), md::kSpoolMemoryBytes);
    EXPECT_TRUE(media.spool.in_file());
    EXPECT_TRUE(std::filesystem::is_empty(f.spool_dir.path())) << "the spool file has no name";
    for (uint64_t i = 0; i < 3; ++i) {
      std::string png;
      ASSERT_FALSE(md::read_staged_image(media, i, png, f.deadline));
      // A range holds the start and end offsets of an image in the spool, so their difference is
      // its length.
      EXPECT_EQ(png.size(), media.image_ranges[i].second - media.image_ranges[i].first);
      QImage back;
      ASSERT_TRUE(back.loadFromData(QByteArray::fromStdString(png), "PNG"));
      EXPECT_EQ(back.size(), QSize(800, 800));
      std::string pieces;
      size_t calls = 0;
      // The callback gets consecutive pieces no longer than kReadPiece, and joined in order they
      // must equal what read_staged_image returned in one string.
      ASSERT_FALSE(md::read_staged_image_for_word(
          media, i,
          [&](std::string_view piece) -> std::optional<std::string> {
            ++calls;
            EXPECT_LE(piece.size(), md::kReadPiece);
            pieces.append(piece);
            // No error text, so reading goes on with the next piece.
            return std::nullopt;
          },
          f.deadline));
      EXPECT_EQ(pieces, png);
      EXPECT_GT(calls, 1u);
    }
    // The same image was read without error above, so only the flag can make the next read fail.
    f.cancel = true;
    std::string png;
    EXPECT_TRUE(md::read_staged_image(media, 0, png, f.deadline));
  }
}

TEST(ExportMedia, TooManyImagesEndTheExport) {
  MediaFixture f;
  // Each run names the same absent file, so the limit applies to image runs and not to stored
  // pictures. Unlike a single missing image, going over it is returned as an error.
  std::vector<m::ExportRun> runs(2049, media_image("missing.png"));
  EXPECT_EQ(md::embed_media(f.context, runs), std::optional<std::string>(md::kTooManyImages));
}

}  // namespace
}  // namespace kova::test
