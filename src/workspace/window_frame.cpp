// The window's frame: the widgets of every region, built once, and the per-frame render that
// brings them in line with the record.
#include <QCursor>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

#include "app/frame_profile.h"
#include "app/open_profile.h"
#include "app/settings.h"
#include "chrome/hidden_tabs_menu.h"
#include "chrome/window_state.h"
#include "document_host/document_host.h"
#include "editor_view/kova_mark.h"
#include "framework/app.h"
#include "framework/element.h"
#include "framework/element_curves.h"
#include "framework/frame_parts.h"
#include "framework/frame_step.h"
#include "framework/overlay.h"
#include "framework/phrases.h"
#include "framework/actions.h"
#include "framework/surface.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "i18n/ui_qtext.h"
#include "shell/update_check.h"
#include "shell/update_notice.h"
#include "platform/open_dialog.h"
#include "shortcuts/shortcut_registry.h"
#include "themes/color.h"
#include "themes/transition.h"
#include "components/icons.h"
#include "components/toast.h"
#include "components/widgets.h"
#include "pane_view/host_view.h"
#include "window_panes/pane_viewport.h"
#include "workspace/frame.h"
#include "workspace/render.h"
#include "workspace/tab_strip.h"
#include "explorer_panel/explorer_panel.h"
#include "workspace/home_drop.h"
#include "workspace_panels/mini_mode.h"
#include "workspace/workspace.h"
#include "workspace_surface/layers.h"

namespace kova::workspace {

namespace {

// Deferred priorities of the root's overlay layers, bottom to top.
constexpr int kDragHintPriority = 7;
// Sits above the drag hint's 7, so a toast that is up during a tab drag is not covered by the
// hint.
constexpr int kToastPriority = 9;

// Turns elapsed time into eased progress: 50 ms into a 200 ms motion puts 0.25 through the easing
// curve. A finished motion returns exactly 1 without asking the curve, and a start later than now
// clamps to 0. Both callers ask only while the elapsed time is still below the duration.
float eased_progress(framework::Instant since, framework::Instant now, framework::Millis duration) {
  const double t = std::chrono::duration<double>(now - since).count() / std::chrono::duration<double>(duration).count();
  if (t >= 1) return 1.0f;
  return components::motion::solve_easing_curve(static_cast<float>(std::clamp(t, 0.0, 1.0)));
}

// Only a stored value of true hides the toolbar. With no settings installed, or any other value
// under the key, it counts as shown.
bool toolbar_setting_shown() {
  auto* s = installed_settings();
  return !s || s->value("toolbarHidden") != true;
}

}  // namespace

// Creates the permanent widgets and wires their callbacks; nothing here reads which tab or view is
// current, since render() sets that. Parents own the widgets through Qt, so the members are plain
// handles. The callbacks hold a QPointer and test it first, because they can fire after the
// workspace is gone. The toast, the drag hint and the hidden-tabs menu are not made here but on
// first need.
void Workspace::build_frame() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // 1. The title-bar row.
  title_row_ = new framework::CollapsingRow("title-bar-row", kTitleRowHeight, model_.chrome, this);
  root->addWidget(title_row_);

