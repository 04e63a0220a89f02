#include "workspace/workspace.h"

#include <QFocusEvent>
#include <QStackedWidget>

#include "app/frame_profile.h"
#include "app/settings.h"
#include "document_host/document_host.h"
#include "editor_view/image_input.h"
#include "editor_view/kova_mark.h"
#include "pane_view/host_view.h"
#include "pane_view/viewport_services.h"
#include "shell/update_check.h"
#include "window_panes/pane_viewport.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/app_menus.h"
#include "framework/dispatch.h"
#include "framework/element.h"
#include "framework/window.h"
#include "i18n/failure_text.h"
#include "i18n/interface_texts.h"
#include "themes/transition.h"
#include "app/motion.h"
#include "app/startup_hooks.h"
#include "document_host/background_tasks.h"
#include "workspace/home_drop.h"
#include "workspace/lifecycle.h"
#include "workspace/tab_strip.h"
#include "framework/focus.h"

namespace kova::workspace {

namespace fs = std::filesystem;

namespace {

// Entity ids of workspaces, unique within the process.
uint64_t next_workspace_entity_id() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

constexpr framework::Millis kHousekeepingPeriod{1200};

}  // namespace

uint64_t next_document_number() {
  static std::atomic<uint64_t> counter{0};
  return counter.fetch_add(1) + 1;
}

std::shared_ptr<DocumentSessions> document_sessions() {
  if (auto* installed = framework::App::get().try_global<std::shared_ptr<DocumentSessions>>()) return *installed;
  return service_sessions();
}

std::optional<LocalizedMessage> read_layouts_once(const std::optional<fs::path>& data_folder) {
  auto& app = framework::App::get();
  if (app.try_global<LayoutStore>() || !data_folder) return std::nullopt;
  std::optional<LocalizedMessage> notice;
  app.set_global<LayoutStore>(load_layout_store(*data_folder, notice));
  start_legacy_layout_import(*data_folder);
  return notice;
}

std::string Workspace::render_message(const LocalizedMessage& message) {
  return i18n_message::render(message, i18n::interface_language());
}

void Workspace::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // The root draws no focus of its own: a Tab that reaches it goes on to the next stop.
  if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
    focusNextPrevChild(event->reason() == Qt::TabFocusReason);
    return;
  }
  if (event->reason() != Qt::MouseFocusReason || window_shows_prompt() || model_.home_shown) return;
  if (QWidget* view = keyboard_view(model_.active_tab)) view->setFocus(Qt::MouseFocusReason);
}

std::string Workspace::error_text(const EditWindowError& error) {
  return i18n::localized_error_text(i18n::interface_language(), error);
}

