// Column widths of a rendered table, in the manner of automatic table layout: each
// column's narrowest and wanted width from the measures of its cells (spanning cells
// included), then the widths fitted to the space there is, rounded to 1/100 px so
// that they add up exactly.
//
//   auto limits = table_layout::column_widths(3, measures, zoom);
//   auto widths = table_layout::fit_column_widths(limits, 640);
#pragma once

#include <cstdint>
#include <vector>

namespace kova::table_layout {

struct CellMeasure {
  std::vector<float> fixed_widths;  // declared width per covered column; non-positive entries mean none
  uint64_t column = 0;
  uint64_t column_span = 1;
  float max_content = 0;
  float min_content = 0;
  float inset = 0;  // left and right together
  bool no_minimum = false;
};

struct ColumnLimits {
  float min = 0;
  float max = 0;
  bool operator==(const ColumnLimits&) const = default;
};

std::vector<ColumnLimits> column_widths(uint64_t columns, const std::vector<CellMeasure>& cells, float zoom);
std::vector<float> fit_column_widths(const std::vector<ColumnLimits>& limits, float available);

}  // namespace kova::table_layout
