// The window's side of its home screen: the events the home view sends and the values it
// reads before each render.
#include "app/settings.h"
#include "document_transitions/application_dialogs.h"
#include "framework/app.h"
#include "framework/window.h"
#include "platform/open_dialog.h"
#include "workspace/workspace.h"

namespace kova::workspace {

void Workspace::on_home_event(const home::HomeEvent& event) {
  std::visit(
      [this](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, home::OpenPath>) {
          // A document opens with the explorer on its library folder (none for a folder the
          // home screen shows: those are the library's own shortcuts, told without a look at disk).
          if (auto folder = model_.home->containing_library_folder(e.path);
              folder && !(model_.explorer_root && *model_.explorer_root == *folder)) {
            // Skipped when the folder is already the root, so opening another document of the same
            // library folder does not set the root again. It runs before the open below, which is
            // started whether or not a folder was found.
            explorer_->set_root(*folder);
          }
          opens_->open_path_command(e.path);
        } else if constexpr (std::is_same_v<E, home::OpenRequest>) {
          folder_open_->submit_open_request(OpenRequest{.path = e.path, .favorite_folder = true});
        } else if constexpr (std::is_same_v<E, home::NewFile>) {
          opens_->new_file();
        } else if constexpr (std::is_same_v<E, home::OpenFile>) {
          document_transitions::prompt_open(false, *transition_host_, platform::system_open_dialog());
        } else if constexpr (std::is_same_v<E, home::OpenFolder>) {
          document_transitions::prompt_open(true, *transition_host_, platform::system_open_dialog());
        } else if constexpr (std::is_same_v<E, home::Resume>) {
          // The tree's cursor and any inline edit are dropped before a tab is activated. The
          // generation is raised even when there is no tab at `active_tab`; with no tabs that is
          // all that happens.
          model_.explorer.tree_cursor.reset();
          model_.explorer.tree_cursor_shown = false;
          explorer_->drop_inline_edit();
          const uint64_t generation = ++model_.activation_generation;
          if (model_.active_tab < model_.tabs.size()) activate_tab(model_.active_tab, generation, ActivateOptions{});
        } else if constexpr (std::is_same_v<E, home::RestoreLayout>) {
          restore_saved_layout();
        } else if constexpr (std::is_same_v<E, home::MoveEntry>) {
          move_tree_entry(e.row, e.plan);
        }
      },
      event);
}

// Returns what the explorer answers at once; the outcome of the move arrives later through the
// callback. The callback keeps its own copies of the path and the target, since `row` and `plan`
// are references that may be gone by then, and it checks both the window and its home view before
// reporting.
bool Workspace::move_tree_entry(const home::HomeRowModel& row, const tree_drag::DropPlan& plan) {
  QPointer<Workspace> weak(this);
  return explorer_->move_home_entry(row.path, plan,
                                    [weak, moved = row.path, target = plan.target](std::optional<LocalizedMessage> failure) {
                                      if (weak && weak->model_.home)
                                        weak->model_.home->finish_navigation_drag(moved, target, std::move(failure));
                                    });
}

void Workspace::push_home_inputs(framework::Instant now, float title_fade) {
  const auto* s = installed_settings();
  const bool shown = !s || s->home_sidebar_visible;
  // Steps the spring before `sidebar_presence` is read below, so the home view gets this frame's
  // position. Without installed settings the sidebar counts as shown.
  const bool moving = navigation::step_sidebar_spring(model_.home_sidebar, shown, model_.reduced_motion, now);
  const float window_width = static_cast<float>(window() ? window()->width() : width());
  home::WorkspaceInputs in;
  in.open_tab_count = model_.tabs.size();
  // A layout is offered only to a window with neither tabs nor groups, and only when a closed one
  // is stored.
  in.can_restore_layout = model_.tabs.empty() && model_.groups.empty() && closed_layout_available();
  in.sidebar_width =
      navigation::sidebar_width(model_.navigation_width, s ? s->value("documentSidebarWidth") : Json(), window_width);
  in.sidebar_presence = model_.home_sidebar.spring.position;
  in.sidebar_visible = shown;
  in.title_opacity = title_fade;
  model_.home->set_workspace_inputs(in);
  // While the spring moves, each render asks for the next one: the frame callback notifies the
  // model instead of rendering directly. Once the step reports rest, no further frame is requested
  // and the chain ends. The weak pointer covers a window closed before the frame arrives.
  if (moving) {
    QPointer<Workspace> weak(this);
    framework::request_animation_frame(this, [weak] {
      if (weak) weak->model_.notify();
    });
  }
}

}  // namespace kova::workspace
