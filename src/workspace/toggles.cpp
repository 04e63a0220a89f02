#include "workspace/toggles.h"

#include <QApplication>
#include <QEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "app/settings.h"
#include "common/easing.h"
#include "framework/element_curves.h"
#include "document_host/document_host.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "framework/task.h"
#include "framework/window.h"
#include "platform/motion_setting.h"
#include "themes/transition.h"
#include "app/motion.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace fs = std::filesystem;

QPointF tree_highlight_anchor(uint32_t depth, uint32_t row) {
  return {depth * 12.0 + 32.0, row * kTreeRowHeight + 8.0};
}

QPointF tree_highlight_position(const TreeHighlight& h, framework::Instant now) {
  const double elapsed = std::chrono::duration<double>(now - h.started).count();
  const double t = std::clamp(elapsed / std::chrono::duration<double>(kTreeHighlightDuration).count(), 0.0, 1.0);
  return framework::curves::tree_selection(easing::ease_out_cubic(t), h.from, h.to);
}

std::optional<TreeSelection> find_tree_selection(const TreeView& tree, const fs::path& document) {
  if (!tree.root) return std::nullopt;
  // 2. The inline editor's row sits just below its parent folder's row.
  std::optional<uint32_t> editor_row;
  if (tree.inline_editor) {
    if (tree.inline_editor->parent.compare(*tree.root) == 0) {
      if (tree.expanded.count(*tree.root)) editor_row = 1;
    } else {
      for (size_t i = 0; i < tree.rows.size(); ++i) {
        if (tree.rows[i].path.compare(tree.inline_editor->parent) != 0) continue;
        if (tree.expanded.count(tree.rows[i].path)) editor_row = static_cast<uint32_t>(i + 2);
        break;
      }
    }
  }
  // 3.
  for (size_t n = 0; n < tree.rows.size(); ++n) {
    const TreeRow& row = tree.rows[n];
    if (row.directory) continue;
    if (row.path.compare(document) != 0 && !(row.second_path && row.second_path->compare(document) == 0)) continue;
    uint32_t visual = static_cast<uint32_t>(n + 1);
    if (editor_row && *editor_row <= visual) ++visual;
    return TreeSelection{document, visual, row.depth};
  }
  return std::nullopt;
}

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
  // 1.
  std::optional<TreeSelection> next;
  TreeView tree = model_.tree_view ? model_.tree_view() : TreeView{};
  host::DocumentHost* host = active_document_host();
  if (host && host->status().path && tree.root) next = find_tree_selection(tree, fs::path(*host->status().path));
  // 4.
  const std::optional<TreeSelection>& old = model_.tree_selection;
  bool changed = true;
  if (!old && !next && follow) return;
  if (old && next && old->path.compare(next->path) == 0 && old->row == next->row) {
    if (old->depth == next->depth) {
      if (follow) return;
      changed = false;
    }
  }
  // 5.
  std::optional<TreeHighlight> running = std::exchange(model_.tree_highlight, std::nullopt);
  const double offset = tree.scroll_offset;
  const double height = tree.viewport_height;
  auto inside = [&](uint32_t row) {
    const double top = row * kTreeRowHeight + offset;
    return top < height && top + kTreeRowHeight > 0;
  };
  // 6.
  if (follow && changed) {
    const framework::Instant now = framework::App::get().clock().now();
    if (height > 0 && next && old && !model_.reduced_motion && inside(old->row) && inside(next->row)) {
      QPointF from = tree_highlight_anchor(old->depth, old->row);
      if (running && now - running->started < kTreeHighlightDuration) from = tree_highlight_position(*running, now);
      model_.tree_highlight =
          TreeHighlight{++model_.motion_counter, from, tree_highlight_anchor(next->depth, next->row), now};
    }
    if (next && height > 0 && tree.scroll_to) tree.scroll_to(next->row);
  }
  // 7.
  model_.tree_selection = std::move(next);
  model_.notify();
}

std::optional<QPointF> Workspace::tree_highlight_offset() const {
  if (!model_.tree_highlight) return std::nullopt;
  return tree_highlight_position(*model_.tree_highlight, framework::App::get().clock().now());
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
      for (const auto& tab : workspace_->model().tabs) hosts.emplace_back(tab.host.get());
      for (const auto& host : hosts) {
        if (workspace_) workspace_->save_steps().on_host_window_focus(host, active);
      }
      if (!workspace_) return false;
      if (active) {
        workspace_->refresh_reduced_motion();
        // The library may have changed under another window meanwhile.
        if (workspace_->model().home_shown && workspace_->model().home) workspace_->model().home->refresh();
      } else {
        // The outline's drags and menu end with the window's activation.
        workspace_->on_outline_window_deactivated();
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
