// The window's open queue and where each request lands: queuing, draining once the active
// document has settled, and the routing of one request: a folder or a document that another
// window shows goes there, then `openDefaultBehavior` (or the folder-open question) decides
// between this window and a new one.
//
// What the path is on disk is looked up on the blocking pool, never here: a path on a hung
// mount must not freeze the windows. The queue counts as held back until the answer is back.
#include "app/settings.h"
#include "app/startup_hooks.h"
#include "common/path_form.h"
#include "document_host/document_host.h"
#include "framework/app.h"
#include "framework/window.h"
#include "popovers/secondary.h"
#include "workspace/prompt_tasks.h"
#include "workspace/background.h"
#include "workspace/lifecycle.h"
#include "workspace/routing.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace fs = std::filesystem;
using document_transitions::FolderOpenChoice;
using document_transitions::RouteChoice;

namespace {

Settings* routing_settings() { return framework::App::get().try_global<Settings>(); }

}  // namespace

// ---- queuing and draining ----

bool Workspace::enqueue_open_request(OpenRequest request) {
  // 1, 2.
  if (!model_.open_queue.accepts(request)) {
    // The refusal comes before any other change, so a full queue leaves a pending close, running
    // loads and the activation number as they were.
    set_notice_secondary(render_message(LocalizedMessage::make(kOpenQueueFull)));
    return false;
  }
  // 3. A new open wins over a pending close.
  if (model_.close_question_shown) {
    // The close has to be undone completely, because window_closing and application_dialog each
    // block process_open_queue. dismiss_application_dialog clears both, along with waiting group
    // closes and a quit that waited for this window.
    model_.close_question_shown = false;
    prompt_wait_ = {};
    if (window_) window_->dismiss_prompt();
    dismiss_application_dialog();
  }
  // 4, 5. Preview loads of other paths and waiting previews are superseded.
  cancel_pending_opens(request.path);
  // This runs before the push, so a new request that is itself a preview is not removed with the
  // old ones.
  model_.open_queue.remove_previews();
  // 7, 8.
  request.sequence = ++model_.activation_generation;
  model_.dismiss_dialog_on_open = false;
  (void)model_.open_queue.push(std::move(request));
  model_.notify();
  // True means queued, not opened. Callers follow with process_open_queue, which lets
  // defer_to_root_workspace queue several files and drain once.
  return true;
}

// Tells process_open_queue whether the head request may be taken. It runs before the pop, so a
// request that has to wait for the active document keeps its place in the queue.
bool Workspace::settle_active_before_drain() {
  if (model_.home_shown || model_.active_tab >= model_.tabs.size() || !model_.tabs[model_.active_tab].host) return true;
  QPointer<Workspace> weak(this);
  // Handed to check_readiness so that the drain can resume after a wait. The weak pointer covers a
  // window that closes in the meantime.
  auto again = [weak] {
    if (weak) weak->process_open_queue();
  };
  switch (check_readiness(*model_.tabs[model_.active_tab].host, std::move(again))) {
    case Readiness::Ready:
      return true;
    case Readiness::Waiting:
      return false;
    case Readiness::Refused:
      // A refusal drops the head request, unless a transition is pending; then the request stays
      // queued. Both cases end this drain.
      if (!model_.pending_transition.pending()) (void)model_.open_queue.pop();
      return false;
  }
  return false;
}

void Workspace::process_open_queue() {
  auto blocked = [this] {
    OpenQueueBlockers b;
    b.open_in_flight = !model_.in_flight_opens.empty();
    b.pending_transition = model_.pending_transition.pending();
    b.dialog_open = model_.dialog_open;
    b.prompt_shown = window_shows_prompt();
    b.window_closing = model_.window_closing;
    b.application_dialog = model_.application_dialog;
    b.path_check_running = model_.route_check.has_value() || (requests_ && requests_->path_checks_running());
    b.prompt_flow = model_.prompt_flow;
    b.folder_open_pending = model_.pending_folder_open.has_value();
    return b.any();
  };
  // The blockers are read again on each pass because a dispatch can set one. A request with a path
  // sets route_check, which stops the loop until the lookup's completion calls this method again;
  // an untitled document sets no route_check.
  while (!model_.open_queue.empty() && !blocked()) {
    if (!settle_active_before_drain()) return;
    auto next = model_.open_queue.pop();
    if (!next) return;
    dispatch_open_request(std::move(*next));
  }
}

