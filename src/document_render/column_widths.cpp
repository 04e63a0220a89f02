/*
 * Works out table column widths in two stages. The first turns cell measures into a minimum and a
 * maximum per column: single cells, then declared widths, then spanning cells, which only widen
 * what the earlier passes settled. The second places every column at the same fraction between its
 * two limits, so that the total meets the available space where the limits allow.
 */
#include "document_render/column_widths.h"

#include <algorithm>
#include <cmath>

namespace kova::table_layout {

std::vector<ColumnLimits> column_widths(uint64_t n, const std::vector<CellMeasure>& cells, float zoom) {
  std::vector<ColumnLimits> cols(n);
  const float m0 = 32.0f * zoom;
  auto floor_of = [&](const CellMeasure& c) { return c.no_minimum ? 0.0f : m0; };

  for (const CellMeasure& c : cells) {
    if (c.column_span != 1 || c.column >= n) continue;
    const float lo = std::max(c.min_content + c.inset, floor_of(c));
    const float hi = std::max(c.max_content + c.inset, lo);
    cols[c.column].min = std::max(cols[c.column].min, lo);
    cols[c.column].max = std::max(cols[c.column].max, hi);
  }

  for (const CellMeasure& c : cells) {
    for (size_t j = 0; j < c.fixed_widths.size(); ++j) {
      const float f = c.fixed_widths[j];
      // The negated comparison also rejects NaN. Testing the column first keeps the unsigned n -
      // c.column from wrapping around.
      if (!(f > 0) || !std::isfinite(f) || c.column >= n || j >= n - c.column) continue;
      ColumnLimits& col = cols[c.column + j];
      col.min = std::max(col.min, f);
      col.max = std::max(col.max, col.min);
    }
  }

  // Narrower spans first, so a wide span sees the columns the narrow ones settled.
  std::vector<const CellMeasure*> spanning;
  for (const CellMeasure& c : cells)
    if (c.column_span > 1) spanning.push_back(&c);
  std::stable_sort(spanning.begin(), spanning.end(),
                   [](const CellMeasure* a, const CellMeasure* b) { return a->column_span < b->column_span; });
  for (const CellMeasure* c : spanning) {
    if (c->column >= n) continue;
    const uint64_t first = c->column, last = std::min<uint64_t>(c->column + c->column_span, n);
    const float k = static_cast<float>(last - first);
    const float r = std::max(c->min_content + c->inset, floor_of(*c));
    const float q = std::max(r, c->max_content + c->inset);
    float s = 0, t = 0;
    for (uint64_t i = first; i < last; ++i) {
      s += cols[i].min;
      t += cols[i].max;
    }
    // Shares out the missing minimum by each column's room to grow. Minimums 40 and 40 with
    // maximums 60 and 100, for a cell needing 120, become 50 and 70. Any need beyond the maximums
    // is split in proportion to them.
    if (s < r) {
      for (uint64_t i = first; i < last; ++i) {
        ColumnLimits& col = cols[i];
        float lo;
        if (s < t) {
          const float kk = std::min(r, t) - s, x = std::max(r - t, 0.0f);
          lo = col.min + (col.max - col.min) * kk / (t - s) + col.max * x / t;
        } else if (t > 0) {
          lo = col.min + col.max / t * (r - s);
        } else {
          lo = col.min + (r - s) / k;
        }
        col.min = lo;
        col.max = std::max(col.max, lo);
      }
    }
    // Summed again because the step above may have raised some maximums.
    t = 0;
    for (uint64_t i = first; i < last; ++i) t += cols[i].max;
    if (t < q) {
      for (uint64_t i = first; i < last; ++i) {
        ColumnLimits& col = cols[i];
        col.max = t > 0 ? std::max(col.min, col.max + col.max / t * (q - t)) : std::max(col.min, col.max + (q - t) / k);
      }
    }
  }

  for (ColumnLimits& col : cols) {
    // Rounding up keeps the minimum from falling below what the content needs.
    col.min = std::ceil(col.min * 100.0f) / 100.0f;
    col.max = std::max(col.max, col.min);
  }
  return cols;
}

std::vector<float> fit_column_widths(const std::vector<ColumnLimits>& limits, float available) {
  std::vector<float> out;
  if (limits.empty()) return out;
  float smin = 0, smax = 0;
  for (const ColumnLimits& c : limits) {
    smin += c.min;
    smax += c.max;
  }
  // Limits 50..100 and 50..200 with 200 available give 0.5, so 75 and 125. Too little space gives
  // 0, and the table stays at its minimums, wider than asked.
  const float t = smax > smin ? (std::max(smin, std::min(smax, std::max(available, 0.0f))) - smin) / (smax - smin) : 0.0f;
  // Running sums rounded to 1/100 keep the widths adding up to the rounded total.
  out.reserve(limits.size());
  double sum = 0, rounded_before = 0;
  for (const ColumnLimits& c : limits) {
    const float w = c.min + (c.max - c.min) * t;
    sum += static_cast<double>(w);
    // Three columns of 33.333 have rounded sums 33.33, 66.67 and 100, so the widths are 33.33,
    // 33.34 and 33.33.
    const double rounded = std::round(sum * 100.0) / 100.0;
    out.push_back(static_cast<float>(std::round((rounded - rounded_before) * 100.0) / 100.0));
    rounded_before = rounded;
  }
  return out;
}

}  // namespace kova::table_layout
