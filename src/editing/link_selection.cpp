// Links over a selection. Every patch goes into one format patch set, applied once, so the
// replacements are sorted and never overlap; the result must still read back as HTML where it
// touches HTML.
#include "editing/link_selection.h"

#include <algorithm>

#include "document_host/projection.h"
#include "editing/html_guards.h"
#include "editing/inline_commands.h"
#include "editing/inline_format.h"
#include "kova_mark/parse.h"
#include "objects/link_display.h"
#include "common/syntax.h"

namespace kova::link_selection {

namespace md = markdown_parser;
using commands::ByteRange;
using link_edit::LinkSelection;

namespace {

bool lsel_in_named(const parse::ParsedWindow& w, std::string_view kind, uint64_t start, uint64_t end) {
  return std::any_of(w.nodes.begin(), w.nodes.end(),
                     [&](const WindowNode& n) { return n.kind == kind && n.start <= start && end <= n.end; });
}

// Ranges are half-open, so two that merely touch do not overlap.
bool lsel_overlaps(ByteRange a, ByteRange b) { return a.first < b.second && b.first < a.second; }

// Only a link's text counts, not its brackets or tags. The result points into `links`, which must
// outlive it.
std::vector<const LinkSelection*> lsel_touched(const std::vector<LinkSelection>& links,
                                               const std::vector<ByteRange>& segments) {
  std::vector<const LinkSelection*> out;
  for (const LinkSelection& l : links)
    if (std::any_of(segments.begin(), segments.end(), [&](const ByteRange& s) { return lsel_overlaps(l.text_range, s); }))
      out.push_back(&l);
  return out;
}

// The leading blank belongs to the result, so it can follow a destination directly; no link or no
// title adds nothing.
std::string lsel_title_part(const LinkSelection* link) {
  if (!link || link->title.empty()) return {};
  return " \"" + link_edit::escape_link_title(link->title) + "\"";
}

}  // namespace

// Builds the request for a selection that lies in no single link. Everything that would make an
// endpoint cut through syntax is refused here, before any text is offered for editing.
host::EditResult<LinkSelection> selection_link(const parse::ParsedWindow& w, uint64_t anchor, uint64_t head,
                                               uint64_t lo, uint64_t hi, const std::vector<LinkSelection>& links) {
  const std::string_view t = *w.text;
  const std::vector<ByteRange> segments = inline_commands::text_segments(w, lo, hi);
  if (segments.empty()) return EditWindowError::unsupported(link_edit::kNoBodyText);
  for (const InlineMark& m : w.marks) {
    for (uint64_t p : {lo, hi}) {
      // Endpoints at a delimiter's edges are fine, inside it they are not: for "**" at 4 to 6, 4
      // and 6 pass and 5 is refused.
      if ((m.open_start < p && p < m.open_end) || (m.close_start < p && p < m.close_end))
        return EditWindowError::unsupported(kCutDelimiter);
    }
  }
  for (const WindowEvent& ev : w.events) {
    if (ev.kind != md::EventKind::text || !(ev.start < hi && lo < ev.end)) continue;
    const std::string_view src = t.substr(ev.start, ev.end - ev.start);
    // Text equal to its source can be cut anywhere; the checks below are for text the parser
    // changed.
    if (ev.text == src) continue;
    std::string folded;
    for (size_t i = 0; i < src.size(); ++i)
      if (!(src[i] == '\r' && i + 1 < src.size() && src[i + 1] == '\n')) folded += src[i];
    for (uint64_t p : {lo, hi}) {
      if (!(ev.start < p && p < ev.end)) continue;
      const bool between_cr_lf = t[p - 1] == '\r' && t[p] == '\n';
      // If folding CR LF explains the whole difference, only a cut between the two is refused.
      // Otherwise the text holds an escape or a reference, and since the event does not say where,
      // every endpoint inside it is refused.
      if (folded == ev.text ? between_cr_lf : true) return EditWindowError::unsupported(kCutEscape);
    }
  }
  for (uint64_t p : {lo, hi}) {
    const html_table::SemanticCell* item = w.node_at(p);
    // In an HTML item an endpoint must fall on a boundary of that item, or the new tags could land
    // inside a tag or a reference.
    if (item && item->element_start <= p && p < item->element_end && !commands::is_item_boundary(w, *item, p))
      return EditWindowError::unsupported(kCutHtml);
  }
  LinkSelection r;
  r.spans_selection = true;
  r.anchor = anchor;
  r.head = head;
  // The first link the selection overlaps supplies the destination to edit, even when later ones
  // point elsewhere.
  for (const LinkSelection& l : links) {
    if (lsel_overlaps(l.text_range, {lo, hi})) {
      r.destination = l.destination;
      r.is_link = true;
      break;
    }
  }
  // One line per segment. apply_link_to_selection compares the submitted text with this string to
  // tell whether it was edited, so the joining must stay the same for both.
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i) r.text += '\n';
    r.text += link_edit::plain_label(w, segments[i].first, segments[i].second);
  }
  // The ranges are window-local, while r.anchor and r.head stay document offsets for the later
  // apply.
  r.node_range = r.text_range = {lo, hi};
  r.reversed = head < anchor;
  return r;
}

