/*
 * Checks the page around the body: the head with its content policy, the title, the style sheet
 * made from the request, the link definitions gathered from the source, and the closing box of
 * notes. Most tests export a whole page through the fixture and look at its start, end or a part
 * of it. The others call the style, number and link functions directly, or build the chain of
 * writers by hand to choose a title.
 */
#include <gtest/gtest.h>

#include "page_fixture.h"

namespace kova::test {
namespace {

namespace de = document_export;

// The second document is front matter alone, which must leave main as empty as no text does. The
// start is compared as one string, so the policy must stay ahead of the title and the styles.
TEST(HtmlPage, TheSkeletonHoldsThePolicyAndAnEmptyMainForEmptyBodies) {
  for (std::string doc : {"", "---\ntitle: x\n---\n"}) {
    auto run = export_page(doc);
    ASSERT_EQ(run.error, std::nullopt);
    EXPECT_TRUE(run.html.starts_with(
        "<!doctype html>\n<html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
        "content=\"width=device-width,initial-scale=1\"><meta http-equiv=\"Content-Security-Policy\" "
        "content=\"default-src 'none'; img-src data: https: http:; style-src 'unsafe-inline'; base-uri 'none'; "
        "form-action 'none'\"><title>t</title><style>html{"));
    EXPECT_TRUE(run.html.ends_with("</style></head><body><main class=\"kova-document\"></main></body></html>\n"))
        << run.html.substr(run.html.size() - 120);
  }
}

TEST(HtmlPage, TheTitleIsEscapedAsText) {
  TempDir dir;
  const int fd = ::open((dir / "p.html").c_str(), O_WRONLY | O_CREAT, 0600);
  atomic_file::BufferedWriter writer(fd);
  std::atomic<bool> cancel{false};
  // Each object here works on the one before it: out on writer, writer on fd, and w on out. The
  // flush must come before the close, and both before the file is read.
  de::HtmlOutput out(writer, de::ExportDeadline{&cancel, de::Clock::now()});
  de::ExportNotes notes;
  de::ExportRequest request;
  de::HtmlWriter w(out, request, std::nullopt, notes);
  ASSERT_EQ(de::write_html_page(w, "", "a<b>&\"c\".md"), std::nullopt);
  (void)writer.flush();
  ::close(fd);
  EXPECT_NE(read_file(dir / "p.html").find("<title>a&lt;b&gt;&amp;\"c\".md</title>"), std::string::npos);
}

// Values out of range are pulled in: 0.3 of 1440 would be 432 pixels and comes out as 480, font
// size 50 becomes 40, and line height 3.0 becomes 2.4. The last row lies within the bounds and
// passes through unchanged.
TEST(HtmlPage, TheStyleSheetFollowsTheRequest) {
  struct Case {
    float content_width, font_size, line_height;
    bool dark, typography;
    std::vector<std::string> parts;
  } cases[] = {
      {0.3f, 16, 1.7f, false, false,
       {"color-scheme:light;", "max-width:480px;", "font-size:16px;", "line-height:1.7}", "text-align:start}"}},
      {1.0f, 50, 3.0f, true, true,
       {"color-scheme:dark;", "max-width:1440px;", "font-size:40px;", "line-height:2.4}", "text-align:justify}"}},
      {0.72f, 12.5f, 1.2f, false, false, {"max-width:1036.8px;", "font-size:12.5px;", "line-height:1.2}"}},
  };
  for (const auto& c : cases) {
    de::ExportRequest r;
    r.content_width = c.content_width;
    r.font_size = c.font_size;
    r.line_height = c.line_height;
    r.theme = Theme::builtin(c.dark);
    r.typography_enabled = c.typography;
    r.text_font_family = "A,B";
    r.code_font_family = "Mono";
    const std::string sheet = de::style_sheet(r);
    for (const auto& p : c.parts) EXPECT_NE(sheet.find(p), std::string::npos) << p;
    // The family name is quoted as a single name, so its comma is escaped and cannot split it into
    // two.
    EXPECT_NE(sheet.find("font-family:\"A\\2c B\",sans-serif;"), std::string::npos);
    EXPECT_NE(sheet.find("code,pre{font-family:\"Mono\",monospace}"), std::string::npos);
    EXPECT_EQ(sheet.find(";}"), std::string::npos);
    // The print rules come last so that they override the earlier rules of the same weight.
    EXPECT_TRUE(sheet.ends_with("@media print{html{background:white}.kova-document{max-width:none;padding:0}"
                                "pre{white-space:pre-wrap}.table-scroll{overflow:visible}}"));
  }
  // Colours: opaque white and the built-in highlight at 0.6.
  EXPECT_EQ(de::css_color(color::hsla_from_hex(0xffffff)), "rgba(255,255,255,1.000)");
  const std::string light = de::style_sheet(de::ExportRequest{});
  EXPECT_NE(light.find("html{color-scheme:light;background:rgba(255,255,255,1.000);color:rgba(32,36,40,1.000);"),
            std::string::npos);
  EXPECT_NE(light.find("mark{background:rgba(255,229,143,0.600);color:inherit}"), std::string::npos);
}

TEST(HtmlPage, NumbersAreWrittenInTheirShortestForm) {
  EXPECT_EQ(de::css_number(16.0f), "16");
  EXPECT_EQ(de::css_number(1.7f), "1.7");
  // The product is a float, and its shortest decimal is 1036.8. Widened to double it would show a
  // tail of further digits.
  EXPECT_EQ(de::css_number(0.72f * 1440.0f), "1036.8");
  EXPECT_EQ(de::css_number(1440.0f), "1440");
}

TEST(HtmlPage, LinkDefinitionsFeedReferencesInsideDetailsBodies) {
  auto run = export_page(
      "[top]: https://example.com/t \"T\"\n\n<details><summary>S</summary>\n\nsee [top]\n\n</details>\n");
  ASSERT_EQ(run.error, std::nullopt);
  EXPECT_NE(run.html.find("<a href=\"https://example.com/t\" title=\"T\">top</a>"), std::string::npos) << run.html;
}

TEST(HtmlPage, LinkDefinitionsAreBudgeted) {
  std::string many;
  // The loop includes 16384, which makes 16,385 definitions, one too many. Cutting the text at the
  // last label leaves 16,384, which pass.
  for (int i = 0; i <= 16384; ++i) many += "[l" + std::to_string(i) + "]: /x\n";
  auto over = de::collect_link_definitions(many);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.message(), de::kLinkDefinitionsOverBudget);
  many.resize(many.rfind("[l16384]"));
  EXPECT_TRUE(de::collect_link_definitions(many).ok());
  const std::string big(1048576, 'd');
  // One target of a little over 1 MiB passes and two together fail, so the targets' bytes are
  // limited as a sum, apart from the count.
  EXPECT_TRUE(de::collect_link_definitions("[a]: /" + big + "\n").ok());
  auto bytes = de::collect_link_definitions("[a]: /" + big + "\n[b]: /" + big + "\n");
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.message(), de::kLinkDefinitionsOverBudget);
}

TEST(HtmlPage, NotesComeLastInsideMainOncePerText) {
  // Both pictures are missing for the same reason, so their notes merge into a single item.
  auto run = export_page("![a](x.png) ![b](y.png)\n");
  ASSERT_EQ(run.error, std::nullopt);
  EXPECT_TRUE(run.html.ends_with(
      "<aside class=\"footnote\"><strong>导出说明</strong><ul><li>"
      "部分本地图片缺失、格式不支持或超过媒体预算，已保留说明</li></ul></aside></main></body></html>\n"));
  // In the reader's language: the box, its notes and the image's marker.
  de::ExportRequest english;
  english.language = "en-US";
  auto en = export_page("![a](x.png)\n", english);
  ASSERT_EQ(en.error, std::nullopt);
  EXPECT_NE(en.html.find(">[Image: a]</span>"), std::string::npos) << en.html;
  EXPECT_TRUE(en.html.ends_with("<aside class=\"footnote\"><strong>Export notes</strong><ul><li>Some local images are "
                                "missing, in an unsupported format or over the media budget; a description is "
                                "kept</li></ul></aside></main></body></html>\n"))
      << en.html.substr(en.html.size() - 300);
}

}  // namespace
}  // namespace kova::test
