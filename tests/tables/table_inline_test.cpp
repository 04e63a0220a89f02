// Image properties from window events, attribute blocks, event clipping, and the objects and
// atoms of table cells.
#include <gtest/gtest.h>

#include "kova_mark/parse.h"
#include "kova_mark/table_inline.h"

namespace md = kova::markdown_parser;
namespace ti = kova::table_inline;
using kova::WindowEvent;

namespace {

// The window ends at the text's size, so the whole text is parsed at once and the tests can
// compare event offsets with positions in the string.
std::vector<WindowEvent> events_of(const std::string& text) {
  kova::WindowIdentity id;
  id.window_end = text.size();
  return kova::parse::parse_window(id, std::make_shared<const std::string>(text), {}).events;
}

// Returns events.size() when there is no image, so callers assert the index is in range before
// they use it.
std::size_t first_image(const std::vector<WindowEvent>& events) {
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].is_start(md::Tag::image)) return i;
  }
  return events.size();
}

TEST(AttributeBlock, Parse) {
  struct Case {
    std::string text;
    bool ok;
    std::string width, align;
    uint64_t consumed;
  };
  // A good block counts the blanks before it as consumed but not the text after it: "
  // \t{align=\"right\"}" gives 2 + 15 = 17, and the first case stops at 24, before " tail". When a
  // key is repeated the last value wins. Keys are case-sensitive, and a line break, an unknown
  // key, a key without a value, a zero width or a missing brace refuses the whole block.
  const Case cases[] = {
      {"{width=50% align=center} tail", true, "50%", "center", 24},
      {" \t{align=\"right\"}", true, "", "right", 17},
      {"{width=\"320px\" width=10}", true, "10", "", 24},
      {"{width=50%\nalign=center}", false, "", "", 0},
      {"{height=3}", false, "", "", 0},
      {"{}", false, "", "", 0},
      {"{width}", false, "", "", 0},
      {"{width=0}", false, "", "", 0},
      {"{align=middle}", false, "", "", 0},
      {"{Width=10}", false, "", "", 0},
      {"x{width=10}", false, "", "", 0},
      {"{width=10", false, "", "", 0},
  };
  for (const Case& c : cases) {
    auto b = kova::editing_rules::parse_attribute_block(c.text);
    ASSERT_EQ(b.has_value(), c.ok) << c.text;
    // A refused block has nothing to read; the ASSERT above has already checked that the refusal
    // was expected.
    if (!b) continue;
    EXPECT_EQ(b->width, c.width) << c.text;
    EXPECT_EQ(b->align, c.align) << c.text;
    EXPECT_EQ(b->consumed, c.consumed) << c.text;
  }
}

TEST(ReadImage, AltTextAttributeBlockAndCursor) {
  // The alt text is flattened from everything between the brackets: the code span gives "c", the
  // nested image gives its own alt "in", and the line break becomes a space, hence "x c in y z".
  const std::string text = "a ![x `c` ![in](i.png) y\nz](p.png \"T\"){width=50% align=center} tail\n";
  auto events = events_of(text);
  std::size_t i = first_image(events);
  ASSERT_LT(i, events.size());
  const WindowEvent& start = events[i];
  // The cursor has to start just after the image's start event; the call moves it on past the
  // image's end event.
  std::size_t cursor = i + 1;
  auto span = ti::image_properties_for_render(text, events, cursor, start.destination, start.title, start.start,
                                              start.end, {});
  EXPECT_EQ(span.properties, (kova::ImageProperties{"p.png", "x c in y z", "T", "50%", "center"}));
  EXPECT_EQ(span.start, 2u);
  EXPECT_EQ(text.substr(span.end), " tail\n");
  // The cursor may equal events.size() when the image's end is the last event, so the bound is one
  // larger; events[cursor - 1] is then valid.
  ASSERT_LT(cursor, events.size() + 1);
  EXPECT_TRUE(events[cursor - 1].is_end(md::Tag::image));
  // The same image read from a plain list of the following events.
  auto again = ti::image_properties_from_events(text, std::span(events).subspan(i + 1), start.destination,
                                                start.title, start.start, start.end);
  // Comparing the whole span checks the properties and both offsets, so the two ways of reading
  // cannot drift apart.
  EXPECT_EQ(again, span);
}

