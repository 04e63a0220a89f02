// The open queue's drain and the routing of each request across the windows.
#include "document_transitions/routing.h"

#include "app/settings.h"
#include "app/startup_hooks.h"
#include "common/path_form.h"
#include "document_transitions/application_dialogs.h"
#include "document_transitions/open_routing.h"
#include "document_transitions/prompt_tasks.h"
#include "framework/window.h"
#include "home/home.h"
#include "popovers/secondary.h"

namespace kova::document_transitions {

namespace fs = std::filesystem;

namespace {

// Without an installed hook nothing happens; an error from the hook is shown in the window that
// asked, not in a new one.
void open_in_new_window(RoutingHost& window, const fs::path& path) {
  if (const auto& open = kova::startup_hooks().open_window_with) {
    if (auto error = open(path.string()))
      window.services().notice(framework::Notice::Secondary, open_window_failed(*error));
  }
}

// True lets the drain take the next request; false stops it. With no active document there is
// nothing to settle.
bool settle_active_before_drain(RoutingHost& window) {
  host::DocumentHost* active = window.services().active_document();
  if (!active) return true;
  const RoutingWindow weak = routing_window(window);
  // Restarts the drain once the active document has been settled; the weak handle turns this into
  // a no-op if the window has closed by then.
  auto again = [weak] {
    if (auto* w = weak.get()) process_open_queue(*w);
  };
  switch (check_readiness(window, *active, std::move(again))) {
    case Readiness::Ready:
      return true;
    case Readiness::Waiting:
      return false;
    case Readiness::Refused:
      // A refusal drops the request at the head of the queue, which is still there because the
      // drain settles before it pops. With a transition pending the request stays queued.
      if (!window.transition_slot().pending()) (void)window.routing().open_queue.pop();
      return false;
  }
  return false;
}

void ask_folder_open(RoutingHost& window, OpenRequest request, std::vector<RoutingWindow> candidates) {
  std::vector<std::string> folders;
  // Relies on each candidate being alive and having an explorer folder; continue_routing checks
  // the folder while it builds the list, right before this call.
  for (const auto& c : candidates) folders.push_back(display_path(*c.get()->explorer_root()));
  // Must equal the question's dismiss_answer: 2 candidates give 4, the cancel button after two
  // windows, here and new window.
  const uint64_t cancel = candidates.size() + 2;
  secondary::OpenedPrompt asked;
  asked.fallback = cancel;
  if (framework::Window* frame = window.window_handle())
    asked = secondary::open_prompt(folder_open_question(*request.path, folders), *frame);
  if (!asked.receiver) {
    // The window already shows a prompt: the question counts as cancelled.
    return;
  }
  // Blocks the drain while the question is open, so later requests stay queued behind it;
  // on_folder_open_choice clears the flag before it does anything else.
  window.routing().prompt_flow = true;
  const RoutingWindow weak = routing_window(window);
  window.set_prompt_wait(await_prompt_answer(
      weak.object(), window.window_handle(), std::move(asked),
      [weak, request, candidates](secondary::PromptAnswer answer) mutable {
        if (auto* w = weak.get())
          on_folder_open_choice(*w, answer.index, answer.remember, std::move(request), std::move(candidates));
      }));
  window.services().redraw();
}

void continue_routing(RoutingHost& window, OpenRequest request, const PathLookup& lookup) {
  const fs::path path = *request.path;
  // enqueue_open_request raises the generation for each request it numbers, so equality means that
  // nothing newer has been asked of this window.
  const bool newest = request.sequence == window.activation_generation();
  // 3.3.2 A folder that another window shows.
  if (lookup.metadata_read && lookup.directory && !request.require_file) {
    // Only the newest request of the sender may bring the other window forward.
    if (window.offer_folder_elsewhere(lookup.canonical.empty() ? path : lookup.canonical, newest)) return;
  }
  // 3.3.3 A document that another window shows.
  const std::vector<fs::path> forms = request_forms(path, lookup.canonical);
  // When another window accepts, the request ends here. Both path forms are tried, since a tab may
  // have been opened through a link or through the resolved path.
  if (find_window_with_document(window, request, forms)) return;
  // 3.3.4 Whether it opens here without asking.
  const auto root = window.explorer_root();
  // An empty window has nothing to disturb, and a request with choose_window off has its window
  // settled already; either one skips the search below and the question.
  bool here = window.tab_count() == 0 || !request.choose_window;
  for (const auto& form : forms) {
    if (here) break;
    here = window.tab_showing(form).has_value() || window.is_restoring_path(form).has_value() ||
           (root && path_inside(form, *root));
  }
  if (!here) {
    // 3.3.5
    const Settings* settings = installed_settings();
    // Without installed settings the empty text maps to Ask.
    const RouteChoice choice = route_choice(settings ? settings->string_value("openDefaultBehavior") : std::string());
    if (choice == RouteChoice::NewWindow) {
      open_in_new_window(window, path);
      return;
    }
    if (choice == RouteChoice::Ask) {
      // 3.3.6 The windows whose folder holds the path are the first choices.
      std::vector<RoutingWindow> candidates;
      // Candidate order fixes the button order of the question, and the answer comes back as an
      // index into this same list.
      for (RoutingHost* other : window.routing_windows()) {
        if (other == &window) continue;
        const auto folder = other->explorer_root();
        if (folder && path_inside(path, *folder)) candidates.push_back(routing_window(*other));
      }
      ask_folder_open(window, std::move(request), std::move(candidates));
      return;
    }
  }
  // 3.3.7
  if (OpenPathRequests* requests = window.path_requests()) requests->open_path_request(std::move(request), lookup);
}

// Favourites skip the window question: a folder opens in this window unless another one takes it.
// Each numbered step either ends the request or leaves it to the next.
void open_favorite_folder(RoutingHost& window, OpenRequest request, const PathLookup& lookup) {
  const fs::path path = *request.path;
  // 1. Only the latest favourite click counts.
  if (request.sequence != window.activation_generation()) return;
  // 2.
  if (!lookup.metadata_read || !lookup.directory) {
    window.services().notice(framework::Notice::Secondary,
                             home::favorite_folder_unavailable_message(path));
    return;
  }
  // 3.
  if (window.explorer_holds(path)) {
    window.services().notice(framework::Notice::Primary,
                             render_message(LocalizedMessage::make(kFileBusyKey)));
    return;
  }
  // 4. Inside the folder this window shows.
  const auto root = window.explorer_root();
  // The shown root is requested again rather than the folder below it; the wanted path travels
  // along inside the request.
  if (root && path_inside(path, *root)) {
    if (!window.services().leave_mini()) return;
    window.request_open_folder(*root, request);
    return;
  }
  // 5. The deepest favourite that is this path, the last of equal ones.
  fs::path folder = path;
  // Starts from the requested path, so without a matching favourite that path itself is opened.
  // The >= lets a later favourite of equal depth replace an earlier one.
  size_t depth = 0;
  for (const auto& favourite : window.favorite_folders()) {
    if (!path_form::same(favourite, path.string())) continue;
    const size_t d = path_form::components(favourite).size();
    if (d >= depth) {
      depth = d;
      folder = favourite;
    }
  }
  // Passing true is right because step 1 already returned for every request but the newest.
  if (window.offer_folder_elsewhere(folder, true)) return;
  // Mini mode is left only now, so a folder that another window takes does not change this
  // window's mode.
  if (!window.services().leave_mini()) return;
  window.request_open_folder(folder, request);
}

void dispatch_open_request(RoutingHost& window, OpenRequest request) {
  // 3.1 A new untitled document.
  if (!request.path) {
    window.open_untitled(request.link_target, request.sequence);
    return;
  }
  // 3.3.1 Absolute, lexically; then what it is on disk, on the pool.
  RoutingRecord& r = window.routing();
  // Keeps the path as the request gave it, before it is made absolute, for as long as the look-up
  // runs.
  r.route_path = request.path;
  request.path = request_absolute(*request.path);
  const fs::path path = *request.path;
  // A host may supply its own look-up. It runs on the pool, so it must not touch the window; the
  // task gets copies of the function and the path only.
  PathLookupFn lookup = window.route_lookup();
  if (!lookup) lookup = look_up_requested_path;
  auto task = framework::Task<PathLookup>::start(
      [lookup, path](const framework::CancelToken&) { return lookup(path); }, framework::blocking_executor(),
      framework::foreground_executor());
  const RoutingWindow weak = routing_window(window);
  task.then_on(window.transition_owner(), [weak, request, path](framework::TaskResult<PathLookup> got) mutable {
    RoutingHost* w = weak.get();
    if (!w) return;
    // Both are cleared before routing goes on: a route_check left in place counts as a running
    // path check and would keep the queue blocked at the drain below.
    w->routing().route_check.reset();
    w->routing().route_path.reset();
    // A failed look-up becomes one with nothing read. For a favourite that means the unavailable
    // notice; other requests are routed by their requested path.
    const PathLookup found = got ? std::move(*got) : PathLookup{false, false, false, path};
    if (request.favorite_folder) {
      open_favorite_folder(*w, std::move(request), found);
    } else {
      continue_routing(*w, std::move(request), found);
    }
    // The drain that sent this request stopped at its route_check, so the answer has to start it
    // again.
    process_open_queue(*w);
  });
  // Storing the task marks the check as running; process_open_queue sees it before its next round
  // and stops.
  r.route_check.emplace(std::move(task));
}

}  // namespace

// ---- queuing and draining ----

bool enqueue_open_request(RoutingHost& window, OpenRequest request) {
  // Only numbers and queues the request. A true result has to be followed by process_open_queue,
  // as the callers below do; false means it was not queued and the user was told.
  RoutingRecord& r = window.routing();
  // 1, 2.
  if (!r.open_queue.accepts(request)) {
    window.services().notice(framework::Notice::Secondary,
                             render_message(LocalizedMessage::make(kOpenQueueFull)));
    return false;
  }
  // 3. A new open wins over a pending close.
  if (r.close_question_shown) {
    r.close_question_shown = false;
    window.dismiss_close_question();
  }
  // 4, 5. Preview loads of other paths and waiting previews are superseded.
  window.cancel_pending_opens(request.path);
  r.open_queue.remove_previews();
  // 7, 8.
  request.sequence = ++window.activation_generation();
  r.dismiss_dialog_on_open = false;
  (void)r.open_queue.push(std::move(request));
  window.services().redraw();
  return true;
}

void process_open_queue(RoutingHost& window) {
  // Joins what the host reports with what the routing record knows. prompt_flow comes from the
  // record alone and replaces the host's value.
  auto blocked = [&window] {
    const RoutingRecord& r = window.routing();
    OpenQueueBlockers b = window.queue_blockers();
    b.open_in_flight = b.open_in_flight || !r.in_flight_opens.empty();
    b.pending_transition = b.pending_transition || window.transition_slot().pending();
    const OpenPathRequests* requests = window.path_requests();
    b.path_check_running = b.path_check_running || r.route_check.has_value() ||
                           (requests && requests->path_checks_running());
    b.prompt_flow = r.prompt_flow;
    return b.any();
  };
  // The blockers are read again in each round because dispatching sets them. With a.md and b.md
  // queued, a.md starts its look-up and the loop ends; b.md waits for a later drain.
  while (!window.routing().open_queue.empty() && !blocked()) {
    // Settled before the pop, so while the active document keeps the drain waiting, the request
    // keeps its place in the queue.
    if (!settle_active_before_drain(window)) return;
    auto next = window.routing().open_queue.pop();
    if (!next) return;
    dispatch_open_request(window, std::move(*next));
  }
}

void on_folder_open_choice(RoutingHost& window, int index, bool remember, OpenRequest request,
                           std::vector<RoutingWindow> candidates) {
  // 1.
  window.routing().prompt_flow = false;
  Settings* settings = installed_settings();
  // The path was made absolute before the question was asked; the resolved form is not carried
  // over, so this one form is compared.
  const std::vector<fs::path> forms{*request.path};
  const FolderOpenChoice choice = folder_open_choice(index, candidates.size());
  if (choice.kind == FolderOpenChoice::Kind::Window) {
    // 2. That window opens it.
    if (RoutingHost* target = candidates[choice.window].get()) {
      // With choose_window off, the target's own routing goes on without asking a second time.
      // Queuing there also gives the request a number from the target's generation.
      OpenRequest handed = request;
      handed.choose_window = false;
      if (enqueue_open_request(*target, std::move(handed))) process_open_queue(*target);
      target->show_and_focus();
    }
  } else if (choice.kind == FolderOpenChoice::Kind::Here) {
    // 3. Here, without asking again.
    if (remember && settings) settings->set_value("openDefaultBehavior", "current-window", true);
    // Another window may have opened the path while the question was up, so the search is repeated
    // before opening it here.
    if (!find_window_with_document(window, request, forms)) {
      request.choose_window = false;
      // Goes to the front, ahead of requests that arrived during the question, and keeps its
      // number. The drain below routes it again, now without a question.
      window.routing().open_queue.push_front(std::move(request));
    }
  } else if (choice.kind == FolderOpenChoice::Kind::NewWindow) {
    // 4.
    if (remember && settings) settings->set_value("openDefaultBehavior", "new-window", true);
    if (!find_window_with_document(window, request, forms)) open_in_new_window(window, *request.path);
  }
  // 5: anything else drops it. 6.
  process_open_queue(window);
  window.services().redraw();
}

// ---- the window's loads ----

PathLoad RoutingHost::load_of(const fs::path& path) const {
  // The qualified name is needed: inside the class a plain load_of would find this member instead
  // of the free function. The same holds for retarget_load and cancel_preview_loads below.
  return document_transitions::load_of(routing().in_flight_opens, path);
}

void RoutingHost::retarget_load(const fs::path& path, uint64_t sequence, bool preview,
                                const std::optional<std::string>& link_target) {
  document_transitions::retarget_load(routing().in_flight_opens, path, sequence, preview, link_target);
}

void RoutingHost::cancel_preview_loads() {
  document_transitions::cancel_preview_loads(routing().in_flight_opens);
}

void RoutingHost::cancel_pending_opens(const std::optional<fs::path>& keep) {
  cancel_other_preview_loads(routing().in_flight_opens, keep);
}

void RoutingHost::hold_back(PathOpen open) { routing().held_back_open = std::move(open); }

// ---- the other windows ----

bool find_window_with_document(RoutingHost& window, const OpenRequest& request, const std::vector<fs::path>& forms) {
  // An untitled request has no path that another window could show.
  if (!request.path) return false;
  const bool newest = request.sequence == window.activation_generation();
  for (RoutingHost* other : window.routing_windows()) {
    if (other == &window) continue;
    // The first window that accepts ends the search, so at most one window reacts to the request.
    if (accept_open_if_present(*other, request, forms, newest)) return true;
  }
  return false;
}

bool accept_open_if_present(RoutingHost& window, const OpenRequest& request, const std::vector<fs::path>& paths,
                            bool newest) {
  // 1.
  std::optional<size_t> tab;
  std::optional<fs::path> loading;
  std::optional<uint64_t> restoring;
  PathLoad load = PathLoad::None;
  // Gathers what this window has for any form of the path. A live load outranks a cancelled one:
  // if the first form has only cancelled loads and the second a live one, load and loading both
  // follow the second.
  for (const auto& path : paths) {
    if (!tab) tab = window.tab_showing(path);
    if (!restoring) restoring = window.is_restoring_path(path);
    if (const PathLoad found = window.load_of(path); found != PathLoad::None && load != PathLoad::Live) {
      load = found;
      loading = path;
    }
  }
  // 2, 3. A newer request of the sender decides what shows.
  if (!tab && !restoring && load == PathLoad::None) return false;
  // The window has the document, so the sender counts the request as handled, but an outdated
  // request must not change the tab or the focus here.
  if (!newest) return true;
  // 4.
  const uint64_t number = ++window.activation_generation();
  // An open tab outranks a restore, a restore a live load, and a live load cancelled ones. The
  // number used comes from this window's generation, as the sender's counts separately.
  if (restoring && !tab) {
    // The restore may be waiting for either form, so they are offered in turn until one is taken.
    for (const auto& path : paths) {
      if (window.continue_layout_restore(path, request.link_target)) break;
    }
  } else if (!tab && load == PathLoad::Live) {
    // loading is set together with load, so it holds a path whenever load is not None.
    window.retarget_load(*loading, number, request.preview, request.link_target);
  } else if (!tab) {
    // Only cancelled loads: the request opens here once they are gone.
    OpenRequest copy = request;
    // Takes the form whose load was cancelled, then passes through this window's own queue, where
    // choose_window off keeps it from being asked about.
    copy.path = loading;
    copy.choose_window = false;
    if (enqueue_open_request(window, std::move(copy))) process_open_queue(window);
  } else {
    if (!request.preview) window.end_tab_preview(*tab);
    window.activate_tab(*tab, number, request.link_target);
  }
  // 5.
  window.show_and_focus();
  window.services().redraw();
  return true;
}

// Looks at open tabs only, not at loads or restores. The first window showing the path gets a new
// number, activates the tab without a link target and comes forward.
bool offer_to_other_windows(RoutingHost& window, const fs::path& path) {
  for (RoutingHost* other : window.routing_windows()) {
    if (other == &window) continue;
    if (auto tab = other->tab_showing(path)) {
      other->activate_tab(*tab, ++other->activation_generation(), std::optional<std::string>());
      other->show_and_focus();
      return true;
    }
  }
  return false;
}

}  // namespace kova::document_transitions