// ---- dispatching one request ----

void Workspace::dispatch_open_request(OpenRequest request) {
  // 3.1 A new untitled document.
  if (!request.path) {
    open_document(std::nullopt, false, request.link_target, OpenTarget{}, request.sequence);
    return;
  }
  // 3.3.1 Absolute, lexically; then what it is on disk, on the pool.
  model_.route_path = request.path;
  request.path = document_transitions::request_absolute(*request.path);
  // The pool thread works on its own copies of the path and the lookup function, so it touches no
  // window state.
  const fs::path path = *request.path;
  PathLookupFn lookup = route_lookup_ ? route_lookup_ : PathLookupFn(look_up_requested_path);
  auto task = framework::Task<PathLookup>::start(
      [lookup, path](const framework::CancelToken&) { return lookup(path); }, framework::blocking_executor(),
      framework::foreground_executor());
  QPointer<Workspace> weak(this);
  task.then_on(this, [weak, request, path](framework::TaskResult<PathLookup> got) mutable {
    if (!weak) return;
    // The check is cleared before routing. It is one of the queue's blockers, so leaving it set
    // would make the drain at the end of this callback do nothing.
    weak->model_.route_check.reset();
    weak->model_.route_path.reset();
    // A failed task becomes a lookup with its flags false and the path itself. continue_routing
    // then skips the folder offer, while open_favorite_folder reports the folder as unavailable.
    const PathLookup found = got ? std::move(*got) : PathLookup{false, false, false, path};
    if (request.favorite_folder) {
      weak->open_favorite_folder(std::move(request), found);
    } else {
      weak->continue_routing(std::move(request), found);
    }
    // Routing may have handed the request to another window or dropped it, with no load here to
    // restart the queue later, so the next request is tried now.
    weak->process_open_queue();
  });
  model_.route_check.emplace(std::move(task));
}

void Workspace::continue_routing(OpenRequest request, const PathLookup& lookup) {
  const fs::path path = *request.path;
  // enqueue_open_request numbers requests from this same counter. If two files are queued as 5 and
  // 6, the counter stands at 6, so request 5 is not the newest and may not bring another window
  // forward.
  const bool newest = request.sequence == model_.activation_generation;
  // 3.3.2 A folder that another window shows.
  if (lookup.metadata_read && lookup.directory && !request.require_file) {
    if (offer_folder_to_other_windows(*this, lookup.canonical.empty() ? path : lookup.canonical, request, newest))
      return;
  }
  // 3.3.3 A document that another window shows.
  const std::vector<fs::path> forms = document_transitions::request_forms(path, lookup.canonical);
  if (find_window_with_document(request, forms)) return;
  // 3.3.4 Whether it opens here without asking.
  bool here = model_.tabs.empty() || !request.choose_window;
  // One matching form is enough: a tab, a document waiting to be restored, or a place inside this
  // window's folder. With the folder /notes, a link elsewhere that resolves to /notes/a.md opens
  // here without a question. Requests with choose_window off skip the loop's tests, which is how
  // an answered question avoids being asked again.
  for (const auto& form : forms) {
    if (here) break;
    here = tab_showing(form).has_value() || is_restoring_path(form).has_value() ||
           (model_.explorer_root && path_inside(form, *model_.explorer_root));
  }
  if (!here) {
    // 3.3.5
    const Settings* settings = routing_settings();
    // A choice that is neither NewWindow nor Ask falls through to step 3.3.7 and opens in this
    // window.
    const RouteChoice choice =
        document_transitions::route_choice(settings ? settings->string_value("openDefaultBehavior") : std::string());
    if (choice == RouteChoice::NewWindow) {
      if (const auto& open = kova::startup_hooks().open_window_with) {
        if (auto error = open(path.string())) set_notice_secondary(std::string("打开窗口失败：") + *error);
      }
      return;
    }
    if (choice == RouteChoice::Ask) {
      // 3.3.6 The windows whose folder holds the path are the first choices.
      std::vector<QPointer<Workspace>> candidates;
      // This window is left out because its own folder was already tested above. The candidates
      // are weak pointers, since a window can close while the question is on screen.
      for (const auto& other : open_workspaces()) {
        if (!other || other.data() == this || !other->model().explorer_root) continue;
        if (path_inside(path, *other->model().explorer_root)) candidates.push_back(other);
      }
      ask_folder_open(std::move(request), std::move(candidates));
      return;
    }
  }
  // 3.3.7
  if (requests_) requests_->open_path_request(std::move(request), lookup);
}