// Returns the opening and closing source for one piece. Inside an HTML item, or for a link that
// was an <a> tag, the tag form is used with the old attributes; elsewhere the Markdown form is.
std::pair<std::string, std::string> link_wrapper(const parse::ParsedWindow& w, uint64_t start, uint64_t end,
                                                 const LinkSelection* link, std::string_view destination, bool first) {
  const bool in_pipe_cell = lsel_in_named(w, "table-cell", start, end);
  const auto pipes = [&](std::string s) { return in_pipe_cell ? link_edit::escape_table_pipes(s) : s; };
  if (w.node_at(start) || (link && link->is_html)) {
    std::map<std::string, std::string> attrs;
    if (link) attrs = link->attributes;
    // One link can be split into several pieces. An id or name goes on the first alone, since
    // repeating it would give several elements the same one.
    if (!first) {
      attrs.erase("id");
      attrs.erase("name");
    }
    attrs["href"] = std::string(destination);
    if (link && !link->title.empty()) attrs["title"] = link->title;
    std::string open = "<a";
    for (const auto& [k, v] : attrs) open += " " + k + "=\"" + link_display::escape_attribute(v) + "\"";
    open += ">";
    return {pipes(std::move(open)), "</a>"};
  }
  // In the Markdown form the destination and title can hold a pipe, so the closing half is escaped
  // and "[" needs nothing.
  return {"[", pipes("](" + link_edit::format_destination(destination) + lsel_title_part(link) + ")")};
}

