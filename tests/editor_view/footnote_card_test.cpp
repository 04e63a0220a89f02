// The footnote hover card: the paragraph its Markdown becomes, and the box it takes.
#include <gtest/gtest.h>

#include <QApplication>

#include "document_host/footnote_preview.h"
#include "editor_view/footnote_card.h"

namespace kova::footnote_preview {
namespace {

// The text of each run with the flags that matter here: b bold, i italic, s struck, u
// underlined, m monospace, c inline-code box; and its colour token.
std::vector<std::string> runs_of(const layout::ParagraphInput& in) {
  // Each run becomes "text|flags|colour tag", with flags added in the fixed order b, i, s, u, m,
  // c. Emphasised inline code therefore reads "c|imc|6", whatever order the marks had in the
  // Markdown.
  std::vector<std::string> out;
  for (const auto& r : in.runs) {
    const auto& s = r.style;
    std::string flags;
    if (s.bold) flags += 'b';
    if (s.italic) flags += 'i';
    if (s.strikethrough) flags += 's';
    if (s.underline) flags += 'u';
    // A run without a family of its own gets no flag; m stands for a family being set, not for its
    // name.
    if (s.family_name()) flags += 'm';
    if (s.code) flags += 'c';
    // start and end are byte offsets into the paragraph's text. The separators are not escaped, so
    // a run whose text is "| a |" is written as "| a |||0".
    out.push_back(in.text.substr(r.start, r.end - r.start) + "|" + flags + "|" + std::to_string(s.color.tag));
  }
  return out;
}

// The text and its runs are checked apart because they do not cover the same characters. The line
// feed that ends a block and the bullet of a list item are in the text but in no run, while the
// line feed of a soft break has a run of its own and that of a code block belongs to the code's
// run.
TEST(FootnoteCard, MarkdownBecomesStyledTextWithoutItsMarks) {
  struct Case {
    const char* name;
    std::string markdown;
    std::string text;
    std::vector<std::string> runs;
  } cases[] = {
      {"plain", "A note.", "A note.\n", {"A note.||0"}},
      {"strong and emphasis", "**b** *i*", "b i\n", {"b|b|0", " ||0", "i|i|0"}},
      {"a link shows its text underlined in the link colour", "see [site](https://x.org)", "see site\n",
       {"see ||0", "site|u|3"}},
      {"struck text", "~~gone~~", "gone\n", {"gone|s|0"}},
      {"inline code keeps the emphasis and takes the code look", "*a `c`*", "a c\n",
       {"a |i|0", "c|imc|6"}},
      {"an inline formula shows its TeX", "area $\\pi r^2$", "area \\pi r^2\n", {"area ||0", "\\pi r^2||0"}},
      {"a list puts each item on its own line", "- one\n- two", "• one\n• two\n", {"one||0", "two||0"}},
      {"a soft break is a line feed", "a\nb", "a\nb\n", {"a||0", "\n||0", "b||0"}},
      {"a heading is bold", "# Title", "Title\n", {"Title|b|0"}},
      {"a code block is monospace", "```\nx = 1\n```", "x = 1\n", {"x = 1\n|m|0"}},
      {"HTML shows nothing", "a <b>c</b>", "a c\n", {"a ||0", "c||0"}},
      {"tables are not parsed", "| a |\n|---|", "| a |\n|---|\n", {"| a |||0", "\n||0", "|---|||0"}},
      {"an empty text", "", "", {}},
  };
  for (const auto& c : cases) {
    const auto in = paragraph(c.markdown);
    EXPECT_EQ(in.text, c.text) << c.name;
    EXPECT_EQ(runs_of(in), c.runs) << c.name;
    // The base size and line height are the same for all cases, the heading and the empty text
    // included: a heading differs by its bold run only.
    EXPECT_EQ(in.font_size, 13) << c.name;
    EXPECT_EQ(in.line_height, 21) << c.name;
  }
}

TEST(FootnoteCard, TheBudgetCutsAfter360CharactersWithAnEllipsis) {
  std::string wide;
  // This character takes three bytes in UTF-8, so the 400 characters are 1200 bytes and the cut
  // after 360 falls at byte 1080. A budget counted in bytes would stop after 120 characters.
  for (int i = 0; i < 400; ++i) wide += "注";
  struct Case {
    const char* name;
    std::string markdown;
    std::string text;
  } cases[] = {
      {"359 characters are whole", std::string(359, 'a'), std::string(359, 'a') + "\n"},
      {"exactly 360 end with the ellipsis", std::string(360, 'a'), std::string(360, 'a') + "…"},
      {"longer ones are cut", std::string(500, 'a'), std::string(360, 'a') + "…"},
      {"characters, not bytes", wide, wide.substr(0, 360 * 3) + "…"},
      // Bullets and block-end line feeds are free; the line feed of a break counts.
      {"bullets and block ends are free", "- " + std::string(180, 'a') + "\n- " + std::string(180, 'b'),
       "• " + std::string(180, 'a') + "\n• " + std::string(180, 'b') + "…"},
      {"a break counts", std::string(180, 'a') + "\n" + std::string(180, 'b'),
       std::string(180, 'a') + "\n" + std::string(179, 'b') + "…"},
  };
  // In the break case 180 letters, one line feed and 179 letters use up the 360, so the last b is
  // dropped. The two list items hold exactly 360 letters, so nothing is lost, but the ellipsis
  // takes the place of the final line feed.
  for (const auto& c : cases) EXPECT_EQ(paragraph(c.markdown).text, c.text) << c.name;
  // The ellipsis has no run of its own.
  const auto cut = paragraph(std::string(500, 'a'));
  ASSERT_FALSE(cut.runs.empty());
  // The text is 363 bytes long, as the ellipsis takes three, yet the last run ends at 360.
  EXPECT_EQ(cut.runs.back().end, 360u);
}

// The expected height is the text's height plus 24. The line feed that ends a paragraph opens one
// more line, so "note" counts as two lines of 21 and gives 42 + 24 = 66, while an empty text still
// gets one line. The width is 344 whatever the text.
TEST(FootnoteCard, TheBoxIsOneLineHighAtLeastAndShowsAtMost320Pixels) {
  struct Case {
    const char* name;
    std::string text;
    float text_height;
  } cases[] = {
      {"empty", "", 21},
      {"one paragraph and its line end", "note", 42},
      {"many lines", [] {
         std::string s;
         // A backslash before a line feed is a hard break, so the text stays one paragraph of 30
         // lines. At 21 px each that is well over the limit of 320.
         for (int i = 0; i < 30; ++i) s += "line\\\n";
         return s;
       }(), 320},
  };
  for (const auto& c : cases) {
    // The preview is shared between the test and the card, which is how a later set_text can reach
    // a card that is already built.
    auto preview = std::make_shared<host::FootnotePreview>(c.text);
    editor_view::FootnoteCard card(preview);
    EXPECT_EQ(card.box().width(), 344) << c.name;
    EXPECT_EQ(card.box().height(), c.text_height + 24) << c.name;
    EXPECT_EQ(card.objectName().toStdString(), "footnote-preview");
  }
  // A new text lays the card out again.
  auto preview = std::make_shared<host::FootnotePreview>("");
  editor_view::FootnoteCard card(preview);
  const int before = card.height();
  // The card follows at once: no event loop runs between the new text and the checks. Its box
  // grows from 21 + 24 = 45 to 84 + 24 = 108.
  preview->set_text("one\n\ntwo\n\nthree");
  EXPECT_EQ(card.box().height(), 4 * 21 + 24);  // three lines and the last line end
  EXPECT_GT(card.height(), before);
}

}  // namespace
}  // namespace kova::footnote_preview
