// The commands that wait for the window's document transitions (a step over tabs, the document
// commands, save, the edit lock, the window close, an image insert); the seam the transitions
// ask is in transition_host.cpp.
#include "document_host/document_host.h"
#include "document_transitions/deferral.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "framework/window.h"
#include "app/startup_hooks.h"
#include "document_host/host_steps.h"
#include "workspace/lifecycle.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace {

// The command again, from the pending transition once the composition ended: nothing once the
// window is gone.
template <class F>
framework::UniqueFunction<void()> again(Workspace& ws, F step) {
  return [weak = QPointer<Workspace>(&ws), step = std::move(step)]() mutable {
    if (weak) step(*weak);
  };
}

// The same, and only while the same document is still the shown one.
template <class F>
framework::UniqueFunction<void()> again_while_shown(Workspace& ws, host::DocumentHost& host, F step) {
  return again(ws, [held = QPointer<host::DocumentHost>(&host), step = std::move(step)](Workspace& w) mutable {
    if (held && w.active_document_host() == held.data()) step(w);
  });
}

}  // namespace

std::optional<size_t> Workspace::tab_of(const host::DocumentHost* host) const {
  if (!host) return std::nullopt;
  for (size_t i = 0; i < model_.tabs.size(); ++i) {
    if (model_.tabs[i].host.get() == host) return i;
  }
  return std::nullopt;
}

Readiness Workspace::check_readiness(host::DocumentHost& host, framework::UniqueFunction<void()> request,
                                     ReadinessRules rules) {
  return document_transitions::check_readiness(*transition_host_, host, std::move(request), rules);
}

void Workspace::resume_pending_transition() { document_transitions::resume_pending_transition(*transition_host_); }

bool Workspace::prepare_tabs(const std::vector<uint64_t>& tab_ids, TransitionKind kind,
                             const std::function<void()>& request) {
  ReadinessRules rules{kind, true, kind == TransitionKind::Closing};
  for (uint64_t id : tab_ids) {
    auto at = tab_with_id(id);
    if (!at || !model_.tabs[*at].host) return false;
    if (check_readiness(*model_.tabs[*at].host, [request] { request(); }, rules) != Readiness::Ready) return false;
  }
  return true;
}

bool Workspace::prepare_tabs_for_drop(const std::vector<uint64_t>& tab_ids, bool closes_documents,
                                      std::function<void()> request) {
  // The drop runs again at the window's next frame.
  QPointer<Workspace> weak(this);
  auto next_frame = [weak, request = std::move(request)] {
    if (!weak || !request) return;
    framework::foreground_executor().post([weak, request] {
      if (weak) request();
    });
  };
  return prepare_tabs(tab_ids, closes_documents ? TransitionKind::Closing : TransitionKind::Ordinary, next_frame);
}

bool Workspace::prepare_tabs_for_regroup(const std::vector<uint64_t>& tab_ids, std::function<void()> request) {
  return prepare_tabs(tab_ids, TransitionKind::Ordinary, request ? request : [] {});
}

// ---- document commands on the active tab ----

void Workspace::set_command_step(DeferredCommand command, CommandStep step) {
  (command == DeferredCommand::FrontMatter ? front_matter_step_ : block_comment_step_) = std::move(step);
}

void Workspace::run_deferred_command(DeferredCommand command) {
  host::DocumentHost* host = active_document_host();
  if (!host) return;
  auto resume = again_while_shown(*this, *host, [command](Workspace& w) { w.run_deferred_command(command); });
  if (check_readiness(*host, std::move(resume)) != Readiness::Ready) return;
  const CommandStep& step = command == DeferredCommand::FrontMatter ? front_matter_step_ : block_comment_step_;
  host::EditStatus done;
  if (step) {
    done = step(*host);
  } else if (command == DeferredCommand::FrontMatter) {
    // A front matter at the window's start opens in the view's editor, its title selected; the
    // host inserts a missing one (or finds it past a window that starts later).
    auto* mark = dynamic_cast<editor_view::KovaMark*>(&host->primary());
    done = mark ? mark->edit_front_matter(true) : host::EditStatus(EditWindowError::range());
    if (!done && (done.error().kind == EditWindowError::Kind::Context || done.error().kind == EditWindowError::Kind::Range))
      done = host->edit_front_matter();
  } else {
    host->insert_block_template("<!--  -->", 5);
  }
  if (!done) {
    model_.notice_primary = error_text(done.error());
    model_.notify();
  }
}

void Workspace::edit_front_matter() {
  run_deferred_command(DeferredCommand::FrontMatter);
}

void Workspace::toggle_block_comment() {
  run_deferred_command(DeferredCommand::BlockComment);
}

void Workspace::save_active_document(host::DocumentHost* host, bool save_as) {
  if (!host || !active_document_host()) return;
  save_after_settling(host, save_as);
}

