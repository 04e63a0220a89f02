// The folder tree's delete of a file or folder, one task from the menu to the notice: the
// target is inspected on the blocking pool, every window's documents under it settle (asked
// again every 32 ms, at most 30 s), the user confirms (choosing copies of changed documents
// first, or discarding their changes), everything is collected again and compared with what the
// user saw, each affected document is locked, the copies are saved and the target removed on
// the blocking pool, the library and every window let go of what was removed, and the locked
// documents that remain are unlocked whatever happened.
#include <algorithm>
#include <set>

#include "common/path_form.h"
#include "document_host/document_host.h"
#include "folder_explorer/folder_tree.h"
#include "framework/app.h"
#include "framework/window.h"
#include "popovers/dialogs.h"
#include "workspace/dialogs.h"
#include "workspace/workspace.h"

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

namespace kova::workspace {

namespace fs = std::filesystem;

namespace {

struct DeleteDocument {
  QPointer<Workspace> window;
  AffectedDocument affected;
  std::string identity;
  bool unsaved = false;
  std::optional<fs::path> copy;
};

struct PreparedForDelete {
  QPointer<Workspace> window;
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

std::shared_ptr<DeleteFlowState> delete_flow_of(WorkspaceModel& m) {
  return std::static_pointer_cast<DeleteFlowState>(m.explorer_delete);
}

// Every workspace window's documents under the target, sorted by path, with the drafts and
// explorer roots that lie inside it.
void collect_delete_documents(DeleteFlowState& flow) {
  const fs::path& target = flow.ctx.target;
  flow.current.clear();
  flow.further.clear();
  for (const auto& other : open_workspaces()) {
    if (!other) continue;
    const auto& m = other->model();
    for (const auto& tab : m.tabs) {
      host::DocumentHost* host = tab.host.get();
      if (!host || !host->status().path || !path_within(fs::path(*host->status().path), target)) continue;
      DeleteDocument d;
      d.window = other;
      d.affected = {host, host->revision(), fs::path(*host->status().path), false};
      d.identity = host->session().context.document_id;
      d.unsaved = host->has_unsaved_input() || host->any_view_awaiting_host();
      flow.current.push_back(std::move(d));
    }
    for (const auto& [tab_id, doc] : m.restore_pending) {
      if (doc.path && path_within(*doc.path, target)) flow.further.emplace_back(*doc.path, 0);
    }
    if (m.explorer_root && path_within(*m.explorer_root, target)) flow.further.emplace_back(*m.explorer_root, 0);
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
    if (!p.window || !p.host || !p.window->tab_of(p.host.data())) continue;
    p.host->session().locked = false;
    p.host->broadcast_read_only();
    if (p.took_autosave && p.host->has_unsaved_input()) p.window->schedule_auto_save(p.host.data());
  }
  flow.prepared.clear();
}

}  // namespace

void Workspace::delete_tree_entry(bool, const fs::path& path) {
  // 1. One question per window; a delete already running asks it.
  if ((window_ && window_->shows_prompt()) || model_.explorer_delete) return;
  // 2.
  if (!model_.explorer_root || !model_.explorer.tree) return;
  // 3.
  if (!model_.session || !model_.session->service) {
    set_notice_primary(render_message(LocalizedMessage::make("tree.checkUnavailable")));
    model_.notify();
    return;
  }
  auto flow = std::make_shared<DeleteFlowState>();
  flow->ctx.generation = model_.generation;
  flow->ctx.root = *model_.explorer_root;
  flow->ctx.target = path;
  flow->service = model_.session->service;
  // 4. From here on the explorer keeps other actions away from the target.
  flow->busy = rename_busy_paths(path);
  auto& busy = model_.explorer.busy_paths;
  busy.insert(busy.end(), flow->busy.begin(), flow->busy.end());
  model_.explorer_delete = flow;
  // 5.
  QPointer<Workspace> weak(this);
  std::weak_ptr<DeleteFlowState> weak_flow = flow;
  flow->inspect = explorer_delete::inspect_target_task(flow->ctx.root, path);
  flow->inspect.then_on(this, [weak, weak_flow](explorer_actions::MessageResult<explorer_delete::DeleteTarget> t) {
    auto flow = weak_flow.lock();
    if (!weak || !flow) return;
    if (!t) return weak->finish_delete(t.error());
    flow->target = *t;
    flow->started = framework::App::get().clock().now();
    weak->run_delete_round();
  });
  model_.notify();
}

void Workspace::run_delete_round() {
  auto flow = delete_flow_of(model_);
  if (!flow) return;
  // Every window in turn; this one re-checks what the delete captured.
  DeleteCheck answer;
  for (const auto& other : open_workspaces()) {
    if (!other) continue;
    answer = other.data() == this ? explorer_delete::check_window_documents(*this, flow->ctx)
                                  : other->check_documents_before_delete(flow->ctx.target, *flow->ctx.forced_restores);
    if (answer.kind != DeleteCheck::Kind::Ready) break;
  }
  answer = explorer_delete::settle_round_answer(std::move(answer), flow->started, framework::App::get().clock().now());
  if (answer.kind == DeleteCheck::Kind::Refused) return finish_delete(answer.refusal);
  if (answer.kind == DeleteCheck::Kind::NotYet) {
    QPointer<Workspace> weak(this);
    flow->round_timer = framework::after(kDeleteCheckRound, this, [weak] {
      if (weak) weak->run_delete_round();
    });
    return;
  }
  collect_delete_documents(*flow);
  if (flow->confirmed) return remove_confirmed_entry();
  confirm_tree_delete();
}

void Workspace::confirm_tree_delete() {
  auto flow = delete_flow_of(model_);
  if (!flow) return;
  if (auto changed = explorer_delete::recheck_workspace(*this, flow->ctx)) return finish_delete(changed);
  flow->seen = flow->current;
  std::vector<std::string> unsaved;
  for (const auto& d : flow->seen) {
    if (d.unsaved) unsaved.push_back(delete_prompt_name(*d.affected.path, flow->ctx.target));
  }
  if (!window_) return finish_delete(std::nullopt);
  auto asked = dialogs::delete_prompt(explorer_actions::display_path(flow->ctx.target), unsaved, *window_);
  QPointer<Workspace> weak(this);
  flow->prompt = dialogs::await_delete_choice(
      std::move(asked), framework::foreground_executor(), [weak](dialogs::DeleteChoice choice) {
        if (!weak) return;
        auto flow = delete_flow_of(weak->model_);
        if (!flow) return;
        if (choice == dialogs::DeleteChoice::Cancel) return weak->finish_delete(std::nullopt);
        flow->next_copy = choice == dialogs::DeleteChoice::SaveCopies ? 0 : flow->seen.size();
        weak->ask_next_delete_copy();
      });
  model_.notify();
}

void Workspace::ask_next_delete_copy() {
  auto flow = delete_flow_of(model_);
  if (!flow) return;
  while (flow->next_copy < flow->seen.size() && !flow->seen[flow->next_copy].unsaved) ++flow->next_copy;
  if (flow->next_copy >= flow->seen.size()) {
    // Everything again, with a fresh limit, before anything is touched.
    flow->confirmed = true;
    flow->started = framework::App::get().clock().now();
    return run_delete_round();
  }
  // Copies are offered next to the target, outside what goes.
  const fs::path folder = flow->ctx.target.parent_path();
  if (folder.empty() || folder == flow->ctx.target)
    return finish_delete(LocalizedMessage::make("tree.deleteChanged"));
  const auto& d = flow->seen[flow->next_copy];
  QPointer<Workspace> weak(this);
  explorer_delete::prompt_copy_path(
      *this, flow->ctx, folder, explorer_delete::copy_file_name(*d.affected.path),
      [weak](explorer_actions::MessageResult<std::optional<fs::path>> chosen) {
        if (!weak) return;
        auto flow = delete_flow_of(weak->model_);
        if (!flow) return;
        if (!chosen) return weak->finish_delete(chosen.error());
        if (!*chosen) return weak->finish_delete(std::nullopt);  // no path: the delete is cancelled
        flow->seen[flow->next_copy++].copy = **chosen;
        weak->ask_next_delete_copy();
      });
}

void Workspace::remove_confirmed_entry() {
  auto flow = delete_flow_of(model_);
  if (!flow) return;
  // Compare with what the user confirmed; the choices travel to the new collection.
  if (!explorer_delete::collections_match(collected_of(flow->seen), collected_of(flow->current)))
    return finish_delete(LocalizedMessage::make("tree.deleteChanged"));
  for (auto& d : flow->current) {
    for (const auto& s : flow->seen) {
      if (s.identity != d.identity) continue;
      d.copy = s.copy;
      d.affected.choice_covers_changes = s.unsaved || s.copy;
    }
  }
  // Recheck and lock, in path order; the first refusal ends it and what was locked is restored.
  if (auto changed = explorer_delete::recheck_workspace(*this, flow->ctx)) return finish_delete(changed);
  explorer_delete::SaveCopies job;
  for (auto& d : flow->current) {
    if (!d.window) return finish_delete(LocalizedMessage::raw("window not found"));
    auto done = explorer_delete::lock_document_for_delete(*d.window, d.affected);
    if (!done) return finish_delete(done.error());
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
  QPointer<Workspace> weak(this);
  flow->copies = explorer_delete::save_copies_task(std::move(job));
  flow->copies.then_on(this, [weak](explorer_actions::MessageResult<markdown_session::DeleteCopyResult> r) {
    if (!weak) return;
    auto flow = delete_flow_of(weak->model_);
    if (!flow) return;
    if (!r) return weak->finish_delete(r.error());
    // Favourites under the target; after a partial removal only those whose folders are gone,
    // which is asked on the blocking pool.
    std::set<std::string> under;
    for (const auto& other : open_workspaces()) {
      if (!other) continue;
      for (const auto& key : other->model().favorite_folders) {
        if (path_within(fs::path(key), flow->ctx.target)) under.insert(key);
      }
    }
    const bool failed = r->delete_error.has_value();
    flow->outcome = std::move(*r);
    if (!failed) return weak->apply_delete_outcome(std::move(under));
    flow->favourites_gone = framework::spawn_blocking([under = std::move(under)](framework::CancelToken) {
      std::set<std::string> gone;
      for (const auto& key : under) {
        std::error_code ec;
        if (fs::symlink_status(fs::path(key), ec).type() == fs::file_type::not_found) gone.insert(key);
      }
      return gone;
    });
    flow->favourites_gone.then_on(weak.data(), [weak](std::set<std::string> gone) {
      if (weak) weak->apply_delete_outcome(std::move(gone));
    });
  });
}

void Workspace::apply_delete_outcome(std::set<std::string> favourites) {
  auto flow = delete_flow_of(model_);
  if (!flow || !flow->outcome) return;
  const markdown_session::DeleteCopyResult& r = *flow->outcome;
  const fs::path& target = flow->ctx.target;
  const bool failed = r.delete_error.has_value();
  // The library forgets favourites that went with the target.
  if (model_.library) {
    for (const auto& key : favourites)
      model_.library->enqueue_request({.kind = library::LibraryRequest::Kind::FavouriteFolder, .path = key, .add = false});
  }
  RemovedPaths removed{target, {}, !failed};
  for (const auto& [path, flag] : r.removed_paths) removed.documents.push_back(path);
  if (!failed) removed.documents.push_back(target);
  // Unlocked before the windows follow: a tab that closes, or one that becomes active
  // because its neighbour closed, must not meet the delete's lock.
  restore_prepared_documents(*flow);
  for (const auto& other : open_workspaces()) {
    if (!other) continue;
    for (const auto& key : favourites) other->model().favorite_folders.erase(key);
    other->on_removed_paths(removed);
  }
  std::optional<LocalizedMessage> failure;
  if (failed) failure = LocalizedMessage::make("tree.deleteFailed").with_arg("error", *r.delete_error);
  finish_delete(failure);
}

void Workspace::finish_delete(std::optional<LocalizedMessage> message) {
  auto flow = delete_flow_of(model_);
  if (!flow) return;
  restore_prepared_documents(*flow);
  auto& busy = model_.explorer.busy_paths;
  for (const auto& p : flow->busy) {
    auto it = std::find(busy.begin(), busy.end(), p);
    if (it != busy.end()) busy.erase(it);
  }
  if (message) set_notice_primary(render_message(*message));
  model_.explorer_delete.reset();
  model_.notify();
}

}  // namespace kova::workspace