void Workspace::ask_folder_open(OpenRequest request, std::vector<QPointer<Workspace>> candidates) {
  std::vector<std::string> folders;
  // The folders keep the order of the candidates, because the answer comes back as an index that
  // on_folder_open_choice resolves against the candidates.
  for (const auto& c : candidates) folders.push_back(display_path(*c->model().explorer_root));
  const uint64_t cancel = candidates.size() + 2;
  secondary::OpenedPrompt asked;
  asked.fallback = cancel;
  if (window_) asked = secondary::open_prompt(document_transitions::folder_open_question(*request.path, folders), *window_);
  if (!asked.receiver) {
    // The window already shows a prompt: the question counts as cancelled.
    return;
  }
  // Set once the prompt really exists, since the early return above would otherwise leave the
  // queue blocked. on_folder_open_choice clears it again.
  model_.prompt_flow = true;
  prompt_wait_ = folder_open_prompt_task(
      QPointer<Workspace>(this), std::move(asked),
      [request, candidates](Workspace& ws, secondary::PromptAnswer answer) mutable {
        ws.on_folder_open_choice(answer.index, answer.remember, std::move(request), std::move(candidates));
      });
  model_.notify();
}

// Carries out the answer to ask_folder_open. prompt_flow is cleared first so that the closing
// process_open_queue can run, and that call is reached for each kind of answer, including a
// cancelled one.
void Workspace::on_folder_open_choice(int index, bool remember, OpenRequest request,
                                      std::vector<QPointer<Workspace>> candidates) {
  // 1.
  model_.prompt_flow = false;
  Settings* settings = routing_settings();
  const std::vector<fs::path> forms{*request.path};
  const FolderOpenChoice choice = document_transitions::folder_open_choice(index, candidates.size());
  if (choice.kind == FolderOpenChoice::Kind::Window) {
    // 2. That window opens it.
    if (auto& target = candidates[choice.window]) {
      // The copy goes through the other window's enqueue_open_request, which gives it a number
      // from that window's counter. Sequence numbers of different windows cannot be compared. With
      // choose_window off, the receiver does not ask again.
      OpenRequest handed = request;
      handed.choose_window = false;
      if (target->enqueue_open_request(std::move(handed))) target->process_open_queue();
      show_and_focus_window(*target);
    }
  } else if (choice.kind == FolderOpenChoice::Kind::Here) {
    // 3. Here, without asking again.
    if (remember && settings) settings->set_value("openDefaultBehavior", "current-window", true);
    // The windows may have changed while the question was up, so the other ones are searched again
    // before the request is opened here.
    if (!find_window_with_document(request, forms)) {
      request.choose_window = false;
      // The request goes back to the front with its old sequence number, ahead of anything queued
      // during the question. It is then dispatched from the start, including a new disk lookup,
      // but choose_window now keeps it in this window.
      model_.open_queue.push_front(std::move(request));
    }
  } else if (choice.kind == FolderOpenChoice::Kind::NewWindow) {
    // 4.
    if (remember && settings) settings->set_value("openDefaultBehavior", "new-window", true);
    if (!find_window_with_document(request, forms)) {
      if (const auto& open = kova::startup_hooks().open_window_with) {
        if (auto error = open(request.path->string())) set_notice_secondary(std::string("打开窗口失败：") + *error);
      }
    }
  }
  // 5: anything else drops it. 6.
  process_open_queue();
  model_.notify();
}

// ---- the other windows ----

bool Workspace::find_window_with_document(const OpenRequest& request) {
  if (!request.path) return false;
  // This form compares the absolute path alone; nothing here reads the disk for a canonical one.
  return find_window_with_document(request, {document_transitions::request_absolute(*request.path)});
}

bool Workspace::find_window_with_document(const OpenRequest& request, const std::vector<fs::path>& forms) {
  if (!request.path) return false;
  const bool newest = request.sequence == model_.activation_generation;
  for (const auto& other : open_workspaces()) {
    if (!other || other.data() == this) continue;
    // The search ends at the first window that holds the document. Its true means the request is
    // dealt with, even when that window left its display unchanged.
    if (other->accept_open_if_present(request, forms, newest)) return true;
  }
  return false;
}

