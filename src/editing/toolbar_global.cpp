/*
 * Computes the edits of toolbar commands whose selection may reach past one window, and returns
 * replacements with a new selection for the host to commit. Formatting walks the selection window
 * by window, first to choose one mode for the whole of it and then to collect patches. Conversion
 * to a block leaves the selected text in place, scans it as it will read after flattening, and
 * puts an opening and a closing text around it. Both pass their patches through normalize_patches,
 * and both look at the cancel token once more before answering. The member functions at the end
 * connect the host's interface to these and to the neighbouring command modules.
 */
#include "editing/toolbar_global.h"

#include <algorithm>
#include <limits>

#include "editing/clipboard_content.h"
#include "editing/commands.h"
#include "editing/inline_format.h"
#include "editing/semantic_global.h"
#include "editing/template_projection.h"
#include "editing/toolbar_commands.h"
#include "kova_mark/parse.h"
#include "text_layout/segmentation.h"

namespace kova::toolbar_global {
namespace {

namespace cmd = host::cmd;

// Sticks at the maximum instead of wrapping: a wrapped sum would be small and slip under a budget
// or a std::min bound.
uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

// Signed, because a replacement can shrink the text: two bytes put over a range of five give -3.
int64_t growth(const Replacement& r) {
  return static_cast<int64_t>(r.text.size()) - static_cast<int64_t>(r.end - r.start);
}

std::string repeated(std::string_view s, uint64_t n) {
  std::string out;
  for (uint64_t i = 0; i < n; ++i) out += s;
  return out;
}

// Line feeds in the run of CR and LF bytes at the start of `text`.
uint64_t leading_line_feeds(std::string_view text) {
  // CR is skipped, so "\r\n\r\nx" counts 2, the same as "\n\nx".
  uint64_t n = 0;
  for (char c : text) {
    if (c == '\n') ++n;
    else if (c != '\r') break;
  }
  return n;
}

// The walk shared by the prescan and the collection: each window part of [start, end) with
// the refusals every part gets.
template <class Part>
EditStatus each_format_part(const SessionContext& ctx, const CancelToken& token, uint64_t revision, uint64_t start,
                            uint64_t end, Part&& part) {
  // Node kinds that refuse formatting as soon as the selection overlaps one of them, even in part.
  static constexpr std::string_view kClosed[] = {"footnote", "image", "html", "code"};
  for (uint64_t p = start; p < end;) {
    auto model = window_at(ctx, token, revision, p, "toolbar-format");
    if (!model) return model.error();
    const parse::ParsedWindow& w = *(*model)->parsed;
    // A slice of a raw block is not Markdown on its own: formats would pair up per slice.
    if (!w.container_prefix.empty() || (*model)->metadata.source_range)
      return EditWindowError::context(kFormatContainer);
    // Node offsets are relative to the window while the selection is in document offsets. For a
    // window at [1000, 2000) and a selection of [1500, 2500), the part is [500, 1000) inside the
    // window, and the next round starts at 2000.
    const uint64_t ws = (*model)->identity.window_start, we = (*model)->identity.window_end;
    const uint64_t ls = std::max(start, ws) - ws, le = std::min(end, we) - ws;
    for (const WindowNode& n : w.nodes) {
      // Both ranges are half-open, so a node that merely touches the edge of the selected part
      // does not refuse it.
      if (n.start < le && ls < n.end && std::find(std::begin(kClosed), std::end(kClosed), n.kind) != std::end(kClosed))
        return EditWindowError::context(kFormatContainer);
    }
    const uint64_t q = std::min(end, we);
    // The callback gets document offsets, and an error from it ends the walk at once.
    if (auto r = part(w, p, q); !r) return r;
    p = q;
  }
  return {};
}

}  // namespace

// Parses the window around p afresh from the session at the given revision. Cancellation, lookup,
// building and parsing can each refuse, and the first refusal is passed on unchanged.
EditResult<std::shared_ptr<const host::WindowModel>> window_at(const SessionContext& ctx, const CancelToken& token,
                                                               uint64_t revision, uint64_t p, std::string_view label) {
  if (token.cancelled()) return EditWindowError::stale();
  auto id = session_window::locate_target(ctx, token, revision, false, 0);
  if (!id) return id.error();
  auto window = session_window::build_window(ctx, token, revision, p, false, 0, std::move(*id));
  if (!window) return window.error();
  // The window is half-open, so a position equal to its end is refused. Callers that walk a range
  // depend on the answer holding p, as they continue from that window's end.
  if (p < window->source.from || p >= window->source.to) return EditWindowError::context(kWindowNotCovering);
  const uint64_t generation = window->identity.index_generation;
  // The empty template context means an independent window: no surrounding parse state is
  // supplied, so the text has to stand on its own.
  return template_projection::reparse_window(std::move(window->source), label, generation, {},
                                             window->metadata.value_or(session_window::WindowMetadata{}));
}

EditResult<std::string> read_range(const SessionContext& ctx, uint64_t revision, uint64_t from, uint64_t to) {
  auto w = session_calls::window_query(ctx, revision, from, to);
  if (!w) return w.error();
  // The session may answer with a wider window, but it has to cover the request and its text has
  // to be as long as it claims. Without these checks the substr below could throw or return other
  // bytes than those asked for.
  if (w->from > from || w->to < to || w->text.size() != w->to - w->from) return EditWindowError::range();
  return w->text.substr(from - w->from, to - from);
}

uint64_t trailing_line_feeds(std::string_view text) {
  // The mirror of leading_line_feeds: "a\r\n\r\n" gives 2, and the first byte from the end that is
  // neither CR nor LF stops the count.
  uint64_t n = 0;
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    if (*it == '\n') ++n;
    else if (*it != '\r') break;
  }
  return n;
}

