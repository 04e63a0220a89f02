/*
 * Takes an editor window into a small Mini window and back, keeping the native window, the pane
 * layout and the bar in step. toggle_mini_mode opens a session, on_mini_frame advances its
 * transition one animation frame at a time, and ensure_not_in_mini ends it and restores the main
 * layout. Failures on the way either roll back what was done or settle the window in Mini, with
 * the reason shown as a notice. MiniState outlasts the session, so the last bounds and the pin
 * carry over to the next entry, and render_mini brings the surrounding widgets in line with it.
 */
#include "workspace_panels/mini_mode.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>

#include "app/frame_profile.h"
#include "document_host/document_host.h"
#include "framework/app.h"
#include "framework/window.h"
#include "i18n/failure_text.h"
#include "i18n/interface_texts.h"
#include "platform/window_ops.h"
#include "themes/color.h"
#include "themes/theme.h"
#include "themes/transition.h"

namespace kova::mini {

// The order picks the reason the user reads. A null window skips the full-screen test and is
// reported as unavailable, and the window system is judged only once a frame rectangle could be
// read.
std::optional<LocalizedMessage> native_refusal(QWindow* window) {
  auto& ops = platform::window_ops();
  if (window && ops.is_full_screen(window)) return LocalizedMessage::make("mini.fullscreen");
  if (!window || !ops.frame_rect(window)) return LocalizedMessage::make("mini.windowUnavailable");
  if (ops.kind() == platform::WindowKind::Other) return LocalizedMessage::make("mini.backendUnavailable");
  return std::nullopt;
}

NativeResult enter_native(QWindow* window, std::optional<mini_native::MiniBounds> last_bounds, bool pinned,
                          bool animate) {
  if (auto refused = native_refusal(window)) return std::move(*refused);
  return mini_native::enter_mini_mode(window, last_bounds, pinned, animate);
}

Status restore_native_state(mini_native::MiniNativeWindow& native) {
  return mini_native::leave_mini_mode(native);
}

Status apply_transition_rect(mini_native::MiniNativeWindow& native) {
  // Cleared before the move, so the transition counts as ended even when the window cannot be
  // placed.
  native.transition = mini_native::TransitionState::None;
  if (auto moved = platform::window_ops().set_frame_rect(native.window, native.last_applied); !moved)
    return LocalizedMessage::make("mini.transitionMoveFailed").with_arg("error", moved.error());
  return {};
}

std::string operation_failed_message(const LocalizedMessage& error) {
  const std::string_view language = i18n::interface_language();
  return i18n_message::render(
      LocalizedMessage::make("mini.operationFailed").with_arg("error", i18n_message::render(error, language)),
      language);
}

float eased(float p) {
  p = std::clamp(p, 0.0f, 1.0f);
  // Smoothstep, flat at both ends: 0.25 gives 2.5 * 0.0625 = 0.156, while 0, 0.5 and 1 map to
  // themselves.
  return (3 - 2 * p) * p * p;
}

}  // namespace kova::mini

namespace kova::workspace_mini {

std::optional<float> placeholder_opacity(bool mini_active, bool switch_running, float progress) {
  if (!mini_active) return std::nullopt;
  if (!switch_running) return 1.0f;
  // NaN is replaced here because the clamp inside eased would not remove it.
  const float s = mini::eased(std::isnan(progress) ? 0.0f : progress);
  // The content disappears only around the midpoint, where the panes are switched. At progress 0.5
  // x is 0 and the opacity 0; at 0.25 the eased value is 0.156, x is capped at 1 and the content
  // is fully visible.
  const float x = std::min(1.0f, 3 * std::abs(s - 0.5f));
  return (3 - 2 * x) * x * x;
}

Placeholder::Placeholder(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
}

void Placeholder::set_opacity(std::optional<float> opacity) {
  if (opacity == opacity_) return;
  opacity_ = opacity;
  update();
}

void Placeholder::paintEvent(QPaintEvent*) {
  // The veil is the complement of the content's opacity: content at 0.3 gets the background colour
  // painted over it at 0.7. No value counts as fully visible.
  const float veil = 1 - opacity_.value_or(1.0f);
  if (veil <= 0) return;
  QPainter p(this);
  QColor c = color::to_qcolor(theme::current().background);
  c.setAlphaF(std::clamp(veil, 0.0f, 1.0f));
  p.fillRect(rect(), c);
}

Placeholder* render_placeholder(QWidget* content, std::optional<float> opacity, Placeholder* existing) {
  if (!content) return existing;
  Placeholder* veil = existing ? existing : new Placeholder(content);
  veil->set_opacity(opacity);
  const bool shown = opacity && *opacity < 1;
  if (shown) {
    // No layout manages the veil, so its size and its place above the sibling widgets are renewed
    // each time it is shown.
    veil->setGeometry(content->rect());
    veil->raise();
  }
  veil->setVisible(shown);
  return veil;
}

}  // namespace kova::workspace_mini