// Runs in the receiving window, on behalf of the sender. An open tab takes precedence over a
// pending restore, then a live load, then a cancelled one.
bool Workspace::accept_open_if_present(const OpenRequest& request, const std::vector<fs::path>& paths, bool newest) {
  // 1.
  std::optional<size_t> tab;
  std::optional<fs::path> loading;
  std::optional<uint64_t> restoring;
  PathLoad load = PathLoad::None;
  for (const auto& path : paths) {
    if (!tab) tab = tab_showing(path);
    if (!restoring) restoring = is_restoring_path(path);
    // A live load is kept once found and replaces a cancelled one. If the first form is cancelled
    // and the second live, loading ends up as the second; in the reverse order the first stays.
    if (const PathLoad found = load_of(path); found != PathLoad::None && load != PathLoad::Live) {
      load = found;
      loading = path;
    }
  }
  // 2, 3. A newer request of the sender decides what shows.
  if (!tab && !restoring && load == PathLoad::None) return false;
  // The document is here, so the sender must not open it again, but an outdated request changes
  // neither the active tab nor the window in front.
  if (!newest) return true;
  // 4.
  const uint64_t number = ++model_.activation_generation;
  if (restoring && !tab) {
    for (const auto& path : paths) {
      if (continue_layout_restore(path, request.link_target)) break;
    }
  } else if (!tab && load == PathLoad::Live) {
    retarget_load(*loading, number, request.preview, request.link_target);
  } else if (!tab) {
    // Only cancelled loads: the request opens here once they are gone.
    OpenRequest copy = request;
    // The path form that matched the cancelled load is used, and the request then gets a fresh
    // number from this window's queue.
    copy.path = loading;
    copy.choose_window = false;
    if (enqueue_open_request(std::move(copy))) process_open_queue();
  } else {
    // An ordinary open of a previewed document makes its tab permanent; another preview request
    // leaves it a preview.
    if (!request.preview) end_tab_preview(*tab);
    activate_tab(*tab, number, request.link_target);
  }
  // 5.
  show_and_focus_window(*this);
  model_.notify();
  return true;
}

// Gives the id of the waiting restore member whose path matches under path_form::same, skipping
// members without a path.
std::optional<uint64_t> Workspace::is_restoring_path(const fs::path& path) const {
  for (const auto& [id, doc] : model_.restore_pending) {
    if (doc.path && path_form::same(doc.path->string(), path.string())) return id;
  }
  return std::nullopt;
}

bool Workspace::continue_layout_restore(const fs::path& path, const std::optional<std::string>& link_target) {
  (void)link_target;  // a restored member opens where it was read
  const auto id = is_restoring_path(path);
  if (!id) return false;
  model_.restore_generation = ++model_.activation_generation;
  model_.restore_active = *id;
  // Erasing before the push keeps the id from standing in the queue twice. Choosing 7 in 3, 5, 7
  // gives 7, 3, 5.
  std::erase(model_.restore_queue, *id);
  model_.restore_queue.push_front(*id);
  // A member already being restored is not interrupted; the chosen one waits at the front.
  if (!model_.restore_member) open_next_restore_member();
  model_.notify();
  return true;
}

// Looks at open tabs alone, unlike accept_open_if_present, which also finds loads and pending
// restores. Raising the other window's activation number makes its earlier requests outdated.
bool Workspace::offer_to_other_windows(const fs::path& path) {
  for (const auto& other : open_workspaces()) {
    if (!other || other.data() == this) continue;
    if (auto tab = other->tab_showing(path)) {
      other->activate_tab(*tab, ++other->model().activation_generation, std::optional<std::string>());
      show_and_focus_window(*other);
      return true;
    }
  }
  return false;
}

// ---- favourite folders, explorer entries, recovery offers ----