// Each part is made from the record, the services, the state declared before `parts_` and the
// parts made above it; the destructor takes them down in the reverse order.
void Workspace::build_parts() {
  transition_host_ = &parts_.make<TransitionHost>(*this, services_, transition_cells());
  external_change_host_ = &parts_.make<ExternalChangeHost>(*this, services_, external_change_cells());
  layout_host_ = &parts_.make<LayoutHost>(*this, services_, layout_cells());
  export_host_ = &parts_.make<ExportHost>(*this, services_, export_cells());
  explorer_host_ = &parts_.make<ExplorerHost>(*this, services_, explorer_host_cells());
  find_bar_steps_ =
      &parts_.make<FindBarSteps>(*this, services_, FindBarStepsCells{.tab_state = model_, .popovers = model_},
                                 FindBarStepsHooks{[this] { return find_bar_area(); }});
  tab_strip_steps_ = &parts_.make<TabStripSteps>(make_tab_strip_steps());
  save_steps_ = &parts_.make<SaveSteps>(*this, services_,
                                        SaveCells{.identity = model_,
                                                  .tab_state = model_,
                                                  .dialogs = model_,
                                                  .folder = model_,
                                                  .external_changes = model_,
                                                  .tree = model_.explorer.tree});
  folder_open_ = &parts_.make<FolderOpenSteps>(*this, services_, folder_open_cells(), folder_open_hooks());
  editor_modes_ = &parts_.make<EditorModes>(*this, services_, EditorModesCells{.tab_state = model_});
  window_close_ = &parts_.make<WindowCloseSteps>(*this, services_,
                                                 WindowCloseCells{.identity = model_,
                                                                  .tab_state = model_,
                                                                  .dialogs = model_,
                                                                  .routing = model_,
                                                                  .close_guard = close_guard_,
                                                                  .prompt_wait = prompt_wait_});
  upkeep_ = &parts_.make<ExplorerUpkeep>(*this, services_, upkeep_cells(), upkeep_hooks());
  frame_regions_ = &parts_.make<FrameRegions>(make_frame_regions());
  opens_ = &parts_.make<OpenCommands>(
      *this, services_,
      OpenCommandsCells{.tab_state = model_, .dialogs = model_, .folder = model_, .routing = model_});
  explorer_ = &parts_.make<explorer_panel::Explorer>(
      model_.explorer, services_, *explorer_host_, &explorer_actions::sync_moved_paths,
      explorer_panel::ExplorerMotionCells{model_.reduced_motion, model_.motion_counter});
  popover_host_ = &parts_.adopt(make_popover_host(*this));
  pair_steps_host_ = &parts_.adopt(make_pair_steps_host(*this));
  pairs_ = &parts_.make<comparison::PairSteps>(
      services_, *pair_steps_host_,
      comparison::PairDividerCells{model_.pair_area_bounds, model_.divider_dragging});
  tab_drag_host_ = &parts_.adopt(make_tab_drag_host(*this));
  tab_drags_ = &parts_.make<comparison::TabDrags>(
      services_, *pair_steps_host_, *pairs_, *tab_drag_host_, model_,
      comparison::TabDragWindowCells{model_.home_shown, model_.window_removed,
                                     model_.tab_click_suppressed_until});
  tab_menu_host_ = &parts_.adopt(make_tab_menu_host(*this));
  tab_menu_steps_ = &parts_.make<comparison::TabMenuSteps>(
      services_, *pair_steps_host_, *pairs_, *tab_menu_host_,
      comparison::TabMenuCells{model_.tab_menu, model_.hidden_tabs_menu_open, model_.reduced_motion});
  pair_close_host_ = &parts_.adopt(make_pair_close_host(*this));
  pair_close_ = &parts_.make<comparison::PairClose>(
      services_, *pair_steps_host_, *pair_close_host_,
      comparison::PairCloseCells{model_.comparison_close, model_.close_prompts, model_.close_prompt_open});
  recovery_host_ = &parts_.adopt(make_recovery_host(*this));
  recovery_ = &parts_.make<recovery::RecoveryFlow>(
      services_, *recovery_host_, recovery::RecoveryWindowCells{model_.window_removed, model_.dialog_open});
  mini_host_ = &parts_.adopt(make_mini_host(*this));
  mini_ = &parts_.make<workspace_mini::MiniController>(
      services_, *mini_host_,
      workspace_mini::MiniWindowFlags{model_.home_shown, model_.window_removed, model_.window_closing,
                                      model_.reduced_motion});
}

