/*
 * Toggles or clears an inline Markdown format on a selection wider than one window, working on
 * document offsets instead of the view's text. The toolbar call marks the session busy, a job
 * reads the selected snapshot text and turns it into edits against the same revision, and the
 * commit builds the next window. The busy token travels with the job and comes back to
 * finish_window_edit.
 */
#include "document_host/global_format.h"

#include <algorithm>

#include "document_host/anchors.h"

namespace kova::host {

std::optional<std::pair<std::string_view, std::string_view>> format_delimiters(uint8_t kind) {
  static constexpr std::pair<std::string_view, std::string_view> kinds[] = {
      {"**", "**"}, {"*", "*"}, {"`", "`"}, {"~~", "~~"}, {"<u>", "</u>"}, {"<mark>", "</mark>"}};
  if (kind >= std::size(kinds)) return std::nullopt;
  return kinds[kind];
}

EditResult<CommandEdit> CommandFunctions::format_across_windows(const SessionContext& ctx, const CancelToken& token,
                                                                uint64_t revision, uint64_t anchor, uint64_t head,
                                                                uint8_t kind) {
  if (token.cancelled()) return EditWindowError::stale();
  const uint64_t lo = std::min(anchor, head), hi = std::max(anchor, head);
  // The size is checked before the read, so an oversized selection costs no snapshot text.
  if (hi - lo > kFormatLimit) return EditWindowError::context(kFormatBudget);
  auto text = session_window::read_snapshot_range(ctx, revision, lo, hi);
  if (!text) return text.error();
  if (lo == hi) return CommandEdit{{}, {anchor, head}};
  const bool forward = anchor <= head;
  // A selection made backwards stays backwards, so the head keeps its end.
  auto selection = [&](uint64_t a, uint64_t b) { return forward ? Selection{a, b} : Selection{b, a}; };
  // A selection wrapped in a kind's delimiters loses them (clearing removes any kind's).
  for (uint8_t k = 0; k < 6; ++k) {
    if (kind != 255 && kind != k) continue;
    const auto [open, close] = *format_delimiters(k);
    // The size test stops the two delimiters from sharing characters: "***" is 3 long, under the 4
    // that strong needs.
    if (text->size() < open.size() + close.size() || !text->starts_with(open) || !text->ends_with(close)) continue;
    // "**x**" is not emphasis around "*x*".
    if (k == 1 && text->starts_with("**") && text->ends_with("**")) continue;
    const uint64_t inner = hi - lo - open.size() - close.size();
    // Edits use offsets before the change, the selection offsets after it. For "**x**" at 10 to
    // 15, [10,12) and [13,15) go and 10 to 11 is selected.
    return CommandEdit{{{"", lo, lo + open.size()}, {"", hi - close.size(), hi}}, selection(lo, lo + inner)};
  }
  if (kind == 255) return CommandEdit{{}, {anchor, head}};
  auto delimiters = format_delimiters(kind);
  if (!delimiters) return EditWindowError::unsupported(kCrossWindowUnsupported);
  const auto [open, close] = *delimiters;
  // Strong on 10 to 11 inserts at 10 and at 11; the opening delimiter shifts the text, so 12 to 13
  // is selected.
  return CommandEdit{{{std::string(open), lo, lo}, {std::string(close), hi, hi}},
                     selection(lo + open.size(), hi + open.size())};
}

void DocumentHost::run_toolbar_global(uint64_t anchor, uint64_t head, uint8_t kind) {
  const auto& model = primary().projection().window_model;
  // Returns before the session is marked busy, since no job would follow to end that state.
  if (!model) return;
  const uint64_t revision = primary().projection().base_revision;
  auto token = enter_session_busy();
  auto ctx = context();
  CommandFunctions* functions = &commands();
  using R = EditResult<WindowEdit>;
  run_job<R>(
      [ctx, token, functions, revision, anchor, head, kind](framework::CancelToken) -> R {
        framework::CancelToken cancel(token);
        auto edit = functions->format_across_windows(ctx, cancel, revision, anchor, head, kind);
        if (!edit) return edit.error();
        if (cancel.cancelled()) return EditWindowError::stale();
        if (edit->edits.empty()) return WindowEdit{{}, std::nullopt, true};
        return commit_and_build(ctx, cancel,
                                host_transaction(ctx, "global-format-", revision, std::move(edit->edits),
                                                 {anchor, head}, edit->after));
      },
      [this, token](R r) { finish_window_edit(token, std::move(r)); });
}

}  // namespace kova::host