void Workspace::open_favorite_folder(OpenRequest request, const PathLookup& lookup) {
  const fs::path path = *request.path;
  // 1. Only the latest favourite click counts.
  if (request.sequence != model_.activation_generation) return;
  // 2.
  if (!lookup.metadata_read || !lookup.directory) {
    set_notice_secondary(render_message(
        LocalizedMessage::make("home.favoriteFolderUnavailable").with_arg("path", display_path(path))));
    return;
  }
  // 3.
  if (explorer_holds(path)) {
    set_notice_primary(render_message(LocalizedMessage::make(kFileBusyKey)));
    return;
  }
  // 4. Inside the folder this window shows.
  if (model_.explorer_root && path_inside(path, *model_.explorer_root)) {
    if (!ensure_not_in_mini()) return;
    // The folder requested is the one already shown, while the request still carries the
    // favourite's path. With /notes open and /notes/work clicked, /notes is requested.
    request_open_folder(*model_.explorer_root, request);
    return;
  }
  // 5. The deepest favourite that is this path, the last of equal ones.
  fs::path folder = path;
  // Starting from depth 0 with the clicked path as the fallback, a stored spelling replaces it
  // when it has at least as many components as the best so far. Of two matches with three
  // components, the later one wins.
  size_t depth = 0;
  for (const auto& favourite : model_.favorite_folders) {
    if (!path_form::same(favourite, path.string())) continue;
    const size_t d = path_form::components(favourite).size();
    if (d >= depth) {
      depth = d;
      folder = favourite;
    }
  }
  // The request is known to be the newest from step 1. Other windows are tried before
  // ensure_not_in_mini, so this window is left alone when another takes the folder.
  if (offer_folder_to_other_windows(*this, folder, request, true)) return;
  if (!ensure_not_in_mini()) return;
  request_open_folder(folder, request);
}

// A result from an older tree generation is dropped whole: no reload, no open and no error notice,
// since it belongs to a tree that is no longer shown.
void Workspace::on_entry_operation_done(const BasicResult<fs::path, std::string>& outcome, uint64_t tree_generation,
                                        bool do_not_open) {
  // 1. The tree was reloaded or re-rooted meanwhile.
  if (tree_generation != model_.explorer.explorer_generation) return;
  if (outcome) {
    // 2.
    reload_expanded_folders();
    if (!do_not_open) {
      model_.open_task.stop();
      // A waiting folder open is among the queue's blockers, so it is dropped before the new entry
      // is queued and drained.
      drop_waiting_folder_open();
      if (enqueue_open_request(OpenRequest{.path = *outcome, .from_explorer = true})) process_open_queue();
    }
  } else {
    // 3.
    model_.notice_primary = outcome.error();
  }
  // 4.
  model_.notify();
}

void Workspace::offer_next_recovery_entry(const std::vector<markdown_session::RecoveryEntry>& entries, size_t index) {
  model_.prompt_flow = false;
  // An index past the end or an entry without a document path is skipped, and the queue still
  // resumes.
  if (index < entries.size() && entries[index].document_path) offer_to_other_windows(*entries[index].document_path);
  process_open_queue();
}

bool offer_folder_to_other_windows(Workspace& asking, const fs::path& folder, const OpenRequest& request,
                                   bool newest) {
  // Only the newest request of the sender may bring the other window forward.
  (void)request;
  return asking.find_window_with_folder(folder, std::nullopt, newest) != nullptr;
}

}  // namespace kova::workspace

namespace kova::home {

// A true result means the files were accepted for later, not that they have opened; the posted
// step can still find the window gone or the queue full.
bool defer_to_root_workspace(const std::vector<std::filesystem::path>& paths, framework::Window& window) {
  // 1.
  QPointer<workspace::Workspace> ws = window.root_as<workspace::Workspace>();
  if (!ws) return false;
  // 2. Absolute Markdown and text files, in order.
  std::vector<std::filesystem::path> kept;
  for (const auto& path : paths) {
    if (!path.is_absolute()) continue;
    std::string ext = path.extension().string();
    // Folds ASCII capitals alone, independent of the locale, so NOTES.MD passes as .md.
    for (auto& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (ext == ".md" || ext == ".txt" || ext == ".json" || ext == ".markdown") kept.push_back(path);
  }
  if (kept.empty()) return false;
  // 3. After the current event, in that window.
  framework::foreground_executor().post([ws, kept] {
    if (!ws) return;
    ws->model().open_task.stop();
    ws->drop_waiting_folder_open();
    // Each file gets a higher number than the one before, so the last one dropped counts as the
    // newest. require_file makes continue_routing skip the folder offer.
    for (const auto& path : kept) ws->enqueue_open_request(workspace::OpenRequest{.path = path, .require_file = true});
    ws->process_open_queue();
  });
  // 4.
  return true;
}

}  // namespace kova::home
