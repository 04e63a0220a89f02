// Save-as: a readiness poll (16 ms, at most 30 s), the name job in the background, then the
// platform's non-modal dialog in the document's folder.
#include "document_host/save_as.h"

#include "document_host/document_host.h"
#include "folder_explorer/explorer_actions.h"
#include "i18n/interface_texts.h"
#include "platform/save_dialog.h"

namespace kova::save_as {

std::string untitled_file_name(std::string_view language) {
  return std::string(i18n::app_text(language, "document.untitled")) + ".md";
}

EditWindowError prepare_failed(const std::string& language, const std::string& error) {
  return EditWindowError::host(
      i18n::fill_placeholders(i18n::app_text(language, "save.prepareFailed"), {{"error", error}}));
}

// Starts from a fallback, the document's own file name or the untitled one, then pages through the
// structure index for the first level-one heading. The revision is compared with a new snapshot
// first, since a heading from other text would give a wrong name. Having no such heading yields
// the fallback, not an error.
host::EditResult<std::string> suggest_name(const session_calls::SessionContext& ctx, uint64_t revision,
                                           const host::Token& token, const std::string& language) {
  if (host::is_set(token)) return EditWindowError::stale();
  auto st = session_calls::snapshot(ctx);
  if (!st) return EditWindowError::host(host::display_text(st.error()));
  if (st->revision != revision) return EditWindowError::stale();
  std::string fallback = untitled_file_name(language);
  if (st->path) {
    std::string name = std::filesystem::path(*st->path).filename().string();
    // A path that ends in a separator has an empty last component, and the untitled name stays.
    // For notes/a.md the fallback becomes a.md.
    if (!name.empty()) fallback = std::move(name);
  }
  if (st->length == 0) return fallback;
  framework::CancelToken cancel(token);
  auto id = session_window::locate_target(ctx, cancel, revision, false, 0);
  if (!id) return id.error();
  const auto started = ctx.clock->now();
  std::optional<structure_index::PageCursor> cursor;
  for (;;) {
    if (host::is_set(token)) return EditWindowError::stale();
    // Checked between pages, so a running query is not cut short; the limit covers all pages
    // together.
    if (ctx.clock->now() - started > kTitleWait)
      return EditWindowError::context(std::string(i18n::app_text(language, "save.titlePending")));
    structure_index::StructureQuery q;
    q.kind = structure_index::StructureQuery::Kind::AllHeadings;
    q.cursor = cursor;
    auto page = ctx.structure->query(ctx, *id, q);
    if (!page) return prepare_failed(language, page.error().message);
    if (page->state != "ready") return EditWindowError::stale();
    for (const auto& item : page->items) {
      if (!item.contains("level") || item["level"] != 1) continue;
      auto title = item.find("title");
      if (title == item.end() || !title->is_string())
        return prepare_failed(language, std::string(i18n::app_text(language, "save.titleMissing")));
      // The first level-one heading decides, even when nothing of it makes a file name.
      return explorer_actions::file_name_from_title(title->template get<std::string>()).value_or(fallback);
    }
    if (!page->cursor) return fallback;
    // An empty page that still has a cursor brings no progress, so the search ends here instead of
    // circling until the time limit.
    if (page->items.empty())
      return EditWindowError::context(std::string(i18n::app_text(language, "save.titleBudget")));
    cursor = page->cursor;
  }
}

}  // namespace kova::save_as