// ---- Formats across windows ----

EditStatus probe_format_state(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                              uint64_t start, uint64_t end, uint8_t kind, bool& all_formatted, bool& any_text) {
  // The two flags gather over the parts, so the caller starts them as true and false. State 2
  // leaves both untouched, and any state other than 1 clears all_formatted for good. After an
  // error the flags may hold a partial answer.
  return each_format_part(ctx, token, revision, start, end,
                          [&](const parse::ParsedWindow& w, uint64_t p, uint64_t q) -> EditStatus {
                            auto state = inline_commands::format_state(w, p, q, kind);
                            if (!state) return state.error();
                            if (*state == 2) return {};
                            all_formatted = all_formatted && *state == 1;
                            any_text = true;
                            return {};
                          });
}

// Works in two walks over the same range. The mode has to be settled for the whole selection
// before the first patch is made, otherwise neighbouring windows could be changed in opposite
// directions.
EditResult<CommandEdit> format_across_windows(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                              uint64_t anchor, uint64_t head, uint8_t kind) {
  const uint64_t start = std::min(anchor, head), end = std::max(anchor, head);
  if (start == end) return EditWindowError::range();
  auto status = session_calls::snapshot(ctx);
  if (!status) return status.error();
  if (status->length < end) return EditWindowError::range();
  if (end - start > kSelectionBudget) return EditWindowError::context(kFormatSelectionBudget);
  if (kind == 2) return EditWindowError::context(kFormatCode);
  if (kind > 7 && kind != inline_commands::kAllFormats) return EditWindowError::range();
  uint8_t mode = 2;
  if (kind != inline_commands::kAllFormats) {
    bool all = true, any = false;
    if (auto r = probe_format_state(ctx, token, revision, start, end, kind, all, any); !r) return r.error();
    // No part had anything to judge: the answer is an empty edit that keeps the selection and its
    // direction, not an error.
    if (!any) return CommandEdit{{}, {anchor, head}};
    // One unformatted part decides for the whole selection: part states 1, 0, 2 give all = false
    // and any = true, hence mode 0. With kAllFormats the probe is skipped and the mode stays 2.
    mode = all ? 1 : 0;
  }
  std::vector<Replacement> list;
  uint64_t weight = 0;
  auto collect = [&](const parse::ParsedWindow& w, uint64_t p, uint64_t q) -> EditStatus {
    auto plan = inline_commands::apply_inline_format(w, p, q, kind, mode);
    if (!plan) return plan.error();
    const uint64_t base = w.identity.window_start;
    // Measures the top-level blocks as they will be after the plan. Nested nodes are skipped since
    // their bytes already belong to the outer block. Blocks the plan leaves alone are measured as
    // well, so one that is over the budget already refuses the command.
    for (const WindowNode& n : w.nodes) {
      if (n.parent || !(n.kind == "paragraph" || n.kind == "heading" || n.kind == "list" || n.kind == "quote" ||
                        n.kind == "table"))
        continue;
      int64_t size = static_cast<int64_t>(n.end - n.start);
      // Plan edits are in document offsets and nodes in window offsets, hence the base. An
      // insertion right at a block's edge counts towards that block.
      for (const Replacement& r : plan->edits)
        if (r.start >= base + n.start && r.end <= base + n.end) size += growth(r);
      if (size > static_cast<int64_t>(kBlockBudget)) return EditWindowError::context(kFormatBlockBudget);
    }
    for (Replacement& r : plan->edits) {
      // The fixed weight per replacement makes deletions cost something too, although their text
      // is empty.
      weight = saturating_add(weight, saturating_add(r.text.size(), kReplacementWeight));
      // Tested before the push, so the list never holds more than kReplacementCount entries.
      if (weight > kSelectionBudget || list.size() >= kReplacementCount)
        return EditWindowError::context(kFormatPatchBudget);
      list.push_back(std::move(r));
    }
    return {};
  };
  if (auto r = each_format_part(ctx, token, revision, start, end, collect); !r) return r.error();
  // Windows are handled one after another, so patches of two neighbours can meet at their common
  // boundary; merging them leaves one replacement per start offset.
  auto edits = normalize_patches(std::move(list));
  if (!edits) return EditWindowError::range();
  auto [a, h] = commands::map_range_through_edits(anchor, head, *edits);
  // Text inserted exactly at the selection's end is kept outside the new selection. With "**"
  // inserted at 10 and at 20 around the selection [10, 20), an end mapped to 24 goes back to 22.
  // In a backward selection the anchor is the end that moves.
  for (const Replacement& r : *edits) {
    if (r.start != end || r.end != end) continue;
    uint64_t& moved = anchor == end ? a : h;
    moved = moved >= r.text.size() ? moved - r.text.size() : 0;
    break;
  }
  // The host commits what comes back: a flag set after the last read still stops it here.
  if (token.cancelled()) return EditWindowError::stale();
  return CommandEdit{std::move(*edits), {a, h}};
}

