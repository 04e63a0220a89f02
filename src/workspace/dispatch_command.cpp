// The commands of the title-bar menus, and the one road by which actions, menus and toolbar
// buttons run an editing step on the active document.
#include <type_traits>

#include "app/settings.h"
#include "document_host/document_host.h"
#include "editor_view/kova_mark.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/executor.h"
#include "i18n/interface_texts.h"
#include "shell/update_check.h"
#include "workspace_panels/diagram_templates.h"
#include "editing/editing_steps.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace {

namespace steps = editing_steps;

std::string edit_error_notice(const EditWindowError& error) { return Workspace::error_text(error); }

}  // namespace

void Workspace::forward_to_active_document(const EditingStep& step) {
  // 1, 2. Gates refuse silently: no notice, no focus change.
  if (model_.home_shown || model_.active_tab >= model_.tabs.size()) return;
  WorkspaceTab& tab = model_.tabs[model_.active_tab];
  // 3. A strong handle: the step may lead to the tab going away.
  QPointer<host::DocumentHost> host = tab.host.get();
  if (!host) return;
  // 4.
  if (host->status().read_only || host->session().locked) return;
  // 5.
  step(*host);
  // 6. Even when the step changed nothing, the keyboard goes back to the document.
  if (!host) return;
  if (auto at = tab_of(host.data())) {
    if (QWidget* view = keyboard_view(*at)) view->setFocus();
  }
}

void Workspace::forward_undo_redo(bool redo) {
  if (model_.home_shown || model_.active_tab >= model_.tabs.size()) return;
  // The host's own undo decides about read-only documents; the focus stays.
  if (auto* host = model_.tabs[model_.active_tab].host.get()) host->undo_redo(redo);
}

QWidget* Workspace::keyboard_view(size_t index) const {
  if (index >= model_.tabs.size()) return nullptr;
  const WorkspaceTab& tab = model_.tabs[index];
  // The tab's own view may be hidden (another mode's pane, a window view that took over its
  // pane): the keyboard left there would reach nothing.
  if (tab.host && tab.host->session().primary_view)
    if (auto* w = dynamic_cast<QWidget*>(tab.host->session().primary_view); w && !w->isHidden()) return w;
  return tab.view.get();
}

void Workspace::focus_active_editor() {
  if (!model_.home_shown) {
    if (QWidget* view = keyboard_view(model_.active_tab)) {
      view->setFocus();
      return;
    }
  }
  setFocus();
}

void Workspace::dispatch_command(const chrome::WorkspaceCommand& command) {
  namespace c = chrome::command;
  std::visit(
      [this](const auto& cmd) {
        using T = std::decay_t<decltype(cmd)>;
        if constexpr (std::is_same_v<T, c::OpenNewWindow>) {
          open_new_window();
        } else if constexpr (std::is_same_v<T, c::OpenPath>) {
          opens_->open_path_command(std::filesystem::path(cmd.path));
        } else if constexpr (std::is_same_v<T, c::ForgetRecent>) {
          if (model_.library) {
            model_.library->enqueue_request(
                {.kind = library::LibraryRequest::Kind::RemoveEntry, .path = cmd.path, .folder = cmd.folder != 0});
          }
        } else if constexpr (std::is_same_v<T, c::ClearRecentFiles>) {
          if (model_.library) model_.library->enqueue_request({.kind = library::LibraryRequest::Kind::ClearRecentDocuments});
        } else if constexpr (std::is_same_v<T, c::Export>) {
          if (auto* host = active_document_host()) start_export(host, cmd.kind);
        } else if constexpr (std::is_same_v<T, c::ShowTablePopover>) {
          show_editor_popover(true, std::nullopt);
        } else if constexpr (std::is_same_v<T, c::ShowLinkPopover>) {
          show_editor_popover(false, std::nullopt);
        } else if constexpr (std::is_same_v<T, c::EditFrontMatter>) {
          edit_front_matter();
        } else if constexpr (std::is_same_v<T, c::Editor>) {
          run_editor_command(cmd.kind, cmd.argument);
        } else if constexpr (std::is_same_v<T, c::ToggleSidebar>) {
          toggle_sidebar();
        } else if constexpr (std::is_same_v<T, c::ToggleMini>) {
          mini_->toggle_mini_mode();
        } else if constexpr (std::is_same_v<T, c::CheckForUpdates>) {
          updates::check_for_updates(window_);
        } else if constexpr (std::is_same_v<T, c::Unavailable>) {
          set_notice_primary(render_message(LocalizedMessage::make("workspace.unavailable")));
        } else if constexpr (std::is_same_v<T, c::CloseWindow>) {
          // The bar's close button and the menu row: the close follows closeWindowBehavior (asking
          // when it says so); an approved close removes the window.
          handle_close_request(false);
        } else if constexpr (std::is_same_v<T, c::Quit>) {
          // Quitting asks every window to close, this one included: after this update.
          framework::foreground_executor().post([] {
            framework::App::get().actions().run_global(framework::Action{"workspace::Quit", nullptr});
          });
        }
      },
      command);
}

void Workspace::run_editor_command(chrome::EditorCommandKind kind, uint8_t argument) {
  using K = chrome::EditorCommandKind;
  switch (kind) {
    case K::HeadingLevel:
      forward_to_active_document([argument](host::DocumentHost& h) { steps::heading(h, argument); });
      return;
    case K::ShiftHeading:
      forward_to_active_document([argument](host::DocumentHost& h) { steps::shift_heading(h, argument); });
      return;
    case K::Callout:
      forward_to_active_document(steps::callout);
      return;
    case K::Details:
      forward_to_active_document(steps::details);
      return;
    case K::Footnote:
      forward_to_active_document(steps::footnote);
      return;
    case K::TableOfContents:
      forward_to_active_document(steps::table_of_contents);
      return;
    case K::ClearFormatting:
      forward_to_active_document(steps::clear_formatting);
      return;
    case K::BlockComment:
      toggle_block_comment();
      return;
    case K::Diagram: {
      std::string type;
      if (auto* s = installed_settings()) type = s->string_value("defaultDiagramType");
      std::string text = toolbar::diagram_template(argument, type);
      forward_to_active_document([text](host::DocumentHost& h) { steps::diagram(h, text); });
      return;
    }
    case K::InlineMath: {
      host::DocumentHost* host = active_document_host();
      if (!host) return;
      auto identity = host->capture_request();
      if (!identity) {
        set_notice_primary(error_text(identity.error()));
        return;
      }
      host::EditStatus done = host->insert_inline_math_checked(*identity);
      if (!done) set_notice_primary(edit_error_notice(done.error()));
      return;
    }
    case K::InlineComment:
      insert_comment();
      return;
  }
}

}  // namespace kova::workspace
