/*
 * Turns a list of boxes and glue into line spans in one of two ways: a search that minimises
 * summed demerits over chains of breaks, or a forward pass that takes the last candidate that
 * fits. Both share the candidate list, the prefix sums and the punctuation adjustments, so a
 * line's natural width is a difference of two sums plus small corrections. The search appends
 * nodes to one arena, linked by index, and walks back from the cheapest end node to list the
 * lines. Reaching a limit or running out of feasible chains drops the search and hands the whole
 * paragraph to the forward pass.
 */
#include "text_layout/kp.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kova::kp {

namespace {

using Items = std::vector<BreakItem>;
using Adjusts = std::vector<PunctuationAdjust>;

struct Candidate {
  // Index one past the line's last item; the item count stands for the paragraph end.
  size_t position;
  float hyphen;  // width of the hyphen drawn at this break, 0 for an ordinary break
};

// Breaks in scan order: glue after a box, else a hyphen point, then the paragraph end.
std::vector<Candidate> candidates(const Items& items, const std::vector<HyphenPoint>& hyphens) {
  std::vector<Candidate> out;
  const size_t n = items.size();
  size_t cursor = 0;
  // Starts at 1, since a break before item 0 would leave an empty line. The cursor only moves
  // forward, so hyphen points must come sorted by item.
  for (size_t j = 1; j < n; ++j) {
    while (cursor < hyphens.size() && hyphens[cursor].item < j) ++cursor;
    // Only the first glue of a row is a break: box, glue, glue, box gives candidates 1 and 4.
    if (items[j].is_glue() && !items[j - 1].is_glue()) {
      out.push_back({j, 0.0f});
    } else if (cursor < hyphens.size() && hyphens[cursor].item == j) {
      const float w = hyphens[cursor].width;
      out.push_back({j, w > 0.0f ? w : 0.0f});
    }
  }
  out.push_back({n, 0.0f});
  return out;
}

float start_trim(const Adjusts& adj, size_t i) { return i < adj.size() ? adj[i].start_trim : 0.0f; }
float end_adjust(const Adjusts& adj, size_t j) {
  // The adjustment of the line's last item, j - 1.
  if (j == 0 || j - 1 >= adj.size()) return 0.0f;
  // The hang is subtracted like the trim, so the hanging part does not count against the width.
  return adj[j - 1].end_trim + adj[j - 1].end_hang;
}

std::vector<float> prefix_widths(const Items& items) {
  // Widths 5, 3, 4 give 0, 5, 8, 12, and items 1 and 2 together measure 12 - 5 = 7.
  std::vector<float> w(items.size() + 1, 0.0f);
  for (size_t k = 0; k < items.size(); ++k) w[k + 1] = w[k] + items[k].width;
  return w;
}

float largest_end_adjust(const Adjusts& adj) {
  // Starts at zero, so the result is an upper bound that never makes the stopping tests stricter.
  float e = 0.0f;
  for (const PunctuationAdjust& a : adj) {
    const float v = a.end_trim + a.end_hang;
    if (v > e) e = v;
  }
  return e;
}

size_t skip_glue(const Items& items, size_t i) {
  while (i < items.size() && items[i].is_glue()) ++i;
  return i;
}

// Rust-style total order on floats: -NaN < -inf < ... < +inf < +NaN.
bool total_less(float a, float b) {
  int32_t x, y;
  std::memcpy(&x, &a, 4);
  std::memcpy(&y, &b, 4);
  // For a negative value the shift yields 0x7FFFFFFF, which flips all bits but the sign, so a
  // larger magnitude compares as smaller. Positive values are left as they are.
  x ^= static_cast<int32_t>(static_cast<uint32_t>(x >> 31) >> 1);
  y ^= static_cast<int32_t>(static_cast<uint32_t>(y >> 31) >> 1);
  return x < y;
}

struct Node {
  int64_t previous;  // -1 for the start node
  size_t position;
  // Demerits summed over the whole chain from the start node, not of this line alone.
  float total;
  float ratio;
  bool hyphenated;
  uint8_t fitness;
};

}  // namespace

float line_demerits(float ratio) {
  const float a = std::fabs(ratio);
  // Ratio 0 costs 10 squared = 100, ratio 1 costs 110 squared = 12100, so one loose line outweighs
  // many good ones.
  const float b = 100.0f * (a * a * a) + kLinePenalty;
  return b * b;
}

