/*
 * Carries caret moves, page moves and deletions across the edge of the document window a view
 * shows. The DocumentHost methods read the view, pack what they need into a task and start a job;
 * vertical_window and edge_step do the job's work from the context, token and task, without
 * touching the view. The result returns to finish_keyboard_task, which mounts the new window. The
 * token from enter_session_busy links the two halves: the job can be cancelled through it, and
 * begin_continuation decides by it whether the result still counts. Fetching a window ahead runs
 * beside this, without a busy token, and never mounts anything.
 */
#include "document_host/edge_keys.h"

#include <algorithm>

#include "document_host/cross_window.h"
#include "document_host/document_host.h"

namespace kova::keyboard_session {

using framework::CancelToken;
using session_calls::SessionContext;

// Returns no selection, because the caret's offset is not known yet: the caller places it by x and
// height fraction once the window is mounted.
EditResult<StepResult> vertical_window(const SessionContext& ctx, const CancelToken& token, const VerticalTask& task) {
  auto w = session_window::locate_and_build(ctx, token, task.revision, task.start, task.bounded, task.bound);
  if (!w) return w.error();
  // Moving up, the window above must end where the current one begins, so the caret's last
  // line is the line just above it.
  if (!task.page && !task.forward && w->source.to > task.current_start) {
    // Builds again from the same start, now bounded by the current window. If that begins at 1000
    // and the window found for 999 covers 800 to 1100, the second build covers 800 up to the bound
    // 1000.
    w = session_window::locate_and_build(ctx, token, task.revision, w->source.from, true, task.current_start);
    if (!w) return w.error();
  }
  return StepResult{std::move(*w), std::nullopt};
}

namespace {

EditResult<StepResult> window_at(const SessionContext& ctx, const CancelToken& token, uint64_t revision,
                                 uint64_t at, Selection selection) {
  auto w = session_window::locate_and_build(ctx, token, revision, at, false, 0);
  if (!w) return w.error();
  return StepResult{std::move(*w), selection};
}

}  // namespace

// Either moves the caret to the target or deletes between head and target, then returns the window
// around the resulting caret. An error from a lookup, the command or the commit ends the step at
// once.
EditResult<StepResult> edge_step(const SessionContext& ctx, const CancelToken& token, const StepTask& task,
                                 const DeleteCommand& command, const std::string& host_label) {
  const uint64_t head = task.selection.head;
  uint64_t target = 0;
  if (task.edge_target) {
    target = *task.edge_target;
  } else {
    auto t = session_calls::keyboard_boundary(ctx, task.revision, head, task.unit, task.forward, token);
    if (!t) return t.error();
    target = *t;
  }
  // Extending keeps the anchor and moves only the head; otherwise both ends land on the target.
  // With anchor 40, head 50 and target 49 the selection becomes 40 to 49, or just 49.
  if (!task.del)
    return window_at(ctx, token, task.revision, target, Selection{task.extend ? task.selection.anchor : target, target});
  // Orders the range for either direction: head 50 with target 49 deletes 49 to 50, and with
  // target 51 it deletes 50 to 51. An empty range commits nothing and only shows the caret.
  const uint64_t from = std::min(head, target), to = std::max(head, target);
  if (from == to) return window_at(ctx, token, task.revision, head, Selection{head, head});
  auto w = session_window::locate_and_build(ctx, token, task.revision, from, false, 0);
  if (!w) return w.error();
  WindowEdit edit;
  // The command needs a window with metadata that is not a source range. In all other cases the
  // range is replaced with empty text and the caret stays at its start.
  if (task.semantic && command && w->metadata && !w->metadata->source_range) {
    auto e = command(*w, from, to);
    if (!e) return e.error();
    edit = std::move(*e);
  } else {
    edit.edits = {host::Replacement{"", from, to}};
    edit.selection_after = Selection{from, from};
  }
  // Last point at which a cancelled step leaves the document unchanged; the token is not looked at
  // between here and the commit.
  if (token.cancelled()) return EditWindowError::stale();
  host::EditGroup pending{host_label,         host_label,  std::move(edit.edits), std::move(edit.restore_marks),
                            task.revision,        task.selection, edit.selection_after};
  auto revision = session_calls::commit(ctx, std::move(pending), false);
  if (!revision) return revision.error();
  // Uses the revision the commit returned, since selection_after describes the text after the edit
  // and task.revision the text before it.
  return window_at(ctx, token, *revision, edit.selection_after.head, edit.selection_after);
}

}  // namespace kova::keyboard_session

