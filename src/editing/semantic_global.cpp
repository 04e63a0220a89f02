/*
 * Walks the document range window by window and collects the replacements that turn its Markdown
 * into the text it shows. One Flattener is carried through all the windows: each pass appends
 * decoded-text patches and the format spans the selection meets, both charged to a single running
 * weight. Only after the last window does the finishing step widen the range, work out the closing
 * and reopening markers and drop the markers inside the selection. The first refusal ends the run
 * with its error and no partial result.
 */
#include "editing/semantic_global.h"

#include <algorithm>
#include <limits>

#include "editing/convert_to_block.h"
#include "editing/inline_commands.h"
#include "kova_mark/parse.h"

namespace kova::semantic_global {
namespace {

namespace md = markdown_parser;
using toolbar_global::kReplacementCount;
using toolbar_global::kReplacementWeight;
using toolbar_global::kSelectionBudget;

// Clamps at the maximum instead of wrapping, so an overflowing sum still fails the budget
// comparisons.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// Only A to Z are folded; other bytes must match exactly. The size test comes first because
// std::equal reads b for the whole length of a.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return low(x) == low(y);
         });
}

// The selection's own line endings: CR LF text keeps CR LF, bare line feeds become CR LF.
std::string in_line_endings(std::string_view text, std::string_view eol) {
  if (eol != "\r\n") return std::string(text);
  std::string folded, out;
  // Dropping the CR of each existing pair first keeps the next loop from doubling it: "a\r\nb\n"
  // becomes "a\nb\n", then "a\r\nb\r\n". A CR with no line feed after it stays.
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) folded += text[i];
  for (char c : folded) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// State kept across windows. start and end are document offsets, half-open, while nodes, events
// and spans arrive window-local and need the window's base added before they are compared with
// them.
struct Flattener {
  uint64_t start, end;
  SemanticFlattening out;
  uint64_t weight = 0;
  std::vector<FormatBoundary> boundaries;

  // Decoded text over its source [from, ...) (window-local), the differing pieces patched.
  EditStatus map_text(const parse::ParsedWindow& w, std::string_view shown, uint64_t from, uint64_t to) {
    const std::string_view text = *w.text;
    const uint64_t base = w.identity.window_start;
    for (const auto& seg : inline_commands::crlf_offset_map(shown, text.substr(from, to - from), base + from)) {
      // Exact pieces already read as shown and need no patch. Touching the selection at an edge is
      // not overlap.
      if (!(seg.source_start < end && start < seg.source_end) || seg.exact) continue;
      // A decoded piece has no inner positions to cut at: with "&amp;" at 10 to 15, a selection
      // starting at 12 is refused.
      if (seg.source_start < start || seg.source_end > end) return EditWindowError::context(kCutEscape);
      const std::string_view eol = commands::line_ending_near(text, seg.source_start - base);
      std::string piece =
          in_line_endings(shown.substr(seg.normalized_start, seg.normalized_end - seg.normalized_start), eol);
      const std::string_view source = text.substr(seg.source_start - base, seg.source_end - seg.source_start);
      // Compared after the line endings are restored, so a piece that differed only by CR LF costs
      // no budget.
      if (piece == source) continue;
      if (auto r = push_patch(out.replacements, weight, {std::move(piece), seg.source_start, seg.source_end}); !r)
        return r;
    }
    return {};
  }

  EditStatus window(const parse::ParsedWindow& w) {
    const std::string_view text = *w.text;
    const uint64_t base = w.identity.window_start;
    const uint64_t ws = base, we = base + text.size();
    if (!w.container_prefix.empty()) return EditWindowError::context(kContainer);
    // The selection clamped to this window, in local offsets: for a window of 500 bytes at 1000,
    // the selection 1200 to 1800 gives 200 to 500.
    const uint64_t ls = std::max(start, ws) - ws, le = std::min(end, we) - ws;
    static constexpr std::string_view kClosed[] = {"list",  "item",  "html",    "code",    "quote",
                                                   "table", "image", "heading", "footnote"};
    for (const WindowNode& n : w.nodes) {
      // Any overlap with one of these structures refuses the whole selection, even if it is
      // covered completely.
      if (n.start < le && ls < n.end && std::find(std::begin(kClosed), std::end(kClosed), n.kind) != std::end(kClosed))
        return EditWindowError::context(kContainer);
    }
    const std::vector<semantic_selection::ToBlockSpan> spans = semantic_selection::to_block_spans(w);
    // 2. Events.
    for (const WindowEvent& ev : w.events) {
      const uint64_t es = base + ev.start, ee = base + ev.end;
      if (!(es < end && start < ee)) continue;
      switch (ev.kind) {
        case md::EventKind::text:
          if (auto r = map_text(w, ev.text, ev.start, ev.end); !r) return r;
          break;
        case md::EventKind::code: {
          // The event covers the delimiters too, so the span with the same outer edges supplies
          // the content range. The delimiters themselves are removed later as format markers.
          auto t = std::find_if(spans.begin(), spans.end(), [&](const semantic_selection::ToBlockSpan& x) {
            return x.format == InlineFormat::Code && x.open_start == ev.start && x.close_end == ev.end;
          });
          if (t == spans.end()) return EditWindowError::context(kCodeEdges);
          if (auto r = map_text(w, ev.text, t->content_start, t->content_end); !r) return r;
          break;
        }
        case md::EventKind::inline_math:
          // The formula is replaced as one unit, delimiters included, so it must lie wholly inside
          // the selection.
          if (es < start || ee > end) return EditWindowError::context(kPartialMath);
          if (auto r = push_patch(out.replacements, weight, {ev.text, es, ee}); !r) return r;
          break;
        case md::EventKind::inline_html: {
          const bool tag = std::any_of(spans.begin(), spans.end(), [&](const semantic_selection::ToBlockSpan& x) {
            return (x.open_start == ev.start && x.open_end == ev.end) ||
                   (x.close_start == ev.start && x.close_end == ev.end);
          });
          // Tags that open or close a format span are handled as boundaries below, not as HTML.
          if (tag) break;
          if (!ascii_iequal(ev.text, "<br>") && !ascii_iequal(ev.text, "<br />"))
            return EditWindowError::context(kHtml);
          const std::string eol(commands::line_ending_near(text, ev.start));
          if (auto r = push_patch(out.replacements, weight, {eol, es, ee}); !r) return r;
          break;
        }
        case md::EventKind::display_math:
        case md::EventKind::footnote_reference:
        case md::EventKind::rule: return EditWindowError::context(kObject);
        default: break;
      }
    }
    // 3. Format boundaries.
    for (const auto& t : spans) {
      if (!(base + t.open_start < end && start < base + t.close_end)) continue;
      for (uint64_t p : {start, end}) {
        // Strict comparisons let an edge sit on either side of a marker: for "**" at 10 to 12,
        // only 11 is refused.
        if ((base + t.open_start < p && p < base + t.open_end) || (base + t.close_start < p && p < base + t.close_end))
          return EditWindowError::context(kCutMarker);
      }
      // The marker texts are copied because finish() reads them after the loop has moved on from
      // this window.
      FormatBoundary b{std::string(text.substr(t.open_start, t.open_end - t.open_start)),
                       std::string(text.substr(t.close_start, t.close_end - t.close_start)),
                       base + t.open_start,
                       base + t.open_end,
                       base + t.content_start,
                       base + t.content_end,
                       base + t.close_start,
                       base + t.close_end};
      weight = saturating_add(weight, b.open_text.size() + b.close_text.size() + 96);
      if (weight > kSelectionBudget || boundaries.size() >= kReplacementCount)
        return EditWindowError::context(kBoundaryBudget);
      boundaries.push_back(std::move(b));
    }
    return {};
  }