std::vector<LineSpan> break_lines_greedy(const Items& items, float width, const Adjusts& adj,
                                         const std::vector<HyphenPoint>& hyphens) {
  const size_t n = items.size();
  float effective;
  if (std::isfinite(width)) effective = width > 0.0f ? width : 0.0f;
  else effective = std::numeric_limits<float>::max();
  const std::vector<float> w = prefix_widths(items);
  const float e = largest_end_adjust(adj);
  const std::vector<Candidate> cands = candidates(items, hyphens);

  std::vector<LineSpan> lines;
  size_t s = 0;
  size_t next = 0;  // first candidate not yet consumed
  while (s < n) {
    while (next < cands.size() && cands[next].position <= s) ++next;
    if (next == cands.size()) break;  // cannot happen: the paragraph end is after s
    // Stays the choice when nothing fits, so an overwide item still gets a line and the loop moves
    // on.
    size_t chosen = next;
    bool fitted = false;
    for (size_t k = next; k < cands.size(); ++k) {
      const size_t c = cands[k].position;
      const float natural = w[c] - w[s] + cands[k].hyphen - start_trim(adj, s) - end_adjust(adj, c);
      // A later fit replaces an earlier one. A miss does not end the scan, because the next
      // candidate may have no hyphen or a larger end adjustment.
      if (natural <= effective + kTolerance) {
        chosen = k;
        fitted = true;
      }
      if (w[c] - w[s] > effective + e + start_trim(adj, s)) break;
    }
    (void)fitted;
    const size_t end = cands[chosen].position;
    lines.push_back({s, end, 0.0f});
    next = chosen + 1;
    // Glue at the break belongs to neither line; trailing glue takes s to n and ends the loop.
    s = skip_glue(items, end);
  }
  if (lines.empty()) lines.push_back({0, n, 0.0f});
  return lines;
}