// Sorts the patches and joins those with the same start, so that the result is ascending and free
// of overlaps; a conflict gives nullopt. The sort is stable, which keeps insertions at one offset
// in the order they were given.
std::optional<std::vector<Replacement>> normalize_patches(std::vector<Replacement> patches) {
  std::stable_sort(patches.begin(), patches.end(), [](const Replacement& a, const Replacement& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  std::vector<Replacement> out;
  out.reserve(patches.size());
  for (Replacement& r : patches) {
    if (out.empty()) {
      out.push_back(std::move(r));
      continue;
    }
    Replacement& last = out.back();
    if (r.start == last.start) {
      // The same deletion reported twice counts once.
      if (r.end == last.end && r.text.empty() && last.text.empty()) continue;
      // An insertion sorts before a range with the same start, so a non-empty last range here
      // means two patches claim the same bytes. Otherwise the two join: "a" inserted at 5 and "b"
      // over [5, 8) become "ab" over [5, 8).
      if (last.start != last.end) return std::nullopt;
      last.end = r.end;
      last.text += r.text;
      continue;
    }
    // Ranges that only touch are fine: [3, 6) followed by [6, 8) stays as two patches.
    if (r.start < last.end) return std::nullopt;
    out.push_back(std::move(r));
  }
  return out;
}

// ---- Selection into a block ----

EditStatus scan_fence_markers(FenceScan& scan, std::string_view chunk) {
  // The run length and the last dollar live in the scan and not in this call, so markers split
  // between chunks are still seen: "a``" followed by "`b" gives a longest run of 3.
  for (char c : chunk) {
    if (c == '`') {
      ++scan.run;
      scan.longest = std::max(scan.longest, scan.run);
      if (scan.longest > kFenceRunBudget) return EditWindowError::context(kFenceBudget);
    } else {
      scan.run = 0;
    }
    // Two dollars in a row inside the content would end a "$$" block early. Unlike a backtick
    // fence, this one is not lengthened, so the conversion is refused.
    if (scan.math && c == '$' && scan.dollar) return EditWindowError::unsupported(kMathFence);
    scan.dollar = c == '$';
  }
  return {};
}

EditStatus scan_document_range(const SessionContext& ctx, const CancelToken& token, uint64_t revision, uint64_t from,
                               uint64_t to, FenceScan& scan) {
  // Reads in pieces of at most kScanChunk bytes, so a large selection is not held in memory whole,
  // and a cancel takes effect between two reads. An empty range reads nothing.
  for (uint64_t p = from; p < to;) {
    if (token.cancelled()) return EditWindowError::stale();
    const uint64_t q = std::min(to, saturating_add(p, kScanChunk));
    auto chunk = read_range(ctx, revision, p, q);
    if (!chunk) return chunk.error();
    if (auto r = scan_fence_markers(scan, *chunk); !r) return r;
    p = q;
  }
  return {};
}

// Tells whether the text before position will end with a line feed once the pending replacements
// are applied, without building that text.
EditResult<bool> ends_with_line_feed(const SessionContext& ctx, uint64_t revision, uint64_t lower, uint64_t position,
                                     const std::vector<Replacement>& pending) {
  // Pointers are sorted so that the caller's list keeps its order.
  std::vector<const Replacement*> sorted;
  for (const auto& r : pending) sorted.push_back(&r);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Replacement* a, const Replacement* b) {
    return a->start != b->start ? a->start < b->start : a->end < b->end;
  });
  uint64_t q = position;
  // Walks back from the position. A replacement ending there decides by its last byte. A deletion
  // moves the question to its start: with position 20 and [18, 20) deleted, the byte at 17
  // decides. Replacements that end beyond the position are passed over.
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
    const Replacement& r = **it;
    if (r.end < q) break;
    if (r.end != q) continue;
    if (!r.text.empty()) return r.text.back() == '\n';
    q = r.start;
  }
  // Nothing is left above the lower bound, so the content is empty or fully deleted. The read
  // below is held to the same bound, so a line feed in front of the content is not mistaken for
  // its own.
  if (q <= lower) return false;
  auto text = read_range(ctx, revision, std::max(lower, q >= 8 ? q - 8 : 0), q);
  if (!text) return text.error();
  return !text->empty() && text->back() == '\n';
}

