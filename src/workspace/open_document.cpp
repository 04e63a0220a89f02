// Opening documents into tabs: the requests of the tree, the new-file command and the queue
// become loads; each load's outcome comes back through its load task and is placed into a tab
// (a new one, or the tab of a reload or a restored draft), or dropped with its session closed.
#include <QStackedWidget>

#include "app/open_profile.h"
#include "app/settings.h"
#include "common/ascii.h"
#include "document_host/document_host.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "framework/dispatch.h"
#include "framework/window.h"
#include "i18n/failure_text.h"
#include "i18n/interface_texts.h"
#include "pane_view/document_parts.h"
#include "pane_view/host_view.h"
#include "pane_view/viewport_services.h"
#include "window_panes/pane_viewport.h"
#include "document_host/background_tasks.h"
#include "document_host/host_steps.h"
#include "workspace/open_commands.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace fs = std::filesystem;

namespace {

constexpr framework::Millis kTreeClickDelay{250};

// "md" or "markdown", ASCII case-insensitive.
bool has_markdown_extension(const std::optional<std::string>& path) {
  if (!path) return false;
  std::string ext = fs::path(*path).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  return ascii::iequal(ext, "md") || ascii::iequal(ext, "markdown");
}

// A failed open's notice names the file and says why, in the interface language.
std::string open_failed_notice(std::string_view language, const std::optional<fs::path>& file,
                               const EditWindowError* error) {
  std::string why;
  if (error && file && !file->filename().empty())
    why = i18n::open_failure_text(language, *file, *error);
  else if (error)
    why = i18n::file_failure_text(language, i18n::app_text(language, "document.untitled"), *error);
  return Workspace::render_message(LocalizedMessage::make("workspace.openFailed").with_arg("error", why));
}

bool replaces_a_tab(const OpenTarget& t) {
  return (t.kind == OpenTargetKind::Reload || t.kind == OpenTargetKind::DiskVersion ||
          (t.kind == OpenTargetKind::Draft && !t.save_as)) &&
         t.host.has_value();
}

}  // namespace

void OpenCommands::request_open_path(const fs::path& path, bool preview,
                                     std::optional<std::string> link_target) {
  ws_.enqueue_open_request(
      OpenRequest{.path = path, .link_target = std::move(link_target), .preview = preview});
  ws_.process_open_queue();
}

void OpenCommands::open_path_now(const fs::path& path, std::optional<std::string> link_target) {
  cells_.folder.open_task.stop();
  ws_.folder_open().drop_waiting_folder_open();
  request_open_path(path, false, std::move(link_target));
}

void OpenCommands::open_path_command(const fs::path& path) {
  if (cells_.routing.dismiss_dialog_on_open) {
    cells_.routing.dismiss_dialog_on_open = false;
    cells_.dialogs.application_dialog = false;
  }
  cells_.folder.open_task.stop();
  ws_.folder_open().drop_waiting_folder_open();
  // Whether the path is a folder is read with the path's look-up on the pool: from the home
  // screen any path may be a folder, elsewhere only a file opens.
  ws_.enqueue_open_request(OpenRequest{.path = path, .require_file = !cells_.tab_state.home_shown});
  ws_.process_open_queue();
}

void OpenCommands::open_from_tree(const fs::path& path, uint32_t click_count) {
  cells_.folder.open_task.stop();
  ws_.folder_open().drop_waiting_folder_open();
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  if (ec) canonical = path;
  cancel_pending_opens(canonical);
  if (click_count <= 1) {
    QPointer<Workspace> weak(&ws_);
    cells_.folder.open_task = framework::after(kTreeClickDelay, &ws_, [weak, canonical] {
      if (weak) weak->opens().request_open_path(canonical, true, std::nullopt);
    });
    return;
  }
  request_open_path(canonical, false, std::nullopt);
}

