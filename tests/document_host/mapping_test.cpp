/*
 * Checks the arithmetic that links rendered text to its source, and the step that turns format
 * patches into text replacements. The patch tests fill a FormatPatchSet by hand or with
 * add_patch_pair and move it into apply_format_patches with a base offset, which is added to the
 * positions in the result. The last test builds a small parsed model and checks which node ranges
 * are revealed around a point.
 */
#include <gtest/gtest.h>

#include "document_host/mapping.h"

namespace kova::mapping {
namespace {

TEST(Mapping, SegmentOffsets) {
  // Rendered 10 to 15 stands for source 12 to 17 byte for byte, so source 14 gives 10 + (14 - 12)
  // = 12, and offsets outside are clamped to the nearer end.
  const MappingSegment text{10, 15, 12, 17, true};
  // One rendered position stands for 18 source bytes, so an offset inside has no exact partner and
  // prefer_end picks the side.
  const MappingSegment object{10, 11, 12, 30, false};
  struct Case {
    const MappingSegment* s;
    uint64_t source;
    bool prefer_end;
    uint64_t rendered;
  } cases[] = {{&text, 11, false, 10},   {&text, 14, false, 12},  {&text, 20, false, 15},
               {&object, 20, false, 10}, {&object, 20, true, 11}, {&object, 30, false, 11},
               {&object, 30, true, 11}};
  for (const auto& c : cases) EXPECT_EQ(span_rendered_offset(*c.s, c.source, c.prefer_end), c.rendered) << c.source;
  EXPECT_EQ(span_source_offset(text, 12, false), 14u);
  EXPECT_EQ(span_source_offset(object, 10, false), 12u);
  EXPECT_EQ(span_source_offset(object, 10, true), 30u);
}

TEST(Mapping, ClosingDelimitersComeFirstAtOnePosition) {
  // Bold [0, 9) becomes italic: at 9 the bold closes and the italic opens.
  FormatPatchSet set;
  add_patch_pair(set, 0, 9, "**", "**", 0);
  add_patch_pair(set, 9, 14, "*", "*", 9);
  auto r = apply_format_patches(std::move(set), 100, std::nullopt);
  ASSERT_TRUE(r);
  // Four delimiters fall on three positions: the two at 9 join into one insertion, which base 100
  // moves to 109.
  ASSERT_EQ(r->replacements.size(), 3u);
  EXPECT_EQ(r->replacements[1], (host::Replacement{"***", 109, 109}));
}

TEST(Mapping, ReplaceRangesMergeAndPatchesInsideThemReplace) {
  struct Case {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    size_t replacements;
  } cases[] = {{{{4, 6}, {6, 8}}, 1}, {{{4, 6}, {7, 8}}, 2}, {{{4, 6}, {4, 6}}, 1}};
  // Touching ranges merge, a gap of one byte keeps them apart, and a duplicate counts once.
  for (const auto& c : cases) {
    FormatPatchSet set;
    set.replace_ranges = c.ranges;
    auto r = apply_format_patches(std::move(set), 0, std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->replacements.size(), c.replacements);
  }
  FormatPatchSet set;
  set.replace_ranges = {{4, 6}};
  // Position 5 lies inside 4 to 6, so this text takes the range's place, at 14 to 16 after the
  // base of 10.
  set.patches[5].push_back({0, "~~"});
  set.patches[20].push_back({0, "!"});  // outside every range: a pure insertion
  auto r = apply_format_patches(std::move(set), 10, std::nullopt);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->replacements.size(), 2u);
  EXPECT_EQ(r->replacements[0], (host::Replacement{"~~", 14, 16}));
  EXPECT_EQ(r->replacements[1], (host::Replacement{"!", 30, 30}));
}

TEST(Mapping, OverlapIsRefusedAndTheCaretFollowsItsPatch) {
  FormatPatchSet set;
  set.replace_ranges = {{4, 8}};
  // Shares bytes 6 and 7 with the range 4 to 8, so neither edit could be applied whole.
  set.replacements = {{"x", 6, 9}};
  auto r = apply_format_patches(std::move(set), 0, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), EditWindowError::unsupported(kPatchOverlap));

  FormatPatchSet caret;
  caret.replacements = {{"ab", 0, 0}};
  add_patch_pair(caret, 2, 5, "**", "**", 2);
  const int64_t open_key = 2 + ((int64_t{1} << 62) - 1);
  auto c = apply_format_patches(std::move(caret), 0, CaretAnchor{5, ~int64_t{2}});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->caret, 2u + 5u + 2u);  // "ab" before, then the patch position
  // An empty set has no patch with this key: the call succeeds but yields no caret.
  auto none = apply_format_patches(FormatPatchSet{}, 0, CaretAnchor{2, open_key});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->caret);
}

TEST(Mapping, RevealedNodeRanges) {
  host::LocalProjection p;
  p.window_model = host::make_model({"d", "v", 1, 1, 0, 0, 13}, "para\n\n**b** x", {}, {});
  const auto& parsed = *p.window_model->parsed;
  auto first = collect_node_ranges(p, parsed, 1, 1);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front().first, 0u);
  p.reveal_pin = 8;
  auto second = collect_node_ranges(p, parsed, 1, 1);  // the point wins over the selection
  for (const auto& r : second) EXPECT_LE(r.first, 8u);
  EXPECT_GE(second.front().first, 6u);
  p.marked = true;
  p.reveal_pin.reset();
  // The second call must equal the first, so a marked selection does not pile up ranges from call
  // to call.
  auto grown = collect_node_ranges(p, parsed, 1, 1);
  auto again = collect_node_ranges(p, parsed, 1, 1);
  EXPECT_EQ(grown, again);
  EXPECT_GT(grown.size(), second.size());
}

}  // namespace
}  // namespace kova::mapping
