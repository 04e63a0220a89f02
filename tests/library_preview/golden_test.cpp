// The page of a fixed document in a fixed style, byte for byte: any change to the SVG text
// changes what every stored preview looks like, so it shows here first.
#include <gtest/gtest.h>

#include <atomic>

#include "preview_support.h"

namespace th = kova::thumbnail;

namespace {

// The raw string opens directly before the heading, so no blank line comes first. The ampersand
// and the quotes in the paragraph bring XML escaping into the page. There is no formula, diagram
// or local image, and the one image is on the web, so composing needs no renderer and no image
// file; it shows as a placeholder card.
constexpr const char* kDocument = R"(# Golden page

Some **bold**, *emphasis*, `code` & "q" [link](u).

- [x] done

> quoted

```
code line
```

| A | B |
|---|---|
| 1 | 2 |

---

![web image](https://example.com/a.png)
)";

// The adjacent literals join into one string without line breaks. The positions can be followed by
// hand: one line of 18 px text is 18 x 1.55 = 27.9 high, the quote box adds 12 and is 39.9, and
// the next box starts 10 below it, at 142.3 + 39.9 + 10 = 192.2. The code box is 16 x 1.55 + 12 =
// 36.8, so the table starts at 239. Two rows of 32 end at 303, the rule is drawn 8 lower at 311,
// and the card follows at 327. Its 64 px run to 391, past the page height of 384, and it is still
// written in full.
constexpr const char* kGolden =
    R"~(<svg xmlns="http://www.w3.org/2000/svg" width="448" height="384">)~"
    R"~(<rect width="100%" height="100%" fill="#fffffe"/>)~"
    R"~(<text x="0" y="30" font-family="Noto Sans" font-size="30" xml:space="preserve">)~"
    R"~(<tspan font-family="Noto Sans" font-weight="700" font-style="normal" text-decoration="none" fill="#222222">Golden page</tspan></text>)~"
    R"~(<text x="0" y="80.5" font-family="Noto Sans" font-size="18" xml:space="preserve">)~"
    R"~(<tspan font-family="Noto Sans" font-weight="400" font-style="normal" text-decoration="none" fill="#111111">Some </tspan>)~"
    R"~(<tspan font-family="Noto Sans" font-weight="700" font-style="normal" text-decoration="none" fill="#111111">bold</tspan>)~"
    R"~(<tspan font-family="Noto Sans" font-weight="400" font-style="normal" text-decoration="none" fill="#111111">, </tspan>)~"
    R"~(<tspan font-family="Noto Sans" font-weight="400" font-style="italic" text-decoration="none" fill="#111111">emphasis</tspan>)~"
    R"~(<tspan font-family="Noto Sans" font-weight="400" font-style="normal" text-decoration="none" fill="#111111">, </tspan>)~"
    R"~(<tspan font-family="Noto Serif" font-weight="400" font-style="normal" text-decoration="none" fill="#00cc00">code</tspan>)~"
    R"~(<tspan font-family="Noto Sans" font-weight="400" font-style="normal" text-decoration="none" fill="#111111"> &amp; &quot;q&quot; </tspan>)~"
    R"~(<tspan font-family="Noto Sans" font-weight="400" font-style="normal" text-decoration="none" fill="#0000cc">link</tspan>)~"
    R"~(<tspan font-family="Noto Sans" font-weight="400" font-style="normal" text-decoration="none" fill="#111111">.</tspan></text>)~"
    R"~(<text x="0" y="120.4" font-family="Noto Sans" font-size="18" xml:space="preserve">)~"
    R"~(<tspan font-family="Noto Sans" font-weight="400" font-style="normal" text-decoration="none" fill="#111111">• ☑ done</tspan></text>)~"
    R"~(<rect x="0" y="142.3" width="448" height="39.9" rx="8" fill="#555555"/>)~"
    R"~(<rect x="0" y="142.3" width="3" height="39.9" fill="#777777"/>)~"
    R"~(<text x="12" y="166.3" font-family="Noto Sans" font-size="18" xml:space="preserve">)~"
    R"~(<tspan font-family="Noto Sans" font-weight="400" font-style="normal" text-decoration="none" fill="#666666">quoted</tspan></text>)~"
    R"~(<rect x="0" y="192.2" width="448" height="36.8" rx="8" fill="#888888"/>)~"
    R"~(<text x="12" y="214.2" font-family="Noto Serif" font-size="16" xml:space="preserve">)~"
    R"~(<tspan font-family="Noto Serif" font-weight="400" font-style="normal" text-decoration="none" fill="#999999">code line</tspan></text>)~"
    R"~(<rect x="1" y="239" width="223" height="32" fill="#aaaaaa" stroke="#bbbbbb"/>)~"
    R"~(<text x="8" y="261" font-family="Noto Sans" font-size="16" xml:space="preserve">)~"
    R"~(<tspan font-family="Noto Sans" font-weight="700" font-style="normal" text-decoration="none" fill="#111111">A</tspan></text>)~"
    R"~(<rect x="224" y="239" width="223" height="32" fill="#aaaaaa" stroke="#bbbbbb"/>)~"
    R"~(<text x="231" y="261" font-family="Noto Sans" font-size="16" xml:space="preserve">)~"
    R"~(<tspan font-family="Noto Sans" font-weight="700" font-style="normal" text-decoration="none" fill="#111111">B</tspan></text>)~"
    R"~(<rect x="1" y="271" width="223" height="32" fill="#fffffe" stroke="#bbbbbb"/>)~"
    R"~(<text x="8" y="293" font-family="Noto Sans" font-size="16" xml:space="preserve">)~"
    R"~(<tspan font-family="Noto Sans" font-weight="400" font-style="normal" text-decoration="none" fill="#111111">1</tspan></text>)~"
    R"~(<rect x="224" y="271" width="223" height="32" fill="#fffffe" stroke="#bbbbbb"/>)~"
    R"~(<text x="231" y="293" font-family="Noto Sans" font-size="16" xml:space="preserve">)~"
    R"~(<tspan font-family="Noto Sans" font-weight="400" font-style="normal" text-decoration="none" fill="#111111">2</tspan></text>)~"
    R"~(<path d="M0 311H448" stroke="#444444"/>)~"
    R"~(<rect x="0" y="327" width="448" height="64" rx="8" fill="#888888"/>)~"
    R"~(<text x="12" y="364" font-size="16" fill="#333333">web image · Open document to view</text>)~"
    R"~(</svg>)~";

TEST(PreviewGolden, SvgTextOfAFixedDocument) {
  // Stays false throughout, so no cancel check can end the composition early.
  std::atomic<bool> never{false};
  // The path serves only to resolve relative images. This document has none, so no file needs to
  // exist there.
  const auto blocks = th::preview_blocks(kDocument, "/docs/golden.md");
  // The style comes from the test support and not from a theme, so a change to the built-in theme
  // colours leaves the expected text alone. Heading, body and quote text have different colours
  // (#222222, #111111, #666666), which makes a mixed-up role visible.
  auto page = th::compose_preview(blocks, kova::test::fixed_style(), never);
  // The lines below dereference the result, so a failed composition has to end the test here.
  ASSERT_TRUE(page.ok());
  // Overlays are bitmaps kept beside the SVG text. With none of them, the string compared next
  // describes the whole page.
  EXPECT_TRUE(page->overlays.empty());
  // One side is a std::string, so contents are compared and not pointers. No tspan carries a
  // position, so measured glyph widths can alter this text only by moving a line break.
  EXPECT_EQ(page->svg, kGolden);
}

}  // namespace
