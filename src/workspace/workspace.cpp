#include "workspace/workspace.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/settings.h"
#include "document_host/document_host.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "framework/dispatch.h"
#include "framework/element.h"
#include "framework/window.h"
#include "i18n/toolbar_i18n.h"
#include "themes/transition.h"
#include "ui/dialogs.h"
#include "ui/motion.h"
#include "ui/startup_hooks.h"
#include "workspace/lifecycle.h"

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

WorkspaceTab::WorkspaceTab() = default;
WorkspaceTab::WorkspaceTab(WorkspaceTab&&) noexcept = default;
WorkspaceTab& WorkspaceTab::operator=(WorkspaceTab&& other) noexcept {
  if (this != &other) {
    host.reset();
    view.reset();
    view = std::move(other.view);
    host = std::move(other.host);
    tab_id = other.tab_id;
    preview = other.preview;
    editor_mode = other.editor_mode;
    unsaved_at_open = other.unsaved_at_open;
    subscriptions = std::move(other.subscriptions);
  }
  return *this;
}
WorkspaceTab::~WorkspaceTab() {
  subscriptions.clear();
  host.reset();
  view.reset();
}

std::optional<LocalizedMessage> read_layouts_once(const std::optional<fs::path>& data_folder) {
  auto& app = framework::App::get();
  if (app.try_global<LayoutStore>() || !data_folder) return std::nullopt;
  LayoutRead read = read_layout_book(*data_folder / kLayoutsFile);
  app.set_global<LayoutStore>(LayoutStore{std::move(read.book)});
  return std::move(read.error);
}

std::string Workspace::render_message(const LocalizedMessage& message) {
  return i18n_message::render(message, toolbar_i18n::interface_language());
}

Workspace::Workspace(std::vector<fs::path> paths, framework::Window& window) : window_(&window) {
  framework::set_element_id(this, "workspace");
  framework::set_key_context(this, "Workspace");
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(true);
  auto& app = framework::App::get();

  // 1. The home screen shows when no path was given.
  model_.home_shown = paths.empty();
  model_.home_shown_at_start = model_.home_shown;

  // 4. The session service of the process: the first window makes it, later ones share it.
  if (auto shared = shared_session_service()) {
    model_.session = *shared;
  } else {
    model_.notice_secondary = render_message(
        LocalizedMessage::make("workspace.sessionFailed").with_arg("error", shared.error()));
  }

  // 5. A close of the window asks this workspace, after the close event.
  QPointer<Workspace> weak(this);
  window.set_close_handler([weak] {
    if (!weak || !weak->window_) return true;
    if (weak->window_->property(kCloseApprovedProperty).toBool()) return true;
    framework::foreground_executor().post([weak] {
      if (weak) weak->request_close_window();
    });
    return false;
  });

  // 6. Reduced motion follows the application-wide preference; the theme transition exists.
  app.observe_global<ui::MotionPreference>(this, [weak] {
                       if (!weak) return;
                       if (auto* m = framework::App::get().try_global<ui::MotionPreference>()) {
                         weak->model_.reduced_motion = m->reduce_motion;
                         weak->model_.notify();
                       }
                     })
      .detach();
  ThemeTransition::install();

  // 7. The label prefixes every document id this window makes.
  model_.label = "workspace-" + std::to_string(next_workspace_entity_id());

  // 10. Reduced motion from the system.
  model_.reduced_motion = theme::reduce_motion();
  if (model_.reduced_motion) ThemeTransition::reset();
  if (auto* m = app.try_global<ui::MotionPreference>(); m && m->reduce_motion != model_.reduced_motion) {
    app.update_global<ui::MotionPreference>([&](ui::MotionPreference& p) { p.reduce_motion = model_.reduced_motion; });
  }

  // 11. Saved layouts, once per process; its message wins over a session failure.
  std::optional<fs::path> data_folder;
  if (auto config = settings::config_path()) data_folder = config->parent_path();
  if (auto error = read_layouts_once(data_folder)) model_.notice_secondary = render_message(*error);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  notice_label_ = new QLabel(this);
  framework::set_element_id(notice_label_, "workspace-notice");
  column->addWidget(notice_label_);
  column->addStretch(1);
  model_.add_mirror(this, [this] { sync(); });

  // 13. The initial paths become open requests, in order; the queue starts once.
  for (const auto& path : paths) enqueue_open_request(OpenRequest{.path = path});
  process_open_queue();

  // 14. Keyboard focus.
  setFocus();

  // 16. Housekeeping: what waited resumes every 1.2 s while the workspace lives.
  model_.housekeeping_task = framework::every(kHousekeepingPeriod, this, [weak] {
    if (weak) weak->resume_after_wait();
  });
  model_.notify();
}

Workspace::~Workspace() {
  model_.housekeeping_task.stop();
  model_.open_task.stop();
  model_.pending_transition.reset();
  // Every load still running is abandoned; its task closes what it opened.
  for (auto& open : model_.in_flight_opens) open.cancelled->store(true);
  model_.tabs.clear();
}

host::DocumentHost* Workspace::active_document_host() const {
  if (model_.home_shown || model_.active_tab >= model_.tabs.size()) return nullptr;
  return model_.tabs[model_.active_tab].host.get();
}

bool Workspace::enqueue_open_request(OpenRequest request) {
  const bool too_long = (request.path && request.path->native().size() > kMaxOpenPathBytes) ||
                        (request.link_target && request.link_target->size() > kMaxLinkTargetBytes);
  if (model_.open_queue.size() >= kOpenQueueLimit || too_long) {
    model_.notice_secondary = render_message(LocalizedMessage::make("open.queueFull"));
    model_.notify();
    return false;
  }
  request.sequence = ++model_.activation_generation;
  model_.dismiss_dialog_on_open = false;
  model_.open_queue.push_back(std::move(request));
  model_.notify();
  return true;
}

void Workspace::process_open_queue() {
  // The step that hands a request to a load comes with opening documents.
}

void Workspace::open_paths(const std::vector<fs::path>& paths) {
  for (const auto& path : paths) enqueue_open_request(OpenRequest{.path = path});
  process_open_queue();
}

void Workspace::resume_after_wait() { process_open_queue(); }

bool Workspace::request_close_window() {
  if (close_guard_ && !close_guard_(*this)) {
    if (const auto& cancel = ui::startup_hooks().cancel_pending_quit) cancel();
    return false;
  }
  if (!window_) return true;
  if (const auto& close = ui::startup_hooks().close_window) {
    close(*this, *window_);
  } else {
    window_->setProperty(kCloseApprovedProperty, true);
    window_->close();
  }
  return true;
}

bool Workspace::can_restart() {
  const bool prompt_shown = [] {
    auto* prompts = framework::App::get().try_global<ui::NextPrompt>();
    return prompts && !prompts->queue.empty();
  }();
  const bool idle = !prompt_shown && !model_.window_closing && !model_.dialog_open && model_.in_flight_opens.empty() &&
                    model_.open_queue.empty() && !model_.pending_transition && model_.queued_saves == 0;
  if (idle && (!close_guard_ || close_guard_(*this))) return true;
  show_and_focus_window(*this);
  model_.notice_primary = render_message(LocalizedMessage::make("workspace.restartBusy"));
  model_.notify();
  return false;
}

void Workspace::sync() {
  const std::optional<std::string>& shown =
      model_.notice_secondary ? model_.notice_secondary
                              : (model_.notice_primary ? model_.notice_primary : model_.notice_progress);
  notice_label_->setText(shown ? QString::fromStdString(*shown) : QString());
  notice_label_->setVisible(shown.has_value());
  update();
}

}  // namespace kova::workspace
