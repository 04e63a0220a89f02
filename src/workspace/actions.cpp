// The window's listeners on its root element for the workspace actions and the actions whose
// behaviour is decided here: tab cycling, the toolbar, split-guide and theme toggles, zoom, a new
// window and the deferred quit.
#include "workspace/actions.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "app/settings.h"
#include "document_host/document_host.h"
#include "editor_view/kova_mark.h"
#include "framework/actions.h"
#include "framework/app.h"
#include "framework/executor.h"
#include "platform/open_dialog.h"
#include "shortcuts/workspace_actions.h"
#include "themes/theme.h"
#include "window_panes/pane_viewport.h"
#include "app/startup_hooks.h"
#include "editing/editing_steps.h"
#include "editing/key_bindings.h"
#include "explorer_panel/explorer_panel.h"
#include "framework/pane_keys.h"
#include "framework/prompt.h"
#include "framework/window.h"
#include "document_transitions/application_dialogs.h"
#include "document_transitions/open_request.h"
#include "workspace/workspace.h"

namespace kova::workspace {

namespace {

namespace steps = editing_steps;

// The order in which install_action_listeners() attaches the listeners. Each name here also needs
// an entry in runners(): the table is looked up with at(), which throws for a name it lacks. A new
// action therefore goes into both places.
constexpr std::string_view kListenerOrder[] = {
    "workspace::NewFile",        "workspace::ShowHome",          "workspace::RecoverDocuments",
    "workspace::ToggleMini",     "workspace::OpenFile",          "workspace::OpenFolder",
    "workspace::Save",           "workspace::ExportHtml",        "workspace::ExportPdf",
    "workspace::ExportWord",     "workspace::PrintDocument",     "workspace::SaveAs",
    "workspace::CloseTab",       "workspace::NextTab",           "workspace::PrevTab",
    "workspace::Find",           "workspace::FindReplace",       "workspace::ToggleFind",
    "workspace::ToggleReplace",  "workspace::FindNext",          "workspace::FindPrev",
    "workspace::ToggleSource",   "workspace::ModeSemantic",      "workspace::ModeSource",
    "workspace::ToggleEditLock", "workspace::ToggleOutline",     "workspace::ModeSplit",
    "workspace::ToggleSplitGuide", "workspace::ToggleSidebar",   "workspace::ToggleToolbar",
    "workspace::ResetOutlinePosition", "workspace::ToggleCodeLineNumbers", "workspace::ToggleZoomControl",
    "workspace::ToggleWritingStats", "workspace::ToggleLintIndicator", "workspace::ToggleEditLockButton",
    "workspace::ToggleTheme",    "workspace::FollowSystemTheme", "workspace::Underline",
    "workspace::Highlight",      "workspace::ToggleTypography",  "workspace::ZoomIn",
    "workspace::ZoomOut",        "workspace::ZoomReset",         "workspace::Bold",
    "workspace::Italic",         "workspace::Strike",            "workspace::InlineCode",
    "workspace::Link",           "workspace::Heading1",          "workspace::Heading2",
    "workspace::Heading3",       "workspace::Heading4",          "workspace::Heading5",
    "workspace::Heading6",       "workspace::PromoteHeading",    "workspace::DemoteHeading",
    "workspace::ClearFormatting", "workspace::NewWindow",        "workspace::Paragraph",
    "workspace::Quote",          "workspace::BulletList",        "workspace::OrderedList",
    "workspace::TaskList",       "workspace::CodeBlock",         "workspace::Table",
    "workspace::MathBlock",      "workspace::InsertImage",       "workspace::InsertFootnote",
    "workspace::InsertToc",      "workspace::InsertCallout",     "workspace::InsertDetails",
    "workspace::BlockComment",   "workspace::EditFrontMatter",   "workspace::Rule",
    "editor::Undo",              "editor::Redo",                 "workspace::Quit",
};
// Compares lengths only. Adding an action to one side alone stops the build, but a misspelt or
// doubled name that leaves the count right gets past it and shows only when the listeners are
// installed.
static_assert(std::size(kListenerOrder) == shortcuts::kWorkspaceActionCount - 1 + 2);

// Without installed settings the toggle does nothing.
void run_setting_toggle(std::string_view action) {
  if (auto* s = installed_settings()) settings::run_toggle(action, *s);
}

using Runner = std::function<void(Workspace&)>;

// What each listener runs; the conditions under which it does nothing sit in the operations.
const std::map<std::string_view, Runner>& runners() {
  using W = Workspace;
  // Wraps an editing step as a runner. The closure owns the step and can run any number of times;
  // which document it reaches is decided by forward_to_active_document() at each run, not when the
  // table is built.
  auto forward = [](Workspace::EditingStep step) -> Runner {
    return [step = std::move(step)](W& w) { w.forward_to_active_document(step); };
  };
  // Only the pointer to the marker is kept, so callers must pass text that lives as long as the
  // table, as the string literals below do. The same holds for the prefixes and the toggle names.
  auto fmt = [forward](const char* marker) {
    return forward([marker](host::DocumentHost& h) { steps::inline_format(h, marker); });
  };
  // Level 0 is the plain paragraph and 1 to 6 are the headings, so workspace::Paragraph and the
  // heading actions share one step.
  auto heading = [forward](uint8_t level) {
    return forward([level](host::DocumentHost& h) { steps::heading(h, level); });
  };
  auto prefix = [forward](const char* p) {
    return forward([p](host::DocumentHost& h) { steps::line_prefix(h, p); });
  };
  auto toggle = [](std::string_view name) -> Runner {
    return [name](W&) { run_setting_toggle(name); };
  };
  // The kind goes to start_export() unchanged: 0 for HTML, 1 for PDF, 2 for Word and 255 for
  // printing, which takes the same route as the exports. With no active document nothing starts.
  auto export_as = [](uint8_t kind) -> Runner {
    return [kind](W& w) {
      if (auto* host = w.active_document_host()) w.start_export(host, kind);
    };
  };
  // Built at the first call and deliberately never freed. The listeners hold references to the
  // runners inside it, so an entry must neither move nor die while a window can still dispatch,
  // even during static destruction at exit.
  static const auto& table = *new std::map<std::string_view, Runner>{
      {"workspace::NewFile", [](W& w) { w.opens().new_file(); }},
      {"workspace::ShowHome", [](W& w) { w.show_home(); }},
      {"workspace::RecoverDocuments", [](W& w) { w.recovery().recover_documents(); }},
      {"workspace::ToggleMini", [](W& w) { w.mini().toggle_mini_mode(); }},
      {"workspace::OpenFile",
       [](W& w) { document_transitions::prompt_open(false, w.transition_host(), platform::system_open_dialog()); }},
      {"workspace::OpenFolder",
       [](W& w) { document_transitions::prompt_open(true, w.transition_host(), platform::system_open_dialog()); }},
      {"workspace::Save",
       [](W& w) {
         // Save and SaveAs differ only in this last argument: false here, true for SaveAs. Both do
         // nothing when there is no active document.
         if (auto* host = w.active_document_host()) w.save_active_document(host, false);
       }},
      {"workspace::SaveAs",
       [](W& w) {
         if (auto* host = w.active_document_host()) w.save_active_document(host, true);
       }},
      {"workspace::ExportHtml", export_as(0)},
      {"workspace::ExportPdf", export_as(1)},
      {"workspace::ExportWord", export_as(2)},
      {"workspace::PrintDocument", export_as(255)},
      {"workspace::CloseTab",
       [](W& w) {
         // The active tab index stays set while the home screen covers the tabs, so without this
         // test the command would close a tab the user can't see.
         if (!w.tabs_record().home_shown) w.close_tab(w.tabs_record().active_tab);
       }},
      {"workspace::NextTab", [](W& w) { w.activate_adjacent_tab(true); }},
      {"workspace::PrevTab", [](W& w) { w.activate_adjacent_tab(false); }},
      {"workspace::Find", [](W& w) { w.find_bar_steps().open(false); }},
      {"workspace::FindReplace", [](W& w) { w.find_bar_steps().open(true); }},
      {"workspace::ToggleFind", [](W& w) { w.find_bar_steps().toggle_find(); }},
      {"workspace::ToggleReplace", [](W& w) { w.find_bar_steps().toggle_replace(); }},
      {"workspace::FindNext", [](W& w) { w.find_bar_steps().find_next(true); }},
      {"workspace::FindPrev", [](W& w) { w.find_bar_steps().find_next(false); }},
      {"workspace::ToggleSource", [](W& w) { w.editor_modes().toggle_source(); }},
      {"workspace::ModeSemantic", [](W& w) { w.editor_modes().set_editor_mode(0); }},
      {"workspace::ModeSource", [](W& w) { w.editor_modes().set_editor_mode(1); }},
      {"workspace::ModeSplit", [](W& w) { w.editor_modes().set_editor_mode(2); }},
      {"workspace::ToggleEditLock", [](W& w) { w.toggle_edit_lock(); }},
      {"workspace::ToggleOutline",
       [](W& w) { w.outline_controller().set_outline_visible(!w.outline_controller().is_outline_shown()); }},
      {"workspace::ToggleSplitGuide", [](W& w) { w.toggle_split_guide(); }},
      {"workspace::ToggleSidebar", [](W& w) { w.toggle_sidebar(); }},
      {"workspace::ToggleToolbar", [](W& w) { w.toggle_toolbar(); }},
      {"workspace::ResetOutlinePosition", [](W& w) { w.outline_controller().reset_outline_position(); }},
      {"workspace::ToggleCodeLineNumbers", toggle("workspace::ToggleCodeLineNumbers")},
      {"workspace::ToggleZoomControl", toggle("workspace::ToggleZoomControl")},
      {"workspace::ToggleWritingStats", toggle("workspace::ToggleWritingStats")},
      {"workspace::ToggleLintIndicator", toggle("workspace::ToggleLintIndicator")},
      {"workspace::ToggleEditLockButton", toggle("workspace::ToggleEditLockButton")},
      {"workspace::ToggleTypography", toggle("workspace::ToggleTypography")},
      {"workspace::FollowSystemTheme", toggle("workspace::FollowSystemTheme")},
      {"workspace::ToggleTheme", [](W& w) { w.toggle_theme(); }},
      {"workspace::ZoomIn", [](W& w) { w.set_zoom_percent(w.zoom_percent() + 5, true); }},
      {"workspace::ZoomOut", [](W& w) { w.set_zoom_percent(w.zoom_percent() - 5, true); }},
      {"workspace::ZoomReset", [](W& w) { w.set_zoom_percent(100, true); }},
      {"workspace::Bold", fmt("**")},
      {"workspace::Italic", fmt("*")},
      {"workspace::Underline", fmt("<u>")},
      {"workspace::Strike", fmt("~~")},
      {"workspace::InlineCode", fmt("`")},
      {"workspace::Highlight", fmt("<mark>")},
      {"workspace::Link", [](W& w) { w.show_editor_popover(false, std::nullopt); }},
      {"workspace::Table", [](W& w) { w.show_editor_popover(true, std::nullopt); }},
      {"workspace::Paragraph", heading(0)},
      {"workspace::Heading1", heading(1)},
      {"workspace::Heading2", heading(2)},
      {"workspace::Heading3", heading(3)},
      {"workspace::Heading4", heading(4)},
      {"workspace::Heading5", heading(5)},
      {"workspace::Heading6", heading(6)},
      {"workspace::PromoteHeading", forward([](host::DocumentHost& h) { steps::shift_heading(h, 1); })},
      {"workspace::DemoteHeading", forward([](host::DocumentHost& h) { steps::shift_heading(h, 0); })},
      {"workspace::ClearFormatting", forward(steps::clear_formatting)},
      {"workspace::NewWindow", [](W& w) { w.open_new_window(); }},
      {"workspace::Quote", prefix("> ")},
      {"workspace::BulletList", prefix("- ")},
      {"workspace::OrderedList", prefix("1. ")},
      {"workspace::TaskList", prefix("- [ ] ")},
      {"workspace::CodeBlock", forward(steps::code_block)},
      {"workspace::MathBlock", forward(steps::math_block)},
      {"workspace::Rule", forward(steps::rule)},
      {"workspace::InsertFootnote", forward(steps::footnote)},
      {"workspace::InsertToc", forward(steps::table_of_contents)},
      {"workspace::InsertImage", [](W& w) { w.insert_image(); }},
      {"workspace::InsertCallout",
       [](W& w) { w.dispatch_command(chrome::command::Editor{chrome::EditorCommandKind::Callout, 0}); }},
      {"workspace::InsertDetails",
       [](W& w) { w.dispatch_command(chrome::command::Editor{chrome::EditorCommandKind::Details, 0}); }},
      {"workspace::BlockComment", [](W& w) { w.toggle_block_comment(); }},
      {"workspace::EditFrontMatter", [](W& w) { w.edit_front_matter(); }},
      {"editor::Undo", [](W& w) { w.forward_undo_redo(false); }},
      {"editor::Redo", [](W& w) { w.forward_undo_redo(true); }},
      // Closing the windows, this one included, starts after the dispatch has returned.
      {"workspace::Quit",
       [](W&) {
         // The posted step captures nothing, so it doesn't depend on this workspace still existing
         // when it runs.
         framework::foreground_executor().post([] {
           framework::App::get().actions().run_global(framework::Action{"workspace::Quit", nullptr});
         });
       }},
  };
  return table;
}

}  // namespace

// The span views a constant array with static storage, so callers may keep it.
std::span<const std::string_view> workspace_listener_order() { return kListenerOrder; }

// The action names are registered first, then each one gets its listener on this widget. A
// listener holds the workspace weakly and its runner by reference, which is sound because the
// runner table lives until the process ends.
void Workspace::install_action_listeners() {
  shortcuts::register_workspace_actions(framework::App::get().actions());
  QPointer<Workspace> weak(this);
  const auto& table = runners();
  for (std::string_view name : kListenerOrder) {
    const Runner& run = table.at(name);
    // Bubble phase: an element nearer the focus that handles the action takes it first.
    framework::on_action(
        this, std::string(name),
        framework::ContextActionHandler([weak, &run](const framework::Action&, const framework::DispatchContext&) {
          // True is returned even when the runner found nothing to do, or the workspace is gone: a
          // Save with no open document still counts as taken here.
          if (weak) run(*weak);
          return true;
        }),
        framework::Phase::Bubble);
  }
  install_pane_keys();
}

// F6 visits the document, the outline, the explorer, the status cluster and a shown card; the
// card sits in the window's overlay, so the keys are taken at the window.
namespace {
// The explorer's position in the list given to set_panes() below, counted from 0: document 0,
// outline 1, explorer 2. Reordering or inserting panes there means changing this number too.
constexpr int kExplorerPane = 2;
}  // namespace

// Hands the framework the panes in the order F6 visits them, then binds the next and previous
// actions. Each pane is a function rather than a stored widget, so a switched tab, an outline
// built later or a card that has closed is seen when the function is called. A pane that doesn't
// exist at that moment yields null.
void Workspace::install_pane_keys() {
  QPointer<Workspace> weak(this);
  framework::set_panes(
      this, {{[weak]() -> QWidget* {
                // The first pane is a pair of functions: this one names the widget that makes up
                // the pane, the home page or the document surface, whichever is shown.
                if (!weak) return nullptr;
                return weak->model_.home_shown ? weak->home_page_ : weak->document_surface_;
              },
              [weak]() -> QWidget* {
                // The second function names the place inside that pane where the keyboard goes:
                // the home page's own entry, or the keyboard view of the active tab. Both
                // functions must test home_shown alike, or the focus would land in a hidden part.
                if (!weak) return nullptr;
                if (weak->model_.home_shown) return framework::pane_entry(weak->home_page_);
                return weak->keyboard_view(weak->model_.active_tab);
              }},
             [weak]() -> QWidget* { return weak && weak->outline_ ? weak->outline_->panel().focus.data() : nullptr; },
             [weak]() -> QWidget* { return weak && weak->explorer_ ? weak->explorer_->panel() : nullptr; },
             [weak]() -> QWidget* { return weak && weak->status_bar_ ? weak->status_bar_->cluster_widget() : nullptr; },
             [weak]() -> QWidget* { return weak ? weak->update_notice_.data() : nullptr; }});
  // A prompt that dims the window keeps the document's clicks and keys until it is answered.
  framework::hold_input_under_prompt(this);
  // Without a window of its own the workspace itself takes the keys.
  QWidget* window = window_ ? static_cast<QWidget*>(window_) : this;
  // One handler serves both directions, with a step of 1 for next and -1 for previous.
  for (const auto& [name, step] : {std::pair{editing::kFocusNextPaneAction, 1}, {editing::kFocusPreviousPaneAction, -1}}) {
    // The action registry belongs to the application, so the name may already be there, for
    // instance from another window's workspace; it is registered only if missing.
    if (!framework::App::get().actions().contains(name)) framework::App::get().actions().register_action(name);
    // The step is copied into the handler, since the loop's pair is gone by the time a key
    // arrives.
    framework::on_action(window, name, [weak, step = step](const framework::Action&) {
      // While a prompt is up the action is declined and the focus stays where it is.
      if (!weak || weak->window_shows_prompt()) return false;
      framework::step_pane(weak, step);
      // This has to follow step_pane(): it asks which pane holds the focus now. Only an arrival in
      // the explorer makes its tree show the cursor.
      if (weak->explorer_ && framework::pane_holding_focus(weak) == kExplorerPane) weak->explorer_->show_tree_cursor();
      weak->model_.notify();
      return true;
    });
  }
}

// ---- actions decided here ----

void Workspace::activate_adjacent_tab(bool forward) {
  // The home screen is not consulted: from it the neighbour of the active tab comes up.
  if (model_.tabs.empty() || model_.active_tab >= model_.tabs.size() || model_.groups.empty()) return;
  // Tabs are stepped through by group, not by index in `tabs`. The active tab is looked up by its
  // id, because a group knows its members by id and several tabs may share one group.
  const uint64_t id = model_.tabs[model_.active_tab].tab_id;
  auto match = std::find_if(model_.groups.begin(), model_.groups.end(),
                            [id](const comparison::ComparisonGroup& g) { return g.holds(id); });
  // A tab that no group holds has no neighbour, so nothing happens.
  if (match == model_.groups.end()) return;
  const size_t n = model_.groups.size();
  // Both directions wrap round. With three groups, forward from 2 gives 0, and backward from 0
  // gives (0 + 3 - 1) % 3 = 2. Adding n before subtracting matters because the index is unsigned
  // and 0 - 1 would become a huge number. A single group leads back to itself.
  const size_t i = static_cast<size_t>(match - model_.groups.begin());
  // As every tab command: the guard first, a group still to be restored opened by the restore.
  switch_to_tab(model_.groups[forward ? (i + 1 == n ? 0 : i + 1) : (i + n - 1) % n]);
}

// Flips the stored setting, and first ends whatever is still open from the toolbar.
void Workspace::toggle_toolbar() {
  Settings* s = installed_settings();
  if (!s) return;
  // Tested before the setting changes, while toolbar_visible still tells whether a toolbar is on
  // screen. If so, its popover, its popup and a running content width drag end now, so none of
  // them outlives the bar.
  if (s->toolbar_visible) {
    close_editor_popover(false);
    model_.toolbar_popup.reset();
    model_.content_width_dragging = false;
  }
  // Anything but a stored boolean counts as not hidden, so the first toggle stores true. After
  // that true becomes false and false becomes true.
  const Json hidden = s->value("toolbarHidden");
  s->set_value("toolbarHidden", Json(hidden.is_boolean() ? !hidden.get<bool>() : true), true);
  model_.notify();
}

void Workspace::toggle_split_guide() { set_split_guide_visible(!model_.split_guide_visible); }

// The theme in force decides, not the stored themeMode, so the toggle leads to the opposite of
// what is on screen whatever mode is stored. If no theme is set it counts as light, and the result
// is dark.
void Workspace::toggle_theme() {
  Settings* s = installed_settings();
  if (!s) return;
  const auto* theme = framework::App::get().try_global<Theme>();
  const bool dark = theme && theme->dark;
  s->set_value("themeMode", Json(dark ? "light" : "dark"), true);
}

// Rounds instead of truncating, because zoom is a float: 1.15f times 100 is slightly below 115 and
// a plain cast would give 114, so steps of 5 would drift. Without settings the answer is 100.
int Workspace::zoom_percent() const {
  const Settings* s = installed_settings();
  return static_cast<int>(std::lround((s ? s->zoom : 1.0f) * 100.0));
}

// Every zoom change made here is held to 80 to 160 percent. Zooming in at 160 asks for 165 and
// gets 160 again: the panes are then left alone, though the value is still written and the model
// notified.
void Workspace::set_zoom_percent(int percent, bool persist) {
  Settings* s = installed_settings();
  if (!s) return;
  const int clamped = std::clamp(percent, 80, 160);
  // The panes keep the text at their middle; the new zoom lays them out at the next frame.
  if (clamped != zoom_percent() && !model_.home_shown && model_.active_tab < model_.tabs.size()) {
    // This must come before set_value() below, so that the panes are told while the old zoom is
    // still in force. The home screen, or a tab without a host or panes, has nothing to lay out
    // again, but the setting changes all the same.
    auto& tab = model_.tabs[model_.active_tab];
    if (tab.host && tab.panes) tab.panes->relayout_panes(*tab.host, std::nullopt);
  }
  // The setting holds whole percent. The cast to unsigned can't wrap, since the clamped value is
  // at least 80.
  s->set_value("zoomPercent", Json(static_cast<unsigned>(clamped)), persist);
  model_.notify();
}

// The window is opened by a hook set at startup; with no hook the command does nothing. The hook's
// result is empty on success, and an error becomes a notice in this window, which carries on as
// before.
void Workspace::open_new_window() {
  const auto& open = kova::startup_hooks().open_window;
  if (!open) return;
  // Other windows may hold unsaved work: a window that cannot open ends nothing.
  if (auto error = open()) set_notice_secondary(document_transitions::open_window_failed(*error));
}

}  // namespace kova::workspace