Workspace::Workspace(std::vector<fs::path> paths, framework::Window& window) : window_(&window) {
  build_parts();
  framework::set_element_id(this, "workspace");
  framework::set_key_context(this, "Workspace");
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  // A pane hidden with the keyboard (a mode switch) hands it to the view being edited.
  framework::set_keyboard_home(this, [this]() -> QWidget* {
    if (model_.home_shown || window_shows_prompt()) return nullptr;
    return keyboard_view(model_.active_tab);
  });
  auto& app = framework::App::get();
  QPointer<Workspace> weak(this);
  // Documents dropped on an editor open in the editor's window.
  editor_view::set_document_drop_route([](const std::vector<fs::path>& dropped, QWidget& view) {
    auto* window = qobject_cast<framework::Window*>(view.window());
    return window && home::defer_to_root_workspace(dropped, *window);
  });

  // 1. The home screen shows when no path was given; the library is the process's.
  model_.home_shown = paths.empty();
  model_.home_shown_at_start = model_.home_shown;
  model_.library = library::shared_library();  // tests install theirs, on their own pools

  // 3. The home view over the library.
  model_.home = std::make_unique<home::Home>(model_.library, model_.home_shown);

  // 4. The session service of the process: the first window makes it, later ones share it.
  if (auto shared = shared_session_service()) {
    model_.session = *shared;
    if ((*shared)->root_refused) model_.notice_secondary = render_message(*(*shared)->root_refused);
  } else {
    model_.notice_secondary = render_message(
        LocalizedMessage::make("workspace.sessionFailed").with_arg("error", shared.error()));
  }

  // 5. A close of the window asks this workspace, after the close event.
  window.set_close_handler([weak] {
    if (!weak || !weak->window_) return true;
    if (weak->window_->property(kCloseApprovedProperty).toBool()) return true;
    framework::foreground_executor().post([weak] {
      if (weak) weak->on_window_should_close();
    });
    return false;
  });

  // The frame profile, when switched on, watches this window's input and painted frames.
  frame_profile::watch_window(window);

  // 6. The title row; reduced motion follows the application-wide preference.
  model_.chrome = new chrome::Chrome(this);
  // A frameless window has no menu bar of its own: the desktop's global menu, where it has one.
  framework::attach_application_menus(&window);
  app.observe_global<kova::MotionPreference>(this, [weak] {
       if (!weak) return;
       if (auto* m = framework::App::get().try_global<kova::MotionPreference>()) {
         if (m->reduce_motion != weak->model_.reduced_motion) weak->apply_reduced_motion(m->reduce_motion);
       }
     }).detach();
  ThemeTransition::install();

  // 7. The label prefixes the owner of every document this window opens.
  model_.label = "workspace-" + std::to_string(next_workspace_entity_id());
  // 8. The layout id under which the window's tabs are saved.
  model_.layout_id = new_layout_id();

  // 10. Reduced motion from the system.
  model_.reduced_motion = theme::reduce_motion();
  if (model_.reduced_motion) ThemeTransition::reset();
  if (auto* m = app.try_global<kova::MotionPreference>(); m && m->reduce_motion != model_.reduced_motion) {
    app.update_global<kova::MotionPreference>([&](kova::MotionPreference& p) { p.reduce_motion = model_.reduced_motion; });
  }

  // 11. Saved layouts, once per process; its message wins over a session failure.
  std::optional<fs::path> data_folder;
  if (auto config = settings::config_path()) data_folder = config->parent_path();
  if (auto error = read_layouts_once(data_folder)) model_.notice_secondary = render_message(*error);

  // The widgets that mirror the record.
  install_panels();
  build_frame();
  model_.add_mirror(this, [this] { render(); });
  window_close_->watch_library_for_close();
  follow_library_favorites();
  if (model_.library) {
    QPointer<Workspace> weak(this);
    model_.library->add_mirror(this, [weak] {
      if (weak) weak->on_library_changed();
    });
  }

  requests_ = std::make_unique<OpenPathRequests>(*transition_host_);
  install_action_listeners();
  comparison_drag::watch_tab_releases(this);
  watch_window_activation();
  // The title bar's menu commands run here.
  QPointer<Workspace> weak_self(this);
  model_.chrome->subscribe_commands([weak_self](const chrome::WorkspaceCommand& command) {
    if (weak_self) weak_self->dispatch_command(command);
  });
  model_.chrome->listen_menu_bar_keys(this);

  // 13. The initial paths become open requests, in order; the queue starts once.
  for (const auto& path : paths) enqueue_open_request(OpenRequest{.path = path});
  process_open_queue();

  // 14. Keyboard focus.
  setFocus();

  // 15. The drafts that earlier sessions left, listed once per process.
  start_recovery_scan();

  // 16. Housekeeping: what waited resumes every 1.2 s while the workspace lives.
  model_.housekeeping_task = framework::every(kHousekeepingPeriod, this, [weak] {
    if (weak) weak->resume_after_wait();
  });
  // 17. The first workspace of the process starts the update check, once its window's first
  // frame is on screen: the check's start (the network library's loading and the clean-up of old
  // packages, on threads of their own) held up the window's build and paint.
  QPointer<Workspace> weak_check(this);
  window_->after_first_frame([weak_check] {
    if (weak_check) updates::start_once(weak_check->window_);
  });
  model_.notify();
}

Workspace::~Workspace() {
  model_.housekeeping_task.stop();
  model_.open_task.stop();
  (void)model_.pending_transition.take();
  requests_.reset();
  // Loads still running are abandoned: their outcomes close what they opened.
  for (auto& open : model_.in_flight_opens) open.cancelled->store(true);
  // The tabs' documents close with the window.
  auto sessions = document_sessions();
  for (auto& tab : model_.tabs) {
    if (!tab.host) continue;
    SessionContext ctx = tab.host->session().context;
    tab.host.reset();
    framework::blocking_executor().post([sessions, ctx] { (void)close_document_task(sessions, ctx); });
  }
  model_.tabs.clear();
  // The parts go newest first, before the state and the record they borrow.
  parts_.clear();
}

host::DocumentHost* Workspace::active_document_host() const {
  if (model_.home_shown || model_.active_tab >= model_.tabs.size()) return nullptr;
  return model_.tabs[model_.active_tab].host.get();
}

