// The folder tree's delete of a file or folder, one task from the menu to the notice: the
// target is inspected on the blocking pool, every window's documents under it settle (asked
// again every 32 ms, at most 30 s), the user confirms (choosing copies of changed documents
// first, or discarding their changes), everything is collected again and compared with what the
// user saw, each affected document is locked, the copies are saved and the target removed on
// the blocking pool, the library and every window let go of what was removed, and the locked
// documents that remain are unlocked whatever happened.
#include <algorithm>
#include <set>

#include <QObject>
#include <QPointer>

#include "common/path_form.h"
#include "document_host/document_host.h"
#include "explorer_panel/explorer.h"
#include "explorer_panel/explorer_steps.h"
#include "folder_explorer/folder_tree.h"
#include "framework/app.h"
#include "framework/object_ref.h"
#include "framework/window.h"
#include "library/library.h"
#include "popovers/dialog_wait.h"
#include "popovers/dialogs.h"

namespace kova::explorer_delete {

namespace fs = std::filesystem;

std::string copy_file_name(const fs::path& document) {
  if (!document.has_filename()) return document.string() + "-copy";
  // A name with a leading dot and no other dot is all stem: ".gitignore" -> ".gitignore-copy".
  return document.stem().string() + "-copy" + document.extension().string();
}

bool collections_match(const std::vector<CollectedDocument>& confirmed, const std::vector<CollectedDocument>& current) {
  auto same = [](const CollectedDocument& a, const CollectedDocument& b) {
    return a.identity == b.identity && a.revision == b.revision && path_form::same(a.path.native(), b.path.native());
  };
  // 1. Every document with a chosen copy is still there.
  for (const auto& c : confirmed) {
    if (!c.copy) continue;
    if (std::none_of(current.begin(), current.end(), [&](const auto& d) { return same(c, d); })) return false;
  }
  // 2. What now carries changes or a copy is what the user confirmed.
  for (const auto& d : current) {
    const bool copied = std::any_of(confirmed.begin(), confirmed.end(),
                                    [&](const auto& c) { return c.copy && c.identity == d.identity; });
    if (!d.unsaved && !copied) continue;
    if (std::none_of(confirmed.begin(), confirmed.end(), [&](const auto& c) { return same(c, d); })) return false;
  }
  return true;
}

}  // namespace kova::explorer_delete

