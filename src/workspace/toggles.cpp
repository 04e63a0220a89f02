// The find bar's replace toggle, the side bar's toggle, the folder tree's mark of the active
// document, and the reduced-motion switch with the window's activation watch.
#include <QApplication>
#include <QEvent>

#include <utility>

#include "app/settings.h"
#include "document_host/document_host.h"
#include "editor_view/kova_mark.h"
#include "explorer_panel/tree_mark.h"
#include "framework/app.h"
#include "framework/task.h"
#include "framework/window.h"
#include "platform/motion_setting.h"
#include "themes/transition.h"
#include "app/motion.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace fs = std::filesystem;

// ---- the workspace's toggles ----

void Workspace::toggle_sidebar() {
  auto* settings = installed_settings();
  const char* key = "sidebarHidden";
  if (model_.home_shown) {
    // 1.
    key = "homeSidebarHidden";
  } else {
    const bool visible_setting = !(settings && settings->value("sidebarHidden") == true);
    // 2. Focus must not stay in a field that is about to be hidden.
    QWidget* focused = QApplication::focusWidget();
    const bool in_explorer_field =
        focused && ((model_.explorer_search_field && focused == model_.explorer_search_field) ||
                    (model_.explorer_inline_field && focused == model_.explorer_inline_field));
    if (in_explorer_field && (model_.sidebar_shown_temporarily || visible_setting)) {
      if (QWidget* view = active_document_host() ? keyboard_view(model_.active_tab) : nullptr) {
        view->setFocus();
      } else {
        setFocus();
      }
    }
    // 3.
    const bool temporarily = std::exchange(model_.sidebar_shown_temporarily, false);
    if (temporarily && !visible_setting) {
      model_.notify();
      return;
    }
  }
  // 5.
  if (!settings) return;
  const Json current = settings->value(key);
  const bool next = current.is_boolean() ? !current.get<bool>() : true;
  settings->set_value(key, Json(next), true);
  model_.notify();
}

// ---- the tree's mark ----

void Workspace::sync_tree_selection(bool follow) {
  const TreeView tree = model_.tree_view ? model_.tree_view() : TreeView{};
  std::optional<fs::path> document;
  host::DocumentHost* host = active_document_host();
  if (host && host->status().path) document = fs::path(*host->status().path);
  const explorer_panel::TreeMarkFollow how{follow, model_.reduced_motion, framework::App::get().clock().now()};
  if (explorer_panel::follow_tree_mark(tree, document, how, {model_.tree_selection, model_.tree_highlight},
                                       model_.motion_counter))
    model_.notify();
}

// ---- reduced motion ----

void Workspace::refresh_reduced_motion() {
  // The query may wait on the session bus or a short-lived process: off the UI thread.
  auto query = framework::spawn_blocking([](framework::CancelToken) { return platform::animations_reduced(); });
  query.then_on(this, [this](bool reduced) {
    if (reduced != model_.reduced_motion) apply_reduced_motion(reduced);
  });
  query.detach();
}

namespace {

// Reads the desktop's setting again whenever the window becomes active; ends the outline's
// drags when it stops being active.
class ActivationWatcher final : public QObject {
 public:
  ActivationWatcher(Workspace* workspace, QObject* window) : QObject(workspace), workspace_(workspace) {
    window->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ActivationChange && watched->isWidgetType() && workspace_) {
      const bool active = static_cast<QWidget*>(watched)->isActiveWindow();
      std::vector<QPointer<host::DocumentHost>> hosts;
      for (const auto& tab : workspace_->tabs_record().tabs) hosts.emplace_back(tab.host.get());
      for (const auto& host : hosts) {
        if (workspace_) workspace_->save_steps().on_host_window_focus(host, active);
      }
      if (!workspace_) return false;
      if (active) {
        workspace_->refresh_reduced_motion();
        // The library may have changed under another window meanwhile.
        if (workspace_->tabs_record().home_shown && workspace_->identity().home) workspace_->identity().home->refresh();
      } else {
        // The outline's drags and menu end with the window's activation.
        workspace_->outline_controller().on_outline_window_deactivated();
      }
    }
    return false;
  }

 private:
  QPointer<Workspace> workspace_;
};

}  // namespace

void Workspace::watch_window_activation() {
  if (window_) new ActivationWatcher(this, window_);
}

void Workspace::apply_reduced_motion(bool reduced) {
  model_.reduced_motion = reduced;
  // The surface slides no more and shows the raised part at its latest target.
  surface_state_->reduced_motion = reduced;
  if (reduced) surface_state_->snap_gap();
  workspace_surface::cap_surface_fades(surface_motion_, reduced);
  auto& app = framework::App::get();
  // The render-side motions follow the application-wide preference.
  if (auto* m = app.try_global<kova::MotionPreference>()) {
    if (m->reduce_motion != reduced)
      app.update_global<kova::MotionPreference>([&](kova::MotionPreference& p) { p.reduce_motion = reduced; });
  } else {
    app.set_global<kova::MotionPreference>(kova::MotionPreference{reduced});
  }
  if (reduced) {
    // Nothing keeps moving.
    ThemeTransition::reset();
    model_.tree_highlight.reset();
  }
  model_.notify();
}

}  // namespace kova::workspace