std::vector<fs::path> Workspace::requested_paths() const {
  std::vector<fs::path> out;
  if (model_.route_path) out.push_back(*model_.route_path);
  for (auto& path : requests_ ? requests_->paths_being_checked() : std::vector<fs::path>()) out.push_back(std::move(path));
  for (const auto& open : model_.in_flight_opens) out.push_back(open.path.value_or(fs::path()));
  for (const auto& request : model_.open_queue.waiting()) out.push_back(request.path.value_or(fs::path()));
  return out;
}

void Workspace::open_paths(const std::vector<fs::path>& paths) {
  model_.open_task.stop();
  if (model_.dismiss_dialog_on_open) {
    model_.dismiss_dialog_on_open = false;
    model_.application_dialog = false;
  }
  // Received and dropped paths may open in the window that shows them, or another one.
  for (const auto& path : paths) enqueue_open_request(OpenRequest{.path = path, .choose_window = true});
  process_open_queue();
}

void Workspace::resume_after_wait() {
  // A question in flight, a close or a load holds every waiting step.
  if (model_.prompt_flow || window_shows_prompt() || model_.window_closing || model_.close_prompts ||
      !model_.in_flight_opens.empty())
    return;
  if (model_.pending_transition.pending()) resume_pending_transition();
  folder_open_->advance_folder_open();
  process_open_queue();
  // The active window looks at its document's file once nothing holds the queue back.
  const bool held = model_.prompt_flow || model_.dialog_open || window_shows_prompt() || model_.window_closing ||
                    model_.close_prompts ||
                    !model_.in_flight_opens.empty() || model_.pending_transition.pending() ||
                    model_.application_dialog;
  if (!held && window_ && window_->isActiveWindow())
    document_transitions::check_active_file_on_disk(*external_change_host_);
  // The active document's draft, offered by itself once per run.
  if (!held) recovery_->offer_active_draft();
}

bool Workspace::can_restart() {
  const bool prompt_shown = window_shows_prompt();
  const bool idle = !prompt_shown && !model_.window_closing && !model_.dialog_open && model_.in_flight_opens.empty() &&
                    model_.open_queue.empty() && !model_.pending_transition.pending() && model_.queued_saves.empty();
  if (idle && (!close_guard_ || close_guard_(*this))) return true;
  show_and_focus_window(*this);
  set_notice_primary(render_message(LocalizedMessage::make("workspace.restartBusy")));
  return false;
}

void Workspace::set_notice_primary(std::string text) {
  model_.notice_primary = std::move(text);
  model_.notify();
}

void Workspace::set_notice_secondary(std::string text) {
  model_.notice_secondary = std::move(text);
  model_.notify();
}

void Workspace::set_notice_running(std::string text) {
  model_.notice_running = std::move(text);
  model_.notify();
}

void Workspace::end_running_notice() {
  model_.notice_running.reset();
  if (!shown_notice_ || !shown_notice_->running) return;
  if (toast_) toast_->dismiss();
  shown_notice_.reset();
}

void Workspace::set_notice_failure(std::string text) {
  model_.notice_failure = std::move(text);
  model_.notify();
}

void WorkspaceServices::notice(framework::Notice level, std::string text) {
  if (level == framework::Notice::Primary) {
    ws_.set_notice_primary(std::move(text));
  } else {
    ws_.set_notice_secondary(std::move(text));
  }
}
void WorkspaceServices::redraw() { ws_.redraw(); }
bool WorkspaceServices::leave_mini() { return ws_.ensure_not_in_mini(); }
host::DocumentHost* WorkspaceServices::active_document() const { return ws_.active_document_host(); }
bool WorkspaceServices::ready(host::DocumentHost& host, std::function<void()> again) {
  return ws_.check_readiness(host, std::move(again)) == Readiness::Ready;
}
void WorkspaceServices::focus_editor() { ws_.focus_active_editor(); }

bool Workspace::file_preview_enabled() const {
  auto* s = installed_settings();
  return s && s->value("filePreviewEnabled") == true;
}

void Workspace::open_document(PathOpen open) {
  OpenTarget target;
  if (open.request.from_open_dialog) target.kind = OpenTargetKind::WritableRequest;
  // A document opened through a link is shown by the link's name, not its target's.
  if (open.request.path && !open.request.path->filename().empty() &&
      open.request.path->filename() != open.path.filename())
    target.shown_name = open.request.path->filename().string();
  open_document(std::move(open.path), open.preview, std::move(open.link_target), std::move(target), open.sequence);
}

QWidget* Workspace::find_bar_area() const { return documents_; }

}  // namespace kova::workspace
