// Break items and line assembly for the breaking wrap modes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>

#include "text_layout/hyphenation.h"
#include "text_layout/layout.h"
#include "text_layout/segmentation.h"
#include "text_layout/utf8_steps.h"

namespace kova::layout {

namespace {

using kp::BreakItem;

// Above this many items a TotalFit line is still broken, but without hyphenation or punctuation
// trimming.
constexpr size_t kMaxAdjustedItems = 16384;
constexpr uint64_t kMaxHyphenatedLine = 65536;
constexpr size_t kBoundsCacheEntries = 128;
constexpr std::string_view kHangingPunctuation = "，。、；：！？";

// White space for item building: no-break spaces stay inside words.
bool breaking_space(char32_t c) { return c != 0x00A0 && c != 0x202F && is_white_space(c); }

// An empty string answers false, so a break item that covers no text does not count as white
// space.
bool all_chars(std::string_view s, bool (*pred)(char32_t)) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size();) {
    size_t len = 1;
    if (!pred(utf8::decode(s, i, &len))) return false;
    i += len;
  }
  return true;
}

char32_t first_char(std::string_view s) { return s.empty() ? 0 : utf8::decode(s, 0); }

// The empty check matters: find reports an empty string as present in every set.
bool in_string(std::string_view set, std::string_view ch) { return !ch.empty() && set.find(ch) != std::string_view::npos; }


// Joins the items touching a key run, or a code run outside UnicodeBreaks, into one box so that no
// line breaks inside it. Items that only partly overlap are taken whole, so text attached to the
// run stays with it. For a run [10, 20), an empty glue at 14 is swallowed while those at 10 and 20
// remain as breaks. The single forward pass needs both runs and items in text order.
void merge_atomic_runs(const ParagraphLayout& p, WrapMode mode, std::vector<BreakItem>& items) {
  std::vector<const StyledRun*> atomic;
  for (const StyledRun& r : p.runs)
    if (r.style.key || (r.style.code && mode != WrapMode::UnicodeBreaks)) atomic.push_back(&r);
  if (atomic.empty()) return;
  auto overlaps = [](const BreakItem& it, const StyledRun& r) { return it.start < r.end && it.end > r.start; };
  std::vector<BreakItem> out;
  out.reserve(items.size());
  size_t a = 0;
  for (size_t i = 0; i < items.size();) {
    while (a < atomic.size() && atomic[a]->end <= items[i].start) ++a;
    if (a < atomic.size() && overlaps(items[i], *atomic[a])) {
      size_t j = i;
      while (j < items.size() && overlaps(items[j], *atomic[a])) ++j;
      const uint64_t start = items[i].start, end = items[j - 1].end;
      out.push_back(BreakItem::box(start, end, p.x_at(end) - p.x_at(start)));
      i = j;
    } else {
      out.push_back(items[i++]);
    }
  }
  items.swap(out);
}

// Cuts every box wider than the line between its grapheme clusters, each cut a break of no
// width, so that the breaker fills the line to its edge and goes on with the rest.
void split_overwide_boxes(const ParagraphLayout& p, float width, std::vector<BreakItem>& items) {
  // Written as a negation so that a NaN width is turned away too, along with zero, negative and
  // infinite ones.
  if (!(width > 0.0f) || !std::isfinite(width)) return;
  if (std::none_of(items.begin(), items.end(), [&](const BreakItem& it) { return !it.is_glue() && it.width > width; }))
    return;
  const std::string_view text = p.text;
  std::vector<BreakItem> out;
  out.reserve(items.size());
  for (const BreakItem& it : items) {
    if (it.is_glue() || !(it.width > width)) {
      out.push_back(it);
      continue;
    }
    // The bounds count from the start of the box, hence it.start is added below. A box 250 wide
    // with five clusters of 50 becomes five boxes with four empty glues between them, and a line
    // of 100 can then take two clusters. A single cluster wider than the line stays whole.
    std::vector<size_t> bounds = boundaries(text.substr(it.start, it.end - it.start), Segments::Graphemes);
    for (size_t k = 0; k + 1 < bounds.size(); ++k) {
      const uint64_t a = it.start + bounds[k], b = it.start + bounds[k + 1];
      if (k > 0) out.push_back(BreakItem::glue(a, a, 0.0f, 0.0f, 0.0f));
      out.push_back(BreakItem::box(a, b, p.x_at(b) - p.x_at(a)));
    }
  }
  items.swap(out);
}

}  // namespace