// Looks at the byte before the given line feed: in "a\r\nb" it stands at 2 and byte 1 is CR, which
// gives "\r\n". The views returned point to literals, so they do not depend on the text's
// lifetime.
std::string_view line_ending_of(std::string_view text, std::optional<uint64_t> first_lf) {
  if (!first_lf || *first_lf == 0 || *first_lf >= text.size()) return "\n";
  return text[*first_lf - 1] == '\r' ? "\r\n" : "\n";
}

EditResult<CommandEdit> convert_selection(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                          uint64_t anchor, uint64_t head, host::EditorCommand command,
                                          bool semantic) {
  // 1-4. Snapshot, selection, budget, block form.
  auto status = session_calls::snapshot(ctx);
  // The offsets mean something only in the revision the caller saw, so a document that has moved
  // on is refused before any range is compared.
  if (!status) return status.error();
  if (status->revision != revision) return EditWindowError::stale();
  const uint64_t start = std::min(anchor, head), end = std::max(anchor, head), length = status->length;
  if (start == end || length < end) return EditWindowError::range();
  // A rendered selection is held to the selection budget here, since its block size is known only
  // after flattening; that size is tested further down.
  if (end - start > (semantic ? kSelectionBudget : kBlockBudget))
    return EditWindowError::context(kConvertSelectionBudget);
  const bool math = std::holds_alternative<cmd::InsertMathBlock>(command);
  const bool diagram = std::holds_alternative<cmd::InsertDiagram>(command);
  // Points into the by-value command, whose text is moved out later for the info string.
  auto* code = std::get_if<cmd::InsertCodeBlock>(&command);
  if (!math && !diagram && !code) return EditWindowError::range();
  // 5-6. The literal text of a rendered selection.
  semantic_global::SemanticFlattening flat;
  // Without flattening the wide range is the selection itself, and the prefix, suffix and
  // replacements stay empty, so the steps below serve both cases.
  flat.wide_start = start;
  flat.wide_end = end;
  if (semantic) {
    auto f = semantic_global::flatten_selection(ctx, token, revision, start, end);
    if (!f) return f.error();
    flat = std::move(*f);
  }
  auto patches = normalize_patches(std::move(flat.replacements));
  if (!patches) return EditWindowError::range();
  // 7. Content size.
  int64_t grown = 0;
  // The size is worked out from the patches alone: a selection of 100 bytes with two deletions of
  // 2 bytes gives 96. A negative total would mean that patches remove more than was selected.
  for (const Replacement& r : *patches) {
    if (__builtin_add_overflow(grown, growth(r), &grown)) return EditWindowError::range();
  }
  const int64_t content = static_cast<int64_t>(end - start) + grown;
  if (content < 0) return EditWindowError::range();
  if (content > static_cast<int64_t>(kBlockBudget)) return EditWindowError::context(kConvertBlockBudget);
  const uint64_t content_size = static_cast<uint64_t>(content);
  // 8. The fence scan over the future content.
  FenceScan scan;
  scan.math = math;
  uint64_t p = start;
  // Alternates between untouched document text and patch text in the order they will stand.
  // Backticks that a deletion brings together are thus counted as one run. The check depends on
  // the sorted patches and refuses one that reaches outside the selection.
  for (const Replacement& r : *patches) {
    if (r.start < p || r.end > end) return EditWindowError::range();
    if (auto s = scan_document_range(ctx, token, revision, p, r.start, scan); !s) return s.error();
    if (auto s = scan_fence_markers(scan, r.text); !s) return s.error();
    p = r.end;
  }
  if (auto s = scan_document_range(ctx, token, revision, p, end, scan); !s) return s.error();
  // 9. The line ending near the selection.
  auto near = read_range(ctx, revision, start >= 4096 ? start - 4096 : 0, std::min(saturating_add(start, 4096), length));
  if (!near) return near.error();
  const size_t lf = near->find('\n');
  // The first line feed in the stretch read decides, from up to 4096 bytes before the start to
  // 4096 after it; with none there, "\n" is used.
  const std::string eol(line_ending_of(*near, lf == std::string::npos ? std::nullopt : std::optional<uint64_t>(lf)));
  // 10-11. Blank lines around the block.
  uint64_t ws = flat.wide_start, we = flat.wide_end;
  auto before = read_range(ctx, revision, ws >= 8 ? ws - 8 : 0, ws);
  if (!before) return before.error();
  auto after = read_range(ctx, revision, we, std::min(saturating_add(we, 8), length));
  if (!after) return after.error();
  // A closing marker after a blank, or an opening one before a blank, would no longer delimit
  // its format: the blanks between a cut format and the block go.
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (!flat.prefix.empty())
    for (auto it = before->rbegin(); it != before->rend() && blank(*it); ++it) --ws;
  if (!flat.suffix.empty())
    for (auto it = after->begin(); it != after->end() && blank(*it); ++it) ++we;
  // Two line feeds in a row make one blank line, so text ending in a single line ending needs one
  // more.
  auto missing = [](uint64_t lfs) { return lfs >= 2 ? uint64_t{0} : 2 - lfs; };
  // With a prefix, its text will stand between the earlier line feeds and the block, so those no
  // longer count and both breaks are written. The suffix does the same on the other side.
  const uint64_t n_before = !flat.prefix.empty() ? 2 : missing(trailing_line_feeds(*before));
  const uint64_t n_after = !flat.suffix.empty() ? 2 : missing(leading_line_feeds(*after));
  const std::string break_before = ws == 0 ? "" : repeated(eol, n_before);
  const std::string break_after = we == length ? "" : repeated(eol, n_after);
  // 12-13. Fence and info string.
  const std::string fence = math ? "$$" : std::string(std::max<uint64_t>(3, scan.longest + 1), '`');
  std::string info;
  // A math block, or a code language that is not valid, leaves the info string empty and the
  // conversion goes on.
  if (diagram) info = "mermaid";
  else if (code && commands::valid_code_language(code->text)) info = std::move(code->text);
  // 14. The whole block.
  const uint64_t block = content_size + info.size() + 2 * fence.size() + 2 * eol.size();
  // For 100 bytes of content, "cpp", fences of 3 and "\n" the sum is 100 + 3 + 6 + 2 = 111. The
  // second line ending is counted even if the content already supplies it, so the test errs on the
  // strict side.
  if (block > kBlockBudget) return EditWindowError::context(kConvertBlockBudget);
  // 15-16. Opening and closing texts around the content.
  auto ends_lf = ends_with_line_feed(ctx, revision, start, end, *patches);
  if (!ends_lf) return ends_lf.error();
  std::string opening = flat.prefix + break_before + fence + info + eol;
  // A line ending is added only if the content lacks one; a second would leave an empty line
  // before the closing fence.
  std::string closing = (*ends_lf ? std::string() : eol) + fence + break_after + flat.suffix;
  // Taken now because the string is moved into the patch list next.
  const uint64_t opening_size = opening.size();
  // The opening replaces [ws, start) and the closing [end, we), which also removes whatever lies
  // between the wide range and the selection. Flattening patches at these edges are joined or
  // checked by the second normalize_patches.
  patches->push_back({std::move(opening), ws, start});
  patches->push_back({std::move(closing), end, we});
  auto edits = normalize_patches(std::move(*patches));
  if (!edits) return EditWindowError::range();
  // 17. The content selected, in the selection's direction.
  const uint64_t from = ws + opening_size, to = from + content_size;
  if (token.cancelled()) return EditWindowError::stale();
  // For a selection of [10, 20) with ws = 10, no flattening and the 9-byte opening "\n\n```cpp\n",
  // the content is selected at [19, 29); a backward selection gets 29 as its anchor and 19 as its
  // head.
  return CommandEdit{std::move(*edits), head < anchor ? host::Selection{to, from} : host::Selection{from, to}};
}