namespace kova::host {

using keyboard_session::CaretPlacement;
using keyboard_session::StepResult;

void DocumentHost::keyboard_vertical_move(bool forward, bool extend, bool page) {
  if (!can_start_session_action()) return;
  HostedView& view = primary();
  const LocalProjection& p = view.projection();
  const auto caret = view.caret_rect_cached();
  if (!caret || !p.window_model) return;
  const uint64_t ws = p.window_model->identity.window_start, we = p.window_model->identity.window_end;
  WindowPane& pane = active_pane();
  keyboard_session::VerticalTask task;
  std::optional<keyboard_session::VerticalTask> ahead;
  task.revision = p.base_revision;
  task.current_start = ws;
  task.page = page;
  task.forward = forward;
  // A line step enters the next window at its top and the previous one at its bottom; a page step
  // computes its own fraction below.
  float fraction = forward ? 0.0f : 1.0f;
  if (!page) {
    if (forward ? we >= session_.document_length : ws == 0) return;
    // The check above has already returned for ws == 0, so ws - 1 cannot wrap.
    const uint64_t target = forward ? we : ws - 1;
    task.start = target;
    // A listed window next to this one bounds the step to it.
    auto it = std::find_if(pane.slots.begin(), pane.slots.end(),
                           [&](const viewport::WindowSlot& w) { return w.end > target; });
    // The slot must hold the target and meet the current window exactly. With slots 0-400,
    // 400-1000 and 1000-1500 and ws 1000, the target 999 picks 400-1000 and bounds the step to it.
    // A placeholder or a gap leaves the step unbounded.
    if (it != pane.slots.end() && !it->placeholder() && it->start <= target &&
        (forward ? it->start == we : it->end == ws)) {
      task.start = it->start;
      task.bounded = true;
      task.bound = it->end;
    }
  } else {
    // A page walks the heights of the pane's windows; a pane without a list of them has only
    // the view's own window, at its measured height.
    std::optional<size_t> at = pane.slot_at(ws);
    std::vector<viewport::WindowSlot> own;
    viewport_model::ViewportModel own_model;
    if (!at || pane.model.count() != pane.slots.size()) {
      const MountedWindow* mounted = pane.find_mounted(&view);
      if (!mounted) {
        move_to_adjacent_window(forward, extend);
        return;
      }
      own.push_back(viewport::WindowSlot{{}, 0.0, ws, we, 1, mounted->height, 1});
      own_model.push_height(mounted->height);
      at = 0;
    }
    const std::vector<viewport::WindowSlot>& slots = own.empty() ? pane.slots : own;
    const viewport_model::ViewportModel& model = own.empty() ? pane.model : own_model;
    const size_t current = *at;
    const double top = model.offset_of(current), total = model.offset_of(slots.size());
    const double line = caret->line_height;
    // A page is the pane's height less one line, but at least a line: 600 high with lines of 20
    // gives 580, and a pane 10 high gives 20.
    double step = std::max(static_cast<double>(pane.scroll_handle.bounds.height) - line, line);
    if (!forward) step = -step;
    // Heights here count from the top of the first slot. A window at 1000 with the caret at 300
    // and a step of 580 gives 1880. The inner max keeps the upper limit from falling below 0,
    // which std::clamp does not allow.
    const double y = std::clamp(step + caret->top + top, 0.0, std::max(total - line, 0.0));
    const size_t index = std::min(model.window_at(static_cast<float>(y)), slots.size() - 1);
    // The window paging on in this direction enters next (the next page's, or the neighbour),
    // laid out ahead while the one paged to shows.
    const double next_y = std::clamp(y + step, 0.0, std::max(total - line, 0.0));
    size_t next = std::min(model.window_at(static_cast<float>(next_y)), slots.size() - 1);
    // A page that stays in the same window looks to the neighbour instead. At either end of the
    // list next stays equal to index, and nothing is fetched ahead.
    if (next == index) next = forward ? std::min(index + 1, slots.size() - 1) : (index > 0 ? index - 1 : 0);
    if (next != index && !slots[next].placeholder()) {
      ahead = task;
      ahead->start = slots[next].start;
      // Names the window paged to, not the one shown now; fetch_window_ahead compares it with the
      // mounted window before using its result.
      ahead->current_start = slots[index].start;
    }
    if (index == current) {
      // Nothing on in this window from the point (a tall block to its end): the next window.
      if (!view.page_caret_to_point(caret->x, static_cast<float>(y - top), extend, forward)) {
        move_to_adjacent_window(forward, extend);
        return;
      }
      // The caret moved within the mounted window, so no job or busy state is needed and the fetch
      // can start now.
      if (ahead && slots[index].start == ws) fetch_window_ahead(*ahead);
      return;
    }
    task.start = slots[index].start;
    const double height = std::max(static_cast<double>(model.height(index)), 1.0);
    // With y at 1880 in a window that starts at 1500 and is 800 high, the fraction is 380 / 800 =
    // 0.475. The minimum height of 1 avoids dividing by zero.
    fraction = static_cast<float>(std::clamp((y - model.offset_of(index)) / height, 0.0, 1.0));
  }
  CaretPlacement placement{caret->x, fraction, extend ? std::optional(p.anchor) : std::nullopt};
  auto token = enter_session_busy();
  auto ctx = context();
  using R = EditResult<StepResult>;
  // The job ignores the token run_job offers and uses the busy one, the same that
  // finish_keyboard_task checks.
  run_job<R>([ctx, token, task](framework::CancelToken) -> R {
    return keyboard_session::vertical_window(ctx, framework::CancelToken(token), task);
  },
             [this, token, placement, ahead, object = extend || page ? std::nullopt : std::optional(forward)](R result) {
               // Read before the result is moved away on the next line.
               const bool moved = static_cast<bool>(result);
               finish_keyboard_task(token, std::move(result), placement, false, object);
               if (moved && ahead) fetch_window_ahead(*ahead);
             });
}

void DocumentHost::fetch_window_ahead(const keyboard_session::VerticalTask& task) {
  // Once per window: while it is fetched, or after the view laid it out.
  if (fetching_ahead_ == task.start || primary().has_laid_out_ahead(task.start)) return;
  // Holds one start only, so a later fetch replaces it. That is why the continuation clears it
  // only if it still names its own window.
  fetching_ahead_ = task.start;
  auto ctx = context();
  using R = EditResult<StepResult>;
  run_job<R>([ctx, task](framework::CancelToken token) -> R { return keyboard_session::vertical_window(ctx, token, task); },
             [this, task](R result) {
               if (fetching_ahead_ == task.start) fetching_ahead_.reset();
               // Only while the view still shows the window the move mounted, at that revision.
               if (!result) return;
               const LocalProjection& p = primary().projection();
               if (!p.window_model || p.window_model->identity.window_start != task.current_start ||
                   p.base_revision != result->window.source.revision)
                 return;
               primary().lay_out_ahead(std::move(result->window));
             });
}

void DocumentHost::keyboard_delete_at_window_edge(uint8_t unit, bool forward, bool extend, bool del) {
  // Only deletions are refused in a read-only or locked document; with del false this method just
  // moves or extends.
  if (del && (status_.read_only || session_.locked)) return;
  if (!can_start_session_action()) return;
  HostedView& view = primary();
  const LocalProjection& p = view.projection();
  if (!p.window_model) return;
  const uint64_t head = p.head;
  if (forward ? head >= session_.document_length : head == 0) return;
  keyboard_session::StepTask task;
  task.revision = p.base_revision;
  task.selection = Selection{p.anchor, head};
  task.forward = forward;
  task.del = del;
  task.extend = extend;
  task.unit = unit;
  task.semantic = view.editor_mode() == 1 && !p.window_model->metadata.source_range;
  if (task.semantic && !del) {
    const uint64_t ws = p.window_model->identity.window_start, we = p.window_model->identity.window_end;
    if (forward ? we >= session_.document_length : ws == 0) return;
    // A semantic move skips the boundary lookup and goes straight into the neighbouring window: to
    // its first offset forward, or to ws - 1 backward.
    task.edge_target = forward ? we : ws - 1;
  }
  auto token = enter_session_busy();
  auto ctx = context();
  // A command set in the options takes precedence over the host's own. The fallback captures a
  // plain pointer, so the host's command functions must outlive the job.
  keyboard_session::DeleteCommand command = options_.edge_delete;
  if (!command) {
    CommandFunctions* functions = &commands();
    command = [functions](const session_window::SessionWindow& window, uint64_t from, uint64_t to) {
      return functions->apply_command(window, keyboard_session::kKeyboardDeleteLabel, cmd::DeleteBackward{},
                                      Selection{from, to});
    };
  }
  const std::string host_label = host_operation_id("keyboard-", ctx.document_id);
  using R = EditResult<StepResult>;
  run_job<R>([ctx, token, task, command, host_label](framework::CancelToken) -> R {
    return keyboard_session::edge_step(ctx, framework::CancelToken(token), task, command, host_label);
  },
             [this, token, del, object = del || extend ? std::nullopt : std::optional(forward)](R result) {
               finish_keyboard_task(token, std::move(result), std::nullopt, !del, object);
             });
}

void DocumentHost::finish_keyboard_task(const std::shared_ptr<std::atomic<bool>>& token, EditResult<StepResult> result,
                                        std::optional<CaretPlacement> placement, bool follow_caret,
                                        std::optional<bool> object_request) {
  // A refused continuation changes nothing, not even the view's pending requests.
  if (!begin_continuation(token)) return;
  if (!result) {
    apply_session_outcome(result.error());
  } else if (auto m = mount_session_window(std::move(result->window), result->selection); !m) {
    apply_session_outcome(m.error());
  } else {
    // Asked for after the mount, because the fraction refers to the window that was just mounted.
    if (placement) primary().request_caret_placement(placement->x, placement->fraction, placement->anchor);
    if (follow_caret) primary().request_caret_reveal();
    // A step that neither extends nor pages may land on an object, which opens from that side.
    if (object_request) primary().set_object_editor_request(*object_request);
  }
  // Reached after errors too, so that an applied outcome gets drawn.
  request_render();
}

}  // namespace kova::host
