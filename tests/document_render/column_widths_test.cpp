/*
 * Checks table column sizing in its two steps: measured cells become a minimum and a maximum for
 * each column, and those limits are then fitted to an available width. The first tests feed cells,
 * some spanning several columns, and compare the limits. The later ones start from ready limits
 * and compare the final widths, including how rounding is spread.
 */
#include <gtest/gtest.h>

#include "document_render/column_widths.h"

namespace kova::table_layout {
namespace {

std::ostream& operator<<(std::ostream& o, const ColumnLimits& c) { return o << "(" << c.min << "," << c.max << ")"; }

CellMeasure cell(uint64_t column, float min_content, float max_content, uint64_t span = 1) {
  CellMeasure m;
  m.column = column;
  m.column_span = span;
  m.min_content = min_content;
  m.max_content = max_content;
  return m;
}

TEST(ColumnWidths, Limits) {
  CellMeasure loose = cell(0, 0, 0);
  loose.no_minimum = true;
  CellMeasure inset = cell(0, 10, 50);
  inset.inset = 23;
  CellMeasure declared = cell(0, 5, 5, 2);
  // Column 0 is declared 80 px wide; the -1 declares nothing for column 1.
  declared.fixed_widths = {80, -1};
  CellMeasure declared_past = cell(1, 0, 0);
  declared_past.fixed_widths = {0, 60};  // the second entry names a column that does not exist
  struct Case {
    const char* name;
    uint64_t columns;
    std::vector<CellMeasure> cells;
    float zoom;
    std::vector<ColumnLimits> want;
  };
  // The minimum for an ordinary cell is 32 px times the zoom. By slack: the span needs 120 where
  // the minimums sum to 80, and the missing 40 are shared 60 : 20, so 30 and 10. Without slack the
  // missing 50 follow the maximums 40 : 60, so 20 and 30.
  const Case cases[] = {
      {"no cells", 2, {}, 1, {{0, 0}, {0, 0}}},
      {"empty cell keeps the minimum", 1, {cell(0, 0, 0)}, 1.5f, {{48, 48}}},
      {"no_minimum", 1, {loose}, 1, {{0, 0}}},
      {"inset counts", 1, {inset}, 1, {{33, 73}}},
      {"widest cell wins", 2, {cell(0, 40, 60), cell(0, 50, 55), cell(1, 0, 90)}, 1, {{50, 60}, {32, 90}}},
      {"cell past the last column ignored", 1, {cell(3, 500, 500)}, 1, {{0, 0}}},
      {"declared widths", 2, {declared, cell(1, 0, 0)}, 1, {{80, 80}, {32, 32}}},
      {"declared width past the table", 2, {declared_past}, 1, {{0, 0}, {32, 32}}},
      // A span wider than its columns' sums grows them by their slack, then by their max.
      {"span by slack", 2, {cell(0, 40, 100), cell(1, 40, 60), cell(0, 120, 120, 2)}, 1, {{70, 100}, {50, 60}}},
      {"span without slack", 2, {cell(0, 40, 40), cell(1, 60, 60), cell(0, 150, 150, 2)}, 1, {{60, 60}, {90, 90}}},
      {"span over empty columns", 2, {cell(0, 90, 90, 2)}, 1, {{45, 45}, {45, 45}}},
      {"span past the last column", 2, {cell(0, 40, 40), cell(1, 300, 300, 3)}, 1, {{40, 40}, {300, 300}}},
      // The max of a span grows in proportion to the columns' max.
      {"span max", 2, {cell(0, 40, 50), cell(1, 40, 150), cell(0, 50, 400, 2)}, 1, {{40, 100}, {40, 300}}},
  };
  for (const Case& c : cases) {
    const std::vector<ColumnLimits> got = column_widths(c.columns, c.cells, c.zoom);
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].min, c.want[i].min, 0.005f) << c.name << " column " << i;
      EXPECT_NEAR(got[i].max, c.want[i].max, 0.005f) << c.name << " column " << i;
    }
  }
}

TEST(ColumnWidths, SpansTakenFromNarrowestInSourceOrder) {
  // The two-column span goes first though it comes later, so the three-column span
  // finds its columns already grown.
  const std::vector<CellMeasure> cells = {cell(0, 0, 0), cell(1, 0, 0), cell(2, 0, 0), cell(0, 300, 300, 3),
                                          cell(0, 200, 200, 2)};
  // The span of two raises 32 + 32 to 100 + 100. The span of three then lacks 300 - 232 = 68 and
  // shares it 100 : 100 : 32, about 29.3, 29.3 and 9.4. In source order all three columns would
  // end at 100.
  const std::vector<ColumnLimits> got = column_widths(3, cells, 1);
  EXPECT_NEAR(got[0].min, 129.32f, 0.005f);
  EXPECT_NEAR(got[1].min, 129.32f, 0.005f);
  EXPECT_NEAR(got[2].min, 41.38f, 0.005f);
}

TEST(ColumnWidths, Fitting) {
  // The minimums sum to 120 and the maximums to 300. At 210 the 90 px above the minimums are half
  // of the 180 px of slack. Below 120 the columns keep their minimums, and above 300 the rest
  // stays unused.
  const std::vector<ColumnLimits> limits = {{40, 100}, {60, 60}, {20, 140}};
  struct Case {
    float available;
    std::vector<float> want;
  };
  const Case cases[] = {
      {0, {40, 60, 20}},  {50, {40, 60, 20}}, {120, {40, 60, 20}}, {-5, {40, 60, 20}},
      {300, {100, 60, 140}}, {1000, {100, 60, 140}},
      {210, {70, 60, 80}},  // half of each column's slack
  };
  for (const Case& c : cases) EXPECT_EQ(fit_column_widths(limits, c.available), c.want) << c.available;
  EXPECT_TRUE(fit_column_widths({}, 100).empty());
  // With no slack to share, the widths must stay 0 and not become the result of a division by
  // zero.
  EXPECT_EQ(fit_column_widths({{0, 0}, {0, 0}}, 100), (std::vector<float>{0, 0}));
}

TEST(ColumnWidths, RoundedRunningSumsAddUpExactly) {
  const float third = 100.0f / 3.0f;
  // The running sums 33.333, 66.667 and 100 round to 33.33, 66.67 and 100, and the widths are
  // their differences, so rounding errors do not add up.
  EXPECT_EQ(fit_column_widths({{0, third}, {0, third}, {0, third}}, 100), (std::vector<float>{33.33f, 33.34f, 33.33f}));
  // Seven columns of 1/7 of 100 sum to the rounded total, not to 7 x 14.29.
  std::vector<ColumnLimits> sevenths(7, ColumnLimits{0, 100.0f / 7.0f});
  double sum = 0;
  for (float w : fit_column_widths(sevenths, 100)) sum += w;
  EXPECT_NEAR(sum, 100.0, 1e-4);
}

}  // namespace
}  // namespace kova::table_layout
