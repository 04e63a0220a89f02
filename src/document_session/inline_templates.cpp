/*
 * Keeps the byte positions of inline templates correct while the text around them changes. Each
 * edit goes through retain_outside, which drops the templates it damages and shifts the rest; the
 * list and tree variants only choose the order in which edits are fed to it. The remaining
 * functions order a list, check its nesting and reduce it to its outermost spans.
 */
#include "document_session/inline_templates.h"

#include <algorithm>

namespace kova::inline_templates {

namespace {

struct Row {
  InlineFormat format;
  Delimiters markdown;
  Delimiters html;
};

// Underline and Highlight use the same tags in both columns, so the html flag makes no difference
// for them.
constexpr Row kRows[] = {
    {InlineFormat::Strong, {"**", "**"}, {"<strong>", "</strong>"}},
    {InlineFormat::Emphasis, {"*", "*"}, {"<em>", "</em>"}},
    {InlineFormat::Code, {"`", "`"}, {"<code>", "</code>"}},
    {InlineFormat::Strike, {"~~", "~~"}, {"<s>", "</s>"}},
    {InlineFormat::Underline, {"<u>", "</u>"}, {"<u>", "</u>"}},
    {InlineFormat::Highlight, {"<mark>", "</mark>"}, {"<mark>", "</mark>"}},
    {InlineFormat::Superscript, {"^", "^"}, {"<sup>", "</sup>"}},
    {InlineFormat::Subscript, {"~", "~"}, {"<sub>", "</sub>"}},
};

// Shifted position, or none on overflow.
std::optional<uint64_t> shift(uint64_t x, bool is_start, uint64_t s, uint64_t e, uint64_t n) {
  // An insertion exactly at x pushes a start but not an end. Inserting 3 bytes at 5 moves a start
  // at 5 to 8 and leaves an end at 5 in place.
  const bool before = is_start ? x < s : x <= s;
  if (before) return x;
  // Inside the replaced range, an end falls back to s and a start moves past the inserted bytes.
  if (x < e) {
    if (!is_start) return s;
    if (s > UINT64_MAX - n) return std::nullopt;
    return s + n;
  }
  const uint64_t kept = x - (e - s);
  if (kept > UINT64_MAX - n) return std::nullopt;
  return kept + n;
}

}  // namespace

std::optional<Delimiters> delimiters(InlineFormat format, bool html) {
  for (const Row& r : kRows) {
    if (r.format == format) return html ? r.html : r.markdown;
  }
  return std::nullopt;
}

bool well_formed(const InlineTemplate& t) {
  auto d = delimiters(t.format, t.html);
  if (!d) return false;
  // Each >= comes before its subtraction because the values are unsigned and would wrap. An empty
  // Strong template in Markdown at 10 has the positions 10, 12, 12 and 14.
  return t.open_end_byte >= t.from_byte && t.open_end_byte - t.from_byte == d->open.size() &&
         t.to_byte >= t.close_start_byte && t.to_byte - t.close_start_byte == d->close.size() &&
         t.open_end_byte <= t.close_start_byte;
}

void retain_outside(std::vector<InlineTemplate>& templates, uint64_t s, uint64_t e, uint64_t n, bool allow_inside) {
  if (s == e && n == 0) return;
  // The predicate also shifts the templates it keeps. It is applied exactly once per element, so
  // none moves twice.
  std::erase_if(templates, [&](InlineTemplate& t) {
    const uint64_t f = t.from_byte, oe = t.open_end_byte, cs = t.close_start_byte, to = t.to_byte;
    if (e > s) {
      if ((s < oe && f < e) || (s < to && cs < e) || (!allow_inside && f < e && s < to)) return true;
    } else {
      // Strict comparisons let an insertion at a delimiter's edge pass. With allow_inside, typing
      // 3 bytes at 12 turns 10, 12, 12, 14 into 10, 12, 15, 17.
      if ((f < s && s < oe) || (cs < s && s < to) || (!allow_inside && f < s && s < to)) return true;
    }
    auto nf = shift(f, true, s, e, n);
    auto noe = shift(oe, false, s, e, n);
    auto ncs = shift(cs, true, s, e, n);
    auto nto = shift(to, false, s, e, n);
    if (!nf || !noe || !ncs || !nto) return true;
    t.from_byte = *nf;
    t.open_end_byte = *noe;
    t.close_start_byte = *ncs;
    t.to_byte = *nto;
    return !well_formed(t);
  });
}

void retain_outside_all(std::vector<InlineTemplate>& templates, const std::vector<records::SourceEdit>& edits,
                        bool allow_inside) {
  for (auto it = edits.rbegin(); it != edits.rend(); ++it) {
    retain_outside(templates, it->from_byte, it->to_byte, it->inserted_text.size(), allow_inside);
  }
}

std::vector<InlineTemplate> move_across_edits(std::vector<InlineTemplate> templates,
                                              const std::vector<TreeEdit>& edits, bool allow_inside) {
  // Runs forwards, unlike retain_outside_all, because each tree edit's positions refer to the text
  // left by the edit before it.
  for (const TreeEdit& e : edits) {
    uint64_t n = 0;
    for (const auto& p : e.pieces) n += p.source.length;
    retain_outside(templates, e.from, e.to, n, allow_inside);
  }
  return templates;
}

void sort_dedup(std::vector<InlineTemplate>& templates) {
  std::stable_sort(templates.begin(), templates.end(), [](const InlineTemplate& a, const InlineTemplate& b) {
    if (a.from_byte != b.from_byte) return a.from_byte < b.from_byte;
    // At equal starts the longer template comes first, so an enclosing one precedes what it
    // encloses; outer_spans depends on this.
    return a.to_byte > b.to_byte;
  });
  templates.erase(std::unique(templates.begin(), templates.end()), templates.end());
}

bool valid_list(const std::vector<InlineTemplate>& ts) {
  std::vector<std::pair<uint64_t, uint64_t>> delims;
  for (size_t i = 0; i < ts.size(); ++i) {
    if (!well_formed(ts[i])) return false;
    if (i > 0) {
      const auto& p = ts[i - 1];
      if (p.from_byte > ts[i].from_byte) return false;
      if (p.from_byte == ts[i].from_byte) return false;  // one template per start
    }
    delims.emplace_back(ts[i].from_byte, ts[i].open_end_byte);
    delims.emplace_back(ts[i].close_start_byte, ts[i].to_byte);
  }
  std::sort(delims.begin(), delims.end());
  for (size_t i = 1; i < delims.size(); ++i) {
    // Delimiters may touch but not overlap.
    if (delims[i].first < delims[i - 1].second) return false;
  }
  for (const auto& t : ts) {
    uint64_t pos = t.open_end_byte;
    // Walks the content from one nested template to the next; any byte not covered by a template
    // fails the lookup. A Strong of 0, 2, 4, 6 around an Emphasis of 2, 3, 3, 4 steps from 2 to 4
    // and passes.
    while (pos < t.close_start_byte) {
      auto it = std::lower_bound(ts.begin(), ts.end(), pos,
                                 [](const InlineTemplate& x, uint64_t v) { return x.from_byte < v; });
      if (it == ts.end() || it->from_byte != pos || it->to_byte > t.close_start_byte || &*it == &t) return false;
      pos = it->to_byte;
    }
    if (pos != t.close_start_byte) return false;
  }
  return true;
}

std::vector<std::pair<uint64_t, uint64_t>> outer_spans(std::vector<InlineTemplate> templates) {
  sort_dedup(templates);
  std::vector<std::pair<uint64_t, uint64_t>> out;
  for (const auto& t : templates) {
    // A span ending within the last one kept is nested in it: 0 to 6 followed by 2 to 4 yields
    // only 0 to 6.
    if (!out.empty() && t.to_byte <= out.back().second) continue;
    out.emplace_back(t.from_byte, t.to_byte);
  }
  return out;
}

}  // namespace kova::inline_templates
