// From the outline into the text: jumps to a chosen heading, the highlighted heading that
// follows the reading line, and moving a whole section by dragging its heading.
#include <unistd.h>

#include "document_host/document_host.h"
#include "document_host/session_window.h"
#include "document_session/outline_move.h"

namespace kova::host {

namespace {

// "outline-", the process id, "-", the Unix nanoseconds (0 before the epoch).
std::string outline_move_operation_id() {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return "outline-" + std::to_string(::getpid()) + "-" + std::to_string(ns < 0 ? 0 : ns);
}

struct MovedSection {
  session_window::SessionWindow window;
  uint64_t caret = 0;
};
// The session's answer to a move: the window around the moved section, or none when the move
// would change nothing.
using OutlineMoveOutcome = EditResult<std::optional<MovedSection>>;

}  // namespace

// ---- Heading jumps ----

void DocumentHost::go_to_outline_heading(const OutlineHeading& heading, uint64_t row_revision) {
  OutlineState& o = outline_;
  // Cancels the lookup of an earlier jump before this one gets its own token, so of two quick
  // clicks only the later one can still scroll. This comes before the direct path too, so an
  // immediate jump also stops an older lookup.
  set_token(o.jump_token);
  o.jump_token = new_token();
  const uint64_t revision = status_.revision;
  // A row built for the current revision has a usable byte offset and needs no lookup. In a row of
  // an older revision the offset may point into shifted text, so the heading is found again by its
  // key below.
  if (row_revision == revision) {
    reveal_offset(heading.byte, revision);
    return;
  }
  if (session_.source_mode || session_.resetting || !can_start_session_action()) return;
  reset_animating_panes();
  const size_t pane = session_.active_pane;
  // The pane's id is kept next to its index, because the index can come to mean another pane while
  // the lookup runs.
  const uint64_t pane_id = pane < session_.panes.size() ? session_.panes[pane].id : 0;
  const float offset = pane < session_.panes.size() ? session_.panes[pane].scroll_handle.offset : 0.0f;
  const Selection selection = primary_selection();
  Token token = o.jump_token;
  run_background([this, ctx = context(), token, revision, key = heading_key(heading), pane, pane_id, offset,
                  selection]() mutable -> UniqueFunction<void()> {
    // Two outcomes are kept apart: an error when the index cannot answer, and an empty value when
    // it answers but does not know the key.
    auto lookup = [&]() -> EditResult<std::optional<uint64_t>> {
      framework::CancelToken cancel(token);
      auto identity = session_window::locate_target(ctx, cancel, revision, false, 0);
      if (!identity) return identity.error();
      if (is_set(token)) return EditWindowError::stale();
      return outline_queries::resolve_heading(ctx, *identity, key);
    };
    auto result = lookup();
    return [this, token, revision, pane, pane_id, offset, selection, result = std::move(result)] {
      // Anything the user did meanwhile (scroll, another pane, a selection, an edit) wins.
      if (is_set(token) || session_.source_mode || session_.resetting || status_.revision != revision ||
          session_.active_pane != pane || pane >= session_.panes.size() || session_.panes[pane].id != pane_id ||
          session_.panes[pane].scroll_handle.offset != offset || !(primary_selection() == selection))
        return;
      if (!result) {
        if (result.error().kind != EditWindowError::Kind::Stale) show_notice(result.error());
      } else if (*result) {
        reveal_offset(**result, revision);
      } else {
        show_notice(EditWindowError::context(kOutlineHeadingChanged));
      }
    };
  });
}

// ---- Current heading ----

bool DocumentHost::outline_tracks_reading() const {
  const OutlineState& o = outline_;
  // The identity has to belong to the current revision: with an older one the index would answer
  // in byte offsets of another text.
  return o.visible && !o.in_sidebar && !session_.outline_suspended && o.identity &&
         o.identity->revision == status_.revision;
}

void DocumentHost::track_current_heading(uint64_t byte) {
  OutlineState& o = outline_;
  // The same byte can be reported again and again while nothing moves; remembering it keeps such
  // calls from starting the delay anew.
  if (!outline_tracks_reading() || o.tracked_byte == byte) return;
  o.tracked_byte = byte;
  // The token is checked when the delay ends, the generation when the answer comes back, so a
  // lookup already under way for an older byte cannot overwrite the highlight of a newer one.
  const uint64_t generation = ++o.track_generation, revision = status_.revision;
  Token alive = o.track_task.arm();
  after_ms(kOutlineTrackDelayMs, [this, alive, generation, revision, byte, identity = *o.identity] {
    if (TaskSlot::dropped(alive)) return;
    run_background([this, ctx = context(), generation, revision, byte, identity]() mutable -> UniqueFunction<void()> {
      auto found = outline_queries::heading_at(ctx, identity, byte);
      return [this, generation, revision, found = std::move(found)] {
        OutlineState& o = outline_;
        if (session_.source_mode || session_.resetting || status_.revision != revision ||
            o.track_generation != generation || !found)
          return;
        o.current_heading_byte = *found;
        request_render();
      };
    });
  });
}

// ---- Section moves ----

void DocumentHost::move_outline_section(const OutlineHeading& moved, const OutlineHeading& target, uint8_t placement,
                                        uint64_t row_revision) {
  // Both headings carry byte offsets of the revision their rows were built for, so a move from
  // older rows is refused rather than resolved again as a jump would be.
  if (row_revision != status_.revision) {
    show_notice(EditWindowError::stale());
    return;
  }
  // Placement 0 puts the section before the target, 1 inside it at its end, and any other value
  // after it. Inside means one level deeper: dropped into a level 2 section, the heading would be
  // level 3.
  const uint8_t level = target.level + (placement == 1 ? 1 : 0);
  const uint64_t at = placement == 0 ? target.byte : target.to_byte;
  // Nothing changes when the level stays and the insertion point is one of the section's own
  // edges. For a section at 100 to 180, a drop before a heading of the same level at byte 180
  // gives at = 180, so no request is sent.
  if (moved.level == level && (at == moved.byte || at == moved.to_byte)) return;
  if (!can_start_session_action()) {
    show_notice(EditWindowError::context(kOutlineMoveBusy));
    return;
  }
  if (primary().editor_mode() != 1) {
    show_notice(EditWindowError::read_only());
    return;
  }
  const auto& identity = outline_.identity;
  if (!identity || identity->revision != row_revision) {
    show_notice(EditWindowError::stale());
    return;
  }
  outline_move::SectionMoveRequest request;
  const Selection sel = primary_selection();
  request.selection = records::MarkdownSelection{sel.anchor, sel.head};
  request.identity = *identity;
  request.source = heading_key(moved);
  request.target = heading_key(target);
  request.operation = outline_move_operation_id();
  request.placement = placement == 0   ? outline_move::SectionPlacement::Before
                      : placement == 1 ? outline_move::SectionPlacement::Inside
                                       : outline_move::SectionPlacement::After;
  // The session becomes busy here, so the early returns stand above this line; one placed after it
  // would have to release the views itself, as the no-change path below does.
  Token token = enter_session_busy();
  run_background([this, ctx = context(), token, request = std::move(request)]() mutable -> UniqueFunction<void()> {
    auto run = [&]() -> OutlineMoveOutcome {
      if (is_set(token)) return EditWindowError::stale();
      auto r = outline_move::move_section(*ctx.service, ctx.owner, request);
      if (!r) {
        // The session reports a move without effect as an error. It becomes an empty success here,
        // so the continuation can tell it from a failure.
        if (r.error().code == "outline-no-change") return std::optional<MovedSection>();
        return from_session_error(r.error());
      }
      framework::CancelToken cancel(token);
      const uint64_t revision = r->status.revision;
      // The move has produced a new revision, so the index is asked again for that one; the
      // identity in the request describes the text before the move.
      auto identity = session_window::locate_target(ctx, cancel, revision, false, 0);
      if (!identity) return identity.error();
      auto window = session_window::build_window(ctx, cancel, revision, r->heading_offset, false, 0,
                                                 std::move(*identity));
      if (!window) return window.error();
      return std::optional<MovedSection>(MovedSection{std::move(*window), r->heading_offset});
    };
    auto outcome = run();
    return [this, token, outcome = std::move(outcome)]() mutable {
      if (!begin_continuation(token)) return;
      if (outcome && !*outcome) {
        // Nothing moved: the views go back to work as they were.
        primary().set_host_busy(false);
        for (size_t i = 0; i < session_.panes.size(); ++i) panes_->schedule_pane_viewport(*this, i, 16);
        request_render();
        return;
      }
      EditStatus result;
      if (!outcome) {
        result = outcome.error();
      } else {
        // The old selection is not carried over: the caret lands on the moved heading's new
        // offset.
        const uint64_t caret = (*outcome)->caret;
        result = mount_session_window(std::move((*outcome)->window), Selection{caret, caret});
        if (result) session_.status_text = kOutlineSectionMoved;
      }
      // Both sync the status first and then run the after-revision work (outline, TOC, lint).
      if (!result)
        apply_session_outcome(result.error());
      else
        after_revision_change();
      request_render();
    };
  });
}

}  // namespace kova::host