// Finds the parts of a range that can each carry a link of their own. It splits at formatting the
// range cuts through, moves the ends out of old link markup, then drops parts that hold nothing
// but markup.
std::vector<ByteRange> content_runs(const parse::ParsedWindow& w, uint64_t start, uint64_t end,
                                    const std::vector<LinkSelection>& touched) {
  std::vector<ByteRange> runs{{start, end}};
  std::vector<ByteRange> covers;
  for (const InlineMark& m : w.marks) {
    if (m.open_start >= end) break;  // the marks are sorted by their start
    if (m.format == InlineFormat::Link) continue;
    // A whole span stays inside the link, so a selection across formatting gets one link; a
    // bracket written between a code span's backticks would be code text, not link syntax.
    const bool whole = start <= m.open_start && m.close_end <= end;
    if (whole || !(m.open_start < end && start < m.close_end)) continue;
    covers.emplace_back(m.open_start, m.open_end);
    covers.emplace_back(m.close_start, m.close_end);
    std::vector<ByteRange> next;
    for (const ByteRange& r : runs) {
      if (!lsel_overlaps(r, {m.open_start, m.close_end})) {
        next.push_back(r);
        continue;
      }
      // Keeps what lies before, inside and after the cut span. For the range 0 to 20 and a span
      // opening at 15 to 17 with content to 25, that leaves 0 to 15 and 17 to 20.
      for (ByteRange part : {ByteRange{r.first, std::min(r.second, m.open_start)},
                             ByteRange{std::max(r.first, m.content_start), std::min(r.second, m.content_end)},
                             ByteRange{std::max(r.first, m.close_end), r.second}})
        if (part.first < part.second) next.push_back(part);
    }
    runs = std::move(next);
  }
  for (const LinkSelection& l : touched) {
    if (!(l.node_range.first < end && start < l.node_range.second)) continue;
    covers.emplace_back(l.node_range.first, l.text_range.first);
    covers.emplace_back(l.text_range.second, l.node_range.second);
  }
  // Leaving one link's markup can land in another's, so this repeats until nothing moves. Starts
  // only grow and ends only shrink, so it comes to an end.
  for (bool moved = true; moved;) {
    moved = false;
    for (ByteRange& r : runs) {
      for (const LinkSelection& l : touched) {
        const auto [ns, ne] = l.node_range;
        const auto [ts, te] = l.text_range;
        ByteRange was = r;
        // For a link at 10 to 30 with its text at 11 to 20, a run starting at 10 now starts at 11,
        // and a run ending at 11 now ends at 10.
        if (ns <= r.first && r.first < ts) r.first = ts;
        else if (te <= r.first && r.first < ne && te < ne) r.first = ne;
        if (ns < r.second && r.second <= ts) r.second = ns;
        else if (te < r.second && r.second <= ne) r.second = te;
        if (r != was) moved = true;
      }
    }
  }
  // Neighbouring markers are merged first, so a run made up of several of them is recognised as
  // covered and gets no empty link.
  const std::vector<ByteRange> merged = commands::normalize_ranges(covers);
  std::vector<ByteRange> out;
  for (const ByteRange& r : runs) {
    if (r.first >= r.second) continue;
    const bool covered = std::any_of(merged.begin(), merged.end(),
                                     [&](const ByteRange& c) { return c.first <= r.first && r.second <= c.second; });
    if (!covered) out.push_back(r);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Turns a backtick span into <code> form, since link syntax between backticks would be code text.
// With `kept`, those bytes are left alone because the caller replaces them, and the delimiters are
// left to clear_span_part.
void code_span_to_html(const parse::ParsedWindow& w, const InlineMark& span, std::optional<ByteRange> kept,
                       mapping::FormatPatchSet& set) {
  const std::string_view t = *w.text;
  const uint64_t base = w.identity.window_start;
  if (!kept) {
    set.replacements.push_back({"<code>", base + span.open_start, base + span.open_end});
    set.replacements.push_back({"</code>", base + span.close_start, base + span.close_end});
  }
  const std::string_view content = t.substr(span.content_start, span.content_end - span.content_start);
  // The padding blanks a code span does not show would become visible in <code>, so they are
  // removed below.
  const bool strip = content.size() > 2 && content.front() == ' ' && content.back() == ' ' &&
                     content.find_first_not_of(' ') != std::string_view::npos;
  for (uint64_t i = span.content_start; i < span.content_end; ++i) {
    if (kept && kept->first <= i && i < kept->second) continue;
    const char c = t[i];
    std::optional<std::string> with;
    if (strip && (i == span.content_start || i + 1 == span.content_end)) with = "";
    else if (c == '\n') with = " ";
    else if (c == '\r') with = i + 1 < span.content_end && t[i + 1] == '\n' ? "" : " ";
    else if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126))
      with = "&#" + std::to_string(static_cast<int>(c)) + ";";
    if (with) set.replacements.push_back({*with, base + i, base + i + 1});
  }
}