// ---- The host's command functions ----

EditResult<CommandEdit> ToolbarCommandFunctions::convert_selection(const SessionContext& ctx, const CancelToken& token,
                                                                   uint64_t revision, const host::EditorCommand& command,
                                                                   uint64_t anchor, uint64_t head, bool semantic) {
  // The namespace qualifier is needed: unqualified, the name would find this member function and
  // not the free one. The arguments change order as well.
  return toolbar_global::convert_selection(ctx, token, revision, anchor, head, command, semantic);
}

EditResult<CommandEdit> ToolbarCommandFunctions::format_across_windows(const SessionContext& ctx,
                                                                       const CancelToken& token, uint64_t revision,
                                                                       uint64_t anchor, uint64_t head, uint8_t kind) {
  return toolbar_global::format_across_windows(ctx, token, revision, anchor, head, kind);
}

uint64_t ToolbarCommandFunctions::structure_insert_point(const parse::ParsedWindow& window, uint64_t caret,
                                                         uint8_t kind) {
  if (kind == 1) return commands::block_caret_point(window, caret);
  // A reference goes after the word the caret stands in, not between its letters.
  const uint64_t base = window.identity.window_start;
  // A window without text, or a caret outside it, gives the caret back unchanged.
  if (!window.text || caret < base || caret - base > window.text->size()) return caret;
  const std::string_view text = *window.text;
  const uint64_t at = caret - base;
  const uint64_t from = commands::line_start(text, at);
  // Without a further line feed find gives npos, which the minimum turns into the end of the text.
  const uint64_t to = std::min<uint64_t>(text.find('\n', at), text.size());
  const std::string_view line = text.substr(from, to - from);
  const auto stops = layout::boundaries(line, layout::Segments::Words);
  // The stops are relative to the line and have to be ascending for both searches. With base 1000,
  // the line "say hello" and stops at 0, 3, 4 and 9, a caret at 1006 goes to 1009, while one at
  // 1004 stays.
  if (std::binary_search(stops.begin(), stops.end(), at - from)) return caret;
  const auto next = std::upper_bound(stops.begin(), stops.end(), at - from);
  return next == stops.end() ? caret : base + from + *next;
}

EditResult<CommandEdit> ToolbarCommandFunctions::update_toc_and_footnotes(const SessionContext& ctx,
                                                                          const CancelToken& token, uint64_t revision,
                                                                          uint64_t anchor, uint64_t head, uint8_t kind,
                                                                          const std::string& line_ending) {
  return toolbar_commands::update_toc_and_footnotes(ctx, token, revision, anchor, head, kind, line_ending);
}

EditResult<host::CopiedText> ToolbarCommandFunctions::copy_window_selection(const SessionContext& ctx,
                                                                            uint64_t revision, uint64_t start,
                                                                            uint64_t end, bool markdown_syntax,
                                                                            const CancelToken& token) {
  auto copy = clipboard_content::copy_window_selection(ctx, token, revision, start, end, markdown_syntax);
  if (!copy) return copy.error();
  return host::CopiedText{std::move(copy->plain), std::move(copy->html)};
}

host::CommandFunctions& toolbar_command_functions() {
  // Created on first use and deliberately not destroyed, so the reference stays valid for code
  // that runs while the process shuts down.
  static auto& functions = *new ToolbarCommandFunctions;
  return functions;
}

}  // namespace kova::toolbar_global