void OpenCommands::new_file() {
  if (!services_.leave_mini()) return;
  if (cells_.routing.dismiss_dialog_on_open) {
    cells_.routing.dismiss_dialog_on_open = false;
    cells_.dialogs.application_dialog = false;
  }
  cells_.folder.open_task.stop();
  ws_.folder_open().drop_waiting_folder_open();
  cancel_pending_opens(std::nullopt);
  ws_.enqueue_open_request(OpenRequest{});
  ws_.process_open_queue();
}

void OpenCommands::cancel_pending_opens(const std::optional<fs::path>& keep) {
  document_transitions::cancel_other_preview_loads(cells_.routing.in_flight_opens, keep);
}

void Workspace::open_document(std::optional<fs::path> path, bool preview, std::optional<std::string> link_target,
                              OpenTarget target, uint64_t activation) {
  if (!model_.session) return;

  // Input-method deferral: the open waits while the active document still has input to settle.
  if (host::DocumentHost* active = active_document_host()) {
    if (auto dropped = model_.pending_transition.take(); dropped && dropped->kind == TransitionKind::Closing) {
      model_.application_dialog = false;
    }
    QPointer<Workspace> weak(this);
    auto again = [weak, path, preview, link_target, target, activation] {
      if (weak) weak->open_document(path, preview, link_target, target, activation);
    };
    if (active->primary_has_pending_input()) {
      if (framework::is_composing()) {
        document_transitions::park_transition(*transition_host_, *active, TransitionKind::Ordinary, std::move(again), true);
        return;
      }
      auto settled = document_transitions::settle_views(*active);
      if (!settled) {
        if (!active->any_view_awaiting_host()) model_.notice_secondary = error_text(settled.error());
        model_.application_dialog = false;
        model_.notify();
        return;
      }
      if (!*settled) {
        document_transitions::park_transition(*transition_host_, *active, TransitionKind::Ordinary, std::move(again), false);
        return;
      }
    }
  }

  // A draft that another window handles, or that is no longer listed, is not opened twice.
  if (!claim_recovery_target(target)) return;
  if (target.kind == OpenTargetKind::LayoutMember) model_.restore_member = target.member_id;

  InFlightOpen record;
  record.path = path;
  record.link_target = link_target;
  record.document_number = next_document_number();
  record.activation = activation;
  record.preview = preview;
  const uint64_t document_number = record.document_number;

  SessionOpenRequest request;
  request.sessions = document_sessions();
  request.context.service = model_.session->service;
  request.context.owner = model_.label;
  request.path = path;
  const bool new_document = target.kind == OpenTargetKind::Request || target.kind == OpenTargetKind::LayoutMember;
  if (!path && !target.recovery && new_document) request.initial_text = std::string();
  // A restored member opens where it was read.
  if (const auto* saved = target.member_id ? restoring_document(*target.member_id) : nullptr) {
    request.position = OpenPosition{saved->byte, saved->selection.anchor_byte, saved->selection.head_byte};
    request.legacy_read_line = saved->legacy_line;
  }
  if (target.recovery && (target.kind == OpenTargetKind::Draft || target.kind == OpenTargetKind::LayoutMember)) {
    request.recovery = RecoveryOpen{*target.recovery, target.kind == OpenTargetKind::Draft && target.save_as};
  }
  request.cancel = record.cancelled;
  request.profile = open_profile::start();
  request.direct_open = target.kind == OpenTargetKind::Reload || target.kind == OpenTargetKind::DiskVersion;
  model_.in_flight_opens.push_back(std::move(record));
  model_.notice_progress = render_message(LocalizedMessage::make("workspace.opening"));

  // The load task: its continuation places the outcome; an outcome it does not keep closes its
  // session on the pool when dropped, also when this workspace is gone.
  QPointer<Workspace> weak(this);
  auto task = start_open_session_task(std::move(request));
  // The UI thread waits for the session meanwhile: the first view's font work is done then.
  framework::foreground_executor().post([] { editor_view::warm_up_layout(); });
  task.then_on(this, [weak, target, document_number, path](OpenOutcome outcome) mutable {
    if (!weak) return;
    const bool used = weak->apply_open_result(outcome, target, document_number, path);
    if (used) {
      outcome.session_guard.keep();
      if (outcome.session->status.copy_behind) weak->watch_source_copy(*outcome.session, outcome.path);
      // The disk version replaced its draft: the draft goes, and counts as used once it went.
      if (target.kind == OpenTargetKind::DiskVersion && target.recovery) {
        weak->dismiss_replaced_draft(*target.recovery, document_number, target);
        return;
      }
      weak->after_load(document_number, target, true, std::nullopt);
      return;
    }
    // A later request for the same path starts afresh instead of joining this load.
    document_transitions::mark_load_finished(weak->model_.in_flight_opens, document_number);
    auto unused = outcome.session_guard.hand_over();
    if (!unused) {
      weak->after_load(document_number, target, false, std::nullopt);
      return;
    }
    // The unused session is closed before the load counts as ended, so that a request held
    // back for its path never meets the old document still open.
    framework::blocking_executor().post([weak, unused = std::move(*unused), target, document_number]() mutable {
      const EditStatus closed = close_document_task(std::move(unused.sessions), std::move(unused.ctx));
      std::optional<std::string> error;
      if (!closed) error = error_text(closed.error());
      framework::foreground_executor().post([weak, target, document_number, error] {
        if (weak) weak->after_load(document_number, target, false, error);
      });
    });
  });
  task.detach();
  model_.notify();
}

