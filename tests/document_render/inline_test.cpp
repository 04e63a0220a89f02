// Inline HTML style state, the inline accumulator and percent decoding.
#include <gtest/gtest.h>

#include "document_render/inline_text.h"
#include "fixture.h"
#include "images/percent_decode.h"

namespace kova::markdown_render {
namespace {

// Runs HTML tags through InlineHtmlState, collects text and objects in InlineText, and decodes
// percent escapes, comparing the results with fixed values. apply_tag moves counters and stacks,
// and run_style lays the state they describe over a base RunStyle, so the order in which tags are
// applied decides the outcome. InlineText appends to one text and keeps the style runs, the spans
// back to the source and the object list in step with it. The formula and image tests steer it
// through the fixture's options, whose lookup functions supply sizes and status messages.
TEST(InlineHtmlState, StyleTagsAsATable) {
  struct Case {
    std::vector<std::string> tags;
    uint8_t strong, emphasis, strike, underline, link, code, mark;
    // The value of the last apply_tag call: in this table 1 goes with the style tags, 0 with the
    // three forms of br, and 2 with div and a tag without a name.
    uint8_t last_result;
  };
  const Case cases[] = {
      {{"<B>", "</b >"}, 0, 0, 0, 0, 0, 0, 0, 1},  // names in lower case, blanks ignored
      {{"<B>"}, 1, 0, 0, 0, 0, 0, 0, 1},
      {{"</b>"}, 0, 0, 0, 0, 0, 0, 0, 1},  // a closing tag alone stays at 0
      {{"<em>", "<i>", "<del>", "<ins>", "<a href=x>", "<code>", "<mark>"}, 0, 2, 1, 1, 1, 1, 1, 1},
      {{"<strike>", "<s>", "</s>"}, 0, 0, 1, 0, 0, 0, 0, 1},
      {{"<br>"}, 0, 0, 0, 0, 0, 0, 0, 0},
      {{"<br/>"}, 0, 0, 0, 0, 0, 0, 0, 0},
      {{"</br>"}, 0, 0, 0, 0, 0, 0, 0, 0},
      {{"<div>"}, 0, 0, 0, 0, 0, 0, 0, 2},
      {{"</>"}, 0, 0, 0, 0, 0, 0, 0, 2},
  };
  for (const Case& c : cases) {
    InlineHtmlState s;
    // No row expects 9, so a result that was never assigned would fail the last check.
    uint8_t result = 9;
    for (const std::string& t : c.tags) result = s.apply_tag(t);
    SCOPED_TRACE(c.tags.front());
    EXPECT_EQ(s.strong, c.strong);
    EXPECT_EQ(s.emphasis, c.emphasis);
    EXPECT_EQ(s.strike, c.strike);
    EXPECT_EQ(s.underline, c.underline);
    EXPECT_EQ(s.link, c.link);
    EXPECT_EQ(s.code, c.code);
    EXPECT_EQ(s.mark, c.mark);
    EXPECT_EQ(result, c.last_result);
  }
}

TEST(InlineHtmlState, CountersSaturateAt255) {
  InlineHtmlState s;
  // A wrapping eight-bit counter would end at 300 - 256 = 44 here, and after exactly 256 tags it
  // would read 0 and lose the bold.
  for (int i = 0; i < 300; ++i) s.apply_tag("<b>");
  EXPECT_EQ(s.strong, 255);
  EXPECT_EQ(s.run_style(RunStyle{}).bold, 1);
}

TEST(InlineHtmlState, SpanStylesNestAndOverflow) {
  InlineHtmlState s;
  s.apply_tag("<span style=\"color: #ff0000\">");
  s.apply_tag("<span style=\"color: #0000ff\">");
  // The innermost span wins. Its colour is stored as RGBA with an opaque alpha in the low byte, so
  // #0000ff becomes 0x0000FFFF.
  EXPECT_EQ(s.run_style(RunStyle{}).color, (layout::TextColor{30, 0x0000FFFF}));
  s.apply_tag("</span>");
  EXPECT_EQ(s.span_styles.size(), 1u);
  EXPECT_EQ(s.run_style(RunStyle{}).color, (layout::TextColor{30, 0xFF0000FF}));

  InlineHtmlState deep;
  for (int i = 0; i < 64; ++i) deep.apply_tag("<span style=\"color: #00ff00\">");
  deep.apply_tag("<span style=\"color: #123456\">");  // the 65th only counts
  EXPECT_EQ(deep.span_styles.size(), 64u);
  EXPECT_EQ(deep.span_overflow, 1u);
  // This close is charged to the overflow count, 1 down to 0, before the stack is touched. Popping
  // the stack instead would drop a span that is still open and leave later closing tags out of
  // step.
  deep.apply_tag("</span>");
  EXPECT_EQ(deep.span_overflow, 0u);
  EXPECT_EQ(deep.span_styles.size(), 64u);
  EXPECT_EQ(deep.run_style(RunStyle{}).color, (layout::TextColor{30, 0x00FF00FF}));
  deep.apply_tag("<span/>");  // self-closing changes nothing
  EXPECT_EQ(deep.span_styles.size(), 64u);
}

TEST(InlineHtmlState, OverridesInOrder) {
  InlineHtmlState s;
  s.apply_tag("<code>");
  EXPECT_EQ(s.run_style(RunStyle{}).color.tag, 6);
  s.apply_tag("<span style=\"color: #112233\">");
  EXPECT_EQ(s.run_style(RunStyle{}).color, (layout::TextColor{30, 0x112233FF}));  // inline style beats code
  s.apply_tag("<a href=\"x\">");
  // The tags compete for the colour alone. Underline from the link and monospace from the code tag
  // are separate flags, so both hold at once.
  const RunStyle r = s.run_style(RunStyle{});
  EXPECT_EQ(r.color.tag, 3);  // a link beats both
  EXPECT_EQ(r.underline, 1);
  EXPECT_EQ(r.monospace, 1);
  s.apply_tag("<sup>");
  EXPECT_EQ(s.run_style(RunStyle{}).baseline_shift, 1);
}

TEST(InlineHtmlState, LanguageScopesDecideHyphenation) {
  struct Case {
    std::vector<std::string> tags;
    uint8_t no_hyphens;
    // Entries left in lang_scopes after the last tag. In these rows a tag without lang adds one if
    // a scope is already open, so p with fr and then span gives 2, while span and then p gives 0.
    size_t scopes;
  };
  const Case cases[] = {
      {{"<p lang=\"fr\">"}, 1, 1},
      {{"<span lang=\"en-GB\">"}, 0, 1},
      {{"<span lang=\"EN\">"}, 0, 1},
      {{"<p lang=\"fr\">", "<span>"}, 1, 2},  // inherits the scope above
      {{"<p lang=\"fr\">", "</p>"}, 0, 0},
      {{"<span>", "<p>"}, 0, 0},  // no lang anywhere: no scopes
      {{"<div lang=\"fr\">"}, 0, 0},
  };
  for (const Case& c : cases) {
    InlineHtmlState s;
    for (const std::string& t : c.tags) s.apply_tag(t);
    SCOPED_TRACE(c.tags.front());
    EXPECT_EQ(s.run_style(RunStyle{}).no_hyphens, c.no_hyphens);
    EXPECT_EQ(s.lang_scopes.size(), c.scopes);
  }
}

TEST(InlineHtmlState, ConsumeMarkup) {
  struct Case {
    std::string text;
    uint8_t strong;
  };
  const Case cases[] = {
      {"a<b>b", 1},
      {"<!-- <b> -->x", 0},
      {"<!-- unclosed <b>", 0},  // the comment swallows the rest
      {"1 < 2 <b>", 1},          // a stray "<" is stepped over
  };
  for (const Case& c : cases) {
    InlineHtmlState s;
    uint64_t p = 0;
    s.consume_markup(c.text, p, c.text.size());
    // The position is moved by the call and must reach the end even after a stray "<": in "1 < 2
    // <b>" the sign at 2 is passed and the tag at 6 is still found.
    EXPECT_EQ(p, c.text.size()) << c.text;
    EXPECT_EQ(s.strong, c.strong) << c.text;
  }
}

TEST(InlineText, RunsMergeSpansDoNot) {
  InlineText t;
  t.push_text("", RunStyle{}, 0, true);
  EXPECT_TRUE(t.empty());
  t.push_text("ab", RunStyle{}, 10, true);
  t.push_text("cd", RunStyle{}, 20, false);
  ASSERT_EQ(t.runs.size(), 1u);
  EXPECT_EQ(t.runs[0].end, 4u);
  ASSERT_EQ(t.spans.size(), 2u);
  // Text start and end, source start and end, then the flag given to push_text. With true the
  // source runs along with the text, 10 + 2 = 12; with false the two bytes of "cd" share the one
  // position 20 to 21.
  EXPECT_EQ(t.spans[0], (OffsetSpan{0, 2, 10, 12, true}));
  EXPECT_EQ(t.spans[1], (OffsetSpan{2, 4, 20, 21, false}));
  RunStyle bold;
  bold.bold = 1;
  t.push_text("e", bold, 30, true);
  EXPECT_EQ(t.runs.size(), 2u);
}

TEST(InlineText, ObjectsTakeOneCharacterAndImagesAreNeverUnderlined) {
  InlineText t;
  RunStyle underlined;
  underlined.underline = 1;
  InlineObject image;
  image.kind = InlineObjectFlag::Image;
  t.push_object(image, underlined, 5);
  EXPECT_EQ(t.text, std::string(kObjectReplacement));
  EXPECT_EQ(t.runs[0].style.underline, 0);
  // The placeholder is three bytes of text, hence 0 to 3. Its source range begins as the single
  // position 5 to 6, and widen_last_span then moves the end without touching the start.
  EXPECT_EQ(t.spans[0], (OffsetSpan{0, 3, 5, 6, false}));
  t.widen_last_span(40);
  EXPECT_EQ(t.spans[0].source_end, 40u);
}

TEST(InlineText, FormulaDraftSizes) {
  test::Fixture f;
  f.options.formula_draft_start = 3;
  f.options.formula_draft_end = 9;
  struct Case {
    size_t chars;
    // The width starts from 20 + 0.65 × font size × characters: ten at size 14 give 111, and one
    // gives 29.1, which is raised to 72. With 10 px available the result is 32, so the limit by
    // available width comes after the floor of 72. At zoom 0.6 the cap is 480 × 0.6 = 288.
    float font_size, available, zoom, width;
  };
  const Case cases[] = {
      {1, 14, 300, 1, 72},  // never narrower than 72 z
      {10, 14, 300, 1, 20 + 0.65f * 14 * 10},
      {64, 7, 1000, 1, 20 + 0.65f * 7 * 64},
      {100, 7, 1000, 1, 20 + 0.65f * 7 * 64},  // counted up to 64
      {100, 14, 10, 1, 32},                     // the available width, at least 32
      {64, 14, 2000, 0.6f, 288},                // never wider than 480 z
  };
  for (const Case& c : cases) {
    f.options.zoom = c.zoom;
    f.options.formula_draft_text = std::string(c.chars, 'x');
    InlineText t;
    // Both ends must equal the draft range in the options, 3 to 9; an end of 8 is refused although
    // it lies inside.
    EXPECT_FALSE(t.push_formula_draft(3, 8, c.font_size, c.available, f.options));
    ASSERT_TRUE(t.push_formula_draft(3, 9, c.font_size, c.available, f.options));
    EXPECT_FLOAT_EQ(t.object_list[0].width, c.width) << c.chars;
    EXPECT_EQ(t.spans.back().source_end, 9u);
  }
}

TEST(InlineText, AtomsMapOverTheirWholeSource) {
  test::Fixture f;
  f.options.document_folder = "/docs";
  // Without a size the image is not placed as an object, and its status and alt text are written
  // out instead.
  f.options.image_lookup = [](const ImageSource&) { return std::optional<ImageSize>(); };
  f.options.image_status = [](const ImageSource&) { return std::optional<LocalizedMessage>(LocalizedMessage::raw("加载中")); };
  InlineText t;
  const kova::InlineObject image = inline_object::Image{"pic.png", "猫", std::nullopt, std::nullopt};
  t.push_inline_atom(image, 10, 30, RunStyle{}, f.options, f.window);
  EXPECT_EQ(t.text, "加载中：［图片：猫］");
  EXPECT_EQ(t.spans.back().source_start, 10u);
  EXPECT_EQ(t.spans.back().source_end, 30u);

  // A tall formula is scaled down to 21.7 x 1.3 px; a small one keeps its size.
  f.options.embed_lookup = [](EmbedKind, const std::string& tex) {
    return tex == "tall" ? EmbedLookup{7, EmbedLookup::State::Ready, 40, 56.42f, 10, {}}
                         : EmbedLookup{8, EmbedLookup::State::Ready, 10, 12, 2, {}};
  };
  InlineText m;
  m.push_inline_atom(inline_object::MathInline{"tall"}, 0, 6, RunStyle{}, f.options, f.window);
  m.push_inline_atom(inline_object::MathInline{"x"}, 6, 9, RunStyle{}, f.options, f.window);
  EXPECT_NEAR(m.object_list[0].width, 20, 1e-4);
  // The height limit is 21.7 × 1.3 = 28.21, half of 56.42, so the width is halved with it from 40
  // to 20. The second formula is 12 high, under the limit, and stays 10 wide.
  EXPECT_NEAR(m.object_list[0].ascent + m.object_list[0].descent, 28.21f, 1e-3);
  EXPECT_FLOAT_EQ(m.object_list[1].width, 10);
  EXPECT_EQ(m.spans[0].source_end, 6u);
}

TEST(InlineText, AnImageThatIsNotShownIsNamedInThePagesLanguage) {
  struct Case {
    std::string_view language;
    // Null makes image_status return nothing, which leaves the bracketed name without a message or
    // colon before it.
    const char* status;
    const char* text;
  } cases[] = {
      {"en-US", "The image file cannot be read", "The image file cannot be read: [Image: Alt of missing]"},
      {"ja-JP", "x", "x：［画像：Alt of missing］"},
      {"zh-TW", "x", "x：［圖片：Alt of missing］"},
      {"en-US", nullptr, "[Image: Alt of missing]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::Fixture f;
    f.options.language = c.language;
    f.options.document_folder = "/docs";
    f.options.image_lookup = [](const ImageSource&) { return std::optional<ImageSize>(); };
    const char* status = c.status;
    f.options.image_status = [status](const ImageSource&) {
      // The raw message passes through unchanged; the colon, the brackets and the word for image
      // follow the language.
      return status ? std::optional<LocalizedMessage>(LocalizedMessage::raw(status)) : std::nullopt;
    };
    InlineText t;
    t.push_inline_atom(inline_object::Image{"missing.png", "Alt of missing", std::nullopt, std::nullopt}, 0, 30,
                       RunStyle{}, f.options, f.window);
    EXPECT_EQ(t.text, c.text);
  }
}

// Decoding gives the whole result or hands back the input: "%C3" would yield a lone lead byte, so
// it stays as written. An escape without two hex digits is kept literally, also when the second
// place holds the first byte of a longer character.
TEST(PercentDecode, Cases) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"a%20b", "a b"},
      {"%E4%B8%AD", "\xE4\xB8\xAD"},  // U+4E2D
      {"%e4%b8%ad.png", "\xE4\xB8\xAD.png"},
      {"%C3", "%C3"},  // an invalid UTF-8 result keeps the input
      {"50%", "50%"},
      {"a%2", "a%2"},
      {"%zz", "%zz"},
      {"%2\xE4\xB8\xAD", "%2\xE4\xB8\xAD"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kova::markdown_render