  EditStatus finish() {
    // 4. Widening: a selection of exactly a format's content takes its markers along.
    uint64_t ws = start, we = end;
    // Repeats until nothing moves, since taking in an inner format can expose an outer one. In
    // "**_a_**" with "a" selected (3 to 4), the range grows to 2 to 5, then 0 to 7. It only ever
    // grows, so the loop ends.
    for (bool changed = true; changed;) {
      changed = false;
      for (const auto& b : boundaries) {
        if (b.open_start < ws && ws <= b.inner_start && we > b.inner_start) {
          ws = b.open_start;
          changed = true;
        }
        if (b.inner_end <= we && we < b.close_end && b.inner_end > ws) {
          we = b.close_end;
          changed = true;
        }
      }
    }
    out.wide_start = ws;
    out.wide_end = we;
    // 5. Formats cut by the edges.
    for (auto it = boundaries.rbegin(); it != boundaries.rend(); ++it)
      if (it->inner_start < ws && ws < it->inner_end) out.prefix += it->close_text;
    // Reopens in list order, while the prefix above closes in reverse: "**" listed before "_"
    // gives the prefix "_**" and the suffix "**_". Both test the widened edges, so a format taken
    // in whole adds nothing.
    for (const auto& b : boundaries)
      if (b.inner_start < we && we < b.inner_end) out.suffix += b.open_text;
    // 6. Markers inside the selection go.
    for (const auto& b : boundaries) {
      // Tested against the original selection, not the widened one: selecting just the "a" of
      // "**a**" keeps its markers.
      if (start <= b.open_start && b.open_end <= end)
        if (auto r = push_patch(out.replacements, weight, {"", b.open_start, b.open_end}); !r) return r;
      if (start <= b.close_start && b.close_end <= end)
        if (auto r = push_patch(out.replacements, weight, {"", b.close_start, b.close_end}); !r) return r;
    }
    // 7. The list alone within budget.
    uint64_t total = 0;
    for (const auto& r : out.replacements) total = saturating_add(total, r.text.size() + kReplacementWeight);
    if (out.replacements.size() > kReplacementCount || total > kSelectionBudget)
      return EditWindowError::context(kPatchBudget);
    return {};
  }
};

}  // namespace

// The weight is raised before the check and stays raised on refusal, so callers give up the whole
// run on an error.
EditStatus push_patch(std::vector<Replacement>& list, uint64_t& weight, Replacement replacement) {
  weight = saturating_add(weight, saturating_add(replacement.text.size(), kReplacementWeight));
  if (weight > kSelectionBudget || list.size() >= kReplacementCount) return EditWindowError::context(kPatchBudget);
  list.push_back(std::move(replacement));
  return {};
}

EditResult<SemanticFlattening> flatten_selection(const toolbar_global::SessionContext& ctx,
                                                 const toolbar_global::CancelToken& token, uint64_t revision,
                                                 uint64_t start, uint64_t end) {
  Flattener f{start, end, {}};
  // Each window must end beyond p for the loop to advance; the last step is clamped to end.
  for (uint64_t p = start; p < end;) {
    auto model = toolbar_global::window_at(ctx, token, revision, p, "toolbar-semantic");
    if (!model) return model.error();
    // A slice of a raw block is not Markdown on its own.
    if ((*model)->metadata.source_range) return EditWindowError::context(kContainer);
    if (auto r = f.window(*(*model)->parsed); !r) return r.error();
    p = std::min(end, (*model)->identity.window_end);
  }
  if (auto r = f.finish(); !r) return r.error();
  return std::move(f.out);
}

}  // namespace kova::semantic_global