void Workspace::dismiss_replaced_draft(const markdown_session::RecoveryEntry& entry, uint64_t document_number,
                                       const OpenTarget& target) {
  SessionContext ctx{model_.session->service, model_.label, {}};
  auto task = framework::spawn_blocking([sessions = document_sessions(), ctx, entry](const framework::CancelToken&) {
    return dismiss_recovery_task(sessions, ctx, entry);
  });
  QPointer<Workspace> weak(this);
  task.then_on(this, [weak, document_number, target](text_document::Result<void> done) {
    if (!weak) return;
    // A draft that survived stays listed: the disk version is shown, the draft is not consumed.
    if (!done) {
      weak->model_.notice_secondary = render_message(
          LocalizedMessage::make("workspace.draftCleanupFailed").with_arg("error", done.error().message));
    }
    weak->after_load(document_number, target, true, std::nullopt, static_cast<bool>(done));
  });
  task.detach();
}

void Workspace::watch_source_copy(const session_calls::Opened& opened, const std::optional<fs::path>& requested) {
  const SessionContext ctx{opened.service, model_.label, opened.status.document_id};
  const std::optional<fs::path> file = opened.path ? opened.path : requested;
  auto task = framework::spawn_blocking([sessions = document_sessions(), ctx](const framework::CancelToken&) {
    return sessions->await_source_copy(ctx);
  });
  QPointer<Workspace> weak(this);
  task.then_on(this, [weak, ctx, file](EditStatus copied) {
    if (!weak || copied) return;
    // The open failed after all: its tab goes (no edit was taken meanwhile) and the failure is
    // told as a failed open's.
    for (auto& tab : weak->model_.tabs) {
      if (tab.host && tab.host->session().context.document_id == ctx.document_id) {
        weak->close_tab_of_host(tab.host.get(), true);
        break;
      }
    }
    weak->set_notice_secondary(open_failed_notice(weak->language(), file, &copied.error()));
  });
  task.detach();
}