TEST(ReadImage, ExcludedEventsAreSkipped) {
  const std::string text = "![ab](p.png)\n";
  auto events = events_of(text);
  std::size_t i = first_image(events);
  ASSERT_LT(i, events.size());
  std::size_t cursor = i + 1;
  // Bytes 2 to 4 are exactly "ab", so the alt comes out empty. The image's end is not affected: it
  // stays at 12, the length of "![ab](p.png)".
  const ti::Range excluded[] = {{2, 4}};
  auto span = ti::image_properties_for_render(text, events, cursor, events[i].destination, events[i].title,
                                              events[i].start, events[i].end, excluded);
  EXPECT_EQ(span.properties.alt, "");
  EXPECT_EQ(span.end, 12u);
}

TEST(ClipEvent, Cases) {
  const std::string text = "![x](a.png){width=50%} tail";
  auto text_event = [&](uint64_t s, uint64_t e) {
    return WindowEvent::make(md::EventKind::text, s, e, text.substr(s, e - s));
  };
  // The image takes 11 bytes and its attribute block another 11, so the consumed source ends at 22
  // and " tail" covers 22 to 27.
  const ti::Range skip{0, 22};
  // A text event that begins inside the attribute block keeps only what follows it.
  auto clipped = ti::clip_event(text, text_event(11, 27), skip);
  ASSERT_TRUE(clipped);
  EXPECT_EQ(clipped->text, " tail");
  EXPECT_EQ(clipped->start, 22u);
  EXPECT_EQ(clipped->end, 27u);
  // Inside the consumed source: dropped.
  EXPECT_FALSE(ti::clip_event(text, text_event(11, 22), skip));
  // Table structure and events outside pass unchanged; so does everything without a skip range.
  auto cell = WindowEvent::tagged(md::EventKind::start, md::Tag::table_cell, 2, 4);
  EXPECT_TRUE(ti::clip_event(text, cell, skip));
  // The skip range is half-open: an event that starts exactly at 22 keeps its full text.
  EXPECT_EQ(ti::clip_event(text, text_event(22, 27), skip)->text, " tail");
  EXPECT_EQ(ti::clip_event(text, text_event(11, 22), std::nullopt)->text, "{width=50%}");
  // A text that does not start with the consumed source passes unchanged.
  auto other = WindowEvent::make(md::EventKind::text, 11, 27, "other");
  // "other" differs from the source bytes at 11, so source offsets cannot be used to cut it, and
  // its start stays where it was.
  EXPECT_EQ(ti::clip_event(text, other, skip)->start, 11u);
  // A skip end off a character boundary drops the event.
  const std::string wide = "中中x";
  // Each "中" is three bytes in UTF-8, which makes the text 7 bytes long. A skip to 1 would split
  // the first character; a skip to 3 removes exactly one and leaves "中x".
  auto w = WindowEvent::make(md::EventKind::text, 0, 7, wide);
  EXPECT_FALSE(ti::clip_event(wide, w, ti::Range{0, 1}));
  EXPECT_EQ(ti::clip_event(wide, w, ti::Range{0, 3})->text, "中x");
}

// Like events_of, but keeps the whole parsed window, which the lookups by offset need.
kova::parse::ParsedWindow window_of(const std::string& text) {
  kova::WindowIdentity id;
  id.window_end = text.size();
  return kova::parse::parse_window(id, std::make_shared<const std::string>(text), {});
}

