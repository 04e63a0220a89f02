// The readiness of a document for a transition: while the window holds an input-method
// composition, or the host still commits input, an operation that would change the shown
// document is parked as the window's one pending transition and runs later, once, after
// checking again that what it captured still holds.
//
//   if (document_transitions::check_readiness(window_host, *host, std::move(again)) != Readiness::Ready)
//     return;
//
// Everything here runs on the UI thread.
#pragma once

#include <QObject>
#include <QWidget>

#include <optional>
#include <string>

#include "document_host/records.h"
#include "document_transitions/document_transition.h"
#include "framework/unique_function.h"

namespace kova::host {
class DocumentHost;
}

namespace kova::document_transitions {

// What the readiness check reads and changes of its window.
class TransitionHost {
 public:
  virtual ~TransitionHost() = default;
  // The object whose end drops every wait of the window.
  virtual QObject* transition_owner() = 0;
  virtual QWidget* transition_window() const = 0;
  virtual PendingTransitionSlot& transition_slot() = 0;
  // Whether a tab of the window still holds the host.
  virtual bool holds_host(const host::DocumentHost& host) const = 0;
  // Gives up the application dialog (the window close a dropped closing transition belonged to).
  virtual void give_up_application_dialog() = 0;
  // The host could not settle: the error (none while a view awaits the host) is the notice,
  // and the application dialog ends.
  virtual void transition_refused(std::optional<EditWindowError> error) = 0;
  // The composition could not be completed: the step is dropped; `notice` is already rendered.
  virtual void composition_failed(std::string notice) = 0;
  // A resumed step ran: a waiting folder open goes on, then the open queue.
  virtual void transition_resumed() = 0;
};

// A composition is open in the focused widget of `window`.
bool window_composing(const QWidget* window);

// Every view of the host finishes its pending input before a document transition: true when
// ready, false while an edit is still on its way to the session (the host notifies when it
// changes), or the error that keeps the document from changing. Detached while the host resets.
host::EditResult<bool> settle_views(host::DocumentHost& host);

// Ready: go on now. Waiting: `request` is parked as the window's pending transition (its host's
// next change, or the composition's completion, resumes it). Refused: the host cannot change.
Readiness check_readiness(TransitionHost& window, host::DocumentHost& host, framework::UniqueFunction<void()> request,
                          ReadinessRules rules = {});

// Parks `request` as the pending transition on `host`, replacing the one pending; with
// `with_composition` the composition is completed first.
void park_transition(TransitionHost& window, host::DocumentHost& host, TransitionKind kind,
                     framework::UniqueFunction<void()> request, bool with_composition);

// Runs the pending transition again when its composition ended or its host changed; a change
// while the composition is still being completed is not one.
void resume_pending_transition(TransitionHost& window);

// The composition-wait task ended, with the input method's error text when it refused.
void on_composition_wait_done(TransitionHost& window, std::optional<std::string> error);

}  // namespace kova::document_transitions
