// The folder tree's delete of a file or folder: the target is inspected on the blocking pool,
// every window's documents under it settle (asked again every 32 ms, at most 30 s), the user
// confirms (saving copies of changed documents first, or discarding their changes), each
// affected document is locked, the copies are saved and the target removed on the blocking
// pool, and every window lets go of what was removed.
#include "document_host/document_host.h"
#include "framework/app.h"
#include "framework/window.h"
#include "popovers/dialogs.h"
#include "workspace/dialogs.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace fs = std::filesystem;

namespace {

struct DeleteFlowState {
  DeleteContext ctx;
  explorer_delete::DeleteTarget target;
  framework::Instant started{};
  framework::Timer round_timer;
  framework::Task<explorer_actions::MessageResult<explorer_delete::DeleteTarget>> inspect;
  framework::Task<explorer_actions::MessageResult<markdown_session::DeleteCopyResult>> copies;
  dialogs::DialogWait prompt;
  struct Document {
    QPointer<Workspace> window;
    AffectedDocument affected;
    std::string name;
    bool unsaved = false;
    std::optional<fs::path> copy;
  };
  std::vector<Document> documents;
  size_t next_copy = 0;
};

void end_delete_flow(Workspace& ws, std::optional<LocalizedMessage> message) {
  if (message) ws.set_notice_primary(Workspace::render_message(*message));
  ws.model().explorer_delete.reset();
  ws.model().notify();
}

}  // namespace

void Workspace::delete_tree_entry(bool, const fs::path& path) {
  if (!model_.explorer_root || model_.explorer_delete) return;
  auto flow = std::make_shared<DeleteFlowState>();
  flow->ctx.generation = model_.generation;
  flow->ctx.root = *model_.explorer_root;
  flow->ctx.target = path;
  model_.explorer_delete = flow;
  QPointer<Workspace> weak(this);
  std::weak_ptr<DeleteFlowState> weak_flow = flow;
  flow->inspect = explorer_delete::inspect_target_task(flow->ctx.root, path);
  flow->inspect.then_on(this, [weak, weak_flow](explorer_actions::MessageResult<explorer_delete::DeleteTarget> t) {
    auto flow = weak_flow.lock();
    if (!weak || !flow) return;
    if (!t) return end_delete_flow(*weak, t.error());
    flow->target = *t;
    flow->started = framework::App::get().clock().now();
    weak->run_delete_round();
  });
}

void Workspace::run_delete_round() {
  auto flow = std::static_pointer_cast<DeleteFlowState>(model_.explorer_delete);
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
  if (answer.kind == DeleteCheck::Kind::Refused) return end_delete_flow(*this, answer.refusal);
  if (answer.kind == DeleteCheck::Kind::NotYet) {
    QPointer<Workspace> weak(this);
    flow->round_timer = framework::after(kDeleteCheckRound, this, [weak] {
      if (weak) weak->run_delete_round();
    });
    return;
  }
  // Settled everywhere: what the user is asked about.
  flow->documents.clear();
  std::vector<std::string> unsaved;
  for (const auto& other : open_workspaces()) {
    if (!other) continue;
    for (const auto& tab : other->model().tabs) {
      host::DocumentHost* host = tab.host.get();
      if (!host || !host->status().path || !path_within(fs::path(*host->status().path), flow->ctx.target)) continue;
      DeleteFlowState::Document d{other, {host, host->revision(), fs::path(*host->status().path), false},
                                  host->display_title(), host->has_unsaved_input(), std::nullopt};
      if (d.unsaved) unsaved.push_back(d.name);
      flow->documents.push_back(std::move(d));
    }
  }
  if (!window_) return end_delete_flow(*this, std::nullopt);
  auto asked = dialogs::delete_prompt(flow->ctx.target.string(), unsaved, *window_);
  QPointer<Workspace> weak(this);
  flow->prompt = dialogs::await_delete_choice(
      std::move(asked), framework::foreground_executor(), [weak](dialogs::DeleteChoice choice) {
        if (!weak) return;
        auto flow = std::static_pointer_cast<DeleteFlowState>(weak->model_.explorer_delete);
        if (!flow) return;
        if (choice == dialogs::DeleteChoice::Cancel) return end_delete_flow(*weak, std::nullopt);
        for (auto& d : flow->documents) d.affected.choice_covers_changes = true;
        flow->next_copy = choice == dialogs::DeleteChoice::SaveCopies ? 0 : flow->documents.size();
        weak->ask_next_delete_copy();
      });
  model_.notify();
}

