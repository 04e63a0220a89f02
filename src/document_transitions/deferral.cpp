#include "document_transitions/deferral.h"

#include <QApplication>
#include <QPointer>

#include "document_host/document_host.h"
#include "document_host/session_calls.h"
#include "framework/app.h"
#include "framework/dispatch.h"
#include "i18n/i18n_message.h"
#include "i18n/interface_texts.h"

namespace kova::document_transitions {

bool window_composing(const QWidget* window) {
  QWidget* focus = QApplication::focusWidget();
  if (!focus || !window || focus->window() != window) return false;
  return framework::is_composing();
}

host::EditResult<bool> settle_views(host::DocumentHost& host) {
  auto& s = host.session();
  if (s.resetting) return EditWindowError::detached();
  if (s.busy || s.saving || s.session_busy) return false;
  std::optional<EditWindowError> failed;
  bool ready = true;
  host::for_each_view(s, [&](host::HostedView& view) {
    if (failed || !ready) return;
    auto settled = view.flush_pending_input();
    if (!settled) failed = settled.error();
    else if (!*settled) ready = false;
  });
  if (failed) return *failed;
  if (!ready) return false;
  if (auto blocker = host.edit_blocker(false); !blocker) return blocker.error();
  return true;
}

void park_transition(TransitionHost& window, host::DocumentHost& host, TransitionKind kind,
                     framework::UniqueFunction<void()> request, bool with_composition) {
  QObject* owner = window.transition_owner();
  QPointer<QObject> alive(owner);
  TransitionHost* target = &window;
  PendingTransition t;
  t.kind = kind;
  t.observed_host = &host;
  t.window = window.transition_window();
  t.request = std::move(request);
  // The host's next change resumes the transition.
  t.observation = std::make_unique<QObject>();
  QObject::connect(&host, &host::DocumentHost::host_event, t.observation.get(), [alive, target] {
    if (alive) resume_pending_transition(*target);
  });
  if (with_composition) {
    // Completing the composition runs on the UI thread; an input method that still shows its
    // pre-edit afterwards has refused. (A composition only marked on a widget waits on.)
    t.composition = framework::Task<std::optional<std::string>>::start(
        [](const framework::CancelToken&) -> std::optional<std::string> {
          framework::commit_composition();
          auto* dispatcher = framework::App::get().key_dispatcher();
          if (dispatcher && dispatcher->is_composing())
            return std::string("the input method kept its pre-edit");
          return std::nullopt;
        },
        framework::foreground_executor(), framework::foreground_executor());
    t.composition.then_on(owner, [alive, target](std::optional<std::string> error) {
      if (alive) on_composition_wait_done(*target, std::move(error));
    });
  }
  window.transition_slot().store(std::move(t));
}

Readiness check_readiness(TransitionHost& window, host::DocumentHost& host, framework::UniqueFunction<void()> request,
                          ReadinessRules rules) {
  // 1. A newer transition replaces the older one unrun; a dropped close gives up its dialog.
  if (auto dropped = window.transition_slot().take();
      dropped && dropped->kind == TransitionKind::Closing && rules.dismiss_dropped_close) {
    // Also gives up the window close that transition belonged to.
    window.give_up_application_dialog();
  }
  if (rules.skip_when_awaiting && host.any_view_awaiting_host()) return Readiness::Ready;
  // 2. An open composition: complete it first.
  if (host.primary_has_pending_input() && window_composing(window.transition_window())) {
    park_transition(window, host, rules.kind, std::move(request), true);
    return Readiness::Waiting;
  }
  // 3. Every view commits its pending input.
  auto settled = settle_views(host);
  if (!settled) {
    window.transition_refused(host.any_view_awaiting_host() ? std::nullopt
                                                            : std::optional<EditWindowError>(settled.error()));
    return Readiness::Refused;
  }
  if (!*settled) {
    park_transition(window, host, rules.kind, std::move(request), false);
    return Readiness::Waiting;
  }
  return Readiness::Ready;
}

void on_composition_wait_done(TransitionHost& window, std::optional<std::string> error) {
  PendingTransitionSlot& slot = window.transition_slot();
  PendingTransition* pending = slot.get();
  if (!pending) return;
  // The task is finishing: notifications of the host count again.
  pending->composition.detach();
  if (error) {
    (void)slot.take();
    window.composition_failed(i18n_message::render(
        LocalizedMessage::make("workspace.imeFailed").with_arg("error", *error), i18n::interface_language()));
    return;
  }
  if (!pending->observed_host) {
    (void)slot.take();
    return;
  }
  resume_pending_transition(window);
}

void resume_pending_transition(TransitionHost& window) {
  PendingTransitionSlot& slot = window.transition_slot();
  auto pending = slot.take();
  if (!pending || !pending->request) return;
  // While the composition is being completed, the host's notifications are not a resume.
  if (pending->composition.valid()) {
    slot.store(std::move(*pending));
    return;
  }
  // Its document left the window: the step goes with it.
  const auto* target = qobject_cast<const host::DocumentHost*>(pending->observed_host.data());
  if (!target || !window.holds_host(*target)) return;
  // Still composing: wait on (the request would only park itself again).
  if (window_composing(window.transition_window())) {
    slot.store(std::move(*pending));
    return;
  }
  auto request = std::move(pending->request);
  pending.reset();  // its task and watch end before the request may park a new one
  request();
  // A folder open that waited for this transition goes on, then the queue.
  window.transition_resumed();
}

}  // namespace kova::document_transitions
