// The clipboard's "HTML Format" envelope, the fragment readers and the writes' refusals.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/clipboard.h"

namespace kova::platform {
namespace {

std::string header_value(const std::string& block, const std::string& key) {
  const size_t at = block.find(key + ":");
  return at == std::string::npos ? "" : block.substr(at + key.size() + 1, 10);
}

TEST(HtmlFormat, EnvelopeOffsets) {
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
    EXPECT_EQ(block.back(), '\0');
    EXPECT_EQ(html_format_fragment(block), c.fragment);  // its own block reads back exactly
  }
}

TEST(HtmlFormat, ReadingByHeaderThenByMarkers) {
  const std::string body = "<html><body><!--StartFragment--><b>m</b><!--EndFragment--></body></html>";
  // Values of six characters keep the header 54 bytes long.
  auto block = [&](std::string start, std::string end) {
    start.resize(6, ' ');
    end.resize(6, ' ');
    return "Version:1.0\r\nStartFragment:" + start + "\r\nEndFragment:" + end + "\r\n" + body;
  };
  const size_t h = block("", "").size() - body.size();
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
  for (const auto& c : cases) EXPECT_EQ(html_format_fragment(c.data), c.fragment) << c.name;
  // A header range that is not UTF-8 gives nothing; the markers are not tried then.
  std::string bad = block(std::to_string(h + 32), std::to_string(h + 34));
  bad[h + 32] = '\xc3';
  bad[h + 33] = '(';
  EXPECT_EQ(html_format_fragment(bad), std::nullopt);
  // Over the read budget: nothing.
  std::string huge = html_format_block("a");
  huge.resize(kClipboardHtmlReadLimit + 1, ' ');
  EXPECT_EQ(html_format_fragment(huge), std::nullopt);
}

TEST(HtmlFormat, MimeFragments) {
  const std::string u16 = std::string("\xff\xfe", 2) + std::string("<\0b\0>\0x\0", 8);  // UTF-16 LE, BOM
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
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(data);
  EXPECT_EQ(data->text().toStdString(), "a $x$");
  EXPECT_EQ(data->data("text/plain;charset=utf-8").toStdString(), "a $x$");
  EXPECT_EQ(data->data("text/html").toStdString(),
            "<html><body><!--StartFragment--><p>a</p><!--EndFragment--></body></html>");
  EXPECT_EQ(board.read_html_fragment(), "<p>a</p>");
  // A NUL in either text is refused before the clipboard changes.
  EXPECT_EQ(board.write_html(std::string("b\0", 2), "<p>b</p>"), kClipboardHtmlNul);
  EXPECT_EQ(board.write_html("b", std::string("<p>\0</p>", 8)), kClipboardHtmlNul);
  EXPECT_EQ(board.write_plain_text(std::string("c\0", 2)), kClipboardNul);
  EXPECT_EQ(board.read_plain_text(), "a $x$");
  EXPECT_EQ(board.read_html_fragment(), "<p>a</p>");
  ASSERT_EQ(board.write_plain_text("d"), std::nullopt);
  EXPECT_EQ(board.read_html_fragment(), std::nullopt);
  EXPECT_EQ(clipboard_error("无法打开剪贴板", "Access is denied. (os error 5)"),
            "无法打开剪贴板：Access is denied. (os error 5)；正文已保留");
}

}  // namespace
}  // namespace kova::platform