namespace kova::explorer_panel {

namespace fs = std::filesystem;

namespace {

// A window a delete met; none once the window is gone.
using WindowRef = framework::ObjectRef<ExplorerWindow>;
WindowRef window_ref(ExplorerWindow& window) { return WindowRef(&window, window.window_object()); }

struct DeleteDocument {
  WindowRef window;
  AffectedDocument affected;
  std::string identity;
  bool unsaved = false;
  std::optional<fs::path> copy;
};

struct PreparedForDelete {
  WindowRef window;
  QPointer<host::DocumentHost> host;
  bool took_autosave = false;
};

struct DeleteFlowState {
  DeleteContext ctx;
  explorer_delete::DeleteTarget target;
  std::vector<fs::path> busy;
  std::shared_ptr<markdown_session::MarkdownSessionService> service;
  bool confirmed = false;  // the second collection runs
  framework::Instant started{};
  framework::Timer round_timer;
  framework::Task<explorer_actions::MessageResult<explorer_delete::DeleteTarget>> inspect;
  framework::Task<explorer_actions::MessageResult<markdown_session::DeleteCopyResult>> copies;
  std::optional<markdown_session::DeleteCopyResult> outcome;  // the removal's answer
  framework::Task<std::set<std::string>> favourites_gone;     // after a partial removal
  dialogs::DialogWait prompt;
  std::vector<DeleteDocument> seen;     // as the user confirmed them
  std::vector<DeleteDocument> current;  // the latest collection
  std::vector<std::pair<fs::path, uint8_t>> further;
  std::vector<PreparedForDelete> prepared;
  size_t next_copy = 0;
};

std::shared_ptr<DeleteFlowState> delete_flow_of(ExplorerWindow& ws) {
  return std::static_pointer_cast<DeleteFlowState>(ws.tree_delete_slot());
}

// Every workspace window's documents under the target, sorted by path, with the drafts and
// explorer roots that lie inside it.
void collect_delete_documents(ExplorerWindow& ws, DeleteFlowState& flow) {
  const fs::path& target = flow.ctx.target;
  flow.current.clear();
  flow.further.clear();
  for (ExplorerWindow* other : ws.explorer_windows()) {
    for (host::DocumentHost* host : other->document_hosts()) {
      if (!host || !host->status().path || !path_within(fs::path(*host->status().path), target)) continue;
      DeleteDocument d;
      d.window = window_ref(*other);
      d.affected = {host, host->revision(), fs::path(*host->status().path), false};
      d.identity = host->session().context.document_id;
      d.unsaved = host->has_unsaved_input() || host->any_view_awaiting_host();
      flow.current.push_back(std::move(d));
    }
    for (const auto& path : other->restoring_paths()) {
      if (path_within(path, target)) flow.further.emplace_back(path, 0);
    }
    const auto root = other->explorer_root();
    if (root && path_within(*root, target)) flow.further.emplace_back(*root, 0);
  }
  std::stable_sort(flow.current.begin(), flow.current.end(),
                   [](const DeleteDocument& a, const DeleteDocument& b) { return *a.affected.path < *b.affected.path; });
}

std::vector<explorer_delete::CollectedDocument> collected_of(const std::vector<DeleteDocument>& docs) {
  std::vector<explorer_delete::CollectedDocument> out;
  for (const auto& d : docs)
    out.push_back({d.identity, d.affected.revision, d.affected.path.value_or(fs::path()), d.unsaved, d.copy.has_value()});
  return out;
}

// The name the question lists for an unsaved document.
std::string delete_prompt_name(const fs::path& document, const fs::path& target) {
  if (path_form::same(document.native(), target.native()))
    return document.has_filename() ? document.filename().string() : document.string();
  return explorer_actions::display_path(document.lexically_relative(target));
}

// Whatever stayed locked is the user's again; a stopped auto-save of a changed document starts
// over.
void restore_prepared_documents(DeleteFlowState& flow) {
  for (const auto& p : flow.prepared) {
    ExplorerWindow* window = p.window.get();
    if (!window || !p.host || !window->holds_host(*p.host)) continue;
    p.host->session().locked = false;
    p.host->broadcast_read_only();
    if (p.took_autosave && p.host->has_unsaved_input()) window->schedule_auto_save(p.host.data());
  }
  flow.prepared.clear();
}

void run_delete_round(ExplorerWindow& ws);
void confirm_tree_delete(ExplorerWindow& ws);
void ask_next_delete_copy(ExplorerWindow& ws);
void remove_confirmed_entry(ExplorerWindow& ws);
void apply_delete_outcome(ExplorerWindow& ws, std::set<std::string> favourites);
void finish_delete(ExplorerWindow& ws, std::optional<LocalizedMessage> message);

// Every window in turn; this one re-checks what the delete captured.
void run_delete_round(ExplorerWindow& ws) {
  auto flow = delete_flow_of(ws);
  if (!flow) return;
  DeleteCheck answer;
  for (ExplorerWindow* other : ws.explorer_windows()) {
    answer = other == &ws ? explorer_delete::check_window_documents(ws, flow->ctx)
                          : other->check_documents_before_delete(flow->ctx.target, *flow->ctx.forced_restores);
    if (answer.kind != DeleteCheck::Kind::Ready) break;
  }
  answer = explorer_delete::settle_round_answer(std::move(answer), flow->started, framework::App::get().clock().now());
  if (answer.kind == DeleteCheck::Kind::Refused) return finish_delete(ws, answer.refusal);
  if (answer.kind == DeleteCheck::Kind::NotYet) {
    const WindowRef weak = window_ref(ws);
    flow->round_timer = framework::after(kDeleteCheckRound, ws.window_object(), [weak] {
      if (auto* ws = weak.get()) run_delete_round(*ws);
    });
    return;
  }
  collect_delete_documents(ws, *flow);
  if (flow->confirmed) return remove_confirmed_entry(ws);
  confirm_tree_delete(ws);
}

void confirm_tree_delete(ExplorerWindow& ws) {
  auto flow = delete_flow_of(ws);
  if (!flow) return;
  if (auto changed = explorer_delete::recheck_workspace(ws, flow->ctx)) return finish_delete(ws, changed);
  flow->seen = flow->current;
  std::vector<std::string> unsaved;
  for (const auto& d : flow->seen) {
    if (d.unsaved) unsaved.push_back(delete_prompt_name(*d.affected.path, flow->ctx.target));
  }
  framework::Window* window = ws.window_handle();
  if (!window) return finish_delete(ws, std::nullopt);
  auto asked = dialogs::delete_prompt(explorer_actions::display_path(flow->ctx.target), unsaved, *window);
  const WindowRef weak = window_ref(ws);
  flow->prompt = dialogs::await_delete_choice(
      std::move(asked), framework::foreground_executor(), [weak](dialogs::DeleteChoice choice) {
        ExplorerWindow* ws = weak.get();
        if (!ws) return;
        auto flow = delete_flow_of(*ws);
        if (!flow) return;
        if (choice == dialogs::DeleteChoice::Cancel) return finish_delete(*ws, std::nullopt);
        flow->next_copy = choice == dialogs::DeleteChoice::SaveCopies ? 0 : flow->seen.size();
        ask_next_delete_copy(*ws);
      });
  ws.window_services().redraw();
}

void ask_next_delete_copy(ExplorerWindow& ws) {
  auto flow = delete_flow_of(ws);
  if (!flow) return;
  while (flow->next_copy < flow->seen.size() && !flow->seen[flow->next_copy].unsaved) ++flow->next_copy;
  if (flow->next_copy >= flow->seen.size()) {
    // Everything again, with a fresh limit, before anything is touched.
    flow->confirmed = true;
    flow->started = framework::App::get().clock().now();
    return run_delete_round(ws);
  }
  // Copies are offered next to the target, outside what goes.
  const fs::path folder = flow->ctx.target.parent_path();
  if (folder.empty() || folder == flow->ctx.target)
    return finish_delete(ws, LocalizedMessage::make("tree.deleteChanged"));
  const auto& d = flow->seen[flow->next_copy];
  const WindowRef weak = window_ref(ws);
  explorer_delete::prompt_copy_path(
      ws, flow->ctx, folder, explorer_delete::copy_file_name(*d.affected.path),
      [weak](explorer_actions::MessageResult<std::optional<fs::path>> chosen) {
        ExplorerWindow* ws = weak.get();
        if (!ws) return;
        auto flow = delete_flow_of(*ws);
        if (!flow) return;
        if (!chosen) return finish_delete(*ws, chosen.error());
        if (!*chosen) return finish_delete(*ws, std::nullopt);  // no path: the delete is cancelled
        flow->seen[flow->next_copy++].copy = **chosen;
        ask_next_delete_copy(*ws);
      });
}

void remove_confirmed_entry(ExplorerWindow& ws) {
  auto flow = delete_flow_of(ws);
  if (!flow) return;
  // Compare with what the user confirmed; the choices travel to the new collection.
  if (!explorer_delete::collections_match(collected_of(flow->seen), collected_of(flow->current)))
    return finish_delete(ws, LocalizedMessage::make("tree.deleteChanged"));
  for (auto& d : flow->current) {
    for (const auto& s : flow->seen) {
      if (s.identity != d.identity) continue;
      d.copy = s.copy;
      d.affected.choice_covers_changes = s.unsaved || s.copy;
    }
  }
  // Recheck and lock, in path order; the first refusal ends it and what was locked is restored.
  if (auto changed = explorer_delete::recheck_workspace(ws, flow->ctx)) return finish_delete(ws, changed);
  explorer_delete::SaveCopies job;
  for (auto& d : flow->current) {
    ExplorerWindow* window = d.window.get();
    if (!window) return finish_delete(ws, LocalizedMessage::raw("window not found"));
    auto done = explorer_delete::lock_document_for_delete(*window, d.affected);
    if (!done) return finish_delete(ws, done.error());
    flow->prepared.push_back({d.window, d.affected.host, *done});
    const auto& ctx = d.affected.host->session().context;
    job.requests.push_back(markdown_session::DeleteCopyRequest{d.affected.revision, ctx.document_id, ctx.owner,
                                                               {*d.affected.path, 0}, d.copy, d.unsaved});
  }
  job.service = flow->service;
  job.target = flow->target.path;
  job.is_folder = flow->target.is_directory;
  job.further = flow->further;
  job.descriptor = workspace_queries::DeleteTarget{flow->ctx.root, flow->ctx.target.lexically_relative(flow->ctx.root),
                                                   flow->ctx.target.filename().string(), flow->target.path,
                                                   flow->target.is_directory};
  const WindowRef weak = window_ref(ws);
  flow->copies = explorer_delete::save_copies_task(std::move(job));
  flow->copies.then_on(ws.window_object(), [weak](explorer_actions::MessageResult<markdown_session::DeleteCopyResult> r) {
    ExplorerWindow* ws = weak.get();
    if (!ws) return;
    auto flow = delete_flow_of(*ws);
    if (!flow) return;
    if (!r) return finish_delete(*ws, r.error());
    // Favourites under the target; after a partial removal only those whose folders are gone,
    // which is asked on the blocking pool.
    std::set<std::string> under;
    for (ExplorerWindow* other : ws->explorer_windows()) {
      for (const auto& key : other->favorite_folders()) {
        if (path_within(fs::path(key), flow->ctx.target)) under.insert(key);
      }
    }
    const bool failed = r->delete_error.has_value();
    flow->outcome = std::move(*r);
    if (!failed) return apply_delete_outcome(*ws, std::move(under));
    flow->favourites_gone = framework::spawn_blocking([under = std::move(under)](framework::CancelToken) {
      std::set<std::string> gone;
      for (const auto& key : under) {
        std::error_code ec;
        if (fs::symlink_status(fs::path(key), ec).type() == fs::file_type::not_found) gone.insert(key);
      }
      return gone;
    });
    flow->favourites_gone.then_on(ws->window_object(), [weak](std::set<std::string> gone) {
      if (auto* ws = weak.get()) apply_delete_outcome(*ws, std::move(gone));
    });
  });
}

// The removal ended: favourites, every window's upkeep, the prepared documents, the notice.
void apply_delete_outcome(ExplorerWindow& ws, std::set<std::string> favourites) {
  auto flow = delete_flow_of(ws);
  if (!flow || !flow->outcome) return;
  const markdown_session::DeleteCopyResult& r = *flow->outcome;
  const fs::path& target = flow->ctx.target;
  const bool failed = r.delete_error.has_value();
  // The library forgets favourites that went with the target.
  if (library::Library* library = ws.window_library()) {
    for (const auto& key : favourites)
      library->enqueue_request(
          {.kind = library::LibraryRequest::Kind::SetFolderFavorite, .path = key, .favorite = false});
  }
  RemovedPaths removed{target, {}, !failed};
  for (const auto& [path, flag] : r.removed_paths) removed.documents.push_back(path);
  if (!failed) removed.documents.push_back(target);
  // Unlocked before the windows follow: a tab that closes, or one that becomes active
  // because its neighbour closed, must not meet the delete's lock.
  restore_prepared_documents(*flow);
  for (ExplorerWindow* other : ws.explorer_windows()) {
    for (const auto& key : favourites) other->favorite_folders().erase(key);
    other->on_removed_paths(removed);
  }
  std::optional<LocalizedMessage> failure;
  if (failed) failure = LocalizedMessage::make("tree.deleteFailed").with_arg("error", *r.delete_error);
  finish_delete(ws, failure);
}

void finish_delete(ExplorerWindow& ws, std::optional<LocalizedMessage> message) {
  auto flow = delete_flow_of(ws);
  if (!flow) return;
  restore_prepared_documents(*flow);
  auto& busy = ws.explorer().state().busy_paths;
  for (const auto& p : flow->busy) {
    auto it = std::find(busy.begin(), busy.end(), p);
    if (it != busy.end()) busy.erase(it);
  }
  if (message) ws.window_services().notice(framework::Notice::Primary, render_message(*message));
  ws.tree_delete_slot().reset();
  ws.window_services().redraw();
}

}  // namespace

void start_tree_delete(ExplorerWindow& ws, const fs::path& path) {
  // 1. One question per window; a delete already running asks it.
  framework::Window* window = ws.window_handle();
  if ((window && window->shows_prompt()) || ws.tree_delete_slot()) return;
  // 2.
  if (!ws.explorer_root() || !ws.explorer().state().tree) return;
  // 3.
  auto service = ws.explorer_session_service();
  if (!service) {
    ws.window_services().notice(framework::Notice::Primary, render_message(LocalizedMessage::make("tree.checkUnavailable")));
    ws.window_services().redraw();
    return;
  }
  auto flow = std::make_shared<DeleteFlowState>();
  flow->ctx.generation = ws.window_generation();
  flow->ctx.root = *ws.explorer_root();
  flow->ctx.target = path;
  flow->service = std::move(service);
  // 4. From here on the explorer keeps other actions away from the target.
  flow->busy = ws.explorer().rename_busy_paths(path);
  auto& busy = ws.explorer().state().busy_paths;
  busy.insert(busy.end(), flow->busy.begin(), flow->busy.end());
  ws.tree_delete_slot() = flow;
  // 5.
  const WindowRef weak = window_ref(ws);
  std::weak_ptr<DeleteFlowState> weak_flow = flow;
  flow->inspect = explorer_delete::inspect_target_task(flow->ctx.root, path);
  flow->inspect.then_on(ws.window_object(),
                        [weak, weak_flow](explorer_actions::MessageResult<explorer_delete::DeleteTarget> t) {
                          auto flow = weak_flow.lock();
                          ExplorerWindow* ws = weak.get();
                          if (!ws || !flow) return;
                          if (!t) return finish_delete(*ws, t.error());
                          flow->target = *t;
                          flow->started = framework::App::get().clock().now();
                          run_delete_round(*ws);
                        });
  ws.window_services().redraw();
}

}  // namespace kova::explorer_panel
