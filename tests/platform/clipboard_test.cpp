// The clipboard's "HTML Format" envelope, the fragment readers and the writes' refusals.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <map>

#include "platform/clipboard.h"

namespace kova::platform {
namespace {

// Gives the ten characters after the first "key:", or an empty string when the key is absent. Ten
// is the width of the zero-padded numbers in the header, so values compare as text.
std::string header_value(const std::string& block, const std::string& key) {
  const size_t at = block.find(key + ":");
  return at == std::string::npos ? "" : block.substr(at + key.size() + 1, 10);
}

TEST(HtmlFormat, EnvelopeOffsets) {
  // The offsets add up from fixed parts: a header of 105 bytes, then 32 bytes of opening tags and
  // start marker, so the fragment starts at 137. The end marker and closing tags take another 32.
  // For the three bytes of "中" the fragment ends at 140 and the HTML at 172.
  struct Case {
    std::string fragment;
    const char *start_fragment, *end_fragment, *end_html;
    size_t size;
  } cases[] = {
      {"", "0000000137", "0000000137", "0000000169", 170},
      {std::string(1000, 'x'), "0000000137", "0000001137", "0000001169", 1170},
      {"中", "0000000137", "0000000140", "0000000172", 173},  // UTF-8 bytes, not characters
  };
  for (const auto& c : cases) {
    const std::string block = html_format_block(c.fragment);
    EXPECT_EQ(block.size(), c.size);
    EXPECT_EQ(header_value(block, "StartHTML"), "0000000105");
    EXPECT_EQ(header_value(block, "StartFragment"), c.start_fragment);
    EXPECT_EQ(header_value(block, "EndFragment"), c.end_fragment);
    EXPECT_EQ(header_value(block, "EndHTML"), c.end_html);
    EXPECT_TRUE(block.starts_with("Version:1.0\r\n"));
    EXPECT_EQ(block.substr(105, 32), "<html><body><!--StartFragment-->");
    // The closing NUL counts in the block's size but not in EndHTML, which is why size is one more
    // than that offset.
    EXPECT_EQ(block.back(), '\0');
    EXPECT_EQ(html_format_fragment(block), c.fragment);  // its own block reads back exactly
  }
}

TEST(HtmlFormat, ReadingByHeaderThenByMarkers) {
  const std::string body = "<html><body><!--StartFragment--><b>m</b><!--EndFragment--></body></html>";
  // Values of six characters keep the header 54 bytes long.
  auto block = [&](std::string start, std::string end) {
    // resize pads short values with blanks and cuts longer ones, so 100000, with six digits, is
    // the largest number that fits.
    start.resize(6, ' ');
    end.resize(6, ' ');
    return "Version:1.0\r\nStartFragment:" + start + "\r\nEndFragment:" + end + "\r\n" + body;
  };
  // The padding gives the header the same length for all values, so h, measured with empty ones,
  // is where body starts in every block. The text between the markers then runs from h + 32 to h +
  // 40.
  const size_t h = block("", "").size() - body.size();
  // A usable header range wins over the markers, even where it names other text. A range that is
  // reversed, too long or unparsable falls back to the markers, and so does a header after 512
  // other bytes; were that one read, 60 to 61 would give a single line break.
  struct Case {
    const char* name;
    std::string data;
    std::optional<std::string> fragment;
  } cases[] = {
      {"by header, blanks and a plus", block(" +" + std::to_string(h + 32), "\t" + std::to_string(h + 40) + " "),
       "<b>m</b>"},
      {"header range is not the markers'", block(std::to_string(h), std::to_string(h + 6)), "<html>"},
      {"end before start", block("60", "50"), "<b>m</b>"},
      {"end past the block", block("60", "100000"), "<b>m</b>"},
      {"unparsable values", block("x", "y"), "<b>m</b>"},
      {"header past 512 bytes", std::string(512, '\n') + block("60", "61"), "<b>m</b>"},
      {"no markers, no header", "<b>m</b>", std::nullopt},
      {"start marker alone", "<!--StartFragment--><b>", std::nullopt},
      {"empty", "", std::nullopt},
      {"markers text not UTF-8", "\xff<!--StartFragment-->a<!--EndFragment-->", std::nullopt},
      {"markers up to the NUL", std::string("<!--StartFragment-->a<!--EndFragment-->\0\xff", 41), "a"},
  };
  // The last row passes its length of 41 because the literal holds a NUL. The invalid byte after
  // that NUL does no harm, while the one at the front of the row before it spoils the whole text.
  for (const auto& c : cases) EXPECT_EQ(html_format_fragment(c.data), c.fragment) << c.name;
  // A header range that is not UTF-8 gives nothing; the markers are not tried then.
  std::string bad = block(std::to_string(h + 32), std::to_string(h + 34));
  // 0xC3 opens a two-byte UTF-8 character and "(" cannot continue it, so the two bytes named by
  // the header are invalid.
  bad[h + 32] = '\xc3';
  bad[h + 33] = '(';
  EXPECT_EQ(html_format_fragment(bad), std::nullopt);
  // Over the read budget: nothing.
  std::string huge = html_format_block("a");
  // The blanks go after a valid block, so its header and markers still hold and the length alone
  // gets it refused.
  huge.resize(kClipboardHtmlReadLimit + 1, ' ');
  EXPECT_EQ(html_format_fragment(huge), std::nullopt);
}

TEST(HtmlFormat, MimeFragments) {
  // The lengths are given because the literals hold zero bytes. The eight bytes after the mark are
  // four UTF-16 units, "<b>x".
  const std::string u16 = std::string("\xff\xfe", 2) + std::string("<\0b\0>\0x\0", 8);  // UTF-16 LE, BOM
  // Unlike html_format_fragment, this reader takes HTML without header or markers as a fragment in
  // full, less a leading meta tag that declares the character set. A meta tag of another kind
  // stays.
  struct Case {
    const char* name;
    std::string data;
    std::optional<std::string> fragment;
  } cases[] = {
      {"own write", html_mime_document("<p>a</p>"), "<p>a</p>"},
      {"a whole HTML Format block", html_format_block("<i>z</i>"), "<i>z</i>"},
      {"a browser's bare HTML", "<meta charset='utf-8'><b>x</b>", "<b>x</b>"},
      {"an old meta", "<meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"><b>x</b>", "<b>x</b>"},
      {"another meta stays", "<meta name=a><b>x</b>", "<meta name=a><b>x</b>"},
      {"UTF-16 with a byte-order mark", u16, "<b>x"},
      {"nothing", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(html_mime_fragment(c.data), c.fragment) << c.name;
}

TEST(AppClipboard, WritesTextAndHtmlAndRefusesNul) {
  set_clipboard(nullptr);
  Clipboard& board = clipboard();
  ASSERT_EQ(board.write_html("a $x$", "<p>a</p>"), std::nullopt);
  // The object belongs to Qt's clipboard and may go away when the content changes, so the checks
  // through data come before the next write.
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->text().toStdString(), "a $x$");
  EXPECT_EQ(data->data("text/plain;charset=utf-8").toStdString(), "a $x$");
  EXPECT_EQ(data->data("text/html").toStdString(),
            "<html><body><!--StartFragment--><p>a</p><!--EndFragment--></body></html>");
  EXPECT_EQ(board.read_html_fragment(), "<p>a</p>");
  // A NUL in either text is refused before the clipboard changes.
  EXPECT_EQ(board.write_html(std::string("b\0", 2), "<p>b</p>"), kClipboardHtmlNul);
  // The length of 8 takes in the NUL; a string built from the pointer alone would end at it and
  // the refusal would go untested.
  EXPECT_EQ(board.write_html("b", std::string("<p>\0</p>", 8)), kClipboardHtmlNul);
  EXPECT_EQ(board.write_plain_text(std::string("c\0", 2)), kClipboardNul);
  EXPECT_EQ(board.read_plain_text(), "a $x$");
  EXPECT_EQ(board.read_html_fragment(), "<p>a</p>");
  // A plain text write replaces everything, so the older HTML must not stay readable beside the
  // new text.
  ASSERT_EQ(board.write_plain_text("d"), std::nullopt);
  EXPECT_EQ(board.read_html_fragment(), std::nullopt);
  EXPECT_EQ(clipboard_error("无法打开剪贴板", "Access is denied. (os error 5)"),
            "无法打开剪贴板：Access is denied. (os error 5)；正文已保留");
}

// A clipboard that offers what a test puts in it, by MIME type.
struct FakeFormats {
  std::map<std::string, std::string> offered;
  ClipboardImages read() const {
    // The reader asks for formats by name through this callback. nullopt means not offered, which
    // differs from an offered but empty string: the "empty PNG" row below is an error, an absent
    // one is not.
    return read_clipboard_images([this](std::string_view mime) -> std::optional<std::string> {
      auto it = offered.find(std::string(mime));
      if (it == offered.end()) return std::nullopt;
      return it->second;
    });
  }
};

// Overwrites four bytes from at, lowest byte first as BMP wants them, so 0x01020304 is stored as
// 04 03 02 01. The string must already reach at + 4.
void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
uint32_t get32(const std::string& s, size_t at) {
  uint32_t v = 0;
  // Plain char may be signed, and without the cast a byte of 0x80 or more would set all the higher
  // bits of v.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

// A bitmap block: header size, bit count, compression, colours used, then `rest` zero bytes.
std::string bitmap(uint32_t header, uint16_t bits, uint32_t compression, uint32_t used, size_t rest) {
  // rest has to cover all that follows the header: colour masks, palette and pixels. header must
  // be at least 36, as the last field written ends there.
  std::string b(header + rest, '\0');
  put32(b, 0, header);
  // Width and height are both 2, whatever rest is. A 24-bit image of that size needs 16 bytes of
  // pixels, yet cases with 4 are accepted, so these tests do not cover a check of the pixel data's
  // length.
  put32(b, 4, 2);
  put32(b, 8, 2);
  b[12] = 1;
  b[14] = static_cast<char>(bits & 0xFF);
  b[15] = static_cast<char>(bits >> 8);
  put32(b, 16, compression);
  put32(b, 32, used);
  return b;
}

// The 12 bytes after "BM" are filler instead of a real size and offset, so correct values in the
// result must have been worked out from the block.
std::string bmp_file(const std::string& block) { return "BM" + std::string(12, '\x7f') + block; }

TEST(ClipboardImages, FileListsKeepImageFilesOnly) {
  std::string list = "# copied\r\n";
  // Each image is paired with a document, so the list has 64 local files but just 32 images, the
  // most that is accepted. The names also test the decoding of %20 and an extension in upper case.
  for (int i = 0; i < 32; ++i) list += "file:///pics/p%20" + std::to_string(i) + ".PNG\r\nfile:///docs/n" + std::to_string(i) + ".md\r\n";
  // A web address and a file address with a host name are not local files; counting either would
  // push the list over the limit.
  list += "https://example.com/remote.png\r\nfile://elsewhere/remote.png\r\n";
  FakeFormats board{{{"text/uri-list", list}, {"image/png", "PNGBYTES"}}};
  ClipboardImages found = board.read();
  ASSERT_FALSE(found.error);
  ASSERT_EQ(found.images.size(), 32u);
  EXPECT_EQ(found.images[0], (ClipboardImage{"p 0.PNG", "/pics/p 0.PNG", ""}));
  EXPECT_EQ(found.images[31].path, "/pics/p 31.PNG");

  // The 33rd image turns the whole read into an error instead of being dropped from the list.
  board.offered["text/uri-list"] = list + "file:///pics/one-more.gif\r\n";
  EXPECT_EQ(board.read().error, kClipboardTooManyImages);

  // Documents only: the image bytes beside them are the paste.
  board.offered["text/uri-list"] = "file:///docs/a.md\nfile:///docs/b.txt\n";
  found = board.read();
  ASSERT_EQ(found.images.size(), 1u);
  EXPECT_EQ(found.images[0], (ClipboardImage{"pasted-image.png", std::nullopt, "PNGBYTES"}));
  board.offered.erase("image/png");
  found = board.read();
  EXPECT_FALSE(found.error);
  EXPECT_TRUE(found.images.empty());

  // A file manager's own list, after its "copy" line.
  FakeFormats gnome{{{"x-special/gnome-copied-files", "copy\nfile:///home/u/a.jpeg\nfile:///home/u/b.doc"}}};
  found = gnome.read();
  ASSERT_EQ(found.images.size(), 1u);
  EXPECT_EQ(found.images[0].path, "/home/u/a.jpeg");
  FakeFormats huge{{{"text/uri-list", std::string(kClipboardFileListLimit + 1, '#')}}};
  EXPECT_EQ(huge.read().error, kClipboardOverBudget);
}

TEST(ClipboardImages, FormatsInOrderAndBudgets) {
  // The map sorts image/bmp before image/png and image/gif before image/jpeg, so the expected
  // names show that the reader follows its own order of preference. "text only" has neither error
  // nor image: a clipboard without pictures is no failure.
  struct Case {
    const char* name;
    std::map<std::string, std::string> offered;
    std::optional<std::string> error;
    std::string image;  // the name of the one image found
  } cases[] = {
      {"PNG beside a bitmap", {{"image/png", "p"}, {"image/bmp", bmp_file(bitmap(40, 24, 0, 0, 4))}}, {}, "pasted-image.png"},
      {"JPEG beside GIF", {{"image/gif", "g"}, {"image/jpeg", "j"}}, {}, "pasted-image.jpg"},
      {"GIF alone", {{"image/gif", "g"}}, {}, "pasted-image.gif"},
      {"bitmap alone", {{"image/bmp", bmp_file(bitmap(40, 24, 0, 0, 4))}}, {}, "pasted-image.bmp"},
      {"PNG of 32 MiB", {{"image/png", std::string(33554432, 'p')}}, {}, "pasted-image.png"},
      {"PNG of 32 MiB + 1", {{"image/png", std::string(33554433, 'p')}}, kClipboardOverBudget, ""},
      {"empty PNG", {{"image/png", ""}}, kClipboardOverBudget, ""},
      {"bitmap without its file header", {{"image/bmp", bitmap(40, 24, 0, 0, 4)}}, kClipboardBadBitmap, ""},
      {"header beyond the block", {{"image/bmp", bmp_file(bitmap(40, 24, 0, 0, 4).replace(0, 1, "\x90"))}}, kClipboardBadBitmap, ""},
      {"palette beyond the block", {{"image/bmp", bmp_file(bitmap(40, 8, 0, 0, 1000))}}, kClipboardBadBitmap, ""},
      {"text only", {{"text/plain", "words"}}, {}, ""},
  };
  // In the bitmap rows, 0x90 claims a header of 144 bytes in a block of 44, and an 8-bit image
  // with 0 colours used needs a palette of 256 times 4, or 1024 bytes, where only 1000 follow.
  for (const auto& c : cases) {
    const ClipboardImages found = FakeFormats{c.offered}.read();
    EXPECT_EQ(found.error, c.error) << c.name;
    if (c.image.empty()) {
      EXPECT_TRUE(found.images.empty()) << c.name;
    } else {
      ASSERT_EQ(found.images.size(), 1u) << c.name;
      EXPECT_EQ(found.images[0].name, c.image) << c.name;
      // Pasted bytes come without a path, whereas the entries from a file list above have a path
      // and no bytes.
      EXPECT_FALSE(found.images[0].path) << c.name;
    }
  }
}

TEST(ClipboardImages, BitmapPixelOffsets) {
  struct Case {
    const char* name;
    std::string block;
    // The offset is the header plus what lies before the pixels: four bytes for each palette
    // colour, with 0 used meaning 256 at 8 bits, or the colour masks. Compression 3 adds three
    // masks, 12 bytes, and 6 adds four, 16 bytes, to a 40-byte header; the 124-byte header holds
    // its masks itself.
    uint32_t pixels;  // the pixel offset within the block
  } cases[] = {
      {"8 bits, colours used 0", bitmap(40, 8, 0, 0, 1024 + 4), 40 + 1024},
      {"8 bits, colours used 16", bitmap(40, 8, 0, 16, 64 + 4), 40 + 64},
      {"24 bits", bitmap(40, 24, 0, 0, 12), 40},
      {"40-byte header, bit fields", bitmap(40, 32, 3, 0, 12 + 16), 40 + 12},
      {"40-byte header, alpha bit fields", bitmap(40, 32, 6, 0, 16 + 16), 40 + 16},
      {"124-byte header, bit fields", bitmap(124, 32, 3, 0, 16), 124},
  };
  for (const auto& c : cases) {
    const ClipboardImages found = FakeFormats{{{"image/bmp", bmp_file(c.block)}}}.read();
    // The message is built only when the check fails, so error is dereferenced only when it is
    // set.
    ASSERT_FALSE(found.error) << c.name << ": " << *found.error;
    ASSERT_EQ(found.images.size(), 1u) << c.name;
    const std::string& file = found.images[0].bytes;
    EXPECT_EQ(file.substr(0, 2), "BM") << c.name;
    // The file header holds the file size at 2, reserved zeros at 6 and the pixel offset at 10.
    // Size and offset count from the start of the file, hence the 14 bytes added to each.
    EXPECT_EQ(get32(file, 2), c.block.size() + 14) << c.name;
    EXPECT_EQ(get32(file, 6), 0u) << c.name;
    EXPECT_EQ(get32(file, 10), c.pixels + 14) << c.name;
    EXPECT_EQ(file.substr(14), c.block) << c.name;
  }
  // The largest bitmap block makes a BMP file of exactly 32 MiB.
  auto largest = bmp_file_from_bitmap(bitmap(40, 24, 0, 0, 33554418 - 40));
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->size(), 33554432u);
  // One byte short of the smallest header used here, 40 bytes.
  EXPECT_FALSE(bmp_file_from_bitmap(std::string(39, '\0')));
}

TEST(AppClipboard, WritesPngAloneAndReadsItBack) {
  set_clipboard(nullptr);
  Clipboard& board = clipboard();
  ASSERT_EQ(board.write_plain_text("before"), std::nullopt);
  // These bytes are no real PNG, so the write and the read must pass them on without decoding.
  ASSERT_EQ(board.write_png("\x89PNG-bytes"), std::nullopt);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(data);
  // PNG must be the sole format: text left from the first write would be pasted in place of the
  // picture by a program that prefers text.
  EXPECT_EQ(data->formats(), QStringList{"image/png"});
  EXPECT_EQ(board.read_plain_text(), std::nullopt);
  const ClipboardImages found = board.read_images();
  ASSERT_EQ(found.images.size(), 1u);
  EXPECT_EQ(found.images[0], (ClipboardImage{"pasted-image.png", std::nullopt, "\x89PNG-bytes"}));
}

}  // namespace
}  // namespace kova::platform