namespace kova::workspace_mini {

namespace {

std::string mini_message_text(const LocalizedMessage& message) {
  return i18n_message::render(message, i18n::interface_language());
}

}  // namespace

std::string MiniController::error_text(const EditWindowError& error) const {
  return i18n::localized_error_text(i18n::interface_language(), error);
}

MiniState& MiniController::mini_state() {
  // Created on first need. Methods that only look read state_ directly and accept null, so asking
  // about Mini never creates the state.
  if (!state_) state_ = std::make_unique<MiniState>();
  return *state_;
}

mini::MiniBar* MiniController::mini_bar() const {
  return state_ && state_->session ? state_->session->bar.data() : nullptr;
}

workspace_panels::MiniPresence MiniController::mini_presence() const {
  const MiniState* m = state_.get();
  if (!m || !m->session) return {};
  const MiniSession& session = *m->session;
  workspace_panels::MiniPresence presence{true, std::nullopt};
  // Progress is reported only while a transition runs; a settled session leaves it empty.
  if (session.running()) presence.switching = session.native->progress;
  return presence;
}

void MiniController::set_mini_failure(std::string text) {
  // Kept as well as shown, because join_mini_failure builds on it. A successful entry clears it.
  mini_state().last_failure = text;
  services_.notice(framework::Notice::Secondary, std::move(text));
}

// A follow-up failure never replaces the one shown: "{reason}；{error}".
void MiniController::join_mini_failure(const std::string& text) {
  MiniState& m = mini_state();
  if (!m.last_failure || m.last_failure->empty()) return set_mini_failure(text);
  // The joined text becomes the new last_failure, so a third failure is appended to the first two.
  set_mini_failure(mini_message_text(LocalizedMessage::make("mini.additionalFailure")
                                         .with_arg("reason", *m.last_failure)
                                         .with_arg("error", text)));
}

std::optional<mini::MiniBarState> MiniController::mini_document_state() const {
  if (flags_.home_shown) return std::nullopt;
  const host::DocumentHost* host = services_.active_document();
  if (!host) return std::nullopt;
  mini::MiniBarState s;
  s.title = host->display_title();
  const MiniState* m = state_.get();
  const bool session = m && m->session;
  // During a session the native window's own pin counts; without one, the pin the next entry would
  // start with.
  s.pinned = session ? m->session->native->pinned : (m && m->remembered_pin);
  if (m) {
    s.pin_state = m->pin_state;
    s.failure_key = m->failure_key;
  }
  // Input that has not reached the document yet counts as unsaved too, not just a dirty document.
  s.unsaved = host->status().dirty || host->primary_has_pending_input() || host->any_view_awaiting_host();
  s.external_change = host_.has_pending_external_change(host);
  return s;
}

void MiniController::toggle_mini_mode() {
  if (host_.shows_pair() || flags_.window_removed || flags_.window_closing) return;
  MiniState& m = mini_state();
  if (m.session) {
    // A toggle in the middle of a transition turns it round: a leaving session heads back into
    // Mini, any other heads for the main window.
    exit_mini_mode(!m.session->leaving());
    return;
  }
  // 2. What the window itself refuses.
  QWindow* handle = host_.native_window();
  if (auto refused = mini::native_refusal(handle)) {
    services_.notice(framework::Notice::Primary, mini_message_text(*refused));
    services_.redraw();
    return;
  }
  // 3, 4.
  if (host_.opening()) {
    services_.notice(framework::Notice::Primary, mini_message_text(LocalizedMessage::make("mini.opening")));
    services_.redraw();
    return;
  }
  host::DocumentHost* host = services_.active_document();
  if (!host) return;
  // The result is false when something blocks editing; the error then carries the reason.
  if (auto blocked = host->edit_blocker(false); !blocked) {
    services_.notice(framework::Notice::Primary, error_text(blocked.error()));
    services_.redraw();
    return;
  }
  // 5. The main window's placement, the one a later start-up restores (taken every time:
  // the main window may have moved since the last session).
  m.main_placement = host_.capture_placement();
  // Measured before the native window shrinks. apply_mini_viewport falls back on this width while
  // the body has none.
  const QRect body = host_.document_body() ? host_.document_body()->rect() : QRect();
  auto native = mini::enter_native(handle, m.last_geometry, m.remembered_pin, !flags_.reduced_motion);
  if (!native) {
    set_mini_failure(mini::operation_failed_message(native.error()));
    services_.redraw();
    return;
  }
  std::unique_ptr<mini_native::MiniNativeWindow> window = std::move(native).value();
  // 6. Without an animation, or with nothing to switch, the editor goes compact now.
  const std::uint8_t layout = host_.editor_mode();
  const bool running = window->transition != mini_native::TransitionState::None;
  bool compact = false;
  // An animated entry from another layout leaves the panes alone here; switch_mini_editor_layout
  // changes them at the midpoint, behind the veil.
  if (!running || layout == 0) {
    if (layout != 0) {
      if (auto switched = host_.arrange_panes(*host, 0); !switched) {
        const std::string error = error_text(switched.error());
        // The native window is already in Mini at this point, so it has to go back. If that fails
        // too, one message carries both errors.
        if (auto back = mini::restore_native_state(*window); !back) {
          set_mini_failure(mini_message_text(LocalizedMessage::make("mini.mainRollbackFailed")
                                                 .with_arg("error", error)
                                                 .with_arg("restore", mini_message_text(back.error()))));
        } else {
          set_mini_failure(error);
        }
        // No session owns the window yet, so it is released here before the early return.
        mini_native::release_window(*window);
        services_.redraw();
        return;
      }
    }
    host->set_outline_suspended(true);
    compact = true;
  }
  // 7. What belongs to the main layout closes.
  host_.close_main_layout();
  // Only when the panes are compact already; otherwise the mode changes together with them at the
  // midpoint.
  if (compact) host_.set_editor_mode(0);
  // What this window system leaves out is said once.
  if (!window->limits.empty()) {
    std::string said;
    for (const auto& limit : window->limits) said += (said.empty() ? "" : " ") + mini_message_text(limit);
    services_.notice(framework::Notice::Primary, said);
  }
  // 8, 9.
  auto session = std::make_unique<MiniSession>();
  session->native = std::move(window);
  session->surface_bounds = body;
  session->editor_compact = compact;
  session->layout_at_entry = layout;
  m.pin_state = mini::PinState::Idle;
  m.failure_key.clear();
  m.last_failure.reset();
  // From here on the session is visible to the other methods. mini_document_state,
  // apply_mini_viewport and request_mini_frame below all depend on it being set.
  m.session = std::move(session);
  host_.set_mini_mode(true);
  auto state = mini_document_state();
  QWidget* root = host_.root();
  auto* bar = new mini::MiniBar(state.value_or(mini::MiniBarState{}), root);
  bar->set_reduced_motion(flags_.reduced_motion);
  QPointer<QWidget> alive(root);
  // The bar can report an event after the root widget is gone; the guarded pointer then drops it
  // instead of calling into this controller.
  bar->on_event = [this, alive](mini::MiniBarEvent event) {
    if (alive) on_mini_bar_event(event);
  };
  bar->place(root->width());
  bar->show();
  // Only the page is left: the way back shows for a moment before it waits under the pointer.
  bar->show_for(mini::kMiniBarIntroduction);
  m.session->bar = bar;
  // 10.
  if (running) frame_profile::mark_transition_start(frame_profile::Transition::MiniEnter);
  apply_mini_viewport();
  services_.focus_editor();
  request_mini_frame();
  services_.redraw();
}

void MiniController::exit_mini_mode(bool toward_main) {
  // 1.
  if (flags_.window_removed || flags_.window_closing) return;
  MiniState& m = mini_state();
  host::DocumentHost* host = services_.active_document();
  // 2.
  if (toward_main && host && host->any_view_awaiting_host()) {
    // Skips both the animation and the wait for input. ensure_not_in_mini handles this case by
    // leaving the panes in their present mode.
    ensure_not_in_mini();
    return;
  }
  // 3, 4. A composition or input still on its way finishes first; the leave then runs again.
  if (host) {
    QPointer<QWidget> alive(host_.root());
    // The retry runs the whole method again, so the window flags, the document and the session are
    // all checked afresh after the wait.
    auto again = [this, alive, toward_main] {
      if (alive) exit_mini_mode(toward_main);
    };
    if (!services_.ready(*host, std::move(again))) return;
  }
  // 5.
  if (!m.session) return;
  // Three outcomes: an error, true when an animated transition has begun, and false when there is
  // nothing to animate and the end state is applied at once.
  auto begun = mini_native::begin_exit_transition(*m.session->native, toward_main, !flags_.reduced_motion);
  if (!begun) {
    set_mini_failure(mini::operation_failed_message(begun.error()));
    // A way out that cannot be animated is still attempted directly, so the user is not held in
    // Mini by a failed transition.
    if (toward_main) finish_mini_exit();
    services_.redraw();
    return;
  }
  if (*begun) {
    frame_profile::mark_transition_start(toward_main ? frame_profile::Transition::MiniLeave
                                                     : frame_profile::Transition::MiniEnter);
    apply_mini_viewport();
    request_mini_frame();
  } else if (toward_main) {
    finish_mini_exit();
  } else {
    host_.root()->update();
    update_mini_editor_layout();
  }
  services_.redraw();
}

void MiniController::request_mini_frame() {
  MiniState* m = state_.get();
  // At most one frame is pending: requests made while one is outstanding are dropped, as are those
  // without a running transition.
  if (!m || !m->session || !m->session->running() || m->frame_requested) return;
  m->frame_requested = true;
  QPointer<QWidget> alive(host_.root());
  framework::request_animation_frame(host_.root(), [this, alive] {
    if (alive) on_mini_frame();
  });
}

void MiniController::on_mini_frame() {
  MiniState& m = mini_state();
  // Cleared before any work, or the request for the next frame at the end of this step would be
  // dropped.
  m.frame_requested = false;
  if (!m.session || !m.session->running()) return;
  MiniSession& session = *m.session;
  const bool entering = !session.native->reverse;
  // One paint a step: the window's resize, this step's render and the layout it asks for would
  // each repaint the whole window; held back here, they come out as one paint at the end.
  struct HeldPaint {
    MiniHost& host;
    QPointer<QWidget> top;
    ~HeldPaint() {
      if (!top) return;
      // Order matters: pending changes and layout requests are worked off while painting is still
      // off, so the repaint below shows the finished layout. As a destructor it also runs on the
      // early return after a failed step, which would otherwise leave the window frozen.
      host.sync_now();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      top->setUpdatesEnabled(true);
      // Painted now, not on a later update request: one asked while the step waited for the
      // window manager's answer can be lost on X11, and the window then kept an old frame.
      top->repaint();
    }
  };
  QWidget* top = host_.root()->window();
  // When updates are already off, someone else holds them; the empty pointer leaves turning them
  // on again to that holder.
  HeldPaint held{host_, top && top->updatesEnabled() ? top : nullptr};
  if (held.top) held.top->setUpdatesEnabled(false);
  auto step =
      mini_native::step_transition(*session.native, flags_.reduced_motion, session.layout_at_entry != 0);
  frame_profile::mark_transition_step();
  if (!step || step->phase != mini_native::Phase::Running) frame_profile::mark_transition_end();
  // Copied before the error check, so the pin is remembered even when this entry step failed.
  if (entering) m.remembered_pin = session.native->pinned;
  if (!step) {
    set_mini_failure(mini::operation_failed_message(step.error()));
    // A failed step on the way out still tries to end the session; on the way in, the window is
    // settled in Mini where it last stood.
    if (!entering)
      finish_mini_exit();
    else
      report_mini_failure();
    services_.redraw();
    return;
  }
  if (step->changed) host_.root()->update();
  switch (step->phase) {
    case mini_native::Phase::Done:
      update_mini_editor_layout();
      break;
    case mini_native::Phase::Returned:
      finish_mini_exit();
      break;
    case mini_native::Phase::Running:
      // The next frame is asked for only when the panes followed. On failure
      // update_mini_editor_layout has already started the recovery.
      if (update_mini_editor_layout()) request_mini_frame();
      break;
  }
  services_.redraw();
}

host::EditStatus MiniController::switch_mini_editor_layout() {
  // 1.
  MiniState* m = state_.get();
  host::DocumentHost* host = services_.active_document();
  if (!m || !m->session || !host) return {};
  MiniSession& session = *m->session;
  // 2. Compact past the midpoint; at it, the side the transition heads for.
  bool target = true;
  // A document that entered in layout 0 has no panes to switch, so its target stays compact
  // through the whole transition.
  if (session.running() && session.layout_at_entry != 0) {
    const float p = session.native->progress;
    // At exactly 0.5 the direction decides: entering gives compact, leaving gives the entry
    // layout. Without this a step landing on the midpoint could pick the wrong side.
    target = p > 0.5f || (p == 0.5f && !session.native->reverse);
  }
  // 3.
  if (session.editor_compact == target) {
    // Nothing to switch, but the margins still move with the progress and need refreshing on each
    // step.
    apply_mini_viewport();
    return {};
  }
  // 4.
  if (target) {
    if (session.layout_at_entry != 0) {
      // Returning before editor_compact changes keeps the flag equal to what is on screen, so a
      // later call tries the switch again.
      if (auto switched = host_.arrange_panes(*host, 0); !switched) return switched;
    }
    host->set_outline_suspended(true);
  } else {
    if (session.layout_at_entry != 0) {
      if (auto switched = host_.arrange_panes(*host, session.layout_at_entry); !switched) return switched;
    }
    host->set_outline_suspended(false);
  }
  session.editor_compact = target;
  host_.set_editor_mode(target ? 0 : session.layout_at_entry);
  // The animation goes on from the midpoint rather than jumping the time the switch took.
  if (session.running()) session.native->clock = framework::App::get().clock().now();
  apply_mini_viewport();
  return {};
}

bool MiniController::update_mini_editor_layout() {
  auto switched = switch_mini_editor_layout();
  if (switched) {
    services_.redraw();
    return true;
  }
  set_mini_failure(error_text(switched.error()));
  const MiniState* m = state_.get();
  // The flag tells which side failed. Still compact means the way back to the entry layout failed,
  // so the window settles in Mini; otherwise the switch to compact failed and the session is
  // ended.
  if (m && m->session && m->session->editor_compact)
    report_mini_failure();
  else
    ensure_not_in_mini();
  services_.redraw();
  return false;
}

void MiniController::apply_mini_viewport() {
  host::DocumentHost* host = services_.active_document();
  if (!host) return;
  const MiniState* m = state_.get();
  // Outside Mini, and while a split document still shows its two panes, the panes keep their
  // own insets: the compact margins are the single pane's.
  if (!m || !m->session || !m->session->editor_compact) {
    host_.set_viewport_bounds(*host, std::nullopt);
    return;
  }
  const MiniSession& session = *m->session;
  // The body as the window has it now; before the first layout, the one at entry.
  QWidget* body = host_.document_body();
  float width = body ? static_cast<float>(body->width()) : 0.0f;
  if (width <= 0 && session.surface_bounds) width = static_cast<float>(session.surface_bounds->width());
  // With no usable width the earlier bounds stay in force until a later call finds one.
  if (width <= 0) return;
  // The margins come in with the transition: centred column at the main window, the compact
  // padding once the window is small.
  const float t = session.running() ? mini::eased(session.native->progress) : 1.0f;
  // The second value is how far the compact margins have come in: 0 at the main window, 1 once
  // settled in Mini.
  host_.set_viewport_bounds(*host, std::pair{width, t});
}

void MiniController::finish_mini_exit() {
  // 1.
  if (!flags_.window_removed) {
    // The question about an outside file change is put only after Mini has really ended; a refused
    // exit returns false and leaves it pending.
    if (ensure_not_in_mini() && services_.active_document())
      host_.prompt_pending_external_change(services_.active_document());
    return;
  }
  // 2.
  const MiniState* m = state_.get();
  // For a removed window the session is ended only if the editor is no longer compact; a compact
  // one is settled in place.
  if (!m || !m->session || !m->session->editor_compact)
    ensure_not_in_mini();
  else
    report_mini_failure();
}

// True means no session is left, including when there was none. False means Mini is still in
// force, and callers must not assume the main layout.
bool MiniController::ensure_not_in_mini() {
  // 1.
  MiniState* m = state_.get();
  if (!m || !m->session) return true;
  host::DocumentHost* host = services_.active_document();
  if (flags_.home_shown || !host) return false;
  MiniSession& session = *m->session;
  // 2.
  const bool awaiting = host->any_view_awaiting_host();
  // While a view awaits its host the panes are not rearranged, neither here nor in the rollback,
  // so the mode to restore is simply the present one.
  const std::uint8_t restore = awaiting ? host_.editor_mode() : session.layout_at_entry;
  // 3.
  const bool was_compact = session.editor_compact;
  // The editor is restored before the window. If the editor refuses, the native window has not
  // been touched and Mini simply continues.
  if (was_compact) {
    if (auto blocked = host->edit_blocker(false); !blocked) {
      services_.notice(framework::Notice::Primary, error_text(blocked.error()));
      services_.redraw();
      return false;
    }
    if (!awaiting && restore != 0) {
      if (auto switched = host_.arrange_panes(*host, restore); !switched) {
        set_mini_failure(error_text(switched.error()));
        services_.redraw();
        return false;
      }
    }
    host->set_outline_suspended(false);
  }
  // 4.
  m->last_geometry = mini_native::current_bounds(*session.native);
  // The bounds had to be read before this call, since afterwards the window no longer has its Mini
  // size. They are offered again at the next entry.
  auto left = mini_native::leave_mini_mode(*session.native);
  // 5. The window stays compact: so does the editor.
  if (!left) {
    host_.root()->update();
    const std::string error = mini_message_text(left.error());
    std::optional<std::string> rollback;
    if (was_compact) {
      if (!awaiting && restore != 0) {
        if (auto back = host_.arrange_panes(*host, 0); !back) rollback = error_text(back.error());
      }
      // Suspended again only if the panes did return to compact; after a failed rollback the
      // outline stays active with the restored panes.
      if (!rollback) host->set_outline_suspended(true);
    }
    set_mini_failure(rollback ? mini_message_text(LocalizedMessage::make("mini.editorRollbackFailed")
                                                      .with_arg("error", error)
                                                      .with_arg("restore", *rollback))
                              : error);
    services_.redraw();
    return false;
  }
  // 6.
  host_.root()->update();
  // Taken out of the state first, so the host calls below already find no session. The local owner
  // keeps the native record and the bar pointer alive until both are dealt with.
  std::unique_ptr<MiniSession> ended = std::move(m->session);
  host_.set_editor_mode(restore);
  host_.set_mini_mode(false);
  host_.resume_main_layout();
  // Deleted later, not now: a click on the bar's own return button can lead here, with the bar's
  // callback still on the stack.
  if (ended->bar) ended->bar->deleteLater();
  mini_native::release_window(*ended->native);
  host_.set_viewport_bounds(*host, std::nullopt);
  if (!flags_.window_removed) services_.focus_editor();
  services_.redraw();
  return true;
}

void MiniController::report_mini_failure() {
  // 1.
  MiniState* m = state_.get();
  if (!m || !m->session) return;
  if (m->session->running()) {
    // Stops the transition where it last placed the window, so the layout chosen next no longer
    // depends on a midpoint.
    if (auto placed = mini::apply_transition_rect(*m->session->native); !placed)
      join_mini_failure(mini_message_text(placed.error()));
  }
  // 2.
  host_.root()->update();
  // Calls the switch directly. update_mini_editor_layout would answer a failure by calling this
  // method again, and the two could recurse without end.
  if (auto switched = switch_mini_editor_layout(); !switched) join_mini_failure(error_text(switched.error()));
  // 3.
  request_mini_frame();
  services_.redraw();
}

void MiniController::on_mini_bar_event(mini::MiniBarEvent event) {
  // 1.
  if (event == mini::MiniBarEvent::Return) {
    exit_mini_mode(true);
    return;
  }
  // 2, 3.
  MiniState& m = mini_state();
  if (!m.session) return;
  mini_native::MiniNativeWindow& native = *m.session->native;
  const bool p = native.pinned;
  // Asks for the opposite of the pin in force; the remembered pin changes only when the window
  // accepts it.
  if (auto pinned = mini_native::set_pinned(native, !p)) {
    // 4.
    m.remembered_pin = native.pinned;
    m.pinned_shown = native.pinned;
    m.pin_state = mini::PinState::Idle;
  } else {
    // 5. The window stays as it was; the bar keeps showing what is in force.
    set_mini_failure(mini::operation_failed_message(pinned.error()));
    m.pinned_shown = native.pinned;
  }
  // 6. One synchronisation of the bar on the next frame, however many clicks came.
  if (!m.sync_scheduled) {
    m.sync_scheduled = true;
    QPointer<QWidget> alive(host_.root());
    framework::request_animation_frame(host_.root(), [this, alive] {
      // Both the window and the state are checked again, because the callback runs on a later
      // frame.
      if (!alive || !state_) return;
      state_->sync_scheduled = false;
      services_.redraw();
    });
  }
  // 7.
  services_.redraw();
}

void MiniController::render_mini() {
  MiniState* m = state_.get();
  MiniSession* session = m ? m->session.get() : nullptr;
  if (!session) {
    // frame_touched makes this reset happen once after a session ends; later renders return here
    // without touching the rows.
    if (!m || !m->frame_touched) return;
    // The frame as it was before the session.
    m->frame_touched = false;
    host_.set_rows_amount(1);
    if (m->placeholder) m->placeholder->hide();
    return;
  }
  m->frame_touched = true;
  const float a = mini_presence().opacity();
  // The title bar and the tab strip fold away as the window shrinks.
  host_.set_rows_amount(a);
  // The compact margins follow the body's width as the window settles (and as the user sizes it).
  apply_mini_viewport();
  // Once the transition has settled the opacity is 1, which hides the veil but keeps the widget
  // for the next switch.
  m->placeholder = render_placeholder(
      host_.document_body(), placeholder_opacity(true, session->running(), session->native->progress),
      m->placeholder.data());
  if (session->bar) {
    // Without an active document, or with the home page shown, there is no state and the bar keeps
    // its last one.
    if (auto state = mini_document_state()) session->bar->set_document_state(*state);
    session->bar->set_reduced_motion(flags_.reduced_motion);
    session->bar->place(host_.root()->width());
  }
}

}  // namespace kova::workspace_mini