void Workspace::after_load(uint64_t document_number, const OpenTarget& target, bool used,
                           const std::optional<std::string>& close_error, std::optional<bool> consumed) {
  if (!used) document_transitions::mark_load_finished(model_.in_flight_opens, document_number);
  const std::optional<fs::path> path =
      document_transitions::end_load(model_.in_flight_opens, document_number);
  release_recovery_target(target, consumed.value_or(used));
  if (target.kind == OpenTargetKind::LayoutMember && target.member_id) finish_restore_member(*target.member_id, used);
  // A request held back for the path of an unused load goes on now, unless that load's session
  // could not be closed.
  if (auto held = std::exchange(model_.held_back_open, std::nullopt)) {
    const bool same_path = path && held->path.compare(*path) == 0;
    if (!(close_error && same_path)) open_document(std::move(*held));
  }
  if (close_error) {
    model_.notice_secondary = render_message(
        LocalizedMessage::make("workspace.sessionCleanupFailed").with_arg("error", *close_error));
  }
  if (model_.in_flight_opens.empty()) model_.notice_progress.reset();
  model_.notify();
  // A restore that waited for this load goes on.
  apply_restored_group();
  folder_open_->advance_folder_open();
  process_open_queue();
}

std::optional<WorkspaceTab> Workspace::build_document_tab(const SessionContext& ctx, const DocumentStatus& status,
                                                          const std::optional<fs::path>& path,
                                                          const open_profile::RecordPtr& profile,
                                                          session_window::SessionWindow window,
                                                          std::optional<host::Selection> selection, uint8_t mode) {
  auto parts = window_panes::build_document_parts(
      {ctx, status, path, profile, std::string(language()), model_.save_dialog}, std::move(window), selection);
  if (!parts) {
    set_notice_primary(error_text(parts.error()));
    return std::nullopt;
  }
  WorkspaceTab tab;
  tab.view = std::move(parts->view);
  tab.panes = std::move(parts->panes);
  tab.host = std::move(parts->host);
  // 13. The tab opens in its editor mode: a source or split tab has its panes arranged
  // for it (the semantic surface is where a host starts).
  if (mode != 0) {
    if (auto arranged = editor_modes_->arrange_panes(*tab.host, mode); !arranged) {
      set_notice_primary(error_text(arranged.error()));
      return std::nullopt;
    }
  }
  tab.editor_mode = mode;
  return tab;
}

void Workspace::subscribe_tab(WorkspaceTab& tab) {
  host::DocumentHost* host = tab.host.get();
  QPointer<Workspace> weak(this);
  tab.subscriptions.push_back(QObject::connect(host, &host::DocumentHost::render_requested, this, [weak, host] {
    if (!weak) return;
    for (auto& t : weak->model_.tabs) {
      // The view repaints what the host's change changed in it.
      if (t.host.get() == host && t.view) t.view->update_changed();
    }
  }));
  tab.subscriptions.push_back(
      QObject::connect(host, &host::DocumentHost::host_event, this, [weak, host](const host::HostEvent& event) {
        if (weak) weak->save_steps().on_host_event(host, event);
      }));
}

void Workspace::mount_tab_area(WorkspaceTab& tab) {
  host::DocumentHost* host = tab.host.get();
  QPointer<Workspace> weak(this);
  auto area = window_panes::build_document_area(
      *tab.panes, *host, documents_,
      {[weak, host](const host::QuickInsertRequest& request, const link_edit::LinkSelection& context) {
         return weak && weak->open_quick_insert_link(*host, request, context);
       },
       [weak, host] {
         if (weak) weak->check_quick_insert_popover(*host);
       }});
  tab.pane_services = std::move(area.services);
  tab.area = std::move(area.area);
  documents_->addWidget(tab.area.get());
  // The stack sizes a new page in its next layout pass: rendered at a new widget's size, the
  // first window would be laid out for a column a few pixels wide and again at its own.
  tab.area->setGeometry(documents_->contentsRect());
  tab.area->render();
}