TEST(CellObjects, AtomsObjectsAndImagesOfPipeCells) {
  const std::string text = "| a | b |\n| - | - |\n| ![x](a.png){width=50%} | $y$ [^n] |\n\n[^n]: note\n";
  const auto w = window_of(text);
  const uint64_t img = text.find("!["), attr = text.find("{w"), img_end = text.find('}') + 1;
  // The search finds the reference in the table, because the definition with the same "[^n]" comes
  // later in the text.
  const uint64_t math = text.find("$y"), note = text.find("[^n]");
  // The image with its attribute block is one atom, from anywhere inside it.
  for (uint64_t at : {img, img + 3, attr, img_end - 1}) EXPECT_EQ(ti::atom_at(w, at), (ti::Range{img, img_end})) << at;
  EXPECT_EQ(ti::atom_at(w, text.find('a')), std::nullopt);
  EXPECT_EQ(ti::atom_at(w, math + 1), (ti::Range{math, math + 3}));
  // The caret in the attribute block finds the image with its properties.
  auto found = ti::find_object_at(w, attr + 2);
  // A result can exist without an object, so both are checked before the object is dereferenced.
  ASSERT_TRUE(found && found->object);
  const auto* image = std::get_if<kova::inline_object::Image>(&*found->object);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->src, "a.png");
  EXPECT_EQ(image->alt, "x");
  EXPECT_EQ(image->width, (kova::ImageWidth{kova::ImageWidth::Unit::Percent, 50}));
  EXPECT_EQ(found->text, "[图片：x]");
  EXPECT_EQ(found->source_start, img);
  EXPECT_EQ(found->source_end, img_end);
  auto formula = ti::find_object_at(w, math);
  ASSERT_TRUE(formula && formula->object);
  // The formula's source is held without its dollar signs.
  EXPECT_EQ(std::get<kova::inline_object::MathInline>(*formula->object).tex, "y");
  auto reference = ti::find_object_at(w, note + 1);
  ASSERT_TRUE(reference && reference->object);
  EXPECT_EQ(std::get<kova::inline_object::FootnoteRef>(*reference->object).id, "n");
  EXPECT_FALSE(ti::find_object_at(w, text.find('b')));
  EXPECT_FALSE(ti::find_object_at(w, text.find("note")));  // outside every cell
  // The image exactly; a range stopping before its attribute block is none.
  auto span = ti::cell_image_at(w, img, img_end);
  ASSERT_TRUE(span);
  EXPECT_EQ(span->properties.width, "50%");
  // The range has to match the full span, attribute block included, not just the image syntax.
  EXPECT_FALSE(ti::cell_image_at(w, img, attr));
  // Within one cell only.
  EXPECT_TRUE(ti::range_in_cell(w, img, img_end));
  // This range runs over the pipe between the two cells; the next one runs from a cell to the text
  // below the table.
  EXPECT_FALSE(ti::range_in_cell(w, img, math));
  EXPECT_FALSE(ti::range_in_cell(w, math, text.find("note")));
}

TEST(CellObjects, DisplayMathAndHtmlAtoms) {
  const std::string text = "| a |\n| - |\n| $$x$$ <img src=\"p.png\" alt=\"q\"> |\n\nt<br>u <img src=\"z.png\">\n";
  const auto w = window_of(text);
  // The first "<img" is in the cell, and the last one is in the paragraph after the table.
  const uint64_t dm = text.find("$$"), tag = text.find("<img"), br = text.find("<br>"), last = text.rfind("<img");
  auto formula = ti::find_object_at(w, dm + 2);
  ASSERT_TRUE(formula && formula->object);
  // Display math in a cell is also returned as the inline math object.
  EXPECT_EQ(std::get<kova::inline_object::MathInline>(*formula->object).tex, "x");
  auto image = ti::find_object_at(w, tag + 1);
  ASSERT_TRUE(image && image->object);
  EXPECT_EQ(std::get<kova::inline_object::Image>(*image->object).src, "p.png");
  // Outside tables: a line break tag and an image tag are atoms, plain text is none.
  EXPECT_EQ(ti::atom_at(w, br + 1), (ti::Range{br, br + 4}));
  EXPECT_EQ(ti::atom_at(w, last + 3), (ti::Range{last, text.size() - 1}));
  EXPECT_EQ(ti::atom_at(w, br - 1), std::nullopt);
}

TEST(CellObjects, NodeCoveringStaysInOneCell) {
  const std::string text =
      "<table data-kova-table=\"semantic\"><tbody><tr><td><p>ab</p></td><td><p>cd</p></td></tr></tbody></table>\n";
  const auto w = window_of(text);
  const uint64_t a = text.find("<p>ab") + 3, c = text.find("<p>cd") + 3;
  // Without this check the next two comparisons would also pass if both sides were null.
  ASSERT_TRUE(w.node_at(a));
  EXPECT_EQ(w.node_covering(a, a + 2), w.node_at(a));
  // An empty range still finds the node around it, while a range reaching into the next cell, or
  // one on the line break after the table, finds none.
  EXPECT_EQ(w.node_covering(a + 1, a + 1), w.node_at(a));
  EXPECT_EQ(w.node_covering(a, c + 1), nullptr);
  EXPECT_EQ(w.node_covering(text.size() - 1, text.size()), nullptr);
}

}  // namespace
