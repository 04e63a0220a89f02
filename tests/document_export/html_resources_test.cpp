/*
 * Checks how code, diagrams, formulas, images and links are turned into parts of the page, and
 * what stands in for them when that fails. body_with exports a body and can first let a test
 * change the writer, which is how budgets are nearly spent, loopback is allowed, or a resource
 * function is called directly. Most tests compare the HTML together with the notes, since a
 * fallback has to show in both. Files come from a temporary folder and remote pictures from a
 * local server, so no outside host is needed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "embeds/mermaid_renderer.h"
#include "embeds/render.h"
#include "loopback_server.h"
#include "page_fixture.h"

namespace kova::test {
namespace {

namespace de = document_export;
namespace fs = std::filesystem;

// A real PNG signature followed by bytes that are no picture. It is enough for these tests because
// images are recognized by their first bytes and not decoded.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
const std::string kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><rect width=\"4\" height=\"4\"/></svg>";

// A separate encoder for the expected values, so the exporter is not compared with itself. Three
// bytes are packed into 24 bits and read out six at a time; "=" fills in for missing bytes. "fo"
// packs to 0x666f00 and gives "Zm8=". The casts to uint8_t keep bytes above 0x7f from spreading
// their sign into the other bits.
std::string base64(std::string_view bytes) {
  static constexpr char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 2]);
    out += k[v >> 18 & 63];
    out += k[v >> 12 & 63];
    out += i + 1 < bytes.size() ? k[v >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? k[v & 63] : '=';
  }
  return out;
}

// A body written with a writer the test may prepare (counters, remote options) first.
PageRun body_with(std::string_view markdown, std::optional<fs::path> document,
                  const std::function<void(de::HtmlWriter&)>& prepare = {}, de::ExportRequest request = {}) {
  return export_page(markdown, request, std::move(document), true, 0, prepare);
}

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Copies the notes into strings, so that comparisons go by text and not by address.
std::vector<std::string> texts(const de::ExportNotes& notes) { return {notes.begin(), notes.end()}; }
using Texts = std::vector<std::string>;

TEST(HtmlResources, CodeBlocksAreHighlightedLineByLine) {
  de::ExportRequest plain;
  plain.code_block_line_numbers = false;
  // Line numbers are on by default, yet an empty block gets none, as it has no line to number.
  auto empty = body_with("```\n```\n", std::nullopt, {}, {});
  EXPECT_EQ(empty.html, "<section class=\"code-block\"><div class=\"code-language\">text</div><pre><code>"
                        "</code></pre></section>\n");
  // The carriage return is dropped, and each line ends in a plain newline.
  auto crlf = body_with("```\na\r\nb\n```\n", std::nullopt);
  EXPECT_EQ(crlf.html, "<section class=\"code-block\"><div class=\"code-language\">text</div><pre><code>"
                       "<span class=\"line-number\" aria-hidden=\"true\">1</span>a\n"
                       "<span class=\"line-number\" aria-hidden=\"true\">2</span>b\n</code></pre></section>\n");
  // Numbers are off here, so the first highlighted token follows the code tag directly.
  auto cpp = body_with("```cpp\nint x = 1; // c<\n```\n", std::nullopt, {}, plain);
  EXPECT_TRUE(has(cpp.html, "<div class=\"code-language\">cpp</div><pre><code><span style=\"color:rgba(")) << cpp.html;
  EXPECT_TRUE(has(cpp.html, ";font-weight:400;font-style:normal\">int</span>")) << cpp.html;
  EXPECT_TRUE(has(cpp.html, "c&lt;</span>")) << cpp.html;
  EXPECT_FALSE(has(cpp.html, "line-number"));
  EXPECT_TRUE(cpp.notes.empty());
}

// The renderer is shared by the whole process. The destructor removes it even when an ASSERT
// leaves the test early, so later tests do not find it installed.
struct MermaidInstalled {
  MermaidInstalled() { embeds::install_mermaid_renderer(); }
  ~MermaidInstalled() { embeds::set_diagram_renderer(nullptr); }
};

TEST(HtmlResources, DiagramsRenderUnderTheirLabelAndFallBackToTheirCode) {
  MermaidInstalled installed;
  const std::string diagram = "graph TD\n  A-->B\n";
  {
    // Calls the renderer directly first, without and with theme colours. If it fails, the test
    // then reports the renderer's own message instead of just a fallback in the page.
    const Theme t = de::ExportRequest{}.theme;
    auto plain = embeds::render_mermaid_for_export(diagram, false, std::nullopt);
    ASSERT_TRUE(plain) << plain.error().text;
    auto themed = embeds::render_mermaid_for_export(
        diagram, false, embeds::MermaidThemeColors{t.mermaid_colors, static_cast<uint8_t>(t.mermaid_theme)});
    ASSERT_TRUE(themed) << themed.error().text;
  }
  // The label is matched without regard to letter case. The diagram's source becomes the alt text,
  // with its line breaks kept.
  auto mixed_case = body_with("```MerMaid\n" + diagram + "```\n", std::nullopt);
  EXPECT_EQ(mixed_case.html.rfind("<span class=\"mermaid\"><img src=\"data:image/svg+xml;base64,", 0), 0u)
      << mixed_case.html.substr(0, 200);
  EXPECT_TRUE(has(mixed_case.html, "\" alt=\"graph TD\n  A--&gt;B\n\"></span>\n"));
  EXPECT_TRUE(mixed_case.notes.empty());

  // A label of eight bytes is not a diagram.
  de::ExportNotes notes;
  auto trailing = body_with("", std::nullopt, [&](de::HtmlWriter& w) {
    // Called directly because Markdown trims the label after a fence, so the trailing space would
    // never get through from source text.
    EXPECT_EQ(resources::write_code_or_diagram(w, diagram, "mermaid "), std::nullopt);
  });
  EXPECT_TRUE(has(trailing.html, "<div class=\"code-language\">mermaid </div>")) << trailing.html;
  EXPECT_TRUE(trailing.notes.empty());

  std::string formulas;
  // Formulas and diagrams share one budget, and the same formula counts again each time. These 256
  // use it up, so the diagram and the last formula both fall back to their source, with one note
  // between them.
  for (int i = 0; i < 256; ++i) formulas += "$x$ ";
  auto spent = body_with(formulas + "\n\n```mermaid\n" + diagram + "```\n\n$y$\n", std::nullopt);
  EXPECT_FALSE(has(spent.html, "class=\"mermaid\""));
  EXPECT_TRUE(has(spent.html, "<div class=\"code-language\">mermaid</div>")) << spent.html.substr(spent.html.size() - 400);
  EXPECT_TRUE(has(spent.html, "<span class=\"math-inline\"><code>y</code></span>"));
  EXPECT_EQ(texts(spent.notes), (Texts{de::kUnrenderedResourceNote}));

  auto broken = body_with("```mermaid\nnot a diagram at all\n```\n", std::nullopt);
  EXPECT_TRUE(has(broken.html, "<div class=\"code-language\">mermaid</div>"));
  EXPECT_EQ(texts(broken.notes), (Texts{de::kUnrenderedResourceNote}));
}

TEST(HtmlResources, FormulasBecomeSvgOrTheirSource) {
  auto ok = body_with("$x^2$\n\n$$\n\\frac{a}{b}\n$$\n", std::nullopt);
  EXPECT_TRUE(has(ok.html, "<span class=\"math-inline\"><img src=\"data:image/svg+xml;base64,")) << ok.html;
  EXPECT_TRUE(has(ok.html, "\" alt=\"x^2\"></span>"));
  EXPECT_TRUE(has(ok.html, "<span class=\"math-block\"><img src=\"data:image/svg+xml;base64,"));
  EXPECT_TRUE(ok.notes.empty());
  // The brace is never closed, so the formula cannot be rendered; its source is shown in a code
  // element and a note is added.
  auto bad = body_with("$\\frac{a$\n", std::nullopt);
  EXPECT_TRUE(has(bad.html, "<span class=\"math-inline\"><code>\\frac{a</code></span>")) << bad.html;
  EXPECT_EQ(texts(bad.notes), (Texts{de::kUnrenderedResourceNote}));
}

TEST(HtmlResources, LocalImagesAreEmbeddedByTheirSignature) {
  TempDir dir("kova-export-img");
  dir.write("a.png", kPng);
  dir.write("v.svg", kSvg);
  // This SVG points to another picture. It is refused although a.png exists beside it.
  dir.write("bad.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><image href=\"a.png\"/></svg>");
  dir.write("text.png", "not a picture");
  // Opening a FIFO that has no writer normally blocks, so an exporter that simply opened it for
  // reading would hang here.
  ASSERT_EQ(::mkfifo((dir / "fifo.png").c_str(), 0600), 0);
  // The target embeds under its own name, but through the link it is refused.
  fs::create_symlink(dir / "a.png", dir / "link.png");
  fs::create_directory(dir / "folder.png");
  // The document itself is never written; its path only supplies the folder for the relative
  // names.
  const fs::path doc = dir / "doc.md";
  struct Case {
    std::string markdown, want;
  } cases[] = {
      {"![A](a.png)", "<img src=\"data:image/png;base64," + base64(kPng) + "\" alt=\"A\" title=\"\" style=\"\">"},
      {"![A]( a.png \"T\")", "<img src=\"data:image/png;base64," + base64(kPng) + "\" alt=\"A\" title=\"T\" style=\"\">"},
      {"![V](v.svg)", "<img src=\"data:image/svg+xml;base64," + base64(kSvg) + "\" alt=\"V\" title=\"\" style=\"\">"},
      {"![B](bad.svg)", "<span class=\"resource-missing\" title=\"bad.svg\">[图片：B]</span>"},
      {"![](text.png)", "<span class=\"resource-missing\" title=\"text.png\">[图片：text.png]</span>"},
      {"![F](fifo.png)", "<span class=\"resource-missing\" title=\"fifo.png\">[图片：F]</span>"},
      {"![L](link.png)", "<span class=\"resource-missing\" title=\"link.png\">[图片：L]</span>"},
      {"![D](folder.png)", "<span class=\"resource-missing\" title=\"folder.png\">[图片：D]</span>"},
      {"![N](none.png)", "<span class=\"resource-missing\" title=\"none.png\">[图片：N]</span>"},
  };
  for (const auto& c : cases) {
    auto run = body_with(c.markdown + "\n", doc);
    EXPECT_EQ(run.html, "<p>" + c.want + "</p>\n") << c.markdown;
    // The expected HTML also decides the expected notes: an embedded picture leaves none, and a
    // marker leaves one. When the alt text is empty, as for text.png, the marker shows the address
    // instead.
    const bool embedded = c.want.starts_with("<img");
    EXPECT_EQ(texts(run.notes), embedded ? Texts{} : Texts{de::kLocalImageNote}) << c.markdown;
  }
  // A relative picture of an untitled document has nothing to be relative to.
  EXPECT_TRUE(has(body_with("![A](a.png)\n", std::nullopt).html, "resource-missing"));
}

// The media type must be in lower case and followed by ";base64,". The payload may be empty, but
// otherwise needs whole groups of four, at most two "=" and the standard alphabet, so AAA, A===
// and AA-A are refused.
TEST(HtmlResources, DataUrlsAreCheckedAndKeptAsWritten) {
  struct Case {
    std::string src;
    bool kept;
  } cases[] = {
      {"data:image/png;base64,", true},
      {"data:image/png;base64," + base64(kPng), true},
      {"data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=", true},
      {"data:image/PNG;base64,AAAA", false},
      {"data:image/png,AAAA", false},
      {"data:text/html;base64,PHNjcmlwdD4=", false},
      {"data:image/png;base64,AAA", false},
      {"data:image/png;base64,A===", false},
      {"data:image/png;base64,AA-A", false},
      {"data:image/png;base64", false},
  };
  for (const auto& c : cases) {
    auto run = body_with("<img src=\"" + c.src + "\" alt=\"d\">\n", std::nullopt);
    if (c.kept) {
      EXPECT_EQ(run.html, "<img src=\"" + c.src + "\" alt=\"d\" title=\"\" style=\"\">\n") << c.src;
      EXPECT_TRUE(run.notes.empty()) << c.src;
    } else {
      EXPECT_TRUE(run.html.starts_with("<span class=\"resource-missing\"")) << c.src << run.html;
      EXPECT_EQ(texts(run.notes), (Texts{de::kLocalImageNote})) << c.src;
    }
  }
}

// A plain number is taken as pixels and 9999 is cut to 2400, while an empty or negative width
// gives no style. Property names in style match in any letter case, but align values do not, so
// "Center" is ignored. When both are given, data-align wins over align.
TEST(HtmlResources, WidthsAndAlignmentsBecomeTheImageStyle) {
  struct Case {
    std::string attributes, style;
  } cases[] = {
      {"width=\"50%\"", "width:50%;"},
      {"width=\"300\"", "width:300px;"},
      {"width=\"\"", ""},
      {"width=\"-3\"", ""},
      {"style=\"height:2px; WIDTH : 40px\"", "width:40px;"},
      {"width=\"9999\" align=\"center\"", "width:2400px;display:block;margin-left:auto;margin-right:auto"},
      {"align=\"Center\"", ""},
      {"align=\"left\" data-align=\"right\"", "display:block;margin-left:auto"},
      {"align=\"left\"", "display:block;margin-right:auto"},
  };
  for (const auto& c : cases) {
    auto run = body_with("<img src=\"data:image/gif;base64,\" " + c.attributes + ">\n", std::nullopt);
    EXPECT_EQ(run.html, "<img src=\"data:image/gif;base64,\" alt=\"\" title=\"\" style=\"" + c.style + "\">\n")
        << c.attributes;
  }
  // A Markdown attribute group leads to the same style as the HTML attributes.
  auto attribute_group = body_with("![a](data:image/gif;base64,){width=320 align=right}\n", std::nullopt);
  EXPECT_TRUE(has(attribute_group.html, "style=\"width:320px;display:block;margin-left:auto\"")) << attribute_group.html;
}

TEST(HtmlResources, ImageBudgetsOfThePage) {
  std::string many;
  // One picture more than allowed. Unlike a missing file, which leaves a marker, going over this
  // count fails the whole export.
  for (int i = 0; i < 2049; ++i) many += "![](data:image/png;base64,)\n";
  auto over = body_with(many, std::nullopt);
  EXPECT_EQ(over.error, std::optional<std::string>("图片数量超过 HTML 导出预算。"));
  // Dropping the first line leaves 2,048 pictures, which is still allowed.
  auto at_limit = body_with(many.substr(many.find('\n') + 1), std::nullopt);
  EXPECT_EQ(at_limit.error, std::nullopt);

  TempDir dir("kova-export-budget");
  dir.write("a.png", kPng);
  // Starts the writer 4 bytes short of 33,554,432. The 14 bytes of a.png no longer fit, and the
  // data URL after it is refused as well, although its payload is empty.
  auto spent = body_with("![a](a.png) ![b](data:image/png;base64,)\n", dir / "doc.md",
                         [](de::HtmlWriter& w) { w.image_bytes = 33554432 - 4; });
  EXPECT_EQ(spent.html, "<p><span class=\"resource-missing\" title=\"a.png\">[图片：a]</span> "
                        "<span class=\"resource-missing\" title=\"data:image/png;base64,\">[图片：b]</span></p>\n");
}

TEST(HtmlResources, RemoteImagesAreEmbeddedOrKeptAsTheirAddress) {
  LoopbackServer server([](int fd, const Request& r) {
    if (r.target == "/a.png") send_all(fd, http_answer(200, kPng));
    else send_all(fd, http_answer(404, ""));
  });
  auto loopback = [](de::HtmlWriter& w) {
    auto options = std::make_shared<remote::RemoteTestOptions>();
    // Loopback addresses are refused unless the writer carries this option, so the tests that use
    // the server must set it.
    options->admit_loopback = true;
    w.remote_images.test = options;
  };
  const std::string base = "127.0.0.1:" + std::to_string(server.port());
  auto got = body_with("![r](http://" + base + "/a.png)\n", std::nullopt, loopback);
  EXPECT_EQ(got.html, "<p><img src=\"data:image/png;base64," + base64(kPng) + "\" alt=\"r\" title=\"\" style=\"\"></p>\n");
  // An address without a scheme is taken as https, and the local server speaks plain HTTP. The
  // picture cannot be fetched, so the full address stays in the page, fragment included.
  auto missing = body_with("![r](//" + base + "/gone.png#f)\n", std::nullopt, loopback);
  EXPECT_EQ(missing.html, "<p><img src=\"https://" + base + "/gone.png#f\" alt=\"r\" title=\"\" style=\"\"></p>\n");
  EXPECT_EQ(missing.notes.size(), 2u);

  // Without the test's permission loopback is never asked.
  const size_t before = server.requests().size();
  auto refused = body_with("![r](http://" + base + "/a.png)\n", std::nullopt);
  EXPECT_EQ(server.requests().size(), before);
  EXPECT_EQ(refused.html, "<p><img src=\"http://" + base + "/a.png\" alt=\"r\" title=\"\" style=\"\"></p>\n");
  // The reason for the refusal comes first, then the general note that the picture was not
  // embedded.
  EXPECT_EQ(texts(refused.notes), (Texts{remote::kLocalAddress, de::kRemoteImageNote}));
}

// A drive path becomes a file address with forward slashes and %20 for the space. Schemes such as
// ftp and javascript, and a tab inside the link, give no target. A relative link needs a document
// path, so rel.md without one gives none.
TEST(HtmlResources, LinkTargets) {
  struct Case {
    std::string link;
    std::optional<std::string> document;
    std::optional<std::string> want;
  } cases[] = {
      {"C:\\a b\\c.md", std::nullopt, "file:///C:/a%20b/c.md"},
      {" #Intro ", std::nullopt, "#Intro"},
      {"//cdn.example/x", std::nullopt, "https://cdn.example/x"},
      {"ftp://x.example/", std::nullopt, std::nullopt},
      {"javascript:alert(1)", std::nullopt, std::nullopt},
      {"a\tb", std::nullopt, std::nullopt},
      {"rel.md", std::nullopt, std::nullopt},
      {"sub\\rel.md", std::string("/notes/doc.md"), "sub/rel.md"},
  };
  for (const auto& c : cases) {
    std::optional<fs::path> doc;
    if (c.document) doc = *c.document;
    std::optional<std::string> got;
    // The empty export serves only to get a writer; the result is caught in the callback and the
    // page is ignored.
    body_with("", doc, [&](de::HtmlWriter& w) { got = resources::resolve_href(w, c.link); });
    EXPECT_EQ(got, c.want) << c.link;
  }
}

}  // namespace
}  // namespace kova::test