// Works in two steps: it takes the markup off every touched link, then wraps the pieces again, the
// selected ones with the new destination and the rest with their old one. An absent `d` leaves the
// selected part without a link.
commands::CommandOutcome apply_link_to_selection(const LinkSelection& r, const parse::ParsedWindow& w, uint64_t anchor,
                                                 uint64_t head, std::string_view x,
                                                 std::optional<std::string_view> d) {
  const std::string_view t = *w.text;
  const uint64_t base = w.identity.window_start;
  auto local = inline_commands::window_local_range(t, base, std::min(anchor, head), std::max(anchor, head));
  if (!local) return local.error();
  const auto [lo, hi] = *local;
  const std::vector<ByteRange> segments = inline_commands::text_segments(w, lo, hi);
  if (segments.empty()) return EditWindowError::unsupported(link_edit::kNoBodyText);
  auto links = link_edit::window_links(w);
  if (!links) return links.error();
  const std::vector<const LinkSelection*> touched = lsel_touched(*links, segments);
  std::vector<LinkSelection> touched_values;
  for (const LinkSelection* l : touched) touched_values.push_back(*l);

  bool replace_text = false;
  if (d) {
    if (x != r.text) {
      // New text can replace only a single segment that fills the selection; across several there
      // is no telling which part belongs where.
      if (!(segments.size() == 1 && segments[0] == ByteRange{lo, hi}))
        return EditWindowError::unsupported(kNewTextAcross);
      replace_text = true;
    } else {
      for (const LinkSelection* l : touched) {
        // The selection already lies in a link to this destination, so the plan has no edits and
        // just restores the selection.
        if (l->text_range.first <= lo && hi <= l->text_range.second && l->destination == *d) {
          host::EditPlan same;
          same.anchor = anchor;
          same.head = head;
          return same;
        }
      }
    }
  }

  struct Piece {
    ByteRange range;
    const LinkSelection* link;
    std::string destination;
  };
  std::vector<Piece> pieces;
  mapping::FormatPatchSet set;
  for (const LinkSelection* l : touched) {
    set.replace_ranges.emplace_back(l->node_range.first, l->text_range.first);
    set.replace_ranges.emplace_back(l->text_range.second, l->node_range.second);
    // What a touched link keeps outside the selection: for link text at 10 to 20 and a selection
    // of 14 to 17, the pieces 10 to 14 and 17 to 20 stay linked to the old destination.
    for (ByteRange part : {ByteRange{l->text_range.first, std::min(lo, l->text_range.second)},
                           ByteRange{std::max(hi, l->text_range.first), l->text_range.second}})
      if (part.first < part.second) pieces.push_back({part, l, l->destination});
  }
  std::vector<ByteRange> marker_ranges;
  for (const InlineMark& m : w.marks) {
    marker_ranges.emplace_back(m.open_start, m.open_end);
    marker_ranges.emplace_back(m.close_start, m.close_end);
  }
  marker_ranges = commands::normalize_ranges(std::move(marker_ranges));
  const auto is_backtick_code = [&](const InlineMark& m) {
    return m.format == InlineFormat::Code && m.open_start < t.size() && t[m.open_start] == '`';
  };
  if (replace_text) {
    for (const InlineMark& m : w.marks) {
      if (m.format == InlineFormat::Link || !(m.open_start < hi && lo < m.close_end)) continue;
      inline_commands::clear_span_part(set, m, lo, hi, marker_ranges);
      // Code left over on either side of the new text loses its backticks, so it is rewritten as
      // literal text.
      if (is_backtick_code(m)) code_span_to_html(w, m, ByteRange{lo, hi}, set);
    }
    set.replace_ranges.emplace_back(lo, hi);
  } else {
    if (d) {
      for (const ByteRange& seg : segments) {
        uint64_t at = seg.first;
        // Splits each segment at the old links, so that a covered part keeps its link's title and
        // attributes. A segment of 5 to 20 over a link at 10 to 15 gives 5 to 10, 10 to 15 and 15
        // to 20, the outer two with no old link.
        for (const LinkSelection* l : touched) {
          const ByteRange covered{std::max(seg.first, l->node_range.first), std::min(seg.second, l->node_range.second)};
          if (covered.first >= covered.second) continue;
          if (at < covered.first) pieces.push_back({{at, covered.first}, nullptr, std::string(*d)});
          pieces.push_back({covered, l, std::string(*d)});
          at = std::max(at, covered.second);
        }
        if (at < seg.second) pieces.push_back({{at, seg.second}, nullptr, std::string(*d)});
      }
    }
    for (const InlineMark& m : w.marks) {
      if (!is_backtick_code(m) || !lsel_overlaps({m.content_start, m.content_end}, {lo, hi})) continue;
      // A code span that is selected whole can sit inside the new link unchanged; one that is cut
      // must change form first.
      if (lo <= m.open_start && m.close_end <= hi) continue;
      code_span_to_html(w, m, std::nullopt, set);
    }
  }

  // Sorted so that neighbouring pieces follow each other, which the joining below relies on.
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.range < b.range; });
  struct Wrap {
    ByteRange range;
    const LinkSelection* link;
    std::string destination, open, close;
  };
  std::vector<Wrap> wraps;
  for (const Piece& p : pieces) {
    // This wrapper serves mainly for comparison: touching pieces whose markup would be identical
    // become one link instead of two. The source written is built again per run, where `first` is
    // known.
    auto [open, close] = link_wrapper(w, p.range.first, p.range.second, p.link, p.destination, true);
    if (!wraps.empty() && wraps.back().range.second == p.range.first && wraps.back().open == open &&
        wraps.back().close == close) {
      wraps.back().range.second = p.range.second;
      continue;
    }
    wraps.push_back({p.range, p.link, p.destination, std::move(open), std::move(close)});
  }
  // The text nodes the wraps can reach, looked up once rather than per run.
  std::vector<const WindowEvent*> reach;
  if (!wraps.empty()) {
    ByteRange span = wraps.front().range;
    for (const Wrap& wrap : wraps) span.second = std::max(span.second, wrap.range.second);
    for (const WindowEvent& ev : w.events)
      if (ev.kind == md::EventKind::text && lsel_overlaps({ev.start, ev.end}, span)) reach.push_back(&ev);
  }
  // A link counts as written once one of its runs has been wrapped, and its later runs then drop
  // id and name.
  std::vector<uint64_t> met;  // node starts of links already written once
  std::vector<ByteRange> all_runs;
  for (const Wrap& wrap : wraps) {
    for (const ByteRange& run : content_runs(w, wrap.range.first, wrap.range.second, touched_values)) {
      bool first = true;
      if (wrap.link) {
        first = std::find(met.begin(), met.end(), wrap.link->node_range.first) == met.end();
        if (first) met.push_back(wrap.link->node_range.first);
      }
      auto [open, close] = link_wrapper(w, run.first, run.second, wrap.link, wrap.destination, first);
      // A bare bracket in the label could end the Markdown link early, so it gets a backslash
      // unless an odd number already precede it. Only text events are scanned, so brackets in code
      // spans and markup stay.
      if (open == "[") {
        for (const WindowEvent* ev : reach) {
          for (uint64_t i = std::max(run.first, ev->start); i < std::min(run.second, ev->end); ++i) {
            if (t[i] != '[' && t[i] != ']') continue;
            uint64_t slashes = 0;
            while (i > slashes && t[i - 1 - slashes] == '\\') ++slashes;
            if (slashes % 2 == 0) set.replacements.push_back({std::string("\\") + t[i], base + i, base + i + 1});
          }
        }
      }
      mapping::add_patch_pair(set, run.first, run.second, std::move(open), std::move(close), run.first);
      all_runs.push_back(run);
    }
  }

  host::EditPlan plan;
  if (!replace_text) {
    auto applied = mapping::apply_format_patches(std::move(set), base, std::nullopt);
    if (!applied) return applied.error();
    plan.edits = std::move(applied->replacements);
    // The selection is placed on the linked runs of the first and last segment, so it does not
    // take in markup the runs moved away from. A segment without runs, as on removal, uses its own
    // bounds.
    const auto runs_in = [&](const ByteRange& seg) {
      std::vector<ByteRange> in;
      for (const ByteRange& run : all_runs)
        if (seg.first <= run.first && run.second <= seg.second) in.push_back(run);
      return in;
    };
    const std::vector<ByteRange> first_runs = runs_in(segments.front()), last_runs = runs_in(segments.back());
    const uint64_t s = first_runs.empty() ? segments.front().first : first_runs.front().first;
    const uint64_t e = last_runs.empty() ? segments.back().second : last_runs.back().second;
    const uint64_t ms = commands::map_position(plan.edits, s + base, true);
    const uint64_t me = commands::map_position(plan.edits, e + base, false);
    plan.anchor = head < anchor ? me : ms;
    plan.head = head < anchor ? ms : me;
  } else {
    // The new text is escaped for the syntax around it, HTML or Markdown, and the pipe escape
    // comes last so it also covers what the first escape wrote.
    std::string text = w.node_at(lo) ? link_display::escape_html_text(x) : link_edit::escape_label(x);
    if (lsel_in_named(w, "table-cell", lo, hi)) text = link_edit::escape_table_pipes(text);
    const LinkSelection* link = touched.empty() ? nullptr : touched.front();
    // If a leftover part of the old link was wrapped above, it already carries the id and name,
    // and the new link goes without.
    const bool first = !link || std::find(met.begin(), met.end(), link->node_range.first) == met.end();
    auto [open, close] = link_wrapper(w, lo, hi, link, *d, first);
    // The same key marks the patch and the caret anchor, so the caret that comes back belongs to
    // this patch; adding the length of `open` to it gives the start of the new text.
    const int64_t key = static_cast<int64_t>(lo) + ((int64_t{1} << 62) - 1);
    set.patches[lo].push_back({key, open + text + close});
    auto applied = mapping::apply_format_patches(std::move(set), base, mapping::CaretAnchor{lo, key});
    if (!applied) return applied.error();
    if (!applied->caret) return EditWindowError::range();
    plan.edits = std::move(applied->replacements);
    const uint64_t s = *applied->caret + open.size();
    plan.anchor = head < anchor ? s + text.size() : s;
    plan.head = head < anchor ? s : s + text.size();
  }
  // Both branches end here, as the check needs the complete set of edits; a failure returns the
  // error and no plan.
  if (auto ok = commands::check_html_integrity(w, plan.edits); !ok) return ok.error();
  return plan;
}

}  // namespace kova::link_selection