std::vector<LineSpan> break_lines(const Items& items, float width, const Adjusts& adj,
                                  const std::vector<HyphenPoint>& hyphens) {
  const size_t n = items.size();
  if (n > kMaxTotalFitItems || !std::isfinite(width) || !(width > 0.0f))
    return break_lines_greedy(items, width, adj, hyphens);

  const std::vector<float> w = prefix_widths(items);
  std::vector<float> y(n + 1, 0.0f), z(n + 1, 0.0f);
  for (size_t k = 0; k < n; ++k) {
    const bool glue = items[k].is_glue();
    y[k + 1] = y[k] + (glue ? items[k].stretch : 0.0f);
    z[k + 1] = z[k] + (glue ? items[k].shrink : 0.0f);
  }
  // m[k] is the smallest fully shrunk right edge at position k or later, filled from the end. The
  // search uses it to tell when an active node can no longer reach any break.
  std::vector<float> m(n + 1, std::numeric_limits<float>::infinity());
  for (size_t k = n + 1; k-- > 0;) {
    float v = k < n ? m[k + 1] : std::numeric_limits<float>::infinity();
    const float here = w[k] - z[k];
    if (!std::isnan(here) && here < v) v = here;
    m[k] = v;
  }
  const float e = largest_end_adjust(adj);

  // The start node has fitness 1, so only a first line of class 3 pays for a jump.
  std::vector<Node> arena{{-1, 0, 0.0f, 0.0f, false, 1}};
  std::vector<size_t> active{0};
  std::vector<size_t> kept;  // the next active list; swapped in, so neither allocates again
  size_t evaluations = 0;

  for (const Candidate& cand : candidates(items, hyphens)) {
    const size_t j = cand.position;
    const float hyphen = cand.hyphen;
    // One winner is kept per fitness class, because the jump demerits of the next line depend on
    // the class and the cheapest node now may lose later.
    struct Best {
      bool set = false;
      size_t node = 0;
      float total = 0;
      float ratio = 0;
    } best[4];

    for (size_t a : active) {
      if (++evaluations > kEvaluationBudget) return break_lines_greedy(items, width, adj, hyphens);
      // The reference is valid because the arena does not grow until this loop is done.
      const Node& from = arena[a];
      const size_t t = skip_glue(items, from.position);
      if (t >= j) continue;
      const float natural = w[j] - w[t] + hyphen - start_trim(adj, t) - end_adjust(adj, j);
      const float p = width - natural;
      float r;
      if (std::fabs(p) <= kTolerance) {
        r = 0.0f;
      } else if (p >= 0.0f && j == n) {
        r = 0.0f;  // the last line is never stretched
      } else if (p > 0.0f) {
        const float stretch = y[j] - y[t];
        // Without stretchable glue a short line cannot be filled, so this pair is not feasible.
        if (!(stretch > 0.0f)) continue;
        r = p / stretch;
      } else {
        const float shrink = z[j] - z[t];
        if (!(shrink > 0.0f)) continue;
        // p is negative here: width 75, natural 80 and shrink 10 give -0.5.
        r = p / shrink;
      }
      // Written as a negated range so that a NaN ratio is rejected too.
      if (!(kMaxShrinkRatio <= r && r <= kMaxStretchRatio)) continue;
      float d = line_demerits(r);
      if (hyphen > 0.0f) {
        d += kHyphenDemerits;
        if (from.hyphenated) d += kDoubleHyphenDemerits;
      }
      if (j == n && from.hyphenated) d += kFinalHyphenDemerits;
      const uint8_t fitness = r < -0.5f ? 0 : r <= 0.5f ? 1 : r <= 1.0f ? 2 : 3;
      if (std::abs(static_cast<int>(fitness) - static_cast<int>(from.fitness)) > 1) d += kFitnessJumpDemerits;
      const float total = from.total + d;
      Best& b = best[fitness];
      // Replaces on a strictly smaller total only, so the earlier node wins a tie.
      if (!b.set || b.total > total) b = {true, a, total, r};
    }

    kept.clear();
    for (size_t a : active) {
      const size_t t = skip_glue(items, arena[a].position);
      // Drops a node once even the narrowest later edge, helped by its start trim and the largest
      // end adjustment, is too wide. A node with only glue up to j stays, as it has had no line to
      // try yet.
      if (t >= j || width + kTolerance >= m[j] - (w[t] - z[t]) - start_trim(adj, t) - e) kept.push_back(a);
    }
    active.swap(kept);

    for (uint8_t c = 0; c < 4; ++c) {
      if (!best[c].set) continue;
      if (arena.size() > kMaxNodes - 1) return break_lines_greedy(items, width, adj, hyphens);
      // New nodes join after the pruning and are first tried at the next candidate.
      arena.push_back({static_cast<int64_t>(best[c].node), j, best[c].total, best[c].ratio, hyphen > 0.0f, c});
      active.push_back(arena.size() - 1);
    }
    if (active.empty()) return break_lines_greedy(items, width, adj, hyphens);
  }

  int64_t last = -1;
  for (size_t i = 0; i < arena.size(); ++i) {
    if (arena[i].position != n) continue;
    // Several fitness classes may reach the end; the total order gives a definite winner even
    // among NaN totals.
    if (last < 0 || total_less(arena[i].total, arena[static_cast<size_t>(last)].total)) last = static_cast<int64_t>(i);
  }
  if (last < 0) return break_lines_greedy(items, width, adj, hyphens);

  std::vector<LineSpan> lines;
  // Runs from the last line to the first and stops at the start node, which stands for no line;
  // the return reverses the list.
  for (int64_t i = last; arena[static_cast<size_t>(i)].previous >= 0; i = arena[static_cast<size_t>(i)].previous) {
    const Node& node = arena[static_cast<size_t>(i)];
    const Node& prev = arena[static_cast<size_t>(node.previous)];
    lines.push_back({skip_glue(items, prev.position), node.position, node.ratio});
  }
  return {lines.rbegin(), lines.rend()};
}

bool is_cjk_char(char32_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FA1F) ||
         c == 0x201C || c == 0x201D || c == 0x2018 || c == 0x2019 || c == 0xFFFC;
}

bool break_allowed_between(std::string_view before, std::string_view after) {
  // The whole text is looked up in the list, so "(" matches but "a(" does not.
  if (!before.empty() && kOpeningPunctuation.find(before) != std::string_view::npos) return false;
  if (!after.empty() && kClosingPunctuation.find(after) != std::string_view::npos) return false;
  if ((before == "—" && after == "—") || (before == "…" && after == "…")) return false;
  // A no-break space, narrow no-break space or word joiner anywhere in either text forbids the
  // break.
  for (std::string_view glue : {"\u00A0", "\u202F", "\u2060"}) {
    if (before.find(glue) != std::string_view::npos || after.find(glue) != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace kova::kp