namespace kova::host {

namespace {

using PathResult = EditResult<std::optional<std::filesystem::path>>;

// State of one request, shared by its poll, name job and dialog callback. Path, language and start
// time are fixed at the request; context and revision are written again before each name job.
struct SaveFlow {
  std::optional<std::string> path;
  Token token;
  framework::Instant started;
  UniqueFunction<void(PathResult)> done;
  std::string language;
  session_calls::SessionContext context;
  uint64_t revision = 0;
};

}  // namespace

// Keeps the stored spelling when the new root names the same folder. Only the path text is
// compared, so links on disk are not resolved.
void DocumentHost::set_workspace_root(std::optional<std::filesystem::path> root) {
  auto& stored = save_as_.workspace_root;
  if (!stored && !root) return;
  if (stored && root) {
    // Component by component: a trailing separator or "a/./b" names the same folder.
    auto a = stored->lexically_normal(), b = root->lexically_normal();
    // Normalizing leaves a trailing separator as an empty last component, so /w/docs/ would still
    // differ from /w/docs without this step.
    if (!a.empty() && a.filename().empty()) a = a.parent_path();
    if (!b.empty() && b.filename().empty()) b = b.parent_path();
    if (a == b) return;
  }
  stored = std::move(root);
}

// A returned error means no flow was started and done is not called. One flow runs at a time: a
// filled save_as_cancel slot refuses further requests until finish empties it.
EditStatus DocumentHost::request_save_path(UniqueFunction<void(PathResult)> done) {
  if (session_.resetting || session_.saving || session_.busy || save_as_.save_as_cancel)
    return EditWindowError::busy();
  auto flow = std::make_shared<SaveFlow>();
  flow->path = status_.path;
  flow->token = new_token();
  flow->started = now();
  flow->done = std::move(done);
  flow->language = options_.language;
  save_as_.save_as_cancel = flow->token;

  auto finish = std::make_shared<UniqueFunction<void(PathResult)>>();
  *finish = [this, flow](PathResult r) {
    // A flagged token belongs to a flow a newer one replaced; its slot is not ours to empty.
    if (!is_set(flow->token)) save_as_.save_as_cancel.reset();
    // Moved out before the call so that done runs at most once. The slot is already empty by then
    // and does not block a new request made from done.
    if (flow->done) {
      auto done = std::move(flow->done);
      done(std::move(r));
    }
  };
  auto poll = std::make_shared<UniqueFunction<void()>>();
  // The poll refers to itself weakly, because a strong capture would be a cycle that is never
  // freed.
  std::weak_ptr<UniqueFunction<void()>> weak_poll = poll;
  *poll = [this, flow, finish, weak_poll]() {
    // Locked while the poll runs, so that a pending timer or name job keeps the poll alive for the
    // next round.
    auto again = [this, p = weak_poll.lock()] {
      if (p) after_ms(save_as::kReadyPoll.count(), [p] { (*p)(); });
    };
    if (is_set(flow->token)) return (*finish)(EditWindowError::stale());
    // Measured from the request and not restarted by a new round, so steady typing cannot keep the
    // flow polling without end.
    if (now() - flow->started > save_as::kReadyWait) return (*finish)(EditWindowError::busy());
    // Ready: nothing running or waiting for the host.
    if (session_.resetting || session_.saving || session_.busy || any_view_awaiting_host())
      return (*finish)(EditWindowError::busy());
    if (status_.path != flow->path) return (*finish)(EditWindowError::stale());
    if (session_.session_busy || !primary().projection().edit_history.empty()) return again();
    if (auto r = edit_blocker(false); !r) return (*finish)(r.error());
    flow->context = context();
    flow->revision = status_.revision;
    run_background([this, flow, finish, again]() mutable -> UniqueFunction<void()> {
      auto name = save_as::suggest_name(flow->context, flow->revision, flow->token, flow->language);
      return [this, flow, finish, again, name = std::move(name)]() mutable {
        // The document may have changed during the job, so the checks are repeated. A newer
        // revision only sends the flow back to polling: a name found in revision 7 may not fit
        // revision 8. This comes before name is used, so a failure caused by that change shows no
        // notice.
        if (is_set(flow->token)) return (*finish)(EditWindowError::stale());
        if (status_.path != flow->path) return (*finish)(EditWindowError::stale());
        if (status_.revision != flow->revision || !primary().projection().edit_history.empty()) return again();
        if (auto r = edit_blocker(false); !r) return (*finish)(r.error());
        std::string suggested;
        if (name) {
          suggested = std::move(*name);
        } else {
          // A name the job could not find never fails the flow: say why, use the fallback.
          show_notice(name.error());
          suggested = flow->path ? std::filesystem::path(*flow->path).filename().string()
                                 : save_as::untitled_file_name(flow->language);
        }
        std::filesystem::path folder;
        if (flow->path) {
          folder = std::filesystem::path(*flow->path).parent_path();
        } else if (save_as_.workspace_root) {
          folder = *save_as_.workspace_root;
        } else {
          std::error_code ec;
          folder = std::filesystem::current_path(ec);
          if (ec) return (*finish)(save_as::prepare_failed(flow->language, ec.message()));
        }
        platform::SaveDialog& dialog = options_.save_dialog ? *options_.save_dialog : platform::system_save_dialog();
        // The host may be destroyed while the dialog is open. finish reaches the host through a
        // raw pointer, so self must be tested before finish is called.
        QPointer<DocumentHost> self(this);
        const std::vector<std::string> filters = {
            std::string(i18n::app_text(flow->language, "dialog.markdownFiles")),
            std::string(i18n::app_text(flow->language, "dialog.allFiles"))};
        dialog.prompt_filtered(folder, suggested, filters, [self, flow, finish](platform::SaveDialogAnswer a) {
          if (!self) return;
          if (a.error) return (*finish)(save_as::prepare_failed(flow->language, *a.error));
          if (is_set(flow->token)) return (*finish)(EditWindowError::stale());
          (*finish)(std::move(a.path));
        });
      };
    });
  };
  // The flow keeps itself alive through its timers and its dialog.
  after_ms(0, [poll] { (*poll)(); });
  return {};
}

}  // namespace kova::host