void Workspace::save_after_settling(QPointer<host::DocumentHost> host, bool save_as) {
  // A save runs for a document a tab still holds, shown or not.
  if (!host || !tab_of(host.data())) return;
  // The text a composition commits is still on its way when the save resumes: it settles again.
  auto resume = again(*this, [host, save_as](Workspace& w) { w.save_after_settling(host, save_as); });
  const Readiness ready = check_readiness(*host, std::move(resume));
  if (ready == Readiness::Refused && host->any_view_awaiting_host()) {
    // The refusal names no error while an edit is on its way: the save still says why.
    model_.notice_primary = render_message(LocalizedMessage::toolbar("save_blocked"));
    model_.notify();
  }
  if (ready != Readiness::Ready) return;
  save_steps_->save_host_document(host.data(), save_as, false);
}

void Workspace::toggle_edit_lock() {
  host::DocumentHost* host = active_document_host();
  if (!host) return;
  // A second toggle while a lock waits for a composition cancels that lock: the state stays.
  if (model_.pending_transition.pending() && model_.pending_transition.locks(host)) {
    (void)model_.pending_transition.take();
    model_.notify();
    return;
  }
  // Unlocking never waits.
  if (host->status().read_only || host->session().locked) {
    if (auto set = host_steps::set_edit_lock(*host, false); !set) {
      model_.notice_secondary = error_text(set.error());
      model_.notify();
      return;
    }
    after_edit_lock(*host, false);
    return;
  }
  lock_after_settling(host);
}

void Workspace::lock_after_settling(QPointer<host::DocumentHost> host) {
  // A lock only ever locks, and only a writable document that the active tab still shows: one
  // resumed after a composition does nothing once the home screen or another tab came up.
  if (!host || active_document_host() != host.data() || host->status().read_only || host->session().locked) return;
  // The text a composition commits is still on its way when the lock resumes: it settles again.
  const Readiness ready =
      check_readiness(*host, again(*this, [host](Workspace& w) { w.lock_after_settling(host); }));
  if (ready == Readiness::Waiting) {
    model_.pending_transition.mark_locking();
    return;
  }
  if (ready != Readiness::Ready) return;
  if (auto set = host_steps::set_edit_lock(*host, true); !set) {
    model_.notice_secondary = error_text(set.error());
    model_.notify();
    return;
  }
  after_edit_lock(*host, true);
}

void Workspace::after_edit_lock(host::DocumentHost& host, bool locked) {
  close_status_popups();
  if (locked) {
    // Nothing of a search that could edit survives the lock: matches, the query, an outline
    // drag and the replace row.
    host.start_find({}, false, false);
    model_.outline_drag.reset();
    model_.outline_menu_open = false;
    if (model_.find_bar && model_.find_bar->replace_shown) {
      model_.find_bar->replace_shown = false;
      find_bar_steps_->sync();
    }
  }
  if (auto at = tab_of(&host))
    if (QWidget* view = keyboard_view(*at)) view->setFocus();
  model_.notify();
}

bool Workspace::handle_close_request(bool decided) {
  auto cancel_quit = [] {
    if (const auto& cancel = kova::startup_hooks().cancel_pending_quit) cancel();
  };
  // 1, 2. A prompt is up, or a close already goes through its prompts.
  if (window_shows_prompt()) {
    cancel_quit();
    return false;
  }
  if (model_.window_closing && !model_.tabs.empty()) return false;
  // 3. The active document settles; a close that waits resumes through the pending transition.
  if (host::DocumentHost* host = active_document_host()) {
    auto resume = again(*this, [decided](Workspace& w) { w.handle_close_request(decided); });
    ReadinessRules rules{TransitionKind::Closing, false, true};
    if (check_readiness(*host, std::move(resume), rules) != Readiness::Ready) return false;
  }
  // 4.
  if (!ensure_not_in_mini()) {
    cancel_quit();
    return false;
  }
  // 5. The prompts that follow must be visible.
  for (const auto& tab : model_.tabs) {
    if (!tab.host) continue;
    if (tab.host->status().dirty || tab.host->primary_has_pending_input() ||
        tab.host->any_view_awaiting_host()) {
      show_and_focus_window(*this);
      break;
    }
  }
  // 6.
  if (decided) model_.close_window_requested = true;
  return window_close_->request_close_window();
}

void Workspace::insert_image() {
  if (window_shows_prompt() || model_.window_closing || model_.dialog_open) return;
  host::DocumentHost* host = active_document_host();
  if (!host || host->status().read_only || host->session().locked) return;
  auto resume = again_while_shown(*this, *host, [](Workspace& w) { w.insert_image(); });
  if (check_readiness(*host, std::move(resume)) != Readiness::Ready) return;
  host->choose_quick_insert_images();
  model_.notify();
}

}  // namespace kova::workspace