// Turns the clusters of [s, e) into boxes and glue for the modes other than UnicodeBreaks.
// Ordinary clusters gather in an open word, which is closed by white space, by a standalone
// cluster or by the end of the range. Standalone clusters, such as CJK characters, get a box each,
// with a slightly elastic empty glue before them where a break is allowed.
std::vector<BreakItem> build_break_items(const ParagraphLayout& p, uint64_t s, uint64_t e) {
  const std::string_view text = p.text;
  const float f = p.font_size;
  std::vector<BreakItem> items;
  std::vector<size_t> bounds = boundaries(text.substr(s, e - s), Segments::Graphemes);
  for (size_t& b : bounds) b += s;
  const size_t clusters = bounds.size() - 1;
  auto cluster = [&](size_t k) { return text.substr(bounds[k], bounds[k + 1] - bounds[k]); };
  auto whitespace = [&](size_t k) { return all_chars(cluster(k), breaking_space); };

  std::optional<std::string_view> prev;  // P
  bool prev_space = false;
  // Start of the word being gathered; empty when none is open. It must be closed before another
  // item is pushed, or the items would fall out of text order.
  std::optional<uint64_t> word;
  auto close_word = [&](uint64_t b) {
    if (word) items.push_back(BreakItem::box(*word, b, p.x_at(b) - p.x_at(*word)));
    word.reset();
  };
  // After white space no glue is added, since the space has already decided whether a break is
  // possible. At font size 16 the glue is 0 wide, stretches by 1.92 and shrinks by 0.64.
  auto cjk_glue = [&](uint64_t b, std::string_view c) {
    if (prev && !prev->empty() && !prev_space && kp::break_allowed_between(*prev, c))
      items.push_back(BreakItem::glue(b, b, 0.0f, 0.12f * f, 0.04f * f));
  };
  for (size_t k = 0; k < clusters;) {
    const uint64_t b = bounds[k];
    const std::string_view c = cluster(k);
    if (whitespace(k)) {
      size_t r = k;
      while (r < clusters && whitespace(r)) ++r;
      close_word(b);
      const std::string_view next = r < clusters ? cluster(r) : std::string_view{};
      const uint64_t end = bounds[r];
      const float w = p.x_at(end) - p.x_at(b);
      const float count = static_cast<float>(r - k);
      // The run keeps its measured width, while its elasticity grows with the number of clusters:
      // at font size 16 one space stretches by 2.24 and shrinks by about 1.49, two by twice that.
      // Where no break is allowed the run becomes a rigid box.
      if (kp::break_allowed_between(prev ? *prev : std::string_view{}, next))
        items.push_back(BreakItem::glue(b, end, w, 0.14f * f * count, 0.28f * f / 3.0f * count));
      else
        items.push_back(BreakItem::box(b, end, w));
      prev = text.substr(b, end - b);
      prev_space = true;
      k = r;
      continue;
    }
    bool standalone;
    const bool non_ascii = std::any_of(c.begin(), c.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
    if (non_ascii) {
      standalone = kp::is_cjk_char(first_char(c));
    } else if (in_string(kp::kClosingPunctuation, c) || in_string(kp::kOpeningPunctuation, c)) {
      // An ASCII mark stands alone only directly beside a CJK character; between Latin letters it
      // stays part of the word. After white space prev holds the space run, so a CJK character
      // before the space does not count.
      const bool prev_cjk = prev && !prev->empty() && kp::is_cjk_char(first_char(*prev));
      const bool next_cjk = k + 1 < clusters && kp::is_cjk_char(first_char(cluster(k + 1)));
      standalone = prev_cjk || next_cjk;
    } else {
      standalone = false;
    }
    if (standalone) {
      close_word(b);
      cjk_glue(b, c);
      items.push_back(BreakItem::box(b, bounds[k + 1], p.x_at(bounds[k + 1]) - p.x_at(b)));
    } else if (!word) {
      // Only the start of a word may get a glue before it; later clusters extend the open word
      // without adding an item.
      word = b;
      cjk_glue(b, c);
    }
    prev = c;
    prev_space = false;
    ++k;
  }
  close_word(e);
  return items;
}

// Makes a box of the text up to each line break opportunity and a glue of the spaces and tabs
// before it. "ab cd" gives box [0, 2), glue [2, 3) and box [3, 5). An opportunity without a space,
// as after a hyphen, gets an empty glue. The glue has no stretch or shrink, so spaces keep their
// width.
std::vector<BreakItem> build_unicode_break_items(const ParagraphLayout& p, uint64_t s, uint64_t e) {
  const std::string_view text = p.text;
  std::vector<BreakItem> items;
  std::vector<size_t> opportunities = boundaries(text.substr(s, e - s), Segments::Lines);
  uint64_t a = s;
  for (size_t k = 1; k < opportunities.size(); ++k) {
    const uint64_t o = s + opportunities[k];
    uint64_t t = o;
    while (t > a && (text[t - 1] == ' ' || text[t - 1] == '\t')) --t;
    if (a < t) items.push_back(BreakItem::box(a, t, p.x_at(t) - p.x_at(a)));
    // The end of the range needs no break of its own, but spaces there still get an item so that
    // their text is not lost.
    if (!(o == e && t == o)) items.push_back(BreakItem::glue(t, o, p.x_at(o) - p.x_at(t), 0.0f, 0.0f));
    a = o;
  }
  return items;
}

// Turns the breaker's spans, half-open ranges of item indices, into lines of the paragraph. The
// items must be the same list the breaker saw, and hyphens must be sorted by offset for the binary
// search.
void lines_from_spans(ParagraphLayout& p, const std::vector<BreakItem>& items,
                      const std::vector<kp::PunctuationAdjust>& adjusts, const std::vector<HyphenGlyph>& hyphens,
                      const std::vector<kp::LineSpan>& spans) {
  const std::string_view text = p.text;
  for (const kp::LineSpan& span : spans) {
    if (span.start >= span.end) {
      const uint64_t at = span.start < items.size() ? items[span.start].start : text.size();
      p.lines.push_back({{}, std::nullopt, at, at, p.x_at(at), 0, 0});
      continue;
    }
    LayoutLine line;
    line.start = items[span.start].start;
    line.end = items[span.end - 1].end;
    float t = 0;
    for (size_t k = span.start; k < span.end; ++k) {
      if (!items[k].is_glue()) continue;
      // t is the running total, because text after a glue moves by all the adjustments before it.
      // With ratio 0.5 and two glues that stretch by 4, the shifts are 2 and 4; a negative ratio
      // uses shrink and moves text left.
      t += span.ratio * (span.ratio >= 0 ? items[k].stretch : items[k].shrink);
      if (t != 0) line.shifts.push_back({items[k].end, t});
    }
    // adjusts is empty when no mark needed trimming, so a missing entry means no adjustment.
    const auto adjust = [&](size_t i) { return i < adjusts.size() ? adjusts[i] : kp::PunctuationAdjust{}; };
    line.x_start = p.x_at(line.start) + adjust(span.start).start_trim;
    line.end_trim = adjust(span.end - 1).end_trim;
    line.end_hang = adjust(span.end - 1).end_hang;
    line.ratio = span.ratio;
    // A hyphen is shown only if the line ends exactly at its offset and more items follow; the
    // last line of a hard line gets none.
    if (span.end < items.size()) {
      auto hy = std::lower_bound(hyphens.begin(), hyphens.end(), line.end,
                                 [](const HyphenGlyph& g, uint64_t o) { return g.offset < o; });
      if (hy != hyphens.end() && hy->offset == line.end) line.hyphen = *hy;
    }
    p.lines.push_back(std::move(line));
  }
}

// Breaks the hard line [s, e) and appends its lines to the paragraph. The order of steps matters:
// trailing spaces are fixed and atomic runs merged first, overwide boxes are cut next, and
// hyphenation splits what is left. Adjustments and hyphen points refer to items by index, so they
// come after the last change to the list.
void break_hard_line(BreakContext& ctx, uint64_t s, uint64_t e, float width) {
  ParagraphLayout& p = ctx.paragraph;
  const std::string_view text = p.text;
  const WrapMode mode = ctx.wrap_mode;
  if (mode == WrapMode::Literal || mode == WrapMode::LiteralWrap) {
    std::fprintf(stderr, "internal error: entered unreachable code: literal lines are handled before paragraph line breaking\n");
    std::abort();
  }
  std::vector<BreakItem> items =
      mode == WrapMode::UnicodeBreaks ? build_unicode_break_items(p, s, e) : build_break_items(p, s, e);

  // Spaces at the end of a hard line stay on its last line.
  auto any_space = [](char32_t c) { return is_white_space(c); };
  // Walks back from the end and makes the white space rigid, so that it offers no break and takes
  // no part in justification. The first item with other text, or with none, ends the walk.
  for (size_t i = items.size(); i-- > 0;) {
    const std::string_view t = text.substr(items[i].start, items[i].end - items[i].start);
    if (!all_chars(t, +any_space)) break;
    items[i].kind = BreakItem::Kind::Box;
    items[i].stretch = items[i].shrink = 0;
  }

  merge_atomic_runs(p, mode, items);
  // Comes after merging, so a code or key run wider than the line can still be cut.
  if (ctx.break_overwide_runs) split_overwide_boxes(p, width, items);

  if (mode == WrapMode::UnicodeBreaks) {
    // Boxes without glue between them cannot be separated, so their widths add up: 30 and 20 count
    // as 50. The paragraph keeps the largest sum over its hard lines. Inline boxes of kind Text
    // are left out of the width, and boxes cut above count by their clusters.
    float sum = 0;
    for (const BreakItem& it : items) {
      if (it.is_glue()) {
        sum = 0;
        continue;
      }
      float w = it.width;
      for (const InlineBox& box : p.boxes)
        if (box.kind == InlineBoxKind::Text && box.offset >= it.start && box.offset < it.end) w -= box.width;
      sum += std::max(0.0f, w);
      p.min_content_width = std::max(p.min_content_width, sum);
    }
  }

  std::vector<HyphenGlyph> hyphens;
  if (mode == WrapMode::TotalFit && items.size() <= kMaxAdjustedItems && ctx.font_role == FontRole::Ui &&
      e - s <= kMaxHyphenatedLine) {
    hyphenation::HyphenShapeCache shapes;
    hyphenation::SplitContext split{hyphens, s, text, p.glyphs, p.runs, p.font_size, TextStyle{}, shapes,
                                    ctx.font_role, ctx.text_system};
    hyphenation::split_words(text.substr(s, e - s), split);
    if (!hyphens.empty()) {
      std::vector<BreakItem> cut;
      cut.reserve(items.size() + hyphens.size());
      size_t h = 0;
      for (const BreakItem& it : items) {
        if (it.is_glue()) {
          cut.push_back(it);
          continue;
        }
        while (h < hyphens.size() && hyphens[h].offset <= it.start) ++h;
        uint64_t from = it.start;
        // Cuts the box at each hyphen offset strictly inside it: [10, 20) with hyphens at 13 and
        // 16 becomes [10, 13), [13, 16) and [16, 20). The pieces have no glue between them; the
        // points built below mark these breaks for the breaker. h only moves forward, which relies
        // on both lists being in text order.
        while (h < hyphens.size() && hyphens[h].offset < it.end) {
          const uint64_t o = hyphens[h++].offset;
          cut.push_back(BreakItem::box(from, o, p.x_at(o) - p.x_at(from)));
          from = o;
        }
        // A box that was not cut keeps the width it had instead of being measured again.
        cut.push_back(BreakItem::box(from, it.end, from == it.start ? it.width : p.x_at(it.end) - p.x_at(from)));
      }
      items.swap(cut);
    }
  }

  std::vector<kp::PunctuationAdjust> adjusts;
  if (mode == WrapMode::TotalFit && items.size() <= kMaxAdjustedItems) {
    struct Bounds {
      bool usable;
      float left, right;
    };
    // Bounds depend only on font, size and character, so repeated marks share one lookup. Failed
    // lookups are stored as unusable and are not tried again.
    std::map<std::tuple<FontId, float, char32_t>, Bounds> cache;
    for (size_t i = 0; i < items.size(); ++i) {
      const BreakItem& it = items[i];
      if (it.is_glue() || it.end <= it.start) continue;
      size_t len = 1;
      const char32_t c = utf8::decode(text, it.start, &len);
      // Only a box holding exactly one character is adjusted; a mark inside a longer word box is
      // left as it is.
      if (it.start + len != it.end) continue;
      const std::string_view ch = text.substr(it.start, len);
      const bool opener = in_string(kp::kOpeningPunctuation, ch);
      const bool closer = in_string(kp::kClosingPunctuation, ch);
      if (!opener && !closer) continue;
      if (const StyledRun* r = run_at(p.runs, it.start); r && (r->style.code || r->style.key)) continue;
      const size_t g = p.glyph_at_or_after(it.start);
      // The glyph must start at this very character and be visible; otherwise its bounds would not
      // describe the mark in the box.
      if (g >= p.glyphs.size() || p.glyphs[g].offset != it.start || p.glyphs[g].hidden) continue;
      const PlacedGlyph& glyph = p.glyphs[g];
      const auto key = std::make_tuple(glyph.font_id, glyph.font_size, c);
      auto found = cache.find(key);
      if (found == cache.end()) {
        // Once the cache is full, marks already in it are still adjusted and new ones are left
        // unadjusted.
        if (cache.size() > kBoundsCacheEntries - 1) continue;
        Bounds b{false, 0, 0};
        if (std::optional<GlyphBox> box = ctx.text_system.glyph_bounds(glyph.font_id, glyph.font_size, c)) {
          b.left = box->x;
          b.right = box->x + box->width;
          b.usable = std::isfinite(b.left) && std::isfinite(b.right);
        }
        found = cache.emplace(key, b).first;
      }
      if (!found->second.usable) continue;
      // Each adjustment is limited to half the font size. For a hanging closer of size 16 and
      // width 16 whose ink ends at 6, the blank part is 10, so end_trim is 8 and end_hang is
      // min(8, 16 - 8) = 8.
      const float h = 0.5f * glyph.font_size;
      const float wd = it.width;
      const float l = found->second.left, r = found->second.right;
      kp::PunctuationAdjust adj;
      adj.start_trim = opener ? std::min({h, std::max(l, 0.0f), std::max(wd, 0.0f)}) : 0.0f;
      adj.end_trim = closer ? std::min({h, std::max(wd - r, 0.0f), std::max(wd, 0.0f)}) : 0.0f;
      adj.end_hang = in_string(kHangingPunctuation, ch) ? std::min(h, std::max(wd - adj.end_trim, 0.0f)) : 0.0f;
      if (adj.start_trim > 0 || adj.end_trim > 0 || adj.end_hang > 0) {
        // Sized on first use to match items index by index; it stays empty when nothing is
        // adjusted.
        if (adjusts.empty()) adjusts.resize(items.size());
        adjusts[i] = adj;
      }
    }
  }

  std::vector<kp::HyphenPoint> points;
  if (!hyphens.empty()) {
    size_t h = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].is_glue()) continue;
      while (h < hyphens.size() && hyphens[h].offset < items[i].end) ++h;
      // The point names the item after the box that ends at the hyphen, the index at which a line
      // broken there would end, together with the width the hyphen adds.
      if (h < hyphens.size() && hyphens[h].offset == items[i].end && items[i].start < items[i].end)
        points.push_back({i + 1, hyphens[h].width});
    }
  }

  // An empty hard line still produces one line of zero length at s, so it keeps its place in the
  // paragraph.
  if (items.empty()) {
    p.lines.push_back({{}, std::nullopt, s, s, p.x_at(s), 0, 0});
    return;
  }
  const std::vector<kp::LineSpan> spans = mode == WrapMode::TotalFit
                                              ? kp::break_lines(items, width, adjusts, points)
                                              : kp::break_lines_greedy(items, width, {}, {});

  lines_from_spans(p, items, adjusts, hyphens, spans);
}

}  // namespace kova::layout
