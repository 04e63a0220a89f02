/*
 * Feeds runs and blocks to ExportBuilder and checks the document it assembles: heading ids,
 * budgets, nested styles, paragraph context and footnotes. Pushed runs gather in a pending
 * paragraph until flush_paragraph turns it into a block, which goes to the document or, while a
 * footnote label is set, to that footnote. The calls that can fail return nullopt on success and
 * an error text otherwise. The tests also set builder fields such as pending and list_stack
 * directly.
 */
#include <gtest/gtest.h>

#include "document_export/model.h"

namespace kova::test {
namespace {

namespace de = document_export;
namespace m = document_export::model;

struct BuilderFixture {
  std::atomic<bool> cancel{false};
  de::ExportNotes notes;
  // Declared last because its initializer uses cancel and notes.
  m::ExportBuilder b{de::ExportDeadline{&cancel, de::Clock::now()}, notes, std::make_shared<de::LinkDefinitions>()};

  // Builds one heading and returns its id. Ids depend on the headings made before in the same
  // builder, so the order of calls is part of a test.
  std::string heading(uint8_t level, std::vector<m::RunContent> contents) {
    // The level sits on the pending paragraph, so it must be set before the flush. It also makes a
    // heading without runs count as a block, where a plain empty paragraph is dropped.
    b.pending.heading_level = level;
    for (auto& c : contents) EXPECT_EQ(b.push_styled_run(std::move(c)), std::nullopt);
    EXPECT_EQ(b.flush_paragraph(), std::nullopt);
    const auto& p = std::get<m::Paragraph>(b.document.blocks.back());
    EXPECT_EQ(p.heading_level, level);
    return p.heading_id.value_or("<none>");
  }
};

TEST(ExportModel, HeadingIdsAreUniqueAndMadeOfTheTitle) {
  BuilderFixture f;
  EXPECT_EQ(f.heading(2, {}), "heading-1") << "an empty first heading keeps its level";
  EXPECT_EQ(f.heading(1, {m::TextContent{"Intro"}}), "intro");
  EXPECT_EQ(f.heading(1, {m::TextContent{"Intro 2"}}), "intro-2");
  // The title Intro has used intro and the title Intro 2 has used intro-2, so the next free number
  // is 3.
  EXPECT_EQ(f.heading(1, {m::TextContent{"Intro"}}), "intro-3");
  EXPECT_EQ(f.heading(3, {m::TextContent{"Ünïcode Tëxt!"}}), "ünïcode-tëxt");
  // The line break counts as a blank and becomes the hyphen, the formula loses its ^, and the
  // image and the footnote reference add their alt text and label.
  EXPECT_EQ(f.heading(3, {m::TextContent{"a"}, m::LineBreakContent{}, m::MathContent{"x^2", false},
                          m::ImageContent{"p.png", "Pic", "", "", ""}, m::FootnoteRefContent{"n"}}),
            "a-x2picn");
  EXPECT_EQ(f.heading(4, {m::TextContent{"?!"}}), "heading-7") << "the number counts the ids issued before";
}

TEST(ExportModel, TheNodeBudgetIsInclusive) {
  BuilderFixture f;
  // Runs and blocks draw on one budget: 99,999 runs leave room for a single block.
  for (int i = 0; i < 99999; ++i) ASSERT_EQ(f.b.push_styled_run(m::LineBreakContent{}), std::nullopt) << i;
  EXPECT_EQ(f.b.push_block(m::Rule{}), std::nullopt) << "the 100,000th node passes";
  EXPECT_EQ(f.b.push_block(m::Rule{}), std::optional<std::string>(m::kStructureOverBudget));
  EXPECT_EQ(f.b.document.blocks.size(), 1u) << "a refused block is not appended";
}

TEST(ExportModel, TheByteBudgetCountsTextsAndTheFixedCharge) {
  struct Case {
    // A node costs a fixed 256 bytes besides its text, so code of kByteLimit - 256 bytes fills the
    // budget exactly and one byte more is refused.
    uint64_t code_length;
    bool ok;
  } cases[] = {{m::kByteLimit - 256, true}, {m::kByteLimit - 255, false}};
  for (const auto& c : cases) {
    // Charges add up within a builder, so each row starts a new one.
    BuilderFixture f;
    EXPECT_EQ(f.b.charge_code(c.code_length).has_value(), !c.ok);
  }
  BuilderFixture f;
  m::ExportRun run{m::RunStyle{}, m::TextContent{"abc"}};
  run.style.link = "https://x";  // 9
  run.style.font_family = "F";   // 1
  ASSERT_EQ(f.b.push_run(run), std::nullopt);
  EXPECT_EQ(f.b.byte_count, 256u + 9 + 1 + 3);
  ASSERT_EQ(f.b.push_styled_run(m::ImageContent{"s", "al", "tit", "50%", "center"}), std::nullopt);
  // 269 from the first run, 256 fixed, then 1 + 2 + 3 for "s", "al" and "tit" make 531.
  EXPECT_EQ(f.b.byte_count, 269u + 256 + 1 + 2 + 3) << "width and align are not charged";
  f.cancel = true;
  // The budgets still have room; the push fails because of the cancel flag alone.
  EXPECT_EQ(f.b.push_block(m::Rule{}), std::optional<std::string>("窗口映射已过期"));
}

TEST(ExportModel, StylesStackByTagName) {
  BuilderFixture f;
  ASSERT_EQ(f.b.push_style("strong", 0), std::nullopt);
  ASSERT_EQ(f.b.push_style("a", 255, "https://x/"), std::nullopt);
  ASSERT_EQ(f.b.push_style("sup", 6), std::nullopt);
  // Merges the open frames: bold from strong, the link from a and the raised position from sup.
  m::RunStyle s = f.b.current_style();
  EXPECT_TRUE(s.bold);
  EXPECT_EQ(s.vertical, 1);
  EXPECT_EQ(s.link, std::optional<std::string>("https://x/"));
  f.b.pop_style("em");
  EXPECT_EQ(f.b.style_stack.size(), 3u) << "an absent name changes nothing";
  f.b.pop_style("a");
  ASSERT_EQ(f.b.style_stack.size(), 1u) << "an outer name takes the frames inside it";
  EXPECT_EQ(f.b.current_style().link, std::nullopt);
  // One frame is left, so 63 more fill the stack to 64 and the next push is refused.
  for (int i = 1; i < 64; ++i) ASSERT_EQ(f.b.push_style("em", 1), std::nullopt);
  EXPECT_EQ(f.b.push_style("em", 1), std::optional<std::string>(m::kStylesTooDeep));
}

// Marker, indent and quoting are taken when the first run starts a paragraph, not when it is
// flushed. Clearing list_stack between two runs therefore leaves this paragraph at indent 1, while
// the next one starts at 0.
TEST(ExportModel, TheFirstRunTakesTheParagraphContext) {
  BuilderFixture f;
  f.b.list_stack = {{false, 0, 1, 0}, {true, 3, 2, 1}};
  f.b.quote_depth = 1;
  f.b.pending_marker = m::ListMarker{true, 3, 2, 1};
  ASSERT_EQ(f.b.push_styled_run(m::TextContent{"item"}), std::nullopt);
  f.b.list_stack.clear();  // later changes do not reach a started paragraph
  ASSERT_EQ(f.b.push_styled_run(m::TextContent{" more"}), std::nullopt);
  ASSERT_EQ(f.b.flush_paragraph(), std::nullopt);
  ASSERT_EQ(f.b.push_styled_run(m::TextContent{"next"}), std::nullopt);
  ASSERT_EQ(f.b.flush_paragraph(), std::nullopt);
  ASSERT_EQ(f.b.flush_paragraph(), std::nullopt) << "an empty pending paragraph is not a block";
  ASSERT_EQ(f.b.document.blocks.size(), 2u);
  const auto& first = std::get<m::Paragraph>(f.b.document.blocks[0]);
  EXPECT_EQ(first.marker, (std::optional<m::ListMarker>(m::ListMarker{true, 3, 2, 1})));
  EXPECT_EQ(first.indent_level, 1u);
  EXPECT_TRUE(first.quoted);
  EXPECT_EQ(de::runs_plain_text(first.runs), "item more");
  const auto& second = std::get<m::Paragraph>(f.b.document.blocks[1]);
  EXPECT_EQ(second.marker, std::nullopt) << "the marker belongs to the first paragraph only";
  EXPECT_EQ(second.indent_level, 0u);
}

TEST(ExportModel, FootnoteBlocksGatherUnderTheirLabelInByteOrder) {
  BuilderFixture f;
  for (auto [label, text] : {std::pair{"b", "one"}, std::pair{"a", "two"}, std::pair{"b", "three"}}) {
    // While a label is set, flushed paragraphs go to that footnote and not to document.blocks.
    f.b.footnote_label = label;
    ASSERT_EQ(f.b.push_styled_run(m::TextContent{text}), std::nullopt);
    ASSERT_EQ(f.b.flush_paragraph(), std::nullopt);
  }
  f.b.footnote_label.reset();
  EXPECT_TRUE(f.b.document.blocks.empty());
  ASSERT_EQ(f.b.document.footnotes.size(), 2u);
  // The label b was used first, yet a leads, since labels are kept sorted and not in order of use.
  EXPECT_EQ(f.b.document.footnotes.begin()->first, "a");
  const auto& b = f.b.document.footnotes["b"];
  // Returning to b after a appends to the earlier entry instead of replacing it.
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(de::runs_plain_text(std::get<m::Paragraph>(b[1]).runs), "three");
}

}  // namespace
}  // namespace kova::test
