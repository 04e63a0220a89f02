// The navigation sidebar's controller: each frame's column, its outline side, the two resize
// drags and the sizes they store.
#include <QApplication>
#include <QPainter>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "app/settings.h"
#include "framework/app.h"
#include "framework/phrases.h"
#include "framework/window.h"
#include "i18n/interface_texts.h"
#include "i18n/ui_qtext.h"
#include "themes/color.h"
#include "themes/theme.h"
#include "themes/transition.h"
#include "workspace_panels/navigation_controller.h"
#include "workspace_panels/navigation_view.h"
#include "workspace_panels/outline_controller.h"
#include "workspace_panels/outline_view.h"

namespace kova::workspace_panels {

namespace {

// Without settings a default-constructed Json goes in, so read_split_ratio alone decides which
// ratio applies when nothing is stored.
float stored_split_ratio(const Settings* s) {
  return navigation::read_split_ratio(s ? s->value("documentNavigationSplitRatio") : Json());
}

}  // namespace

MiniVeil::MiniVeil(QWidget* parent) : QWidget(parent) {
  setObjectName("navigation-mini-veil");
  // Mouse events pass through to the sidebar below, which the veil covers completely.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void MiniVeil::set_amount(float amount) {
  // Callers set the amount on each Mini frame; an unchanged one costs no repaint.
  if (amount == amount_) return;
  amount_ = amount;
  update();
}

void MiniVeil::paintEvent(QPaintEvent*) {
  if (amount_ <= 0) return;
  QPainter p(this);
  // The same rail colour that NavigationSidebar::paintEvent fills with, so at amount 1 the veil
  // looks like an empty sidebar.
  QColor c = color::to_qcolor(theme::current().rail);
  c.setAlphaF(std::clamp(amount_, 0.0f, 1.0f));
  p.fillRect(rect(), c);
}

// cells_ and outline_ are references into what the workspace holds, so both must outlive the
// controller. The owner is held by a QPointer and may go first.
NavigationController::NavigationController(QWidget* owner, NavigationCells cells, OutlineController& outline,
                                           NavigationHooks hooks)
    : owner_(owner), cells_(cells), outline_(outline), hooks_(std::move(hooks)) {}

// The clip and the sidebar in it are children of the body row and are held here by QPointer, so
// they are not deleted with the controller. The callbacks left in them test a weak pointer and
// then do nothing.
NavigationController::~NavigationController() = default;

// The choice is kept in the settings alone: the next frame reads documentNavigationTab back, so
// the writes must come before changed().
void NavigationController::select_tab(bool outline) {
  if (Settings* s = installed_settings()) {
    // Picking the outline tab also turns the outline on, so the tab opens on the list and not on
    // the show-outline button.
    if (outline) s->set_value("outlineVisible", Json(true), true);
    s->set_value("documentNavigationTab", Json(outline ? "outline" : "files"), true);
  }
  if (outline) {
    if (auto* focus = outline_.panel().focus.data()) focus->setFocus(Qt::OtherFocusReason);
  } else if (hooks_.focus_editor) {
    // The explorer's speed search comes with its panel; until then the files tab hands the
    // keyboard to the document.
    hooks_.focus_editor();
  }
  changed();
}

void NavigationController::changed() const {
  if (hooks_.changed) hooks_.changed();
}

QWidget* NavigationController::window() const { return owner_ ? owner_->window() : nullptr; }

// Gives 0 once the owner is gone.
float NavigationController::window_width() const {
  QWidget* win = window();
  return static_cast<float>(win ? win->width() : owner_ ? owner_->width() : 0);
}

NavigationSidebar* NavigationController::navigation_sidebar() const { return navigation_sidebar_.data(); }

// The home screen wins over everything, then a temporary show wins over a stored sidebarHidden.
// Without settings the sidebar counts as shown.
bool NavigationController::navigation_sidebar_shown() const {
  const NavigationContext ctx = context();
  if (ctx.home_shown) return false;
  const Settings* s = installed_settings();
  return ctx.sidebar_shown_temporarily || !s || s->value("sidebarHidden") != Json(true);
}

// Mini is handled first and takes the whole frame. Otherwise the spring is stepped towards shown
// or hidden, and the sidebar goes on being drawn while it closes, until the spring reaches 0.
void NavigationController::render_navigation_host() {
  auto& nav = cells_.state;
  if (const MiniPresence mini = context().mini; mini.active && !context().home_shown) {
    render_mini_sidebar(mini);
    return;
  }
  // A stored width marks that the last frame belonged to Mini. The optional is tested and not its
  // value, because a sidebar that was hidden at the start of the switch is stored as 0.
  if (mini_snapshot_width_) {
    // Back from Mini: the spring starts at rest where the sidebar was.
    mini_snapshot_width_.reset();
    nav.spring.last_step.reset();
    if (mini_veil_) mini_veil_->hide();
  }
  // This is where the spring is heading; presence below is how far it has come. The two differ
  // during an opening or closing motion.
  const bool shown = navigation_sidebar_shown();
  const framework::Instant now = framework::App::get().clock().now();
  // The home screen draws its own sidebar: after a switch either way the spring starts at rest.
  const bool home = context().home_shown;
  if (nav.spring_home_seen != home) {
    nav.spring_home_seen = home;
    nav.spring.last_step.reset();
  }
  const bool moving = navigation::step_sidebar_spring(nav.spring, shown, context().reduced_motion, now);
  // The clamp keeps an overshooting spring from making the clip wider than the sidebar or its
  // width negative.
  const float presence = std::clamp(nav.spring.spring.position, 0.0f, 1.0f);
  // The callback runs in a later frame, when the controller may be gone, hence the weak pointer.
  // It asks the workspace for a new frame, which comes back here and takes the next step.
  if (moving) {
    QPointer<NavigationController> weak(this);
    framework::request_animation_frame(owner_, [weak] {
      if (weak) weak->changed();
    });
  }
  // This runs on every frame while hidden, not just the first. At presence 0.4 it ends the drags
  // and falls through to draw the closing sidebar; at 0 it hides the clip and returns, so a
  // sidebar that starts out hidden is not built at all.
  if (!shown) {
    // The next show starts at rest; a drag under way ends here.
    persist_navigation_sizes();
    // A new state's fade is copied in, so the divider does not resume a half-finished one at the
    // next show.
    nav.divider_fade = navigation::new_sidebar_state().divider_fade;
    nav.tab_motion.pulse_start.reset();
    nav.tab_motion.last_frame.reset();
    // The focus handle is the split divider, set when the sidebar is built. The wider test below
    // covers any other widget inside the sidebar.
    if (nav.focus_handle && nav.focus_handle->hasFocus() && hooks_.focus_editor) hooks_.focus_editor();
    if (navigation_sidebar_) {
      navigation_sidebar_->set_drag_tracking(false);
      // Focus never stays in what slides away.
      QWidget* focus = QApplication::focusWidget();
      if (focus && navigation_sidebar_->isAncestorOf(focus) && hooks_.focus_editor) hooks_.focus_editor();
    }
    if (presence <= 0) {
      if (sidebar_clip_) sidebar_clip_->hide();
      return;
    }
  }
  const Settings* s = installed_settings();
  // The width of this window's last drag goes in beside the stored one, and the window's width
  // lets the result depend on the room there is.
  const float w = navigation::sidebar_width(cells_.width,
                                            s ? s->value("documentSidebarWidth") : Json(), window_width());
  // Creates the clip and the sidebar if they do not exist, so the lines below use both pointers
  // without a test. It has to come first.
  render_navigation_sidebar(w);
  // The sidebar keeps its full width; the clip in the row shows what the spring has opened, the
  // content sliding in from the left.
  const auto p = components::motion::scaled_presence(w, presence);
  const int clip_width = static_cast<int>(std::lround(p.clip_width));
  // A layout can give the clip the right width without that width being fixed, so the minimum is
  // compared too. When both match, the row is spared a new layout.
  if (sidebar_clip_->width() != clip_width || sidebar_clip_->minimumWidth() != clip_width) {
    sidebar_clip_->setFixedWidth(clip_width);
  }
  navigation_sidebar_->move(static_cast<int>(std::lround(p.child_left)), 0);
  // Shown last, once width and position are set, so it does not appear at an old place.
  sidebar_clip_->show();
}

// Width, offset and veil all follow one opacity q. With a starting width of 260 and q at 0.5 the
// clip is 130 wide, the sidebar stands 6 px to the left and the veil is half opaque.
void NavigationController::render_mini_sidebar(const MiniPresence& mini) {
  auto& nav = cells_.state;
  // The width it narrows from is the one shown when the switch began.
  if (!mini_snapshot_width_) {
    // Taken once per switch, from the clip and not the sidebar, so a sidebar caught half open
    // narrows from its visible part. A hidden one gives 0 and stays hidden for the whole switch.
    mini_snapshot_width_ = sidebar_clip_ && sidebar_clip_->isVisible() ? static_cast<float>(sidebar_clip_->width()) : 0;
  }
  // No spring runs meanwhile; drags end and the keyboard goes back to the document.
  nav.spring.last_step.reset();
  // Called on each Mini frame, but the first call clears the drag state, so later ones find
  // nothing to store.
  persist_navigation_sizes();
  QWidget* focus = QApplication::focusWidget();
  if (navigation_sidebar_) {
    navigation_sidebar_->set_drag_tracking(false);
    if (focus && navigation_sidebar_->isAncestorOf(focus) && hooks_.focus_editor) hooks_.focus_editor();
  }
  const float width = *mini_snapshot_width_;
  const float q = mini.opacity();
  // Nothing to show: either the sidebar was not visible when the switch began or it has faded out
  // completely.
  if (!(width > 0) || q <= 0) {
    if (sidebar_clip_) sidebar_clip_->hide();
    return;
  }
  // The sidebar is laid out at the starting width while the clip narrows around it, so its content
  // is cut off and not squeezed.
  render_navigation_sidebar(width);
  const int clip_width = static_cast<int>(std::lround(width * q));
  if (sidebar_clip_->width() != clip_width || sidebar_clip_->minimumWidth() != clip_width) {
    sidebar_clip_->setFixedWidth(clip_width);
  }
  // The sidebar drifts left by up to 12 px, reached when q gets to 0.
  navigation_sidebar_->move(static_cast<int>(std::lround(-(1 - q) * 12)), 0);
  // The fade is a veil of the sidebar's own background over it: an opacity effect here would
  // nest with the ones inside the sidebar, which Qt cannot paint.
  if (!mini_veil_) mini_veil_ = new MiniVeil(sidebar_clip_);
  mini_veil_->set_amount(1 - q);
  mini_veil_->setGeometry(sidebar_clip_->rect());
  // The veil and the sidebar are siblings in the clip, so the veil must be on top to cover it.
  // render_navigation_host hides it on the first frame after Mini.
  mini_veil_->raise();
  mini_veil_->show();
  sidebar_clip_->show();
}

// Builds the widgets once, then on each call sizes the sidebar, records its bounds for the drags,
// collects a NavigationFrame and hands it to set_frame, and last fills the files and outline
// sides. The context's body_row must be set and have a horizontal box layout, since neither is
// tested.
NavigationSidebar* NavigationController::render_navigation_sidebar(float sidebar_width) {
  Settings* s = installed_settings();
  QWidget* body_row = context().body_row;
  auto& nav = cells_.state;
  const framework::Instant now = framework::App::get().clock().now();
  const bool reduced = context().reduced_motion;
  // The pointer empties itself if Qt destroys the sidebar along with its parents; the next call
  // then builds a new one.
  if (!navigation_sidebar_) {
    sidebar_clip_ = new SidebarClip(body_row);
    static_cast<QHBoxLayout*>(body_row->layout())->insertWidget(0, sidebar_clip_);
    auto* sidebar = new NavigationSidebar(sidebar_clip_);
    sidebar_clip_->sidebar = sidebar;
    navigation_sidebar_ = sidebar;
    nav.focus_handle = sidebar->divider();
    // The handlers live in the sidebar, which belongs to the body row and may outlive the
    // controller, so each one goes through a weak pointer.
    QPointer<NavigationController> weak(this);
    auto& h = sidebar->handlers();
    h.home = [weak] {
      if (weak && weak->hooks_.show_home) weak->hooks_.show_home();
    };
    h.tab = [weak](bool outline) {
      if (weak) weak->select_tab(outline);
    };
    // No width is set yet: the first move does that. Until then the sidebar keeps its present
    // width.
    h.width_press = [weak] {
      if (!weak) return;
      weak->cells_.width_dragging = true;
      // The moves that follow may come before the next frame.
      if (weak->navigation_sidebar_) weak->navigation_sidebar_->set_drag_tracking(true);
      weak->changed();
    };
    // Remembers where inside the divider the press fell, so the divider does not jump to the
    // pointer. With the split area starting at y 100 and a files pane of 240, a press at y 343
    // gives an offset of 3.
    h.divider_press = [weak](QPointF at) {
      if (!weak) return;
      auto& n = weak->cells_.state;
      const auto& bounds = *n.split_bounds;
      // Without recorded bounds there is nothing to measure the press against, so no drag starts.
      if (!bounds) return;
      n.split_drag_offset = std::clamp(static_cast<float>(at.y() - bounds->top()) - weak->navigation_split_top_, 0.0f,
                                       navigation::kDividerHeight);
      if (n.focus_handle) n.focus_handle->setFocus(Qt::MouseFocusReason);
      if (weak->navigation_sidebar_) weak->navigation_sidebar_->set_drag_tracking(true);
      weak->changed();
    };
    // Keys work from the stored ratio and store the result at once, with no pending value. False
    // tells the divider the key was not used, so it goes on to the default handling.
    h.divider_key = [weak](const std::string& key, bool shift) {
      if (!weak) return false;
      Settings* st = installed_settings();
      auto r = navigation::divider_key(stored_split_ratio(st), key, shift);
      if (!r) return false;
      if (st) st->set_value("documentNavigationSplitRatio", Json(*r), true);
      weak->changed();
      return true;
    };
    h.move = [weak](QPointF at, Qt::MouseButtons buttons) {
      if (weak) weak->resize_navigation_sidebar(at, buttons);
    };
    // The sizes are stored first, so the frame asked for afterwards already reads them from the
    // settings.
    h.release = [weak] {
      if (!weak) return;
      weak->persist_navigation_sizes();
      weak->changed();
    };
  }
  NavigationSidebar* sidebar = navigation_sidebar_.data();
  const int width_px = static_cast<int>(std::lround(sidebar_width));
  if (sidebar->width() != width_px) {
    sidebar->setFixedWidth(width_px);
    // The children are placed for the new width at once.
    sidebar->resize(width_px, body_row->height());
  }
  // The clip passes its height on when it is resized; this also covers a sidebar that was just
  // built or given the row's height above.
  if (sidebar->height() != sidebar_clip_->height()) sidebar->resize(width_px, sidebar_clip_->height());
  // Qt does not show a child added to a parent that is already visible, so it needs its own
  // show().
  sidebar->show();
  // Kept in window coordinates, like the pointer positions of a drag: resize_navigation_sidebar
  // measures the width from this left edge.
  if (window()) {
    *nav.sidebar_column_bounds = QRectF(QPointF(sidebar->mapTo(window(), QPoint(0, 0))), QSizeF(sidebar->size()));
  }

  NavigationFrame f;
  f.theme = theme::current();
  // Without settings the sidebar holds just the files side.
  f.layout = s ? s->navigation_layout : NavigationLayout::RightOutline;
  f.files_label = i18n::ui_qtext("navigation.files");
  f.outline_label = i18n::ui_qtext("navigation.outline");
  f.resize_tooltip = i18n::ui_qtext("navigation.resize");
  bool animating = false;
  if (f.layout == NavigationLayout::LeftTabs) {
    f.outline_tab = s && s->value("documentNavigationTab") == Json("outline");
    // Steps the indicator towards the chosen tab; the position colours and places the strip, and
    // the pulse drives the new content's fade and slide.
    const auto step = navigation::step_tab_indicator(nav.tab_motion, f.outline_tab, reduced, now);
    f.indicator = step.position;
    f.pulse = step.pulse;
    animating = step.animating;
  }
  if (f.layout == NavigationLayout::LeftSplit) {
    f.split_collapsed = (s && s->value("documentNavigationOutlineCollapsed") == Json(true)) || (s && !s->outline_visible);
    if (f.split_collapsed) {
      nav.divider_fade = navigation::new_sidebar_state().divider_fade;
    } else {
      // During a divider drag the new ratio is pending and wins over the stored one, which changes
      // when the drag ends.
      const float ratio = nav.pending_split_ratio.value_or(stored_split_ratio(s));
      // The height of the home title row. It must equal kHeaderHeight in the view, or the bounds
      // recorded below would not start where the files pane does and drags would be off by the
      // difference.
      const int top = 30;
      const float container = static_cast<float>(std::max(0, sidebar->height() - top));
      // The height comes from the bounds the previous frame recorded; the first split frame has
      // none and passes nullopt.
      const bool known = nav.split_bounds->has_value();
      f.split_top = navigation::split_top_height(ratio, known ? std::optional(static_cast<float>((*nav.split_bounds)->height()))
                                                              : std::nullopt);
      // divider_press needs this to find the divider's top edge.
      navigation_split_top_ = f.split_top;
      const bool dragging = nav.split_drag_offset.has_value();
      // With reduced motion, from and target are set to the same end value, so the divider changes
      // at once.
      if (reduced) {
        nav.divider_fade = navigation::new_sidebar_state().divider_fade;
        nav.divider_fade.from = nav.divider_fade.target = dragging ? 1.0f : 0.0f;
      } else if ((nav.divider_fade.target > 0.5f) != dragging) {
        nav.divider_fade.set_target(dragging, false, navigation::kDividerFade, now);
      }
      const float fade = nav.divider_fade.value(now);
      if (nav.divider_fade.is_running(now)) animating = true;
      // The fade runs from 0 at rest to 1 while dragged: alpha goes from 0.42 to 0.51 in a dark
      // theme and from 0.13 to 0.19 in a light one.
      f.divider_alpha = f.theme.dark ? 0.42f + 0.09f * fade : 0.13f + 0.06f * fade;
      // Covers both panes and the divider, without the title row. The ratio of a drag is worked
      // out against this top and height.
      if (window()) {
        *nav.split_bounds =
            QRectF(QPointF(sidebar->mapTo(window(), QPoint(0, top))), QSizeF(sidebar->width(), container));
      }
    }
  }
  // Sets which sides are visible, so it must come before the two isVisibleTo tests below.
  sidebar->set_frame(f);
  sidebar->set_drag_tracking(cells_.width_dragging || nav.split_drag_offset.has_value());

  // The files side: the folder explorer's panel.
  if (sidebar->files_slot()->isVisibleTo(sidebar)) {
    QWidget* slot = sidebar->files_slot();
    if (QWidget* panel = hooks_.files_panel ? hooks_.files_panel(static_cast<float>(slot->width()), slot) : nullptr) {
      // Qt hides a widget when its parent changes, which is why show() follows.
      if (panel->parentWidget() != slot) panel->setParent(slot);
      panel->setGeometry(QRect(QPoint(0, 0), slot->size()));
      panel->show();
    }
  }
  const bool outline_visible = sidebar->outline_region()->isVisibleTo(sidebar);
  if (outline_visible) render_navigation_outline_region(render_navigation_outline_tab());

  // For the tab indicator and the divider fade; the opening spring asks for its own frames in
  // render_navigation_host.
  if (animating) {
    QPointer<NavigationController> weak(this);
    framework::request_animation_frame(owner_, [weak] {
      if (weak) weak->changed();
    });
  }
  return sidebar;
}

// Returns the chosen widget still hidden; render_navigation_outline_region places and shows it.
QWidget* NavigationController::render_navigation_outline_tab() {
  QWidget* region = navigation_sidebar_->outline_region();
  const bool has_document = context().has_document;
  const Settings* s = installed_settings();
  // The three widgets are built together in one region, so this one pointer stands for all of
  // them.
  if (!navigation_outline_) {
    navigation_outline_ = new OutlineView(&outline_, OutlineVariant::Sidebar, region);
    auto* empty = new QLabel(region);
    framework::set_element_id(empty, "navigation-no-document");
    empty->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    empty->setWordWrap(true);
    navigation_empty_ = empty;
    auto* show = new components::Button("navigation-show-outline", QString(), components::Icon::ListTree,
                                        components::ButtonVariant::Secondary, region);
    QPointer<NavigationController> weak(this);
    connect(show, &QAbstractButton::clicked, this, [weak] {
      if (!weak) return;
      weak->outline_.set_outline_visible(!weak->outline_.is_outline_shown());
      weak->changed();
    });
    navigation_show_outline_ = show;
  }
  const Theme theme = theme::current();
  // All three go first, so what the last frame showed does not stay under the new choice.
  navigation_outline_->hide();
  navigation_empty_->hide();
  navigation_show_outline_->hide();
  // No document: the hint.
  if (!has_document) {
    framework::set_wrapped_text(navigation_empty_, i18n::ui_qtext("navigation.noDocument"));
    navigation_empty_->setStyleSheet(QString("QLabel { padding: 14px; font-size: 13px; color: %1; }")
                                         .arg(color::to_qcolor(theme.muted_foreground).name(QColor::HexArgb)));
    return navigation_empty_;
  }
  // A missing document was handled above, so it wins over the setting. Without settings the button
  // is shown.
  if (s && s->outline_visible) return navigation_outline_;
  navigation_show_outline_->setText(i18n::ui_qtext("settings.outlineVisible.label"));
  return navigation_show_outline_;
}

void NavigationController::render_navigation_outline_region(QWidget* content) {
  QWidget* region = navigation_sidebar_->outline_region();
  // The region's bounds are what the outline lays out in.
  if (window()) {
    *outline_.panel().sidebar_bounds = QRectF(QPointF(region->mapTo(window(), QPoint(0, 0))), QSizeF(region->size()));
  }
  if (content == navigation_outline_.data()) {
    navigation_outline_->setGeometry(region->rect());
    const uint8_t mode = context().editor_mode;
    // The list stays hidden when the outline controller reports that it drew nothing.
    if (outline_.render_outline_panel(OutlineVariant::Sidebar, mode, navigation_outline_)) navigation_outline_->show();
  } else if (content == navigation_show_outline_.data()) {
    // The text was set just before and may have changed with the language, so the size is taken
    // anew.
    navigation_show_outline_->adjustSize();
    navigation_show_outline_->move(10, 10);
    navigation_show_outline_->show();
  } else if (content) {
    content->setGeometry(region->rect());
    content->show();
  }
}

// Called by the sidebar's event filter for mouse moves. It changes the width cell or the pending
// ratio and asks for a frame; storing waits for persist_navigation_sizes.
void NavigationController::resize_navigation_sidebar(QPointF at, Qt::MouseButtons buttons) {
  auto& nav = cells_.state;
  if (!cells_.width_dragging && !nav.split_drag_offset) return;
  // The button went up where the window did not see it.
  if (!buttons.testFlag(Qt::LeftButton)) {
    persist_navigation_sizes();
    changed();
    return;
  }
  if (cells_.width_dragging && *nav.sidebar_column_bounds) {
    cells_.width = navigation::dragged_width(window_width(), static_cast<float>(at.x()),
                                                        static_cast<float>((*nav.sidebar_column_bounds)->left()));
    changed();
  }
  if (nav.split_drag_offset && *nav.split_bounds) {
    const QRectF& b = **nav.split_bounds;
    const float previous = nav.pending_split_ratio.value_or(stored_split_ratio(installed_settings()));
    // No result means the move changes nothing, and no frame is requested.
    if (auto r = navigation::dragged_ratio(static_cast<float>(b.top()), static_cast<float>(b.height()),
                                           static_cast<float>(at.y()), *nav.split_drag_offset, previous)) {
      nav.pending_split_ratio = *r;
      changed();
    }
  }
}

// May be called at any time: the exchanges clear the drag state as they read it, so a second call
// stores nothing.
void NavigationController::persist_navigation_sizes() {
  Settings* s = installed_settings();
  auto& nav = cells_.state;
  // The flag is cleared even when there is no width or no settings to store to. The width itself
  // stays in the cell for the rest of the window's life.
  if (std::exchange(cells_.width_dragging, false) && cells_.width && s) {
    s->set_value("documentSidebarWidth", Json(static_cast<double>(*cells_.width)), true);
  }
  if (std::exchange(nav.split_drag_offset, std::nullopt)) {
    // A press without a move leaves no pending ratio, and then the stored one is not touched.
    if (auto ratio = std::exchange(nav.pending_split_ratio, std::nullopt); ratio && s) {
      s->set_value("documentNavigationSplitRatio", Json(static_cast<double>(*ratio)), true);
    }
  }
  if (navigation_sidebar_) navigation_sidebar_->set_drag_tracking(false);
}

}  // namespace kova::workspace_panels