bool Workspace::apply_open_result(OpenOutcome& outcome, const OpenTarget& target, uint64_t document_number,
                                  const std::optional<fs::path>& requested_path) {
  // 1. Results of cancelled or forgotten loads are dropped without a word.
  const InFlightOpen* found = document_transitions::find_load(model_.in_flight_opens, document_number);
  if (!found || found->cancelled->load()) return false;
  const InFlightOpen record = *found;

  // 2, 3. Preview and link target.
  const bool preview = record.preview && file_preview_enabled();

  // 4. No window.
  if (!outcome.window || !outcome.session || outcome.window_kind == OpenWindowKind::None) {
    set_notice_secondary(open_failed_notice(language(), outcome.path ? outcome.path : requested_path,
                                            outcome.window ? nullptr : &outcome.window.error()));
    return false;
  }

  // The tab a reload or a restored draft replaces.
  std::optional<size_t> replaced;
  if (replaces_a_tab(target)) {
    for (size_t i = 0; i < model_.tabs.size(); ++i) {
      if (*target.host && model_.tabs[i].host.get() == target.host->data()) replaced = i;
    }
  }

  // 5. Editor mode.
  uint8_t mode = static_cast<uint8_t>(settings_or_defaults().editor_mode);
  const records::SavedDocument* saved = target.member_id ? restoring_document(*target.member_id) : nullptr;
  if (target.kind == OpenTargetKind::LayoutMember) mode = saved ? static_cast<uint8_t>(saved->mode) : 0;
  if (replaced) mode = model_.tabs[*replaced].editor_mode;

  // 6. Status of the new session.
  DocumentStatus status = outcome.session->status;

  // 7. Read-only decision.
  bool read_only = false;
  if (target.kind == OpenTargetKind::WritableRequest) {
    read_only = false;
  } else if (replaced) {
    const auto& old = *model_.tabs[*replaced].host;
    read_only = old.status().read_only || old.session().locked;
  } else {
    read_only =
        settings_or_defaults().bool_value("openMarkdownReadOnly") && has_markdown_extension(status.path);
  }
  SessionContext ctx{outcome.session->service, model_.label, status.document_id};
  if (read_only && !status.read_only) {
    if (auto set = session_calls::set_read_only(ctx, true); !set) {
      set_notice_secondary(error_text(set.error()));
      return false;
    }
    status.read_only = true;
  }

  // 8. The first window's selection: the start-up window starts at its offset.
  std::optional<host::Selection> selection;
  if (outcome.window_kind == OpenWindowKind::Startup && !record.link_target) {
    selection = host::Selection{outcome.startup_offset, outcome.startup_offset};
  }

  // 9. The tab that is active now.
  std::optional<uint64_t> active_id;
  if (!model_.home_shown && model_.active_tab < model_.tabs.size()) active_id = model_.tabs[model_.active_tab].tab_id;

  // 10. Placement.
  uint64_t tab_id = target.member_id.value_or(document_number);
  ActivateOptions activate;
  activate.link_target = record.link_target;
  activate.save_as = target.kind == OpenTargetKind::Draft && target.save_as;
  if (replaces_a_tab(target)) {
    if (!replaced) return false;  // its tab was closed meanwhile
    auto& old = *model_.tabs[*replaced].host;
    const bool changed = old.revision() != target.host_revision;
    if (target.kind == OpenTargetKind::Draft) {
      if (changed || old.has_unsaved_input()) {
        set_notice_secondary(render_message(LocalizedMessage::make("workspace.draftChanged")));
        return false;
      }
    } else if (changed) {
      set_notice_secondary(render_message(LocalizedMessage::make("workspace.reloadChanged")));
      return false;
    }
    const bool reload = target.kind == OpenTargetKind::Reload;
    const host::Selection kept = old.primary_selection();
    cancel_export_for(&old);  // its snapshot would keep the old document open
    if (auto released = old.close_in_session(reload); !released) {
      set_notice_secondary(error_text(released.error()));
      return false;
    }
    (void)model_.pending_transition.cancel_for(&old);
    tab_id = model_.tabs[*replaced].tab_id;
    if (target.kind != OpenTargetKind::Draft) {
      activate.reveal_kind = 1;
      activate.reveal_byte = kept.head;
      activate.reveal_extra = kept.anchor;
    }
  }
  // A restored draft opens with the caret where its last edit left it, not at the top where
  // the next keys would land in the heading: in the first window when it holds that place,
  // else in the window loaded there.
  if (target.kind == OpenTargetKind::Draft && status.selection) {
    const auto& sel = *status.selection;
    const auto& source = outcome.window->source;
    const auto inside = [&](uint64_t at) { return at >= source.from && at <= source.to; };
    if (inside(sel.head_byte) && inside(sel.anchor_byte)) {
      selection = host::Selection{sel.anchor_byte, sel.head_byte};
    } else {
      activate.reveal_kind = 1;
      activate.reveal_byte = sel.head_byte;
      activate.reveal_extra = sel.anchor_byte;
    }
  }

  // 11-13. The host with its editor view, on the first window, in its editor mode.
  std::optional<WorkspaceTab> built =
      build_document_tab(ctx, status, outcome.path, outcome.profile, std::move(*outcome.window), selection, mode);
  if (!built) return false;
  WorkspaceTab tab = std::move(*built);
  if (target.shown_name) tab.host->set_shown_name(*target.shown_name);
  tab.tab_id = tab_id;
  tab.preview = preview;
  tab.render.created = framework::App::get().clock().now();
  tab.editor_mode = mode;
  tab.unsaved_at_open = tab.host->has_unsaved_input() || status.dirty;
  if (target.recovery && (target.kind == OpenTargetKind::Draft || target.kind == OpenTargetKind::LayoutMember)) {
    tab.restored_at = tab.render.created;
  }

  // 14. The window follows the host; the new tab shows its editor surface.
  subscribe_tab(tab);
  (void)host_steps::show_editor_surface(*tab.host);

  // 15. The library records an opened file.
  if ((target.kind == OpenTargetKind::Request || target.kind == OpenTargetKind::WritableRequest) && status.path) {
    model_.library->enqueue_request(
        library::LibraryRequest{.kind = library::LibraryRequest::Kind::RecordOpened, .path = *status.path});
  }

  // 16. With no folder open, the document's folder becomes the explorer's; a restored layout
  // brought its own folder, or none, and keeps it.
  if (!model_.explorer_root && target.kind != OpenTargetKind::LayoutMember) {
    std::optional<fs::path> file = status.path ? std::optional<fs::path>(*status.path) : requested_path;
    if (file && file->has_parent_path()) explorer_->set_root(file->parent_path());
  }

  // 17. One preview tab at most.
  if (preview) {
    for (auto& t : model_.tabs) t.preview = false;
  }

  // 18, 19. The tab joins the strip (a replacing tab keeps its place in the groups).
  if (replaced) {
    model_.tabs.erase(model_.tabs.begin() + static_cast<std::ptrdiff_t>(*replaced));
    if (model_.tabs.empty()) {
      model_.active_tab = 0;
    } else {
      if (*replaced < model_.active_tab) --model_.active_tab;
      model_.active_tab = std::min(model_.active_tab, model_.tabs.size() - 1);
    }
  }
  mount_tab_area(tab);
  model_.tabs.push_back(std::move(tab));
  comparison::add_tab_group(model_.groups, tab_id);
  if (active_id) {
    for (size_t i = 0; i < model_.tabs.size(); ++i) {
      if (model_.tabs[i].tab_id == *active_id) model_.active_tab = i;
    }
  }

  // 21. A layout member takes its saved reading position without activation (a restored draft
  // keeps its own selection once it moved past the saved revision); any other tab is activated
  // while its request is still the latest.
  if (target.kind == OpenTargetKind::LayoutMember) {
    auto& placed = model_.tabs.back();
    if (saved && placed.panes) {
      host::Selection sel{saved->selection.anchor_byte, saved->selection.head_byte};
      if (target.recovery && placed.host->revision() != saved->revision) sel = placed.host->primary_selection();
      host_steps::restore_reading_position(*placed.host, *placed.panes, saved->byte, saved->fraction, sel);
    }
    model_.notify();
    return true;
  }
  activate_tab(model_.tabs.size() - 1, record.activation, std::move(activate));
  schedule_layout_save();
  model_.notify();
  return true;
}

}  // namespace kova::workspace