void Workspace::ask_next_delete_copy() {
  auto flow = std::static_pointer_cast<DeleteFlowState>(model_.explorer_delete);
  if (!flow) return;
  while (flow->next_copy < flow->documents.size() && !flow->documents[flow->next_copy].unsaved) ++flow->next_copy;
  if (flow->next_copy >= flow->documents.size()) return finish_tree_delete();
  const auto& d = flow->documents[flow->next_copy];
  QPointer<Workspace> weak(this);
  explorer_delete::prompt_copy_path(
      *this, flow->ctx, flow->ctx.root, d.name,
      [weak](explorer_actions::MessageResult<std::optional<fs::path>> chosen) {
        if (!weak) return;
        auto flow = std::static_pointer_cast<DeleteFlowState>(weak->model_.explorer_delete);
        if (!flow) return;
        if (!chosen) return end_delete_flow(*weak, chosen.error());
        if (!*chosen) return end_delete_flow(*weak, std::nullopt);  // no path: the delete is cancelled
        flow->documents[flow->next_copy++].copy = **chosen;
        weak->ask_next_delete_copy();
      });
}

void Workspace::finish_tree_delete() {
  auto flow = std::static_pointer_cast<DeleteFlowState>(model_.explorer_delete);
  if (!flow) return;
  if (auto changed = explorer_delete::recheck_workspace(*this, flow->ctx)) return end_delete_flow(*this, changed);
  std::vector<QPointer<host::DocumentHost>> locked;
  auto unlock = [&] {
    for (auto& host : locked) {
      if (!host) continue;
      host->session().locked = false;
      host->broadcast_read_only();
    }
  };
  explorer_delete::SaveCopies job;
  for (auto& d : flow->documents) {
    if (!d.window) return unlock(), end_delete_flow(*this, LocalizedMessage::make("tree.deleteChanged"));
    auto done = explorer_delete::lock_document_for_delete(*d.window, d.affected);
    if (!done) return unlock(), end_delete_flow(*this, done.error());
    locked.push_back(d.affected.host);
    const auto& ctx = d.affected.host->session().context;
    if (!job.service) job.service = ctx.service;
    job.requests.push_back(markdown_session::DeleteCopyRequest{
        d.affected.revision, ctx.document_id, ctx.owner, {*d.affected.path, 0}, d.copy, d.unsaved});
  }
  if (!job.service && model_.session) job.service = model_.session->service;
  job.target = flow->target.path;
  job.is_folder = flow->target.is_directory;
  job.descriptor = workspace_queries::DeleteTarget{flow->ctx.root, flow->ctx.target.lexically_relative(flow->ctx.root),
                                                   flow->ctx.target.filename().string(), flow->target.path,
                                                   flow->target.is_directory};
  QPointer<Workspace> weak(this);
  flow->copies = explorer_delete::save_copies_task(std::move(job));
  flow->copies.then_on(this, [weak, locked](explorer_actions::MessageResult<markdown_session::DeleteCopyResult> r) {
    if (!weak) return;
    auto flow = std::static_pointer_cast<DeleteFlowState>(weak->model_.explorer_delete);
    if (!flow) return;
    if (!r) {
      for (auto& host : locked) {
        if (!host) continue;
        host->session().locked = false;
        host->broadcast_read_only();
      }
      return end_delete_flow(*weak, r.error());
    }
    RemovedPaths removed{flow->ctx.target, {}, flow->target.is_directory};
    for (const auto& [path, flag] : r->removed_paths) removed.documents.push_back(path);
    if (!r->delete_error) removed.documents.push_back(flow->ctx.target);
    std::optional<LocalizedMessage> failure;
    if (r->delete_error) {
      removed.subtree = false;
      failure = LocalizedMessage::make("tree.deleteFailed").with_arg("error", *r->delete_error);
    }
    for (const auto& other : open_workspaces()) {
      if (other) other->on_removed_paths(removed);
    }
    end_delete_flow(*weak, failure);
  });
}

}  // namespace kova::workspace
