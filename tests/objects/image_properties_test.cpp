// Image markup: whatever a form writes reads back as the record written, in each of the three
// forms (a Markdown source keeps "<" and ">" only percent-encoded, so none stand in these); and the source check that keeps the writer within what the HTML readers accept.
#include <gtest/gtest.h>

#include "objects/image_properties.h"

namespace kova {
namespace {

namespace ip = image_properties;

TEST(ImageProperties, EveryWrittenFormReadsBackAsItsRecord) {
  const ImageProperties records[] = {
      {"a.png", "", "", "", ""},
      {"dir/a b (1).png", "cat", "", "50%", "center"},
      {"a&b\"d'.png", "x\\y [z] \"q\" 'p' & u", "say \"hi\" \\ & <b>", "320", "left"},
      {"https://example.org/a.png?x=1&y=2#f", "line\nbreak\r\nand\\[more]", "t", "0.5px", "right"},
      {"图片/猫.png", "猫", "标题", "100%", ""},
      {"data:image/png;base64,iVBORw0KGgo=", "", "", "", "center"},
  };
  for (const auto& record : records) {
    // Markdown (a new inline image), a tag (an inline tag before), stand-alone with its wrapper.
    for (const std::string_view existing : {"", "<img src=\"old.png\">"}) {
      auto text = ip::to_markup(record, existing, true, "\n");
      ASSERT_TRUE(text) << record.src;
      EXPECT_EQ(ip::parse_markup(*text), record) << *text;
    }
    auto text = ip::to_markup(record, "![old](old.png)\r\n", false, "\r\n");
    ASSERT_TRUE(text) << record.src;
    EXPECT_TRUE(text->ends_with("\r\n")) << *text;
    EXPECT_EQ(ip::parse_markup(*text), record) << *text;
  }
}

TEST(ImageProperties, TheWriterRefusesEverySourceTheReadersRefuse) {
  const struct {
    const char* src;
    bool refused;
  } cases[] = {
      {"javascript:alert(1)", true}, {" javascript:x", true},  {" JavaScript:x", true},
      {"\tjavascript:x", true},      {"\n vbscript:x", true},    {"VBSCRIPT:x", true},
      {"jav\tascript:x", true},      {"a\u0085b.png", true},     {"a\x7f.png", true},
      {"java script:x", false},      {"javascript.png", false},  {"data:image/png;base64,AA", false},
      {"a b.png", false},            {"./javascript:x", false},  {"\u00a0javascript:x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ip::source_refused(c.src), c.refused) << c.src;
    const bool written = static_cast<bool>(ip::to_markup({c.src, "", "", "", ""}, "", true, "\n"));
    EXPECT_EQ(written, !c.refused) << c.src;
  }
}

TEST(ImageProperties, FindImageGivesTheRangeItReads) {
  const std::string text = "see ![a](<b.png>){width=50% align=center} and more";
  const auto image = ip::find_image(text);
  ASSERT_TRUE(image);
  EXPECT_EQ(text.substr(image->start, image->end - image->start), "![a](<b.png>){width=50% align=center}");
  // Reading the range alone gives the same record, and writing it unchanged gives the bytes back.
  const std::string_view source = std::string_view(text).substr(image->start, image->end - image->start);
  EXPECT_EQ(ip::parse_markup(source), image->properties);
  EXPECT_EQ(*ip::to_markup(image->properties, source, true, "\n"), source);
}

}  // namespace
}  // namespace kova
