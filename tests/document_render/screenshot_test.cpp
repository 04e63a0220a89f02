// Screenshots of fixed documents with the installed fonts at 720 px, zoom 1 and 1.5,
// light and dark, compared with reviewed reference PNGs. A pixel differs when one
// channel is off by more than 40; a shot passes when at most 0.5 % of its pixels
// differ and its size is the same. KOVA_UPDATE_REFERENCES=1 rewrites the references.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include "document_render/paint.h"
#include "document_render/render.h"
#include "themes/theme.h"

namespace kova::markdown_render {
namespace {

// The column width at both zooms. Zoom enlarges the content but not the column, so lines wrap
// earlier at 1.5.
constexpr float kWidth = 720;

// One document to shoot. The name becomes the start of the reference's file name, so it must be
// unique across both tables; reveal holds the byte ranges of markers to show, and setup may change
// the options before rendering.
struct Doc {
  const char* name;
  const char* text;
  Ranges reveal;
  // Per-document options (code block states keyed by their offsets in the text).
  void (*setup)(RenderOptions&, const std::string&) = nullptr;
};

// The texts are written to match the stubs in shoot: "ready.png" has a size, "pending" keeps a
// formula waiting, and an opening brace without its partner makes it fail.
const Doc kDocs[] = {
    // Pipe tables: alignments, a picture in a cell, one too wide for the column.
    {"tables",
     "| Left | Centre | Right |\n|:--|:-:|--:|\n| apple | **bold** and `code` | 1.50 |\n"
     "| a longer cell that holds a few more words | *em* | 12 |\n\n"
     "| Picture | Caption |\n|---|---|\n| ![ready](ready.png){width=80 align=center} | A picture in a cell |\n\n"
     "| First | Second | Third | Fourth |\n|---|---|---|---|\n"
     "| unbreakable_cell_content_one | unbreakable_cell_content_two | unbreakable_cell_content_three "
     "| unbreakable_cell_content_four |\n\nAfter the tables.",
     {}},
    // An HTML table with row and column spans, a boxed block and a centred paragraph.
    {"html",
     "<table data-kova-table=\"semantic\"><tbody>"
     "<tr><th><p>Region</p></th><th colspan=\"2\"><p>Sales</p></th></tr>"
     "<tr><td rowspan=\"2\"><p>North</p><p>two</p><p>three</p><p>four lines</p></td><td><p>Q1</p></td>"
     "<td data-align=\"right\"><p>100</p></td></tr>"
     "<tr><td><p>Q2</p></td><td data-align=\"right\"><p><b>200</b></p></td></tr>"
     "<tr><td><p>South</p></td><td colspan=\"2\" data-align=\"center\"><p><i>none</i></p></td></tr>"
     "</tbody></table>\n\n"
     "<div class=\"note\">\n<p>Some   spaced    text with <b>bold</b> and <code>code</code>.</p>\n"
     "<p align=\"center\">A centred line</p>\n</div>\n\nThe end.",
     {}},
    {"blocks",
     "# Heading 1\n\n## Heading 2\n\n### Heading 3\n\n#### Heading 4\n\n##### Heading 5\n\n###### Heading 6\n\n"
     "- Bullet\n  - Nested\n    - Deeper\n      - Deepest\n\n3. Third\n4. Fourth\n\n- [ ] Open task\n- [x] Done task\n\n"
     "---\n\nAfter the rule.",
     {}},
    {"quotes",
     "> A plain quote\n> on two lines.\n\n> [!NOTE]\n> Note text.\n\n> [!TIP]\n> Tip text.\n\n> [!IMPORTANT]\n"
     "> Important text.\n\n> [!WARNING]\n> Warning text.\n\n> [!CAUTION]\n> Caution text.\n\n"
     "A claim[^1] and another[^long].\n\n[^1]: The first note.\n\n[^long]: A longer footnote label.",
     {}},
    // The caret inside "bold": its markers (bytes 5..7 and 11..13) are revealed.
    {"inline",
     "Some **bold** and *emphasis* with `code`.\n\nFormulas: $x^2$ ready, $\\pending$ pending, $\\bad{$ failed.\n\n"
     "$$\nE = mc^2\n$$\n\n$$\n\\broken{\n$$\n\nA chip <!-- remember this --> in text and an empty one <!-- -->.",
     {{5, 7}, {11, 13}}},
    {"objects",
     "![Ready picture](ready.png)\n\n![Missing picture](missing.png)\n\n![Remote picture](https://example.org/r.png)\n\n"
     "<!-- toc -->\n- [Introduction](#intro)\n  - [Details](#details)\n- [End](#end)\n<!-- /toc -->\n\n"
     "<!--\nA comment card\nwith two lines\n-->\n\nThe end.",
     {}},
};

// Code blocks, diagrams, front matter cards and HTML fragments.
constexpr const char* kCpp =
    "```cpp\n#include <vector>\n\n// Sum of the values.\nint sum(const std::vector<int>& values) {\n"
    "  int total = 0;\n  for (int v : values) total += v;  // a trailing comment long enough to scroll sideways\n"
    "  return total;\n}\n```\n\n";
constexpr const char* kPython =
    "```python\ndef greet(name: str) -> str:\n    \"\"\"Say hello.\"\"\"\n    return f\"Hello, {name}!\"\n```\n\n";
// Used twice in the code-states document, once in a block left as it is and once in one marked as
// expanded, so the two can be compared in one shot.
constexpr const char* kThirtyLines =
    "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n17\n18\n19\n20\n21\n22\n23\n24\n25\n26\n27\n28\n29\n30\n";

// Gives the first match, so a marker must not occur earlier in the text. The offset serves as the
// key of a code block and therefore has to point at its opening fence.
uint64_t offset_of(const std::string& text, const char* marker) { return text.find(marker); }

// The last block has a language name far too long for the title bar above a very short body, which
// tests how the bar copes. The string must be defined before kBlockDocs, which keeps a pointer
// into it.
const std::string kCode = std::string(kCpp) + kPython +
                          "```一种名字长得放不进代码块标题栏的语言一种名字长得放不进代码块标题栏的语言一种名字长得放不进代码块标题栏的语言"
                          "一种名字长得放不进代码块标题栏的语言\nshort\n```";
// Ends with one block whose long line wraps and two of thirty lines. The words after the language
// give offset_of something unique to find in each opening fence.
const std::string kCodeStates = std::string(kCpp) + kPython +
                                "```js wrapped\nconst message = 'a long line that wraps inside the block instead of "
                                "scrolling sideways, as the block asks';\n```\n\n```text collapsed\n" +
                                kThirtyLines + "```\n\n```text expanded\n" + kThirtyLines + "```";
// Nested open sections, a closed one, a comment card and two HTML fragments. No section states are
// passed when this is rendered, so the open attributes in the text decide what shows.
const std::string kHtml =
    "<details open>\n<summary>Open section</summary>\n\nVisible text.\n\n<details open>\n<summary>Nested section</summary>\n\n"
    "Nested text.\n\n</details>\n\n</details>\n\n<details>\n<summary>Closed section</summary>\n\nHidden.\n\n</details>\n\n"
    "<!--\nA comment card\nover two lines\n-->\n\n<p align=\"center\">\nA centred paragraph\n</p>\n\n"
    "<img src=\"ready.png\" width=\"200\" align=\"right\">\n\nThe end.";

const Doc kBlockDocs[] = {
    {"code", kCode.c_str(), {}},
    {"code-states", kCodeStates.c_str(), {},
     [](RenderOptions& o, const std::string& text) {
       // Line numbers apply to the whole document, while wrapping and expanding are set for single
       // blocks by their offsets.
       o.code_line_numbers = true;
       o.code_wrapped.insert(offset_of(text, "```js wrapped"));
       // The block marked "collapsed" is left out on purpose of the test: it has the same thirty
       // lines but no entry, so it shows the state a long block has by default.
       o.code_expanded = std::map<uint64_t, bool>{{offset_of(text, "```text expanded"), true}};
     }},
    {"diagrams",
     "```mermaid\ngraph TD\n  pending --> drawing\n```\n\n```mermaid\ngraph LR\n  A --> B\n```\n\n"
     "```mermaid\ngraph bad\n  A -->\n```",
     {}},
    {"front-matter-title", "---\ntitle: Meeting notes\n---\n\nBody text.", {}},
    {"front-matter-full",
     "---\ntitle: Release plan for the spring version\nstatus: draft\ncreated: 2026-01-02\nupdated: 2026-02-03\n"
     "owner: team\nreview: weekly\ntags: [planning, release, spring, \"long tag name\", editor, rendering, tables, "
     "diagrams, fonts, themes]\n---\n\nBody text.",
     {}},
    {"front-matter-complex",
     "---\ntitle: Settings\nstatus: final\nauthors:\n  - name: A\n    role: editor\nlayout: {columns: 2}\n"
     "just a line\n---\n\nBody text.",
     {}},
    {"html-fragments", kHtml.c_str(), {}},
};

QImage picture(int w, int h, QColor a, QColor b) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  QLinearGradient g(0, 0, w, h);
  g.setColorAt(0, a);
  g.setColorAt(1, b);
  p.fillRect(img.rect(), g);
  p.setPen(Qt::white);
  p.drawEllipse(QRectF(w * 0.3, h * 0.2, w * 0.4, h * 0.6));
  return img;
}

// Takes one document through the whole path: options and stubs, parsing, layout, then painting
// into an image. The stubs for layout and those for painting must agree on paths and keys, or
// space would be reserved for pictures that are not painted.
QImage shoot(const Doc& doc, float zoom, bool dark, layout::HbTextSystem& text_system) {
  RenderOptions options;
  options.zoom = zoom;
  options.width = kWidth;
  options.document_folder = "/docs";
  options.empty_comment_text = "空注释";
  options.image_lookup = [](const ImageSource& s) -> std::optional<ImageSize> {
    if (s.text() == "/docs/ready.png") return ImageSize{320, 120};
    return std::nullopt;
  };
  // Sizes are multiplied by the zoom here, so at 1.5 a diagram takes 360 x 135 in place of 240 x
  // 90. Each answer has its own key, and the painter later finds the picture by it.
  options.embed_lookup = [zoom](EmbedKind kind, const std::string& tex) {
    // Diagrams are sorted out first, because the rules for formulas below would also match their
    // text.
    if (kind.kind == EmbedKind::kMermaid) {
      if (tex.find("pending") != std::string::npos) return EmbedLookup{6, EmbedLookup::State::Pending, 0, 0, 0, {}};
      if (tex.find("bad") != std::string::npos)
        return EmbedLookup{7, EmbedLookup::State::Failed, 0, 0, 0, "Parse error on line 1: unexpected 'bad'"};
      return EmbedLookup{8, EmbedLookup::State::Ready, 240 * zoom, 90 * zoom, 0, {}};
    }
    if (tex.find("pending") != std::string::npos) return EmbedLookup{2, EmbedLookup::State::Pending, 0, 0, 0, {}};
    // An opening brace with no closing one anywhere counts as a broken formula.
    if (tex.find('{') != std::string::npos && tex.find('}') == std::string::npos)
      return EmbedLookup{3, EmbedLookup::State::Failed, 0, 0, 0, "缺少右花括号"};
    // Display and inline formulas get different keys and sizes.
    return kind.display ? EmbedLookup{4, EmbedLookup::State::Ready, 120 * zoom, 28 * zoom, 0, {}}
                        : EmbedLookup{5, EmbedLookup::State::Ready, 22 * zoom, 18 * zoom, 4 * zoom, {}};
  };
  RenderWindow window{text_system, kWidth, 800};
  WindowIdentity identity;
  const std::string text = doc.text;
  // This has to come before render_window, which reads the options. The offsets it stores refer to
  // this same text.
  if (doc.setup) doc.setup(options, text);
  identity.window_end = text.size();
  const parse::ParsedWindow parsed =
      parse::parse_window(identity, std::make_shared<const std::string>(text), ParseContext{});
  const RenderTree tree = render_window(parsed, doc.reveal, {}, kWidth, options, window);

  const Theme theme = Theme::builtin(dark);
  const float margin = 24;
  // A margin of 24 on each side makes the image 768 wide. The height is rounded up so that a last,
  // partly covered row of pixels is not cut off.
  QImage image(static_cast<int>(kWidth + 2 * margin), static_cast<int>(std::ceil(tree.height + 2 * margin)),
               QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it must be filled before anything is painted on it.
  image.fill(color::to_qcolor(theme.document_background));
  QPainter painter(&image);
  const paint::Palette palette = paint::Palette::from_theme(theme);
  paint::PaintContext ctx{painter, text_system, palette, {}, {}};
  ctx.theme = &theme;
  ctx.images = [](const ImageSource& s) -> std::optional<QImage> {
    if (s.text() == "/docs/ready.png") return picture(320, 120, QColor(40, 120, 200), QColor(240, 160, 60));
    return std::nullopt;
  };
  // Only keys answered as ready have a picture: 4 and 5 for formulas, 8 for the diagram. The
  // pictures keep their size for zoom 1, although the layout reserves one and a half times that at
  // 1.5.
  ctx.embeds = [](uint64_t key) -> std::optional<QImage> {
    if (key == 4) return picture(120, 28, QColor(90, 90, 160), QColor(160, 90, 90));
    if (key == 5) return picture(22, 18, QColor(60, 140, 60), QColor(20, 60, 20));
    if (key == 8) return picture(240, 90, QColor(70, 110, 170), QColor(150, 200, 230));
    return std::nullopt;
  };
  // The tree is moved in by the margin on both axes, and the range from 0 to its height takes in
  // the whole document.
  paint::paint_window_overlays(ctx, tree, margin, margin, 0, tree.height, std::nullopt, {});
  return image;
}

// Goes by the first image's size for both, so the caller must have checked that the sizes are
// equal.
double differing_share(const QImage& a, const QImage& b) {
  // Both are brought to the same format without premultiplied alpha, so each QRgb can be read
  // directly and its channels compared.
  const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
  size_t differing = 0;
  for (int row = 0; row < x.height(); ++row) {
    const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
    const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
    for (int col = 0; col < x.width(); ++col) {
      // The largest difference of the four channels decides. A red of 100 against 140 is off by 40
      // and still passes, against 141 it counts.
      const int d = std::max({std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                              std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
      if (d > 40) ++differing;
    }
  }
  return static_cast<double>(differing) / (static_cast<double>(x.width()) * x.height());
}

TEST(Screenshots, MatchTheReferences) {
  // Finds the references in the source tree. Without this variable the test fails at once.
  const char* source = std::getenv("KOVA_SOURCE_DIR");
  ASSERT_TRUE(source);
  const std::filesystem::path references = std::filesystem::path(source) / "tests/document_render/references";
  // Being set is enough; the value is not read, so "0" switches updating on as well.
  const bool update = std::getenv("KOVA_UPDATE_REFERENCES") != nullptr;
  layout::HbTextSystem text_system;
  std::vector<const Doc*> docs;
  // Both tables go into one list of 13 documents. With two zooms and two themes that makes 52
  // shots.
  for (const Doc& doc : kDocs) docs.push_back(&doc);
  for (const Doc& doc : kBlockDocs) docs.push_back(&doc);
  for (const Doc* d : docs) {
    const Doc& doc = *d;
    for (float zoom : {1.0f, 1.5f}) {
      for (bool dark : {false, true}) {
        // The name says what varies, for example "tables-z150-dark.png".
        const std::string name =
            std::string(doc.name) + (zoom == 1.0f ? "-z100" : "-z150") + (dark ? "-dark" : "-light") + ".png";
        const QImage shot = shoot(doc, zoom, dark, text_system);
        const QString path = QString::fromStdString((references / name).string());
        // When updating, the shot is saved and the comparison skipped, so such a run says nothing
        // about whether the pictures still match.
        if (update) {
          std::filesystem::create_directories(references);
          ASSERT_TRUE(shot.save(path, "PNG")) << name;
          continue;
        }
        const QImage reference(path);
        // A reference that is missing or has another size ends the whole test here, as the pixels
        // could not be compared.
        ASSERT_FALSE(reference.isNull()) << "missing reference " << name;
        ASSERT_EQ(shot.size(), reference.size()) << name;
        // A shot that differs too much is noted and the loop goes on, so one run lists all of
        // them. For an image of 768 x 1000 the limit is 3840 pixels.
        EXPECT_LE(differing_share(shot, reference), 0.005) << name;
      }
    }
  }
}

}  // namespace
}  // namespace kova::markdown_render
