/*
 * Feeds in-memory files to images::decode_image and compares the preview's size, pixels and
 * notice, or the kind of failure. Common formats are encoded by Qt, EXR goes through its own
 * library and a temporary file, and the rest are put together byte by byte so that a test can
 * damage or resize an exact field. Results pass through one of two helpers: decoded for inputs
 * that must work, failure for inputs that must be refused. Many refusals use a header with no
 * pixel data behind it, so a Budget answer shows that the declared size was judged before the data
 * was read. The SVG tests also hold check_svg to the same verdicts as the decoder.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <OpenEXR/ImfRgbaFile.h>
#include <QTemporaryDir>

#include "images/image_decode.h"

namespace kova {
namespace {

using images::DecodedImage;

// The buffer writes straight into out, so the bytes are there once the writer has finished. A
// failed write is recorded as a test failure, but the function still returns what it has.
QByteArray encode(const QImage& image, const char* format) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, format);
  EXPECT_TRUE(writer.write(image)) << format << " " << writer.errorString().toStdString();
  return out;
}

QByteArray png_of(int w, int h, QImage::Format format = QImage::Format_RGB32) {
  QImage image(w, h, format);
  image.fill(Qt::darkCyan);
  return encode(image, "png");
}

// Takes the result by value so that the image can be moved out. An error is recorded without
// stopping the test, which then goes on with a default DecodedImage, so later expectations may
// fail as well.
DecodedImage decoded(images::DecodeResult r) {
  if (const auto* e = std::get_if<ImageLoadError>(&r)) {
    ADD_FAILURE() << "failed: " << images::image_load_error_name(*e);
    return {};
  }
  return std::move(std::get<DecodedImage>(r));
}

// Empty means the decode succeeded, so comparing with a kind fails both on success and on the
// wrong kind.
std::optional<ImageLoadError> failure(const images::DecodeResult& r) {
  if (const auto* e = std::get_if<ImageLoadError>(&r)) return *e;
  return std::nullopt;
}

// The wording is fixed here because check_svg hands back these same texts instead of a kind, and
// the SVG tests below compare them literally.
TEST(ImageDecode, KindTexts) {
  EXPECT_EQ(images::image_load_error_text(ImageLoadError::Budget), "图片超过解码资源预算");
  EXPECT_EQ(images::image_load_error_text(ImageLoadError::Unreadable), "图片文件无法读取");
  EXPECT_EQ(images::image_load_error_text(ImageLoadError::Unsupported), "图片格式不支持或内容损坏");
}

TEST(ImageDecode, RasterPreviewSizes) {
  struct Case {
    int w, h;
    int pw, ph;
  };
  // For 4000 × 3000 the side limit alone would give 2400 × 1800, or 4,320,000 pixels; the expected
  // 2364 × 1773 has 4,191,372. For 5000 × 100 the factor is 2400 / 5000 = 0.48, hence 48 rows.
  const Case cases[] = {
      {4000, 3000, 2364, 1773},  // the pixel budget binds
      {5000, 100, 2400, 48},     // the longer side binds
      {2400, 1, 2400, 1},        // within both: never scaled
      {30, 20, 30, 20},          // never enlarged
  };
  for (const Case& c : cases) {
    const DecodedImage d = decoded(images::decode_image(png_of(c.w, c.h)));
    EXPECT_EQ(d.width, static_cast<uint32_t>(c.w)) << c.w << "x" << c.h;
    EXPECT_EQ(d.height, static_cast<uint32_t>(c.h));
    EXPECT_EQ(d.image.width(), c.pw) << c.w << "x" << c.h;
    EXPECT_EQ(d.image.height(), c.ph);
    // The byte count is that of the preview, not the source: four bytes a pixel, so 30 × 20 gives
    // 2,400.
    EXPECT_EQ(d.bytes, 4ull * c.pw * c.ph);
    EXPECT_EQ(d.image.format(), QImage::Format_ARGB32);
    EXPECT_FALSE(d.notice.has_value());
  }
}

TEST(ImageDecode, PixelBudgetFromTheHeader) {
  // One bit per pixel keeps the file small; the pixel count alone refuses it.
  EXPECT_EQ(failure(images::decode_image(png_of(4097, 4096, QImage::Format_Mono))), ImageLoadError::Budget);
  // Only 40,000 pixels, so it is the length of one side that is refused here.
  EXPECT_EQ(failure(images::decode_image(png_of(40000, 1, QImage::Format_Mono))), ImageLoadError::Budget);
  // A PPM that ends after its header. Reading on would find the data missing, so Budget shows that
  // the size is checked first.
  EXPECT_EQ(failure(images::decode_image(QByteArray("P6\n4097 4096\n255\n"))), ImageLoadError::Budget);
}

// The bytes are passed with no file name or format hint, so the decoder has only the content to go
// by.
TEST(ImageDecode, FormatsChosenByContent) {
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(QColor(200, 10, 10));
  for (const char* format : {"jpeg", "bmp", "webp", "tiff", "ppm", "ico"}) {
    const QByteArray bytes = encode(image, format);
    ASSERT_FALSE(bytes.isEmpty()) << format;
    const DecodedImage d = decoded(images::decode_image(bytes));
    EXPECT_EQ(d.width, 40u) << format;
    EXPECT_EQ(d.height, 30u) << format;
    const QColor px = d.image.pixelColor(20, 15);
    // The margin of 8 allows for lossy encoders such as JPEG.
    EXPECT_NEAR(px.red(), 200, 8) << format;
    EXPECT_NEAR(px.green(), 10, 8) << format;
  }
}

TEST(ImageDecode, UnrecognisedContentIsUnsupported) {
  // An uncompressed 2 × 2 TGA: Qt's handler would take it, but TGA has no signature.
  QByteArray tga(18, '\0');
  // The TGA header fields: type 2 is uncompressed true colour, bytes 12 and 14 are the low bytes
  // of width and height, and byte 16 is the depth. At 24 bits, 2 × 2 pixels need the 12 data bytes
  // appended below.
  tga[2] = 2;
  tga[12] = 2;
  tga[14] = 2;
  tga[16] = 24;
  tga.append(QByteArray(12, '\x7f'));
  // Cut to 40 bytes below, this keeps the 8-byte signature and the 25-byte header chunk and breaks
  // off in the chunk after them, so the type and size are readable but the pixels are not.
  const QByteArray png = png_of(8, 8);
  const QByteArray cases[] = {
      {},
      QByteArray("hello world"),
      tga,
      QByteArray("<html><body>x</body></html>"),  // text starting with "<" that is no SVG
      png.left(40),                              // truncated
      QByteArray("\x89PNG\r\n\x1a\n garbage garbage garbage"),
  };
  for (const QByteArray& bytes : cases)
    EXPECT_EQ(failure(images::decode_image(bytes)), ImageLoadError::Unsupported) << bytes.left(20).toStdString();
}

TEST(ImageDecode, PreviewKeepsStraightAlpha) {
  QImage image(4, 4, QImage::Format_ARGB32);
  image.fill(qRgba(255, 0, 0, 128));
  const DecodedImage d = decoded(images::decode_image(encode(image, "png")));
  EXPECT_EQ(d.image.pixel(1, 1), qRgba(255, 0, 0, 128));
  // BGRA in memory.
  const uchar* p = d.image.constBits();
  // Byte 0 is blue, 2 is red and 3 is alpha. Premultiplied storage would have red at 128 here
  // instead of 255.
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[2], 255);
  EXPECT_EQ(p[3], 128);
}

// Big-endian, as the QOI and farbfeld headers store their sizes.
QByteArray be32(uint32_t v) {
  QByteArray b;
  for (int shift : {24, 16, 8, 0}) b.append(static_cast<char>((v >> shift) & 0xFF));
  return b;
}

// The ops add up to the 4 × 2 pixels: 1 + 2 + 1 + 1 + 1 + 1 + 1 = 8. Each op builds on the pixel
// before it or on the table of seen colours, so changing one byte shifts the expectations after
// it.
TEST(ImageDecode, QoiEveryOp) {
  QByteArray q = "qoif" + be32(4) + be32(2) + QByteArray("\x04\x00", 2);
  q.append("\xFF\xFF\x00\x00\x80", 5);  // RGBA: red, half alpha
  // The low six bits hold the run length less one, so 1 means two pixels.
  q.append("\xC1");                     // run: two more of the same
  q.append("\xFE\x00\xFF\x00", 4);      // RGB: green, alpha kept
  // The slot is (3r + 5g + 7b + 11a) mod 64. For (255, 0, 0, 128) that is 2173 mod 64 = 61, or
  // 0x3D.
  q.append("\x3D");                     // index of the red pixel
  // Two bits a channel, stored with 2 added: 3, 2, 2 means +1, 0, 0. Red goes from 255 to 0 and
  // alpha stays 128.
  q.append("\x7A");                     // diff: red + 1 wraps to 0
  // Green's change is stored with 32 added, so 33 is +1. The second byte holds how red and blue
  // differ from that, with 8 added, so 8 and 8 mean no difference.
  q.append("\xA1\x88", 2);               // luma: every channel + 1
  q.append("\xC0");                     // run: once more
  q.append(QByteArray("\0\0\0\0\0\0\0\x01", 8));
  const DecodedImage d = decoded(images::decode_image(q));
  ASSERT_EQ(d.image.size(), QSize(4, 2));
  const QRgb red = qRgba(255, 0, 0, 128);
  const QRgb want[] = {red, red, red, qRgba(0, 255, 0, 128), red, qRgba(0, 0, 0, 128), qRgba(1, 1, 1, 128),
                       qRgba(1, 1, 1, 128)};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(d.image.pixel(i % 4, i / 4), want[i]) << i;
  // Twenty bytes are the 14-byte header, the RGBA op and the first run: three of the eight pixels.
  EXPECT_EQ(failure(images::decode_image(q.left(20))), ImageLoadError::Unsupported);
  EXPECT_EQ(failure(images::decode_image("qoif" + be32(5000) + be32(5000) + QByteArray("\x04\x00", 2))),
            ImageLoadError::Budget);
}

// After 16 header bytes come four big-endian 16-bit channels a pixel. The preview takes the high
// byte: 0xAB00 gives 0xAB, where scaling by 255 / 65535 would give 170.3 and so 0xAA. The cut at
// 20 bytes leaves only two channels.
TEST(ImageDecode, Farbfeld) {
  const QByteArray f = "farbfeld" + be32(1) + be32(1) + QByteArray("\xAB\x00\x12\x00\xFF\x00\x80\x00", 8);
  const DecodedImage d = decoded(images::decode_image(f));
  EXPECT_EQ(d.image.pixel(0, 0), qRgba(0xAB, 0x12, 0xFF, 0x80));
  EXPECT_EQ(failure(images::decode_image(f.left(20))), ImageLoadError::Unsupported);
  // 16 bits a channel: 3000 × 3000 is within the pixel count but over the output budget.
  EXPECT_EQ(failure(images::decode_image("farbfeld" + be32(3000) + be32(3000))), ImageLoadError::Budget);
}

// A one-frame GIF of one pixel on a logical screen of w × h.
QByteArray gif_screen(int w, int h) {
  QByteArray g("GIF89a", 6);
  // Width and height are stored low byte first.
  g.append(char(w & 0xFF)).append(char(w >> 8)).append(char(h & 0xFF)).append(char(h >> 8));
  // 0x80 announces a global table of two colours, white and then black.
  g.append("\x80\x00\x00\xff\xff\xff\x00\x00\x00", 9);
  g.append("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
  // Code size 2, then a two-byte block with the 3-bit codes 4 (clear), 0 (white) and 5 (end), the
  // block terminator and the file trailer.
  g.append("\x02\x02\x44\x01\x00\x3b", 6);
  return g;
}

// The estimate is 34 bytes a screen pixel plus 262,144. 1000 × 1000 comes to 34,262,144, over 32
// MiB (33,554,432), while 800 × 800 comes to 22,022,144. The notice appears even though the file
// has a single frame.
TEST(ImageDecode, GifStillNoticeFollowsTheAnimationEstimate) {
  const DecodedImage big = decoded(images::decode_image(gif_screen(1000, 1000)));
  EXPECT_EQ(big.width, 1000u);
  EXPECT_EQ(big.notice, ImageLoadError::Budget);
  const DecodedImage small = decoded(images::decode_image(gif_screen(800, 800)));
  EXPECT_EQ(small.width, 800u);
  EXPECT_EQ(small.image.width(), 800);
  EXPECT_FALSE(small.notice.has_value());
  EXPECT_EQ(failure(images::decode_image(gif_screen(5000, 5000))), ImageLoadError::Budget);
  // An empty screen counts as Budget, whereas the next input, which stops inside the screen size,
  // is Unsupported.
  EXPECT_EQ(failure(images::decode_image(gif_screen(0, 10))), ImageLoadError::Budget);
  EXPECT_EQ(failure(images::decode_image(QByteArray("GIF89a\x10"))), ImageLoadError::Unsupported);
}

// Declares the SVG and xlink namespaces on the root, so a body can use xlink:href without
// declaring it again.
QByteArray svg(const char* size_attrs, const char* body = "") {
  return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" ") +
         size_attrs + ">" + body + "</svg>";
}

TEST(ImageDecode, SvgSizes) {
  struct Case {
    const char* attrs;
    uint32_t w, h;
    int pw, ph;
  };
  // Width and height are the document's own size; the preview is twice that unless a limit binds.
  // 3000 × 1000 doubled would pass 2400 on the longer side, so it is drawn at 0.8. For 10.2 the
  // preview comes from the unrounded size: 20.4 gives 20, where doubling the rounded 11 would give
  // 22.
  const Case cases[] = {
      {"width=\"100\" height=\"100\"", 100, 100, 200, 200},   // drawn at twice its size
      {"width=\"3000\" height=\"1000\"", 3000, 1000, 2400, 800},
      {"width=\"10.2\" height=\"5\"", 11, 5, 20, 10},          // intrinsic size rounded up
      {"viewBox=\"0 0 50 40\"", 50, 40, 100, 80},
  };
  for (const Case& c : cases) {
    const DecodedImage d = decoded(images::decode_image(svg(c.attrs)));
    EXPECT_EQ(d.width, c.w) << c.attrs;
    EXPECT_EQ(d.height, c.h) << c.attrs;
    EXPECT_EQ(d.image.width(), c.pw) << c.attrs;
    EXPECT_EQ(d.image.height(), c.ph) << c.attrs;
    EXPECT_EQ(d.bytes, 4ull * c.pw * c.ph);
  }
  EXPECT_EQ(failure(images::decode_image(svg("width=\"40000\" height=\"1\""))), ImageLoadError::Budget);
  EXPECT_EQ(failure(images::decode_image(svg("width=\"5000\" height=\"5000\""))), ImageLoadError::Budget);
}

TEST(ImageDecode, SvgInputBudget) {
  QByteArray pad(static_cast<qsizetype>(images::DecodeLimits::kSvgInputBytes), ' ');
  QByteArray doc = svg("width=\"10\" height=\"10\"");
  QByteArray fits = doc;
  // Blanks after the root element are valid XML, so the document can be padded to exactly
  // kSvgInputBytes. That length still passes, and the single blank added next goes over.
  fits.append(pad.left(pad.size() - doc.size()));
  EXPECT_FALSE(failure(images::decode_image(fits)).has_value());
  fits.append(' ');
  EXPECT_EQ(failure(images::decode_image(fits)), ImageLoadError::Budget);
  EXPECT_EQ(images::check_svg(fits), std::optional<std::string>("图片超过解码资源预算"));
}

TEST(ImageDecode, SvgAfterByteOrderMarksAndBlankLines) {
  // Three byte order marks in a row and then blank lines: the content check has to get past both
  // before it meets the opening tag.
  QByteArray bytes("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF\n\n  \r\n");
  bytes += svg("width=\"10\" height=\"10\"", "<rect width=\"10\" height=\"10\" fill=\"#00ff00\"/>");
  const DecodedImage d = decoded(images::decode_image(bytes));
  EXPECT_EQ(d.width, 10u);
  EXPECT_EQ(d.image.pixel(5, 5), qRgb(0, 255, 0));
}

TEST(ImageDecode, SvgReferencesOutsideTheDocumentAreRefused) {
  // An embedded picture needs nothing from outside, yet an image element carrying it is refused
  // too.
  const char* png_url = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
  const std::string refused[] = {
      "<!DOCTYPE svg [<!ENTITY x \"y\">]>" + svg("width=\"10\" height=\"10\"").toStdString(),
      "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x.dtd\">" + svg("width=\"10\" height=\"10\"").toStdString(),
      svg("width=\"10\" height=\"10\"", (std::string("<image width=\"1\" height=\"1\" href=\"") + png_url + "\"/>").c_str()).toStdString(),
      svg("width=\"10\" height=\"10\"", "<filter id=\"f\"><feImage href=\"#r\"/></filter>").toStdString(),
      svg("width=\"10\" height=\"10\"",
          "<xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"#x\"/>").toStdString(),
      svg("width=\"10\" height=\"10\"", "<use href=\"other.svg#a\"/>").toStdString(),
      svg("width=\"10\" height=\"10\"", "<use xlink:href=\"http://example.com/a.svg#a\"/>").toStdString(),
      svg("width=\"10\" height=\"10\"", "<rect width=\"5\" height=\"5\" fill=\"url(http://h/x.svg#g)\"/>").toStdString(),
      svg("width=\"10\" height=\"10\"", "<rect width=\"5\" height=\"5\" style=\"fill: url( 'a.svg#g')\"/>").toStdString(),
      svg("width=\"10\" height=\"10\"", "<style>rect { fill: URL(\"x.svg#g\") }</style>").toStdString(),
      svg("width=\"10\" height=\"10\"", "<style>@import url(#a);</style>").toStdString(),
      svg("width=\"10\" height=\"10\"", "<style><![CDATA[@import 'x.css';]]></style>").toStdString(),
      "<?xml-stylesheet href=\"x.css\"?>" + svg("width=\"10\" height=\"10\"").toStdString(),
      svg("width=\"10\" height=\"10\"", "<a href=\"https://example.com/\"><rect width=\"5\" height=\"5\"/></a>").toStdString(),
  };
  // Some of these point only inside the document, such as the feImage, the XInclude and the import
  // of url(#a), so the construct itself is what is refused. The url variants cover upper case,
  // blanks and quotes, and a CDATA section. decode_image and check_svg must agree on every
  // document in the list.
  for (const std::string& doc : refused) {
    const QByteArray bytes = QByteArray::fromStdString(doc);
    EXPECT_EQ(failure(images::decode_image(bytes)), ImageLoadError::Unsupported) << doc;
    EXPECT_EQ(images::check_svg(bytes), std::optional<std::string>("图片格式不支持或内容损坏")) << doc;
  }
}

TEST(ImageDecode, SvgLocalReferencesDraw) {
  // The counterpart of the refused list: fragment references through href, xlink:href and a quoted
  // url with blanks must pass. Both gradient stops are the same blue, so the colour does not
  // depend on where it is sampled.
  const QByteArray doc = svg(
      "width=\"20\" height=\"10\"",
      "<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"#0000ff\"/>"
      "<stop offset=\"1\" stop-color=\"#0000ff\"/></linearGradient>"
      "<rect id=\"r\" width=\"10\" height=\"10\" fill=\"#ff0000\"/></defs>"
      "<use href=\"#r\"/><use xlink:href=\"#r\" x=\"10\" style=\"opacity: 1\"/>"
      "<rect x=\"10\" width=\"10\" height=\"10\" style=\"fill: url( '#g' )\"/>");
  EXPECT_EQ(images::check_svg(doc), std::nullopt);
  const DecodedImage d = decoded(images::decode_image(doc));
  // The 20 × 10 document is drawn at 40 × 20, so this pixel is (2.5, 2.5) in document units and
  // the next one is (15, 5). Without the gradient the second would show the red of the use beneath
  // it.
  EXPECT_EQ(d.image.pixel(5, 5), qRgb(255, 0, 0));    // the first use, at scale 2
  EXPECT_EQ(d.image.pixel(30, 10), qRgb(0, 0, 255));  // the gradient over the second
}

// Neither input is well-formed XML: the first never ends its start tag, the second leaves rect
// open.
TEST(ImageDecode, SvgMalformedIsUnsupported) {
  EXPECT_EQ(failure(images::decode_image(QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\""))),
            ImageLoadError::Unsupported);
  EXPECT_EQ(failure(images::decode_image(QByteArray("<svg><rect></svg>"))), ImageLoadError::Unsupported);
}

// The blank line ends the header and the resolution line must follow it directly. The exposure of
// 1.0 leaves the pixel values unscaled.
QByteArray hdr(const char* resolution, const QByteArray& data, const char* format = "32-bit_rle_rgbe") {
  return QByteArray("#?RADIANCE\nFORMAT=") + format + "\nEXPOSURE=1.0\n\n" + resolution + "\n" + data;
}

TEST(ImageDecode, RadianceHdr) {
  // 8 × 2, run-length coded per component: (128, 64, 0) × 2^(129 − 136) = (1, 0.5, 0).
  QByteArray rle;
  for (int y = 0; y < 2; ++y) {
    // A coded row opens with 2, 2 and the width in big-endian order. Eight is the narrowest width
    // this coding allows, which is why the 3-pixel image below is flat.
    rle.append("\x02\x02\x00\x08", 4);
    // A count above 128 is a run of count − 128 equal bytes, so one pair fills the 8 columns of
    // one component. A row takes 4 + 4 × 2 = 12 bytes.
    for (unsigned char v : {128, 64, 0, 129}) rle.append(char(128 + 8)).append(char(v));
  }
  DecodedImage d = decoded(images::decode_image(hdr("-Y 2 +X 8", rle)));
  EXPECT_EQ(d.image.size(), QSize(8, 2));
  // Values map linearly, with no gamma: 0.5 × 255 = 127.5, rounded to 128.
  EXPECT_EQ(d.image.pixel(7, 1), qRgb(255, 128, 0));
  // Flat pixels with a repeat marker; exponent 0 is black.
  const QByteArray flat("\xff\x00\x00\x80\x01\x01\x01\x01\x40\x40\x40\x00", 12);
  d = decoded(images::decode_image(hdr("-Y 1 +X 3", flat)));
  // 255 × 2^(128 − 136) is 0.996, and times 255 that is 254, not 255.
  EXPECT_EQ(d.image.pixel(0, 0), qRgb(254, 0, 0));
  EXPECT_EQ(d.image.pixel(1, 0), qRgb(254, 0, 0));
  EXPECT_EQ(d.image.pixel(2, 0), qRgb(0, 0, 0));

  struct Case {
    QByteArray bytes;
    ImageLoadError want;
  };
  // The cut at 20 bytes keeps the first 12-byte row and only two of the four components of the
  // second. The oversized case has no pixel data, so it must be refused from its resolution line.
  const Case cases[] = {
      {hdr("-Y 2 +X 8", rle.left(20)), ImageLoadError::Unsupported},         // truncated
      {hdr("-Y 1 +X 3", flat, "32-bit_rle_xyze"), ImageLoadError::Unsupported},
      {hdr("+Y 1 +X 3", flat), ImageLoadError::Unsupported},                // bottom-up rows
      {hdr("-Y 1 +X 2", QByteArray("\x01\x01\x01\x01\0\0\0\0", 8)), ImageLoadError::Unsupported},  // repeat first
      {hdr("-Y 4097 +X 4096", {}), ImageLoadError::Budget},
      {QByteArray("#?RADIANCE\n"), ImageLoadError::Unsupported},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(images::decode_image(c.bytes)), c.want) << c.bytes.toStdString();
}

// The OpenEXR writer is given a path, hence the temporary directory. The inner block matters: the
// output file is completed when its object is destroyed, which has to happen before the file is
// read back. The colour is stored as given, so callers pass premultiplied values.
QByteArray exr_of(int w, int h, Imf::Rgba px) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("a.exr").toStdString();
  {
    std::vector<Imf::Rgba> pixels(static_cast<size_t>(w) * h, px);
    Imf::RgbaOutputFile out(path.c_str(), w, h, Imf::WRITE_RGBA);
    out.setFrameBuffer(pixels.data(), 1, static_cast<size_t>(w));
    out.writePixels(h);
  }
  QFile f(QString::fromStdString(path));
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

TEST(ImageDecode, OpenExr) {
  DecodedImage d = decoded(images::decode_image(exr_of(4, 2, Imf::Rgba(1.0f, 0.5f, 0.0f, 1.0f))));
  EXPECT_EQ(d.width, 4u);
  EXPECT_EQ(d.image.pixel(3, 1), qRgb(255, 128, 0));
  // Premultiplied in the file, straight in the preview; values over 1 clip.
  d = decoded(images::decode_image(exr_of(1, 1, Imf::Rgba(0.5f, 4.0f, 0.0f, 0.5f))));
  // Dividing by alpha gives 0.5 / 0.5 = 1 for red and 4 / 0.5 = 8 for green, which clips to 255.
  // Alpha 0.5 becomes 128.
  EXPECT_EQ(d.image.pixel(0, 0), qRgba(255, 255, 0, 128));
  const QByteArray good = exr_of(2, 2, Imf::Rgba(0.2f, 0.2f, 0.2f, 1.0f));
  EXPECT_EQ(failure(images::decode_image(good.left(good.size() - 8))), ImageLoadError::Unsupported);
  EXPECT_EQ(failure(images::decode_image(good.left(40))), ImageLoadError::Unsupported);
  // A data window 40000 pixels wide is refused from the header, before the library sizes
  // anything from it.
  QByteArray wide = exr_of(1, 1, Imf::Rgba(0, 0, 0, 1));
  // The length is given because the name and type each end in a zero byte, 11 + 6 = 17 in all.
  const qsizetype window = wide.indexOf(QByteArray("dataWindow\0box2i\0", 17));
  ASSERT_GE(window, 0);
  // Past the 17 bytes lie the 4-byte attribute size, then xMin and yMin, then xMax, little-endian.
  // 0x9C3F is 39999, and with xMin at 0 the window is 40,000 wide. The assertion above keeps this
  // from patching a wrong place.
  wide.replace(window + 17 + 4 + 8, 4, QByteArray("\x3f\x9c\x00\x00", 4));  // xMax 39999
  EXPECT_EQ(failure(images::decode_image(wide)), ImageLoadError::Budget);
  // 3000 × 3000 half-float RGBA needs 72 MB: within the pixel count, over the output budget.
  EXPECT_EQ(failure(images::decode_image(exr_of(3000, 3000, Imf::Rgba(0, 0, 0, 1)))), ImageLoadError::Budget);
}

// Draws the same line in a given family, so that equal images mean the same font was used. The
// text mixes narrow, wide and look-alike characters to bring out differences. A failed decode is
// reported by decoded, so two empty images cannot pass as a match unnoticed.
QImage svg_text(const char* family) {
  const std::string body = std::string("<text x=\"2\" y=\"30\" font-size=\"24\" font-family=\"") + family +
                           "\">Wiggly iii 0O</text>";
  return decoded(images::decode_image(svg("width=\"200\" height=\"40\"", body.c_str()))).image;
}

TEST(ImageDecode, SvgGenericFamiliesAreTheProgramsFamilies) {
  // Each generic name draws as the family the program names for it, and that family as its
  // alias maps it on this system.
  EXPECT_EQ(svg_text("sans-serif"), svg_text("Microsoft YaHei"));
  EXPECT_EQ(svg_text("Microsoft YaHei"), svg_text("Noto Sans CJK SC"));
  EXPECT_EQ(svg_text("serif"), svg_text("Times New Roman"));
  EXPECT_EQ(svg_text("Times New Roman"), svg_text("Liberation Serif"));
  EXPECT_EQ(svg_text("monospace"), svg_text("Liberation Mono"));
  EXPECT_EQ(svg_text("cursive"), svg_text("Comic Sans MS"));
  EXPECT_EQ(svg_text("fantasy"), svg_text("Impact"));
  // Not what fontconfig's own rules pick for sans-serif on Debian.
  EXPECT_NE(svg_text("sans-serif"), svg_text("DejaVu Sans"));
  // If every family fell back to one font, the equalities above would hold without proving
  // anything; this rules that out for these two.
  EXPECT_NE(svg_text("serif"), svg_text("sans-serif"));
}

// The low n bytes of v, lowest first; n is at most 4. WebP needs 3-byte fields, so le(5, 3) gives
// 5, 0, 0.
QByteArray le(uint32_t v, int n) {
  QByteArray b;
  for (int i = 0; i < n; ++i) b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
  return b;
}

// An odd body gets a zero byte after it, which the size field does not count. Without it the next
// chunk would start one byte early.
QByteArray riff_chunk(const char* tag, const QByteArray& body) {
  QByteArray c = QByteArray(tag, 4) + le(static_cast<uint32_t>(body.size()), 4) + body;
  if (body.size() % 2) c.append('\0');
  return c;
}

// An animated WebP of the given frames (each a still WebP of w × h), assembled chunk by chunk.
QByteArray animated_webp(int w, int h, const std::vector<QColor>& colors) {
  // Canvas sizes are stored less one in three bytes, so a width of 6 is written as 5.
  QByteArray body = riff_chunk("VP8X", le(0x02, 4) + le(w - 1, 3) + le(h - 1, 3));  // animation flag
  body += riff_chunk("ANIM", le(0, 4) + le(0, 2));
  for (const QColor& c : colors) {
    QImage frame(w, h, QImage::Format_RGB32);
    frame.fill(c);
    QByteArray still;
    QBuffer buffer(&still);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "webp");
    writer.setQuality(100);
    EXPECT_TRUE(writer.write(frame));
    // The still's image chunk (VP8 or VP8L) follows "RIFF", its size and "WEBP".
    const QByteArray image_chunk = still.mid(12);
    // Frame fields in order: x and y offset, width and height less one, duration of 100 ms, flags.
    // The image chunk follows with its own tag, size and padding.
    body += riff_chunk("ANMF", le(0, 3) + le(0, 3) + le(w - 1, 3) + le(h - 1, 3) + le(100, 3) + QByteArray(1, '\0') +
                                   image_chunk);
  }
  // The RIFF size counts everything after itself, so the four bytes of "WEBP" are added to the
  // body.
  return "RIFF" + le(static_cast<uint32_t>(body.size() + 4), 4) + "WEBP" + body;
}

TEST(ImageDecode, AnimatedWebpShowsItsFirstImage) {
  const QByteArray webp = animated_webp(6, 4, {QColor(255, 0, 0), QColor(0, 0, 255)});
  {
    // The file is a real animation: Qt's reader sees both images.
    QBuffer b;
    b.setData(webp);
    b.open(QIODevice::ReadOnly);
    // Guards the test itself: if the assembled file held only one readable image, the checks below
    // would pass without showing that the first was chosen.
    EXPECT_EQ(QImageReader(&b, "webp").imageCount(), 2);
  }
  DecodedImage d = decoded(images::decode_image(webp));
  EXPECT_EQ(d.width, 6u);
  EXPECT_EQ(d.height, 4u);
  EXPECT_FALSE(d.notice);
  EXPECT_FALSE(d.animation);
  const QColor px = d.image.pixelColor(3, 2);
  // Red near 255 and blue near 0 can only be the first frame, as the second is pure blue. The
  // margin of 4 allows for lossy coding.
  EXPECT_NEAR(px.red(), 255, 4);
  EXPECT_NEAR(px.blue(), 0, 4);
}

}  // namespace
}  // namespace kova