  // 3. The body: the home view, or the body row with the main column.
  body_ = new QWidget(this);
  framework::set_element_id(body_, "body");
  // Two pages share the body, the home page and the body row. One is visible at a time, and
  // render() picks it from home_shown.
  body_pages_ = new QStackedLayout(body_);
  // The home view's place: the home screen over the window's home, and the file drop. Files
  // dropped on it open in this window.
  QPointer<Workspace> weak_drop(this);
  home_page_ = new HomeDropArea(
      [weak_drop](std::vector<std::filesystem::path> paths) {
        // The open is posted instead of run inside the drop callback. The window may close before
        // the posted work runs, so the pointer is tested there and not at the time of the drop.
        // The paths move into the closure because the callback's own copy ends with it.
        framework::foreground_executor().post([weak_drop, paths = std::move(paths)] {
          if (weak_drop) weak_drop->folder_open().open_dropped_paths(paths);
        });
      },
      body_);
  framework::set_element_id(home_page_, "home-page");
  auto* home_column = new QVBoxLayout(home_page_);
  home_column->setContentsMargins(0, 0, 0, 0);
  home_view_ = new home::HomeView(*model_.home, home_page_);
  home_column->addWidget(home_view_);
  QPointer<Workspace> weak_home(this);
  model_.home->set_event_handler([weak_home](const home::HomeEvent& event) {
    if (weak_home) weak_home->on_home_event(event);
  });
  // The profile mark is set only for a paint that reports it really painted; a call with false
  // leaves it alone.
  home_view_->set_after_paint([](bool painted) {
    if (painted) open_profile::mark_home_ready();
  });
  body_pages_->addWidget(home_page_);
  body_row_ = new QWidget(body_);
  framework::set_element_id(body_row_, "body-row");
  auto* row = new QHBoxLayout(body_row_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  main_column_ = new QWidget(body_row_);
  framework::set_element_id(main_column_, "main-column");
  row->addWidget(main_column_, 1);
  auto* column = new QVBoxLayout(main_column_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  tab_strip_ = new TabStrip(main_column_);
  tab_row_ = new framework::CollapsingRow("tab-strip-row", kTabRowHeight, tab_strip_, main_column_);
  column->addWidget(tab_row_);
  document_surface_ = new QWidget(main_column_);
  framework::set_element_id(document_surface_, "document-surface");
  // Without this the Window colour that render_document_area puts in the palette on each render
  // would not be painted.
  document_surface_->setAutoFillBackground(true);
  column->addWidget(document_surface_, 1);
  // The rail behind the tab band; the surface's layers paint over it, under and over the
  // documents.
  main_column_->setAutoFillBackground(true);
  // Both layers are built on this one shared state, so the motion setting goes in before either of
  // them is made.
  surface_state_->reduced_motion = model_.reduced_motion;
  surface_back_ = workspace_surface::surface_layer(main_column_, surface_state_, theme::current(), false);
  surface_front_ = workspace_surface::surface_layer_basic(main_column_, surface_state_, theme::current());
  framework::frame_parts::set_part(surface_back_, framework::frame_parts::Part::Overlays);
  framework::frame_parts::set_part(surface_front_, framework::frame_parts::Part::Overlays);
  auto* stack = new QVBoxLayout(document_surface_);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  // The toolbar's row: it grows and shrinks with the setting, the strip inside keeps 44 px.
  toolbar_row_ = new QWidget(document_surface_);
  framework::set_element_id(toolbar_row_, "toolbar-row");
  // A starting height only: render_toolbar_row sets the fixed height again on every render of the
  // main column, down to 0 when the toolbar is hidden.
  toolbar_row_->setFixedHeight(kToolbarHeight);
  stack->addWidget(toolbar_row_);
  document_body_ = new workspace_surface::DocumentBody(document_surface_);
  stack->addWidget(document_body_, 1);
  documents_ = new QStackedWidget(document_body_);
  framework::frame_parts::set_part(documents_, framework::frame_parts::Part::Views);
  framework::set_element_id(documents_, "document-area");
  empty_state_ = new workspace_surface::EmptyState(documents_);
  documents_->addWidget(empty_state_);
  // The guide is a child of the document body but is not added to a layout here.
  // render_document_area gives it its geometry and raises it over the documents whenever it shows.
  split_guide_ = new workspace_surface::SplitGuide(kSplitGuideAt, document_body_);
  split_guide_->hide();
  reveal_toolbar_ = new workspace_panels::RevealToolbarButton(document_body_);
  reveal_toolbar_->hide();
  body_pages_->addWidget(body_row_);
  root->addWidget(body_, 1);

  // 4. The profile canvas closes every frame.
  profile_canvas_ = new framework::frame_parts::ProfileCanvas(this);
  root->addWidget(profile_canvas_);

  QPointer<Workspace> weak(this);
  // The active tab is located just before the layer paints, not during render(), so its bounds
  // come from the strip as it stands at that moment.
  surface_back_->set_prepaint([weak](workspace_surface::PaintContext& ctx) {
    if (weak) weak->frame_regions_->track_surface_tab(ctx);
  });
  reveal_toolbar_->set_on_click([weak] {
    if (weak) weak->toggle_toolbar();
  });
  // The bounds feed the outline clearance in render(). The equality test matters: a notification
  // leads to a render, which may lay out again and report the same bounds, and without the test
  // that could go round endlessly.
  document_body_->set_on_bounds([weak](const QRect& bounds) {
    if (!weak || weak->model_.pane_bounds == bounds) return;
    weak->model_.pane_bounds = bounds;
    weak->model_.notify();
  });
  auto& strip = tab_strip_->handlers();
  // An entry counts groups, not tabs, so it has to be translated. With groups [pair, single],
  // entry 1 is the single tab, whose index in tabs may be something else. The range test covers a
  // strip that still shows entries of groups already removed. Pairs are skipped because they carry
  // no motions.
  strip.hover = [weak](size_t entry, bool inside) {
    if (!weak || entry >= weak->model_.groups.size()) return;
    if (auto i = weak->tab_strip_steps().tab_of_entry(entry);
        i && weak->model_.groups[entry].kind == comparison::ComparisonGroup::Kind::Single) {
      weak->model_.tabs[*i].render.hover.set_target(inside, weak->model_.reduced_motion,
                                                      tab_motion_times(weak->model_.reduced_motion).hover);
      weak->model_.notify();
    }
  };
  // Runs separately from the tab's own hover, so the close button can light up and fade on its own
  // timing while the pointer stays on the tab.
  strip.close_hover = [weak](size_t entry, bool inside) {
    if (!weak || entry >= weak->model_.groups.size()) return;
    if (auto i = weak->tab_strip_steps().tab_of_entry(entry);
        i && weak->model_.groups[entry].kind == comparison::ComparisonGroup::Kind::Single) {
      weak->model_.tabs[*i].render.close_hover.set_target(inside, weak->model_.reduced_motion,
                                                            tab_motion_times(weak->model_.reduced_motion).hover);
      weak->model_.notify();
    }
  };
  // The press is remembered in the strip's coordinates, while the drag gets the point mapped to
  // the window, the space the drag hint is later placed in.
  strip.press = [weak](size_t entry, const framework::PointerEvent& ev) {
    if (!weak || entry >= weak->model_.groups.size()) return;
    weak->model_.tab_press = WorkspaceModel::TabPress{entry, ev.position};
    const QPointF at = weak->tab_strip_->mapTo(weak->window(), ev.position.toPoint());
    weak->tab_drags().start_tab_drag(weak->model_.groups[entry], std::nullopt, at);
  };
  strip.release = [weak](size_t, const framework::PointerEvent&) {
    if (weak) weak->end_tab_drag();
  };
  strip.click = [weak](size_t entry, int clicks) {
    if (weak) weak->tab_strip_steps().on_tab_click(entry, clicks);
  };
  strip.close = [weak](size_t entry) {
    if (weak && entry < weak->model_.groups.size()) weak->close_group_member(weak->model_.groups[entry]);
  };
  strip.context = [weak](size_t entry, const framework::PointerEvent& ev) {
    if (!weak || entry >= weak->model_.groups.size()) return;
    weak->tab_menu_steps().open(weak->model_.groups[entry],
                                weak->tab_strip_->mapTo(weak->window(), ev.position.toPoint()));
  };
  strip.new_tab = [weak] {
    if (weak) weak->opens().new_file();
  };
  // A click here toggles the menu, with one exception. When the press that began the click has
  // already closed the popover, the closed hook leaves menu_closed_at_button_ set, and this click
  // only uses up that flag. Toggling then would open the menu again at once.
  strip.overflow = [weak] {
    if (!weak) return;
    if (weak->menu_closed_at_button_) {
      // The press on the button already closed the menu.
      weak->menu_closed_at_button_ = false;
      return;
    }
    weak->model_.hidden_tabs_menu_open = !weak->model_.hidden_tabs_menu_open;
    weak->model_.notify();
  };
  // The strip reports what it found when laying out, and TabStripSteps::render hands the stored
  // answer back to it. Notifying only on a change keeps the two from triggering each other without
  // end.
  strip.overflow_changed = [weak](bool overflowed) {
    if (!weak || weak->model_.strip_overflowed == overflowed) return;
    weak->model_.strip_overflowed = overflowed;
    weak->model_.notify();
  };
  auto& empty = empty_state_->handlers();
  empty.new_file = [weak] {
    if (weak) weak->opens().new_file();
  };
  empty.open_file = [weak] {
    if (weak) document_transitions::prompt_open(false, weak->transition_host(), platform::system_open_dialog());
  };
  empty.open_folder = [weak] {
    if (weak) document_transitions::prompt_open(true, weak->transition_host(), platform::system_open_dialog());
  };
}

// The same model_ fills six of the cells, so the steps reach the record by part and not as a
// whole. hidden_tabs_menu and menu_closed_at_button are written by the steps and read here, so
// those cells have to refer to the members themselves.
TabStripSteps Workspace::make_tab_strip_steps() {
  TabStripCells cells{.identity = model_,
                      .tab_state = model_,
                      .folder = model_,
                      .frame = model_,
                      .layout = model_,
                      .drag_state = model_,
                      .strip = tab_strip_,
                      .hidden_tabs_menu = hidden_tabs_menu_,
                      .menu_closed_at_button = menu_closed_at_button_};
  return TabStripSteps(*this, services_, cells, {[this](uint64_t id) { return tab_with_id(id); }});
}

// The regions work on the workspace's own widget members. toast_ is created later, in render(),
// and drag_hint_ comes and goes in render_overlays, so FrameWidgets has to refer to such members;
// a copied pointer would go stale. The hooks capture this, so the regions must not outlive the
// workspace.
FrameRegions Workspace::make_frame_regions() {
  FrameWidgets widgets{main_column_,   tab_strip_,         document_surface_, surface_state_, root_fill_,
                       surface_back_,  surface_front_,     toolbar_row_,      document_body_, documents_,
                       empty_state_,   split_guide_,       reveal_toolbar_,   toast_,         drag_hint_,
                       update_notice_, frame_profile_step_};
  FrameHooks hooks{[this] { return render_comparison_panes(); },
                   [this](framework::Instant now) { render_toolbar(now); }};
  return FrameRegions(*this, services_, model_, widgets, std::move(hooks));
}

// Finds the tab behind a strip entry by id, using the group's current tab, which for a pair is one
// of its two members. An empty result means either that the entry is out of range or that its tab
// is not in tabs yet because it is still to be restored; callers that care test the range
// themselves.
std::optional<size_t> TabStripSteps::tab_of_entry(size_t entry) const {
  if (entry >= cells_.tab_state.groups.size()) return std::nullopt;
  const uint64_t id = cells_.tab_state.groups[entry].current_tab();
  for (size_t i = 0; i < cells_.tab_state.tabs.size(); ++i) {
    if (cells_.tab_state.tabs[i].tab_id == id) return i;
  }
  return std::nullopt;
}

// ---- the tab strip's pointer ----

void TabStripSteps::on_tab_click(size_t entry, int click_count) {
  const auto now = framework::App::get().clock().now();
  // A click that ends a tab drag does not activate.
  if (cells_.frame.tab_click_suppressed_until && now < *cells_.frame.tab_click_suppressed_until) return;
  // Choosing a tab calls off the opens still under way: the running task, a folder open that
  // waits, and pending file opens. This happens before the switch, so none of them is left to
  // compete with the tab just picked.
  cells_.folder.open_task.stop();
  ws_.folder_open().drop_waiting_folder_open();
  ws_.opens().cancel_pending_opens(std::nullopt);
  if (click_count >= 2 && entry < cells_.tab_state.groups.size() &&
      cells_.tab_state.groups[entry].kind == comparison::ComparisonGroup::Kind::Single) {
    // A double click turns a preview tab into a lasting one. Tabs not yet restored have no record
    // to change and are passed over.
    if (auto i = tab_of_entry(entry)) cells_.tab_state.tabs[*i].preview = false;
  }
  // A tab still to be restored comes back through the restore.
  if (!tab_of_entry(entry) && entry < cells_.tab_state.groups.size()) {
    // There is no index to activate for such a tab, so the group itself is handed over.
    ws_.switch_to_tab(cells_.tab_state.groups[entry]);
  } else {
    ws_.activate_strip_entry(entry);
  }
  services_.redraw();
}

void Workspace::end_tab_drag() { model_.tab_press.reset(); }

// Stores the wish only. render_document_area decides whether the guide appears, since it also
// needs an active document in editor mode 2.
void Workspace::set_split_guide_visible(bool visible) {
  model_.split_guide_visible = visible;
  model_.notify();
}

// ---- the frame ----

// The profile's page mode renders every frame while it warms up, then turns one page of the
// focused document per frame; the render comes first so the frame counts the page turn.
void FrameRegions::step_frame_profile() {
  // Renders also come from the record's notifications: one step per frame, so a page is turned
  // (and counted) once per frame however often the record renders.
  if (widgets_.profile_step.waiting()) return;
  QPointer<Workspace> weak(&ws_);
  switch (frame_profile::page_step()) {
    case frame_profile::PageStep::WarmingUp:
      // The requested render calls step_frame_profile again, which requests the next frame, so the
      // chain keeps itself going until page_step() answers None.
      widgets_.profile_step.request(&ws_, [weak] { weak->render(); });
      break;
    case frame_profile::PageStep::TurnPage:
      widgets_.profile_step.request(&ws_, [weak] {
        weak->render();
        frame_profile::mark_input();
        // The page turn goes to the focused widget, as a key press would; with no window or no
        // focus the workspace itself receives the action.
        QWidget* focus = weak->window() ? weak->window()->focusWidget() : nullptr;
        framework::dispatch_action(focus ? focus : weak.data(), framework::Action{"editor::PageDown", nullptr});
      });
      break;
    case frame_profile::PageStep::None:
      break;
  }
}

// Brings the widgets in line with model_ and runs again after each notification, so a change needs
// only to alter the model and notify. One reading of the clock serves the motions passed now,
// which keeps them in step within a frame. Each part that still moves sets motions, and only then
// is another frame requested at the end; an idle window stops rendering by itself.
void Workspace::render() {
  auto& app = framework::App::get();
  const framework::Instant now = app.clock().now();
  const bool reduced = model_.reduced_motion;
  frame_profile::mark_render_start();
  frame_regions_->step_frame_profile();
  drop_window_listener_.attach();

  // An update result that waited for this window's prompt shows once the window is free.
  updates::defer_pending(window_);
  // Notices go to the one toast while no prompt holds the window.
  if (!window_shows_prompt()) {
    // The notice is taken only when it can be shown. While a prompt holds the window it is left in
    // the model, and a later render picks it up.
    if (auto notice = take_notice(model_)) {
      if (!toast_) toast_ = new components::toast::ToastView(window());
      // until_dismissed wins over running when both are set; a notice with neither shows for its
      // own time. The text must be read before the notice is moved into shown_notice_ below.
      if (notice->until_dismissed) toast_->show_until_dismissed(notice->text);
      else if (notice->running) toast_->show_lasting(notice->text);
      else toast_->show_message(notice->text, notice->time);
      shown_notice_ = std::move(notice);
    }
  }
  // A running job's notice goes with the job, however it ended.
  if (!model_.export_slot) end_running_notice();

  // The home-switch fade.
  if (model_.home_shown_seen != model_.home_shown) {
    // The first render has no earlier view to fade from, so it records the state and starts
    // nothing. Reduced motion also records the change without a fade.
    const bool first = !model_.home_shown_seen.has_value();
    model_.home_shown_seen = model_.home_shown;
    if (!first && !reduced) model_.home_fade_start = now;
  }
  const float fade = home_fade_factor(model_.home_fade_start, now, reduced);
  bool motions = home_fade_running(model_.home_fade_start, now, reduced);
  // Dropping the finished start time leaves later renders with no fade to work out.
  if (!motions) model_.home_fade_start.reset();
  // The palettes below take the blended colours while a theme change runs: frames go on until
  // the one after it ends, or a window painted mid-change keeps a mix of both themes.
  if (ThemeTransition::is_animating()) motions = true;

  // The active group's tabs head for active, the others away from it.
  const host::DocumentHost* active = active_document_host();
  // Worked out once and by tab id, so both members of a pair head for active and not just the
  // focused one. The active index is read only when there is an active document.
  std::optional<comparison::ComparisonGroup> active_group;
  if (active) active_group = comparison::group_containing(model_.groups, model_.tabs[model_.active_tab].tab_id);
  const TabMotionTimes times = tab_motion_times(reduced);
  // Kept apart from motions because render_surface needs to know about tab motions alone, not
  // about a home fade or a theme change.
  bool tab_motions = false;
  for (auto& tab : model_.tabs) {
    tab.render.active.set_target(active_group && active_group->holds(tab.tab_id), reduced, times.active, now);
    const auto& r = tab.render;
    // A tab counts as moving while any of five things runs: its hover, its close button's hover,
    // its active state, its entrance, or the dirty dot's appearance.
    if (r.hover.is_running(now) || r.close_hover.is_running(now) || r.active.is_running(now) ||
        now - r.created < times.enter || (r.dirty_since && now - *r.dirty_since < times.dirty)) {
      tab_motions = true;
    }
  }
  motions = motions || tab_motions;

  // The title.
  model_.chrome->set_document_title(active ? std::optional(active->display_title()) : std::nullopt);
  const QString title = QString::fromStdString(model_.chrome->title());
  // Comparing first spares the platform window a title change on renders where nothing about it
  // differs.
  if (window_ && window_->windowTitle() != title) window_->setWindowTitle(title);
  // Comes before chrome_state(), which reads the paths found gone by this check.
  frame_regions_->check_recent_files();
  model_.chrome->set_state(frame_regions_->chrome_state());

  // The body: the home view, or the main column.
  body_pages_->setCurrentWidget(model_.home_shown ? home_page_ : body_row_);
  render_navigation_host();
  if (model_.home_shown) push_home_inputs(now, fade);
  if (!model_.home_shown) {
    tab_strip_steps_->render(now, fade);
    frame_regions_->render_toolbar_row(now);
    frame_regions_->render_document_area(fade);
  } else {
    // TabStripSteps::render, which normally settles the menu, is skipped on the home view.
    // Clearing the flag and calling the menu step directly closes a popover that was open when the
    // view switched.
    model_.hidden_tabs_menu_open = false;
    tab_strip_steps_->render_hidden_tabs_menu();
  }
  tab_menu_steps_->render_popup();
  // Asked after render_toolbar_row, because that call may have started the motion in this very
  // frame.
  if (model_.toolbar_motion && model_.toolbar_motion->running(now)) motions = true;
  frame_regions_->render_surface(tab_motions);
  // The floating outline's room beside the text column, for the editor area's present width
  // (measured only once the window is on screen).
  if (!model_.home_shown && active && window_ && window_->isVisible() && model_.pane_bounds &&
      model_.pane_bounds->width() > 0) {
    // The index may be used because the condition above requires an active document. A tab can
    // still lack panes or a host, hence the second test.
    WorkspaceTab& tab = model_.tabs[model_.active_tab];
    if (tab.panes && tab.host)
      tab.panes->update_outline_clearance(*tab.host, static_cast<float>(model_.pane_bounds->width()),
                                          tab.host->settings().content_width);
  }
  render_floating_outline();
  render_outline_menu();
  explorer_->follow_on_screen();
  find_bar_steps_->sync();
  frame_regions_->render_overlays();
  render_toolbar_popup();
  if (render_status_bar(now)) motions = true;
  mini_->render_mini();

  if (motions) {
    QPointer<Workspace> weak(this);
    // The frame callback notifies the model and leaves the rendering to that path, and each render
    // asks for at most one more frame.
    framework::request_animation_frame(this, [weak] {
      if (weak) weak->model_.notify();
    });
  }
}

// Passes the library's recent paths to the check, along with whether a chrome menu is open and the
// time. What it finds shows up through gone(), and the callback only redraws so that
// chrome_state() reads it again. With no library, chrome or snapshot there is nothing to look at.
void FrameRegions::check_recent_files() {
  if (!record_.library || !record_.chrome) return;
  const auto& snapshot = record_.library->snapshot();
  if (!snapshot) return;
  QPointer<Workspace> weak(&ws_);
  record_.recent_check.look(library::recent_paths(*snapshot),
                            record_.chrome->open_menu_id() != chrome::kNoMenu,
                            framework::App::get().clock().now(), &ws_, [this, weak] {
                              if (weak) services_.redraw();
                            });
}

// Gathers plain inputs from the record and lets chrome::window_state derive the result, so the
// rules live in one place. recent_gone is a pointer into the record and serves only for the length
// of this call.
chrome::ChromeState FrameRegions::chrome_state() const {
  chrome::WindowInputs in;
  if (record_.library) {
    if (const auto& snapshot = record_.library->snapshot()) in.recent = library::recent_paths(*snapshot);
  }
  in.recent_gone = &record_.recent_check.gone();
  in.job_running = record_.export_slot != nullptr;
  framework::Window* window = ws_.window_handle();
  in.mini_available = !mini::native_refusal(window ? window->windowHandle() : nullptr);
  in.home_shown = record_.home_shown;
  // On the home view the active document is deliberately treated as absent, even when tabs are
  // open, so in.document stays empty and the chrome state is derived without one.
  if (const host::DocumentHost* active = record_.home_shown ? nullptr : services_.active_document()) {
    const auto& status = active->status();
    in.document =
        chrome::ShownDocument{active->display_title(),  status.dirty,
                              active->session().locked, record_.tabs[record_.active_tab].editor_mode,
                              status.can_undo,          status.can_redo};
  }
  in.split_guide_visible = record_.split_guide_visible;
  // The update service may not be registered; the update fields then keep their defaults.
  if (const auto* updates = framework::App::get().try_global<updates::Updates>()) {
    const auto badge = updates->state();
    in.update_state = badge.state;
    in.download_percent = badge.percent;
  }
  return chrome::window_state(in, installed_settings());
}

// Builds a fresh entry for each group and hands the whole list to the strip. The order at the end
// matters: the entries go in first, then the reveal, then the hidden-tabs menu, since the last two
// depend on the list just set.
void TabStripSteps::render(framework::Instant now, float fade) {
  const bool reduced = cells_.identity.reduced_motion;
  const TabMotionTimes times = tab_motion_times(reduced);
  std::vector<TabStripEntry> entries;
  const bool active_valid =
      !cells_.tab_state.home_shown && cells_.tab_state.active_tab < cells_.tab_state.tabs.size();
  // The 0 is a filler, not an id to match: each use below tests active_valid first.
  const uint64_t active_id = active_valid ? cells_.tab_state.tabs[cells_.tab_state.active_tab].tab_id : 0;
  // Pairs and tabs still to be restored are entries too: they have no motions.
  const auto sources = group_entries();
  for (size_t n = 0; n < sources.size(); ++n) {
    const auto& source = sources[n];
    const auto& group = source.group;
    TabStripEntry e;
    e.drop = static_cast<uint8_t>(
        comparison_drag::render_drop_indicator(cells_.drag_state.tab_drop_target, group, n, sources.size()));
    e.title = source.title;
    e.dirty = source.modified;
    e.favourite = source.favorite;
    e.active = active_valid && group.holds(active_id);
    e.single = group.kind == comparison::ComparisonGroup::Kind::Single;
    // Stays null for pairs and for tabs still to be restored, which sends them to the branch
    // without motions.
    WorkspaceTab* tab =
        e.single && source.first_index ? &cells_.tab_state.tabs[*source.first_index] : nullptr;
    if (tab && tab->host) {
      auto& r = tab->render;
      // Only a change of state touches the clock. Becoming dirty starts the dot's appearance,
      // becoming clean clears it, and renders in between leave the start time alone so the dot
      // does not begin again.
      if (e.dirty != r.last_dirty) {
        r.last_dirty = e.dirty;
        r.dirty_since = e.dirty ? std::optional(now) : std::nullopt;
      }
      const bool entering = now - r.created < times.enter;
      const auto enter = framework::curves::tab_enter(entering ? eased_progress(r.created, now, times.enter) : 1.0f, reduced);
      e.enter = static_cast<float>(enter.opacity.value_or(1));
      e.enter_offset = static_cast<float>(enter.offset.value_or(0));
      e.dirty_dot = r.dirty_since && now - *r.dirty_since < times.dirty ? eased_progress(*r.dirty_since, now, times.dirty)
                                                                        : 1.0f;
      e.hover = r.hover.value(now);
      e.close_hover = r.close_hover.value(now);
      e.active_progress = r.active.value(now);
      e.preview = tab->preview;
      // The home fade reaches only the active tab's title, and not while that tab is still
      // entering, so it never works on top of the entrance's opacity.
      if (e.active && !entering) e.title_opacity = static_cast<float>(framework::curves::tab_fade(fade, reduced).opacity.value_or(1));
    } else {
      // With no motion to read, the entry goes straight to its end state.
      e.active_progress = e.active ? 1.0f : 0.0f;
    }
    entries.push_back(std::move(e));
  }
  cells_.strip->set_new_tab_tooltip(i18n::ui_qtext("home.newFile") + " " +
                                    QString::fromStdString(shortcuts::shortcut_label("new-file")));
  cells_.strip->set_overflow_tooltip(i18n::ui_qtext("workspace.hiddenTabs"));
  // An empty strip cannot overflow. Clearing the flag here also lets the menu step below close a
  // menu left open.
  if (entries.empty()) cells_.frame.strip_overflowed = false;
  cells_.strip->set_entries(std::move(entries), cells_.frame.strip_overflowed);
  // The exchange makes the request good for one render. Left in place, it would pull the strip
  // back on every frame and undo the user's scrolling.
  if (auto entry = std::exchange(cells_.frame.strip_reveal, std::nullopt)) cells_.strip->reveal(*entry);
  render_hidden_tabs_menu();
}

// Makes the popover match hidden_tabs_menu_open. Three cases follow: not wanted, so close it if it
// is up; already up, so refresh it; wanted but missing, so build and open it. Being wanted also
// requires an overflowing strip and the main view.
void TabStripSteps::render_hidden_tabs_menu() {
  const bool wanted =
      cells_.frame.hidden_tabs_menu_open && cells_.frame.strip_overflowed && !cells_.tab_state.home_shown;
  const bool open = cells_.hidden_tabs_menu && cells_.hidden_tabs_menu->isVisible();
  if (!wanted) {
    // Forgetting the request when the overflow ends keeps the menu from springing open by itself
    // the next time tabs overflow.
    if (!cells_.frame.strip_overflowed) cells_.frame.hidden_tabs_menu_open = false;
    if (open) cells_.hidden_tabs_menu->close_popover();
    return;
  }
  if (open) {
    chrome::refresh_hidden_tabs_menu(*cells_.hidden_tabs_menu);
    return;
  }
  QPointer<Workspace> weak(&ws_);
  const auto entries = group_entries();
  const bool active_valid =
      !cells_.tab_state.home_shown && cells_.tab_state.active_tab < cells_.tab_state.tabs.size();
  const uint64_t active_id = active_valid ? cells_.tab_state.tabs[cells_.tab_state.active_tab].tab_id : 0;
  std::vector<chrome::HiddenTab> rows;
  for (size_t n : cells_.strip->hidden_entries()) {
    // The strip's list of hidden entries and the groups are read separately, so an index beyond
    // the groups is skipped.
    if (n >= entries.size()) continue;
    const auto& entry = entries[n];
    chrome::HiddenTab row;
    row.entry = n;
    row.title = QString::fromStdString(entry.title);
    row.favorite = entry.favorite;
    row.active = active_valid && entry.group.holds(active_id);
    row.modified = entry.modified;
    // The rows keep the left tab's id, not its index: tabs may close or move while the menu is
    // open, and each callback looks the index up afresh.
    const uint64_t first = entry.group.left;
    if (entry.first_index) {
      row.preview = cells_.tab_state.tabs[*entry.first_index].preview;
      // Reads the tab's own hover motion, the same one the strip uses, at the moment of the call,
      // so the row follows the motion without being rebuilt. A tab closed meanwhile gives 0.
      row.highlight = [this, weak, first]() -> float {
        if (!weak) return 0.0f;
        const auto at = hooks_.tab_with_id(first);
        return at ? cells_.tab_state.tabs[*at].render.hover.value(framework::App::get().clock().now()) : 0.0f;
      };
    }
    row.hover = [this, weak, first](bool inside) {
      if (!weak) return;
      const auto at = hooks_.tab_with_id(first);
      if (!at) return;
      cells_.tab_state.tabs[*at].render.hover.set_target(
          inside, cells_.identity.reduced_motion, tab_motion_times(cells_.identity.reduced_motion).hover);
      services_.redraw();
    };
    rows.push_back(std::move(row));
  }
  chrome::HiddenTabsHooks hooks;
  hooks.activate = [this, weak](size_t n, int clicks) {
    if (weak) on_hidden_tab_click(n, clicks);
  };
  hooks.context = [this, weak](size_t n, QPoint where) {
    if (!weak || n >= cells_.tab_state.groups.size()) return;
    const comparison::ComparisonGroup group = cells_.tab_state.groups[n];
    weak->tab_menu_steps().open(group, where);
  };
  hooks.closed = [this, weak] {
    if (!weak) return;
    const QPoint at = cells_.strip->mapFromGlobal(QCursor::pos());
    // The flag is set only when the popover closes while the menu is still meant to be open and
    // the pointer is on the overflow button, that is, by a press there. When the toggle or a
    // render closes the menu, hidden_tabs_menu_open is already false and the next click works
    // normally.
    if (cells_.frame.hidden_tabs_menu_open && cells_.strip->button_bounds().contains(at)) {
      cells_.menu_closed_at_button = true;
    }
    cells_.frame.hidden_tabs_menu_open = false;
    services_.redraw();
  };
  auto* pop =
      chrome::make_hidden_tabs_menu(ws_.window(), cells_.strip, cells_.strip->button_bounds(),
                                    std::move(rows), std::move(hooks), cells_.identity.reduced_motion);
  // Storing the popover lets the next render find and refresh it instead of building a second one.
  cells_.hidden_tabs_menu = pop;
  pop->open();
}

// Follows the strip's click, but switches by group in every case, which serves restored and
// unrestored tabs alike. The group is copied because the switch may change the list it came from.
// The range test comes before the opens are cancelled, so a stale row has no effect.
void TabStripSteps::on_hidden_tab_click(size_t entry, int click_count) {
  const auto now = framework::App::get().clock().now();
  if (cells_.frame.tab_click_suppressed_until && now < *cells_.frame.tab_click_suppressed_until) return;
  if (entry >= cells_.tab_state.groups.size()) return;
  const comparison::ComparisonGroup group = cells_.tab_state.groups[entry];
  cells_.folder.open_task.stop();
  ws_.folder_open().drop_waiting_folder_open();
  ws_.opens().cancel_pending_opens(std::nullopt);
  if (click_count >= 2 && group.kind == comparison::ComparisonGroup::Kind::Single) {
    if (auto i = hooks_.tab_with_id(group.left)) cells_.tab_state.tabs[*i].preview = false;
  }
  cells_.frame.hidden_tabs_menu_open = false;
  ws_.switch_to_tab(group);
  // The chosen entry was out of view in the strip, so it is scrolled into sight after the switch.
  cells_.strip->reveal(entry);
  services_.redraw();
}

void FrameRegions::render_toolbar_row(framework::Instant now) {
  const bool shown = toolbar_setting_shown();
  float amount = shown ? 1.0f : 0.0f;
  // Reduced motion drops any motion and its timer at once but still records the state, so turning
  // motion back on does not replay an old change.
  if (record_.reduced_motion) {
    record_.toolbar_motion.reset();
    record_.toolbar_motion_task.stop();
    record_.toolbar_shown_seen = shown;
  } else if (!record_.toolbar_shown_seen) {
    // The first render has nothing to compare with, so it takes the setting as it is, without a
    // motion.
    record_.toolbar_shown_seen = shown;
  } else if (*record_.toolbar_shown_seen != shown) {
    record_.toolbar_shown_seen = shown;
    // A change in mid-motion carries on from the present height: a hide that has come down to 0.4
    // turns back from 0.4 to 1. With no motion running, it starts from the opposite end.
    const float from = record_.toolbar_motion ? record_.toolbar_motion->value(now) : (shown ? 0.0f : 1.0f);
    const uint64_t generation = ++record_.toolbar_motion_generation;
    record_.toolbar_motion = ToolbarMotion{now, generation, from, shown ? 1.0f : 0.0f, kToolbarMotion};
    QPointer<Workspace> weak(&ws_);
    // Ends the motion when its time is up and redraws, which is what lets the reveal button appear
    // after a hide. The generation test makes a timer from an earlier change do nothing, so it
    // cannot cut a newer motion short.
    record_.toolbar_motion_task = framework::after(kToolbarMotion, &ws_, [this, weak, generation] {
      if (!weak || !record_.toolbar_motion || record_.toolbar_motion->generation != generation) return;
      record_.toolbar_motion.reset();
      services_.redraw();
    });
  }
  if (record_.toolbar_motion) amount = record_.toolbar_motion->value(now);
  // Kova Mini folds the row away with the rest of the full interface.
  const workspace_panels::MiniPresence mini = ws_.mini().mini_presence();
  // The two factors multiply: a 44 px toolbar halfway through its motion, at a Mini opacity of
  // 0.5, gets 44 x 0.5 x 0.5 = 11 px.
  amount *= mini.opacity();
  const int height = static_cast<int>(std::lround(amount * kToolbarHeight));
  widgets_.toolbar_row->setVisible(height > 0);
  widgets_.toolbar_row->setFixedHeight(height);
  // The way back to a hidden toolbar, once its hide motion has ended.
  widgets_.reveal_toolbar->set_shown(!shown && !record_.toolbar_motion && !mini.active);
  // While it moves the row clips the strip, which keeps its full height.
  if (height > 0) hooks_.render_toolbar(now);
}

void FrameRegions::render_document_area(float fade) {
  host::DocumentHost* active = services_.active_document();
  const Theme theme = theme::current();
  QPalette palette = widgets_.document_surface->palette();
  palette.setColor(QPalette::Window, color::to_qcolor(theme.surface));
  widgets_.document_surface->setPalette(palette);
  // The call does work as well as answering: it lays out the comparison panes and returns true
  // when a pair is on show. It therefore has to come first, before the single document is
  // considered.
  if (hooks_.render_comparison_panes()) {
    // both members show side by side
  } else if (active) {
    auto& tab = record_.tabs[record_.active_tab];
    // A tab's area takes precedence over its bare view when it has one. The cast gives both
    // branches the same pointer type.
    widgets_.documents->setCurrentWidget(tab.area ? static_cast<QWidget*>(tab.area.get()) : tab.view.get());
  } else {
    workspace_surface::EmptyStateTexts texts;
    texts.title = i18n::ui_qtext("workspace.emptyTitle");
    texts.description = i18n::ui_qtext("workspace.emptyDescription");
    if (record_.notice_progress) texts.notice = QString::fromStdString(*record_.notice_progress);
    texts.new_file = i18n::ui_qtext("home.newFile");
    texts.open_file = i18n::ui_qtext("home.openFile");
    texts.open_folder = i18n::ui_qtext("home.openFolder");
    texts.title_opacity = fade;
    widgets_.empty_state->set_texts(texts);
    widgets_.documents->setCurrentWidget(widgets_.empty_state);
  }
  const bool guide =
      active && record_.split_guide_visible && record_.tabs[record_.active_tab].editor_mode == 2;
  widgets_.split_guide->setVisible(guide);
  if (guide) {
    // Set again on each render so the guide follows the body's size, and raised because the
    // documents share the same parent.
    widgets_.split_guide->setGeometry(widgets_.document_body->rect());
    widgets_.split_guide->raise();
  }
}

void FrameRegions::render_surface(bool tabs_animate) {
  auto& state = *widgets_.surface_state;
  // The home screen has no tab strip: nothing is tracked or raised.
  const bool no_strip = record_.home_shown;
  // Tracking is cleared once, on entering the home view. While no_tab_strip stays set,
  // track_surface_tab returns early, so nothing fills it in again.
  if (no_strip && !state.no_tab_strip) state.clear_tracking();
  state.no_tab_strip = no_strip;
  const Theme theme = theme::current();
  QPalette palette = widgets_.main_column->palette();
  palette.setColor(QPalette::Window, color::to_qcolor(theme.rail));
  widgets_.main_column->setPalette(palette);
  // root_fill_ is what paintEvent draws behind the whole window. Comparing first means a repaint
  // of the root is requested only when the rail colour has changed, not on every frame.
  if (widgets_.root_fill != palette.color(QPalette::Window)) {
    widgets_.root_fill = palette.color(QPalette::Window);
    ws_.update();
  }
  const float inset = no_strip ? 0 : kTabRowHeight;
  // Only the back layer is told that tabs are animating, since it is the one whose prepaint tracks
  // the active tab.
  widgets_.surface_back->set_layer({widgets_.surface_state, theme, inset, tabs_animate});
  widgets_.surface_front->set_layer({widgets_.surface_state, theme, inset, false});
  // Both layers slide up and fade as Kova Mini takes the window, and come back with it.
  const float a = ws_.mini().mini_presence().opacity();
  mini::slide_in_wrapper(widgets_.surface_back, a);
  mini::slide_in_wrapper(widgets_.surface_front, a);
  if (auto* window = ws_.window_handle()) {
    window->set_edge_colors(color::to_qcolor(theme.border),
                            color::to_qcolor(workspace_surface::shadow_colour1(theme)),
                            color::to_qcolor(workspace_surface::shadow_colour2(theme)));
  }
}

// The root shows through wherever a folding row or the narrowing sidebar has not been laid out
// again yet (the Mini switch): the rail, not the system's window colour.
void Workspace::paintEvent(QPaintEvent* event) {
  // The colour is invalid until the first render_surface, and until then nothing is painted here.
  if (!root_fill_.isValid()) return;
  QPainter p(this);
  p.fillRect(event->rect(), root_fill_);
}

void FrameRegions::track_surface_tab(workspace_surface::PaintContext& ctx) {
  auto& state = *widgets_.surface_state;
  if (state.no_tab_strip) return;
  const auto& entries = widgets_.tab_strip->entries();
  std::optional<size_t> active;
  for (size_t n = 0; n < entries.size(); ++n) {
    if (entries[n].active) {
      active = n;
      break;
    }
  }
  // An active entry whose tab is still to be restored has no index, and is treated like having no
  // active tab.
  const auto index = active ? ws_.tab_strip_steps().tab_of_entry(*active) : std::nullopt;
  if (!index) {
    // No active tab: nothing raised.
    state.clear_tracking();
    return;
  }
  const uint64_t id = record_.tabs[*index].tab_id;
  QPointer<TabStrip> strip(widgets_.tab_strip);
  // Maps strip coordinates to the window's. It uses the strip without a test, so each callback
  // below checks the pointer before calling it.
  auto in_window = [strip](const QRectF& r) { return r.translated(strip->mapTo(strip->window(), QPoint(0, 0))); };
  workspace_surface::TabScrollHandle scroll;
  scroll.viewport = [strip, in_window] { return strip ? in_window(strip->viewport_bounds()) : QRectF(); };
  scroll.scroll_offset = [strip] { return strip ? strip->scroll_offset() : 0.0; };
  scroll.scroll_to_item = [strip](size_t n) {
    if (!strip) return;
    strip->reveal(n);
    strip->update();
  };
  // The 64-bit tab id travels as two 32-bit halves, low one first: 0x100000002 becomes 2 and 1.
  // Together with the strip's address it tells the layer which tab in which strip is raised.
  const auto tracker = workspace_surface::surface_layer_with_content(
      widgets_.surface_state, static_cast<uint32_t>(id), static_cast<uint32_t>(id >> 32), std::move(scroll),
      *active, reinterpret_cast<std::uintptr_t>(widgets_.tab_strip));
  workspace_surface::track_active_tab(tracker, in_window(widgets_.tab_strip->tab_bounds(*active)), ctx);
}

void FrameRegions::render_overlays() {
  auto& layers = framework::overlays_of(&ws_);
  // The drag hint follows the pointer while a tab drag holds a hint.
  const bool hinted = record_.tab_drag_pointer && !record_.tab_drag_pointer->text.empty();
  if (hinted) {
    if (!widgets_.drag_hint) {
      widgets_.drag_hint = new QLabel(ws_.window());
      framework::set_element_id(widgets_.drag_hint, "tab-drag-hint");
      widgets_.drag_hint->setMaximumWidth(260);
      widgets_.drag_hint->setWordWrap(true);
      // The label trails the pointer during a drag, so it must let mouse events through to the
      // widgets beneath it.
      widgets_.drag_hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const Theme theme = theme::current();
    const QColor bg = color::to_qcolor(theme.surface);
    const QColor border = color::to_qcolor(theme.accent);
    // The text in the theme's own colour: the palette's would be dark on a dark surface.
    const QColor ink = color::to_qcolor(theme.foreground);
    widgets_.drag_hint->setStyleSheet(
        QString("QLabel { padding: 4px 8px; border-radius: 6px; background: %1; "
                "border: 1px solid %2; color: %3; font-size: 12px; }")
            .arg(bg.name(QColor::HexArgb), border.name(QColor::HexArgb), ink.name(QColor::HexArgb)));
    framework::set_wrapped_text(widgets_.drag_hint, QString::fromStdString(record_.tab_drag_pointer->text));
    // The size depends on the style and the wrapped text, so it is taken after both are set. The
    // 12 px offset keeps the label clear of the pointer: at (100, 40) it lands at (112, 52).
    widgets_.drag_hint->adjustSize();
    widgets_.drag_hint->move(record_.tab_drag_pointer->at.toPoint() + QPoint(12, 12));
    widgets_.drag_hint->raise();
    widgets_.drag_hint->show();
    layers.add(widgets_.drag_hint, framework::deferred_layer(kDragHintPriority));
  } else if (widgets_.drag_hint) {
    // Deleted through the event loop, with the handle cleared at once, so the next hint builds a
    // new label and never touches the dying one.
    widgets_.drag_hint->deleteLater();
    widgets_.drag_hint = nullptr;
  }
  updates::render_notice_layer(ws_.window_handle(), widgets_.update_notice);
  // The toast, while no prompt holds the window.
  if (widgets_.toast) {
    // The toast is hidden, not destroyed, while a prompt is up, so the same widget is shown again
    // once the prompt has gone.
    widgets_.toast->setVisible(!ws_.window_shows_prompt());
    layers.add(widgets_.toast, framework::deferred_layer(kToastPriority), true);
  }
}

}  // namespace kova::workspace
