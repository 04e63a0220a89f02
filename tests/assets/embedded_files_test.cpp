/*
 * Checks the assets built into the program: the exact set of icon paths, each icon's markup and
 * line ends, that each one draws, and which paths the lookups and listings accept. kIconPaths is
 * the reference the tests share: it is compared with all_icon_paths, drives the per-icon loop and,
 * less kUnlisted, gives the expected listing. An icon added or removed needs its entry changed
 * there, in order, along with the counts the tests spell out.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "assets/embedded_files.h"

using kova::assets::EmbeddedFiles;

namespace {

// Every icon path the interface may name, in name order.
const std::vector<std::string_view> kIconPaths = {
    "icons/alert-triangle.svg", "icons/align-center.svg", "icons/align-horizontal-space-around.svg",
    "icons/align-left.svg", "icons/align-right.svg", "icons/arrow-down-left.svg", "icons/arrow-down.svg",
    "icons/arrow-up.svg", "icons/bold.svg", "icons/book-open-text.svg", "icons/braces.svg",
    "icons/callout-caution.svg", "icons/callout-important.svg", "icons/callout-tip.svg",
    "icons/case-sensitive.svg", "icons/chart-column.svg", "icons/check.svg", "icons/chevron-down.svg",
    "icons/chevron-right.svg", "icons/chevron-up.svg", "icons/chevrons-down-up.svg", "icons/chevrons-down.svg",
    "icons/chevrons-up-down.svg", "icons/chevrons-up.svg", "icons/circle-dot.svg", "icons/clipboard.svg",
    "icons/clock-3.svg", "icons/code-xml.svg", "icons/columns-2.svg", "icons/copy.svg", "icons/crop.svg",
    "icons/download.svg", "icons/external-link.svg", "icons/eye.svg", "icons/file-image.svg",
    "icons/file-plus.svg", "icons/file-text.svg", "icons/folder-open.svg", "icons/folder-plus.svg",
    "icons/folder.svg", "icons/github.svg", "icons/heading-1.svg", "icons/heading-2.svg", "icons/heading-3.svg",
    "icons/heading.svg", "icons/highlighter.svg", "icons/history.svg", "icons/house.svg", "icons/image.svg",
    "icons/info.svg", "icons/italic.svg", "icons/keyboard.svg", "icons/link-2-off.svg", "icons/link.svg",
    "icons/list-ordered.svg", "icons/list-plus.svg", "icons/list-tree.svg", "icons/list.svg",
    "icons/lock-open.svg", "icons/lock.svg", "icons/maximize-2.svg", "icons/maximize.svg",
    "icons/message-square.svg", "icons/minus.svg", "icons/moon.svg", "icons/palette.svg",
    "icons/panel-left.svg", "icons/panel-top-close.svg", "icons/pencil.svg", "icons/picture-in-picture-2.svg",
    "icons/pilcrow.svg", "icons/pin-off.svg", "icons/pin.svg", "icons/plus.svg", "icons/quick-callout.svg",
    "icons/quick-code.svg", "icons/quick-comment.svg", "icons/quick-diagram.svg", "icons/quick-divider.svg",
    "icons/quick-emoji.svg", "icons/quick-heading.svg", "icons/quick-image.svg", "icons/quick-link.svg",
    "icons/quick-list.svg", "icons/quick-math.svg", "icons/quick-next.svg", "icons/quick-previous.svg",
    "icons/quick-quote.svg", "icons/quick-table.svg", "icons/quote.svg", "icons/redo-2.svg",
    "icons/refresh-cw.svg", "icons/replace-all.svg", "icons/replace.svg", "icons/rotate-ccw.svg",
    "icons/save.svg", "icons/scan-line.svg", "icons/scissors.svg", "icons/search.svg",
    "icons/separator-horizontal.svg", "icons/settings-2.svg", "icons/settings.svg", "icons/sigma.svg",
    "icons/sliders-horizontal.svg", "icons/smile.svg", "icons/square-check.svg", "icons/square-pen.svg",
    "icons/star-filled.svg", "icons/star.svg", "icons/strikethrough.svg", "icons/subscript.svg",
    "icons/sun.svg", "icons/superscript.svg", "icons/table-2.svg", "icons/table-of-contents.svg",
    "icons/text-cursor-input.svg", "icons/text-quote.svg", "icons/trash-2.svg", "icons/underline.svg",
    "icons/undo-2.svg", "icons/upload.svg", "icons/wrap-text.svg", "icons/x.svg", "icons/zoom-in.svg",
    "icons/zoom-out.svg"};

// Icons that load by path but that list() leaves out. Each must stay in kIconPaths too, or the
// sizes expected below no longer agree: 125 less these 5 is 120.
const std::vector<std::string_view> kUnlisted = {"icons/arrow-down-left.svg", "icons/house.svg",
                                                 "icons/pin-off.svg", "icons/pin.svg", "icons/wrap-text.svg"};

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

// Name order is byte order of the whole path, so link-2-off.svg comes before link.svg: '-' (0x2D)
// sorts below '.' (0x2E). The right set in another order fails.
TEST(EmbeddedFiles, HoldsExactlyTheIconSetInNameOrder) {
  std::vector<std::string_view> all = kova::assets::all_icon_paths();
  ASSERT_EQ(kIconPaths.size(), 125u);
  EXPECT_EQ(all, kIconPaths);
}

// Loads each icon, checks its markup as text, then renders it. A failed ASSERT leaves the whole
// test, so later icons go unchecked; a failed EXPECT lets the loop go on.
TEST(EmbeddedFiles, EveryIconLoadsAsA24UnitLineIconThatDraws) {
  for (std::string_view path : kIconPaths) {
    SCOPED_TRACE(std::string(path));
    std::optional<std::string_view> svg = EmbeddedFiles::load(path);
    ASSERT_TRUE(svg);
    EXPECT_EQ(EmbeddedFiles::icon_svg(path), svg);
    EXPECT_TRUE(svg->starts_with("<svg"));
    EXPECT_TRUE(svg->ends_with("</svg>\r\n"));
    // Lines end CR LF throughout.
    for (size_t i = 0; i < svg->size(); ++i) {
      // i > 0 is tested first, since i - 1 on an unsigned 0 would wrap to a huge index.
      if ((*svg)[i] == '\n') {
        ASSERT_TRUE(i > 0 && (*svg)[i - 1] == '\r') << "bare LF at " << i;
      }
    }

    bool quick = path.starts_with("icons/quick-");
    // The one exception to the 24-unit grid; it is also left out of the fill and stroke checks
    // below.
    if (path == "icons/external-link.svg") {
      EXPECT_TRUE(has(*svg, R"(viewBox="0 0 16 16")"));
    } else {
      EXPECT_TRUE(has(*svg, R"(viewBox="0 0 24 24")"));
    }
    // Solid shapes: the word stroke may appear nowhere in their text, not even inside an attribute
    // name such as stroke-width.
    if (path == "icons/circle-dot.svg" || path == "icons/github.svg") {
      EXPECT_FALSE(has(*svg, "stroke"));
      EXPECT_TRUE(has(*svg, R"(fill="currentColor")"));
    } else if (path == "icons/star-filled.svg") {
      EXPECT_TRUE(has(*svg, R"(fill="currentColor")"));
      EXPECT_TRUE(has(*svg, R"(stroke-width="1.5")"));
    } else if (path != "icons/external-link.svg") {
      EXPECT_TRUE(has(*svg, R"(fill="none")"));
      EXPECT_TRUE(has(*svg, quick ? R"(stroke-width="1.7")" : R"(stroke-width="2")"));
      EXPECT_TRUE(has(*svg, R"(stroke-linecap="round")"));
      EXPECT_TRUE(has(*svg, R"(stroke-linejoin="round")"));
    }

    // fromRawData copies nothing, so the asset's bytes must stay in place while the array is in
    // use.
    QSvgRenderer renderer(QByteArray::fromRawData(svg->data(), static_cast<qsizetype>(svg->size())));
    ASSERT_TRUE(renderer.isValid());
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels; without the fill, leftover alpha could count as
    // ink.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    int inked = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x) inked += qAlpha(image.pixel(x, y)) > 0;
    // Alpha is counted, not colour, so a black shape counts too. More than 20 of the 2304 pixels
    // must be touched.
    EXPECT_GT(inked, 20) << "icon draws nothing";
  }
}

TEST(EmbeddedFiles, ApplicationIconIsA128PixelRgbaPng) {
  std::optional<std::string_view> png = EmbeddedFiles::load("app/128x128.png");
  ASSERT_TRUE(png);
  // The 8-byte PNG signature. It holds no zero byte, so the literal converts to a view whole.
  EXPECT_TRUE(png->starts_with("\x89PNG\r\n\x1a\n"));
  QImage image;
  ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(png->data()), static_cast<int>(png->size()), "PNG"));
  EXPECT_EQ(image.size(), QSize(128, 128));
  EXPECT_TRUE(image.hasAlphaChannel());
  // The icon is not an SVG path, and icon_svg does not serve it.
  EXPECT_FALSE(EmbeddedFiles::icon_svg("app/128x128.png"));
}

TEST(EmbeddedFiles, UnknownOrInexactPathsAreNoAsset) {
  // Near misses: paths match byte for byte, with no folding of case, slashes or trailing spaces.
  // The last is a real path with one letter added, 40 bytes against 39.
  for (std::string_view path :
       {"", "icons/", "icons/nothing.svg", "icons/CHECK.svg", "icons/Check.svg", "/icons/check.svg",
        "icons\\check.svg", "icons/check.svg ", "icons/check", "app/128x128.PNG", "/app/128x128.png",
        "icons/align-horizontal-space-around.svgx"}) {
    SCOPED_TRACE(std::string(path));
    EXPECT_FALSE(EmbeddedFiles::load(path));
  }
  // The longest path, 39 bytes; with the shortest below it covers both ends of the length range.
  EXPECT_TRUE(EmbeddedFiles::load("icons/align-horizontal-space-around.svg"));
  EXPECT_TRUE(EmbeddedFiles::load("icons/x.svg"));  // the shortest path, 11 bytes
}

TEST(EmbeddedFiles, ListingLeavesOutFiveIconsAndEndsWithTheAppIcon) {
  std::vector<std::string> icons = EmbeddedFiles::list("icons/");
  std::vector<std::string> expected;
  // Filtering kIconPaths keeps its order, so the listing must come in name order too.
  for (std::string_view p : kIconPaths)
    if (std::find(kUnlisted.begin(), kUnlisted.end(), p) == kUnlisted.end()) expected.emplace_back(p);
  EXPECT_EQ(icons.size(), 120u);
  EXPECT_EQ(icons, expected);
  for (std::string_view p : kUnlisted) EXPECT_TRUE(EmbeddedFiles::load(p)) << p;

  EXPECT_EQ(EmbeddedFiles::list("app/"), std::vector<std::string>{"app/128x128.png"});
  EXPECT_TRUE(EmbeddedFiles::list("fonts/").empty());
  std::vector<std::string> all = EmbeddedFiles::list("");
  // The 120 listed icons and the application icon. It comes last though app/ sorts before icons/,
  // so the full listing is not in name order.
  ASSERT_EQ(all.size(), 121u);
  EXPECT_EQ(all.back(), "app/128x128.png");
  // A prefix may stop inside a name; it need not end at a slash.
  EXPECT_EQ(EmbeddedFiles::list("icons/quick-").size(), 15u);
  // icons/house.svg starts with this prefix but is unlisted, so the result is empty.
  EXPECT_EQ(EmbeddedFiles::list("icons/house"), std::vector<std::string>{});
}
